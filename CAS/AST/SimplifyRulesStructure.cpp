// Rules 1-21: sums and differences to the n-ary sum, empty and one-operand
// operators, one-element constants, folding, zeros and ones, double
// negations, square roots of squares, and negation as a product with -1.
#include <unordered_set>
#include <vector>

#include "CAS/AST/NodePatterns.h"
#include "CAS/AST/SimplifyRuleSupport.h"
#include "CAS/AST/SimplifyRules.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/passes/ConstantFolding.h"

namespace kp {
namespace simplify_rules {

namespace {

bool hasChildWhere(const ENode* n, bool (*test)(const ENode*)) {
    for (const ENode* c : n->children)
        if (test(c)) return true;
    return false;
}

// 1: a sum of sums takes their operands, in their order.  Where the sums
// below form a tree (no sum met twice), at every level at once: a chain
// ((t0 + t1) + t2) + ... of n terms becomes one sum in one step, not in n
// steps each copying the operands gathered so far (and each followed by
// the rules on the partly gathered sum).  Where a sum is shared (e + e with
// e = f + f, ...), one level only, so that the rules on the sum (like
// terms) act between the levels and the operands do not double per level.
bool matchNestedSum(const ENode* n) { return isSumNode(n) && hasChildWhere(n, isSumNode); }

bool nestedSumsFormATree(const ENode* n) {
    std::unordered_set<const ENode*> seen;
    std::vector<const ENode*> pending{n};
    while (!pending.empty()) {
        const ENode* s = pending.back();
        pending.pop_back();
        for (const ENode* c : s->children) {
            if (!isSumNode(c)) continue;
            if (!seen.insert(c).second) return false;
            pending.push_back(c);
        }
    }
    return true;
}

ENode* applyNestedSum(ENodeManager&, ENode* n) {
    std::vector<ENode*> list;
    if (!nestedSumsFormATree(n)) {
        for (ENode* c : n->children) {
            if (isSumNode(c)) list.insert(list.end(), c->children.begin(), c->children.end());
            else list.push_back(c);
        }
        n->replaceChildren(list);
        return n;
    }
    // Operands still to place, the next one last.
    std::vector<ENode*> pending(n->children.rbegin(), n->children.rend());
    while (!pending.empty()) {
        ENode* c = pending.back();
        pending.pop_back();
        if (isSumNode(c)) pending.insert(pending.end(), c->children.rbegin(), c->children.rend());
        else list.push_back(c);
    }
    n->replaceChildren(list);
    return n;
}

// 2: an operator without operands is its neutral element.
bool matchEmptyOperator(const ENode* n) { return n->type == kExprNode && n->children.empty(); }
ENode* applyEmptyOperator(ENodeManager& m, ENode* n) {
    const int op = n->exprOP;
    const bool product = op == kOpDiv || op == kOpElemMul || op == kOpElemMulN || op == kOpMatMul;
    return m.newScalar(product ? 1.0 : 0.0);
}

// 3: grouping, sums and products of one operand are that operand.
bool matchSingleOperand(const ENode* n) {
    if (n->type != kExprNode || n->children.size() != 1) return false;
    return n->exprOP == kOpParen || (n->exprOP >= kOpAdd && n->exprOP <= kOpMatMul);
}
ENode* applySingleOperand(ENodeManager& m, ENode* n) { return simplifyNode(m, n->children[0]); }

// 4: a one-element tensor constant is a scalar.
bool matchOneElementTensor(const ENode* n) {
    return (n->type == kSparseConstNode || n->type == kDenseConstNode) && isScalarConstant(n);
}
ENode* applyOneElementTensor(ENodeManager& m, ENode* n) { return m.newScalar(getDouble(n)); }

// 6: a + b is the n-ary sum.
bool matchPlus(const ENode* n) { return isOp(n, kOpAdd); }
ENode* applyPlus(ENodeManager&, ENode* n) {
    n->exprOP = kOpSum;
    return n;
}

// 7: a - b is sum(a, -b).
bool matchMinus(const ENode* n) { return isOp(n, kOpSub) && n->children.size() == 2; }
ENode* applyMinus(ENodeManager& m, ENode* n) {
    n->exprOP = kOpSum;
    n->children[1] = m.newNeg(n->children[1]);
    return n;
}

// 8: the element sum of s .* t with a scalar s is s .* (element sum of t).
bool matchSumOfScaled(const ENode* n) {
    if (!isOp(n, kOpSumAll) || n->children.size() != 1) return false;
    const ENode* p = n->children[0];
    return isOp(p, kOpElemMul) && p->children.size() == 2 && isScalar(p->children[0]);
}
ENode* applySumOfScaled(ENodeManager& m, ENode* n) {
    const ENode* p = n->children[0];
    return m.newElemMul(p->children[0], m.newSumAll(p->children[1]));
}

// 9: zero terms leave a sum.
bool matchSumWithZero(const ENode* n) { return isSumNode(n) && hasChildWhere(n, isZero); }
ENode* applySumWithZero(ENodeManager&, ENode* n) {
    std::vector<ENode*> list;
    for (ENode* c : n->children)
        if (!isZero(c)) list.push_back(c);
    n->replaceChildren(list);
    return n;
}

// 10: a reshape to the shape its operand has already.
bool matchIdleReshape(const ENode* n) {
    return isOp(n, kOpReshape) && n->children.size() == 2 && n->children[0]->shape == n->shape;
}
ENode* applyIdleReshape(ENodeManager&, ENode* n) { return n->children[0]; }

// 11: the zero function.  Its operands go with it: a constant leaf keeps
// no children.
bool matchZeroFunction(const ENode* n) { return isFunKind(n, kFunZero); }
ENode* applyZeroFunction(ENodeManager&, ENode* n) {
    n->children.clear();
    n->setConstant(0.0);
    return n;
}

// 12: a product with a zero factor.
bool matchProductWithZero(const ENode* n) {
    return (isProduct(n) || isOp(n, kOpMatMul)) && hasChildWhere(n, isZero);
}
ENode* applyProductWithZero(ENodeManager& m, ENode* n) {
    if (isScalar(n)) return m.newScalar(0.0);
    n->children.clear();
    n->setConstant(0.0);
    return n;
}

// 13: a matrix product with an identity factor, where the other factor
// has the product's shape (a one times a stack of other unit axes, or an
// identity stack times a matrix, is not the other factor's shape).
bool matchMatMulByOne(const ENode* n) {
    if (!isOp(n, kOpMatMul) || n->children.size() != 2 || (!isOne(n->children[0]) && !isOne(n->children[1])))
        return false;
    const ENode* other = isOne(n->children[0]) ? n->children[1] : n->children[0];
    return other != nullptr && other->shape == n->shape;
}
ENode* applyMatMulByOne(ENodeManager&, ENode* n) { return isOne(n->children[0]) ? n->children[1] : n->children[0]; }

// 14: factors that are the scalar one leave a product.
bool isScalarOne(const ENode* c) { return isOne(c) && isScalarConstant(c); }
bool matchProductWithOne(const ENode* n) { return isProduct(n) && hasChildWhere(n, isScalarOne); }
ENode* applyProductWithOne(ENodeManager&, ENode* n) {
    std::vector<ENode*> list;
    for (ENode* c : n->children)
        if (!isScalarOne(c)) list.push_back(c);
    n->replaceChildren(list);
    return n;
}

// 15: double negations.  A negation product is an ".*" of two operands,
// the first or the last within 1e-8 of -1; its other operand is the one
// that is not that factor.
ENode* negatedOperand(const ENode* p) {
    if (!isProduct(p) || p->children.size() != 2) return nullptr;
    if (isNear(p->children[0], -1.0)) return p->children[1];
    if (isNear(p->children[1], -1.0)) return p->children[0];
    return nullptr;
}

ENode* doubleNegationTarget(const ENode* n) {
    if (isOp(n, kOpNeg) && !n->children.empty()) {
        const ENode* a = n->children[0];
        if (isOp(a, kOpNeg) && !a->children.empty()) return a->children[0];
        return negatedOperand(a);
    }
    const ENode* other = negatedOperand(n);
    if (other == nullptr) return nullptr;
    if (isOp(other, kOpNeg) && !other->children.empty()) return other->children[0];
    return negatedOperand(other);
}
bool matchDoubleNegation(const ENode* n) { return doubleNegationTarget(n) != nullptr; }
ENode* applyDoubleNegation(ENodeManager&, ENode* n) { return doubleNegationTarget(n); }

// negRoot(x, 2) with at least two operands: the argument, else null.
ENode* sqrtArgument(const ENode* g) {
    if (!isFunKind(g, kFunNegRoot) || g->children.size() < 2 || !isConstValue(g->children[1], 2.0)) return nullptr;
    return g->children[0];
}

// -(negRoot(x, 2)) with at least one operand: x, else null.
ENode* sqrtOfNegated(const ENode* n) {
    if (!isOp(n, kOpNeg) || n->children.empty()) return nullptr;
    return sqrtArgument(n->children[0]);
}

// square(x) or pow(x, 2): x, else null.
ENode* squaredArgument(const ENode* q) {
    if (isFunKind(q, kFunSquare) && !q->children.empty()) return q->children[0];
    if (isFunKind(q, kFunPower) && q->children.size() >= 2 && isConstValue(q->children[1], 2.0))
        return q->children[0];
    return nullptr;
}

// 16: sqrt(x^2) is |x|.
ENode* rootOfSquare(const ENode* n) {
    const ENode* q = sqrtOfNegated(n);
    return q == nullptr ? nullptr : squaredArgument(q);
}
bool matchRootOfSquare(const ENode* n) { return rootOfSquare(n) != nullptr; }
ENode* applyRootOfSquare(ENodeManager& m, ENode* n) { return newFun(m, kFunAbs, {rootOfSquare(n)}); }

// 17: |norm| is the norm.
bool matchAbsOfNorm(const ENode* n) {
    return isFunKind(n, kFunAbs) && !n->children.empty() && isFunKind(n->children[0], kFunNorm);
}
ENode* applyAbsOfNorm(ENodeManager&, ENode* n) { return n->children[0]; }

// 18: sqrt(sum of x^2) is the 2-norm of x.
ENode* rootOfSumOfSquares(const ENode* n) {
    const ENode* s = sqrtOfNegated(n);
    if (!isElementSum(s) || s->children.empty()) return nullptr;
    return squaredArgument(s->children[0]);
}
bool matchRootOfSumOfSquares(const ENode* n) { return rootOfSumOfSquares(n) != nullptr; }
ENode* applyRootOfSumOfSquares(ENodeManager& m, ENode* n) { return m.newNorm(rootOfSumOfSquares(n), 2); }

// 19, 20: sqrt(x) squared is x.
bool matchSquareOfRoot(const ENode* n) {
    return isFunKind(n, kFunSquare) && !n->children.empty() && sqrtOfNegated(n->children[0]) != nullptr;
}
ENode* applySquareOfRoot(ENodeManager&, ENode* n) { return sqrtOfNegated(n->children[0]); }

bool matchPowerOfRoot(const ENode* n) {
    return isFunKind(n, kFunPower) && n->children.size() >= 2 && isConstValue(n->children[1], 2.0) &&
           sqrtOfNegated(n->children[0]) != nullptr;
}
ENode* applyPowerOfRoot(ENodeManager&, ENode* n) { return sqrtOfNegated(n->children[0]); }

// 21: -x is (-1) .* x.
bool matchNegation(const ENode* n) { return isOp(n, kOpNeg) && !n->children.empty(); }
ENode* applyNegation(ENodeManager& m, ENode* n) { return newScaled(m, -1.0, n->children[0]); }

// Scopes of rule 4 and of the folding rule (ConstantFolding.h: the
// operators exprFoldable knows, and every function).
constexpr NodeScope kTensorConstantScope = NodeScope::leaves({kSparseConstNode, kDenseConstNode});
constexpr NodeScope kFoldScope = NodeScope::exprOps({kOpNeg, kOpTranspose, kOpSumAll, kOpAdd, kOpSum, kOpDiv,
                                                     kOpElemMul, kOpElemMulN, kOpMatMul}) |
                                 NodeScope::anyFun();

}  // namespace

void addStructureRules(RuleTable& t) {
    t.push_back({matchNestedSum, applyNestedSum, kSumScope});                                       // 1
    t.push_back({matchEmptyOperator, applyEmptyOperator, NodeScope::anyExpr()});                    // 2
    t.push_back({matchSingleOperand, applySingleOperand, NodeScope::anyExpr()});                    // 3
    t.push_back({matchOneElementTensor, applyOneElementTensor, kTensorConstantScope});              // 4
    t.push_back({isFoldable, foldConstantNode, kFoldScope});                                        // 5
    t.push_back({matchPlus, applyPlus, opScope(kOpAdd)});                                           // 6
    t.push_back({matchMinus, applyMinus, opScope(kOpSub)});                                         // 7
    t.push_back({matchSumOfScaled, applySumOfScaled, opScope(kOpSumAll)});                          // 8
    t.push_back({matchSumWithZero, applySumWithZero, kSumScope});                                   // 9
    t.push_back({matchIdleReshape, applyIdleReshape, opScope(kOpReshape)});                         // 10
    t.push_back({matchZeroFunction, applyZeroFunction, funScope(kFunZero)});                        // 11
    t.push_back({matchProductWithZero, applyProductWithZero, kProductScope | opScope(kOpMatMul)});  // 12
    t.push_back({matchMatMulByOne, applyMatMulByOne, opScope(kOpMatMul)});                          // 13
    t.push_back({matchProductWithOne, applyProductWithOne, kProductScope});                         // 14
    t.push_back({matchDoubleNegation, applyDoubleNegation, opScope(kOpNeg) | kProductScope});       // 15
    t.push_back({matchRootOfSquare, applyRootOfSquare, opScope(kOpNeg)});                           // 16
    t.push_back({matchAbsOfNorm, applyAbsOfNorm, funScope(kFunAbs)});                               // 17
    t.push_back({matchRootOfSumOfSquares, applyRootOfSumOfSquares, opScope(kOpNeg)});               // 18
    t.push_back({matchSquareOfRoot, applySquareOfRoot, funScope(kFunSquare)});                      // 19
    t.push_back({matchPowerOfRoot, applyPowerOfRoot, funScope(kFunPower)});                         // 20
    t.push_back({matchNegation, applyNegation, opScope(kOpNeg)});                                   // 21
}

}  // namespace simplify_rules
}  // namespace kp
