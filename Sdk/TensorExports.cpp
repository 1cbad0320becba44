// Tensor handle exports: creating, copying, converting and reading tensor
// handles, in-place operations on them, attribute tests and the process-wide
// tolerance.
//
// Every export that would write a handle leaves it unchanged when it returns
// a code other than 0: results are computed into a fresh value and moved in
// only on success.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/ExportGuard.h"
#include "Sdk/Folding.h"
#include "Sdk/zorv.h"
#include "tensor/Tensor.h"
#include "tensor/TensorArithmetic.h"
#include "tensor/TensorAttributes.h"
#include "tensor/TensorEpsilon.h"
#include "tensor/TensorIterator.h"
#include "tensor/TensorMatmul.h"

namespace {


// Several causes share a code: a sparse index that is out of range and one given twice both become
// INVALID_IDX. A null pointer and too many elements leave the switch by break and end as
// INTERNAL_ERROR, as would a value outside the enum.
ApiErrorCode inputCode(TensorInputCheck check) {
    switch (check) {
        case TensorInputCheck::Ok: return OKAY;
        case TensorInputCheck::NegativeSize: return NEGATIVE_SIZE;
        case TensorInputCheck::IndexOutOfRange:
        case TensorInputCheck::RepeatedIndex: return INVALID_IDX;
        case TensorInputCheck::NullPointer:
        case TensorInputCheck::TooManyElements: break;
    }
    return INTERNAL_ERROR;
}

// Whether a op b has a result: SHAPE_MISMATCHED when the shapes do not fit,
// INTERNAL_ERROR when the result would hold more elements than int64 counts
// (as for a caller's shape).
ApiErrorCode resultShapeCode(const Tensor& a, const Tensor& b, int32_t op) {
    // A copy, because matmul and broadcast turn the shape they are called on into the result
    // shape; the operand itself must keep its own.
    TensorShape shape = a.shape();
    // Every op except MML takes the broadcast path, even an unknown one, so callers reject bad ops
    // first.
    const bool fits = op == MML ? shape.matmul(b.shape()) : shape.broadcast(b.shape());
    if (!fits) return SHAPE_MISMATCHED;
    // Two shapes can fit and still give too many elements, so validity is tested on the combined
    // shape, before anything is computed.
    return shape.isValid() ? OKAY : INTERNAL_ERROR;
}

// Hands a new handle holding `value` to the caller.
int32_t handOut(Tensor** out, Tensor&& value) {
    // The caller owns the new handle and gives it back through zorv_destroy_tensor. If the
    // allocation throws, *out has not been written yet.
    if (out == nullptr) return INTERNAL_ERROR;
    *out = new Tensor(std::move(value));
    return OKAY;
}

// State of the is-multiple walk: the ratio a / b once fixed.
struct RatioState {
    // Meaningful only while fixed is true.
    double ratio = 0.0;
    // Stays false as long as only 0/0 positions have been visited, since those accept every ratio.
    bool fixed = false;
};

// One visited position of the is-multiple walk; false stops it (not a
// multiple).  Exact comparisons, no tolerance.
bool ratioStep(RatioState& state, double av, double bv) {
    // A zero in a is handled apart from the division: 0/0 says nothing about the ratio, while 0
    // over a nonzero b forces it to 0. With a = (0, 2) and b = (1, 1) the first position fixes 0
    // and the second gives 2, so the walk stops.
    if (av == 0.0) {
        if (bv == 0.0) return true;
        if (state.fixed && state.ratio != 0.0) return false;
        state.ratio = 0.0;
        state.fixed = true;
        return true;
    }
    // No factor turns a zero in b into a nonzero a; this also keeps the division below away from a
    // zero divisor.
    if (bv == 0.0) return false;
    const double r = av / bv;
    // Rounding counts as a difference: a = (3, 0.3) and b = (1, 0.1) give 3 and then
    // 2.9999999999999996, which is not accepted as a multiple.
    if (state.fixed && state.ratio != r) return false;
    state.ratio = r;
    state.fixed = true;
    return true;
}

}  // namespace

extern "C" {

ZORV_API int32_t zorv_create_dense(Tensor** tensor, int32_t ndim, const int32_t* dims, const double* values) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr) return INTERNAL_ERROR;
        Tensor value;
        // A rejected input returns here, before handOut, so *tensor keeps whatever the caller had
        // in it.
        if (ApiErrorCode code = inputCode(makeDenseFromCaller(value, ndim, dims, values)); code != OKAY) return code;
        return handOut(tensor, std::move(value));
    });
}

ZORV_API int32_t zorv_create_sparse(Tensor** tensor, int32_t ndim, const int32_t* dims, int64_t nnz,
                                    const int64_t* indices, const double* values) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr) return INTERNAL_ERROR;
        Tensor value;
        if (ApiErrorCode code = inputCode(makeSparseFromCaller(value, ndim, dims, nnz, indices, values));
            code != OKAY)
            return code;
        return handOut(tensor, std::move(value));
    });
}

ZORV_API int32_t zorv_create_from_model(Tensor** tensor, ApiModel* model, int32_t dense, int32_t index) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr || model == nullptr || !model->store) return INTERNAL_ERROR;
        Tensor value;
        // Any nonzero dense asks for the KIND_D form, zero for KIND_S. The result is a handle of
        // its own, to be destroyed separately from the model.
        if (ApiErrorCode code = operandTensor(model, index, dense != 0 ? KIND_D : KIND_S, value); code != OKAY)
            return code;
        return handOut(tensor, std::move(value));
    });
}

ZORV_API int32_t zorv_destroy_tensor(Tensor* tensor) {
    // Deleting null does nothing, so a null handle also returns OKAY.
    delete tensor;
    return OKAY;
}

ZORV_API int32_t zorv_tensor_copy(Tensor** out, Tensor* tensor) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr) return INTERNAL_ERROR;
        // A null out is caught only inside handOut, after the clone has been made; the clone is
        // then simply dropped.
        return handOut(out, tensor->clone());
    });
}

// A null handle also gives 0, so 0 alone does not prove that the tensor is sparse.
ZORV_API int32_t zorv_tensor_is_dense(Tensor* tensor) { return tensor != nullptr && tensor->isDense() ? 1 : 0; }

ZORV_API int32_t zorv_tensor_get_shape(Tensor* tensor, int32_t* ndim, int32_t* dims) {
    if (tensor == nullptr) return INTERNAL_ERROR;
    tensor->shape().exportTo(ndim, dims);
    return OKAY;
}

ZORV_API int32_t zorv_tensor_get_dense(Tensor* tensor, double* values) {
    if (tensor == nullptr) return INTERNAL_ERROR;
    if (!tensor->isDense()) return BAD_MAT_TYPE;
    const uint64_t n = tensor->numel();
    // The caller's buffer must hold numel() doubles, as no size is passed in. With null values the
    // call only tests that the tensor is dense. The n > 0 test keeps memcpy from being handed a
    // possibly null data pointer of an empty tensor.
    if (values != nullptr && n > 0) std::memcpy(values, tensor->dense()->data(), n * sizeof(double));
    return OKAY;
}

// Meant to be called twice: first with null arrays to learn nnz, then with buffers of at least
// that many entries.
ZORV_API int32_t zorv_tensor_get_sparse(Tensor* tensor, int64_t* nnz, int64_t* indices, double* values) {
    if (tensor == nullptr) return INTERNAL_ERROR;
    if (tensor->isDense()) return BAD_MAT_TYPE;
    const SparseTensor& sparse = *tensor->sparse();
    if (nnz != nullptr) *nnz = static_cast<int64_t>(sparse.nnz());
    if (indices == nullptr && values == nullptr) return OKAY;
    // Sorting comes before the first read so that indices[k] and values[k] describe the same entry
    // and follow index order. It acts on the tensor's own entries, not on a copy, and is skipped
    // when only the count is wanted.
    sparse.sortIndices();
    for (uint64_t k = 0; k < sparse.nnz(); ++k) {
        if (indices != nullptr) indices[k] = static_cast<int64_t>(sparse.indexAt(k));
        if (values != nullptr) values[k] = sparse.valueAt(k);
    }
    return OKAY;
}

ZORV_API int32_t zorv_tensor_toggle_type(Tensor* tensor) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr) return INTERNAL_ERROR;
        // The conversion runs on a clone, so an exception halfway leaves the caller's tensor in
        // its old form.
        Tensor copy = tensor->clone();
        copy.toggleType();
        *tensor = std::move(copy);
        return OKAY;
    });
}

ZORV_API int32_t zorv_tensor_unary_op(Tensor* tensor, int32_t op) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr) return INTERNAL_ERROR;
        switch (op) {
            case NOP: return OKAY;
            case NEG: *tensor = tensor->negate(); return OKAY;
            case TRS: *tensor = tensor->transpose(); return OKAY;
            default: return INVALID_OP;
        }
    });
}

ZORV_API int32_t zorv_tensor_binary_op(Tensor* a, Tensor* b, int32_t op) {
    return guarded([&]() -> int32_t {
        if (a == nullptr || b == nullptr) return INTERNAL_ERROR;
        // Must precede the shape test, which would treat an unknown op as elementwise, and the
        // switch, whose default branch divides.
        if (op != ADD && op != SUB && op != MUL && op != MML && op != POW && op != DIV) return INVALID_OP;
        if (ApiErrorCode code = resultShapeCode(*a, *b, op); code != OKAY) return code;
        // The result is complete before *a is replaced, so a and b may be the same handle.
        // Otherwise b is left unchanged.
        TensorResult result;
        switch (op) {
            case ADD: result = tensorAdd(*a, *b); break;
            case SUB: result = tensorSubtract(*a, *b); break;
            case MUL: result = tensorMultiply(*a, *b); break;
            case MML: result = tensorMatmul(*a, *b); break;
            case POW: result = tensorPower(*a, *b); break;
            default:
                result = tensorDivide(*a, *b);
                // Shapes were already found to fit, so a failed division is reported as an
                // algebraic error, not as a shape mismatch.
                if (!result.ok) return ALGEBRAIC_ERROR;
                break;
        }
        if (!result.ok) return SHAPE_MISMATCHED;
        *a = std::move(result.value);
        return OKAY;
    });
}

ZORV_API int32_t zorv_tensor_reshape_op(Tensor* tensor, int32_t ndim, const int32_t* dims) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr) return INTERNAL_ERROR;
        // Signs and pointers are checked before the shape is built, because its constructor reads
        // ndim entries from dims. With ndim 0, dims may be null.
        if (ndim < 0) return NEGATIVE_SIZE;
        if (ndim > 0 && dims == nullptr) return INTERNAL_ERROR;
        const TensorShape shape(ndim, dims);
        // The element count must stay the same: a 2x3 tensor can become 3x2 (6 elements) but not
        // 4x2 (8). Validity is tested first, so numel is compared only for a usable shape.
        if (!shape.isValid() || shape.numel() != tensor->numel()) return SHAPE_MISMATCHED;
        return tensor->reshape(shape) ? OKAY : SHAPE_MISMATCHED;
    });
}

// Unlike the create calls, out is an existing handle whose value gets replaced, not a place for a
// new one.
ZORV_API int32_t zorv_tensor_slice_op(Tensor* tensor, int32_t count, const int32_t* starts, const int32_t* stops,
                                      const int32_t* steps, Tensor* out) {
    return guarded([&]() -> int32_t {
        if (tensor == nullptr || out == nullptr) return INTERNAL_ERROR;
        // Fewer triples than dimensions are accepted, more are not. With count 0 the three arrays
        // may be null.
        if (count < 0 || count > tensor->ndim()) return SHAPE_MISMATCHED;
        if (count > 0 && (starts == nullptr || stops == nullptr || steps == nullptr)) return INTERNAL_ERROR;
        TensorResult result = tensor->slice(count, starts, stops, steps);
        if (!result.ok) return SHAPE_MISMATCHED;
        *out = std::move(result.value);
        return OKAY;
    });
}

ZORV_API void zorv_load_tensor_attrs(const char* const** table, int32_t* count) {
    // Hands out the library's own table, not a copy; the caller must not free it.
    if (table != nullptr) *table = tensorAttributeNames;
    if (count != nullptr) *count = kTensorAttrCount;
}

// Returns a truth value, not an error code, which is why exceptions are caught here and become 0.
// On a null tensor or an exception, *satisfied is not touched.
ZORV_API int32_t zorv_tensor_has_attr(Tensor* tensor, int32_t mask, int32_t* satisfied) {
    try {
        if (tensor == nullptr) return 0;
        int32_t held = 0;
        bool all = true;
        for (int bit = 0; bit < kTensorAttrCount; ++bit) {
            const int32_t flag = int32_t{1} << bit;
            // Attributes not asked for are marked as held without being tested. With mask 5, where
            // attribute 0 holds and 2 does not, held gets every bit except bit 2 and the call
            // returns 0. Mask 0 therefore returns 1 with all attribute bits set.
            if ((mask & flag) == 0) {
                held |= flag;
            } else if (tensorHasAttribute(*tensor, bit)) {
                held |= flag;
            } else {
                all = false;
            }
        }
        // Bits are only added, so the caller must initialise *satisfied; bits set by an earlier
        // call remain.
        if (satisfied != nullptr) *satisfied |= held;
        return all ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

ZORV_API int32_t zorv_tensor_is_ax(Tensor* a, Tensor* b, double* x, int32_t* isMultiple) {
    return guarded([&]() -> int32_t {
        if (a == nullptr || b == nullptr) return INTERNAL_ERROR;
        BroadcastIterator walk;
        if (!walk.addOperand(*a, true) || !walk.addOperand(*b, true)) return SHAPE_MISMATCHED;
        RatioState state;
        // values[0] comes from a and values[1] from b, so the ratio is the x in a = x * b. The
        // walk ends early once ratioStep returns false.
        const bool completed = walk.forEach(
            [&state](uint64_t, const double* values, const TensorShape&) { return ratioStep(state, values[0], values[1]); });
        if (isMultiple != nullptr) *isMultiple = completed ? 1 : 0;
        // If every position was 0/0, any factor fits and 1 is reported. When a is no multiple, *x
        // is left as it was and the call still returns OKAY, so callers must look at *isMultiple.
        if (completed && x != nullptr) *x = state.fixed ? state.ratio : 1.0;
        return OKAY;
    });
}

ZORV_API double zorv_get_epsilon(void) { return tensorEpsilon; }

ZORV_API double zorv_set_epsilon(double value) {
    // NaN or an infinity would make every attribute test pass (or fail)
    // and every result element count as zero; a negative tolerance has no
    // meaning.  Such a value leaves the tolerance as it is.
    if (!std::isfinite(value) || value < 0.0) return tensorEpsilon;
    return setTensorEpsilon(value);
}

}  // extern "C"
