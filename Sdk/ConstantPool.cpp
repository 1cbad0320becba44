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

// The order of stored sparse blocks: index, then value.
bool entryLess(int64_t ia, double va, int64_t ib, double vb) {
    if (ia != ib) return ia < ib;
    return va < vb;
}

// Shape check shared by both stores: the element count or an error code.
ApiErrorCode checkShape(int32_t ndim, const int32_t* dims, uint64_t* numel) {
    if (ApiErrorCode code = checkCallerShape(ndim, dims); code != OKAY) return code;
    *numel = TensorShape(ndim, dims).numel();
    return OKAY;
}

// True when n more rows still get int32 row numbers (plus the shape rows).
bool rowsFit(int64_t rowCount, int64_t n) { return n >= 0 && rowCount + n <= INT32_MAX - 1; }

}  // namespace

ConstantPool::ConstantPool(const ConstantPool& other, Table* data, Table* entry)
    : data_(data), entry_(entry), denseKeys_(other.denseKeys_), sparseKeys_(other.sparseKeys_) {}

uint64_t ConstantPool::denseKey(int64_t n, const double* values) {
    if (n <= 0) return 0;
    KeyedHasher h;
    h.addWord(static_cast<uint64_t>(n));
    for (int64_t i = 0; i < n; ++i) h.addWord(bitsOf(values[i]));
    return h.finish();
}

uint64_t ConstantPool::sparseKey(int64_t n, const int64_t* indices, const double* values) {
    if (n <= 0) return 0;
    KeyedHasher h;
    h.addWord(static_cast<uint64_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        h.addWord(static_cast<uint64_t>(indices[i]));
        h.addWord(bitsOf(values[i]));
    }
    return h.finish();
}

ApiErrorCode ConstantPool::findDense(int64_t n, const double* values, int32_t* first) const {
    *first = -1;
    const auto range = denseKeys_.equal_range(denseKey(n, values));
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

ApiErrorCode ConstantPool::registerDense(int32_t first, int64_t n) {
    if (first < 0 || static_cast<int64_t>(first) + n > data_->rowCount()) return INTERNAL_ERROR;
    std::vector<double> values(static_cast<size_t>(n));
    if (n > 0) std::memcpy(values.data(), readOnly(data_).row(first), static_cast<size_t>(n) * sizeof(double));
    denseKeys_.emplace(denseKey(n, values.data()), first);
    return OKAY;
}

ApiErrorCode ConstantPool::findSparse(int64_t n, const int64_t* indices, const double* values,
                                      int32_t* first) const {
    *first = -1;
    // A NaN value never matches a stored one.
    for (int64_t k = 0; k < n; ++k)
        if (std::isnan(values[k])) return OKAY;
    // The given entries in the stored order: the key is taken over that
    // order, and a hit is confirmed entry by entry, so a block holding other
    // entries is never taken for this one, even when the keys collide.
    std::vector<size_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return entryLess(indices[a], values[a], indices[b], values[b]);
    });
    std::vector<int64_t> sortedIndices(static_cast<size_t>(n));
    std::vector<double> sortedValues(static_cast<size_t>(n));
    for (size_t k = 0; k < order.size(); ++k) {
        sortedIndices[k] = indices[order[k]];
        sortedValues[k] = values[order[k]];
    }
    const auto range = sparseKeys_.equal_range(sparseKey(n, sortedIndices.data(), sortedValues.data()));
    const uint64_t indOff = entry_->column(0).offset;
    const uint64_t valOff = entry_->column(1).offset;
    for (auto it = range.first; it != range.second; ++it) {
        const int32_t c = it->second;
        if (c < 0) return INTERNAL_ERROR;
        if (static_cast<int64_t>(c) + n > entry_->rowCount()) continue;
        bool match = true;
        for (int64_t k = 0; k < n && match; ++k) {
            const uint8_t* row = readOnly(entry_).row(c + k);
            match = Vaskel::DB::readField<int64_t>(row, indOff) == sortedIndices[static_cast<size_t>(k)] &&
                    sameValue(Vaskel::DB::readField<double>(row, valOff), sortedValues[static_cast<size_t>(k)]);
        }
        if (match) {
            *first = c;
            return OKAY;
        }
    }
    return OKAY;
}

ApiErrorCode ConstantPool::registerSparse(int32_t first, int64_t n) {
    if (first < 0 || static_cast<int64_t>(first) + n > entry_->rowCount()) return INTERNAL_ERROR;
    std::vector<int64_t> indices(static_cast<size_t>(n));
    std::vector<double> values(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t* row = readOnly(entry_).row(first + k);
        indices[static_cast<size_t>(k)] = Vaskel::DB::readField<int64_t>(row, entry_->column(0).offset);
        values[static_cast<size_t>(k)] = Vaskel::DB::readField<double>(row, entry_->column(1).offset);
    }
    sparseKeys_.emplace(sparseKey(n, indices.data(), values.data()), first);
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
    if (ApiErrorCode code = model->pool->findDense(n, values, &first); code != OKAY) return code;
    if (first < 0) {
        first = store.rowCount(TABLE_DATA);
        for (int64_t i = 0; i < n; ++i) store.appendData(values[i]);
        if (ApiErrorCode code = model->pool->registerDense(first, n); code != OKAY) return code;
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
    // One entry per element: a repeated index is refused, never merged.
    if (hasRepeatedIndex(nnz, indices)) return INVALID_IDX;
    int32_t first = -1;
    if (ApiErrorCode code = model->pool->findSparse(nnz, indices, values, &first); code != OKAY) return code;
    if (first < 0) {
        first = store.rowCount(TABLE_ENTRY);
        for (int64_t k = 0; k < nnz; ++k) store.appendEntry(indices[k], values[k]);
        if (first >= store.rowCount(TABLE_ENTRY)) return INTERNAL_ERROR;  // no entries, nothing to share
        store.sortEntries(first, static_cast<int32_t>(nnz));
        if (ApiErrorCode code = model->pool->registerSparse(first, nnz); code != OKAY) return code;
    }
    const int32_t shapeRow = store.appendShape(ndim, dims);
    const int32_t sparse = store.appendSparse(shapeRow, static_cast<int32_t>(nnz), first);
    if (index != nullptr) *index = sparse;
    return OKAY;
}
