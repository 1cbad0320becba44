// Built-in function exports: listing the registry and evaluating a built-in
// function on tensor handles.
#include <vector>

#include "Sdk/ApiTypes.h"
#include "Sdk/zorv.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"

namespace {

// Evaluates built-in function id over the handles (argument order); the
// first handle takes the result on success and keeps its content otherwise.
int32_t evaluateInto(int32_t id, std::vector<Tensor*> args) {
    try {
        if (args.empty()) return BAD_ARG_NUM;
        // Each handle is tested before the evaluation starts, so one null among the arguments
        // fails the call and leaves the other tensors as they were.
        for (Tensor* t : args)
            if (t == nullptr) return INTERNAL_ERROR;
        // The value goes to a separate tensor because args[0] is also an input: writing into it
        // directly could overwrite an operand that is still being read.
        Tensor result;
        const int32_t code = functionEval(id, args, result);
        if (code != OKAY) return code;
        *args[0] = std::move(result);
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

}  // namespace

extern "C" {

ZORV_API void zorv_fun_info(int32_t* id, int32_t* nextId, int32_t* arity, const char** code, const char** name,
                            const char** signature) {
    if (id == nullptr) return;
    try {
        // A negative id asks for the first function and is replaced by that function's id, so a
        // listing can start without knowing one.
        if (*id < 0) *id = nextFunctionId(-1);
        // Filled in before the id can become -1 below. For an unknown id the caller therefore gets
        // nextId, while the remaining outputs stay untouched.
        if (nextId != nullptr) *nextId = nextFunctionId(*id);
        const FunctionInfo* info = findFunction(*id);
        if (info == nullptr) {
            *id = -1;
            return;
        }
        if (arity != nullptr) *arity = arityClass(*id);
        if (code != nullptr) *code = info->code;
        if (name != nullptr) *name = info->name;
        if (signature != nullptr) *signature = info->signature;
    } catch (...) {
        *id = -1;
    }
}

ZORV_API int32_t zorv_tensor_unary_fun(int32_t id, Tensor* tensor) { return evaluateInto(id, {tensor}); }

ZORV_API int32_t zorv_tensor_binary_fun(int32_t id, Tensor* a, Tensor* b) { return evaluateInto(id, {a, b}); }

ZORV_API int32_t zorv_tensor_ternary_fun(int32_t id, Tensor* a, Tensor* b, Tensor* c) {
    return evaluateInto(id, {a, b, c});
}

ZORV_API int32_t zorv_tensor_variadic_fun(int32_t id, int32_t n, Tensor** tensors) {
    if (n < 0) return NEGATIVE_SIZE;
    // A count of 0 may come with a null list: it passes here, and evaluateInto answers
    // BAD_ARG_NUM.
    if (n > 0 && tensors == nullptr) return INTERNAL_ERROR;
    try {
        return evaluateInto(id, std::vector<Tensor*>(tensors, tensors + n));
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

}  // extern "C"
