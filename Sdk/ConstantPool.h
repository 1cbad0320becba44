// ConstantPool: de-duplication of the values of dense and sparse constants.
//
// Every block of values stored in a model's data table (dense constants) or
// entry table (sparse constants) is registered under a 64-bit key: a keyed
// hash (KeyedHash.h) of the element count and, in order, the values' bit
// patterns (dense) or the (index, value bits) pairs of the entries in the
// stored (index, value) order (sparse).  Position and value both enter the
// key, so repeated or paired values do not cancel out, and outside input
// cannot crowd one key.  Storing a constant first looks for a stored block
// with the same key and confirms the hit by comparing the values themselves
// (dense: byte for byte; sparse: every given entry against the sorted
// stored entries), so two different constants whose keys collide are never
// merged.  A hit lets the new constant share the stored rows: it gets its
// own shape and dense/sparse row but no new data or entry rows.
//
// A block without values has key 0.  Candidates with equal keys are tried in insertion order.
#pragma once

#include <cstdint>
#include <map>

#include "Sdk/ApiTypes.h"
#include "Sdk/TableStore.h"

struct ApiModel;

class ConstantPool {
public:
    using Table = Vaskel::DB::Table;

    ConstantPool(Table* data, Table* entry) : data_(data), entry_(entry) {}
    // The same key maps over another store's data and entry tables (the
    // tables of a copy of the store this pool was built for).
    ConstantPool(const ConstantPool& other, Table* data, Table* entry);

    // The key of n values (0 for none).
    static uint64_t denseKey(int64_t n, const double* values);
    // The key of n entries taken in the given order, which for a match
    // must be the stored (index, value) order (0 for none).
    static uint64_t sparseKey(int64_t n, const int64_t* indices, const double* values);

    // The first data row of a stored block of the key equal to the n
    // values, or -1.  INTERNAL_ERROR for a corrupt (negative) candidate.
    ApiErrorCode findDense(uint64_t key, int64_t n, const double* values, int32_t* first) const;
    // Registers data rows first .. first+n-1 under their key; INTERNAL_ERROR
    // when outside the data table.
    ApiErrorCode registerDense(uint64_t key, int32_t first, int64_t n);
    // The first entry row of a stored block of the key holding the n entries,
    // given in the stored order (a NaN value never matches), or -1.
    ApiErrorCode findSparse(uint64_t key, int64_t n, const int64_t* indices, const double* values,
                            int32_t* first) const;
    // Registers entry rows first .. first+n-1 under their key.
    ApiErrorCode registerSparse(uint64_t key, int32_t first, int64_t n);

    const std::multimap<uint64_t, int32_t>& denseKeys() const { return denseKeys_; }
    const std::multimap<uint64_t, int32_t>& sparseKeys() const { return sparseKeys_; }

private:
    Table* data_;
    Table* entry_;
    std::multimap<uint64_t, int32_t> denseKeys_;
    std::multimap<uint64_t, int32_t> sparseKeys_;
};

// Stores a dense constant of the shape through the pool; values holds numel
// doubles.  The new dense index goes to *index.  NEGATIVE_SIZE for a
// negative ndim or extent, INTERNAL_ERROR for an element count beyond int64
// or beyond the table's row range; nothing is stored on a refusal.
ApiErrorCode storeDense(ApiModel* model, int32_t ndim, const int32_t* dims, const double* values,
                        int32_t* index);

// Stores a sparse constant of nnz entries (linear row-major indices) through
// the pool; the stored block is sorted by (index, value).  NEGATIVE_SIZE for
// nnz < 0 or a negative ndim or extent, INTERNAL_ERROR for an element count
// beyond int64, INVALID_IDX for an index < 0 or >= numel or one given more
// than once.  A refusal stores nothing.  A constant without entries shares any stored block of key 0 and
// otherwise gives INTERNAL_ERROR.
ApiErrorCode storeSparse(ApiModel* model, int32_t ndim, const int32_t* dims, int64_t nnz,
                         const int64_t* indices, const double* values, int32_t* index);
