// Independent reference for the tests of the basic scalar function: the
// element functions written out from their definitions, and a brute-force
// minimiser of a one-dimensional objective.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace zorv_test {

inline double referenceH(int kind, double v) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (kind) {
        case 0: return v < 0 ? -v : v;
        case 1: return std::exp(v);
        case 2: return std::fabs(v) < 1 ? 0.5 * v * v : std::fabs(v) - 0.5;
        case 3: return v < 1 ? (1 - v) * (1 - v) : 0.0;
        case 4: return v;
        case 5: return (0 <= v && v <= 1) ? 0.0 : inf;
        case 6: return std::fabs(v) <= 1e-6 ? 0.0 : inf;
        case 7: return v >= 0 ? 0.0 : inf;
        case 8: return v <= 0 ? 0.0 : inf;
        case 9: return std::log1p(std::exp(v));
        case 10: return v > 0 ? v : 0.0;
        case 11: return v < 0 ? v : 0.0;
        case 12: return v > 0 ? v * std::log(v) : 0.0;
        case 13: return v > 0 ? -std::log(v) : inf;
        case 14: return v > 0 ? 1.0 / v : 1e30;
        case 15: return 0.5 * v * v;
        default: return 0.0;
    }
}

// argmin of F over [lo, hi]: a grid of 4001 points, then golden-section
// search around the best grid point (F is unimodal there for the convex
// objectives these tests use).
inline double bruteForceArgmin(const std::function<double(double)>& F, double lo, double hi) {
    const int m = 4000;
    double best = lo, fBest = F(lo);
    for (int k = 1; k <= m; ++k) {
        const double u = lo + (hi - lo) * k / m;
        const double fu = F(u);
        if (fu < fBest) {
            best = u;
            fBest = fu;
        }
    }
    const double h = (hi - lo) / m;
    double a = best - h, b = best + h;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 200 && b - a > 1e-13 * (1 + std::fabs(best)); ++it) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (F(c) <= F(d)) b = d;
        else a = c;
    }
    const double mid = 0.5 * (a + b);
    return F(mid) <= fBest ? mid : best;
}

}  // namespace zorv_test
