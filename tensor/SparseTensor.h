// A real tensor stored sparsely: a list of entries, each a row-major linear
// index with its value.  Positions without an entry hold 0; a stored entry
// may hold any value (0 and NaN included).  Nothing here merges duplicate
// indices; data from callers never holds any, as every entry point refuses a
// repeated index (see checkSparseIndices).
//
// `sorted` is a cache of "the entries are in non-decreasing index order";
// code that needs ordered entries calls sortIndices() first, which sorts in
// place even on a tensor otherwise treated as read-only.
//
// Owned arrays come from std::malloc / std::realloc and go back with
// std::free (the builder's buffers become a tensor's arrays).
#pragma once

#include <cstdint>

#include "tensor/ElementFn.h"
#include "tensor/TensorShape.h"

class DenseTensor;
class SparseTensor;
struct SparseResult;

// A growable entry list for results whose size is not known in advance.
class SparseBuilder {
public:
    // Both buffers hold 8 entries; count 0.
    SparseBuilder();
    SparseBuilder(const SparseBuilder&) = delete;
    SparseBuilder& operator=(const SparseBuilder&) = delete;
    ~SparseBuilder();

    // Appends one entry; the buffers double first when count + 1 reaches the
    // capacity.  Throws std::bad_alloc (entries kept) when they cannot grow.
    // Inline: result kernels push once per kept element.
    void push(uint64_t index, double value) {
        if (count_ + 1 >= capacity_) grow();
        indices_[count_] = index;
        values_[count_] = value;
        ++count_;
    }
    // Room for n entries (and the free slot) without growing again.
    void reserve(uint64_t n);
    // Gives back the room beyond the entries and the free slot when that is
    // an eighth of the buffers or more.
    void shrinkToFit();
    // Appends every stored entry of t, in stored order, with offset added to
    // its index.
    void appendShifted(uint64_t offset, const SparseTensor& t);

    uint64_t count() const { return count_; }
    uint64_t capacity() const { return capacity_; }
    const uint64_t* indices() const { return indices_; }
    const double* values() const { return values_; }

private:
    friend class SparseTensor;
    void grow();

    uint64_t* indices_ = nullptr;
    double* values_ = nullptr;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;
};

class SparseTensor {
public:
    // No dimensions; one stored entry (0, 0.0); owned and sorted.
    SparseTensor();
    // The shape; no entries and no arrays; owned, not sorted.
    explicit SparseTensor(const TensorShape& shape);
    // copy true: owned copies of both arrays; false: borrows them.  Not
    // sorted.  Indices are not checked here (see makeSparseFromCaller).
    SparseTensor(const TensorShape& shape, uint64_t nnz, uint64_t* indices, double* values, bool copy);
    // Conversion: every element not equal to 0 (NaN included), in index
    // order; owned and sorted.
    explicit SparseTensor(const DenseTensor& dense);
    // Takes the builder's buffers; the builder is left empty (capacity 0).
    SparseTensor(const TensorShape& shape, SparseBuilder&& builder);
    SparseTensor(SparseTensor&& other) noexcept;
    SparseTensor& operator=(SparseTensor&& other) noexcept;
    SparseTensor(const SparseTensor&) = delete;
    SparseTensor& operator=(const SparseTensor&) = delete;
    ~SparseTensor();

    // An owned deep copy (same entry order and sorted flag).
    SparseTensor clone() const;

    // False when either array is present; otherwise nnz = count and both
    // arrays allocated (not initialised).
    bool allocate(uint64_t count);
    // Orders the entries by index (in place, heap sort, no extra memory).
    void sortIndices() const;
    // First stored position at or after start whose index is not below
    // index (binary search; entries must be sorted); nnz when none.
    uint64_t lowerBound(uint64_t index, uint64_t start) const;

    const TensorShape& shape() const { return shape_; }
    uint64_t numel() const { return shape_.numel(); }
    uint64_t nnz() const { return nnz_; }
    bool owns() const { return owns_; }
    bool isSorted() const { return sorted_; }
    uint64_t* indices() { return indices_; }
    const uint64_t* indices() const { return indices_; }
    double* values() { return values_; }
    const double* values() const { return values_; }
    uint64_t indexAt(uint64_t i) const { return indices_[i]; }
    double valueAt(uint64_t i) const { return values_[i]; }
    // The element at linear index i: the last stored entry with that index,
    // else 0 (a binary search when sorted, else a scan).
    double elementAt(uint64_t i) const;

    // Keeps the first count entries (nothing when count >= nnz); owned
    // arrays shrink when that gives back an eighth of them or more.
    void truncate(uint64_t count);
    // Replaces the shape when the element count is the same; entries untouched.
    bool reshape(const TensorShape& shape);
    // The function applied to the stored values and once to 0 (when some
    // position holds no entry); the result is sparse in every case.
    SparseResult map(const ElementFn& fn) const;
    // Folds over every element in index order, skipping runs of implicit
    // zeros while the step leaves the accumulator unchanged.
    bool fold(const ElementFn& step, double& acc) const;
    SparseResult slice(int n, const int* starts, const int* stops, const int* steps) const;
    // All axes reversed; entries keep their stored order (not sorted).
    SparseTensor transpose() const;
    // Index i becomes numel-1-i and the entry order is reversed.
    void reverseElements();

private:
    TensorShape shape_;
    uint64_t nnz_ = 0;
    uint64_t* indices_ = nullptr;
    double* values_ = nullptr;
    bool owns_ = true;
    mutable bool sorted_ = false;
};

struct SparseResult {
    bool ok = false;
    SparseTensor value;
};
