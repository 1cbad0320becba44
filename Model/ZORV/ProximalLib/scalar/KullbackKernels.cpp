#include "Model/ZORV/ProximalLib/scalar/KullbackKernels.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Model/ZORV/ProximalLib/scalar/BoundedNewton.h"

namespace kp {

namespace {

bool outsideDomain(const double* x, const double* y, int n) {
    for (int i = 0; i < n; ++i) {
        if (x[i] < 0.0 || y[i] < 0.0) return true;
        if ((x[i] == 0.0) != (y[i] == 0.0)) return true;
    }
    return false;
}

// The pairs that do not end at (0, 0), compacted in index order.
struct ActiveSet {
    std::vector<std::size_t> index;
    NewtonVector v, u, tau;
};

ActiveSet activePairs(const double* xy, const double* tau, int n) {
    ActiveSet a;
    for (int i = 0; i < n; ++i) {
        const double v = xy[i], u = xy[n + i], t = tau[i];
        if (t == 0.0) continue;
        if (std::exp(v / t - 1.0) >= -u / t) {
            a.index.push_back(static_cast<std::size_t>(i));
            a.v.push_back(v);
            a.u.push_back(u);
            a.tau.push_back(t);
        }
    }
    return a;
}

// z = y / x at the optimum of every active pair.
NewtonVector solveRatios(const ActiveSet& a) {
    const std::size_t m = a.index.size();
    NewtonVector start(m), lower(m), upper(m, 1e30);
    for (std::size_t k = 0; k < m; ++k) {
        const double e = std::exp(-a.v[k] / a.tau[k]);
        start[k] = std::fmax(e, DBL_MIN);
        lower[k] = std::fmax(e / std::exp(1.0), DBL_MIN);
    }
    const NewtonMap g = [&](const NewtonVector& z) {
        NewtonVector r(m);
        for (std::size_t k = 0; k < m; ++k)
            r[k] = z[k] * std::log(z[k]) + (a.v[k] / a.tau[k] - 1.0) * z[k] - 1.0 / z[k] - a.u[k] / a.tau[k];
        return r;
    };
    const NewtonMap h = [&](const NewtonVector& z) {
        NewtonVector r(m);
        for (std::size_t k = 0; k < m; ++k) r[k] = std::log(z[k]) + a.v[k] / a.tau[k] + 1.0 / (z[k] * z[k]);
        return r;
    };
    return boundedNewtonSolve(g, h, start, lower, upper, 100);
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// x minimising tau x log(x / y) + (x - v)^2 / 2 for y > 0, tau > 0.  With
// x = e^w the optimality condition divided by tau is
//     h(w) = e^w / tau + w - k = 0,   k = v / tau - 1 + log y,
// increasing and convex in w, so Newton from a point right of the root
// (h(k) > 0) never overshoots; a bracket keeps the steps inside.
double xWithYHeld(double v, double y, double tau) {
    const double logTau = std::log(tau);
    const double k = v / tau - 1.0 + std::log(y);
    // A step so small that v / tau leaves the numbers: x is v's positive part.
    if (!std::isfinite(k)) return v > 0.0 ? v : 0.0;
    auto h = [&](double w) { return std::exp(w - logTau) + w - k; };
    double hi = k, lo = k - 1.0;
    for (int i = 0; i < 2100 && h(lo) >= 0.0; ++i) lo = k - 2.0 * (k - lo);
    double w = hi;
    for (int i = 0; i < 200; ++i) {
        const double e = std::exp(w - logTau);
        const double g = e + w - k;
        if (g == 0.0) break;
        if (g > 0.0) hi = w;
        else lo = w;
        double next = w - g / (e + 1.0);
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (std::fabs(next - w) <= 1e-15 * (1.0 + std::fabs(w))) {
            w = next;
            break;
        }
        w = next;
    }
    return std::exp(w);
}

// y minimising tau x log(x / y) + (y - u)^2 / 2 for x > 0, tau > 0: the
// positive root of y^2 - u y - tau x, without cancellation for u < 0.
double yWithXHeld(double x, double u, double tau) {
    const double r = std::sqrt(u * u + 4.0 * tau * x);
    return u >= 0.0 ? 0.5 * (u + r) : 2.0 * tau * x / (r - u);
}

}  // namespace

void kullbackProxHolding(double* xy, const double* tau, int n, const char* held) {
    for (int i = 0; i < n; ++i) {
        const std::size_t xi = static_cast<std::size_t>(i), yi = static_cast<std::size_t>(n + i);
        const bool hx = held[xi] != 0, hy = held[yi] != 0;
        const double t = tau[i];
        if ((hx && hy) || t == 0.0) continue;
        if ((!hx && !hy) || t < 0.0 || std::isnan(t)) {
            const double keep = hx ? xy[xi] : xy[yi];
            double pair[2] = {xy[xi], xy[yi]};
            kullbackProxArray(pair, &t, 1);
            xy[xi] = pair[0];
            xy[yi] = pair[1];
            if (hx) xy[xi] = keep;
            if (hy) xy[yi] = keep;
            continue;
        }
        if (hy) {
            const double y = xy[yi];
            xy[xi] = y > 0.0 ? finiteOrZero(xWithYHeld(xy[xi], y, t)) : 0.0;
        } else {
            const double x = xy[xi];
            xy[yi] = x > 0.0 ? finiteOrZero(yWithXHeld(x, xy[yi], t)) : 0.0;
        }
    }
}

double kullbackSum(const double* xy, int n, const double* c, bool* outside) {
    const double* x = xy;
    const double* y = xy + n;
    *outside = outsideDomain(x, y, n);
    if (*outside) return 1e30;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        if (y[i] > 0.0) sum += (c ? c[i] : 1.0) * x[i] * std::log(x[i] / y[i]);
    return sum;
}

void kullbackProxArray(double* xy, const double* tau, int n) {
    if (n <= 0) return;
    const ActiveSet a = activePairs(xy, tau, n);
    const NewtonVector z = solveRatios(a);
    // A zero step leaves its pair where it is (the formulas would divide
    // by it and the clean-up turn the pair into zeros).
    for (int i = 0; i < n; ++i)
        if (!(tau[i] == 0.0)) xy[i] = xy[n + i] = 0.0;
    for (std::size_t k = 0; k < a.index.size(); ++k) {
        const std::size_t i = a.index[k];
        xy[i] = finiteOrZero(a.v[k] + a.tau[k] * (std::log(z[k]) - 1.0));
        xy[static_cast<std::size_t>(n) + i] = finiteOrZero(a.u[k] + a.tau[k] / z[k]);
    }
}

}  // namespace kp
