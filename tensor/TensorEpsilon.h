// The process-wide tolerance of tensor arithmetic.
//
// Results of binary tensor operations and matrix products whose magnitude
// does not exceed tensorEpsilon count as exact zeros, and the attribute tests
// compare against it.  It is read at each use, so a change applies to the
// next operation.  A plain global without a lock (constant-initialised, so it
// is valid before any static initialiser runs).
#pragma once

extern double tensorEpsilon;

// The initial value: the double-precision machine epsilon.
constexpr double kDefaultTensorEpsilon = 2.220446049250313e-16;

// Stores value and returns the previous tolerance.
double setTensorEpsilon(double value);
