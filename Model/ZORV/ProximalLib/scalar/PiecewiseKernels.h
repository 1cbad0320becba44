// Element functions h and proximal points of s * h for the five piecewise
// element-wise functions (bathtub, squared bathtub, squared hinge,
// thresholder, Huber), and their array kernels.  The closed forms hold for
// s >= 0; a negative s (a negative weight), for which s h need not be
// convex, takes the least of s h(u) + (u - v)^2 / 2 over the stationary
// points of h's pieces and its kinks, or the limit (+-infinity) along which
// it falls without bound.  sign(v) is -1, 0 or +1, and a NaN v gives NaN.
// Pure functions: no state, no allocation, no failure reporting.
#pragma once

#include <cmath>

namespace kp {

// The minimisers for s = -q < 0 (PiecewiseNegative.cpp).
double bathtubProxNegative(double v, double q, double d);
double squaredBathtubProxNegative(double v, double q, double d);
double squaredHingeProxNegative(double v, double q);
double thresholderProxNegative(double v, double q, double a, double b);
double huberProxNegative(double v, double q, double M);

inline double signOf(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : (v == 0.0 ? 0.0 : v)); }
// max(0, e) that keeps a NaN (std::fmax would drop it).
inline double positivePart(double e) { return e < 0.0 ? 0.0 : e; }

// max(0, |v| - d)
inline double bathtubValue(double v, double d) { return positivePart(std::fabs(v) - d); }
// |v| < d: v; |v| > d + s: v - s sign(v); else d sign(v) (the edge of the
// flat bottom).
inline double bathtubProx(double v, double s, double d) {
    if (s < 0.0) return bathtubProxNegative(v, -s, d);
    // v is not 0 where the sign is needed, so copysign serves (NaN falls
    // through every comparison and is returned as it is).
    const double a = std::fabs(v);
    if (a < d) return v;
    if (a > d + s) return v - std::copysign(s, v);
    return std::isnan(v) ? v : std::copysign(d, v);
}

// max(0, |v| - d)^2 / 2
inline double squaredBathtubValue(double v, double d) {
    const double e = positivePart(std::fabs(v) - d);
    return 0.5 * e * e;
}
// |v| <= d: v; else (v + s d sign(v)) / (s + 1).
inline double squaredBathtubProx(double v, double s, double d) {
    if (s < 0.0) return squaredBathtubProxNegative(v, -s, d);
    if (std::fabs(v) <= d) return v;
    return (v + s * d * signOf(v)) / (s + 1.0);
}

// max(0, 1 - v)^2
inline double squaredHingeValue(double v) {
    const double e = positivePart(1.0 - v);
    return e * e;
}
// v >= 1: v; else (v + 2s) / (2s + 1).
inline double squaredHingeProx(double v, double s) {
    if (s < 0.0) return squaredHingeProxNegative(v, -s);
    return v >= 1.0 ? v : (v + 2.0 * s) / (2.0 * s + 1.0);
}

// a min(0, v) + b max(0, v): slope a below zero, b above.
inline double thresholderValue(double v, double a, double b) {
    if (std::isnan(v)) return v;
    return a * std::fmin(0.0, v) + b * std::fmax(0.0, v);
}
// min(0, v - s a) + max(0, v - s b).
inline double thresholderProx(double v, double s, double a, double b) {
    if (std::isnan(v)) return v;
    if (s < 0.0) return thresholderProxNegative(v, -s, a, b);
    return std::fmin(0.0, v - s * a) + std::fmax(0.0, v - s * b);
}

// v^2 / 2 when |v| <= M, else M |v| - M^2 / 2.
inline double huberValue(double v, double M) {
    const double a = std::fabs(v);
    return a <= M ? 0.5 * v * v : M * a - 0.5 * M * M;
}
// |v| <= (s + 1) M: v / (s + 1); else v - s M sign(v).
inline double huberProx(double v, double s, double M) {
    if (s < 0.0) return huberProxNegative(v, -s, M);
    if (std::fabs(v) <= (s + 1.0) * M) return v / (s + 1.0);
    return v - std::copysign(s * M, v);  // v is not 0 here
}

// Array kernels for the element-wise operator objects.
struct BathtubKernel {
    double d;
    static constexpr bool kRoundCoefStep = false;
    double h(double v) const { return bathtubValue(v, d); }
    void prox(double* x, const double* s, int n, bool) const {
        for (int i = 0; i < n; ++i) x[i] = bathtubProx(x[i], s[i], d);
    }
    void proxUniform(double* x, double s, int n) const {
        for (int i = 0; i < n; ++i) x[i] = bathtubProx(x[i], s, d);
    }
};

struct SquaredBathtubKernel {
    double d;
    static constexpr bool kRoundCoefStep = false;
    double h(double v) const { return squaredBathtubValue(v, d); }
    void prox(double* x, const double* s, int n, bool) const {
        for (int i = 0; i < n; ++i) x[i] = squaredBathtubProx(x[i], s[i], d);
    }
    void proxUniform(double* x, double s, int n) const {
        for (int i = 0; i < n; ++i) x[i] = squaredBathtubProx(x[i], s, d);
    }
};

struct SquaredHingeKernel {
    static constexpr bool kRoundCoefStep = false;
    double h(double v) const { return squaredHingeValue(v); }
    void prox(double* x, const double* s, int n, bool) const {
        for (int i = 0; i < n; ++i) x[i] = squaredHingeProx(x[i], s[i]);
    }
    void proxUniform(double* x, double s, int n) const {
        for (int i = 0; i < n; ++i) x[i] = squaredHingeProx(x[i], s);
    }
};

struct ThresholderKernel {
    double a, b;
    static constexpr bool kRoundCoefStep = false;
    double h(double v) const { return thresholderValue(v, a, b); }
    void prox(double* x, const double* s, int n, bool) const {
        for (int i = 0; i < n; ++i) x[i] = thresholderProx(x[i], s[i], a, b);
    }
    void proxUniform(double* x, double s, int n) const {
        for (int i = 0; i < n; ++i) x[i] = thresholderProx(x[i], s, a, b);
    }
};

struct HuberKernel {
    double M;
    static constexpr bool kRoundCoefStep = true;
    double h(double v) const { return huberValue(v, M); }
    void prox(double* x, const double* s, int n, bool) const {
        for (int i = 0; i < n; ++i) x[i] = huberProx(x[i], s[i], M);
    }
    void proxUniform(double* x, double s, int n) const {
        for (int i = 0; i < n; ++i) x[i] = huberProx(x[i], s, M);
    }
};

}  // namespace kp
