// Relative entropy of two vectors, sum_i c_i x_i log(x_i / y_i), and the
// proximal point of tau_i x log(x / y) for each pair (x_i, y_i).  The arrays
// hold x_0..x_{n-1} followed by y_0..y_{n-1}.
#pragma once

#include <vector>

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

// The same map with some of the 2n values held where they are (held[k]
// set for value k of xy): a pair with both held keeps them, a pair with
// neither is the map above, and a pair with one held minimises over the
// other alone:
//     y_i held:  x = argmin tau_i x log(x / y_i) + (x - v_i)^2 / 2, which
//                solves x + tau_i log x = v_i - tau_i + tau_i log y_i
//                (x = 0 when y_i = 0, the only point of the domain);
//     x_i held:  y = (u_i + sqrt(u_i^2 + 4 tau_i x_i)) / 2, or 0 when x_i
//                is 0.
// These are exact for every step, however large; a step of 0 keeps the
// pair, and a negative one takes the unrestricted map with the held value
// put back.
void kullbackProxHolding(double* xy, const double* tau, int n, const char* held);

struct KullbackKernel {
    static constexpr bool kRoundCoefStep = false;
    static constexpr int kValuesPerElement = 2;
    void prox(double* xy, const double* s, int n, bool) const { kullbackProxArray(xy, s, n); }
};

struct KullbackHoldingKernel {
    static constexpr bool kRoundCoefStep = false;
    static constexpr int kValuesPerElement = 2;
    std::vector<char> held;  // 2n flags
    void prox(double* xy, const double* s, int n, bool) const { kullbackProxHolding(xy, s, n, held.data()); }
};

}  // namespace kp
