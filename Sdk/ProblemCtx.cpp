// Problem context exports.
#include "Sdk/ProblemCtx.h"

#include "Sdk/ApiTypes.h"
#include "Sdk/zorv.h"

extern "C" {

ZORV_API int32_t zorv_create_problem_ctx(ProblemCtx** ctx) {
    if (ctx == nullptr) return INTERNAL_ERROR;
    // No exception may cross the C boundary, so a failed allocation becomes an error code and *ctx
    // keeps its old value.
    try {
        *ctx = new ProblemCtx();
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API void zorv_destroy_problem_ctx(ProblemCtx* ctx) { delete ctx; }

ZORV_API int32_t zorv_add_dense_binding(ProblemCtx* ctx, const char* name, int32_t count, const double* values) {
    if (ctx == nullptr) return INTERNAL_ERROR;
    if (name == nullptr) return INVALID_NAME;
    try {
        ParamBinding binding;
        binding.name = name;
        binding.dense = 1;
        // A count of zero or less, or a null array, still adds a binding: it carries the name with
        // count 0 and no values.
        if (count > 0 && values != nullptr) {
            binding.count = count;
            binding.values.assign(values, values + count);
        }
        // The binding joins the list only once it is complete, so an allocation failure above
        // leaves the context as it was.
        ctx->bindings.push_back(std::move(binding));
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

ZORV_API int32_t zorv_add_sparse_binding(ProblemCtx* ctx, const char* name, int32_t nnz, const int64_t* indices,
                                         const double* values) {
    if (ctx == nullptr) return INTERNAL_ERROR;
    if (name == nullptr) return INVALID_NAME;
    try {
        ParamBinding binding;
        binding.name = name;
        binding.dense = 0;
        if (nnz > 0 && indices != nullptr && values != nullptr) {
            // count is set together with both arrays, so indices[k] and values[k] exist for each k
            // below count.
            binding.count = nnz;
            binding.indices.assign(indices, indices + nnz);
            binding.values.assign(values, values + nnz);
        }
        ctx->bindings.push_back(std::move(binding));
        return OKAY;
    } catch (...) {
        return INTERNAL_ERROR;
    }
}

}  // extern "C"
