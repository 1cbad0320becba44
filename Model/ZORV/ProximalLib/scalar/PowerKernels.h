// Proximal points of s * |x|^p (kp::Power) and of -s * x^(1/p)
// (kp::NegativeRoot), and their array kernels.
//
// Power: closed forms for the exponents 1, 4/3, 1.5, 2, 3 and 4 (compared
// exactly, in that order); any other exponent solves
//     z + s p z^(p-1) = |v|,  x = sign(v) z
// by the bounded Newton iteration over all elements at once (start |v| / 2,
// box [0, 1e30], at most 100 steps).  A step of 0 returns v.  For p > 1 an
// element the iteration left unsolved (it stalls at z = 0 when 1 < p < 2)
// is solved again by safeguarded Newton inside the bracket [0, |v|].
//
// NegativeRoot: p = 1 gives max(0, v + s); otherwise the root z > 0 of
//     z - (s / p) z^(1/p - 1) - v = 0
// from the bounded Newton iteration started at |v| + 1e-6, in the box
// [1e-10, 1e30] with at most 100 steps for one step size, and in
// [1e-8, 1e63] with at most 500 steps for per-element steps.  The result is
// never below the lower bound, however negative v is.  For p > 1 an element
// the iteration left unsolved (its step-size stop fires while it creeps up
// from a tiny start) is solved again by safeguarded Newton in a bracket.
#pragma once

namespace kp {

// The closed forms; p must be one of 1, 4/3, 1.5, 2, 3, 4.
bool powerHasClosedForm(double p);
double powerProxClosed(double p, double v, double s);

// x_i := proximal point of s_i |.|^p at x_i, for i < n.
void powerProxArray(double p, double* x, const double* s, int n);
// x_i := proximal point of -s_i (.)^(1/p) at x_i, for i < n.
void negativeRootProxArray(double p, double* x, const double* s, int n, bool perElementSteps);

// -v^(1/p) for v >= 0, 1e30 for v < 0 (a NaN stays NaN).
double negativeRootValue(double v, double p);

struct PowerKernel {
    double p;
    static constexpr bool kRoundCoefStep = false;
    double h(double v) const;
    void prox(double* x, const double* s, int n, bool) const { powerProxArray(p, x, s, n); }
};

struct NegativeRootKernel {
    double p;
    static constexpr bool kRoundCoefStep = false;
    double h(double v) const { return negativeRootValue(v, p); }
    void prox(double* x, const double* s, int n, bool perElement) const {
        negativeRootProxArray(p, x, s, n, perElement);
    }
};

}  // namespace kp
