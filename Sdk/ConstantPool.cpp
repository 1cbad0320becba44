#include "Sdk/ConstantPool.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/ExportGuard.h"
#include "Sdk/KeyedHash.h"
#include "runtime/CallDeadline.h"
#include "tensor/Tensor.h"

namespace {

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The pool only reads stored rows: through a const table, which never
// copies rows a copied model still shares with its source.
const Vaskel::DB::Table& readOnly(const Vaskel::DB::Table* t) { return *t; }

// Two stored values are the same constant value: equal bit patterns, and
// never a NaN.
bool sameValue(double a, double b) { return !std::isnan(a) && bitsOf(a) == bitsOf(b); }

// The n entries ordered by index (stable, so entries of one index keep
// their given order); a list already in increasing order is taken as it is.
void sortedByIndex(int64_t n, const int64_t* indices, const double* values, std::vector<int64_t>& sortedIndices,
                   std::vector<double>& sortedValues) {
    const auto count = static_cast<size_t>(n);
    int64_t k = 1;
    while (k < n && indices[k - 1] < indices[k]) ++k;
    if (k >= n) {
        sortedIndices.assign(indices, indices + count);
        sortedValues.assign(values, values + count);
        return;
    }
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return indices[a] < indices[b]; });
    sortedIndices.resize(count);
    sortedValues.resize(count);
    for (size_t j = 0; j < count; ++j) {
        sortedIndices[j] = indices[order[j]];
        sortedValues[j] = values[order[j]];
    }
}

// Shape check shared by both stores: the element count or an error code.
ApiErrorCode checkShape(int32_t ndim, const int32_t* dims, uint64_t* numel) {
    if (ApiErrorCode code = checkCallerShape(ndim, dims); code != OKAY) return code;
    *numel = TensorShape(ndim, dims).numel();
    return OKAY;
}

// True when n more rows still get int32 row numbers (plus the shape rows).
bool rowsFit(int64_t rowCount, int64_t n) { return n >= 0 && n <= int64_t{INT32_MAX} - 1 - rowCount; }

}  // namespace

ConstantPool::ConstantPool(const ConstantPool& other, Table* data, Table* entry)
    : data_(data), entry_(entry), denseKeys_(other.denseKeys_), sparseKeys_(other.sparseKeys_) {}

// The keys are taken over every value of a constant; a large one is read
// in bands, between which a stage of the optimize call (a folded constant
// stored into the model) looks at its deadline.  Nothing is stored before
// the key is known, so a stop there leaves the store as it was.
constexpr int64_t kKeyBand = int64_t{1} << 12;

uint64_t ConstantPool::denseKey(int64_t n, const double* values) {
    if (n <= 0) return 0;
    KeyedHasher h;
    h.addWord(static_cast<uint64_t>(n));
    for (int64_t first = 0; first < n; first += kKeyBand) {
        kp::pollDeadlineStage();
        const int64_t last = std::min(n, first + kKeyBand);
        for (int64_t i = first; i < last; ++i) h.addWord(bitsOf(values[i]));
    }
    return h.finish();
}

uint64_t ConstantPool::sparseKey(int64_t n, const int64_t* indices, const double* values) {
    if (n <= 0) return 0;
    KeyedHasher h;
    h.addWord(static_cast<uint64_t>(n));
    for (int64_t first = 0; first < n; first += kKeyBand) {
        kp::pollDeadlineStage();
        const int64_t last = std::min(n, first + kKeyBand);
        for (int64_t i = first; i < last; ++i) {
            h.addWord(static_cast<uint64_t>(indices[i]));
            h.addWord(bitsOf(values[i]));
        }
    }
    return h.finish();
}

ApiErrorCode ConstantPool::findDense(uint64_t key, int64_t n, const double* values, int32_t* first) const {
    *first = -1;
    const auto range = denseKeys_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const int32_t c = it->second;
        if (c < 0) return INTERNAL_ERROR;
        if (static_cast<int64_t>(c) + n > data_->rowCount()) continue;
        // Data rows are one double each, contiguous.
        if (n == 0 || std::memcmp(readOnly(data_).row(c), values, static_cast<size_t>(n) * sizeof(double)) == 0) {
            *first = c;
            return OKAY;
        }
    }
    return OKAY;
}

ApiErrorCode ConstantPool::registerDense(uint64_t key, int32_t first, int64_t n) {
    if (first < 0 || static_cast<int64_t>(first) + n > data_->rowCount()) return INTERNAL_ERROR;
    denseKeys_.emplace(key, first);
    return OKAY;
}

ApiErrorCode ConstantPool::findSparse(uint64_t key, int64_t n, const int64_t* indices, const double* values,
                                      int32_t* first) const {
    *first = -1;
    // A NaN value never matches a stored one.
    for (int64_t k = 0; k < n; ++k)
        if (std::isnan(values[k])) return OKAY;
    // A hit is confirmed entry by entry, so a block holding other entries is
    // never taken for this one, even when the keys collide.
    const auto range = sparseKeys_.equal_range(key);
    const uint64_t indOff = entry_->column(0).offset;
    const uint64_t valOff = entry_->column(1).offset;
    for (auto it = range.first; it != range.second; ++it) {
        const int32_t c = it->second;
        if (c < 0) return INTERNAL_ERROR;
        if (static_cast<int64_t>(c) + n > entry_->rowCount()) continue;
        bool match = true;
        for (int64_t k = 0; k < n && match; ++k) {
            const uint8_t* row = readOnly(entry_).row(c + k);
            match = Vaskel::DB::readField<int64_t>(row, indOff) == indices[k] &&
                    sameValue(Vaskel::DB::readField<double>(row, valOff), values[k]);
        }
        if (match) {
            *first = c;
            return OKAY;
        }
    }
    return OKAY;
}

ApiErrorCode ConstantPool::registerSparse(uint64_t key, int32_t first, int64_t n) {
    if (first < 0 || static_cast<int64_t>(first) + n > entry_->rowCount()) return INTERNAL_ERROR;
    sparseKeys_.emplace(key, first);
    return OKAY;
}

ApiErrorCode storeDense(ApiModel* model, int32_t ndim, const int32_t* dims, const double* values,
                        int32_t* index) {
    if (model == nullptr || !model->store || !model->pool) return INTERNAL_ERROR;
    ModelStore& store = *model->store;
    uint64_t numel = 0;
    if (ApiErrorCode code = checkShape(ndim, dims, &numel); code != OKAY) return code;
    const int64_t n = static_cast<int64_t>(numel);
    if (!rowsFit(store.rowCount(TABLE_DATA), n) || !rowsFit(store.rowCount(TABLE_SHAPE), int64_t{ndim} + 1))
        return INTERNAL_ERROR;
    if (n > 0 && values == nullptr) return INTERNAL_ERROR;
    int32_t first = -1;
    const uint64_t key = ConstantPool::denseKey(n, values);
    if (ApiErrorCode code = model->pool->findDense(key, n, values, &first); code != OKAY) return code;
    if (first < 0) {
        first = store.rowCount(TABLE_DATA);
        // A stop inside the copy leaves rows no constant refers to (and no
        // key): the store stays sound, the rows are only unused.
        for (int64_t i = 0; i < n; ++i) {
            if (i % kKeyBand == 0) kp::pollDeadlineStage();
            store.appendData(values[i]);
        }
        if (ApiErrorCode code = model->pool->registerDense(key, first, n); code != OKAY) return code;
    }
    const int32_t shapeRow = store.appendShape(ndim, dims);
    const int32_t dense = store.appendDense(shapeRow, first);
    if (index != nullptr) *index = dense;
    return OKAY;
}

ApiErrorCode storeSparse(ApiModel* model, int32_t ndim, const int32_t* dims, int64_t nnz,
                         const int64_t* indices, const double* values, int32_t* index) {
    if (model == nullptr || !model->store || !model->pool) return INTERNAL_ERROR;
    if (nnz < 0) return NEGATIVE_SIZE;
    ModelStore& store = *model->store;
    uint64_t numel = 0;
    if (ApiErrorCode code = checkShape(ndim, dims, &numel); code != OKAY) return code;
    if (nnz > 0 && (indices == nullptr || values == nullptr)) return INTERNAL_ERROR;
    if (!rowsFit(store.rowCount(TABLE_ENTRY), nnz) || !rowsFit(store.rowCount(TABLE_SHAPE), int64_t{ndim} + 1))
        return INTERNAL_ERROR;
    // Every index must address an element of the shape; checked before
    // anything is stored.
    for (int64_t k = 0; k < nnz; ++k)
        if (indices[k] < 0 || static_cast<uint64_t>(indices[k]) >= numel) return INVALID_IDX;
    // The entries in the stored order, sorted once: by index (one entry per
    // element, so the value never decides), which also shows a repeated
    // index.  The key, the search and the stored block all take this order.
    std::vector<int64_t> sortedIndices;
    std::vector<double> sortedValues;
    sortedByIndex(nnz, indices, values, sortedIndices, sortedValues);
    // One entry per element: a repeated index is refused, never merged.
    for (size_t k = 1; k < sortedIndices.size(); ++k)
        if (sortedIndices[k - 1] == sortedIndices[k]) return INVALID_IDX;
    int32_t first = -1;
    const uint64_t key = ConstantPool::sparseKey(nnz, sortedIndices.data(), sortedValues.data());
    if (ApiErrorCode code = model->pool->findSparse(key, nnz, sortedIndices.data(), sortedValues.data(), &first);
        code != OKAY)
        return code;
    if (first < 0) {
        first = store.rowCount(TABLE_ENTRY);
        for (int64_t k = 0; k < nnz; ++k)
            store.appendEntry(sortedIndices[static_cast<size_t>(k)], sortedValues[static_cast<size_t>(k)]);
        if (first >= store.rowCount(TABLE_ENTRY)) return INTERNAL_ERROR;  // no entries, nothing to share
        if (ApiErrorCode code = model->pool->registerSparse(key, first, nnz); code != OKAY) return code;
    }
    const int32_t shapeRow = store.appendShape(ndim, dims);
    const int32_t sparse = store.appendSparse(shapeRow, static_cast<int32_t>(nnz), first);
    if (index != nullptr) *index = sparse;
    return OKAY;
}
