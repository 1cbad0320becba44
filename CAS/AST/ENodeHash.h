// A hash of a node's subtree that every pair of equal subtrees shares.
//
// Passes that look for equal subtrees among many (the inequality pairs of a
// problem, the like or cancelling terms of a long sum) bucket them by this
// hash and compare with kp::equals only inside a bucket, which finds the
// same pairs in the same order as comparing every pair.  It therefore hashes
// only what equals compares exactly: constants, which equals compares
// within a tolerance, contribute their element count and not their values;
// slice windows their kind alone.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace kp {

struct ENode;

class NodeHasher {
public:
    // The subtree hash of n (null hashes too); subtrees met again during
    // the hasher's life are not walked twice, so the hasher must not
    // outlive a change to the trees it has seen.
    std::size_t hash(const ENode* n);
    // A hash of the sequence: equal sequences (same length, equal
    // elements in order) share it.
    std::size_t hashList(const std::vector<ENode*>& nodes, std::size_t first = 0);

private:
    std::size_t ownFields(const ENode* n) const;
    std::unordered_map<const ENode*, std::size_t> memo_;
};

}  // namespace kp
