// The feasibility passes: contradicting pairs, constraints implied by the
// bounds, and the infeasibility tests on constants, bounds and equalities.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/bounds/ENodeEndFacts.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeVarForms.h"
#include "CAS/AST/nodes/ENodeCodes.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/passes/ASTProblemFeasibility.h"
#include "CAS/AST/reading/ConstantEntries.h"
#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/IntervalBounds.h"
#include "CAS/values/RoundingTolerance.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

// Values of one element derived from two constraints (b / a each) agree
// when they differ by no more than this, relative to their size: b / a is
// rounded, so 0.3 / 0.1 must still meet 3.
constexpr double kAgreeTolerance = 1e-9;
constexpr double kTinyCoefficient = 1e-30;

bool agrees(double v, double w) { return std::fabs(v - w) <= kAgreeTolerance * (1.0 + std::fabs(v)); }

bool isElementWiseConstraint(const ENode* c) {
    return isExprNode(c) && (c->exprOP == kOpGeZero || c->exprOP == kOpEq) && c->attrKind >= kAttrNone &&
           c->attrKind <= kAttrNonpos && !c->children.empty();
}

// Every element of a truth interval is [1, 1].
bool alwaysTrue(const IntervalBounds& truth) { return isPointIntervalAt(truth, 1.0); }

// ---- pairwise -------------------------------------------------------------

using Coefficients = std::vector<std::tuple<Memory, int, double>>;

Coefficients negated(Coefficients terms) {
    for (auto& t : terms) std::get<2>(t) = -std::get<2>(t);
    return terms;
}

// ---- per-element values of single-variable constraints ---------------------

// The elements a bound form speaks of.  Lists of one value hold for every
// element, so each element is named by its storage index; longer lists are
// in the node's row-major order, which is tied to the view, so their
// elements are named by the view and the position in the list.
struct ElementKey {
    Memory storage;
    std::vector<std::int64_t> view;  // {storage index}, or the view's indices
    int position = -1;               // -1, or the position in the lists

    bool operator<(const ElementKey& o) const {
        return std::tie(storage, view, position) < std::tie(o.storage, o.view, o.position);
    }
};

struct ElementValue {
    ElementKey key;
    double coefficient;
    double rhs;
    // Set when the key is a storage element whose bounds can be compared.
    bool onStorage;
};

double entry(const std::vector<double>& list, std::size_t k) { return list.size() == 1 ? list[0] : list[k]; }

std::vector<ElementValue> elementsOf(const BoundForm& f) {
    std::vector<ElementValue> out;
    const std::vector<std::int64_t> idx = f.var.elementIndices();
    const std::size_t n = idx.size();
    if (n == 0 || f.coefficients.empty() || f.rhs.empty()) return out;
    const bool uniform = f.coefficients.size() == 1 && f.rhs.size() == 1;
    if (uniform || n == 1) {
        for (std::int64_t s : idx)
            out.push_back({ElementKey{f.var.memory(), {s}, -1}, f.coefficients[0], f.rhs[0], true});
        return out;
    }
    const std::size_t len = std::max(f.coefficients.size(), f.rhs.size());
    if ((f.coefficients.size() != 1 && f.coefficients.size() != len) || (f.rhs.size() != 1 && f.rhs.size() != len))
        return out;
    for (std::size_t k = 0; k < len; ++k)
        out.push_back({ElementKey{f.var.memory(), idx, static_cast<int>(k)}, entry(f.coefficients, k),
                       entry(f.rhs, k), false});
    return out;
}

// a * x >= b (or == b) against the element's bounds.
bool contradictsBounds(const ASTProblem& p, const ElementValue& e, bool equality) {
    if (!e.onStorage || std::fabs(e.coefficient) <= kTinyCoefficient) return false;
    const auto i = static_cast<std::size_t>(e.key.view[0]);
    const double v = e.rhs / e.coefficient;
    const double lo = p.lowerOf(e.key.storage, i), up = p.upperOf(e.key.storage, i);
    const bool aboveUpper = v > up && !agrees(v, up);
    const bool belowLower = v < lo && !agrees(v, lo);
    if (equality) return aboveUpper || belowLower;
    return e.coefficient > 0 ? aboveUpper : belowLower;
}

bool singleElementsContradictBounds(const ASTProblem& p) {
    for (const ENode* c : p.constraints) {
        const bool ge = isVarGeZero(c), eq = !ge && isVarEqConstant(c);
        if (!ge && !eq) continue;
        for (const ElementValue& e : elementsOf(ge ? geBoundForm(c) : eqBoundForm(c)))
            if (contradictsBounds(p, e, eq)) return true;
    }
    return false;
}

// Two equalities that fix one element at different values.
bool equalitiesDisagree(const ASTProblem& p) {
    std::map<ElementKey, double> fixedAt;
    for (const ENode* c : p.constraints) {
        if (!isVarEqConstant(c)) continue;
        for (const ElementValue& e : elementsOf(eqBoundForm(c))) {
            if (std::fabs(e.coefficient) <= kTinyCoefficient) continue;
            const double v = e.rhs / e.coefficient;
            auto [it, fresh] = fixedAt.emplace(e.key, v);
            if (!fresh && !agrees(it->second, v)) return true;
        }
    }
    return false;
}

bool boundsCrossed(const ASTProblem& p) {
    for (const auto& [storage, b] : p.varBounds)
        for (std::size_t i = 0; i < b.count(); ++i)
            if (b.lower[i] > b.upper[i] && !agrees(b.lower[i], b.upper[i])) return true;
    return false;
}

bool isConstraintNode(const ENode* n) {
    return n != nullptr && isExprNode(n) && (n->exprOP == kOpGeZero || n->exprOP == kOpEq);
}

// The constraints the objective carries as indicator terms (the
// non-linear ones moved there before this pass), a term summed over its
// elements included.
std::vector<const ENode*> constraintTermsOf(const ENode* objective) {
    std::vector<const ENode*> out;
    if (objective == nullptr) return out;
    const bool sum = isExprNode(objective) && (objective->exprOP == kOpAdd || objective->exprOP == kOpSum);
    const std::vector<ENode*> terms = sum ? objective->children : std::vector<ENode*>{const_cast<ENode*>(objective)};
    for (const ENode* t : terms) {
        if (t != nullptr && isExprNode(t) && t->exprOP == kOpSumAll && t->children.size() == 1) t = t->children[0];
        if (isConstraintNode(t)) out.push_back(t);
    }
    return out;
}

// A constraint of any kind and shape whose truth interval is empty on some
// element holds at no point within the bounds (abs(x) <= -1 over a vector
// as much as a scalar one), whether it is still a constraint or already an
// indicator term of the objective.  An interval the bounds cannot work out
// is unknown, not empty: such a constraint is left to the solver.  A
// constraint the closed intervals leave open may still miss at an end its
// argument never reaches (exp(x) <= 0) or misses by an exact amount.

bool someConstraintNeverHolds(const ASTProblem& p) {
    for (const ENode* c : p.constraints)
        if (constraintNeverHolds(p, c)) return true;
    for (const ENode* c : constraintTermsOf(p.objective))
        if (constraintNeverHolds(p, c)) return true;
    return false;
}

// ---- a linear row against a norm ball ---------------------------------------

// A ball ||g(x)||_p <= r of the objective's indicator terms, g taking each
// element of its own once: position i holds scale[i] * x_e(i) + offset[i].
// `order` is 1, 2, or 0 for the largest entry.
struct Ball {
    int order = -1;
    double radius = 0.0;
    std::map<std::pair<Memory, int>, std::pair<double, double>> elements;  // (scale, offset)
};

// The order of the ball an indicator term bounds, read as the converter
// reads it for an argument the kernels see as a vector; -1 for any other.
int ballOrder(const ENode* n) {
    if (n->funType == kFunIndicatorSOC) return 2;
    if (n->funType != kFunIndicatorNorm) return -1;
    bool entrywise = false;
    for (const std::string& tag : n->strArgs) entrywise = entrywise || tag == kEntrywiseNormName;
    if (n->children[0]->shape.size() > 1 && !entrywise) return -1;
    const std::string name = n->strArgs.empty() ? std::string() : n->strArgs.front();
    if (name == "fro" || name == "default") return 2;
    if (name == "inf") return 0;
    if (name == "nuc" || n->intArgs.empty()) return -1;
    if (n->intArgs.front() == 1) return 1;
    if (n->intArgs.front() == 2) return 2;
    return -1;
}

// The ball of an indicator term with a constant radius over an argument
// that takes each of its elements once; false for anything else.
bool readBall(const ENode* n, Ball& ball) {
    if (!isFunNode(n) || n->children.size() != 2 || !isLinear(n->children[0]) || !isScalarConstant(n->children[1]))
        return false;
    ball.order = ballOrder(n);
    ball.radius = getDouble(n->children[1]);
    if (ball.order < 0 || !std::isfinite(ball.radius) || ball.radius < 0.0) return false;
    const LinearCoefTable table = n->children[0]->linearize().toTriplets();
    const std::size_t positions = static_cast<std::size_t>(table.rows) * static_cast<std::size_t>(table.cols);
    std::vector<double> offset(positions, 0.0);
    std::vector<std::pair<Memory, int>> element(positions, {constantMemory(), -1});
    std::vector<double> scale(positions, 0.0);
    const Memory& cm = constantMemory();
    for (const LinearCoefEntry& e : table.entries) {
        const std::size_t at = static_cast<std::size_t>(e.col) * table.rows + e.row;
        if (!std::isfinite(e.value)) return false;
        if (e.memory == cm) {
            offset[at] += e.value;
            continue;
        }
        if (element[at].second >= 0 || e.value == 0.0) return false;
        element[at] = {e.memory, e.index};
        scale[at] = e.value;
    }
    for (std::size_t at = 0; at < positions; ++at) {
        if (element[at].second < 0) return false;
        if (!ball.elements.emplace(element[at], std::make_pair(scale[at], offset[at])).second) return false;
    }
    return true;
}

// The largest value of the scalar ">= 0" row f over the ball, with the
// elements outside the ball at their bounds (Hoelder's inequality on the
// ball: sum w_i y_i <= r ||w||_q for ||y||_p <= r); NaN when unbounded.
// `size` gets the magnitude the value is compared at.
double largestOverBall(const ASTProblem& p, const ScalarAffineForm& f, const Ball& ball, double& size) {
    double value = f.constant, absSum = 0.0, squares = 0.0, largest = 0.0;
    for (const auto& [storage, index, coef] : f.terms) {
        auto it = ball.elements.find({storage, index});
        if (it == ball.elements.end()) {
            const double end = coef > 0 ? p.upperOf(storage, static_cast<std::size_t>(index))
                                        : p.lowerOf(storage, static_cast<std::size_t>(index));
            if (!(std::fabs(end) < kInfiniteBound)) return std::nan("");
            value += coef * end;
            continue;
        }
        // x = (y - offset) / scale with y in the plain ball.
        const double w = coef / it->second.first;
        value -= w * it->second.second;
        absSum += std::fabs(w);
        squares += w * w;
        largest = std::max(largest, std::fabs(w));
    }
    const double dual = ball.order == 1 ? largest : ball.order == 2 ? std::sqrt(squares) : absSum;
    value += ball.radius * dual;
    size = std::fabs(f.constant) + ball.radius * dual;
    return value;
}

// Some scalar linear ">= 0" row stays negative over a ball the problem's
// indicator terms hold its elements in: sum(x) >= 5 against sum|x| <= 1.
bool someRowMissesABall(const ASTProblem& p) {
    std::vector<Ball> balls;
    if (p.objective == nullptr) return false;
    const bool sum = isExprNode(p.objective) && (p.objective->exprOP == kOpAdd || p.objective->exprOP == kOpSum);
    const std::vector<ENode*> terms = sum ? p.objective->children : std::vector<ENode*>{p.objective};
    for (const ENode* t : terms) {
        Ball b;
        if (t != nullptr && readBall(t, b)) balls.push_back(std::move(b));
    }
    if (balls.empty()) return false;
    for (const ENode* c : p.constraints) {
        if (!isExprNode(c) || c->exprOP != kOpGeZero || c->attrKind != kAttrNone || c->children.size() != 1) continue;
        const ScalarAffineForm f = scalarAffineForm(c->children[0]);
        if (!f.linear) continue;
        for (const Ball& b : balls) {
            double size = 0.0;
            const double most = largestOverBall(p, f, b, size);
            if (exceedsBeyondRounding(0.0, most, size)) return true;
        }
    }
    return false;
}

bool negativeRadiusAnywhere(const ASTProblem& p) {
    for (const ENode* c : p.constraints)
        if (hasNegativeRadiusBall(c)) return true;
    return p.objective != nullptr && hasNegativeRadiusBall(p.objective);
}

}  // namespace

// A constraint whose truth interval is empty on some element holds at no
// point within the bounds (abs(x) <= -1 over a vector as much as a scalar
// one).  An interval the bounds cannot work out is unknown, not empty: such
// a constraint is left to the solver.  A constraint the closed intervals
// leave open may still miss at an end its argument never reaches
// (exp(x) <= 0) or misses by an exact amount.
bool constraintNeverHolds(const ASTProblem& p, const ENode* c) {
    return isEmptyInterval(bounds(p, c, false)) || neverHoldsAtAnEnd(p, c);
}

ScalarAffineForm scalarAffineForm(const ENode* node) {
    ScalarAffineForm out;
    if (node == nullptr || !isScalar(node) || !isLinear(node)) return out;
    const LinearCoefTable table = node->linearize().toTriplets();
    if (table.rows != 1 || table.cols != 1) return out;
    const Memory& cm = constantMemory();
    for (const LinearCoefEntry& e : table.entries) {
        if (e.memory == cm)
            out.constant += e.value;
        else
            out.terms.emplace_back(e.memory, e.index, e.value);
    }
    out.linear = true;
    return out;
}

bool constraintAlwaysHolds(const ASTProblem& problem, const ENode* c) {
    if (!isElementWiseConstraint(c) || !isLinear(c->children[0])) return false;
    return alwaysTrue(bounds(problem, c, false));
}

namespace {

// The value of a one-element constant operand, NaN when there is none.
double scalarOperand(const ENode* n, std::size_t k) {
    if (n->children.size() <= k || !isScalarConstant(n->children[k])) return std::nan("");
    return getDouble(n->children[k]);
}

}  // namespace

namespace {

// The children whose infinite value the node carries to its own.
std::vector<const ENode*> carriers(const ENode* n) {
    std::vector<const ENode*> out;
    if (isExprNode(n)) {
        if (n->exprOP == kOpDiv) {
            if (!n->children.empty()) out.push_back(n->children[0]);
        } else if (n->exprOP != kOpGeZero && n->exprOP != kOpEq) {
            out.assign(n->children.begin(), n->children.end());
        }
    } else if (isFunNode(n) && !n->children.empty()) {
        switch (n->funType) {
        case kFunAbs: case kFunSquare: case kFunHuber: case kFunNorm: out.push_back(n->children[0]); break;
        case kFunPower:
            if (scalarOperand(n, 1) >= 1.0) out.push_back(n->children[0]);
            break;
        default: break;
        }
    }
    return out;
}

// Whether the node is infinite by its own data: a constant holding an
// infinity, or logistic with an infinite offset.
bool ownInfinity(const ENode* n) {
    if (isDenseConstant(n) || isSparseConstant(n) || isScalarConstant(n)) return constantHasInfinity(n);
    if (isFunNode(n) && n->funType == kFunLogistic)
        return n->children.size() > 1 && isConstant(n->children[1]) && constantHasInfinity(n->children[1]);
    return false;
}

}  // namespace

// Arithmetic carries an infinite constant to the result whatever the
// variables hold (x - inf is infinite, 0·inf is NaN), except as a divisor;
// so do the functions that are infinite at an infinite argument (abs,
// square, huber, a norm, a power of exponent 1 or more), and logistic with
// an infinite offset (log(exp(x) + inf), or the log of a negative number).
//
// Each node is judged once (a shared subexpression is reached along many
// paths), children before parents, with a stack of its own: expression
// chains can be deeper than the call stack.
bool infiniteAtEveryPoint(const ENode* root) {
    if (root == nullptr) return false;
    std::unordered_map<const ENode*, bool> judged;
    std::vector<std::pair<const ENode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        const auto [n, childrenDone] = stack.back();
        stack.pop_back();
        if (!childrenDone) {
            if (judged.count(n) != 0) continue;
            judged.emplace(n, false);  // a cycle, were there one, carries nothing
            stack.emplace_back(n, true);
            for (const ENode* c : carriers(n))
                if (c != nullptr && judged.count(c) == 0) stack.emplace_back(c, false);
            continue;
        }
        bool out = ownInfinity(n);
        for (const ENode* c : carriers(n))
            if (!out && c != nullptr) {
                const auto it = judged.find(c);
                out = it != judged.end() && it->second;
            }
        judged[n] = out;
    }
    return judged[root];
}

void refuseInfiniteWeights(const ENode* objective) {
    if (objective == nullptr) return;
    for (ENode* n : const_cast<ENode*>(objective)->nodeSet()) {
        if (!isFunNode(n)) continue;
        const char* name = n->funType == kFunScalene ? "scalene"
                           : n->funType == kFunTV1D  ? "tv1d"
                           : n->funType == kFunTV2D  ? "tv2d"
                                                     : nullptr;
        if (name == nullptr) continue;
        for (std::size_t k = 1; k < n->children.size(); ++k) {
            const ENode* c = n->children[k];
            if (!isConstant(c)) continue;
            for (double v : c->constantValues())
                if (std::isinf(v))
                    throw std::invalid_argument(std::string("The objective's ") + name + " has the value " +
                                                (v > 0 ? "inf" : "-inf") + " in its argument " +
                                                std::to_string(k + 1) +
                                                ": a weight must be finite (state a hard limit as a constraint)");
        }
    }
}

bool problemHasNaN(const ASTProblem& p) {
    if (p.objective != nullptr && containsNaN(p.objective)) return true;
    for (const ENode* c : p.constraints)
        if (containsNaN(c)) return true;
    return infiniteAtEveryPoint(p.objective);
}

bool containsNaN(const ENode* node) {
    if (node == nullptr) return false;
    return anyDistinctNode(node, [](const ENode* n) {
        if (!isDenseConstant(n) && !isSparseConstant(n) && !isScalarConstant(n)) return false;
        // The stored entries only: the zeros a sparse constant leaves out
        // are no NaN, and laying them out would cost its whole shape.
        return constantHasNaN(n);
    });
}

bool hasNegativeRadiusBall(const ENode* node) {
    if (node == nullptr) return false;
    return anyDistinctNode(node, [](const ENode* n) {
        if (!isFunNode(n) || (n->funType != kFunIndicatorNorm && n->funType != kFunIndicatorSOC)) return false;
        if (n->children.size() < 2 || !isScalarConstant(n->children[1])) return false;
        return getDouble(n->children[1]) < -1e-30;
    });
}

// Compares the affine forms of the scalar ">= 0" constraints directly: a
// pair contradicts when the variable parts cancel and the constants add up
// below 0 by more than a rounding (RoundingTolerance.h).  Forms are looked up by their coefficients, so the pass costs
// one linearisation per constraint rather than one simplification per pair.
void ASTProblem::checkPairwiseInfeasible() {
    if (infeasible) return;
    std::map<Coefficients, double> leastConstant;
    for (const ENode* c : constraints) {
        checkCallDeadline("while pairing inequalities");
        if (!isExprNode(c) || c->exprOP != kOpGeZero || !isScalar(c) || c->children.empty()) continue;
        const ScalarAffineForm f = scalarAffineForm(c->children[0]);
        if (!f.linear) continue;
        auto partner = leastConstant.find(negated(f.terms));
        // The two constants add up below 0 by more than a rounding at their
        // size: 0.3 - x >= 0 with x - 0.1 - 0.2 >= 0 is met at x = 0.3.
        if (partner != leastConstant.end() &&
            exceedsBeyondRounding(0.0, partner->second + f.constant, std::max(std::fabs(partner->second), std::fabs(f.constant)))) {
            infeasible = true;
            return;
        }
        auto [it, fresh] = leastConstant.emplace(f.terms, f.constant);
        if (!fresh && f.constant < it->second) it->second = f.constant;
    }
}

void ASTProblem::removeImpliedConstraints() {
    std::vector<ENode*> kept;
    kept.reserve(constraints.size());
    for (ENode* c : constraints) {
        checkCallDeadline("while removing implied constraints");
        if (!constraintAlwaysHolds(*this, c)) kept.push_back(c);
    }
    constraints = std::move(kept);
}

void ASTProblem::detectInfeasibility() {
    if (problemHasNaN(*this)) {
        infeasible = true;
        return;
    }
    if (someConstraintNeverHolds(*this)) infeasible = true;
    if (negativeRadiusAnywhere(*this) || singleElementsContradictBounds(*this) || equalitiesDisagree(*this) ||
        someRowMissesABall(*this)) {
        infeasible = true;
        return;
    }
    if (boundsCrossed(*this)) infeasible = true;
}

}  // namespace kp
