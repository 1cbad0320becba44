/*
 * Answers questions about one expression node from its type, operator code, shape, constant
 * payload and near children, without changing the tree or keeping state between calls. The kind
 * tests are the base: the constraint tests use them to make sure the operands are constants before
 * any values are read, and the norm tests combine them with the operator code and child count.
 * Values are compared with a rounding allowance when a constraint is judged, but exactly when a
 * constant is tested for zero. Only the search for a ">=0" node walks a whole sub-tree; the other
 * tests look a fixed few levels down.
 */
#include "CAS/AST/nodes/ENodePredicates.h"

#include <cmath>
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "CAS/AST/nodes/ENodeTolerance.h"
#include "CAS/storage/SliceIndices.h"
#include "CAS/values/RoundingTolerance.h"
#include "Sdk/zorv.h"
#include "tensor/Tensor.h"

namespace kp {

namespace {

constexpr int kIdentityAttrMask = 64;  // "identify" in the tensor attribute list

bool isTensorConstant(const ENode* n) { return n->type == kSparseConstNode || n->type == kDenseConstNode; }

// A node without a payload answers false before the tensor library is called, and any result other
// than 1 counts as not having the attribute.
bool tensorHasAttr(const ENode* n, int mask) {
    return n->data != nullptr && zorv_tensor_has_attr(static_cast<Tensor*>(n->data), mask, nullptr) == 1;
}

bool isExprWith(const ENode* n, int op) { return n != nullptr && n->type == kExprNode && n->exprOP == op; }

// Whether a ">=0" node is among the distinct nodes reached from `start`.
bool reachesGeZero(std::vector<const ENode*> stack) {
    // Sub-trees can be shared, so each distinct node is expanded once; without the set a heavily
    // shared tree would be walked once per path.
    std::unordered_set<const ENode*> seen;
    while (!stack.empty()) {
        const ENode* n = stack.back();
        stack.pop_back();
        if (n == nullptr || !seen.insert(n).second) continue;
        if (isExprWith(n, kOpGeZero)) return true;
        stack.insert(stack.end(), n->children.begin(), n->children.end());
    }
    return false;
}

// A constant holds ">= 0" unless it lies below 0 by more than a rounding
// at its size, and "==" unless the two sides differ by more than one
// (RoundingTolerance.h): a constant row is folded arithmetic, and
// 0.1 * 3 - 0.3 >= 0 holds.
bool atLeastZero(double x) { return !std::isnan(x) && !exceedsBeyondRounding(0.0, x); }

// An empty list passes, and a single NaN makes the whole list fail.
bool allAtLeastZero(const std::vector<double>& v) {
    for (double x : v)
        if (!atLeastZero(x)) return false;
    return true;
}

bool sameUpToRounding(double a, double b) { return !std::isnan(a) && !std::isnan(b) && !differBeyondRounding(a, b); }

bool allNear(const std::vector<double>& v, double x) {
    for (double e : v)
        if (!sameUpToRounding(e, x)) return false;
    return true;
}

// The lengths must agree before the loop, since v is indexed by the positions of u.
bool allPairsNear(const std::vector<double>& u, const std::vector<double>& v) {
    if (u.size() != v.size()) return false;
    for (std::size_t i = 0; i < u.size(); ++i)
        if (!sameUpToRounding(u[i], v[i])) return false;
    return true;
}

bool geZeroHolds(const ENode* c) {
    if (isScalarConstant(c)) return atLeastZero(getDouble(c));
    return allAtLeastZero(c->constantValues());
}

// A one-element side is compared with every element of the other: 2 == [2, 2, 2] holds and 2 ==
// [2, 2, 3] does not. Two larger constants are compared position by position over their flat value
// lists.
bool eqHolds(const ENode* a, const ENode* b) {
    const bool oneA = isScalarConstant(a), oneB = isScalarConstant(b);
    if (oneA && oneB) return sameUpToRounding(getDouble(b), getDouble(a));
    if (oneB) return allNear(a->constantValues(), getDouble(b));
    if (oneA) return allNear(b->constantValues(), getDouble(a));
    return allPairsNear(b->constantValues(), a->constantValues());
}

}  // namespace

bool isConstant(const ENode* n) { return n != nullptr && (n->type == kScalarConstNode || isTensorConstant(n)); }

bool isScalarConstant(const ENode* n) {
    if (n == nullptr) return false;
    return n->type == kScalarConstNode || (isTensorConstant(n) && shapeSize(n->shape) == 1);
}

// Of the constant kinds, only a sparse constant with more or fewer than one element is turned
// down, so this is neither isConstant nor isScalarConstant.
bool isConstNode(const ENode* n) {
    if (n == nullptr) return false;
    return n->type == kScalarConstNode || n->type == kDenseConstNode ||
           (n->type == kSparseConstNode && shapeSize(n->shape) == 1);
}

bool isScalarConstNode(const ENode* n) { return n != nullptr && n->type == kScalarConstNode; }
bool isSparseConstant(const ENode* n) { return n != nullptr && n->type == kSparseConstNode; }
bool isDenseConstant(const ENode* n) { return n != nullptr && n->type == kDenseConstNode; }
bool isVariable(const ENode* n) { return n != nullptr && n->type == kVarNode; }
bool isExprNode(const ENode* n) { return n != nullptr && n->type == kExprNode; }
bool isFunNode(const ENode* n) { return n != nullptr && n->type == kFunNode; }

bool isVectorShape(const ENode* n) { return n != nullptr && n->shape.size() == 1; }
bool isMatrixShape(const ENode* n) { return n != nullptr && n->shape.size() == 2; }

// Dims [3, 3, 1] pass, while [3, 3, 2] and [3] fail.
bool isSquare(const ENode* n) {
    if (n == nullptr) return false;
    if (isScalar(n)) return true;
    const std::vector<int>& s = n->shape;
    if (s.size() < 2 || s[0] != s[1]) return false;
    for (std::size_t i = 2; i < s.size(); ++i)
        if (s[i] != 1) return false;
    return true;
}

// The scalar test has no tolerance. For a tensor constant, one means the identity under
// multiplication, not a tensor filled with ones.
bool isOne(const ENode* n) {
    if (n == nullptr) return false;
    if (n->type == kScalarConstNode) return n->value == 1.0;
    return isTensorConstant(n) && tensorHasAttr(n, kIdentityAttrMask);
}

// Every element exactly 0.  The tensor attribute test would take anything
// up to the tensor epsilon (2.22e-16) for 0, but a small coefficient is no
// zero: 1e-16 * x >= 0 still bounds x.  Relative to the constant's own
// scale an element is 0 only when the largest one is, so the test is exact.
bool isZero(const ENode* n) {
    if (n == nullptr) return false;
    if (n->type == kScalarConstNode) return n->value == 0.0;
    if (!isTensorConstant(n) || n->data == nullptr) return false;
    const Tensor* t = static_cast<const Tensor*>(n->data);
    const double* v = nullptr;
    uint64_t count = 0;
    // Only the stored entries of a sparse tensor need reading, because the others are zero by
    // definition; with nothing stored the loop is skipped and the answer is true.
    if (const SparseTensor* s = t->sparse()) {
        v = s->values();
        count = s->nnz();
    } else if (const DenseTensor* d = t->dense()) {
        v = d->data();
        count = d->numel();
    } else {
        return false;
    }
    // Written as a negated equality so that a NaN counts as non-zero; -0.0 still counts as zero.
    for (uint64_t i = 0; i < count; ++i)
        if (!(v[i] == 0.0)) return false;
    return true;
}

bool containsGeZero(const ENode* n) { return reachesGeZero({n}); }

// The search starts from the children, so a ">=0" at n itself does not count.
bool hasNestedGeZero(const ENode* n) {
    if (n == nullptr) return false;
    return reachesGeZero(std::vector<const ENode*>(n->children.begin(), n->children.end()));
}

bool isConstantConstraint(const ENode* n) {
    if (!isExprNode(n)) return false;
    if (n->exprOP == kOpGeZero) return n->children.size() == 1 && isConstant(n->children[0]);
    if (n->exprOP == kOpEq)
        return n->children.size() == 2 && isConstant(n->children[0]) && isConstant(n->children[1]);
    return false;
}

// False has two meanings, a violated constraint or a node that is no constant constraint; a caller
// that must tell them apart has to ask isConstantConstraint first.
bool constantConstraintHolds(const ENode* n) {
    if (!isConstantConstraint(n)) return false;
    if (n->exprOP == kOpGeZero) return geZeroHolds(n->children[0]);
    return eqHolds(n->children[0], n->children[1]);
}

// The first integer argument is the order of the norm, and a norm without one is not taken as
// order 2.
bool isL2NormNode(const ENode* n) {
    return isFunNode(n) && n->funType == kFunNorm && !n->intArgs.empty() && n->intArgs[0] == 2;
}

// A norm is decided by its order alone. A product needs exactly two operands, so 2 .* 3 .* norm
// held as one three-operand node fails until its constants are folded.
bool isScaledTwoNorm(const ENode* n) {
    if (n == nullptr) return false;
    if (isFunNode(n) && n->funType == kFunNorm) return isL2NormNode(n);
    if (!isExprNode(n) || (n->exprOP != kOpElemMul && n->exprOP != kOpElemMulN) || n->children.size() != 2)
        return false;
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    return (isScalarConstant(a) && isL2NormNode(b)) || (isScalarConstant(b) && isL2NormNode(a));
}

// A node with two children is decided by child 0 alone, whatever its operator. For t - 2 .*
// norm(x) >= 0 the ">=0" has one child, the difference, whose right side is a scaled 2-norm, so
// the answer is true.
bool hasL2NormTerm(const ENode* n) {
    if (n == nullptr) return false;
    if (n->children.size() == 2) return isL2NormNode(n->children[0]);
    if (!isExprWith(n, kOpGeZero) || n->children.size() != 1 || !isExprNode(n->children[0])) return false;
    const ENode* q = n->children[0];
    if (q->exprOP == kOpSub && q->children.size() == 2)
        return isScaledTwoNorm(q->children[0]) || isScaledTwoNorm(q->children[1]);
    if (q->exprOP == kOpSum)
        for (const ENode* c : q->children)
            if (isScaledTwoNorm(c)) return true;
    return false;
}

// Counts positions, so a constant node shared by two operands counts twice.
int countScalarConstantChildren(const ENode* n) {
    if (n == nullptr) return 0;
    int k = 0;
    for (const ENode* c : n->children) k += isScalarConstant(c) ? 1 : 0;
    return k;
}

// Dense constants of any size count here, unlike in countScalarConstantChildren.
int countConstantChildren(const ENode* n) {
    if (n == nullptr) return 0;
    int k = 0;
    for (const ENode* c : n->children) k += isConstNode(c) ? 1 : 0;
    return k;
}

}  // namespace kp
