/*
 * Stores and finds rows by text with chains that live inside one slot array. An insert fills an
 * empty bucket head, or takes a slot from the free list and links it to the end of the chain; find
 * walks the same links.
 */
#include "Sdk/StringHashTable.h"

#include <algorithm>
#include <cstring>

#include "Sdk/KeyedHash.h"

namespace Vaskel {

StringHashTable::StringHashTable(uint64_t capacity) {
    capacity = std::max<uint64_t>(capacity, 8);
    slots_.assign(capacity, Slot{});
    // With capacity 8 the heads are slots 0 to 4, and slots 5, 6 and 7 form the free list.
    const uint64_t buckets = capacity / 2 + 1;
    for (uint64_t j = buckets; j < capacity; ++j)
        slots_[j].next = (j + 1 < capacity) ? static_cast<int32_t>(j + 1) : -1;
    freeHead_ = buckets < capacity ? static_cast<int64_t>(buckets) : -1;
}

uint64_t StringHashTable::hash(const char* key) { return keyedTextHash(key); }

void StringHashTable::insert(const char* key, int32_t row) {
    // This comes before the bucket is computed, because doubling changes bucketCount.
    if (freeHead_ == -1) rehash(capacity() * 2);
    uint64_t b = hash(key) % bucketCount();
    Slot* s = &slots_[b];
    if (s->row == -1) {
        *s = Slot{key, row, -1};
        ++count_;
        return;
    }
    for (;;) {
        if (std::strcmp(s->key, key) == 0) {
            // Only the row changes; the slot keeps the key pointer it was first given.
            s->row = row;
            return;
        }
        if (s->next == -1) break;
        s = &slots_[static_cast<uint64_t>(s->next)];
    }
    const int64_t taken = freeHead_;
    Slot& t = slots_[static_cast<uint64_t>(taken)];
    freeHead_ = t.next;
    s->next = static_cast<int32_t>(taken);
    t = Slot{key, row, -1};
    ++count_;
}

int32_t StringHashTable::find(const char* key) const {
    if (key == nullptr) return -1;
    int64_t i = static_cast<int64_t>(hash(key) % bucketCount());
    while (i != -1) {
        const Slot& s = slots_[static_cast<uint64_t>(i)];
        if (s.row == -1) return -1;
        if (std::strcmp(s.key, key) == 0) return s.row;
        i = s.next;
    }
    return -1;
}

void StringHashTable::rehash(uint64_t capacity) {
    StringHashTable fresh(capacity);
    for (const Slot& s : slots_)
        if (s.row != -1) fresh.insert(s.key, s.row);
    *this = std::move(fresh);
}

}  // namespace Vaskel
