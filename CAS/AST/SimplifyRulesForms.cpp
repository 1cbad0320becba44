// Rules 41-57: norms of scaled absolute values, squares and quadratic forms
// (weighted squares, Gram products, powers of 2, squares of norms, merged
// gquad terms) and roots of linear forms and of quadratic forms.
#include <cmath>
#include <vector>

#include "CAS/AST/NodePatterns.h"
#include "CAS/AST/SimplifyRuleSupport.h"
#include "CAS/AST/SimplifyRules.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ShapeInference.h"

namespace kp {
namespace simplify_rules {

namespace {

bool isSquareOf(const ENode* n) { return isFunKind(n, kFunSquare) && !n->children.empty(); }
bool isPowerTwo(const ENode* n) {
    return isFunKind(n, kFunPower) && n->children.size() >= 2 && isConstValue(n->children[1], 2.0);
}

bool pairsLikeMatMul(const ENode* a, const ENode* b);

// The sum of |a| over every element of a, as a norm node (kEntrywiseNormName).
ENode* newEntrywiseNorm(ENodeManager& m, ENode* a) {
    ENode* n = m.newNorm(a, 1);
    n->strArgs = {kEntrywiseNormName};
    return n;
}

// 41: c .* |x| with c >= 0 is the 1-norm of c .* x.  Only for a scalar
// product: the norm is one number, a product over a vector is not.  A
// matrix product c * |x| is taken only where c .* x pairs the same
// elements (a row against a column would broadcast to their outer product).
bool matchScaledAbs(const ENode* n) {
    if (!(isOp(n, kOpElemMulN) || isOp(n, kOpMatMul)) || n->children.size() != 2 || !isScalar(n)) return false;
    const ENode* c = n->children[0];
    if (!isFunKind(n->children[1], kFunAbs) || n->children[1]->children.empty()) return false;
    if (n->children[1]->shape.size() > 2 || c->shape.size() > 2) return false;  // not one matrix
    if (isOp(n, kOpMatMul) && !isScalar(c) && !pairsLikeMatMul(c, n->children[1])) return false;
    if (isScalarConstant(c)) return getDouble(c) >= 0.0;
    return allValuesNonneg(c);
}
ENode* applyScaledAbs(ENodeManager& m, ENode* n) {
    return newEntrywiseNorm(m, m.newElemMul(n->children[0], n->children[1]->children[0]));
}

// 42: c .* square(x) with c >= 0 is square(sqrt(c) .* x).
bool matchScaledSquare(const ENode* n) {
    return isProduct(n) && n->children.size() == 2 && isScalarConstant(n->children[0]) &&
           getDouble(n->children[0]) >= 0.0 && isSquareOf(n->children[1]);
}
ENode* applyScaledSquare(ENodeManager& m, ENode* n) {
    ENode* s = m.newScalar(std::sqrt(getDouble(n->children[0])));
    return newFun(m, kFunSquare, {m.newElemMul(s, n->children[1]->children[0])});
}

// 43: the element sum of W .* square(v), W >= 0 a tensor, is the element
// sum of square(sqrt(W) .* v).
int weightIndex(const ENode* p) {
    if (!isProduct(p) || p->children.size() != 2) return -1;
    for (int i = 0; i < 2; ++i) {
        const ENode* w = p->children[static_cast<std::size_t>(i)];
        const ENode* q = p->children[static_cast<std::size_t>(1 - i)];
        if (isDenseConstant(w) && !isScalarConstant(w) && allValuesNonneg(w) && isSquareOf(q) &&
            isVariable(q->children[0]))
            return i;
    }
    return -1;
}
bool matchWeightedSquares(const ENode* n) {
    return isElementSum(n) && n->children.size() == 1 && weightIndex(n->children[0]) >= 0;
}
ENode* applyWeightedSquares(ENodeManager& m, ENode* n) {
    const ENode* p = n->children[0];
    const int i = weightIndex(p);
    const ENode* w = p->children[static_cast<std::size_t>(i)];
    ENode* v = p->children[static_cast<std::size_t>(1 - i)]->children[0];
    std::vector<ENode*> list = {newFun(m, kFunSquare, {m.newElemMul(sqrtConstant(m, w), v)})};
    n->replaceChildren(list);
    inferShape(n);
    return n;
}

// 44: a scalar a * b, a a constant tensor and b separable but not linear,
// is the element sum of a .* b.  Only where the element-wise product pairs
// the same elements as the matrix product: two vectors, or a row against a
// vector.
bool pairsLikeMatMul(const ENode* a, const ENode* b) {
    if (b->shape.size() != 1) return false;
    if (a->shape.size() == 1) return a->shape[0] == b->shape[0];
    return a->shape.size() == 2 && a->shape[0] == 1 && a->shape[1] == b->shape[0];
}
bool matchSeparableMatMul(const ENode* n) {
    if (!isOp(n, kOpMatMul) || n->children.size() != 2 || !isScalar(n)) return false;
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    return isConstant(a) && !isScalarConstant(a) && !isLinear(b) && isSeparable(b) && pairsLikeMatMul(a, b);
}
ENode* applySeparableMatMul(ENodeManager& m, ENode* n) {
    return m.newSumAll(m.newElemMul(n->children[0], n->children[1]));
}

// 45: the element sum of |p| is the 1-norm of p.  A constant p folds to
// its own sum of absolute values.
// A norm reads its argument as one matrix: an argument of more dims keeps
// its element sum, which is taken one matrix at a time.
bool matchSumOfAbs(const ENode* n) {
    if (!isOp(n, kOpSumAll) || n->children.size() != 1 || !isFunKind(n->children[0], kFunAbs) ||
        n->children[0]->children.empty())
        return false;
    const ENode* p = n->children[0]->children[0];
    return p == nullptr || isConstant(p) || p->shape.size() <= 2;
}
ENode* applySumOfAbs(ENodeManager& m, ENode* n) {
    ENode* p = n->children[0]->children[0];
    p->simplify();
    if (isZero(p)) return m.newScalar(0.0);
    if (isConstant(p)) {
        double total = 0.0;
        for (double v : isScalarConstant(p) ? std::vector<double>{getDouble(p)} : p->constantValues())
            total += std::fabs(v);
        return m.newScalar(total);
    }
    return newEntrywiseNorm(m, p);
}

// 46, 47: |y|^2 and square(|y|) are square(y).
bool matchPowerOfAbs(const ENode* n) { return isPowerTwo(n) && isFunKind(n->children[0], kFunAbs) && !n->children[0]->children.empty(); }
bool matchSquareOfAbs(const ENode* n) {
    return isSquareOf(n) && isFunKind(n->children[0], kFunAbs) && !n->children[0]->children.empty();
}
ENode* applySquareOfAbsArgument(ENodeManager& m, ENode* n) {
    return newFun(m, kFunSquare, {n->children[0]->children[0]});
}

// 48: the 1-norm of |y| is the 1-norm of y.
bool matchNormOfAbs(const ENode* n) {
    return isFunKind(n, kFunNorm) && n->children.size() == 1 && !n->intArgs.empty() && n->intArgs[0] == 1 &&
           isFunKind(n->children[0], kFunAbs) && !n->children[0]->children.empty();
}
ENode* applyNormOfAbs(ENodeManager& m, ENode* n) {
    ENode* r = m.newNorm(n->children[0]->children[0], 1);
    r->strArgs = n->strArgs;
    return r;
}

// 49: x .* x is square(x); c .* x .* x with c >= 0 is square(sqrt(c) .* x).
bool matchProductOfEquals(const ENode* n) {
    if (!isProduct(n)) return false;
    if (n->children.size() == 2) return equals(n->children[0], n->children[1]);
    return n->children.size() == 3 && equals(n->children[1], n->children[2]) && isConstNode(n->children[0]) &&
           allValuesNonneg(n->children[0]);
}
ENode* applyProductOfEquals(ENodeManager& m, ENode* n) {
    if (n->children.size() == 2) return newFun(m, kFunSquare, {n->children[0]});
    return newFun(m, kFunSquare, {m.newElemMul(sqrtConstant(m, n->children[0]), n->children[1])});
}

// 50: W .* x .* x with a tensor W is W .* square(x).
bool matchWeightedProductOfEquals(const ENode* n) {
    return isProduct(n) && n->children.size() == 3 && isDenseConstant(n->children[0]) &&
           !isScalarConstant(n->children[0]) && equals(n->children[1], n->children[2]);
}
ENode* applyWeightedProductOfEquals(ENodeManager& m, ENode* n) {
    return m.newElemMulList({n->children[0], newFun(m, kFunSquare, {n->children[1]})});
}

// 51: Gram products x.T * x, optionally scaled on either side, are gquad
// of x scaled by the root of the factors' product, which must be >= 0.
// Only scalar products: gquad is one number.
struct Scaled {
    const ENode* base = nullptr;
    double factor = 1.0;
};
Scaled scaledOperand(const ENode* n) {
    if (n->isConstScaled()) return {n->children[1], getDouble(n->children[0])};
    return {n, 1.0};
}
bool gramParts(const ENode* n, double& k, ENode*& x) {
    if (!isOp(n, kOpMatMul) || n->children.size() != 2 || !isScalar(n)) return false;
    const Scaled left = scaledOperand(n->children[0]);
    const Scaled right = scaledOperand(n->children[1]);
    if (!isOp(left.base, kOpTranspose) || left.base->children.empty()) return false;
    if (!equals(left.base->children[0], right.base)) return false;
    k = left.factor * right.factor;
    x = n->children[1]->isConstScaled() ? n->children[1]->children[1] : n->children[1];
    return k >= 0.0;
}
bool matchGram(const ENode* n) {
    double k = 0;
    ENode* x = nullptr;
    return gramParts(n, k, x);
}
ENode* applyGram(ENodeManager& m, ENode* n) {
    double k = 0;
    ENode* x = nullptr;
    gramParts(n, k, x);
    if (k == 1.0) return newFun(m, kFunGQuad, {x});
    return newFun(m, kFunGQuad, {m.newElemMul(m.newScalar(std::sqrt(k)), x)});
}

// 52: a linear form to the power 2 is its square.
bool matchPowerTwoOfLinear(const ENode* n) { return isPowerTwo(n) && isLinear(n->children[0]); }
ENode* applyPowerTwoOfLinear(ENodeManager& m, ENode* n) { return newFun(m, kFunSquare, {n->children[0]}); }

// 53: a 2-norm (or Frobenius norm) squared is the element sum of squares.
bool isTwoNormLike(const ENode* nn) {
    if (!isFunKind(nn, kFunNorm) || nn->intArgs.empty() || nn->children.empty()) return false;
    if (nn->intArgs[0] == 2) return true;
    return nn->intArgs[0] == -1 && !nn->strArgs.empty() && (nn->strArgs[0] == "fro" || nn->strArgs[0] == "default");
}
bool matchSquaredNorm(const ENode* n) { return isPowerTwo(n) && isTwoNormLike(n->children[0]); }
ENode* applySquaredNorm(ENodeManager& m, ENode* n) {
    return newFun(m, kFunSumFor, {newFun(m, kFunSquare, {n->children[0]->children[0]})});
}

// 54: a scalar square is a quadratic form.
bool matchScalarSquare(const ENode* n) { return isSquareOf(n) && isScalar(n); }
ENode* applyScalarSquare(ENodeManager& m, ENode* n) {
    if (n->children.size() == 1) return newFun(m, kFunGQuad, {n->children[0]});
    return newFun(m, kFunGQuad, {m.newSum(n->children)});
}

// 55: several one-operand gquad terms of a sum whose operands stack are
// one gquad of their concatenation.
bool isLoneGQuad(const ENode* c) { return isFunKind(c, kFunGQuad) && c->children.size() == 1; }
std::vector<bool> stackingGQuads(const ENode* n) {
    std::vector<bool> pick(n->children.size(), false);
    const ENode* first = nullptr;
    for (std::size_t i = 0; i < n->children.size(); ++i) {
        const ENode* c = n->children[i];
        if (!isLoneGQuad(c)) continue;
        if (first == nullptr) first = c;
        pick[i] = shapesSecondDimAgree(c->children[0]->shape, first->children[0]->shape);
    }
    return pick;
}
bool matchGQuadTerms(const ENode* n) {
    if (!isSumNode(n)) return false;
    int count = 0;
    for (bool b : stackingGQuads(n)) count += b ? 1 : 0;
    return count > 1;
}
ENode* applyGQuadTerms(ENodeManager& m, ENode* n) {
    const std::vector<bool> pick = stackingGQuads(n);
    std::vector<ENode*> rest, parts;
    for (std::size_t i = 0; i < pick.size(); ++i) {
        if (pick[i]) parts.push_back(n->children[i]->children[0]);
        else rest.push_back(n->children[i]);
    }
    rest.push_back(newFun(m, kFunGQuad, {newConcatRows(m, parts)}));
    n->replaceChildren(rest);
    inferShape(n);
    return n;
}

// 56: a linear form to a power 0 < p <= 1 is minus its negRoot of 1/p.
bool matchRootPower(const ENode* n) {
    if (!isFunKind(n, kFunPower) || n->children.size() != 2 || !isLinear(n->children[0])) return false;
    if (!isScalarConstant(n->children[1])) return false;
    const double p = getDouble(n->children[1]);
    return p > 0.0 && p <= 1.0;
}
ENode* applyRootPower(ENodeManager& m, ENode* n) {
    const double p = getDouble(n->children[1]);
    return m.newNeg(newFun(m, kFunNegRoot, {n->children[0], m.newScalar(1.0 / p)}));
}

// 57: negRoot(gquad(z), 2) is minus the 2-norm of z.
bool matchRootOfGQuad(const ENode* n) {
    return isFunKind(n, kFunNegRoot) && n->children.size() == 2 && isScalar(n) && isConstValue(n->children[1], 2.0) &&
           isLoneGQuad(n->children[0]);
}
ENode* applyRootOfGQuad(ENodeManager& m, ENode* n) { return m.newNeg(m.newNorm(n->children[0]->children[0], 2)); }

}  // namespace

void addFormRules(RuleTable& t) {
    t.push_back({matchScaledAbs, applyScaledAbs, opScope(kOpElemMulN) | opScope(kOpMatMul)});  // 41
    t.push_back({matchScaledSquare, applyScaledSquare, kProductScope});                        // 42
    t.push_back({matchWeightedSquares, applyWeightedSquares, kElementSumScope});               // 43
    t.push_back({matchSeparableMatMul, applySeparableMatMul, opScope(kOpMatMul)});             // 44
    t.push_back({matchSumOfAbs, applySumOfAbs, opScope(kOpSumAll)});                           // 45
    t.push_back({matchPowerOfAbs, applySquareOfAbsArgument, funScope(kFunPower)});             // 46
    t.push_back({matchSquareOfAbs, applySquareOfAbsArgument, funScope(kFunSquare)});           // 47
    t.push_back({matchNormOfAbs, applyNormOfAbs, funScope(kFunNorm)});                         // 48
    t.push_back({matchProductOfEquals, applyProductOfEquals, kProductScope});                  // 49
    t.push_back({matchWeightedProductOfEquals, applyWeightedProductOfEquals, kProductScope});  // 50
    t.push_back({matchGram, applyGram, opScope(kOpMatMul)});                                   // 51
    t.push_back({matchPowerTwoOfLinear, applyPowerTwoOfLinear, funScope(kFunPower)});          // 52
    t.push_back({matchSquaredNorm, applySquaredNorm, funScope(kFunPower)});                    // 53
    t.push_back({matchScalarSquare, applyScalarSquare, funScope(kFunSquare)});                 // 54
    t.push_back({matchGQuadTerms, applyGQuadTerms, kSumScope});                                // 55
    t.push_back({matchRootPower, applyRootPower, funScope(kFunPower)});                        // 56
    t.push_back({matchRootOfGQuad, applyRootOfGQuad, funScope(kFunNegRoot)});                  // 57
}

}  // namespace simplify_rules
}  // namespace kp
