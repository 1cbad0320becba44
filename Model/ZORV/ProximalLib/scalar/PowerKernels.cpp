#include "Model/ZORV/ProximalLib/scalar/PowerKernels.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "Model/ZORV/ProximalLib/scalar/BoundedNewton.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace kp {

namespace {

constexpr double kFourThirds = 4.0 / 3.0;

double cubeRoot(double v) { return std::pow(v, 1.0 / 3.0); }

// The root of an increasing g in [lo, hi], g(lo) <= 0 <= g(hi): Newton steps
// kept inside the shrinking bracket, bisection where a step would leave it.
template <class G, class H>
double bracketedRoot(G g, H dg, double lo, double hi) {
    double z = 0.5 * (lo + hi);
    for (int k = 0; k < 200 && hi - lo > 1e-16 * (1.0 + hi); ++k) {
        const double r = g(z);
        if (r == 0.0) return z;
        (r < 0.0 ? lo : hi) = z;
        const double next = z - r / dg(z);
        z = (next > lo && next < hi) ? next : 0.5 * (lo + hi);
    }
    return z;
}

// The Newton iteration stops on a small step, which it also takes when an
// iterate sits on the lower bound with an infinite derivative (power with
// 1 < p < 2 at z = 0) or creeps up from a tiny bound (negative root).  An
// element whose residual shows that is solved again inside a bracket.
bool settled(double residual, double scale) { return std::fabs(residual) <= 1e-9 * (1.0 + scale); }

double powerFourThirds(double v, double s) {
    const double r = std::sqrt(v * v + 256.0 * s * s * s / 729.0);
    return v + (4.0 * s / (3.0 * std::cbrt(2.0))) * (cubeRoot(r - v) - cubeRoot(r + v));
}

double powerThreeHalves(double v, double s) {
    const double a = std::fabs(v);
    return v + signOf(v) * 1.125 * s * s * (1.0 - std::sqrt(1.0 + 16.0 * a / (9.0 * s * s)));
}

double powerCubic(double v, double s) {
    return signOf(v) * (std::sqrt(1.0 + 12.0 * s * std::fabs(v)) - 1.0) / (6.0 * s);
}

double powerQuartic(double v, double s) {
    const double q = std::sqrt(v * v + 1.0 / (27.0 * s));
    return cubeRoot((q + v) / (8.0 * s)) - cubeRoot((q - v) / (8.0 * s));
}

// Newton over all elements at once for an exponent without closed form.
void powerProxNewton(double p, double* x, const double* s, int n) {
    const std::size_t m = static_cast<std::size_t>(n);
    NewtonVector a(m), start(m);
    for (std::size_t i = 0; i < m; ++i) {
        a[i] = std::fabs(x[i]);
        start[i] = a[i] / 2.0;
    }
    const NewtonMap g = [&](const NewtonVector& z) {
        NewtonVector r(m);
        for (std::size_t i = 0; i < m; ++i) r[i] = z[i] + s[i] * p * std::pow(z[i], p - 1.0) - a[i];
        return r;
    };
    const NewtonMap h = [&](const NewtonVector& z) {
        NewtonVector r(m);
        for (std::size_t i = 0; i < m; ++i) r[i] = 1.0 + s[i] * p * (p - 1.0) * std::pow(z[i], p - 2.0);
        return r;
    };
    NewtonVector z = boundedNewtonSolve(g, h, start, 0.0, 1e30, 100);
    if (p > 1.0) {
        for (std::size_t i = 0; i < m; ++i) {
            const double ai = a[i], si = s[i];
            const auto gi = [&](double u) { return u + si * p * std::pow(u, p - 1.0) - ai; };
            if (!std::isfinite(ai) || settled(gi(z[i]), ai)) continue;
            const auto hi = [&](double u) { return 1.0 + si * p * (p - 1.0) * std::pow(u, p - 2.0); };
            z[i] = bracketedRoot(gi, hi, 0.0, ai);
        }
    }
    for (std::size_t i = 0; i < m; ++i) x[i] = signOf(x[i]) * z[i];
}

}  // namespace

bool powerHasClosedForm(double p) {
    return p == 1.0 || p == kFourThirds || p == 1.5 || p == 2.0 || p == 3.0 || p == 4.0;
}

// The forms for 1.5, 3 and 4 divide by s: a zero step, which leaves every
// point where it is, is answered before them.
double powerProxClosed(double p, double v, double s) {
    if (s == 0.0) return v;
    if (p == 1.0) return signOf(v) * positivePart(std::fabs(v) - s);
    if (p == kFourThirds) return powerFourThirds(v, s);
    if (p == 1.5) return powerThreeHalves(v, s);
    if (p == 2.0) return v / (2.0 * s + 1.0);
    if (p == 3.0) return powerCubic(v, s);
    return powerQuartic(v, s);
}

void powerProxArray(double p, double* x, const double* s, int n) {
    if (n <= 0) return;
    if (!powerHasClosedForm(p)) return powerProxNewton(p, x, s, n);
    for (int i = 0; i < n; ++i) x[i] = powerProxClosed(p, x[i], s[i]);
}

double PowerKernel::h(double v) const { return std::pow(std::fabs(v), p); }

double negativeRootValue(double v, double p) { return v < 0.0 ? 1e30 : -std::pow(v, 1.0 / p); }

void negativeRootProxArray(double p, double* x, const double* s, int n, bool perElementSteps) {
    if (n <= 0) return;
    if (p == 1.0) {
        for (int i = 0; i < n; ++i) x[i] = positivePart(x[i] + s[i]);
        return;
    }
    const double lower = perElementSteps ? 1e-8 : 1e-10;
    const double upper = perElementSteps ? 1e63 : 1e30;
    const int iterations = perElementSteps ? 500 : 100;
    const std::size_t m = static_cast<std::size_t>(n);
    NewtonVector v(x, x + m), start(m);
    for (std::size_t i = 0; i < m; ++i) start[i] = std::fabs(v[i]) + 1e-6;
    const NewtonMap g = [&](const NewtonVector& z) {
        NewtonVector r(m);
        for (std::size_t i = 0; i < m; ++i) r[i] = z[i] - (s[i] / p) * std::pow(z[i], 1.0 / p - 1.0) - v[i];
        return r;
    };
    const NewtonMap h = [&](const NewtonVector& z) {
        NewtonVector r(m);
        const double e = (1.0 - 2.0 * p) / p;
        for (std::size_t i = 0; i < m; ++i)
            r[i] = 1.0 - (s[i] * (1.0 - p) / (p * p)) * std::pow(std::fmax(z[i], lower), e);
        return r;
    };
    NewtonVector z = boundedNewtonSolve(g, h, start, lower, upper, iterations);
    if (p > 1.0) {
        for (std::size_t i = 0; i < m; ++i) {
            const double vi = v[i], si = s[i];
            const auto gi = [&](double u) { return u - (si / p) * std::pow(u, 1.0 / p - 1.0) - vi; };
            if (!std::isfinite(vi) || settled(gi(z[i]), std::fabs(vi) + z[i])) continue;
            // g increases from -infinity at 0; above max(1, |v| + s/p + 1)
            // it is positive.
            if (gi(lower) >= 0.0) {
                z[i] = lower;
                continue;
            }
            const auto hi = [&](double u) { return 1.0 + (si / p) * (1.0 - 1.0 / p) * std::pow(u, 1.0 / p - 2.0); };
            z[i] = bracketedRoot(gi, hi, lower, std::fmin(upper, std::fmax(1.0, std::fabs(vi) + si / p + 1.0)));
        }
    }
    for (std::size_t i = 0; i < m; ++i) x[i] = z[i];
}

}  // namespace kp
