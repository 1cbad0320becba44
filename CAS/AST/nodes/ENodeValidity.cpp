/*
 * Decides whether an expression tree is well formed. ENode::isValid turns down a tensor constant
 * as root with a logged report, then firstFailingCheck collects the distinct nodes and runs a
 * table of checks over them, stopping at the first failure. Each check judges the node types it
 * concerns and passes the others, so all of them can be applied to any non-null node. The number
 * of a check is its table position plus one, and 0 means that none failed.
 */
#include "CAS/AST/nodes/ENodeValidity.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeTolerance.h"
#include "CAS/ShapeArith.h"
#include "CAS/storage/SliceIndices.h"
#include "runtime/SolveLog.h"

namespace kp {

namespace {

using Shape = std::vector<int>;

// An index past the end gives null, so callers handle a missing child and a null child with one
// test.
const ENode* childAt(const ENode* n, std::size_t i) { return i < n->children.size() ? n->children[i] : nullptr; }
const ENode* lastChild(const ENode* n) { return n->children.empty() ? nullptr : n->children.back(); }

bool hasDims(const ENode* n, std::size_t k) { return n != nullptr && n->shape.size() == k; }
// A one-element node passes whatever number of axes it carries.
bool scalarOrDims(const ENode* n, std::size_t k) { return n != nullptr && (isScalar(n) || n->shape.size() == k); }

// Relies on the leaf kinds having consecutive type codes; a kind numbered between these two counts
// as a leaf.
bool isLeafType(int t) { return t >= kScalarConstNode && t <= kVarNode; }

// A tree passes only when no parameter node is left in it.
bool notParameter(const ENode* n) { return n->type != kParamNode; }

// A shape without dims passes; an extent of 0 or less fails.
bool positiveDims(const ENode* n) {
    for (int d : n->shape)
        if (d < 1) return false;
    return true;
}

bool leafHasNoChildren(const ENode* n) { return !isLeafType(n->type) || n->children.empty(); }

// A scalar constant keeps its number in the node itself and needs no payload; among functions only
// the kFunUdf kind needs one.
bool hasPayload(const ENode* n) {
    const int t = n->type;
    const bool needs = t == kSliceSpecNode || t == kSparseConstNode || t == kDenseConstNode || t == kParamNode ||
                       t == kVarNode || (t == kFunNode && n->funType == kFunUdf);
    return !needs || n->data != nullptr;
}

// Operator codes without a case pass with any number of children, so a new operator is unchecked
// until it is listed here. Concatenation also needs at least one integer argument.
bool exprOperandCount(const ENode* n) {
    const std::size_t k = n->children.size();
    switch (n->exprOP) {
        case kOpParen:
        case kOpNeg:
        case kOpTranspose:
        case kOpSumAll:
        case kOpGeZero: return k == 1;
        case kOpSlice:
        case kOpReshape:
        case kOpAdd:
        case kOpSub:
        case kOpDiv:
        case kOpElemMul:
        case kOpMatMul:
        case kOpEq: return k == 2;
        case kOpConcat: return k >= 2 && !n->intArgs.empty();
        case kOpSum:
        case kOpElemMulN: return k >= 2;
        default: return true;
    }
}

bool operandCount(const ENode* n) {
    if (n->type == kExprNode) return exprOperandCount(n);
    if (n->type == kFunNode && n->funType == kFunIndicatorSOC) return n->children.size() == 2;
    return true;
}

// A constant divisor within 1e-8 of 0 fails: 1e-9 is refused and 1e-7 passes. A divisor that is
// not a one-element constant is not judged here.
bool nonZeroDivisor(const ENode* n) {
    if (n->type != kExprNode || n->exprOP != kOpDiv) return true;
    const ENode* d = childAt(n, 1);
    return !(isScalarConstant(d) && nearlyEqual(getDouble(d), 0.0));
}

// Tensor constants, sparse or dense, need a model index of 0 or more; other nodes pass whatever
// their index.
bool registeredConstant(const ENode* n) {
    return (n->type != kSparseConstNode && n->type != kDenseConstNode) || n->modelIndex >= 0;
}

// Each operand must have one element or be separable; one analysis object serves all operands of
// the node.
bool sumForOperands(const ENode* n) {
    if (n->type != kFunNode || n->funType != kFunSumFor) return true;
    NodeAnalysis analysis;
    for (const ENode* c : n->children)
        if (c == nullptr || !(isScalar(c) || analysis.isSeparable(c))) return false;
    return true;
}

// Function kinds whose operands must broadcast together.
bool broadcastsOperands(int f) {
    // These are raw funType codes, so renumbering the function kinds changes which of them must
    // broadcast.
    return (f >= 0 && f <= 19) || (f >= 21 && f <= 23) || f == 25 || f == 26 || (f >= 38 && f <= 40);
}

// Child 0 is the vector part and the last child the bound, which must have one element. With three
// or more axes the second extent must be 1: [5, 1, 3] passes and [5, 2, 3] fails.
bool socShape(const ENode* n) {
    const ENode* x = childAt(n, 0);
    const ENode* t = lastChild(n);
    if (x == nullptr || t == nullptr || !isScalar(t)) return false;
    const Shape& s = x->shape;
    return s.size() == 2 || s.size() == 1 || (s.size() >= 2 && s[1] == 1);
}

// The second operand has one element or one axis, and exactly one positive integer argument is
// required.
bool tv1dShape(const ENode* n) {
    return n->children.size() == 2 && hasDims(n->children[0], 1) && scalarOrDims(n->children[1], 1) &&
           n->intArgs.size() == 1 && n->intArgs[0] > 0;
}

// The second operand is optional, but when present it must have one element.
bool tv2dShape(const ENode* n) {
    if (n->children.size() == 1) return hasDims(n->children[0], 2);
    if (n->children.size() == 2)
        return hasDims(n->children[0], 2) && n->children[1] != nullptr && isScalar(n->children[1]);
    return false;
}

// Works in two steps: operands of the broadcasting kinds are first combined into the joint shape
// h, then the rule of the function kind is applied. For other kinds h stays empty. A kind without
// a case has no rule beyond the first step.
bool functionShapes(const ENode* n) {
    const int f = n->funType;
    Shape h;
    if (broadcastsOperands(f)) {
        NdShapeList all;
        for (const ENode* c : n->children) {
            if (c == nullptr) return false;
            all.push_back(c->shape);
        }
        if (!shapesBroadcastable(all)) return false;
        h = broadcastShapes(all);
    }
    const ENode* a = childAt(n, 0);
    switch (f) {
        // The bounds broadcast over x (a smaller x is not repeated).
        case kFunInRange: return n->children.size() >= 3 && a != nullptr && a->shape == h;
        case kFunNorm: return h.size() <= 2;
        // The trace of a matrix that is not square sums its main diagonal.
        case kFunTrace: return a != nullptr && a->shape.size() <= 2;
        case kFunIndicatorPSD:
        case kFunLogDet: return a != nullptr && isScalarOrSquare(a);
        case kFunIndicatorNorm: return a != nullptr && a->shape.size() <= 2;
        case kFunIndicatorSOC: return socShape(n);
        // A smaller operand broadcast over the other is a constant.
        case kFunKLDiv: {
            const ENode* b = lastChild(n);
            // With joint shape [3, 4], a [1, 4] operand fits only if it is constant; a variable of
            // that shape fails.
            const auto fits = [&](const ENode* c) { return isScalar(c) || c->shape == h || isConstant(c); };
            return a != nullptr && b != nullptr && fits(a) && fits(b);
        }
        case kFunTV1D: return tv1dShape(n);
        case kFunTV2D: return tv2dShape(n);
        case kFunDiag: return a != nullptr && (a->shape.size() == 1 || isMatrixRank2(a) || isScalar(a));
        case kFunConv2dSame:
        case kFunConv2dValid:
        case kFunConv2dFull:
        case kFunCorr2dSame:
        case kFunCorr2dValid:
        case kFunCorr2dFull: return scalarOrDims(a, 2) && scalarOrDims(childAt(n, 1), 2);
        default: return true;
    }
}

// The folds take the element sum of a one-element operand as the operand
// itself, which may keep dims of extent 1 ([1], [1, 1]): a one-element
// node whose operands all have one element is consistent whatever dims
// they carry.
bool oneElementChain(const ENode* n) {
    return isScalar(n) && std::all_of(n->children.begin(), n->children.end(), [](const ENode* c) { return isScalar(c); });
}

// Folds the operand shapes from left to right, each one having to broadcast with the shape reached
// so far, and then compares the result with the node's own shape. The caller has already ruled out
// null children.
bool broadcastChainShape(const ENode* n) {
    if (oneElementChain(n)) return true;
    NdShapeList shapes;
    for (const ENode* c : n->children)
        if (!c->shape.empty()) shapes.push_back(c->shape);
    // Operands with an empty shape were left out above; with fewer than two shapes left there is
    // no pair to broadcast.
    if (shapes.size() < 2) return true;
    Shape acc = shapes[0];
    for (std::size_t i = 1; i < shapes.size(); ++i) {
        // The helpers take their shapes by rvalue, so copies are passed: acc is still needed on
        // the next line and the node's shapes must stay intact.
        if (!shapeBroadcastsTo(Shape(acc), Shape(shapes[i]))) return false;
        acc = broadcastShapePair(std::move(acc), Shape(shapes[i]));
    }
    return equalIntVectors(n->shape, acc);
}

// Nodes with fewer than two children pass, because only binary and longer operators have a shape
// rule here; wrong child counts are the business of operandCount.
bool expressionShapes(const ENode* n) {
    if (n->children.size() < 2) return true;
    for (const ENode* c : n->children)
        if (c == nullptr) return false;
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    switch (n->exprOP) {
        case kOpAdd:
        case kOpSub:
        case kOpSum:
        case kOpElemMul:
        case kOpElemMulN: return broadcastChainShape(n);
        // The divisor must have one element, so the quotient keeps the shape of the numerator.
        case kOpDiv: return isScalar(b) && equalIntVectors(n->shape, a->shape);
        case kOpMatMul:
            // A one-element operand scales the other, as the shape of the
            // node is inferred (the matrix product's shape where the shapes
            // also multiply as matrices).
            if (shapesMatmulCompatible(Shape(a->shape), Shape(b->shape)))
                return equalIntVectors(n->shape, matmulResultShape(a->shape, b->shape));
            // A one-element constant that became a number of no axes leaves
            // the product its view of the other operand's elements.
            if (isScalar(a)) return sameExtentsButUnitAxes(n->shape, b->shape);
            if (isScalar(b)) return sameExtentsButUnitAxes(n->shape, a->shape);
            return false;
        default: return true;
    }
}

bool shapeConsistency(const ENode* n) {
    if (n->type == kFunNode) return functionShapes(n);
    if (n->type == kExprNode) return expressionShapes(n);
    return true;
}

// The second operand supplies the target shape: reshaping [2, 6] to [3, 4] keeps 12 elements, and
// the node itself must then have shape [3, 4].
bool reshapeKeepsSize(const ENode* n) {
    if (n->type != kExprNode || n->exprOP != kOpReshape) return true;
    const ENode* a = childAt(n, 0);
    const ENode* b = childAt(n, 1);
    return a != nullptr && b != nullptr && shapeSize(a->shape) == shapeSize(b->shape) &&
           equalIntVectors(n->shape, b->shape);
}

using CheckFn = bool (*)(const ENode*);

// Position 0 is empty because buildNodeChecks adds the null test itself. The order fixes the
// number returned by firstFailingCheck, and kCheckNames must follow the same order.
constexpr CheckFn kChecks[] = {nullptr,           notParameter,       positiveDims,   leafHasNoChildren,
                               hasPayload,        operandCount,       nonZeroDivisor, registeredConstant,
                               sumForOperands,    shapeConsistency,   reshapeKeepsSize};

constexpr const char* kCheckNames[] = {"checkNotNull",          "checkNoParameter",      "checkPositiveDims",
                                       "checkLeafHasNoChildren", "checkHasPayload",       "checkOperandCount",
                                       "checkNonZeroDivisor",    "checkRegisteredConstant", "checkSumForOperands",
                                       "checkShapeConsistency",  "checkReshape"};

// Must match the length of both tables, since the loops and nodeCheckName index them up to this
// count.
constexpr int kCheckCount = 11;

// The distinct nodes of the tree in address order; `hasNull` tells whether
// a null child (or a null root) was met.
std::set<const ENode*> distinctNodes(const ENode* root, bool& hasNull) {
    std::set<const ENode*> out;
    hasNull = false;
    std::vector<const ENode*> stack{root};
    while (!stack.empty()) {
        const ENode* n = stack.back();
        stack.pop_back();
        if (n == nullptr) {
            // A null is only noted, not stored, so each node in the returned set can be
            // dereferenced.
            hasNull = true;
            continue;
        }
        if (!out.insert(n).second) continue;
        stack.insert(stack.end(), n->children.begin(), n->children.end());
    }
    return out;
}

// The root must not be null. Reading its values may throw, which the caller catches.
void reportTensorRoot(const ENode* root) {
    std::ostream& os = kp::logOut();
    os << "[ERROR] Objective or subexpression is a tensor (not a scalar)!\n";
    os << "  Node: " << root->toString() << "\n";
    os << "  Shape: ";
    printShape(os, root->shape) << "\n";
    os << "  Values: ";
    for (double v : root->constantValues()) os << v << ", ";
    os << "\n";
    os << "  The objective must be a scalar. Please check your model export or objective construction.\n";
    os.flush();
}

}  // namespace

std::vector<NodeCheck> buildNodeChecks() {
    std::vector<NodeCheck> list;
    list.reserve(kCheckCount);
    list.emplace_back([](const ENode* n) { return n != nullptr; });
    for (int k = 1; k < kCheckCount; ++k) {
        const CheckFn f = kChecks[k];
        // The null guard comes first because the table functions dereference their argument at
        // once.
        list.emplace_back([f](const ENode* n) { return n != nullptr && f(n); });
    }
    return list;
}

// Takes the numbers firstFailingCheck returns, from 1 to 11; anything else, including 0 for no
// failure, gives an empty string.
const char* nodeCheckName(int k) { return k >= 1 && k <= kCheckCount ? kCheckNames[k - 1] : ""; }

int firstFailingCheck(const ENode* root) {
    bool hasNull = false;
    const std::set<const ENode*> nodes = distinctNodes(root, hasNull);
    if (hasNull) return 1;  // the null pointer comes first in address order
    const std::vector<NodeCheck> checks = buildNodeChecks();
    // Nodes come in address order, not tree order, so with several faulty nodes the number
    // returned can differ between runs; whether it is 0 cannot.
    for (const ENode* n : nodes)
        for (int k = 0; k < kCheckCount; ++k)
            if (!checks[static_cast<std::size_t>(k)](n)) return k + 1;
    return 0;
}

bool ENode::isValid(const ENode* root) {
    try {
        // Decided by the type of the root, whatever its size. A null root skips this report and
        // fails the first check instead.
        if (root != nullptr && (root->type == kDenseConstNode || root->type == kSparseConstNode)) {
            reportTensorRoot(root);
            return false;
        }
        return firstFailingCheck(root) == 0;
    } catch (...) {
        return false;  // a constant that cannot be read is not a valid tree
    }
}

bool isMatrixRank2(const ENode* n) { return n != nullptr && n->shape.size() == 2; }

// Stricter than isSquare about further axes: [3, 3, 1] passes there but fails here.
bool isScalarOrSquare(const ENode* n) {
    return n != nullptr && (isScalar(n) || (n->shape.size() == 2 && n->shape[0] == n->shape[1]));
}

// Every axis counts, so [3] and [3, 1] differ.
bool equalIntVectors(const std::vector<int>& u, const std::vector<int>& v) { return u == v; }

}  // namespace kp
