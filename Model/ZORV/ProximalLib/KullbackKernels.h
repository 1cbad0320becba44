// Relative entropy of two vectors, sum_i c_i x_i log(x_i / y_i), and the
// proximal point of tau_i x log(x / y) for each pair (x_i, y_i).  The arrays
// hold x_0..x_{n-1} followed by y_0..y_{n-1}.
#pragma once

namespace kp {

// sum_i c_i x_i log(x_i / y_i) over the pairs with y_i > 0 (c null: every
// c_i = 1), or 1e30 when some x_i or y_i is negative or exactly one of x_i,
// y_i is zero.  Pairs with x_i = y_i = 0 add nothing.  The result is not
// weighted, except that the 1e30 of an out-of-domain point is final
// (*outside is set then).
double kullbackSum(const double* xy, int n, const double* c, bool* outside);

// In place: each pair (v_i, u_i) becomes the minimiser over x, y > 0 of
//     tau_i x log(x / y) + (x - v_i)^2 / 2 + (y - u_i)^2 / 2.
// Pairs with exp(v/tau - 1) < -u/tau end at (0, 0); the others solve for
// z = y / x with the bounded Newton iteration (at most 100 steps).  Every
// result that is infinite or NaN becomes 0.  A pair with tau_i = 0 keeps
// its values.
void kullbackProxArray(double* xy, const double* tau, int n);

struct KullbackKernel {
    static constexpr bool kRoundCoefStep = false;
    static constexpr int kValuesPerElement = 2;
    void prox(double* xy, const double* s, int n, bool) const { kullbackProxArray(xy, s, n); }
};

}  // namespace kp
