// Rules 58-69: scalar constraints recognised as merged squares, bounds on
// roots and on squares, second-order cones and norm balls, and the
// function forms logistic, negEntropy, KL_div, the 1-norm of a sum of
// absolute values and the squared hinge; a max bounded from above (a min
// from below) as the same bound on every element, and an equality at the
// end of a function's range as the inequality.
//
// The constraint rules put a new argument under the ">=0" node instead of
// rewriting the old argument in place: the new argument is equivalent only
// under the constraint, and the old one may be shared.
#include <cmath>
#include <string>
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

// The sum under a ">=0" node, else null.
const ENode* constrainedSum(const ENode* n) {
    if (!isOp(n, kOpGeZero) || n->children.empty() || !isSumNode(n->children[0])) return nullptr;
    return n->children[0];
}

ENode* replaceArgument(ENodeManager& m, ENode* n, const std::vector<ENode*>& terms) {
    n->children[0] = m.newSum(terms);
    inferShape(n);
    return n;
}

// 58: several scalar terms b .* x_k^2 of one coefficient b < 0 are
// b .* sum_for(square(concat(x_1, ..., x_n))).  Only scalar terms merge:
// a vector term is one constraint per element, not one on the sum.
struct SquaredTerms {
    std::vector<bool> pick;
    std::vector<ENode*> parts;
    double b = 0.0;
};
SquaredTerms squaredTerms(const ENode* s) {
    SquaredTerms out;
    out.pick.assign(s->children.size(), false);
    for (std::size_t i = 0; i < s->children.size(); ++i) {
        const ENode* c = s->children[i];
        double b = 0;
        ENode* x = nullptr;
        if (!isScalar(c) || !c->negSquaredTerm(b, x)) continue;
        if (out.parts.empty()) out.b = b;
        else if (std::fabs(b - out.b) > 1e-12) return {};
        out.pick[i] = true;
        out.parts.push_back(x);
    }
    return out;
}
bool matchMergeSquares(const ENode* n) {
    const ENode* s = constrainedSum(n);
    return s != nullptr && squaredTerms(s).parts.size() > 1;
}
ENode* applyMergeSquares(ENodeManager& m, ENode* n) {
    const ENode* s = n->children[0];
    const SquaredTerms t = squaredTerms(s);
    std::vector<ENode*> terms;
    for (std::size_t i = 0; i < s->children.size(); ++i)
        if (!t.pick[i]) terms.push_back(s->children[i]);
    ENode* squares = newFun(m, kFunSumFor, {newFun(m, kFunSquare, {newConcatRows(m, t.parts)})});
    terms.push_back(newScaled(m, t.b, squares));
    return replaceArgument(m, n, terms);
}

// 59: C - b sqrt(v) >= 0 (b > 0, v a scalar variable, C >= 0 or no C) is
// (C / b)^2 - v >= 0.
bool rootBound(const ENode* arg, double& total, double& b, ENode*& v) {
    int roots = 0;
    total = 0.0;
    const std::vector<ENode*> terms = isSumNode(arg) ? arg->children : std::vector<ENode*>{const_cast<ENode*>(arg)};
    for (const ENode* c : terms) {
        if (isScalarConstant(c)) {
            total += getDouble(c);
            continue;
        }
        if (!c->negSqrtVarTerm(b, v)) return false;
        ++roots;
    }
    return roots == 1 && total >= 0.0;
}
bool matchRootBound(const ENode* n) {
    if (!isOp(n, kOpGeZero) || n->children.size() != 1) return false;
    const ENode* arg = n->children[0];
    if (isSumNode(arg) && arg->children.empty()) return false;
    double total = 0, b = 0;
    ENode* v = nullptr;
    return rootBound(arg, total, b, v);
}
ENode* applyRootBound(ENodeManager& m, ENode* n) {
    double total = 0, b = 0;
    ENode* v = nullptr;
    rootBound(n->children[0], total, b, v);
    const double r = total / b;
    return replaceArgument(m, n, {m.newScalar(r * r), newScaled(m, -1.0, v)});
}

// The one term of a sum that is not linear, when every other term is a
// scalar constant; their total in `total`.
const ENode* loneNonlinearTerm(const ENode* s, double& total) {
    const ENode* term = nullptr;
    total = 0.0;
    for (const ENode* c : s->children) {
        if (isScalarConstant(c)) {
            total += getDouble(c);
            continue;
        }
        if (term != nullptr || isLinear(c)) return nullptr;
        term = c;
    }
    return term;
}

// a .* Q with a < 0 a scalar constant first: a and Q, else false.
bool negativeScaled(const ENode* q, double& a, const ENode*& inner) {
    if (!isProduct(q) || q->children.size() != 2 || !isScalarConstant(q->children[0])) return false;
    a = getDouble(q->children[0]);
    inner = q->children[1];
    return a < 0.0;
}

bool hasNegativeScaledOperand(const ENode* s) {
    for (const ENode* c : s->children) {
        double a = 0;
        const ENode* inner = nullptr;
        if (negativeScaled(c, a, inner)) return true;
    }
    return false;
}

// 60: C + a |y|^2 >= 0 (a < 0, C >= 0 or no C, a scalar term) is
// sqrt(C / -a) - norm(y) >= 0; element-wise, C + a y.^2 >= 0 is
// sqrt(C / -a) - |y| >= 0 (`elementwise`), a ball of rule 67.
ENode* quadBoundArgument(const ENode* n, double& total, double& a, bool& elementwise) {
    const ENode* s = constrainedSum(n);
    // a |y|^2 >= 0 alone is the bound with C = 0: y = 0.
    const bool lone = s == nullptr && isOp(n, kOpGeZero) && n->children.size() == 1 && isProduct(n->children[0]);
    if (!lone && (s == nullptr || s->children.empty())) return nullptr;
    // The term must be a negatively scaled one: without such an operand
    // there is no need to look for the lone term that is not linear.
    if (!lone && !hasNegativeScaledOperand(s)) return nullptr;
    total = 0.0;
    const ENode* q = lone ? n->children[0] : loneNonlinearTerm(s, total);
    const ENode* inner = nullptr;
    if (q == nullptr || !negativeScaled(q, a, inner) || !(total >= 0.0)) return nullptr;
    elementwise = !isScalar(q);
    if (elementwise && inner->shape != q->shape) return nullptr;
    if (!elementwise && isElementSum(inner) && !inner->children.empty()) inner = inner->children[0];
    const bool squared = (isFunKind(inner, kFunSquare) && !inner->children.empty()) ||
                         (isFunKind(inner, kFunGQuad) && inner->children.size() == 1) ||
                         (isFunKind(inner, kFunPower) && inner->children.size() >= 2 &&
                          isConstValue(inner->children[1], 2.0));
    return squared ? inner->children[0] : nullptr;
}
bool matchQuadBound(const ENode* n) {
    double total = 0, a = 0;
    bool elementwise = false;
    return quadBoundArgument(n, total, a, elementwise) != nullptr;
}
ENode* applyQuadBound(ENodeManager& m, ENode* n) {
    double total = 0, a = 0;
    bool elementwise = false;
    ENode* y = quadBoundArgument(n, total, a, elementwise);
    if (elementwise)
        return replaceArgument(m, n, {m.newScalar(std::sqrt(total / -a)), newScaled(m, -1.0, newFun(m, kFunAbs, {y}))});
    ENode* norm = m.newNorm(y, 2);
    if (y->shape.size() == 2) {
        norm->intArgs = {-1};
        norm->strArgs = {"fro"};
    }
    return replaceArgument(m, n, {m.newScalar(std::sqrt(total / -a)), newScaled(m, -1.0, norm)});
}

// 61: L + k norm(x) >= 0 with k < 0 and x a vector is the cone
// norm(x) <= L / -k.
const ENode* coneTerm(const ENode* n, double& k) {
    const ENode* s = constrainedSum(n);
    if (s == nullptr || s->children.empty()) return nullptr;
    // Only a negatively scaled 2-norm can be the cone's term: without one
    // there is no need to look for the lone term that is not linear.
    bool candidate = false;
    for (const ENode* c : s->children) {
        double a = 0;
        const ENode* inner = nullptr;
        if (negativeScaled(c, a, inner) && inner->isNorm2() && !inner->children.empty()) {
            candidate = true;
            break;
        }
    }
    if (!candidate) return nullptr;
    const ENode* r = nullptr;
    for (const ENode* c : s->children) {
        if (isLinear(c)) continue;
        if (r != nullptr) return nullptr;
        r = c;
    }
    const ENode* nn = nullptr;
    if (r == nullptr || !negativeScaled(r, k, nn) || !nn->isNorm2() || nn->children.empty()) return nullptr;
    const ENode* x = nn->children[0];
    if (x->shape.size() == 2 || isScalar(x)) return nullptr;
    return nn;
}
bool matchCone(const ENode* n) {
    double k = 0;
    return coneTerm(n, k) != nullptr;
}
ENode* applyCone(ENodeManager& m, ENode* n) {
    double k = 0;
    const ENode* nn = coneTerm(n, k);
    std::vector<ENode*> linear;
    for (ENode* c : n->children[0]->children)
        if (isLinear(c)) linear.push_back(c);
    ENode* t = linear.size() == 1 ? linear[0] : m.newSum(linear);
    if (-k != 1.0) t = newScaled(m, 1.0 / -k, t);
    std::vector<ENode*> args(nn->children.begin(), nn->children.end());
    args.push_back(t);
    return newFun(m, kFunIndicatorSOC, args);
}

// 62: log(c + exp(l)) with c > 0 and l linear is logistic(l, c).
bool matchLogistic(const ENode* n) {
    if (!isFunKind(n, kFunLog) || n->children.empty() || !isSumNode(n->children[0])) return false;
    const ENode* s = n->children[0];
    if (s->children.size() != 2 || !isScalarConstant(s->children[0]) || !(getDouble(s->children[0]) > 0.0)) return false;
    const ENode* e = s->children[1];
    return isFunKind(e, kFunExp) && !e->children.empty() && isLinear(e->children[0]);
}
ENode* applyLogistic(ENodeManager& m, ENode* n) {
    const ENode* s = n->children[0];
    return newFun(m, kFunLogistic, {s->children[1]->children[0], s->children[0]});
}

// 63, 64: x .* log(x) and x .* log(x / y).
int logIndex(const ENode* n) {
    if (!isProduct(n) || n->children.size() != 2) return -1;
    for (int i = 0; i < 2; ++i)
        if (isFunKind(n->children[static_cast<std::size_t>(i)], kFunLog) &&
            !n->children[static_cast<std::size_t>(i)]->children.empty())
            return i;
    return -1;
}
const ENode* logArgument(const ENode* n, int i) { return n->children[static_cast<std::size_t>(i)]->children[0]; }
ENode* otherFactor(const ENode* n, int i) { return n->children[static_cast<std::size_t>(1 - i)]; }

bool matchNegEntropy(const ENode* n) {
    const int i = logIndex(n);
    return i >= 0 && equals(logArgument(n, i), otherFactor(n, i));
}
ENode* applyNegEntropy(ENodeManager& m, ENode* n) { return newFun(m, kFunNegEntropy, {otherFactor(n, logIndex(n))}); }

bool matchKLDiv(const ENode* n) {
    const int i = logIndex(n);
    if (i < 0) return false;
    const ENode* d = logArgument(n, i);
    return isOp(d, kOpDiv) && d->children.size() >= 2 && equals(d->children[0], otherFactor(n, i));
}
ENode* applyKLDiv(ENodeManager& m, ENode* n) {
    const int i = logIndex(n);
    return newFun(m, kFunKLDiv, {otherFactor(n, i), logArgument(n, i)->children[1]});
}

// 65: a sum of scalar absolute values and constants >= 0 is one 1-norm.
// Vector terms are left: their sum is a vector, the norm one number.
bool matchAbsSum(const ENode* n) {
    if (!isSumNode(n)) return false;
    int abs = 0;
    for (const ENode* c : n->children) {
        if (isFunKind(c, kFunAbs) && !c->children.empty() && isScalar(c)) ++abs;
        else if (!isScalarConstant(c) || !(getDouble(c) >= 0.0)) return false;
    }
    return abs > 1;
}
ENode* applyAbsSum(ENodeManager& m, ENode* n) {
    std::vector<ENode*> args;
    double total = 0.0;
    for (ENode* c : n->children) {
        if (isScalarConstant(c)) total += getDouble(c);
        else args.push_back(c->children[0]);
    }
    if (total != 0.0) args.push_back(m.newScalar(total));
    ENode* r = newFun(m, kFunNorm, args);
    r->intArgs = {1};
    r->strArgs = {kEntrywiseNormName};
    return r;
}

// 66: max(0, a + b z)^2 with a > 0, b < 0 and z linear is
// squaredHinge(-b z + (1 - a)).  squaredHinge sums over the elements, so
// the element-wise power form is taken only for a scalar.
struct Hinge {
    double a = 0, b = 0;
    ENode* z = nullptr;
    ENode* term = nullptr;
};
bool hingeOf(const ENode* e, Hinge& h) {
    if (!isSumNode(e) || e->children.size() != 2) return false;
    for (int i = 0; i < 2; ++i) {
        ENode* c = e->children[static_cast<std::size_t>(i)];
        ENode* t = e->children[static_cast<std::size_t>(1 - i)];
        if (!isScalarConstant(c) || !(getDouble(c) > 0.0) || !t->negLinearTerm(h.b, h.z)) continue;
        h.a = getDouble(c);
        h.term = t;
        return true;
    }
    return false;
}
bool hingeParts(const ENode* n, Hinge& h) {
    const bool power = isFunKind(n, kFunPower) && n->children.size() == 2 && isConstValue(n->children[1], 2.0);
    const bool gquad = isFunKind(n, kFunGQuad) && n->children.size() == 1;
    if (!power && !gquad) return false;
    const ENode* mx = n->children[0];
    if (!isFunKind(mx, kFunMaximum) || mx->children.size() < 2) return false;
    if (power && !isScalar(mx)) return false;
    const bool zeroFirst = isConstValue(mx->children[0], 0.0), zeroSecond = isConstValue(mx->children[1], 0.0);
    if (zeroFirst == zeroSecond) return false;
    return hingeOf(mx->children[zeroFirst ? 1 : 0], h);
}
bool matchSquaredHinge(const ENode* n) {
    Hinge h;
    return hingeParts(n, h);
}
ENode* applySquaredHinge(ENodeManager& m, ENode* n) {
    Hinge h;
    hingeParts(n, h);
    ENode* u = h.z;
    const ENode* t = h.term;
    if (isProduct(t) && t->children.size() >= 3 && isNear(t->children[0], -1.0))
        u = m.newElemMulList(std::vector<ENode*>(t->children.begin() + 1, t->children.end()));
    if (std::fabs(-h.b - 1.0) >= 1e-12) u = newScaled(m, -h.b, u);
    if (std::fabs(1.0 - h.a) >= 1e-12) u = m.newSum({u, m.newScalar(1.0 - h.a)});
    return newFun(m, kFunSquaredHinge, {u});
}

// 67: C + k norm(x) >= 0 with k < 0 (C > 0, or no C) is the ball
// norm(x) <= C / -k in the same norm; an absolute value gives the
// infinity-norm ball, or element bounds when C has several elements.
const ENode* ballTerm(const ENode* p, double& c, double& k) {
    c = 0.0;
    if (!isSumNode(p)) return p->normCoefficient(k) && k < 0.0 && isProduct(p) ? p : nullptr;
    if (p->children.size() != 2) return nullptr;
    for (int i = 0; i < 2; ++i) {
        const ENode* cc = p->children[static_cast<std::size_t>(i)];
        const ENode* t = p->children[static_cast<std::size_t>(1 - i)];
        if (!isScalarConstant(cc) || !(getDouble(cc) > 0.0)) continue;
        if (!t->normCoefficient(k) || !(k < 0.0) || !isProduct(t)) continue;
        c = getDouble(cc);
        return t;
    }
    return nullptr;
}
// C + k |y| >= 0 with k < 0, y affine and C a constant of several elements
// (y's shape, or broadcast against it): a bound of its own per element,
// which no norm ball states.  It is the linear rows C + k y >= 0 and
// C - k y >= 0; a negative element of C leaves no point.
struct ElementBound {
    ENode* c = nullptr;
    ENode* y = nullptr;
    double k = 0.0;
};
bool elementBound(const ENode* n, ElementBound& b) {
    const ENode* s = constrainedSum(n);
    if (s == nullptr || s->children.size() != 2) return false;
    for (int i = 0; i < 2; ++i) {
        ENode* cc = s->children[static_cast<std::size_t>(i)];
        const ENode* t = s->children[static_cast<std::size_t>(1 - i)];
        if (!isConstant(cc) || isScalar(cc) || cc->shape.size() > s->shape.size()) continue;
        double k = 0;
        if (!isProduct(t) || !t->normCoefficient(k) || !(k < 0.0) || t->children.size() != 2) continue;
        const ENode* a = t->children[1];
        if (!a->isAbs() || a->children.size() != 1 || !isLinear(a->children[0])) continue;
        b = {cc, a->children[0], k};
        return true;
    }
    return false;
}
// The elements of constant c (row-major) broadcast to `shape`: trailing
// dimensions aligned, an extent of 1 or a missing one repeated.
std::vector<double> broadcastValues(const ENode* c, const std::vector<int>& shape) {
    const std::vector<double> v = c->constantValues();
    const std::vector<int>& own = c->shape;
    std::size_t count = 1;
    for (int d : shape) count *= static_cast<std::size_t>(d);
    std::vector<double> out(count);
    const std::size_t lead = shape.size() - own.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t rest = k, at = 0, stride = 1;
        for (std::size_t d = shape.size(); d-- > 0;) {
            const auto extent = static_cast<std::size_t>(shape[d]);
            const std::size_t i = rest % extent;
            rest /= extent;
            if (d < lead) continue;
            const auto mine = static_cast<std::size_t>(own[d - lead]);
            at += (mine == 1 ? 0 : i) * stride;
            stride *= mine;
        }
        out[k] = v[at];
    }
    return out;
}
// The ball classes and the stacked rows below read their argument as one
// matrix or vector: one of more than two dims goes in as the vector of its
// elements in row-major order, which bounds every element alike.
ENode* flattened(ENodeManager& m, ENode* x) {
    if (x->shape.size() <= 2) return x;
    int count = 1;
    for (int d : x->shape) count *= d;
    ENode* target = m.newNode(kShapeArgNode);
    target->shape = {count};
    ENode* r = m.newNode(kExprNode);
    r->exprOP = kOpReshape;
    r->appendChildren({x, target});
    inferShape(r);
    return r;
}
ENode* applyElementBound(ENodeManager& m, ENode* n, const ElementBound& b) {
    // The bound in the constrained sum's own shape, so that each row reads
    // its element plainly.
    const std::vector<int> shape = n->children[0]->shape;
    ENode* c = b.c->shape == shape ? b.c : m.newConstant(broadcastValues(b.c, shape), shape);
    std::vector<ENode*> rows;
    for (double k : {b.k, -b.k}) {
        ENode* scaled = newScaled(m, k, b.y);
        inferShape(scaled);
        ENode* row = m.newSum({c, scaled});
        inferShape(row);
        rows.push_back(flattened(m, row));
    }
    ENode* both = newConcatRows(m, rows);
    inferShape(both);
    n->children[0] = both;
    inferShape(n);
    return n;
}

bool matchBall(const ENode* n) {
    if (!isOp(n, kOpGeZero) || n->children.empty()) return false;
    double c = 0, k = 0;
    ElementBound b;
    return ballTerm(n->children[0], c, k) != nullptr || elementBound(n, b);
}
ENode* applyBall(ENodeManager& m, ENode* n) {
    ElementBound b;
    if (elementBound(n, b)) return applyElementBound(m, n, b);
    double c = 0, k = 0;
    const ENode* t = ballTerm(n->children[0], c, k);
    const ENode* nn = t->children[1];
    std::vector<ENode*> args(nn->children.begin(), nn->children.end());
    if (nn->isAbs() && args.size() == 1) args[0] = flattened(m, args[0]);
    args.push_back(m.newScalar(std::fabs(c / k)));
    ENode* r = newFun(m, kFunIndicatorNorm, args);
    if (!nn->intArgs.empty()) r->intArgs = {nn->intArgs[0]};
    if (!nn->strArgs.empty()) r->strArgs = {nn->strArgs[0]};
    if (nn->isAbs() || (nn->intArgs.empty() && nn->strArgs.empty())) r->strArgs.push_back("inf");
    // |x| <= r bounds every element alike, a matrix's too (not its row sums).
    if (nn->isAbs()) r->strArgs.push_back(kEntrywiseNormName);
    return r;
}

// 68: R + k max(y) >= 0 with k < 0, or R + k min(y) >= 0 with k > 0, and
// R a sum of one-element terms (constants, or expressions of other
// variables such as a bound t), or none: the largest element of y keeps an
// upper bound exactly when every element does (the smallest a lower bound),
// at every value R takes, so the constraint is R + k y >= 0 element by
// element, whatever y and R are.  A max or min over an axis is a vector and
// is left alone; so are the other directions, which are unions of
// half-spaces, and a side with a second max or min.
struct ExtremumBound {
    std::vector<ENode*> rest;
    ENode* y = nullptr;
    double k = 0.0;
};
bool extremumBound(const ENode* n, ExtremumBound& b) {
    if (!isOp(n, kOpGeZero) || n->attrKind != kAttrNone || n->children.size() != 1) return false;
    const ENode* arg = n->children[0];
    const std::vector<ENode*> terms = isSumNode(arg) ? arg->children : std::vector<ENode*>{const_cast<ENode*>(arg)};
    ExtremumBound out;
    const ENode* f = nullptr;
    for (ENode* t : terms) {
        double k = 0.0;
        const ENode* e = scaledExtremum(t, k);
        if (e == nullptr) {
            if (t == nullptr || !isScalar(t)) return false;
            out.rest.push_back(t);
            continue;
        }
        if (f != nullptr) return false;
        f = e;
        out.k = k;
    }
    if (f == nullptr || !std::isfinite(out.k)) return false;
    const bool convex = isFunKind(f, kFunMax) ? out.k < 0.0 : out.k > 0.0;
    if (!convex) return false;
    out.y = f->children[0];
    b = out;
    return true;
}
bool matchExtremumBound(const ENode* n) {
    ExtremumBound b;
    return extremumBound(n, b);
}
ENode* applyExtremumBound(ENodeManager& m, ENode* n) {
    ExtremumBound b;
    extremumBound(n, b);
    std::vector<ENode*> terms = b.rest;
    ENode* scaled = newScaled(m, b.k, b.y);
    inferShape(scaled);
    terms.push_back(scaled);
    ENode* row = terms.size() == 1 ? scaled : m.newSum(terms);
    inferShape(row);
    n->children[0] = row;
    inferShape(n);
    return n;
}

// 69: f(y) == 0 (or c .* f(y) == 0, c != 0) with f a function whose least
// value is 0, reached where y is (abs, square, a norm, gquad of one
// operand), is f(y) <= 0: the equality at the end of the range is the
// inequality, a ball of radius 0 for rules 60 and 67.  -y^(1/q) has its
// largest value 0, so -y^(1/q) == 0 is -y^(1/q) >= 0.
const ENode* rangeEndTerm(const ENode* n, bool& atLeast) {
    if (!isOp(n, kOpEq) || n->children.size() != 2 || !isConstValue(n->children[1], 0.0)) return nullptr;
    const ENode* f = n->children[0];
    if (isProduct(f) && f->children.size() == 2 && isScalarConstant(f->children[0])) {
        const double c = getDouble(f->children[0]);
        if (!(c != 0.0) || !std::isfinite(c)) return nullptr;
        f = f->children[1];
    }
    if (f == nullptr || f->type != kFunNode || f->children.empty()) return nullptr;
    switch (f->funType) {
        case kFunAbs:
        case kFunSquare:
        case kFunNorm:
            atLeast = true;
            return f;
        case kFunGQuad:
            atLeast = true;
            return f->children.size() == 1 ? f : nullptr;
        case kFunNegRoot:
            atLeast = false;
            return f;
        default: return nullptr;
    }
}
bool matchRangeEnd(const ENode* n) {
    bool atLeast = false;
    return rangeEndTerm(n, atLeast) != nullptr;
}
ENode* applyRangeEnd(ENodeManager& m, ENode* n) {
    bool atLeast = false;
    ENode* f = const_cast<ENode*>(rangeEndTerm(n, atLeast));
    ENode* arg = atLeast ? newScaled(m, -1.0, f) : f;
    inferShape(arg);
    return m.newGeZero(arg);
}

}  // namespace

void addConstraintRules(RuleTable& t) {
    t.push_back({matchMergeSquares, applyMergeSquares, kGeZeroScope});                               // 58
    t.push_back({matchRootBound, applyRootBound, kGeZeroScope});                                     // 59
    t.push_back({matchQuadBound, applyQuadBound, kGeZeroScope});                                     // 60
    t.push_back({matchCone, applyCone, kGeZeroScope});                                               // 61
    t.push_back({matchLogistic, applyLogistic, funScope(kFunLog)});                                  // 62
    t.push_back({matchNegEntropy, applyNegEntropy, kProductScope});                                  // 63
    t.push_back({matchKLDiv, applyKLDiv, kProductScope});                                            // 64
    t.push_back({matchAbsSum, applyAbsSum, kSumScope});                                              // 65
    t.push_back({matchSquaredHinge, applySquaredHinge, funScope(kFunPower) | funScope(kFunGQuad)});  // 66
    t.push_back({matchBall, applyBall, kGeZeroScope});                                               // 67
    t.push_back({matchExtremumBound, applyExtremumBound, kGeZeroScope});                             // 68
    t.push_back({matchRangeEnd, applyRangeEnd, kEqScope});                                           // 69
}

}  // namespace simplify_rules
}  // namespace kp
