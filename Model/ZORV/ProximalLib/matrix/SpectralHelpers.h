// Helpers of the spectral proximal functions (log-determinant, nuclear
// norm, rank, semi-definite cones) that work on plain arrays and vectors.
#pragma once

#include <vector>

namespace kp {

// In place on an n x n column-major array.  mirrorLower: x(c, r) := x(r, c)
// for every r > c (the upper triangle becomes a copy of the lower one);
// otherwise every pair becomes its mean, x(r, c) = x(c, r) = (x(r, c) +
// x(c, r)) / 2.
void symmetrizeInPlace(double* x, int n, bool mirrorLower);
void symmetrizeInPlace(float* x, int n, bool mirrorLower);

// u_i = min(0, v_i + s) + max(0, v_i - s): the proximal point of s * |.|
// for every entry (s >= 0).
std::vector<double> softThresholdVector(const std::vector<double>& v, double s);

// d_i = (v_i + sqrt(v_i^2 + 4 s)) / 2: the positive root of d^2 - v d = s,
// the eigenvalue map of the proximal point of -s * log det.
std::vector<double> logDetEigenvalueMap(const std::vector<double>& v, double s);
std::vector<float> logDetEigenvalueMap(const std::vector<float>& v, float s);

}  // namespace kp
