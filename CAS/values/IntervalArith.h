// Non-linear operations on interval bounds: element-wise product,
// reciprocal, absolute value, and the truth intervals of x >= 0 and x == 0.
//
// The record, its states (valid / absent = unknown / empty) and the element
// reads are those of CAS/values/IntervalBounds.h.  None of these operations writes
// into a bound value of its arguments; they build new bounds.
//
// Infinite ends.  The product multiplies through infinite ends (those of
// unboundedInterval), with a zero factor counting as 0: 0 * infinity is 0
// here, since the element it bounds is a real number times 0.  The
// reciprocal puts +-kIntervalInfinity (1e30) at an end it makes unbounded.
//
// Truth intervals describe the outcome of a test element by element:
// [1, 1] the test always holds, [0, 1] it may or may not hold, the empty
// interval [1, 0] it never holds.
#pragma once

#include <utility>

#include <Eigen/Core>

#include "CAS/values/IntervalBounds.h"

namespace kp {

// p * q, except that an exact 0 on either side gives 0 (also against an
// infinity or a NaN).
inline double cornerProduct(double p, double q) { return p == 0.0 || q == 0.0 ? 0.0 : p * q; }

// a .* b.  The result has the broadcast shape of the two (a 1 x 1 operand
// takes the other's shape; a dimension of size 1 stretches to the other's:
// 3 x 1 .* 1 x 4 is 3 x 4), and each operand is read within its own extent.
//  - a or b not valid, or shapes that do not broadcast: nothing is known,
//    the result is absent.
//  - a 1 x 1 point factor p scales the other interval (lazy bounds, no
//    element of the other read; an empty one stays empty); p equal to 0
//    gives pointInterval(shape, 0), or emptyInterval when the other is empty.
//  - otherwise, a or b empty: emptyInterval of the result shape.
//  - otherwise new dense bounds from the four corner products of every
//    element; a NaN corner makes both ends NaN.
IntervalBounds multiplyIntervals(const IntervalBounds& a, const IntervalBounds& b);

// 1 ./ I, element by element, new dense bounds of I's shape; the first
// rule that applies wins:
//  hi < 0 or lo > 0            -> [1/hi, 1/lo]
//  hi == 0, lo < 0             -> [-1e30, 1/lo]
//  lo == 0, hi > 0             -> [1/hi, 1e30]
//  anything else (0 strictly
//  inside, [0, 0], NaN ends)   -> [-1e30, 1e30]
// An interval that is not valid gives an absent result.
IntervalBounds reciprocalInterval(const IntervalBounds& I);

// (min |x|, max |x|) for every element, as matrices of I's shape.  An
// interval that is not valid gives min 0 and max +infinity everywhere (of
// intervalShape(I)).  Meant for intervals that are not empty.
std::pair<Eigen::MatrixXd, Eigen::MatrixXd> absInterval(const IntervalBounds& I);

// I becomes the truth interval of I >= 0 (of I == 0).  An interval that is
// not valid stays as it is (unknown).  A 1 x 1 interval gets scalar values
// as bounds, any other new dense matrices of its shape.  An element with a
// NaN end gets [0, 1].
//
// "Never holds" ([1, 0]) is the presolve's rounding rule
// (RoundingTolerance.h): the element's range misses 0 (for ==, lies on one
// side of it) by more than a rounding at the size of the end compared and
// of the terms that end was summed from.  `scale`, when given, holds those
// magnitudes for the lower and the upper ends (matrices of I's shape, or
// 1 x 1 for all).  An element whose ends cross by no more than a rounding is
// the point between them.  "Always holds" ([1, 1]) stays exact (lower >= 0;
// for ==, both ends within kIntervalTolerance of 0): a row the bounds miss
// by a little is kept.
// The plain forms take no scale beyond the ends themselves.
using TermScale = std::pair<Eigen::MatrixXd, Eigen::MatrixXd>;
void intervalOfNonNegative(IntervalBounds& I);
void intervalOfEqualsZero(IntervalBounds& I);
void intervalOfNonNegativeScaled(IntervalBounds& I, const TermScale& scale);
void intervalOfEqualsZeroScaled(IntervalBounds& I, const TermScale& scale);

}  // namespace kp
