// The Newton scheme shared by the element minimisers of the basic kinds.
// Internal to the proximal library.
#pragma once

#include <cmath>

namespace kp::detail {

template <class T>
struct NewtonConstants;
template <>
struct NewtonConstants<double> {
    static constexpr double tol = 1e-12;
    static constexpr double flat = 1e-15;
};
template <>
struct NewtonConstants<float> {
    static constexpr float tol = 1e-12f;
    static constexpr float flat = 1e-15f;
};

// Minimises w h(a z - b) + (rho / 2)(z - x0)^2 from z = x0.  `d(v, h1, h2)`
// sets h'(v) and h''(v).  Each round takes one step with the curvature (or
// with rho where the curvature nearly vanishes) and stops after the step
// when the gradient it used was below the tolerance, so at least one step is
// always taken.
template <class T, class Derivs>
T newtonMinimise(T w, T a, T b, T rho, T x0, Derivs d) {
    const T tol = (std::fabs(x0) * rho + T(1)) * NewtonConstants<T>::tol;
    T z = x0;
    for (int k = 0; k < 40; ++k) {
        const T v = a * z - b;
        T h1 = 0, h2 = 0;
        d(v, h1, h2);
        const T g = (z - x0) * rho + w * a * h1;
        const T H = w * a * a * h2 + rho;
        z = std::fabs(H) < NewtonConstants<T>::flat ? z - g / rho : z - g / H;
        if (std::fabs(g) < tol) return z;
    }
    return z;
}

}  // namespace kp::detail
