// Cuts a tensor into its slices over the trailing k dimensions, for work
// done matrix by matrix.  A dense source gives every slice in order; a
// sparse source (sorted when the slicer is made) gives only the slices that
// hold entries.
#pragma once

#include <cstdint>
#include <memory>

#include "tensor/TensorShape.h"

class Tensor;
class DenseTensor;
class SparseTensor;

class DenseSlicer {
public:
    DenseSlicer(const DenseTensor& tensor, int k);
    bool next(Tensor& out);
    uint64_t sliceNumber() const;
    const TensorShape& sliceShape() const { return sliceShape_; }

private:
    const DenseTensor& tensor_;
    TensorShape sliceShape_;
    uint64_t sliceSize_;
    int64_t offset_ = -1;
};

class SparseSlicer {
public:
    SparseSlicer(const SparseTensor& tensor, int k);
    bool next(Tensor& out);
    uint64_t sliceNumber() const;
    const TensorShape& sliceShape() const { return sliceShape_; }

private:
    const SparseTensor& tensor_;
    TensorShape sliceShape_;
    uint64_t sliceSize_;
    int64_t start_ = -1;
    uint64_t count_ = 0;
};

class TensorSlicer {
public:
    // The slice shape is the last k extents of the tensor.
    TensorSlicer(const Tensor& tensor, int k);
    ~TensorSlicer();
    TensorSlicer(const TensorSlicer&) = delete;
    TensorSlicer& operator=(const TensorSlicer&) = delete;

    // Moves the next slice (same storage as the source) into out; false
    // after the last.
    bool next(Tensor& out);
    // Position of the slice last produced among all slices of the source.
    uint64_t sliceNumber() const;
    const TensorShape& sliceShape() const;

private:
    std::unique_ptr<DenseSlicer> dense_;
    std::unique_ptr<SparseSlicer> sparse_;
};
