// Membership tests and projections of the norm balls on plain arrays: X is
// a rows x cols matrix given column-major (a vector is one column), r the
// radius.  The ball classes (NormBall.h) hand these out as operators; they
// are here on their own so that benchmarks and tests can reach them.
//
// Membership holds when every bounded norm is at most r + kBallTolerance;
// a NaN norm is outside.  Projections change x in place and never leave the
// ball by more than rounding.  A negative radius is projected as radius 0,
// onto the origin, the limit of the balls that exist (taken as given, it
// would flip signs or push entries away from zero); the membership test
// still sees the radius as given, so below -1e-8 such a ball holds nothing.
//
// Axis meanings, as in NormByAxis.h: 0 each column, 1 each row; for the L2
// ball 2 is the Frobenius norm and any other axis the largest singular
// value; for the L1 ball any other axis bounds the absolute sum of all
// entries.
#pragma once

namespace kp {

inline constexpr double kBallTolerance = 1e-8;

bool inL1Ball(const double* x, int rows, int cols, int axis, double r);
bool inL2Ball(const double* x, int rows, int cols, int axis, double r);
bool inLinfBall(const double* x, int rows, int cols, double r);
bool inNuclearNormBall(const double* x, int rows, int cols, double r);

// Every entry v becomes sign(v) * min(|v|, r); a NaN stays NaN.
void projectLinfBall(double* x, int rows, int cols, double r);

// The projection onto {sum |x_ij| <= r}: the whole array as one vector,
// sorted once (LP1_project), and left as it is when already inside.  Throws
// std::bad_alloc when the work arrays cannot be had.
void projectL1BallFlat(double* x, int rows, int cols, double r);

// Axis 0 / 1: every column / row whose 2-norm exceeds r is scaled to norm
// r (which is x minus its group shrinkage by r, by Moreau's identity).  Axis 2: the
// whole array is scaled to Frobenius norm r when it exceeds r.  Any other
// axis: the singular values are clipped at r over the thin singular vectors.
void projectL2Ball(double* x, int rows, int cols, int axis, double r);

// The singular values are projected onto {sigma >= 0, sum sigma <= r} and X
// rebuilt from the thin singular vectors (also when it is inside, where the
// rebuild reproduces X up to rounding).
void projectNuclearNormBall(double* x, int rows, int cols, double r);

}  // namespace kp
