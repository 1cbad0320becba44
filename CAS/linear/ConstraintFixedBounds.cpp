// Rewrites of a kp::Constraint from what is known about its variables:
// fixed elements moved into the bounds, bounds narrowed by the intervals of
// the variables, and coefficients moved from one variable to another.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/values/RoundingTolerance.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

MemoryRanges rangesOf(const Var& v) { return MemoryRanges{v.memory(), v.ranges()}; }

// The range [low, high] of a sum of s * x terms (plus the form's constant,
// 0 once normalised) over the intervals of the variables, and in `size` the
// largest finite magnitude summed (the scale of its rounding); false when
// some variable has no interval.
bool formRange(const Linear& f, const VarIntervalMap& intervals, double& low, double& high, double& size) {
    low = f.constant;
    high = f.constant;
    size = finiteSize(f.constant);
    for (const LinTerm& t : f.terms) {
        auto it = intervals.find(t.var);
        if (it == intervals.end()) return false;
        const double s = t.scalarCoef();
        // A zero coefficient adds nothing; 0 * infinity would add NaN.
        if (s == 0.0) continue;
        const auto [l, u] = it->second;
        const double a = s > 0.0 ? s * l : s * u, b = s > 0.0 ? s * u : s * l;
        low += a;
        high += b;
        size = std::max({size, finiteSize(a), finiteSize(b)});
    }
    return true;
}

}  // namespace

bool Constraint::moveConstantToBounds(const FixedValueMap& fixed) {
    // The shift is a sum of products of the fixed values; it rounds at
    // their size, and the shifted sides at the size of the shift and of
    // the sides.
    double summed = 0.0;
    double d = form.substituteFixed(fixed, &summed);
    if (form.constant != 0.0) {
        d += form.constant;
        summed = std::max(summed, finiteSize(form.constant));
        form.constant = 0.0;
    }
    const double l = lo->at(0, 0), h = hi->at(0, 0);
    const double size = std::max({summed, finiteSize(d), finiteSize(l), finiteSize(h)});
    if (d != 0.0) {
        if (l > -kInf) lo = makeCheckedScalarValue(l - d);
        if (h < kInf) hi = makeCheckedScalarValue(h - d);
    }
    if (lo->isScalarShape() && hi->isScalarShape()) {
        double L = lo->at(0, 0), U = hi->at(0, 0);
        if (exceedsBeyondRounding(L, U, size)) return false;
        // Without terms the form is the value 0, which must lie in the
        // shifted bounds: a constraint whose every variable is fixed holds or
        // fails as a whole.
        if (form.terms.empty()) {
            if (exceedsBeyondRounding(L, 0.0, size) || exceedsBeyondRounding(0.0, U, size)) return false;
            // It holds: the sides take 0 in, so that the later tests, which
            // no longer know the size of what was summed, see it hold too.
            lo = makeCheckedScalarValue(std::min(L, 0.0));
            hi = makeCheckedScalarValue(std::max(U, 0.0));
            return true;
        }
        if (L > U) {
            meetCrossedBounds(L, U);
            lo = makeCheckedScalarValue(L);
            hi = makeCheckedScalarValue(U);
        }
        return true;
    }
    if (isInfeasible()) return false;
    if (form.terms.empty()) return isAlwaysSatisfied();
    return true;
}

bool Constraint::tightenByVarBounds(const VarIntervalMap& intervals) {
    if (!isScalarPlain()) return true;
    double low = 0.0, high = 0.0, size = 0.0;
    if (!formRange(form, intervals, low, high, size)) return true;
    const double L = lo->at(0, 0), U = hi->at(0, 0);
    if (std::isnan(low) || std::isnan(high) || std::isnan(L) || std::isnan(U)) return false;
    // The form's range and the sides are each in order, and they meet, all
    // up to a rounding at the size of what was summed.
    double newLo = L > low ? L : low, newHi = U < high ? U : high;
    if (exceedsBeyondRounding(low, high, size) || exceedsBeyondRounding(L, U, size) ||
        exceedsBeyondRounding(newLo, newHi, size))
        return false;
    meetCrossedBounds(newLo, newHi);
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
