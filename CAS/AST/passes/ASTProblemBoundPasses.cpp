// The last two passes: an objective unbounded below, and solving by the
// bounds alone.
//
// Both only ever claim what they can show.  Unboundedness is claimed for a
// linear objective with a coefficient whose variable is free in the
// falling direction, or for a scalar objective in which every variable
// element occurs once: interval bounds of such an expression are its exact
// range, so a lower bound of -infinity is a real one (abs(x) - x, where x
// occurs twice, has the interval (-inf, +inf) but is never below 0), or
// when a piece of negative weight outgrows the rest along a ray the
// constraints admit (UnboundedRay.h).
// "Solved" is claimed only when no constraint other than a variable bound
// remains, and only after the chosen point has been checked: every
// remaining constraint holds there, the objective's value there equals its
// lower bound over the whole box, and every other element takes the finite
// value fillUnusedSolution would give it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/forms/ENodeVarForms.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/passes/ASTProblemFeasibility.h"
#include "CAS/AST/passes/UnboundedRay.h"
#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/IntervalBounds.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Agreement of the objective's value with its lower bound, relative.
constexpr double kValueTolerance = 1e-9;
// Walks of the structural tests stop this deep and answer on the safe side.
constexpr int kMaxWalkDepth = 200;
// Paths the single-occurrence test follows before it gives up.
constexpr int kMaxPaths = 100000;

bool isIndicatorKind(const ENode* n) {
    return isFunNode(n) &&
           (n->funType == kFunIndicatorPSD || n->funType == kFunIndicatorNorm || n->funType == kFunIndicatorSOC);
}

bool isSumNode(const ENode* n) { return isExprNode(n) && (n->exprOP == kOpAdd || n->exprOP == kOpSum); }

bool isNearMinusOne(const ENode* n) {
    return n != nullptr && isScalarConstant(n) && std::fabs(getDouble(n) + 1.0) <= 1e-8;
}

// A negation, or an element-wise product with -1 first or last.
bool isNegatedForm(const ENode* n) {
    if (!isExprNode(n)) return false;
    if (n->exprOP == kOpNeg) return true;
    if ((n->exprOP != kOpElemMul && n->exprOP != kOpElemMulN) || n->children.empty()) return false;
    return isNearMinusOne(n->children.front()) || isNearMinusOne(n->children.back());
}

// A square (or Gram quadratic) that enters the objective with a positive
// sign: its growth may stop a fall elsewhere.  Each (node, sign) is looked
// at once, so shared subtrees cost one visit; too deep to tell counts as
// found, which keeps the verdict back.
class PositiveSquareSearch {
public:
    bool run(const ENode* v, int s, int depth) {
        if (depth > kMaxWalkDepth) return true;
        while (v != nullptr) {
            if (isFunNode(v) && (v->funType == kFunSquare || v->funType == kFunGQuad) && s > 0) return true;
            const ENode* inner = scaledOperand(v, s);
            if (inner == nullptr) break;
            v = inner;
        }
        if (v == nullptr || !seen_.emplace(v, s).second) return false;
        const int childSign = isNegatedForm(v) && v->exprOP != kOpElemMulN ? -s : s;
        for (const ENode* c : v->children)
            if (run(c, childSign, depth + 1)) return true;
        return false;
    }

private:
    // For c1 .* ... .* v with scalar constants c1 ...: v, and s flipped
    // when their product is negative; null for any other node.
    static const ENode* scaledOperand(const ENode* v, int& s) {
        if (!isExprNode(v) || v->exprOP != kOpElemMulN || v->children.size() < 2) return nullptr;
        double p = 1.0;
        for (std::size_t k = 0; k + 1 < v->children.size(); ++k) {
            if (!isScalarConstant(v->children[k])) return nullptr;
            p *= getDouble(v->children[k]);
        }
        if (p < 0) s = -s;
        return v->children.back();
    }

    std::set<std::pair<const ENode*, int>> seen_;
};

bool hasPositiveSquare(const ENode* v) { return PositiveSquareSearch().run(v, 1, 0); }

template <class Pred>
bool anyNode(const ENode* root, Pred pred) {
    if (root == nullptr) return false;
    return anyDistinctNode(root, pred);
}

bool containsIndicator(const ENode* n) { return anyNode(n, isIndicatorKind); }

bool containsExpOrLog(const ENode* n) {
    return anyNode(n, [](const ENode* m) {
        return isFunNode(m) && (m->funType == kFunExp || m->funType == kFunLog || m->funType == kFunNegLog ||
                                m->funType == kFunLogistic);
    });
}

bool containsMatrixProduct(const ENode* n) {
    return anyNode(n, [](const ENode* m) { return isExprNode(m) && m->exprOP == kOpMatMul; });
}

std::set<Var> varsOf(const ENode* n) {
    std::set<Var> out;
    if (n != nullptr) n->collectVars(out);
    return out;
}

bool sharesVar(const std::set<Var>& a, const std::set<Var>& b) {
    for (const Var& v : a)
        if (b.count(v) != 0) return true;
    return false;
}

// ---- unboundedness --------------------------------------------------------

// Element kinds whose interval is the range of a continuous function of
// one argument.  The Gram quadratic counts too: over a scalar argument (the
// only kind this test lets through) it is q x^2 with a constant q, which
// simplification makes of every square.
bool isRangeExactKind(int kind) {
    switch (kind) {
        case kFunGQuad:
        case kFunAbs: case kFunExp: case kFunPower: case kFunNegRoot: case kFunHuber: case kFunSquaredHinge:
        case kFunLog: case kFunNegLog: case kFunLogistic: case kFunNegEntropy: case kFunInverse:
        case kFunSquare: case kFunSqrt: case kFunBathtub: case kFunSquaredBathtub: case kFunScalene:
            return true;
        default: return false;
    }
}

bool isRangeExactOp(const ENode* n) {
    switch (n->exprOP) {
        case kOpParen: case kOpNeg: case kOpTranspose: case kOpAdd: case kOpSub: case kOpSum: case kOpElemMul:
        case kOpElemMulN: case kOpMatMul: case kOpSumAll:
            return true;
        case kOpDiv:
            // Only by a constant clear of 0: a divisor that may be 0 gives
            // "nothing known", which is no range.
            return n->children.size() == 2 && isScalarConstant(n->children[1]) &&
                   std::fabs(getDouble(n->children[1])) > 1e-30;
        default: return false;
    }
}

// Every node is scalar, built from range-exact operations, and every
// variable element occurs on one path only.
bool everyElementOccursOnce(const ENode* root) {
    std::set<std::pair<Memory, std::int64_t>> seen;
    std::vector<const ENode*> stack{root};
    int paths = 0;
    while (!stack.empty()) {
        const ENode* n = stack.back();
        stack.pop_back();
        if (n == nullptr || ++paths > kMaxPaths) return false;
        if (isConstant(n)) continue;
        if (!isScalar(n)) return false;
        if (n->type == kVarNode) {
            if (n->getData() == nullptr) return false;
            const Var& x = *static_cast<const Var*>(n->getData());
            const std::vector<std::int64_t> idx = x.elementIndices();
            if (idx.size() != 1 || !seen.emplace(x.memory(), idx[0]).second) return false;
            continue;
        }
        if (n->type == kExprNode ? !isRangeExactOp(n) : !(n->type == kFunNode && isRangeExactKind(n->funType)))
            return false;
        for (const ENode* c : n->children) stack.push_back(c);
    }
    return true;
}

// A linear objective falls without end when some element with a non-zero
// coefficient is free in the direction that lowers it.
bool linearObjectiveFalls(const ASTProblem& p, const ENode* objective) {
    const ScalarAffineForm f = scalarAffineForm(objective);
    if (!f.linear) return false;
    for (const auto& [storage, index, coefficient] : f.terms) {
        const auto i = static_cast<std::size_t>(index);
        if (coefficient > 0 && p.lowerOf(storage, i) <= -kInfiniteBound) return true;
        if (coefficient < 0 && p.upperOf(storage, i) >= kInfiniteBound) return true;
    }
    return false;
}

bool objectiveIsIndicatorTerm(const ENode* objective) {
    if (isIndicatorKind(objective)) return true;
    if (!isSumNode(objective)) return false;
    return std::any_of(objective->children.begin(), objective->children.end(), isIndicatorKind);
}

// ---- presolve by bounds ---------------------------------------------------

// The linear argument of a function that is smallest where it is 0 and
// grows with its distance from 0.
const ENode* findMonotoneArgument(const ENode* n) {
    if (!isFunNode(n) || n->children.size() != 1 || !isLinear(n->children[0])) return nullptr;
    switch (n->funType) {
        case kFunSquare: case kFunAbs: case kFunHuber: case kFunNorm: case kFunBathtub: return n->children[0];
        default: return nullptr;
    }
}

const ENode* monotoneArgumentOf(const ENode* objective) {
    if (const ENode* g = findMonotoneArgument(objective)) return g;
    const bool reduction = isSumNode(objective) || (isFunNode(objective) && objective->funType == kFunSumFor) ||
                           (isExprNode(objective) && objective->exprOP == kOpSumAll);
    if (reduction && objective->children.size() == 1) return findMonotoneArgument(objective->children[0]);
    const bool product = isExprNode(objective) && (objective->exprOP == kOpElemMulN ||
                                                   objective->exprOP == kOpElemMul || objective->exprOP == kOpMatMul);
    if (!product || objective->children.size() != 2) return nullptr;
    const ENode* v = isConstant(objective->children[0])   ? objective->children[1]
                     : isConstant(objective->children[1]) ? objective->children[0]
                                                          : nullptr;
    if (v == nullptr) return nullptr;
    // A scale by a negative constant turns the minimum into a maximum.
    const ENode* scale = v == objective->children[1] ? objective->children[0] : objective->children[1];
    if (!isScalarConstant(scale) || getDouble(scale) < 0) return nullptr;
    if (const ENode* g = findMonotoneArgument(v)) return g;
    if (isExprNode(v) && v->exprOP == kOpSumAll && v->children.size() == 1) return findMonotoneArgument(v->children[0]);
    return nullptr;
}

// Whether the objective's shape lets the monotone reading go ahead
// without every element being free (the shapes that need the free-element
// guard first).
bool needsFreeGuard(const ENode* objective) {
    if (isLinear(objective) || containsExpOrLog(objective)) return true;
    if (isSumNode(objective) && objective->children.size() >= 2) {
        std::set<Var> seen;
        for (const ENode* t : objective->children) {
            if (t == nullptr || isLinear(t) || isConstant(t)) continue;
            const std::set<Var> vars = varsOf(t);
            if (sharesVar(vars, seen)) return true;
            seen.insert(vars.begin(), vars.end());
        }
    }
    return (isFunNode(objective) && objective->children.size() >= 2) || containsMatrixProduct(objective);
}

// A pass over every element of a large variable looks at the call's
// deadline as it goes.
constexpr const char* kPassesDeadlineText = "during the problem passes";

// Per storage element of g, +1 / -1 when every coefficient it has in g is
// positive / negative, 0 when they are mixed.
std::map<std::pair<Memory, int>, int> coefficientSigns(const Linear& g) {
    std::map<std::pair<Memory, int>, int> out;
    const Memory& cm = constantMemory();
    for (const LinearCoefEntry& e : g.toTriplets().entries) {
        pollCallDeadline(kPassesDeadlineText);
        if (e.memory == cm) continue;
        const int s = e.value > 0 ? 1 : (e.value < 0 ? -1 : 0);
        auto [it, fresh] = out.emplace(std::make_pair(e.memory, e.index), s);
        if (!fresh && it->second != s) it->second = 0;
    }
    return out;
}

double scalarCoefficient(const Linear& g, const Memory& m, int index) {
    double w = 0.0;
    for (const LinearCoefEntry& e : g.toTriplets().entries)
        if (e.memory == m && e.index == index) w += e.value;
    return w;
}

bool isFree(double lo, double up) { return lo < -kInfiniteBound && up > kInfiniteBound; }

// The value fillUnusedSolution gives an element from its bounds.
double restingValue(double lo, double up) {
    const bool hasLo = lo > -kInfiniteBound, hasUp = up < kInfiniteBound;
    if (hasLo && hasUp) return (lo + up) / 2.0;
    if (hasUp) return up;
    if (hasLo) return lo;
    return 0.0;
}

using Point = std::map<std::pair<Memory, std::size_t>, double>;

// Fixes every element at its chosen value (objective elements) or its
// resting value (all others), checks the point, and keeps it only when
// every constraint holds there and the objective there is a point of value
// at most `bestPossible`.  Returns the objective value, or NaN when the
// point is refused (the bounds are then as they were).
double settleAt(ASTProblem& p, const Point& chosen, double bestPossible) {
    const std::map<Memory, VarBound> before = p.varBounds;
    for (auto& [storage, b] : p.varBounds)
        for (std::size_t i = 0; i < b.count(); ++i) {
            pollCallDeadline(kPassesDeadlineText);
            auto it = chosen.find({storage, i});
            const double v = it != chosen.end() ? it->second : restingValue(b.lower[i], b.upper[i]);
            b.lower[i] = b.upper[i] = v;
        }
    bool ok = true;
    for (const ENode* c : p.constraints)
        if (!isPointIntervalAt(bounds(p, c, false), 1.0)) ok = false;
    double value = std::numeric_limits<double>::quiet_NaN();
    if (ok && p.objective != nullptr) {
        const IntervalBounds I = bounds(p, p.objective, false);
        if (I.isValid()) {
            const double lo = lowerAt(I, 0, 0), hi = upperAt(I, 0, 0);
            const double tol = kValueTolerance * (1.0 + std::fabs(lo));
            if (std::isfinite(lo) && hi - lo <= tol && lo <= bestPossible + tol) value = lo;
        }
    }
    if (std::isnan(value)) p.varBounds = before;
    return value;
}

// The value minimising f(g) for one element with sign w of its coefficient
// in g, or NaN when none can be named.
double chooseElement(double lo, double up, int w, double gmin, double gmax) {
    if (gmin >= 0) return w > 0 ? lo : (w < 0 ? up : std::nan(""));
    if (gmax <= 0) return w > 0 ? up : (w < 0 ? lo : std::nan(""));
    return std::nan("");
}

}  // namespace

void ASTProblem::checkUnbounded() {
    if (objective == nullptr) return;
    if (objectiveFallsAlongRay(*this, 1.0)) {
        unbounded = true;
        return;
    }
    const bool linear = isLinear(objective);
    if (!linear)
        for (const Var& v : collectVars())
            if (v.rows() != 1 || v.cols() != 1) return;
    if (objectiveIsIndicatorTerm(objective)) return;
    if (hasPositiveSquare(objective)) return;
    if (generatedCount < constraints.size() && sharesVar(collectObjectiveVars(), collectConstraintVars())) return;
    if (linear) {
        if (linearObjectiveFalls(*this, objective)) unbounded = true;
        return;
    }
    if (!everyElementOccursOnce(objective)) return;
    if (hasUnboundedBelow(bounds(*this, objective, false))) unbounded = true;
}

void ASTProblem::presolveByBounds() {
    const std::set<Var> V = collectObjectiveVars();
    // A constraint other than a bound couples variables in ways the bounds
    // do not show: the solver decides such problems.
    const bool onlyBounds =
        std::all_of(constraints.begin(), constraints.end(), [](const ENode* h) { return isVarGeZero(h) || isVarEqConstant(h); });
    if (!onlyBounds) return;
    // Every objective element fixed: the objective is known at that point.
    if (!V.empty() && allVarsFixed()) {
        if (objective->shape.size() > 2) return;
        const double v = settleAt(*this, {}, kInf);
        if (!std::isnan(v)) objectiveValue = v, solved = true;
        return;
    }
    if (objective != nullptr && containsIndicator(objective)) return;
    for (const Var& u : V)
        for (std::int64_t i : u.elementIndices()) {
            pollCallDeadline(kPassesDeadlineText);
            if (isFree(lowerOf(u.memory(), i), upperOf(u.memory(), i))) return;
        }
    if (objective == nullptr) return;
    if (isScalarConstant(objective)) {
        const double v = settleAt(*this, {}, getDouble(objective));
        if (!std::isnan(v)) objectiveValue = v, solved = true;
        return;
    }
    if (objective->shape.size() > 2) return;
    if (needsFreeGuard(objective))
        for (const Var& u : V)
            for (std::int64_t i : u.elementIndices())
                if (lowerOf(u.memory(), i) > -kInfiniteBound || upperOf(u.memory(), i) < kInfiniteBound) return;
    const IntervalBounds whole = bounds(*this, objective, false);
    if (!whole.isValid()) return;
    const double lo0 = lowerAt(whole, 0, 0);
    const ENode* g = monotoneArgumentOf(objective);
    if (g == nullptr) return;
    const IntervalBounds range = bounds(*this, g, false);
    if (!range.isValid()) return;
    double gmin = kInf, gmax = -kInf;
    const MatrixShape rs = intervalShape(range);
    for (int c = 0; c < rs.cols; ++c)
        for (int r = 0; r < rs.rows; ++r) {
            gmin = std::min(gmin, lowerAt(range, r, c));
            gmax = std::max(gmax, upperAt(range, r, c));
        }
    const Linear form = g->linearize();
    const auto signs = coefficientSigns(form);
    const bool oneElement = V.size() == 1 && V.begin()->elementIndices().size() == 1;
    Point chosen;
    for (const Var& u : V)
        for (std::int64_t i : u.elementIndices()) {
            pollCallDeadline(kPassesDeadlineText);
            const auto ui = static_cast<std::size_t>(i);
            const double lo = lowerOf(u.memory(), ui), up = upperOf(u.memory(), ui);
            if (isFixedAt(u.memory(), ui)) {
                chosen[{u.memory(), ui}] = lo;
                continue;
            }
            auto s = signs.find({u.memory(), static_cast<int>(i)});
            const int w = s == signs.end() ? 0 : s->second;
            double v = chooseElement(lo, up, w, gmin, gmax);
            if (std::isnan(v) && oneElement && gmin < 0 && gmax > 0) {
                // g crosses 0 inside the box: its root is the minimiser.
                const double a = scalarCoefficient(form, u.memory(), static_cast<int>(i));
                const ScalarAffineForm f = scalarAffineForm(g);
                if (f.linear && std::fabs(a) > 1e-15) {
                    const double root = -f.constant / a;
                    if (root >= lo - 1e-30 && root <= up + 1e-30) v = std::clamp(root, lo, up);
                }
            }
            if (!std::isfinite(v)) return;
            chosen[{u.memory(), ui}] = v;
        }
    const double v = settleAt(*this, chosen, lo0);
    if (std::isnan(v)) return;
    objectiveValue = v;
    solved = true;
}

}  // namespace kp
