/*
 * Holds one block of doubles for a shape and settles who frees it: the destructor and move
 * assignment read owns_ before they release data_. A tensor built from a shape alone has no data
 * until allocate() runs, so fill() does nothing before that. Moves hand over the pointer, while
 * clone() makes a separate block.
 */
#include "tensor/DenseTensor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tensor/SparseTensor.h"
#include "tensor/TensorAlloc.h"

using tensor_alloc::allocArray;
using tensor_alloc::freeArray;

DenseTensor::DenseTensor() : data_(allocArray<double>(1)), owns_(true) { data_[0] = 0.0; }

DenseTensor::DenseTensor(const TensorShape& shape) : shape_(shape), data_(nullptr), owns_(true) {}

DenseTensor::DenseTensor(const TensorShape& shape, double* data, bool copy) : shape_(shape) {
    if (copy) {
        const uint64_t n = shape_.numel();
        data_ = allocArray<double>(n);
        owns_ = true;
        if (n && data) std::memcpy(data_, data, static_cast<size_t>(n) * sizeof(double));
    } else {
        data_ = data;
        owns_ = false;
    }
}

DenseTensor::DenseTensor(const SparseTensor& sparse) : shape_(sparse.shape()), owns_(true) {
    const uint64_t n = shape_.numel();
    data_ = allocArray<double>(n);
    std::fill(data_, data_ + n, 0.0);
    const uint64_t* idx = sparse.indices();
    const double* val = sparse.values();
    // An index at or beyond n is skipped, so the write stays inside the block: with shape 2 x 3,
    // index 5 is written and index 6 is dropped.
    for (uint64_t k = 0; k < sparse.nnz(); ++k)
        if (idx[k] < n) data_[idx[k]] = val[k];
}

DenseTensor::DenseTensor(DenseTensor&& other) noexcept
    : shape_(std::move(other.shape_)), data_(other.data_), owns_(other.owns_) {
    // The source gives up the pointer, so two destructors do not free the same block.
    other.data_ = nullptr;
    other.owns_ = true;
}

DenseTensor& DenseTensor::operator=(DenseTensor&& other) noexcept {
    if (this != &other) {
        if (owns_) freeArray(data_);
        owns_ = other.owns_;
        shape_ = std::move(other.shape_);
        data_ = other.data_;
        other.data_ = nullptr;
        other.owns_ = true;
    }
    return *this;
}

DenseTensor::~DenseTensor() {
    if (owns_) freeArray(data_);
}

DenseTensor DenseTensor::clone() const {
    DenseTensor copy(shape_);
    copy.allocate();
    const uint64_t n = shape_.numel();
    if (n && data_) std::memcpy(copy.data_, data_, static_cast<size_t>(n) * sizeof(double));
    return copy;
}

bool DenseTensor::allocate() {
    // Borrowed data counts as present too, so a borrowing tensor keeps it.
    if (data_) return false;
    data_ = allocArray<double>(shape_.numel());
    owns_ = true;
    return true;
}

void DenseTensor::fill(double value) {
    if (data_) std::fill(data_, data_ + shape_.numel(), value);
}

bool DenseTensor::reshape(const TensorShape& shape) {
    if (shape.numel() != shape_.numel()) return false;
    shape_ = shape;
    return true;
}
