/*
 * Evaluates the basic scalar functions h(v) and computes numerical minimisers of h plus a
 * quadratic. A run-time kind code reaches its compile-time formula through a fold over all codes.
 * The Newton wrappers share one path: elementMinimiser tests the sign of w a^2, then either hands
 * the problem to negativeCoefMinimiser or runs the kind's derivative pair through
 * detail::newtonMinimise. The logistic, cubic and Lambert W kernels carry their own iterations,
 * with a fixed cap on the rounds. Nothing is kept between calls, so they may come in any order.
 */
#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "Model/ZORV/ProximalLib/BasicPFunNegative.h"
#include "Model/ZORV/ProximalLib/BasicPFunNewton.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"

namespace kp {

namespace {

// Indexed by kind code, so the order must follow BasicPFunKind.
constexpr const char* kKindNames[kBasicKindCount] = {
    "abs",      "exp",     "huber",   "squaredHinge", "identity", "indBox01",
    "indEq0",   "indGe0",  "indLe0",  "logistic",     "maxPos0",  "minNeg0",
    "negEntr",  "negLog",  "recipr",  "square",       "zero"};

}  // namespace

// Relies on the indicator codes being contiguous; a new indicator kind has to sit inside this
// range.
bool isIndicatorKind(int kind) { return kind >= kIndBox01Kind && kind <= kIndLe0Kind; }

const char* basicKindName(int kind) {
    return kind >= 0 && kind < kBasicKindCount ? kKindNames[kind] : "unknown";
}

double huberScalar(double v) {
    const double m = std::fabs(v);
    // Both pieces give 1/2 at m = 1, so h is continuous there; v = -3 gives 2.5.
    return m < 1.0 ? m * m / 2.0 : m - 0.5;
}

double squaredHingeScalar(double v) {
    const double m = std::fmax(1.0 - v, 0.0);
    return m * m;
}

double scalarXLogX(double v) { return v > 0.0 ? v * std::log(v) : 0.0; }

double reciprScalar(double v) {
    const double m = std::fmax(0.0, v);
    return m != 0.0 ? 1.0 / m : 1e30;
}

namespace {
// Compares kind with every K in turn; at most one matches, and with no match out stays 0.
template <int... K>
double kindValueOf(std::int32_t kind, double v, std::integer_sequence<int, K...>) {
    double out = 0.0;
    ((kind == K ? (void)(out = detail::kindValue<K>(v)) : (void)0), ...);
    return out;
}
}  // namespace

double scalarKindValue(std::int32_t kind, double v) {
    return kindValueOf(kind, v, std::make_integer_sequence<int, kBasicKindCount>{});
}

double lambertWExp(double x) {
    // exp(x) would overflow a double near x = 710, so large x takes a fitted expansion in log x
    // with no iteration; at x = 100 it gives about 95.44.
    if (x > 100.0) {
        const double l = std::log(x);
        return x - 0.36962844 - 0.97284858 * l + 1.3437973 / l;
    }
    double w;
    if (x < 0.0) {
        // Series of W about its branch point -1/e in p = sqrt(2(e z + 1)), z = e^x. It is only a
        // start value: for very negative x it tends to about 0.18, while W tends to 0.
        const double p = std::sqrt(2.0 * (std::exp(x + 1.0) + 1.0));
        w = ((0.1527777777777778 * p - 0.3333333333333333) * p + 1.0) * p - 1.0;
    } else {
        w = x;
        if (x > 1.09861228866811) w = x - std::log(x);
    }
    const double z = std::exp(x);
    for (int k = 0; k < 10; ++k) {
        const double ew = std::exp(w);
        const double f = w * ew - z;
        // Halley step for w e^w = z. The start values are never negative, which keeps w + 1 away
        // from zero at the outset.
        const double delta = f / (ew * (w + 1.0) - (w + 2.0) * 0.5 * f / (w + 1.0));
        w -= delta;
        // Tested after the update, so w already includes the last step; the bound is relative for
        // large w and absolute near 0.
        if ((std::fabs(w) + 1.0) * 4e-16 > std::fabs(delta)) break;
    }
    return w;
}

// ---- Newton minimisers: one scheme, five derivative pairs ----

namespace {

template <class T>
T huberNewton(T w, T a, T b, T rho, T x0) {
    return detail::newtonMinimise<T>(w, a, b, rho, x0, [](T v, T& h1, T& h2) {
        // The slope is v clipped to [-1, 1]: v = 3 gives 1.
        h1 = std::min(T(1), std::max(T(-1), v));
        // The tails are straight lines, and the kinks at +-1 count as tail.
        h2 = std::fabs(v) < T(1) ? T(1) : T(0);
    });
}

template <class T>
T squaredHingeNewton(T w, T a, T b, T rho, T x0) {
    return detail::newtonMinimise<T>(w, a, b, rho, x0, [](T v, T& h1, T& h2) {
        // At v = 1 both derivatives take the flat side's 0; v = 0.5 gives -1 and 2.
        const bool in = v < T(1);
        h1 = in ? T(-2) * (T(1) - v) : T(0);
        h2 = in ? T(2) : T(0);
    });
}

template <class T>
T negLogNewton(T w, T a, T b, T rho, T x0) {
    return detail::newtonMinimise<T>(w, a, b, rho, x0, [](T v, T& h1, T& h2) {
        // Outside the domain both derivatives are 0, which avoids dividing by zero and leaves
        // phi's quadratic to steer the step.
        h1 = v > T(0) ? T(-1) / v : T(0);
        h2 = v > T(0) ? T(1) / (v * v) : T(0);
    });
}

template <class T>
T reciprNewton(T w, T a, T b, T rho, T x0) {
    return detail::newtonMinimise<T>(w, a, b, rho, x0, [](T v, T& h1, T& h2) {
        h1 = v > T(0) ? T(-1) / (v * v) : T(0);
        h2 = v > T(0) ? T(2) / (v * v * v) : T(0);
    });
}

template <class T>
T squareNewton(T w, T a, T b, T rho, T x0) {
    // h'' is 1 everywhere, so the curvature test is the same in every round.
    return detail::newtonMinimise<T>(w, a, b, rho, x0, [](T v, T& h1, T& h2) {
        h1 = v;
        h2 = T(1);
    });
}

// A negative w a^2 makes the element problem non-convex for these kinds:
// Newton from x0 may stop at a local maximum or a worse local minimum, so
// the minimiser compares every stationary point and domain end instead.
// Single precision widens to double for that comparison.
template <int K, class T, class Newton>
T elementMinimiser(T w, T a, T b, T rho, T x0, Newton newton) {
    // With a = 0 the product is 0, so that case goes to Newton.
    if (w * a * a < T(0)) {
        return static_cast<T>(negativeCoefMinimiser(K, double(w), double(a), double(b), double(rho), double(x0)));
    }
    return newton(w, a, b, rho, x0);
}

}  // namespace

// The kind code and the Newton function are passed separately and must name the same h; a mismatch
// would still compile.
double huberProxNewton(double w, double a, double b, double rho, double x0) {
    return elementMinimiser<kHuberKind>(w, a, b, rho, x0, huberNewton<double>);
}
float huberProxNewton(float w, float a, float b, float rho, float x0) {
    return elementMinimiser<kHuberKind>(w, a, b, rho, x0, huberNewton<float>);
}
double squaredHingeProxNewton(double w, double a, double b, double rho, double x0) {
    return elementMinimiser<kSquaredHingeKind>(w, a, b, rho, x0, squaredHingeNewton<double>);
}
float squaredHingeProxNewton(float w, float a, float b, float rho, float x0) {
    return elementMinimiser<kSquaredHingeKind>(w, a, b, rho, x0, squaredHingeNewton<float>);
}
double negLogProxNewton(double w, double a, double b, double rho, double x0) {
    return elementMinimiser<kNegLogKind>(w, a, b, rho, x0, negLogNewton<double>);
}
float negLogProxNewton(float w, float a, float b, float rho, float x0) {
    return elementMinimiser<kNegLogKind>(w, a, b, rho, x0, negLogNewton<float>);
}
double reciprProxNewton(double w, double a, double b, double rho, double x0) {
    return elementMinimiser<kReciprKind>(w, a, b, rho, x0, reciprNewton<double>);
}
float reciprProxNewton(float w, float a, float b, float rho, float x0) {
    return elementMinimiser<kReciprKind>(w, a, b, rho, x0, reciprNewton<float>);
}
double squareProxNewton(double w, double a, double b, double rho, double x0) {
    return elementMinimiser<kSquareKind>(w, a, b, rho, x0, squareNewton<double>);
}
float squareProxNewton(float w, float a, float b, float rho, float x0) {
    return elementMinimiser<kSquareKind>(w, a, b, rho, x0, squareNewton<float>);
}

// ---- logistic ----

namespace {

// Safeguarded Newton and bisection on (u - v)/t + sigma(u) = 0, whose root
// lies in [v - t, v].  The caller forms 1/t and the start rule's denominator
// 1/t + 0.2 (the single-precision twin forms both in double).
template <class T>
T logisticProx(T t, T v, T invT, T startDenominator, T bracketTol) {
    // For t > 0 the bracket holds because sigma lies between 0 and 1 and the root is u = v - t
    // sigma(u).
    T lo = v - t, hi = v;
    T u;
    // Start values: sigma is taken as 0 far left, 1 far right, and 0.5 + 0.2u between. For t = 1,
    // v = 0 that gives -0.5 / 1.2 = -0.417; the root is near -0.401.
    if (v < T(-2.5)) u = v;
    else if (v > t + T(2.5)) u = v - t;
    else u = (v / t - T(0.5)) / startDenominator;
    for (int k = 0; k < 5; ++k) {
        const T s = T(1) / (std::exp(-u) + T(1));
        const T g = (u - v) / t + s;
        const T H = (T(1) - s) * s + invT;
        if (g < T(0)) lo = u;
        else hi = u;
        // H is at least 1/t, so the division is sound for t > 0; clamping keeps an overshooting
        // step inside the bracket.
        u = std::max(std::min(u - g / H, hi), lo);
    }
    // t sigma(u) + u - v has slope at least 1, so u - g lies on the root's
    // side of u: each round narrows the bracket from both ends.
    for (int i = 0; hi - lo > bracketTol && i < 100; ++i) {
        const T g = t / (std::exp(-u) + T(1)) + (u - v);
        if (g > T(0)) {
            lo = std::max(lo, u - g);
            hi = u;
        } else {
            // g = 0 also lands here and sets hi = lo = u, which ends the loop.
            hi = std::min(hi, u - g);
            lo = u;
        }
        u = (lo + hi) * T(0.5);
    }
    return u;
}

}  // namespace

double logisticProxScalar(double t, double v) {
    const double invT = 1.0 / t;
    return logisticProx<double>(t, v, invT, invT + 0.2, 1e-10);
}

float logisticProxScalar(float t, float v) {
    const double invT = 1.0 / static_cast<double>(t);
    // The sum is formed in double from the widened 0.2f and rounded to float once.
    return logisticProx<float>(t, v, static_cast<float>(invT),
                               static_cast<float>(invT + static_cast<double>(0.2f)), 1e-5f);
}

// ---- reciprocal cubic ----

namespace {

// The derivative u(3u - 2v) vanishes at u = 0 and u = 2v/3 and is not guarded, so the caller's
// start must avoid both.
template <class T>
T cubicNewtonSteps(T s, T v, T u, int steps) {
    for (int k = 0; k < steps; ++k) u -= (u * u * u - v * u * u - s) / (T(3) * u * u - T(2) * v * u);
    return u;
}

}  // namespace

double reciprProxCubic(double s, double v) {
    const double v3 = v * v * v;
    const double D = 27.0 * s * s + 4.0 * s * v3;
    // Cardano's formula. For s > 0, D >= 0 keeps 27s + 2v^3 at or above 13.5s, so pow gets a
    // positive base. With s = 1, v = 0: D = 27, C / k = 3 and u = 1.
    if (D >= 0.0) {
        const double C = std::pow(3.0 * std::sqrt(3.0) * std::sqrt(D) + 27.0 * s + 2.0 * v3, 1.0 / 3.0);
        const double k = std::pow(2.0, 1.0 / 3.0);
        return (v * v * k / C + C / k + v) / 3.0;
    }
    // D < 0 means three real roots. For s > 0 it forces v < 0 and the start 1; for s < 0 it forces
    // v > 0 and the start v.
    double u = cubicNewtonSteps(s, v, v <= 0.0 ? 1.0 : v, 8);
    const double r = u * u * u - v * u * u - s;
    // The signed test suffices: from these starts the cubic is rising and convex, so Newton comes
    // down on the root from above and r is not negative beyond rounding.
    if (r > 0.001) u = cubicNewtonSteps(s, v, u, 8);
    return u;
}

float reciprProxCubic(float s, float v) {
    const float v3 = v * v * v;
    const float D = 27.0f * s * s + 4.0f * s * v3;
    if (D >= 0.0f) {
        const float third = 1.0f / 3.0f;
        const float C = std::pow(3.0f * std::sqrt(3.0f) * std::sqrt(D) + 27.0f * s + 2.0f * v3, third);
        const float k = std::pow(2.0f, third);
        return (v * v * k / C + C / k + v) / 3.0f;
    }
    // The start test v <= 2v/3 (in double) is the same as v <= 0.
    float u = cubicNewtonSteps(s, v, static_cast<double>(v) <= 2.0 * v / 3.0 ? 1.0f : v, 8);
    const float r = u * u * u - v * u * u - s;
    // Only the comparison is done in double; the steps and the residual stay in float.
    if (static_cast<double>(r) > 0.001) u = cubicNewtonSteps(s, v, u, 8);
    return u;
}

}  // namespace kp
