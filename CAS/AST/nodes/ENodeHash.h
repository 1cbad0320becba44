// A hash of a node's subtree that every pair of equal subtrees shares.
//
// Passes that look for equal subtrees among many (the inequality pairs of a
// problem, the like or cancelling terms of a long sum) bucket them by this
// hash and compare with kp::equals only inside a bucket, which finds the
// same pairs in the same order as comparing every pair.  It therefore hashes
// only what equals compares exactly: constants, which equals compares
// within a tolerance, contribute their element count and not their values.
// Slice windows, which equals compares exactly, contribute their window:
// the terms of a sum over x[0], x[1], ... fall in buckets of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CAS/AST/nodes/NodePointerTable.h"

namespace kp {

struct ENode;

class NodeHasher {
public:
    // Without a depth, whole subtrees are hashed.  With one, a subtree is
    // hashed down to that many levels below its root and the nodes there
    // by their own fields alone: equal subtrees still share the hash, and
    // a sum deep in a chain costs the few levels below it instead of the
    // whole chain.
    explicit NodeHasher(int depth = 0) : depth_(depth) {}

    // The subtree hash of n (null hashes too); subtrees met again during
    // the hasher's life are not walked twice, so the hasher must not
    // outlive a change to the trees it has seen.
    std::size_t hash(const ENode* n);
    // A hash of the sequence: equal sequences (same length, equal
    // elements in order) share it.
    std::size_t hashList(const std::vector<ENode*>& nodes, std::size_t first = 0);
    // The same for the nodes in [begin, end); a single node is
    // hashList({n}) without building the list.
    std::size_t hashList(ENode* const* begin, ENode* const* end);

private:
    std::size_t ownFields(const ENode* n) const;
    std::size_t hashToDepth(const ENode* n, int levels);

    // The depth-limited hashes met so far, keyed by node and level count,
    // in one array (open addressing, linear probing, at most half full):
    // hashing the terms of a long sum looks up and fills one entry per
    // node without an allocation each.
    struct LevelSlot {
        const ENode* node = nullptr;
        std::int32_t levels = 0;
        std::size_t hash = 0;
    };
    std::size_t* findLevel(const ENode* n, int levels);
    void storeLevel(const ENode* n, int levels, std::size_t h);

    int depth_;
    NodePointerTable<std::size_t> memo_;
    std::vector<LevelSlot> levelSlots_;
    std::size_t levelCount_ = 0;
};

}  // namespace kp
