// Shape-only exports: the result shapes of broadcasting, matrix products,
// reshapes, slices, transposes and built-in functions, without any model or
// tensor.  Outputs are written only on success.
#include <vector>

#include "Sdk/ApiTypes.h"
#include "Sdk/ExportGuard.h"
#include "Sdk/zorv.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/TensorShape.h"

namespace {


// A caller's shape: NEGATIVE_SIZE for a negative ndim, INTERNAL_ERROR for a
// missing extent array.
ApiErrorCode readShape(int32_t ndim, const int32_t* dims, TensorShape& out) {
    // The sign is tested first, so a negative ndim gives NEGATIVE_SIZE even with a null array.
    // With ndim 0 no extents are needed and dims may be null. out is assigned only when both tests
    // pass.
    if (ndim < 0) return NEGATIVE_SIZE;
    if (ndim > 0 && dims == nullptr) return INTERNAL_ERROR;
    out = TensorShape(ndim, dims);
    return OKAY;
}

int32_t writeShape(const TensorShape& shape, int32_t* ndim, int32_t* dims) {
    shape.exportTo(ndim, dims);
    return OKAY;
}

// Applies the shape callback of built-in function id to the shapes.
int32_t functionResultShape(int32_t id, const std::vector<TensorShape>& shapes, int32_t* ndim, int32_t* dims) {
    // The callback takes pointers, and these point into the caller's vector. That vector must not
    // be resized while args is in use.
    std::vector<const TensorShape*> args;
    args.reserve(shapes.size());
    for (const TensorShape& s : shapes) args.push_back(&s);
    TensorShape result;
    // The result goes to a local first, so an error code from the callback returns before the
    // caller's outputs are touched.
    const int32_t code = functionShape(id, args, result);
    if (code != OKAY) return code;
    return writeShape(result, ndim, dims);
}

}  // namespace

extern "C" {

ZORV_API int32_t zorv_shape_add(int32_t ndim1, const int32_t* dims1, int32_t ndim2, const int32_t* dims2,
                                int32_t* ndim, int32_t* dims) {
    // The lambda names its return type because it returns both ApiErrorCode values and the int32_t
    // of writeShape; deduction would reject the mix.
    return guarded([&]() -> int32_t {
        TensorShape a, b;
        if (ApiErrorCode code = readShape(ndim1, dims1, a); code != OKAY) return code;
        if (ApiErrorCode code = readShape(ndim2, dims2, b); code != OKAY) return code;
        // broadcast works in place: on success a holds the combined shape, which is why a and not
        // b is written out.
        if (!a.broadcast(b)) return SHAPE_MISMATCHED;
        return writeShape(a, ndim, dims);
    });
}

ZORV_API int32_t zorv_shape_mmul(int32_t ndim1, const int32_t* dims1, int32_t ndim2, const int32_t* dims2,
                                 int32_t* ndim, int32_t* dims) {
    return guarded([&]() -> int32_t {
        TensorShape a, b;
        if (ApiErrorCode code = readShape(ndim1, dims1, a); code != OKAY) return code;
        if (ApiErrorCode code = readShape(ndim2, dims2, b); code != OKAY) return code;
        // The order of the operands matters here: a is the left factor and receives the product's
        // shape. For example, 2x3 times 3x4 gives 2x4, while the swapped order does not match.
        if (!a.matmul(b)) return SHAPE_MISMATCHED;
        return writeShape(a, ndim, dims);
    });
}

ZORV_API int32_t zorv_shape_reshape(int32_t ndim1, const int32_t* dims1, int32_t ndim2, const int32_t* dims2) {
    return guarded([&]() -> int32_t {
        TensorShape a, b;
        if (ApiErrorCode code = readShape(ndim1, dims1, a); code != OKAY) return code;
        if (ApiErrorCode code = readShape(ndim2, dims2, b); code != OKAY) return code;
        // Both shapes have to be valid before their element counts are compared. 2x6 and 3x4 both
        // hold 12 elements and pass; 2x6 and 3x5 hold 12 and 15 and give SHAPE_MISMATCHED. The
        // answer is only the code, as there is no output shape.
        if (!a.isValid() || !b.isValid() || a.numel() != b.numel()) return SHAPE_MISMATCHED;
        return OKAY;
    });
}

ZORV_API int32_t zorv_shape_slice(int32_t ndim, const int32_t* dims, int32_t count, const int32_t* starts,
                                  const int32_t* stops, const int32_t* steps, int32_t* outNdim, int32_t* outDims) {
    return guarded([&]() -> int32_t {
        TensorShape shape;
        if (ApiErrorCode code = readShape(ndim, dims, shape); code != OKAY) return code;
        // Fewer slices than dimensions are accepted: a shape of three dimensions takes a count
        // from 0 to 3. This bound is checked before the arrays, so a bad count gives BAD_SLICE
        // even when they are null.
        if (count < 0 || count > shape.ndim()) return BAD_SLICE;
        // With count 0 there is nothing to read, so the three arrays may be null.
        if (count > 0 && (starts == nullptr || stops == nullptr || steps == nullptr)) return INTERNAL_ERROR;
        // slice changes the local shape in place, so a failure here leaves the caller's extents
        // and outputs alone.
        if (!shape.slice(count, starts, stops, steps)) return BAD_SLICE;
        return writeShape(shape, outNdim, outDims);
    });
}

ZORV_API int32_t zorv_shape_t(int32_t ndim, const int32_t* dims, int32_t* outNdim, int32_t* outDims) {
    return guarded([&]() -> int32_t {
        TensorShape shape;
        if (ApiErrorCode code = readShape(ndim, dims, shape); code != OKAY) return code;
        // Transposing reverses the order of all the extents, not only the last two: 2x3x4 becomes
        // 4x3x2.
        shape.reverse();
        return writeShape(shape, outNdim, outDims);
    });
}

ZORV_API int32_t zorv_shape_unary_fun(int32_t id, int32_t ndim, const int32_t* dims, int32_t* outNdim,
                                      int32_t* outDims) {
    return guarded([&]() -> int32_t {
        // A vector of one shape lets the unary case share functionResultShape with the exports of
        // more arguments.
        std::vector<TensorShape> shapes(1);
        if (ApiErrorCode code = readShape(ndim, dims, shapes[0]); code != OKAY) return code;
        return functionResultShape(id, shapes, outNdim, outDims);
    });
}

ZORV_API int32_t zorv_shape_binary_fun(int32_t id, int32_t ndim1, const int32_t* dims1, int32_t ndim2,
                                       const int32_t* dims2, int32_t* outNdim, int32_t* outDims) {
    return guarded([&]() -> int32_t {
        // The vector is sized up front so that each shape is read straight into its argument
        // position, which keeps the order the callback sees.
        std::vector<TensorShape> shapes(2);
        if (ApiErrorCode code = readShape(ndim1, dims1, shapes[0]); code != OKAY) return code;
        if (ApiErrorCode code = readShape(ndim2, dims2, shapes[1]); code != OKAY) return code;
        return functionResultShape(id, shapes, outNdim, outDims);
    });
}

ZORV_API int32_t zorv_shape_ternary_fun(int32_t id, int32_t ndim1, const int32_t* dims1, int32_t ndim2,
                                        const int32_t* dims2, int32_t ndim3, const int32_t* dims3,
                                        int32_t* outNdim, int32_t* outDims) {
    // The shapes are read in argument order and the first bad one decides the code, so the later
    // ones are then not looked at.
    return guarded([&]() -> int32_t {
        std::vector<TensorShape> shapes(3);
        if (ApiErrorCode code = readShape(ndim1, dims1, shapes[0]); code != OKAY) return code;
        if (ApiErrorCode code = readShape(ndim2, dims2, shapes[1]); code != OKAY) return code;
        if (ApiErrorCode code = readShape(ndim3, dims3, shapes[2]); code != OKAY) return code;
        return functionResultShape(id, shapes, outNdim, outDims);
    });
}

ZORV_API int32_t zorv_shape_variadic_fun(int32_t id, int32_t n, const int32_t* ndims, const int32_t* const* dims,
                                         int32_t* outNdim, int32_t* outDims) {
    return guarded([&]() -> int32_t {
        // The sign test has to come before the cast to size_t below, where -1 would ask for an
        // enormous vector.
        if (n < 0) return NEGATIVE_SIZE;
        // With n equal to 0 both arrays may be null, and the callback is then asked about an empty
        // argument list.
        if (n > 0 && (ndims == nullptr || dims == nullptr)) return INTERNAL_ERROR;
        std::vector<TensorShape> shapes(static_cast<size_t>(n));
        // A single dims[k] may be null as long as ndims[k] is 0, since readShape applies its own
        // rule to each argument.
        for (int32_t k = 0; k < n; ++k)
            if (ApiErrorCode code = readShape(ndims[k], dims[k], shapes[k]); code != OKAY) return code;
        return functionResultShape(id, shapes, outNdim, outDims);
    });
}

}  // extern "C"
