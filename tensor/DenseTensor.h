// A real tensor stored densely: one double per element, row-major.
//
// The data is owned (allocated here, freed with the tensor) or borrowed from
// a caller, who must keep it alive longer than the tensor.  Owned arrays come
// from std::malloc and are released with std::free, the same scheme as the
// sparse tensors and their builder.
#pragma once

#include <cstdint>

#include "tensor/ElementFn.h"
#include "tensor/TensorShape.h"

class SparseTensor;
struct DenseResult;

class DenseTensor {
public:
    // No dimensions; owned data of one element 0.0.
    DenseTensor();
    // The shape; no data yet (allocate() provides it); owned.
    explicit DenseTensor(const TensorShape& shape);
    // copy true: an owned copy of numel values from data; false: borrows data.
    DenseTensor(const TensorShape& shape, double* data, bool copy);
    // Conversion: zeros, then each stored entry in stored order (a later
    // duplicate wins).
    explicit DenseTensor(const SparseTensor& sparse);
    DenseTensor(DenseTensor&& other) noexcept;
    DenseTensor& operator=(DenseTensor&& other) noexcept;
    DenseTensor(const DenseTensor&) = delete;
    DenseTensor& operator=(const DenseTensor&) = delete;
    ~DenseTensor();

    // An owned deep copy.
    DenseTensor clone() const;

    // False when data is present; otherwise allocates numel doubles (not
    // initialised).  Throws std::bad_alloc when the count cannot be allocated.
    bool allocate();
    void fill(double value);

    const TensorShape& shape() const { return shape_; }
    uint64_t numel() const { return shape_.numel(); }
    bool owns() const { return owns_; }
    double* data() { return data_; }
    const double* data() const { return data_; }
    double* at(uint64_t i) { return data_ + i; }
    const double* at(uint64_t i) const { return data_ + i; }

    // Replaces the shape when the element count is the same; data untouched.
    bool reshape(const TensorShape& shape);
    // The function applied to every element, in index order, into a new
    // tensor; ok false (default value) at the first failing element.
    DenseResult map(const ElementFn& fn) const;
    // Folds every element in index order into acc; false (acc unchanged) when
    // the step fails.
    bool fold(const ElementFn& step, double& acc) const;
    DenseResult slice(int n, const int* starts, const int* stops, const int* steps) const;
    // All axes reversed.
    DenseTensor transpose() const;
    void reverseElements();

private:
    TensorShape shape_;
    double* data_ = nullptr;
    bool owns_ = true;
};

struct DenseResult {
    bool ok = false;
    DenseTensor value;
};
