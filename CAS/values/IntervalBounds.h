// Element-wise interval bounds of a matrix-valued expression.
//
// An IntervalBounds says, for every element (i, j) of an expression, that the
// element lies in [lower(i, j), upper(i, j)].  The bounds of expression nodes
// are computed from these records to drop constraints that always hold, to
// find constraints that can never hold and to tighten variable bounds.  This
// header holds the record, its constructors, its tests and the operations
// that are linear in the bounds; CAS/values/IntervalArith.h holds the products,
// reciprocals, absolute values and truth intervals.
//
// Shape.  Each bound has the interval's shape or is 1 x 1 and then stands
// for every element.  The interval's shape is lower's shape, or upper's when
// lower is 1 x 1 (intervalShape).  Bounds are read with lowerAt / upperAt,
// which broadcast a 1 x 1 bound and never read outside a bound's own extent.
//
// Three states an interval can be in, and what each means to a caller:
//  - valid (IntervalBounds::isValid): both bounds present and usable; the
//    element-wise statements hold.
//  - absent or otherwise not valid: NOTHING IS KNOWN about the elements.
//    Every test answers false (in particular isEmptyInterval: an unknown
//    interval is never taken for one that can never be met), the linear
//    operations and the truth intervals leave it as it is, and the
//    arithmetic of IntervalArith.h gives an absent result again.
//  - empty: valid, with some element whose lower exceeds its upper by more
//    than kIntervalTolerance (emptyInterval builds lower 1, upper 0).  The
//    expression has no admissible value at all.
//
// Infinite ends.  unboundedInterval holds the IEEE infinities, and
// hasUnboundedBelow looks for -infinity only.  The reciprocal of
// IntervalArith.h marks an end it makes unbounded by +-kIntervalInfinity
// (1e30) instead; callers treat an end of that size as unbounded.
//
// A bound that is not a number (0 * infinity after scaleInterval by 0, for
// instance) is read as "not known": no test counts such an element as
// empty, as a point or as non-negative, and a truth interval over it says
// "may or may not hold".
//
// Sharing.  Bound values are shared (copyValuePair copies the pointers).
// The operations here replace a bound by a new value and never write into
// one, except reshapeInterval, which fills the new matrices it makes.
// Exceptions of the value arithmetic (kp::DimConsistentException when the
// shapes of addScaledInterval's two intervals do not meet) pass through; a
// bound replaced before the failing step stays replaced.
//
// Not thread-safe: new values draw ids from valueIdCounter.
#pragma once

#include "CAS/Value.h"

namespace kp {

// Differences up to this size count as equality in the tests below.
inline constexpr double kIntervalTolerance = 1e-30;
// The end the reciprocal gives where it makes a bound unbounded.
inline constexpr double kIntervalInfinity = 1e30;

struct IntervalBounds {
    ValuePtr lower;
    ValuePtr upper;

    // Both bounds present, flagged valid, dimension-consistent, and of equal
    // shapes or one of them 1 x 1.
    static bool isValid(const IntervalBounds& I);
    bool isValid() const { return isValid(*this); }
};

// Not valid: nothing is known about the elements.
inline bool isUnknownInterval(const IntervalBounds& I) { return !IntervalBounds::isValid(I); }

// lower's shape, or upper's when lower is 1 x 1 or absent; 1 x 1 when both
// are absent.
MatrixShape intervalShape(const IntervalBounds& I);
// Element (i, j) of a bound of a valid interval, (i, j) inside the
// interval's shape or a shape it broadcasts to: a 1 x 1 bound is read at
// (0, 0) and an index along a dimension of size 1 at 0, so no read leaves
// the bound.
double lowerAt(const IntervalBounds& I, int i, int j);
double upperAt(const IntervalBounds& I, int i, int j);

// New dense double bounds of the shape: [-inf, +inf], [x, x] (two separate
// matrices) and [1, 0].
IntervalBounds unboundedInterval(const MatrixShape& shape);
IntervalBounds pointInterval(const MatrixShape& shape, double x);
IntervalBounds emptyInterval(const MatrixShape& shape);
// The same two bound values, shared.
IntervalBounds copyValuePair(const IntervalBounds& I);

// Each test reads every element of the interval's shape and is false for an
// interval that is not valid.
// Some element has lower > upper + kIntervalTolerance.
bool isEmptyInterval(const IntervalBounds& I);
// Every element has |lower - upper| <= kIntervalTolerance.
bool isPointInterval(const IntervalBounds& I);
// Every lower and every upper element equals x exactly.
bool isPointIntervalAt(const IntervalBounds& I, double x);
// Every element has lower <= upper + tolerance and lower >= -tolerance.
bool isNonNegativeInterval(const IntervalBounds& I);
// Some lower element is -infinity (not -kIntervalInfinity).
bool hasUnboundedBelow(const IntervalBounds& I);

// In place; nothing happens when I (or other) is not valid.
// I := a * I; a negative factor swaps the ends; a NaN factor changes
// nothing.  Scaling by 0 multiplies the bounds through, so an infinite end
// becomes NaN (not known).
void scaleInterval(IntervalBounds& I, double a);
// I := -I.
void negateInterval(IntervalBounds& I);
// I := I + x * other; x equal to 0 or NaN changes nothing.
void addScaledInterval(IntervalBounds& I, double x, const IntervalBounds& other);
// Both bounds transposed.
void transposeInterval(IntervalBounds& I);
// Row-major reshape: element k of I in row-major order becomes element k of
// the target in row-major order (the order of reshape in expression trees,
// unlike valueReshape's column-major order).  The bounds become new dense
// matrices.  A target whose element count differs from the interval's says
// nothing about its elements: I becomes unboundedInterval(shape), and no
// element is read or written out of place.
void reshapeInterval(IntervalBounds& I, const MatrixShape& shape);

}  // namespace kp
