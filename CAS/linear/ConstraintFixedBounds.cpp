// Rewrites of a kp::Constraint from what is known about its variables:
// fixed elements moved into the bounds, bounds narrowed by the intervals of
// the variables, and coefficients moved from one variable to another.
#include <limits>
#include <utility>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

MemoryRanges rangesOf(const Var& v) { return MemoryRanges{v.memory(), v.ranges()}; }

// The range [low, high] of a sum of s * x terms (plus the form's constant,
// 0 once normalised) over the intervals of the variables; false when some
// variable has no interval.
bool formRange(const Linear& f, const VarIntervalMap& intervals, double& low, double& high) {
    low = f.constant;
    high = f.constant;
    for (const LinTerm& t : f.terms) {
        auto it = intervals.find(t.var);
        if (it == intervals.end()) return false;
        const double s = t.scalarCoef();
        // A zero coefficient adds nothing; 0 * infinity would add NaN.
        if (s == 0.0) continue;
        const auto [l, u] = it->second;
        if (s > 0.0) {
            low += s * l;
            high += s * u;
        } else {
            low += s * u;
            high += s * l;
        }
    }
    return true;
}

}  // namespace

bool Constraint::moveConstantToBounds(const FixedValueMap& fixed) {
    double d = form.substituteFixed(fixed);
    if (form.constant != 0.0) {
        d += form.constant;
        form.constant = 0.0;
    }
    if (d != 0.0) {
        const double l = lo->at(0, 0), h = hi->at(0, 0);
        if (l > -kInf) lo = makeCheckedScalarValue(l - d);
        if (h < kInf) hi = makeCheckedScalarValue(h - d);
    }
    if (isInfeasible()) return false;
    // Without terms the form is the value 0, which must lie in the shifted
    // bounds: a constraint whose every variable is fixed holds or fails as
    // a whole.
    if (form.terms.empty()) return isAlwaysSatisfied();
    return true;
}

bool Constraint::tightenByVarBounds(const VarIntervalMap& intervals) {
    if (!isScalarPlain()) return true;
    double low = 0.0, high = 0.0;
    if (!formRange(form, intervals, low, high)) return true;
    const double L = lo->at(0, 0), U = hi->at(0, 0);
    double newLo = 1.0, newHi = 0.0;
    const bool canHold = low <= high && L <= U && ((L <= low && low <= U) || (low <= L && L <= high));
    if (canHold) {
        newLo = L > low ? L : low;
        newHi = U < high ? U : high;
    }
    if (newLo > newHi) return false;
    lo = makeCheckedScalarValue(newLo);
    hi = makeCheckedScalarValue(newHi);
    return true;
}

Constraint Constraint::moveVarEntries(const Var& x, const Var& y) const {
    Constraint out(lo, form.moveVarEntries(rangesOf(x), rangesOf(y)), hi);
    out.coverState = coverState;
    return out;
}

}  // namespace kp
