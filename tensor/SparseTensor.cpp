/*
 * Stores a tensor as two parallel arrays, linear indices and values, and lets SparseBuilder
 * collect them before their number is known. A finished builder hands its arrays to a tensor
 * without copying and is left empty. owns_ decides whether the arrays are freed here, and sorted_
 * records that the indices are known to ascend. lowerBound() relies on that order, so
 * sortIndices() comes first, while elementAt() works either way.
 */
#include "tensor/SparseTensor.h"

#include <cstring>
#include <utility>

#include "tensor/DenseTensor.h"
#include "tensor/TensorAlloc.h"

using tensor_alloc::allocArray;
using tensor_alloc::freeArray;
using tensor_alloc::reallocArray;

// ---- SparseBuilder ----

SparseBuilder::SparseBuilder()
    : indices_(allocArray<uint64_t>(8)), values_(allocArray<double>(8)), count_(0), capacity_(8) {}

SparseBuilder::~SparseBuilder() {
    freeArray(indices_);
    freeArray(values_);
}

void SparseBuilder::grow() {
    // Doubling keeps the copying per append low on average. Capacity is 0 once the arrays have
    // gone to a tensor, and growth then starts again at 8.
    const uint64_t cap = capacity_ ? capacity_ * 2 : 8;
    // Each buffer is replaced only once its new block exists, so a failure
    // leaves the entries appended so far intact.
    indices_ = reallocArray(indices_, cap);
    values_ = reallocArray(values_, cap);
    capacity_ = cap;
}

void SparseBuilder::reserve(uint64_t n) {
    // One slot more than n is kept, so reserve(7) fits in the initial 8 but reserve(8) asks for 9.
    // A request so large that n + 1 could wrap is ignored.
    if (n >= UINT64_MAX - 1 || n + 1 <= capacity_) return;
    if (count_ > 0) {
        indices_ = reallocArray(indices_, n + 1);
        values_ = reallocArray(values_, n + 1);
    } else {
        // Nothing to keep: fresh blocks, as a plain allocation gets them
        // (growing a small block in place can cost a fresh mapping per call).
        uint64_t* idx = allocArray<uint64_t>(n + 1);
        double* val = nullptr;
        try {
            val = allocArray<double>(n + 1);
        } catch (...) {
            freeArray(idx);
            throw;
        }
        freeArray(indices_);
        freeArray(values_);
        indices_ = idx;
        values_ = val;
    }
    capacity_ = n + 1;
}

void SparseBuilder::shrinkToFit() {
    // Only room worth giving back: an eighth of the buffers or more.
    if (capacity_ - (count_ + 1) < capacity_ / 8) return;
    indices_ = reallocArray(indices_, count_ + 1);
    values_ = reallocArray(values_, count_ + 1);
    capacity_ = count_ + 1;
}

void SparseBuilder::appendShifted(uint64_t offset, const SparseTensor& t) {
    for (uint64_t k = 0; k < t.nnz(); ++k) push(t.indexAt(k) + offset, t.valueAt(k));
}

// ---- SparseTensor ----

SparseTensor::SparseTensor()
    : nnz_(1), indices_(allocArray<uint64_t>(1)), values_(allocArray<double>(1)), owns_(true), sorted_(true) {
    indices_[0] = 0;
    values_[0] = 0.0;
}

SparseTensor::SparseTensor(const TensorShape& shape) : shape_(shape), owns_(true), sorted_(false) {}

// The order of the input is not examined, so sorted_ starts false. When the arrays are borrowed,
// sortIndices() later rearranges the caller's own arrays.
SparseTensor::SparseTensor(const TensorShape& shape, uint64_t nnz, uint64_t* indices, double* values, bool copy)
    : shape_(shape), nnz_(nnz), sorted_(false) {
    if (copy) {
        indices_ = allocArray<uint64_t>(nnz);
        // A constructor that throws gets no destructor call, so the first array must be freed
        // here.
        try {
            values_ = allocArray<double>(nnz);
        } catch (...) {
            freeArray(indices_);
            throw;
        }
        owns_ = true;
        if (nnz) {
            std::memcpy(indices_, indices, static_cast<size_t>(nnz) * sizeof(uint64_t));
            std::memcpy(values_, values, static_cast<size_t>(nnz) * sizeof(double));
        }
    } else {
        indices_ = indices;
        values_ = values;
        owns_ = false;
    }
}

SparseTensor::SparseTensor(const DenseTensor& dense) : shape_(dense.shape()), owns_(true), sorted_(true) {
    const uint64_t n = shape_.numel();
    const double* d = dense.data();
    uint64_t count = 0;
    // A first pass counts, so the arrays get their exact size: 0, 5, 0, 7 gives indices 1 and 3.
    // Negative zero counts as zero, while NaN is stored.
    for (uint64_t i = 0; i < n; ++i) count += (d[i] != 0.0);
    allocate(count);
    uint64_t k = 0;
    for (uint64_t i = 0; i < n; ++i)
        if (d[i] != 0.0) {
            indices_[k] = i;
            values_[k] = d[i];
            ++k;
        }
    sorted_ = true;
}

SparseTensor::SparseTensor(const TensorShape& shape, SparseBuilder&& builder)
    : shape_(shape), nnz_(builder.count_), indices_(builder.indices_), values_(builder.values_),
      owns_(true), sorted_(false) {
    builder.indices_ = nullptr;
    builder.values_ = nullptr;
    builder.count_ = 0;
    builder.capacity_ = 0;
}

SparseTensor::SparseTensor(SparseTensor&& other) noexcept
    : shape_(std::move(other.shape_)), nnz_(other.nnz_), indices_(other.indices_), values_(other.values_),
      owns_(other.owns_), sorted_(other.sorted_) {
    other.indices_ = nullptr;
    other.values_ = nullptr;
    other.nnz_ = 0;
    other.owns_ = true;
}

SparseTensor& SparseTensor::operator=(SparseTensor&& other) noexcept {
    if (this != &other) {
        if (owns_) {
            freeArray(indices_);
            freeArray(values_);
        }
        shape_ = std::move(other.shape_);
        nnz_ = other.nnz_;
        indices_ = other.indices_;
        values_ = other.values_;
        owns_ = other.owns_;
        sorted_ = other.sorted_;
        other.indices_ = nullptr;
        other.values_ = nullptr;
        other.nnz_ = 0;
        other.owns_ = true;
    }
    return *this;
}

SparseTensor::~SparseTensor() {
    if (owns_) {
        freeArray(indices_);
        freeArray(values_);
    }
}

SparseTensor SparseTensor::clone() const {
    SparseTensor copy(shape_, nnz_, indices_, values_, true);
    // The copying constructor clears the flag, but the order is the same, so carrying it over
    // spares a new check.
    copy.sorted_ = sorted_;
    return copy;
}

bool SparseTensor::allocate(uint64_t count) {
    if (indices_ || values_) return false;
    // The members are set only when both blocks exist, so a failed allocation leaves the tensor as
    // it was.
    uint64_t* idx = allocArray<uint64_t>(count);
    double* val = nullptr;
    try {
        val = allocArray<double>(count);
    } catch (...) {
        freeArray(idx);
        throw;
    }
    indices_ = idx;
    values_ = val;
    nnz_ = count;
    owns_ = true;
    return true;
}

namespace {

// Moves the entry at root down the max-heap in [0, end) until no child has a larger index; values
// travel with their indices.
void siftDown(uint64_t* idx, double* val, uint64_t root, uint64_t end) {
    for (;;) {
        uint64_t child = 2 * root + 1;
        if (child >= end) return;
        if (child + 1 < end && idx[child + 1] > idx[child]) ++child;
        if (idx[root] >= idx[child]) return;
        std::swap(idx[root], idx[child]);
        std::swap(val[root], val[child]);
        root = child;
    }
}

}  // namespace

// Although const, this reorders the arrays, so a call on an unsorted tensor must not overlap with
// other readers.
void SparseTensor::sortIndices() const {
    if (sorted_) return;
    bool ordered = true;
    for (uint64_t k = 1; k < nnz_ && ordered; ++k) ordered = indices_[k - 1] <= indices_[k];
    if (!ordered) {
        // Heap sort, in place. Nodes from nnz_ / 2 on have no children, so building starts below
        // them. Indices 5, 2, 9 become the heap 9, 2, 5; moving the top to the end twice gives 2,
        // 5, 9.
        for (uint64_t start = nnz_ / 2; start-- > 0;) siftDown(indices_, values_, start, nnz_);
        for (uint64_t end = nnz_; end-- > 1;) {
            std::swap(indices_[0], indices_[end]);
            std::swap(values_[0], values_[end]);
            siftDown(indices_, values_, 0, end);
        }
    }
    sorted_ = true;
}

// Gives nnz_ when no index is large enough: in 2, 5, 9, asking for 6 gives 2 and asking for 10
// gives 3.
uint64_t SparseTensor::lowerBound(uint64_t index, uint64_t start) const {
    uint64_t lo = start, hi = nnz_;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (indices_[mid] < index) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

double SparseTensor::elementAt(uint64_t i) const {
    if (sorted_) {
        // The last entry of a run of equal indices, as a conversion would keep.
        uint64_t lo = 0, hi = nnz_;
        // Ends one past the last index not above i: in 2, 5, 5, 9, asking for 5 ends with lo = 3,
        // so entry 2 is read.
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (indices_[mid] <= i) lo = mid + 1;
            else hi = mid;
        }
        return lo > 0 && indices_[lo - 1] == i ? values_[lo - 1] : 0.0;
    }
    for (uint64_t k = nnz_; k-- > 0;)
        if (indices_[k] == i) return values_[k];
    return 0.0;
}

void SparseTensor::truncate(uint64_t count) {
    if (count >= nnz_) return;
    // Borrowed arrays stay as they are; owned ones shrink when that gives
    // back an eighth of them or more.
    if (owns_ && nnz_ - count >= nnz_ / 8) {
        indices_ = reallocArray(indices_, count);
        values_ = reallocArray(values_, count);
    }
    nnz_ = count;
}

bool SparseTensor::reshape(const TensorShape& shape) {
    // Linear indices keep their meaning only while the element count is unchanged: from 2 x 6 to 3
    // x 4, index 7 goes from (1, 1) to (1, 3).
    if (shape.numel() != shape_.numel()) return false;
    shape_ = shape;
    return true;
}
