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
#include <unordered_map>
#include <vector>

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

private:
    std::size_t ownFields(const ENode* n) const;
    std::size_t hashToDepth(const ENode* n, int levels);
    int depth_;
    std::unordered_map<const ENode*, std::size_t> memo_;
    // Per node, its hash down to each number of levels met so far.
    std::unordered_map<const ENode*, std::vector<std::size_t>> levelMemo_;
};

}  // namespace kp
