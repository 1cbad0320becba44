// The feasibility passes: contradicting pairs, constraints implied by the
// bounds, and the infeasibility tests on constants, bounds and equalities.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ASTProblemFeasibility.h"
#include "CAS/AST/ConstantEntries.h"
#include "CAS/AST/ENodeBounds.h"
#include "CAS/AST/ENodeEndFacts.h"
#include "CAS/AST/ENodeLinearity.h"
#include "CAS/AST/ENodePredicates.h"
#include "CAS/AST/ENodeVarForms.h"
#include "CAS/IntervalBounds.h"
#include "CAS/Linear.h"
#include "CAS/LinearCoefTable.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

// A sum of a pair below this is a contradiction, not rounding.
constexpr double kPairTolerance = 1e-8;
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

bool problemHasNaN(const ASTProblem& p) {
    if (p.objective != nullptr && containsNaN(p.objective)) return true;
    for (const ENode* c : p.constraints)
        if (containsNaN(c)) return true;
    return false;
}

bool containsNaN(const ENode* node) {
    if (node == nullptr) return false;
    for (ENode* n : const_cast<ENode*>(node)->nodeSet()) {
        if (!isDenseConstant(n) && !isSparseConstant(n) && !isScalarConstant(n)) continue;
        // The stored entries only: the zeros a sparse constant leaves out
        // are no NaN, and laying them out would cost its whole shape.
        if (constantHasNaN(n)) return true;
    }
    return false;
}

bool hasNegativeRadiusBall(const ENode* node) {
    if (node == nullptr) return false;
    for (ENode* n : const_cast<ENode*>(node)->nodeSet()) {
        if (!isFunNode(n) || (n->funType != kFunIndicatorNorm && n->funType != kFunIndicatorSOC)) continue;
        if (n->children.size() < 2 || !isScalarConstant(n->children[1])) continue;
        if (getDouble(n->children[1]) < -1e-30) return true;
    }
    return false;
}

// Compares the affine forms of the scalar ">= 0" constraints directly: a
// pair contradicts when the variable parts cancel and the constants add up
// below -1e-8.  Forms are looked up by their coefficients, so the pass costs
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
        if (partner != leastConstant.end() && partner->second + f.constant < -kPairTolerance) {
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
    if (negativeRadiusAnywhere(*this) || singleElementsContradictBounds(*this) || equalitiesDisagree(*this)) {
        infeasible = true;
        return;
    }
    if (boundsCrossed(*this)) infeasible = true;
}

}  // namespace kp
