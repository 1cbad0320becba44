/*
 * Computes the subtree hashes by which nodes are bucketed before equals compares them. ownFields
 * covers what a node holds itself, and the hashes of its children are mixed in after it, in order.
 * Without a depth, hash walks the whole subtree on an explicit stack and keeps results in memo_;
 * with one, hashToDepth recurses a bounded number of levels and keeps results in levelSlots_.
 * hashList folds the hashes of a sequence into one.
 */
#include "CAS/AST/nodes/ENodeHash.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "CAS/AST/ENode.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/storage/Var.h"

namespace kp {

namespace {

constexpr std::size_t kNullHash = 0x5bd1e995u;
constexpr std::size_t kConstantTag = 0x27d4eb2fu;

std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

template <class T>
std::size_t mixAll(std::size_t h, const std::vector<T>& list) {
    // The length goes in first so that neighbouring lists keep their boundary: {1}, {2,3} and
    // {1,2}, {3} mix different sequences.
    h = mix(h, list.size());
    for (const T& e : list) h = mix(h, std::hash<T>()(e));
    return h;
}

// What equals compares of a constant exactly: its element count (one for a
// scalar node, whatever its shape).
std::size_t constantHash(const ENode* n) {
    // A scalar node and a dense constant of one element both count 1 here, because equals can
    // match them by value.
    return mix(kConstantTag, n->type == kScalarConstNode ? 1u : static_cast<std::size_t>(shapeSize(n->shape)));
}

// Leaves equals settles by their own fields; everything else by its
// fields and its children.
bool descends(const ENode* n) {
    switch (n->type) {
        case kSliceSpecNode:
        case kShapeArgNode:
        case kVarNode:
        case kParamNode: return false;
        default: return !isConstant(n);
    }
}

// The first slot of (n, levels) in a table of mask + 1 slots.
std::size_t levelSlotOf(const ENode* n, int levels, std::size_t mask) {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(n));
    h = ((h >> 3) + static_cast<std::uint64_t>(levels) * 0x632be59bd9b4e019ULL) * 0x9e3779b97f4a7c15ULL;
    // The multiplications spread the pointer and level bits upwards, so the slot is taken from the
    // upper 32 bits.
    return static_cast<std::size_t>(h >> 32) & mask;
}

}  // namespace

std::size_t NodeHasher::ownFields(const ENode* n) const {
    std::size_t h = mix(0, static_cast<std::size_t>(n->type));
    switch (n->type) {
        case kSliceSpecNode: {
            if (n->data == nullptr) return h;
            const SliceRange& w = *static_cast<const SliceRange*>(n->data);
            return mixAll(mixAll(mixAll(mixAll(h, w.start), w.stop), w.step), w.repeat);
        }
        case kShapeArgNode: return mixAll(h, n->shape);
        case kVarNode: return mix(h, n->data != nullptr ? VarHash()(*static_cast<const Var*>(n->data)) : 0u);
        // A parameter equals nothing but itself.
        case kParamNode: return mix(h, std::hash<const ENode*>()(n));
        case kExprNode: h = mix(h, static_cast<std::size_t>(n->exprOP)); break;
        case kFunNode: h = mix(h, static_cast<std::size_t>(n->funType)); break;
        default: break;
    }
    h = mix(h, static_cast<std::size_t>(n->attrKind));
    h = mixAll(h, n->shape);
    h = mixAll(h, n->intArgs);
    h = mixAll(h, n->strArgs);
    return mix(h, n->children.size());
}

std::size_t* NodeHasher::findLevel(const ENode* n, int levels) {
    if (levelSlots_.empty()) return nullptr;
    const std::size_t mask = levelSlots_.size() - 1;
    // The probe ends because storeLevel keeps at least half the slots empty; the mask can wrap it
    // because the table size is a power of two.
    for (std::size_t i = levelSlotOf(n, levels, mask);; i = (i + 1) & mask) {
        LevelSlot& s = levelSlots_[i];
        if (s.node == n && s.levels == levels) return &s.hash;
        if (s.node == nullptr) return nullptr;
    }
}

void NodeHasher::storeLevel(const ENode* n, int levels, std::size_t h) {
    // The table grows before an insert would pass half full: 64 slots take 32 entries, and the
    // 33rd doubles them to 128. Entries are placed anew because their slots depend on the mask,
    // and levelCount_ restarts because each one is counted again.
    if (2 * (levelCount_ + 1) > levelSlots_.size()) {
        std::vector<LevelSlot> old(levelSlots_.empty() ? 64 : 2 * levelSlots_.size());
        old.swap(levelSlots_);
        levelCount_ = 0;
        for (const LevelSlot& s : old)
            if (s.node != nullptr) storeLevel(s.node, s.levels, s.hash);
    }
    const std::size_t mask = levelSlots_.size() - 1;
    for (std::size_t i = levelSlotOf(n, levels, mask);; i = (i + 1) & mask) {
        LevelSlot& s = levelSlots_[i];
        if (s.node == nullptr) {
            s = {n, levels, h};
            ++levelCount_;
            return;
        }
        if (s.node == n && s.levels == levels) {
            s.hash = h;
            return;
        }
    }
}

// The hash of n down to `levels` levels below it; the nodes at the cut
// count by their own fields.  Shared nodes are hashed once per level count.
std::size_t NodeHasher::hashToDepth(const ENode* n, int levels) {
    if (n == nullptr) return kNullHash;
    if (isConstant(n)) return constantHash(n);
    if (!descends(n) || levels == 0) return ownFields(n);
    // The level count is part of the key because a node reached at two distances from the root has
    // a separate hash for each.
    if (const std::size_t* known = findLevel(n, levels)) return *known;
    std::size_t h = ownFields(n);
    for (const ENode* c : n->children) h = mix(h, hashToDepth(c, levels - 1));
    storeLevel(n, levels, h);
    return h;
}

std::size_t NodeHasher::hash(const ENode* root) {
    if (root == nullptr) return kNullHash;
    if (isConstant(root)) return constantHash(root);
    if (depth_ > 0) return hashToDepth(root, depth_);
    if (const std::size_t* known = memo_.find(root)) return *known;
    // Post-order without recursion: trees can be as deep as a model's
    // expression chains.
    std::vector<std::pair<const ENode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        // Two parents can both push a shared node before it is hashed; the later pop finds it
        // done.
        if (memo_.find(n) != nullptr) continue;
        if (!descends(n)) {
            memo_[n] = ownFields(n);
            continue;
        }
        if (!expanded) {
            // The node goes back below its children, so they are in memo_ when it is popped again.
            // This relies on the tree having no cycles.
            stack.push_back({n, true});
            for (const ENode* c : n->children)
                if (c != nullptr && !isConstant(c) && memo_.find(c) == nullptr) stack.push_back({c, false});
            continue;
        }
        std::size_t h = ownFields(n);
        // Null and constant children were never pushed and have no memo_ entry, so they are hashed
        // on the spot.
        for (const ENode* c : n->children)
            h = mix(h, c == nullptr ? kNullHash : isConstant(c) ? constantHash(c) : *memo_.find(c));
        memo_[n] = h;
    }
    return *memo_.find(root);
}

std::size_t NodeHasher::hashList(const std::vector<ENode*>& nodes, std::size_t first) {
    // Gives the same value as an empty range, without forming a pointer past the end of the list.
    if (first >= nodes.size()) return mix(kNullHash, 0);
    return hashList(nodes.data() + first, nodes.data() + nodes.size());
}

std::size_t NodeHasher::hashList(ENode* const* begin, ENode* const* end) {
    std::size_t h = mix(kNullHash, static_cast<std::size_t>(end - begin));
    for (ENode* const* k = begin; k != end; ++k) h = mix(h, hash(*k));
    return h;
}

}  // namespace kp
