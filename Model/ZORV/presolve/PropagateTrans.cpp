#include "Model/ZORV/presolve/PropagateTrans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>

#include "CAS/linear/LinTerm.h"
#include "CAS/storage/IndexRange.h"
#include "CAS/values/IntervalBounds.h"
#include "CAS/values/RoundingTolerance.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/verdicts/ConstrUnSatCheck.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Bounds at or beyond this size are missing.
constexpr double kMissingBound = 1e30;
// How much tighter a known interval must be than an indicator's own
// interval before the indicator counts as redundant.
constexpr double kRedundantMargin = 1e-8;

int elementCount(const Var& v) { return v.isEmpty() ? 0 : v.rows() * v.cols(); }
bool onOneElementStorage(const Var& v) { return !v.isEmpty() && v.memory().size == 1; }

bool isWholeLine(const std::pair<double, double>& I) { return I.first <= -kMissingBound && I.second >= kMissingBound; }

// A basic piece of one row on a one-element storage: the pieces whose
// indicator interval is an interval of one scalar.
const BasicPFun* scalarBasicPiece(const ProximalFunction& f) {
    const auto* b = dynamic_cast<const BasicPFun*>(&f);
    if (b == nullptr || b->rows() != 1 || !onOneElementStorage(b->firstVar())) return nullptr;
    return b;
}

// The one variable of a constraint, when it lies on a one-element storage.
const Var* soleOneElementVar(const std::set<Var>& vars) {
    if (vars.size() != 1 || !onOneElementStorage(*vars.begin())) return nullptr;
    return &*vars.begin();
}

bool isOneElementBoundSource(const Constraint& c) {
    const std::set<Var> vars = c.varSet();
    return c.form.hasOnlyScalarTerms() && soleOneElementVar(vars) != nullptr;
}

// One-element bounds stacked into one constraint of several rows.
bool isStackedOneElementBounds(const Constraint& c) { return OneElementRowsChecker().accepts(c); }

// The interval of x that a 1 x 1 constraint a * x + k in [lo, hi] gives.
// Missing bounds stay missing whatever the coefficient.
std::pair<double, double> intervalOf(const Constraint& c, double a, double k) {
    const double l = c.lo->at(0, 0), u = c.hi->at(0, 0);
    const bool hasLo = !c.hasNoLowerBound() && l > -kMissingBound;
    const bool hasHi = !c.hasNoUpperBound() && u < kMissingBound;
    // With a < 0 the lower bound of the form bounds x from above.
    const double fromLo = hasLo ? (l - k) / a : (a > 0.0 ? -kInf : kInf);
    const double fromHi = hasHi ? (u - k) / a : (a > 0.0 ? kInf : -kInf);
    return a > 0.0 ? std::make_pair(fromLo, fromHi) : std::make_pair(fromHi, fromLo);
}

// The coefficient of the sole variable of a scalar plain constraint (the sum
// over its terms); 0 when the constraint is of another shape.
double soleCoefficient(const Constraint& c) {
    if (c.rows() != 1 || c.cols() != 1 || !c.isScalarPlain()) return 0.0;
    double a = 0.0;
    for (const LinTerm& t : c.form.terms) a += t.scalarCoef();
    return std::isfinite(a) ? a : 0.0;
}

// Takes the single-variable bound constraints on one-element storages out
// of the model into the intervals; true when it took any.
bool takeBoundConstraints(RawModel& m, VarIntervalMap& intervals) {
    bool took = false;
    auto keep = [&](const Constraint& c) {
        if (c.rows() != 1) return true;
        const std::set<Var> vars = c.varSet();
        const Var* x = soleOneElementVar(vars);
        const double a = soleCoefficient(c);
        if (x == nullptr || a == 0.0) return true;
        const auto [lo, hi] = intervalOf(c, a, c.form.constant);
        intersectInterval(intervals, *x, lo, hi);
        took = true;
        return false;
    };
    m.constraints.erase(partitionConstraints(m.constraints.begin(), m.constraints.end(), keep), m.constraints.end());
    return took;
}

// The entries in variable order, so that what the step writes does not
// depend on the hashing.
std::vector<Var> sortedKeys(const VarIntervalMap& intervals) {
    std::vector<Var> keys;
    keys.reserve(intervals.size());
    for (const auto& entry : intervals) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The objective's part of one pass: indicator intervals of scalar basic
// pieces into the intervals, pinned elements of bound pieces into `found`;
// then the point intervals move to `found`.  2 for an empty interval.
int collectPieceIntervals(const RawModel& m, VarIntervalMap& intervals, FixedList& found) {
    for (const ProximalFunctionPtr& f : m.pieces) {
        pollPresolveDeadline();
        if (const BasicPFun* b = scalarBasicPiece(*f)) {
            const std::pair<double, double> I = indicatorBounds(*b);
            if (!isWholeLine(I)) intersectInterval(intervals, b->firstVar(), I.first, I.second);
        } else if (const auto* bounds = dynamic_cast<const VarBoundIndicator*>(f.get())) {
            for (const auto& pinned : bounds->fixedVars()) found.push_back(pinned);
        }
    }
    for (const Var& x : sortedKeys(intervals)) {
        pollPresolveDeadline();
        auto [lo, hi] = intervals.at(x);
        if (exceedsBeyondRounding(lo, hi)) return SOLVE_INFEASIBLE;
        if (hi <= lo + kIntervalTolerance) {
            // Ends crossed by a rounding fix the element between them.
            meetCrossedBounds(lo, hi);
            found.emplace_back(x, lo);
            intervals.erase(x);
        }
    }
    return 0;
}

// An indicator whose variable is known to lie strictly inside the
// indicator's own interval says nothing more than that known interval,
// which goes back into the model as a bound constraint (or a fixed value):
// the indicator becomes a zero piece on the same variable.
void dropRedundantIndicators(RawModel& m, const VarIntervalMap& intervals) {
    for (ProximalFunctionPtr& f : m.pieces) {
        pollPresolveDeadline();
        const auto* b = dynamic_cast<const BasicPFun*>(f.get());
        if (b == nullptr) continue;
        const auto known = intervals.find(b->firstVar());
        if (known == intervals.end()) continue;
        const auto [pieceLo, pieceHi] = indicatorBounds(*b);
        if (isWholeLine({pieceLo, pieceHi})) continue;
        const auto [lo, hi] = known->second;
        const bool inside = lo >= pieceLo && hi <= pieceHi;
        const bool tighter = lo > pieceLo + kRedundantMargin || hi < pieceHi - kRedundantMargin;
        if (inside && tighter) f = makeSharedBasicPFun(makeZeroPFunLike(*b));
    }
}

// The intervals that the enforcing scalar indicator pieces impose, per
// variable.
std::unordered_map<Var, std::vector<std::pair<double, double>>, VarHash> indicatorIntervals(const RawModel& m) {
    std::unordered_map<Var, std::vector<std::pair<double, double>>, VarHash> out;
    for (const ProximalFunctionPtr& f : m.pieces) {
        pollPresolveDeadline();
        const BasicPFun* b = scalarBasicPiece(*f);
        if (b == nullptr || !(b->weight > 0.0) || b->coef == nullptr || b->coef->isZero()) continue;
        const std::pair<double, double> I = indicatorBounds(*b);
        if (!isWholeLine(I)) out[b->firstVar()].push_back(I);
    }
    return out;
}

// The known intervals go back into the model as bound constraints, except
// where an indicator piece on the variable still holds it within the
// interval.  (The interval is the intersection of the indicators on the
// variable with the bound constraints taken out, so an indicator that
// implies it imposes exactly it, and a constraint would say it twice.)
void putBackIntervals(RawModel& m, const VarIntervalMap& intervals) {
    const auto imposed = indicatorIntervals(m);
    for (const Var& x : sortedKeys(intervals)) {
        pollPresolveDeadline();
        const auto [lo, hi] = intervals.at(x);
        const auto own = imposed.find(x);
        const bool held = own != imposed.end() && std::any_of(own->second.begin(), own->second.end(), [&, lo = lo, hi = hi](const auto& I) {
                              return I.first >= lo && I.second <= hi;
                          });
        if (!held) m.addConstraint(Constraint(lo, x, hi));
    }
}

// Moves the bound pieces to the end of the objective, as a two-ended
// exchange: each bound piece found from the front swaps with the last
// other piece found from the back.
PieceIter partitionBoundPiecesLast(PieceList& pieces) {
    auto isBound = [](const ProximalFunctionPtr& f) { return dynamic_cast<const VarBoundIndicator*>(f.get()) != nullptr; };
    auto first = pieces.begin(), last = pieces.end();
    while (true) {
        while (first != last && !isBound(*first)) ++first;
        if (first == last) break;
        --last;
        while (first != last && isBound(*last)) --last;
        if (first == last) break;
        std::iter_swap(first, last);
        ++first;
    }
    return first;
}

// Every bound piece loses the entries that pin an element (their values
// are among the fixed ones); a piece left without entries goes.
void dropPinnedBoundEntries(RawModel& m) {
    const PieceIter boundsBegin = partitionBoundPiecesLast(m.pieces);
    PieceList bounds(std::make_move_iterator(boundsBegin), std::make_move_iterator(m.pieces.end()));
    m.pieces.erase(boundsBegin, m.pieces.end());
    for (const ProximalFunctionPtr& f : bounds) {
        auto copy = std::static_pointer_cast<VarBoundIndicator>(f->clone());
        if (!copy->dropFixed()) m.pieces.push_back(std::move(copy));
    }
}

// Fixed elements that the objective still holds on parts no constraint
// touches are pinned there by a bound piece.
void pinFixedFreeParts(RawModel& m, const FixedVarValues& fixed) {
    std::map<Memory, std::map<std::uint64_t, double>> byStorage;
    for (const auto& [x, v] : fixed) byStorage[x.memory()][x.firstIndex()] = v;
    for (const Var& part : m.freeVarParts()) {
        const auto values = byStorage.find(part.memory());
        if (values == byStorage.end()) continue;
        IndexRangeList ranges = part.ranges();
        normalizeRanges(ranges);
        std::vector<std::int32_t> indices;
        std::vector<double> pinned;
        for (const IndexRange& r : ranges)
            for (std::uint64_t i = r.begin; i < r.end; ++i)
                if (const auto it = values->second.find(i); it != values->second.end()) {
                    indices.push_back(static_cast<std::int32_t>(i));
                    pinned.push_back(it->second);
                }
        if (indices.empty()) continue;
        m.addObjective(std::make_shared<VarBoundIndicator>(Var(part.memory(), rangesFromIndices(indices)), 0, pinned));
    }
}

// The value a one-term equality C * x + k = lo forces on its one-element
// variable x; false when the coefficient is zero.  Rows below the first
// must agree, else `contradicts` is set.
bool forcedValue(const Constraint& c, double& value, bool& contradicts) {
    const LinTerm& t = c.form.terms.front();
    const double k = c.form.constant;
    const int rows = c.rows();
    if (rows <= 1) {
        const double a = t.scalarCoef();
        if (a == 0.0) return false;
        value = (readOperand(*c.lo, 0, 0) - k) / a;
        return true;
    }
    const ValuePtr C = t.coefficientValue();
    const double a = readOperand(*C, 0, 0);
    if (a == 0.0) return false;
    value = (readOperand(*c.lo, 0, 0) - k) / a;
    for (int i = 1; i < rows; ++i)
        if (differBeyondRounding((readOperand(*c.lo, i, 0) - k) / readOperand(*C, i, 0), value, k))
            contradicts = true;
    return true;
}

bool isOneTermEquality(const Constraint& c) {
    return c.form.hasOnlyScalarTerms() && c.form.terms.size() == 1 && c.isEquality() &&
           elementCount(c.form.terms.front().var) == 1;
}

// Scalar equality indicators a * x - b = 0 with a not zero leave the
// objective; their values go to `found`.
void takeEqualityIndicators(RawModel& m, FixedList& found) {
    auto keep = [&](const ProximalFunction& f) {
        const auto* b = dynamic_cast<const BasicPFun*>(&f);
        if (b == nullptr || b->kind != kIndEq0Kind || b->rows() != 1 || f.vars.size() != 1) return true;
        if (!f.vars.front().isScalar() || b->scale == nullptr || b->scale->isZero()) return true;
        const double offset = b->offset != nullptr ? b->offset->at(0, 0) : 0.0;
        found.emplace_back(f.vars.front(), offset / b->scale->at(0, 0));
        return false;
    };
    m.pieces.erase(partitionPieces(m.pieces.begin(), m.pieces.end(), keep), m.pieces.end());
}

}  // namespace

void intersectInterval(VarIntervalMap& intervals, const Var& x, double lo, double hi) {
    const auto [it, inserted] = intervals.try_emplace(x, lo, hi);
    if (inserted) return;
    const auto [a, b] = it->second;
    // Each interval in order and the two overlapping, up to a rounding; ends
    // that cross by a rounding meet between them.  NaN ends are no order.
    const auto ordered = [](double l, double h) { return !std::isnan(l) && !std::isnan(h) && !exceedsBeyondRounding(l, h); };
    double l = std::max(a, lo), h = std::min(b, hi);
    if (ordered(a, b) && ordered(lo, hi) && ordered(l, h)) {
        meetCrossedBounds(l, h);
        it->second = {l, h};
    } else {
        it->second = {1.0, 0.0};
    }
}

bool PropagateTrans::check(const Model& model, const SolverParams&) {
    const RawModel& m = dynamic_cast<const RawModel&>(model);
    if (std::any_of(m.constraints.begin(), m.constraints.end(), isOneElementBoundSource)) return true;
    if (std::any_of(m.constraints.begin(), m.constraints.end(), isStackedOneElementBounds)) return true;
    for (const ProximalFunctionPtr& f : m.pieces) {
        pollPresolveDeadline();
        if (const BasicPFun* b = scalarBasicPiece(*f)) {
            const auto [lo, hi] = indicatorBounds(*b);
            if (lo > -kMissingBound || hi < kMissingBound) return true;
        } else if (const auto* bounds = dynamic_cast<const VarBoundIndicator*>(f.get())) {
            if (!bounds->fixedVars().empty()) return true;
        }
    }
    return false;
}

int PropagateTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    // Bounds of one element stacked into one constraint are read row by row.
    const OneElementRowsChecker stackedRows;
    for (const Constraint& c : m.constraints) {
        pollPresolveDeadline();
        if (stackedRows.accepts(c) && stackedRows.isUnsat(c)) return SOLVE_INFEASIBLE;
    }
    fixed.clear();
    substituted = 0;
    FixedList found;
    bool changed = true;
    while (changed) {
        changed = false;
        if (const int s = propagateBounds(m, found); s != 0) return s;
        if (const int s = takeOneTermEqualities(m, found, changed); s != 0) return s;
        takeEqualityIndicators(m, found);
        if (const int s = mergeFixedValues(found); s != 0) return s;
    }
    dropPinnedBoundEntries(m);
    if (const int s = m.fixVariables(fixed); s != 0) return s;
    pinFixedFreeParts(m, fixed);
    return 0;
}

int PropagateTrans::propagateBounds(RawModel& m, FixedList& found) {
    VarIntervalMap intervals;
    while (true) {
        const bool took = takeBoundConstraints(m, intervals);
        if (const int s = collectPieceIntervals(m, intervals, found); s != 0) return s;
        if (!intervals.empty()) {
            if (const int s = m.checkConstraintsAgainst(intervals); s != 0) return s;
            dropRedundantIndicators(m, intervals);
        }
        if (const int s = mergeFixedValues(found); s != 0) return s;
        // Substituting the same values again would only re-normalise the
        // model, which apply does once more at its end anyway.
        if (fixed.size() != substituted) {
            substituted = fixed.size();
            if (const int s = m.fixVariables(fixed); s != 0) return s;
        }
        if (!took) break;
    }
    putBackIntervals(m, intervals);
    return 0;
}

int PropagateTrans::takeOneTermEqualities(RawModel& m, FixedList& found, bool& changed) {
    bool contradicts = false;
    auto keep = [&](const Constraint& c) {
        double value = 0.0;
        if (!isOneTermEquality(c) || !forcedValue(c, value, contradicts)) return true;
        found.emplace_back(c.form.terms.front().var, value);
        changed = true;
        return false;
    };
    m.constraints.erase(partitionConstraints(m.constraints.begin(), m.constraints.end(), keep), m.constraints.end());
    return contradicts ? SOLVE_INFEASIBLE : 0;
}

int PropagateTrans::mergeFixedValues(const FixedList& found) {
    for (const auto& [x, v] : found) {
        const auto [it, inserted] = fixed.try_emplace(x, v);
        if (!inserted && differBeyondRounding(it->second, v)) return SOLVE_INFEASIBLE;
        it->second = v;
    }
    return 0;
}

KPSolution& PropagateTrans::postsolve(KPSolution& solution) {
    for (const auto& [x, v] : fixed) {
        const Memory& M = x.memory();
        if (M.size == 1) {
            solution.scalarValues.try_emplace(M, v);
            continue;
        }
        std::vector<double>& values = solution.vectorValues[M];
        if (values.size() < static_cast<std::size_t>(M.size)) values.resize(static_cast<std::size_t>(M.size), 0.0);
        const std::uint64_t i = x.firstIndex();
        if (i < values.size()) values[i] = v;
    }
    return solution;
}

std::shared_ptr<ModelTransfer> makePropagateTrans() { return std::make_shared<PropagateTrans>(); }

}  // namespace kp
