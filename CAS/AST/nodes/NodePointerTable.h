// kp::NodePointerTable: a hash table from node pointers to a small value,
// for the walks of the rewrite engine and the canonical sort.
//
// Those walks ask "seen this node?" or "quiet since when?" once or more per
// node and pass; a node-based std::unordered_set pays an allocation per
// entry and a pointer chase per look.  This table keeps its entries in one
// array (open addressing, linear probing, at most half full), so a look is
// a few adjacent reads and filling it allocates about log2(n) times.
// Entries are never removed; clear() keeps the room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CAS/AST/ENode.h"

namespace kp {

template <class V>
class NodePointerTable {
public:
    // The value stored for n, or null when n has none.
    V* find(const ENode* n) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = slotOf(n);; i = (i + 1) & mask_) {
            if (slots_[i].key == n) return &slots_[i].value;
            if (slots_[i].key == nullptr) return nullptr;
        }
    }
    // The value stored for n, default-made first when n has none.  The
    // pointer holds until the next insertion.
    V& operator[](const ENode* n) { return *insert(n).first; }
    // Adds n with a default value unless present; the second member tells
    // whether n was added.
    std::pair<V*, bool> insert(const ENode* n) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        for (std::size_t i = slotOf(n);; i = (i + 1) & mask_) {
            if (slots_[i].key == n) return {&slots_[i].value, false};
            if (slots_[i].key == nullptr) {
                slots_[i].key = n;
                slots_[i].value = V();
                ++count_;
                return {&slots_[i].value, true};
            }
        }
    }
    std::size_t size() const { return count_; }
    void clear() {
        for (Slot& s : slots_) s.key = nullptr;
        count_ = 0;
    }

private:
    struct Slot {
        const ENode* key = nullptr;
        V value{};
    };

    std::size_t slotOf(const ENode* n) const {
        // Nodes sit at least 8 bytes apart: the low bits say nothing, the
        // multiply spreads the rest over the word.
        auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(n));
        h = (h >> 3) * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::size_t>(h >> 32) & mask_;
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const Slot& s : old)
            if (s.key != nullptr) *insert(s.key).first = s.value;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace kp
