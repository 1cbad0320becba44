// Reshape, slice, transpose and reversal of tensor values.
#include <algorithm>
#include <utility>
#include <vector>

#include "tensor/SliceCursor.h"
#include "tensor/Tensor.h"

namespace {

// Maps source linear indices to the index of the same element once every
// axis is reversed.
class TransposeMap {
public:
    // For a shape without axes the stride lists stay empty and each lookup gives 0.
    explicit TransposeMap(const TensorShape& source) : n_(source.ndim()) {
        TensorShape result(source);
        result.reverse();
        src_.assign(static_cast<size_t>(n_), 0);
        dst_.assign(static_cast<size_t>(n_), 0);
        if (n_) {
            source.strides(src_.data());
            result.strides(dst_.data());
        }
    }
    // Peels off coordinates from the leading axis on; coordinate k of the source becomes
    // coordinate n - 1 - k of the result. In [2, 3], index 4 is (1, 1), and with strides 3, 1 and
    // 2, 1 it maps to 1 * 1 + 1 * 2 = 3. Call it only with the index of an existing element, since
    // a zero extent can make a stride 0.
    uint64_t operator()(uint64_t i) const {
        uint64_t r = 0;
        for (int k = 0; k < n_; ++k) {
            r += (i / src_[k]) * dst_[n_ - 1 - k];
            i %= src_[k];
        }
        return r;
    }

private:
    int n_;
    std::vector<uint64_t> src_, dst_;
};

}  // namespace

// ---- reshape ----

bool Tensor::reshape(const TensorShape& shape) {
    return dense_ ? dense_->reshape(shape) : sparse_->reshape(shape);
}

// ---- slice ----

DenseResult DenseTensor::slice(int n, const int* starts, const int* stops, const int* steps) const {
    DenseResult result;
    TensorShape shape(shape_);
    // Turns the copy into the result shape and checks the arguments. The cursor below is given the
    // unsliced shape_, because it has to yield source indices.
    if (!shape.slice(n, starts, stops, steps)) return result;
    DenseTensor out(shape);
    out.allocate();
    SliceCursor cursor(shape_, n, starts, stops, steps);
    uint64_t w = 0;
    // The loop is bounded by the size of out as well as by the cursor, so it cannot write past the
    // allocated elements.
    const uint64_t total = shape.numel();
    while (w < total && cursor.next()) out.data_[w++] = data_[cursor.sourceIndex()];
    result.ok = true;
    result.value = std::move(out);
    return result;
}

SparseResult SparseTensor::slice(int n, const int* starts, const int* stops, const int* steps) const {
    SparseResult result;
    TensorShape shape(shape_);
    if (!shape.slice(n, starts, stops, steps)) return result;
    sortIndices();
    SparseTensor out(shape);
    SliceCursor cursor(shape_, n, starts, stops, steps);
    // A selection without a first position still succeeds and gives a result with no entries.
    if (cursor.next()) {
        // The copy is taken after next(), so both cursors start on the first selected position.
        // The copy only counts, the arrays are allocated to that count, and the original then
        // fills them.
        SliceCursor counter(cursor);
        const uint64_t count = counter.gatherEntries(indices_, values_, nnz_, nullptr);
        out.allocate(count);
        cursor.gatherEntries(indices_, values_, nnz_, &out);
    } else {
        out.allocate(0);
    }
    result.ok = true;
    result.value = std::move(out);
    return result;
}

TensorResult Tensor::slice(int n, const int* starts, const int* stops, const int* steps) const {
    TensorResult result;
    if (dense_) {
        DenseResult r = dense_->slice(n, starts, stops, steps);
        if (!r.ok) return result;
        result.value.setDense(std::move(r.value));
    } else {
        SparseResult r = sparse_->slice(n, starts, stops, steps);
        if (!r.ok) return result;
        result.value.setSparse(std::move(r.value));
    }
    result.ok = true;
    return result;
}

// ---- transpose ----

DenseTensor DenseTensor::transpose() const {
    TensorShape shape(shape_);
    shape.reverse();
    DenseTensor out(shape);
    out.allocate();
    const uint64_t n = numel();
    if (shape_.ndim() == 2) {
        // The common matrix case, without per-element index arithmetic.
        const uint64_t rows = static_cast<uint64_t>(shape_.dim(0)), cols = static_cast<uint64_t>(shape_.dim(1));
        // Element (i, j) of a rows by cols matrix lands at (j, i) of a cols by rows one. With 2
        // rows and 3 columns, element 2, which is (0, 2), goes to 2 * 2 + 0 = 4.
        for (uint64_t i = 0; i < rows; ++i)
            for (uint64_t j = 0; j < cols; ++j) out.data_[j * rows + i] = data_[i * cols + j];
        return out;
    }
    const TransposeMap map(shape_);
    for (uint64_t i = 0; i < n; ++i) out.data_[map(i)] = data_[i];
    return out;
}

SparseTensor SparseTensor::transpose() const {
    TensorShape shape(shape_);
    shape.reverse();
    SparseTensor out(shape);
    out.allocate(nnz_);
    const TransposeMap map(shape_);
    // Entries are written in source order, which need not be ascending in the result: in [2, 3]
    // the indices 1 and 3 become 2 and 1. Code that relies on ascending indices has to sort the
    // result first.
    for (uint64_t k = 0; k < nnz_; ++k) {
        out.indices_[k] = map(indices_[k]);
        out.values_[k] = values_[k];
    }
    return out;
}

Tensor Tensor::transpose() const {
    if (dense_) return Tensor(dense_->transpose());
    return Tensor(sparse_->transpose());
}

// ---- reversal ----

void DenseTensor::reverseElements() {
    // Reversing the flat array maps index i to n - 1 - i, which flips the coordinates along every
    // axis at once; the shape stays the same.
    if (data_) std::reverse(data_, data_ + numel());
}

void SparseTensor::reverseElements() {
    const uint64_t n = numel();
    // The mapping turns ascending indices into descending ones, and reversing both arrays restores
    // the order and keeps each value with its index. With n = 6, indices 0 and 4 become 5 and 1,
    // then 1 and 5.
    for (uint64_t k = 0; k < nnz_; ++k) indices_[k] = n - 1 - indices_[k];
    std::reverse(indices_, indices_ + nnz_);
    std::reverse(values_, values_ + nnz_);
}

void Tensor::reverseElements() {
    if (dense_) dense_->reverseElements();
    else sparse_->reverseElements();
}
