/*
 * Walks a tensor block by block, each successful next() copying one block of trailing extents into
 * a new tensor for the caller. Storage is row-major, so a block is a contiguous range of linear
 * indices: index divided by block size gives its number, the remainder the place inside. The
 * slicers keep a reference to the source, which must outlive them, and a cursor that is -1 until
 * the first next().
 */
#include "tensor/TensorSlicer.h"

#include <cstring>

#include "tensor/Tensor.h"

namespace {

// k is clamped to 0..ndim; k = 0 gives the shape without dimensions, so slices of one element.
TensorShape lastExtents(const TensorShape& s, int k) {
    if (k < 0) k = 0;
    if (k > s.ndim()) k = s.ndim();
    return s.subShape(s.ndim() - k, s.ndim());
}

}  // namespace

DenseSlicer::DenseSlicer(const DenseTensor& tensor, int k)
    : tensor_(tensor), sliceShape_(lastExtents(tensor.shape(), k)), sliceSize_(sliceShape_.numel()) {}

bool DenseSlicer::next(Tensor& out) {
    const uint64_t total = tensor_.numel();
    if (sliceSize_ == 0) return false;
    const uint64_t offset = offset_ < 0 ? 0 : static_cast<uint64_t>(offset_) + sliceSize_;
    if (offset >= total) {
        // Parked at the end, the cursor makes further calls fail too.
        offset_ = static_cast<int64_t>(total);
        return false;
    }
    offset_ = static_cast<int64_t>(offset);
    DenseTensor slice(sliceShape_);
    slice.allocate();
    std::memcpy(slice.data(), tensor_.data() + offset, static_cast<size_t>(sliceSize_) * sizeof(double));
    out.setDense(std::move(slice));
    return true;
}

uint64_t DenseSlicer::sliceNumber() const {
    return offset_ < 0 || sliceSize_ == 0 ? 0 : static_cast<uint64_t>(offset_) / sliceSize_;
}

SparseSlicer::SparseSlicer(const SparseTensor& tensor, int k)
    : tensor_(tensor), sliceShape_(lastExtents(tensor.shape(), k)), sliceSize_(sliceShape_.numel()) {
    // next() finds a slice as a run of neighbouring entries, which needs ascending indices.
    tensor_.sortIndices();
}

bool SparseSlicer::next(Tensor& out) {
    const uint64_t nnz = tensor_.nnz();
    if (sliceSize_ == 0) return false;
    const uint64_t start = start_ < 0 ? 0 : static_cast<uint64_t>(start_) + count_;
    if (start >= nnz) {
        start_ = static_cast<int64_t>(nnz);
        count_ = 0;
        return false;
    }
    start_ = static_cast<int64_t>(start);
    // With slice size 6, index 14 belongs to slice 2 and lands at position 2.
    const uint64_t number = tensor_.indexAt(start) / sliceSize_;
    uint64_t end = start;
    while (end < nnz && tensor_.indexAt(end) / sliceSize_ == number) ++end;
    count_ = end - start;
    SparseTensor slice(sliceShape_);
    slice.allocate(count_);
    for (uint64_t k = 0; k < count_; ++k) {
        slice.indices()[k] = tensor_.indexAt(start + k) % sliceSize_;
        slice.values()[k] = tensor_.valueAt(start + k);
    }
    out.setSparse(std::move(slice));
    return true;
}

uint64_t SparseSlicer::sliceNumber() const {
    // Before the first slice and after the last there is no entry to read, so the number is 0.
    if (start_ < 0 || static_cast<uint64_t>(start_) >= tensor_.nnz() || sliceSize_ == 0) return 0;
    return tensor_.indexAt(static_cast<uint64_t>(start_)) / sliceSize_;
}

TensorSlicer::TensorSlicer(const Tensor& tensor, int k) {
    if (tensor.isDense()) dense_ = std::make_unique<DenseSlicer>(*tensor.dense(), k);
    else sparse_ = std::make_unique<SparseSlicer>(*tensor.sparse(), k);
}

TensorSlicer::~TensorSlicer() = default;

bool TensorSlicer::next(Tensor& out) { return dense_ ? dense_->next(out) : sparse_->next(out); }

uint64_t TensorSlicer::sliceNumber() const { return dense_ ? dense_->sliceNumber() : sparse_->sliceNumber(); }

const TensorShape& TensorSlicer::sliceShape() const {
    return dense_ ? dense_->sliceShape() : sparse_->sliceShape();
}
