/*
 * Provides an ordering of nodes, a separate equality test, and a pass that sorts operands by the
 * ordering. In compare, compareLocal settles a pair by its own fields or sends the walk down to
 * the children, and the first difference decides. equals works the same way through matchLocal but
 * accepts constants within a tolerance, so 0 from compare and true from equals are different
 * statements. canonicalizeFrom works bottom up and uses a single NodeOrder, whose cached depths
 * serve all its sorts.
 */
#include "CAS/AST/nodes/ENodeOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeTolerance.h"
#include "CAS/AST/nodes/NodePointerTable.h"
#include "CAS/AST/reading/ConstantEntries.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/storage/Var.h"

namespace kp {

namespace {

using NodePair = std::pair<const ENode*, const ENode*>;

// Pairs of sub-trees are remembered only once a comparison has gone this
// far, so the common short comparison allocates nothing.
constexpr std::size_t kRememberAfter = 64;

// A node without data reads as a default window, so the comparisons below need no null test; varOf
// does the same for variables.
const SliceRange& sliceOf(const ENode* n) {
    static const SliceRange none;
    return n->data != nullptr ? *static_cast<const SliceRange*>(n->data) : none;
}

const Var& varOf(const ENode* n) {
    static const Var none;
    return n->data != nullptr ? *static_cast<const Var*>(n->data) : none;
}

template <class T>
int threeWay(const T& a, const T& b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

// NaN sorts after every number and ties with another NaN. Under plain < it would tie with every
// number, and sorting needs a consistent order.
int compareValues(double a, double b) {
    const bool nanA = std::isnan(a), nanB = std::isnan(b);
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return threeWay(a, b);
}

// What comparing two nodes by their own fields settles.
enum class Local { Less, Greater, Same, Descend };

Local fromSign(int s) { return s < 0 ? Local::Less : (s > 0 ? Local::Greater : Local::Same); }

Local compareLocal(const ENode* a, const ENode* b) {
    if (a == b) return Local::Same;
    if (a == nullptr || b == nullptr) return a == nullptr ? Local::Less : Local::Greater;
    // The type code decides first: the scalar 3 (type 0) comes before a variable x (type 6), so
    // sum(x, 3) is sorted to sum(3, x).
    if (a->type != b->type) return fromSign(threeWay(a->type, b->type));
    switch (a->type) {
        case kScalarConstNode: return fromSign(compareValues(a->value, b->value));
        case kSliceSpecNode: return fromSign(threeWay(sliceOf(a), sliceOf(b)));
        case kShapeArgNode: return fromSign(threeWay(a->shape, b->shape));
        case kVarNode: return fromSign(threeWay(varOf(a), varOf(b)));
        case kExprNode:
            if (a->exprOP != b->exprOP) return fromSign(threeWay(a->exprOP, b->exprOP));
            break;
        case kFunNode:
            if (a->funType != b->funType) return fromSign(threeWay(a->funType, b->funType));
            break;
        // Tensor constants arrive here without their values being read, so two of them with the
        // same arguments tie, and the stable sort leaves them in their present order.
        default: break;
    }
    if (int s = threeWay(a->intArgs, b->intArgs)) return fromSign(s);
    if (int s = threeWay(a->strArgs, b->strArgs)) return fromSign(s);
    if (int s = threeWay(a->children.size(), b->children.size())) return fromSign(s);
    return Local::Descend;
}

// What comparing two nodes for equality by their own fields settles.
enum class Match { Equal, Unequal, Descend };

// The element-by-element test of the two constants' values, walked over
// their stored entries: an element neither stores is 0 in both.
bool sameConstantValues(const ENode* a, const ENode* b) {
    if (a->type != kSparseConstNode && b->type != kSparseConstNode)
        return approxEqualValues(a->constantValues(), b->constantValues());
    // Merges the two entry lists by element index, which relies on both being ascending; INT64_MAX
    // marks a list that has run out. If a stores 4 at index 1 and b stores 4 at 1 and 2 at 3,
    // index 1 matches, then 0 against 2 makes them unequal.
    const ConstantEntries x = constantEntries(a), y = constantEntries(b);
    if (x.size != y.size) return false;
    std::size_t i = 0, j = 0;
    while (i < x.index.size() || j < y.index.size()) {
        const std::int64_t p = i < x.index.size() ? x.index[i] : INT64_MAX;
        const std::int64_t q = j < y.index.size() ? y.index[j] : INT64_MAX;
        const double u = p <= q ? x.value[i] : 0.0, v = q <= p ? y.value[j] : 0.0;
        if (!nearlyEqual(u, v)) return false;
        if (p <= q) ++i;
        if (q <= p) ++j;
    }
    return true;
}

Match matchLocal(const ENode* a, const ENode* b) {
    if (a == b) return Match::Equal;
    if (a == nullptr || b == nullptr) return Match::Unequal;
    // Constants are settled before node types are compared, because the same values may be held in
    // different kinds of constant node.
    if (isScalarConstant(a) && isScalarConstant(b))
        return nearlyEqual(getDouble(a), getDouble(b)) ? Match::Equal : Match::Unequal;
    if (isConstant(a) && isConstant(b))
        return sameConstantValues(a, b) ? Match::Equal : Match::Unequal;
    if (a->type != b->type) return Match::Unequal;
    auto verdict = [](bool same) { return same ? Match::Equal : Match::Unequal; };
    switch (a->type) {
        case kSliceSpecNode: return verdict(sliceOf(a) == sliceOf(b));
        case kShapeArgNode: return verdict(a->shape == b->shape);
        case kVarNode: return verdict(varOf(a) == varOf(b));
        case kParamNode: return Match::Unequal;
        case kExprNode:
            if (a->exprOP != b->exprOP) return Match::Unequal;
            break;
        case kFunNode:
            if (a->funType != b->funType) return Match::Unequal;
            break;
        default: break;
    }
    const bool same = a->attrKind == b->attrKind && a->shape == b->shape && a->intArgs == b->intArgs &&
                      a->strArgs == b->strArgs && a->children.size() == b->children.size();
    return same ? Match::Descend : Match::Unequal;
}

// Tells whether the operands may be reordered without changing the value. Subtraction, division
// and concatenation stay out; a matrix product qualifies just when one of its first two operands
// is a scalar, where it is plain scaling.
bool isSortedOperator(const ENode* n) {
    if (n->type != kExprNode) return false;
    switch (n->exprOP) {
        case kOpAdd:
        case kOpSum:
        case kOpElemMul:
        case kOpElemMulN: return true;
        case kOpMatMul: {
            const std::vector<ENode*>& c = n->children;
            return (c.size() > 0 && c[0] != nullptr && isScalar(c[0])) ||
                   (c.size() > 1 && c[1] != nullptr && isScalar(c[1]));
        }
        default: return false;
    }
}

}  // namespace

std::size_t NodeOrder::PairHash::operator()(const NodePair& p) const {
    const std::size_t h = std::hash<const ENode*>()(p.first);
    return h ^ (std::hash<const ENode*>()(p.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// Counts the nodes on the longest path down: null is 0, a leaf is 1, and sum(x, neg(y)) is 3. The
// explicit stack keeps long chains from exhausting the call stack.
int NodeOrder::depthOf(const ENode* root) {
    if (root == nullptr) return 0;
    if (auto it = depth_.find(root); it != depth_.end()) return it->second;
    std::vector<std::pair<const ENode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        if (!expanded) {
            if (depth_.count(n) != 0) continue;
            depth_[n] = 1;  // a placeholder, so a cycle cannot loop forever
            stack.push_back({n, true});
            for (const ENode* c : n->children)
                if (c != nullptr && depth_.count(c) == 0) stack.push_back({c, false});
            continue;
        }
        int deepest = 0;
        for (const ENode* c : n->children)
            if (c != nullptr) deepest = std::max(deepest, depth_[c]);
        depth_[n] = 1 + deepest;
    }
    return depth_[root];
}

// Walks both trees in step, left to right, with one frame per open pair and next as the position
// among its children.
int NodeOrder::compare(const ENode* a, const ENode* b) {
    switch (compareLocal(a, b)) {
        case Local::Less: return -1;
        case Local::Greater: return 1;
        case Local::Same: return 0;
        case Local::Descend: break;
    }
    // A decision anywhere below decides for every ancestor, so the first
    // difference found settles the whole comparison.
    frames_.clear();
    if (!settled_.empty()) settled_.clear();
    std::size_t steps = 0;
    frames_.push_back({a, b, 0, false});
    while (!frames_.empty()) {
        // f is valid only until frames_ changes, so next is advanced before the push and the pair
        // is copied before the pop.
        Frame& f = frames_.back();
        if (f.next == f.a->children.size()) {
            // Children that are the same node, or were compared down to
            // their own depths, have equal depths, and so have the parents.
            const NodePair done{f.a, f.b};
            if (f.depthsMayDiffer)
                if (int s = threeWay(depthOf(f.a), depthOf(f.b))) return s;
            frames_.pop_back();
            // A pair is entered after it has tied completely, so meeting it again needs no look
            // below it.
            if (steps > kRememberAfter) settled_.insert(done);
            continue;
        }
        const ENode* ca = f.a->children[f.next];
        const ENode* cb = f.b->children[f.next];
        ++f.next;
        switch (compareLocal(ca, cb)) {
            case Local::Less: return -1;
            case Local::Greater: return 1;
            case Local::Same:
                // Some node kinds tie on their own fields without a look at their children. Such a
                // pair may differ in depth, which the parent checks once its children are done.
                if (ca != cb && ca != nullptr && cb != nullptr && (!ca->children.empty() || !cb->children.empty()))
                    f.depthsMayDiffer = true;
                continue;
            case Local::Descend: break;
        }
        if (++steps > kRememberAfter && settled_.count({ca, cb}) != 0) continue;
        frames_.push_back({ca, cb, 0, false});
    }
    return 0;
}

bool equals(const ENode* a, const ENode* b) {
    std::vector<NodePair> stack{{a, b}};
    // Where each level uses the one below it twice, 30 levels hold 2^30 paths but few distinct
    // pairs. A pair can be marked before its children are compared, because one mismatch anywhere
    // ends the whole test.
    std::unordered_set<NodePair, NodeOrder::PairHash> seen;
    std::size_t steps = 0;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        const Match m = matchLocal(x, y);
        if (m == Match::Unequal) return false;
        if (m == Match::Equal) continue;
        // A pair of shared sub-trees met again was already (or is being)
        // compared: comparing it once per path could take exponential time.
        if (++steps > kRememberAfter && !seen.insert({x, y}).second) continue;
        for (std::size_t i = x->children.size(); i-- > 0;) stack.push_back({x->children[i], y->children[i]});
    }
    return true;
}

bool less(const ENode* a, const ENode* b) { return NodeOrder().less(a, b); }

void canonicalize(ENode* root) { canonicalizeFrom(root, -1); }

// Children with an id below firstNewId are not entered, nor is anything reached only through them,
// while root always is; a negative value enters everything. Reordering changes subtree hashes, so
// a NodeHasher that has seen these nodes must not be used afterwards.
void canonicalizeFrom(ENode* root, std::int32_t firstNewId) {
    if (root == nullptr) return;
    auto enters = [&](const ENode* c) { return firstNewId < 0 || c->id >= firstNewId; };
    // One order can serve the whole walk because sorting operands does not change the depths it
    // has cached.
    NodeOrder order;
    const auto less = [&](const ENode* x, const ENode* y) { return order.less(x, y); };
    NodePointerTable<char> visited;
    std::vector<std::pair<ENode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [n, expanded] = stack.back();
        stack.pop_back();
        // The entered children have sorted operands by now, which matters because compare looks
        // into them position by position.
        if (expanded) {
            // Most operands are in order already (a rewrite keeps the order
            // of what it does not touch): one look along the list settles
            // that, and a sorted list is what the stable sort would leave.
            if (isSortedOperator(n) && !std::is_sorted(n->children.begin(), n->children.end(), less))
                std::stable_sort(n->children.begin(), n->children.end(), less);
            continue;
        }
        if (!visited.insert(n).second) continue;
        stack.push_back({n, true});
        for (ENode* c : n->children)
            if (c != nullptr && visited.find(c) == nullptr && enters(c)) stack.push_back({c, false});
    }
}

}  // namespace kp
