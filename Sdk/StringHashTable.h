// A string-keyed hash table from a borrowed key text to a row number.
//
// The slot array holds capacity slots: the first capacity / 2 + 1 are the
// bucket heads, the rest form an overflow area whose free slots are chained
// from freeHead.  Colliding keys are chained through `next`.  When the free
// list is empty an insert first doubles the table, so an insert never fails
// for lack of room.  Keys are borrowed: the caller keeps every inserted text
// alive for as long as the table refers to it.
//
// Keys come from callers and model files, so buckets are chosen by a keyed
// hash (KeyedHash.h): nobody outside can prepare many names for one chain,
// and inserts and lookups stay O(1) on average whatever the names.  The
// bucket of a key, and so the slot layout, differs from process to process.
#pragma once

#include <cstdint>
#include <vector>

namespace Vaskel {

class StringHashTable {
public:
    struct Slot {
        const char* key = nullptr;  // borrowed
        int32_t row = -1;           // -1: the slot is empty
        int32_t next = -1;          // next slot of the chain, -1 for none
    };

    // A fresh table of max(capacity, 8) slots.
    explicit StringHashTable(uint64_t capacity = 8);

    // The keyed hash of the key's bytes (stable within the process).
    static uint64_t hash(const char* key);

    // Stores (key, row); a key already present has its row overwritten.
    void insert(const char* key, int32_t row);
    // The row stored under the key, -1 when there is none.
    int32_t find(const char* key) const;

    uint64_t capacity() const { return slots_.size(); }
    uint64_t bucketCount() const { return slots_.size() / 2 + 1; }
    uint64_t count() const { return count_; }
    int64_t freeHead() const { return freeHead_; }
    const Slot& slot(uint64_t i) const { return slots_[i]; }

private:
    void rehash(uint64_t capacity);

    std::vector<Slot> slots_;
    uint64_t count_ = 0;
    int64_t freeHead_ = -1;
};

}  // namespace Vaskel
