/*
 * Turns a constraint node into a Constraint by linearising its non-constant sides over one window,
 * with a missing side raising instead of being dereferenced.
 */
#include "CAS/AST/forms/ENodeToConstraint.h"

#include "CAS/AST/forms/ENodeToLinear.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/Linear.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

const ENode* side(const ENode* n, std::size_t k) {
    if (k >= n->children.size() || n->children[k] == nullptr)
        ZORV_RAISE(OpMisMatchException, "CAS/AST/ENode", 1830, "a constraint lacks one of its sides");
    return n->children[k];
}

}  // namespace

Constraint ENode::toConstraint(const SliceRange& range) const {
    const ENode* a = side(this, 0);
    // Returns before the second side is fetched, since that lookup would raise on a node with one
    // child.
    if (exprOP == kOpGeZero) return makeGreaterEqualConstraint(a->toLinear(range), 0.0);
    const ENode* b = side(this, 1);
    if (isScalarConstant(b)) return makeEqualityConstraint(a->toLinear(range), getDouble(b));
    // The sides swap: 3 == x becomes x == 3.
    if (isScalarConstant(a)) return makeEqualityConstraint(b->toLinear(range), getDouble(a));
    const Linear right = b->toLinear(range);
    // For example, x == y + 2 becomes x - y - 2 == 0.
    return makeEqualityConstraint(linearDifference(a->toLinear(range), right), 0.0);
}

}  // namespace kp
