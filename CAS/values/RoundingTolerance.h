// The one rule by which the presolve tells a contradiction from a rounding.
//
// Bounds, fixed values and sides that the presolve derives (b / a of a row,
// a side shifted by the fixed part of a form, the range of a form over the
// variables' intervals) carry the rounding of the arithmetic that made
// them: 3 x <= 1 and 6 x >= 2 give 1/3 as 1 / 3 and as 2 / 6, and a
// feasible model whose rows pin one point can give two bounds of that point
// that cross by a unit in the last place.  Two quantities p and q are taken
// to differ only when they differ by more than
//
//     kRoundingAbsolute + kRoundingRelative * max(|p|, |q|, scale)
//
// the rule the final check of a success applies to the caller's rows
// (an absolute part and one relative to the sizes compared).  `scale` is the
// size of the quantities a derived value was summed from, where that sum
// may cancel (the terms of a form's range): the rounding is relative to
// them, not to the small result.  A contradiction within the tolerance is no
// contradiction, and a caller that then needs one value takes the crossed
// bounds as one point (meetCrossedBounds), so that later steps never see an
// empty interval.
#pragma once

#include <algorithm>
#include <cmath>

namespace kp {

inline constexpr double kRoundingAbsolute = 1e-9;
inline constexpr double kRoundingRelative = 1e-9;

// The size a value adds to the tolerance: an infinite or NaN one adds
// nothing, so infinite bounds compare as they are.
inline double finiteSize(double v) { return std::isfinite(v) ? std::fabs(v) : 0.0; }

// The largest difference of p and q that rounding may explain.
inline double roundingTolerance(double p, double q, double scale = 0.0) {
    return kRoundingAbsolute + kRoundingRelative * std::max({finiteSize(p), finiteSize(q), finiteSize(scale)});
}

// p exceeds q by more than a rounding: lower p above upper q is a real
// contradiction.  False when either is NaN.
inline bool exceedsBeyondRounding(double p, double q, double scale = 0.0) {
    return p > q + roundingTolerance(p, q, scale);
}

// p and q differ by more than a rounding (either way).  False when either is
// NaN.
inline bool differBeyondRounding(double p, double q, double scale = 0.0) {
    return exceedsBeyondRounding(p, q, scale) || exceedsBeyondRounding(q, p, scale);
}

// A lower bound lo above the upper bound hi by no more than a rounding (the
// caller has ruled out a real contradiction) becomes with hi the one point
// between them, so that the interval is a point and never empty.  Bounds
// in order stay as they are.
inline void meetCrossedBounds(double& lo, double& hi) {
    if (!(lo > hi)) return;
    const double mid = lo + (hi - lo) * 0.5;
    lo = hi = mid;
}

}  // namespace kp
