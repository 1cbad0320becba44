/*
 * Vets a caller's raw extents, so that functions taking them afterwards can read the array.
 */
#include "Sdk/ExportGuard.h"

#include "tensor/TensorShape.h"

ApiErrorCode checkCallerShape(int32_t ndim, const int32_t* dims) {
    if (ndim < 0) return NEGATIVE_SIZE;
    // Zero dimensions need no array, so null passes there.
    if (ndim > 0 && dims == nullptr) return INTERNAL_ERROR;
    switch (TensorShape::checkDims(ndim, dims)) {
        case TensorShape::Check::NegativeExtent: return NEGATIVE_SIZE;
        case TensorShape::Check::TooManyElements: return INTERNAL_ERROR;
        case TensorShape::Check::Ok: break;
    }
    return OKAY;
}
