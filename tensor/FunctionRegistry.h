// The registry of built-in tensor functions.
//
// Every built-in function (norms, element-wise penalties, stacking,
// convolution, total variation, ...) is known by a numeric id and, in model
// files, by a three-letter code.  Its registry entry holds the code, the
// display name, the signature text shown by the binding, how the function
// raises the degree of an expression, and two callbacks: one computes the
// result shape from the argument shapes, the other evaluates the function on
// constant tensors.
//
// The registry fills itself with the 40 built-ins the first time it is asked
// for (thread-safe lazy creation); the library also asks for it while it is
// loaded, so it is complete before any export runs.  Afterwards it is only
// read.
//
// Ids: the hundreds digit is the arity class -- 1, 2 or 3 tensor arguments,
// 9 any number of arguments (two or more).  Callers pass exactly the number
// of arguments the class gives; the callbacks of classes 1 to 3 do not check
// the count, those of class 9 return BAD_ARG_NUM below two.  The checked
// entry points `functionShape` and `functionEval` below do check it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "tensor/TensorShape.h"

class Tensor;

// Result-shape callback: argument shapes in argument order, and the shape
// that receives the result.  Returns an ApiErrorCode: OKAY with the result
// shape written, SHAPE_MISMATCHED, or BAD_ARG_NUM (variadic functions given
// fewer than two arguments).
using ShapeFn = std::function<int32_t(const std::vector<const TensorShape*>& args, TensorShape& result)>;

// Evaluation callback: argument tensors in argument order, and the handle
// that receives the result.  Returns OKAY with the value in `result`, or an
// error code (the shape rule's code first of all; ALGEBRAIC_ERROR for a
// domain error; ...).  On failure `result` is unspecified and the caller
// discards it.  A kernel may replace an entry of `args` while it runs but
// puts it back before it returns; it never changes the argument tensors.
using EvalFn = std::function<int32_t(std::vector<Tensor*>& args, Tensor& result)>;

// One registry entry.
struct FunctionInfo {
    ShapeFn shape;
    EvalFn eval;
    int32_t degreeIncrement = 0;  // 0 or 1: how much the function raises an argument's degree class
    char code[4] = {0, 0, 0, 0};  // three-letter code in upper case, then NUL
    const char* name = "";       // display name (static text, not owned)
    const char* signature = "";  // argument list text for the binding (static text; often empty)
};

// Ordered by id, iterated in increasing id.
using FunctionRegistryMap = std::map<int32_t, FunctionInfo>;

// The registry of the process, holding the 40 built-ins; created and filled
// on the first call.
const FunctionRegistryMap& functionRegistry();

// Inserts an entry under `id`: the code is the first three characters of
// `code`, upper-cased, then NUL; `name` and `signature` are stored as given
// (static texts; null is stored as the empty text).  An id already present
// keeps its entry and the new one is dropped (returns false then).
bool registerFunction(int32_t id, const char* code, const char* name, int32_t degreeIncrement,
                      ShapeFn shape, EvalFn eval, const char* signature);
// The same on a registry of the caller's (used to fill and to test one).
bool registerFunction(FunctionRegistryMap& registry, int32_t id, const char* code, const char* name,
                      int32_t degreeIncrement, ShapeFn shape, EvalFn eval, const char* signature);

// The entry of `id`, or null when no built-in has that id.
const FunctionInfo* findFunction(int32_t id);

// The smallest registered id greater than `id`, or -1 when there is none.
int32_t nextFunctionId(int32_t id);

// id / 100: 1, 2, 3 or 9 for the built-ins.
int32_t arityClass(int32_t id);

// True when `count` arguments fit the arity class of `id` (exactly 1, 2 or
// 3 for classes 1 to 3, two or more for class 9).
bool argumentCountFits(int32_t id, std::size_t count);

// Checked entry points for callers holding an id and an argument list (the
// exports and the expression store): FUNC_NOT_FOUND for an id without
// entry, BAD_ARG_NUM for an argument count that does not fit the arity
// class (none at all included), else the callback's code.  Null entries in
// the lists give BAD_ARG_TYPE; functionEval turns an exception escaping a
// kernel (out of memory) into INTERNAL_ERROR.
int32_t functionShape(int32_t id, const std::vector<const TensorShape*>& args, TensorShape& result);
int32_t functionEval(int32_t id, std::vector<Tensor*>& args, Tensor& result);
