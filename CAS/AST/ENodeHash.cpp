#include "CAS/AST/ENodeHash.h"

#include <functional>
#include <string>
#include <utility>

#include "CAS/AST/ENode.h"
#include "CAS/AST/ENodePredicates.h"
#include "CAS/SliceIndices.h"
#include "CAS/Var.h"

namespace kp {

namespace {

constexpr std::size_t kNullHash = 0x5bd1e995u;
constexpr std::size_t kConstantTag = 0x27d4eb2fu;

std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

template <class T>
std::size_t mixAll(std::size_t h, const std::vector<T>& list) {
    h = mix(h, list.size());
    for (const T& e : list) h = mix(h, std::hash<T>()(e));
    return h;
}

// What equals compares of a constant exactly: its element count (one for a
// scalar node, whatever its shape).
std::size_t constantHash(const ENode* n) {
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

// The hash of n down to `levels` levels below it; the nodes at the cut
// count by their own fields.  Shared nodes are hashed once per level count.
std::size_t NodeHasher::hashToDepth(const ENode* n, int levels) {
    if (n == nullptr) return kNullHash;
    if (isConstant(n)) return constantHash(n);
    if (!descends(n) || levels == 0) return ownFields(n);
    std::vector<std::size_t>& known = levelMemo_[n];
    const auto slot = static_cast<std::size_t>(levels);
    if (known.size() > slot && known[slot] != 0) return known[slot];
    std::size_t h = ownFields(n);
    for (const ENode* c : n->children) h = mix(h, hashToDepth(c, levels - 1));
    // A hash of 0 marks "not known"; one that comes out as 0 is moved.
    if (h == 0) h = 1;
    std::vector<std::size_t>& again = levelMemo_[n];
    if (again.size() <= slot) again.resize(slot + 1, 0);
    again[slot] = h;
    return h;
}

std::size_t NodeHasher::hash(const ENode* root) {
    if (root == nullptr) return kNullHash;
    if (isConstant(root)) return constantHash(root);
    if (depth_ > 0) return hashToDepth(root, depth_);
    if (auto it = memo_.find(root); it != memo_.end()) return it->second;
    // Post-order without recursion: trees can be as deep as a model's
    // expression chains.
    std::vector<std::pair<const ENode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (memo_.count(n) != 0) continue;
        if (!descends(n)) {
            memo_[n] = ownFields(n);
            continue;
        }
        if (!expanded) {
            stack.push_back({n, true});
            for (const ENode* c : n->children)
                if (c != nullptr && !isConstant(c) && memo_.count(c) == 0) stack.push_back({c, false});
            continue;
        }
        std::size_t h = ownFields(n);
        for (const ENode* c : n->children) h = mix(h, c == nullptr ? kNullHash : isConstant(c) ? constantHash(c) : memo_[c]);
        memo_[n] = h;
    }
    return memo_[root];
}

std::size_t NodeHasher::hashList(const std::vector<ENode*>& nodes, std::size_t first) {
    std::size_t h = mix(kNullHash, nodes.size() > first ? nodes.size() - first : 0);
    for (std::size_t k = first; k < nodes.size(); ++k) h = mix(h, hash(nodes[k]));
    return h;
}

}  // namespace kp
