// Equality of constant values on the expression side.
//
// Two numbers count as equal when each lies within 1e-8 of the other; a NaN
// is never equal to anything.  Equality of constant nodes, the test of
// constant constraints and the value comparisons below all use this one
// tolerance.
#pragma once

#include <vector>

namespace kp {

inline constexpr double kValueTolerance = 1e-8;

// a >= b - 1e-8 and a <= b + 1e-8 (false when either is a NaN).
bool nearlyEqual(double a, double b);
// Same length and every pair nearlyEqual.  Both vectors are consumed (left
// empty), like the shape operations that take their operands by rvalue.
bool approxEqualValues(std::vector<double>&& u, std::vector<double>&& v);
// Every element multiplied by x, in place.
void scaleValues(std::vector<double>& v, double x);

}  // namespace kp
