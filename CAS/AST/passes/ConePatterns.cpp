#include "CAS/AST/passes/ConePatterns.h"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <cmath>
#include <cstddef>
#include <iostream>

#include "CAS/AST/ProblemRuleTables.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeQuadTerms.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/linear/QuadTerm.h"
#include "CAS/storage/VarIndexMap.h"
#include "runtime/SolveLog.h"

namespace kp {

namespace {

constexpr double kNear = 1e-8;

bool isExprWith(const ENode* n, int op) { return n != nullptr && n->type == kExprNode && n->exprOP == op; }

bool isElemMul(const ENode* n) { return isExprWith(n, kOpElemMul) || isExprWith(n, kOpElemMulN); }

bool isTwoNorm(const ENode* n) { return isL2NormNode(n) && !n->children.empty(); }

// k .* norm(x) with a scalar constant k (either order, constant first
// tried first); coefficient 1 for a bare 2-norm.  Null when it is neither.
const ENode* scaledNormOf(const ENode* n, double& k) {
    if (isTwoNorm(n)) {
        k = 1.0;
        return n;
    }
    if (!isElemMul(n) || n->children.size() != 2) return nullptr;
    const ENode* a = n->children[0];
    const ENode* b = n->children[1];
    if (isScalarConstant(a) && isTwoNorm(b)) {
        k = getDouble(a);
        return b;
    }
    if (isScalarConstant(b) && isTwoNorm(a)) {
        k = getDouble(b);
        return a;
    }
    return nullptr;
}

// t / s, written as (1 / s) .* t unless s is 1.
ENode* divided(ENodeManager& manager, ENode* t, double s) {
    return s == 1.0 ? t : manager.newElemMul(manager.newScalar(1.0 / s), t);
}

// a - k .* norm(x) >= 0 with k > 0.
ConeParts coneOfDifference(ENodeManager& manager, const ENode* d) {
    double k = 0.0;
    const ENode* norm = scaledNormOf(d->children[1], k);
    if (norm == nullptr || !(k > 0.0) || !isLinear(d->children[0])) return {};
    return {norm->children[0], divided(manager, d->children[0], k)};
}

// t1 + ... + m .* norm(x) + ... >= 0 with m < 0.
ConeParts coneOfSum(ENodeManager& manager, const ENode* d) {
    const ENode* norm = nullptr;
    double m = 0.0;
    std::vector<ENode*> rest;
    for (ENode* child : d->children) {
        double k = 0.0;
        const ENode* found = norm == nullptr ? scaledNormOf(child, k) : nullptr;
        if (found != nullptr) {
            norm = found;
            m = k;
        } else {
            rest.push_back(child);
        }
    }
    if (norm == nullptr || !(m < 0.0) || rest.empty()) return {};
    ENode* t = rest.size() == 1 ? rest[0] : manager.newSum(rest);
    if (!isLinear(t)) return {};
    return {norm->children[0], divided(manager, t, -m)};
}

// ---- balls of one variable ----

struct SameVariable {
    Memory memory;
    IndexRangeList ranges;
    bool set = false;

    // Takes the first variable, then only accepts the same elements.
    bool accept(const Var& v) {
        if (v.isEmpty()) return false;
        if (!set) {
            memory = v.memory();
            ranges = v.ranges();
            set = true;
            return true;
        }
        return v.memory() == memory && v.ranges() == ranges;
    }
};

// The quadratic terms of q, when q is x^T M x of one variable with nothing
// else; false for cross terms, a linear or a constant part.
bool homogeneousTermsOf(const ENode* q, SameVariable& variable, std::vector<QuadTerm>& terms) {
    for (const LinearProduct& p : q->toQuadTerms()) {
        QuadExpansion e = expandLinearProduct(p);
        if (!e.linear.isZero()) return false;
        for (QuadTerm& t : e.terms) {
            if (!variable.accept(t.x) || !variable.accept(t.y)) return false;
            terms.push_back(std::move(t));
        }
    }
    return !terms.empty();
}

std::size_t elementCount(const IndexRangeList& ranges) {
    std::size_t n = 0;
    for (const IndexRange& r : ranges) n += static_cast<std::size_t>(r.length());
    return n;
}

// Q with x^T Q x = minus the terms' sum (the terms are those of -x^T Q x).
Eigen::MatrixXd formMatrix(const SameVariable& variable, const std::vector<QuadTerm>& terms) {
    const std::size_t n = elementCount(variable.ranges);
    const std::vector<MemoryRanges> layout{{variable.memory, variable.ranges}};
    std::vector<int> rows, cols;
    std::vector<double> values;
    for (const QuadTerm& t : terms) t.appendQTriplets(layout, rows, cols, values);
    // The triplets P satisfy 1/2 x^T P x = the terms' sum.
    Eigen::MatrixXd Q = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (std::size_t e = 0; e < values.size(); ++e) Q(rows[e], cols[e]) -= 0.5 * values[e];
    return 0.5 * (Q + Q.transpose());
}

// The first variable node of q showing exactly the variable's elements as
// a vector.
ENode* vectorNodeOf(ENode* q, const SameVariable& variable, std::size_t n) {
    for (ENode* v : distinctNodesPreOrder(q)) {
        if (v == nullptr || v->type != kVarNode || v->data == nullptr) continue;
        const Var& x = *static_cast<const Var*>(v->data);
        if (!(x.memory() == variable.memory) || x.ranges() != variable.ranges) continue;
        const std::vector<int>& s = v->shape;
        const bool vector = s.empty() ? n == 1
                                      : (s.size() == 1 && static_cast<std::size_t>(s[0]) == n) ||
                                            (s.size() == 2 && static_cast<std::size_t>(s[0]) == n && s[1] == 1);
        return vector ? v : nullptr;
    }
    return nullptr;
}

// The constant A = L^T (row-major values) of Q = L L^T.
ENode* choleskyFactorNode(ENodeManager& manager, const Eigen::MatrixXd& L) {
    const Eigen::Index n = L.rows();
    std::vector<double> values(static_cast<std::size_t>(n * n));
    for (Eigen::Index r = 0; r < n; ++r)
        for (Eigen::Index k = 0; k < n; ++k) values[static_cast<std::size_t>(r * n + k)] = L(k, r);
    return manager.newConstant(values, {static_cast<int>(n), static_cast<int>(n)});
}

// A negation, or a product with a negative scalar factor first or last:
// the simplification folds -1 into the factor of a scaled square, so
// 2.25 - 3 x^2 reads c0 + (-3) .* x .* x.  The factorisation below decides
// whether the quadratic really is negative definite.
bool isNegativelyScaled(const ENode* q) {
    if (isNegatedForm(q)) return true;
    if (!isElemMul(q) || q->children.empty()) return false;
    const ENode* first = q->children.front();
    const ENode* last = q->children.back();
    return (isScalarConstant(first) && getDouble(first) < 0.0) || (isScalarConstant(last) && getDouble(last) < 0.0);
}

// The scalar constant's position (0 or 1) in a ball candidate's sum; -1
// when there is none.
int ballConstantPosition(const ENode* d) {
    for (int j = 0; j < 2; ++j) {
        const ENode* s = d->children[static_cast<std::size_t>(j)];
        const ENode* q = d->children[static_cast<std::size_t>(1 - j)];
        if (isScalarConstant(s) && getDouble(s) > 0.0 && isQuadratic(q) && isNegativelyScaled(q)) return j;
    }
    return -1;
}

}  // namespace

bool isScalarConstantNear(const ENode* v, double x) {
    if (!isScalarConstant(v)) return false;
    const double value = getDouble(v);
    return value >= x - kNear && value <= x + kNear;
}

bool isNegatedForm(const ENode* v) {
    if (isExprWith(v, kOpNeg)) return true;
    if (!isElemMul(v) || v->children.empty()) return false;
    return isScalarConstantNear(v->children.front(), -1.0) || isScalarConstantNear(v->children.back(), -1.0);
}

ConeParts secondOrderConeOf(ENodeManager& manager, const ENode* c) {
    if (!isExprWith(c, kOpGeZero) || c->children.size() != 1) return {};
    const ENode* d = c->children[0];
    if (isExprWith(d, kOpSub) && d->children.size() == 2) return coneOfDifference(manager, d);
    if (isExprWith(d, kOpSum)) return coneOfSum(manager, d);
    return {};
}

bool isQuadraticBallCandidate(const ENode* c) {
    if (!isExprWith(c, kOpGeZero) || c->children.size() != 1) return false;
    const ENode* d = c->children[0];
    if (!(isExprWith(d, kOpAdd) || isExprWith(d, kOpSum)) || d->children.size() != 2) return false;
    return ballConstantPosition(d) >= 0;
}

std::vector<ENode*> quadraticCones(ENodeManager& manager, const ENode* c) {
    if (!isQuadraticBallCandidate(c)) return {};
    const ENode* d = c->children[0];
    const int j = ballConstantPosition(d);
    const double c0 = getDouble(d->children[static_cast<std::size_t>(j)]);
    ENode* q = d->children[static_cast<std::size_t>(1 - j)];
    SameVariable variable;
    std::vector<QuadTerm> terms;
    if (!homogeneousTermsOf(q, variable, terms)) return {};
    const std::size_t n = elementCount(variable.ranges);
    ENode* x = vectorNodeOf(q, variable, n);
    if (x == nullptr) return {};
    const Eigen::LLT<Eigen::MatrixXd> llt(formMatrix(variable, terms));
    if (llt.info() != Eigen::Success) {
        kp::logOut() << "Nonconvex quadratic constraint is not supported (Q matrix is not positive semidefinite)."
                     << std::endl;
        return {};
    }
    const Eigen::MatrixXd L = llt.matrixL();
    ENode* u = manager.newMul(choleskyFactorNode(manager, L), x);
    ENode* w = manager.newNode(kFunNode);
    w->funType = kFunIndicatorSOC;
    w->appendChildren({u});
    w->appendChildren({manager.newScalar(std::sqrt(c0))});
    return {w};
}

}  // namespace kp
