/*
 * Evaluates Lp norms and dual exponents, and builds on them a duality gap, a linear minimiser over
 * a ball and the closed-form L2 shrinkage. LPnorm underlies those three, and LPp_vertex shares its
 * cut-offs so both switch to the limiting formulas at the same orders. Nothing here keeps state or
 * allocates.
 */
#include "Model/ZORV/ProximalLib/tv/LpNorm.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kOneNormBelow = 1.002;
constexpr double kInfNormFrom = 100;
}  // namespace

double dualExponent(double p) {
    return 1.0 / (1.0 - 1.0 / p);
}

int tvSign(double x) {
    if (x > 0) return 1;
    if (x < 0) return -1;
    return 0;
}

double LPnorm(const double* x, int n, double p) {
    if (p <= kOneNormBelow) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += std::fabs(x[i]);
        return s;
    }
    double m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(x[i]));
    // Leaving on m == 0 covers zero and empty input and avoids 0/0 below.
    if (m == 0 || p >= kInfNormFrom) return m;
    double s = 0;
    for (int i = 0; i < n; ++i) s += std::pow(std::fabs(x[i]) / m, p);
    return m * std::pow(s, 1.0 / p);
}

double LPp_gap(const double* y, const double* r, int n, double q, double lambda,
               double normX) {
    double c = LPnorm(r, n, q);
    // Shrinks r until its q-norm fits the radius: lambda = 1 and c = 4 give d = 0.25.
    double d = lambda >= c ? 1.0 : lambda / c;
    double s = lambda * normX;
    for (int i = 0; i < n; ++i) s += (1 + d * d) / 2 * r[i] * r[i] + d * y[i] * r[i];
    return std::fabs(s);
}

namespace {

int firstLargestMagnitude(const double* g, int n) {
    int j = 0;
    for (int i = 1; i < n; ++i)
        if (std::fabs(g[i]) > std::fabs(g[j])) j = i;
    return j;
}

}  // namespace

void LPp_vertex(const double* g, int n, double q, double lambda, double* s) {
    if (n <= 0) return;
    if (q >= kInfNormFrom) {
        for (int i = 0; i < n; ++i) s[i] = -tvSign(g[i]) * lambda;
        return;
    }
    if (q <= kOneNormBelow) {
        std::fill(s, s + n, 0.0);
        int j = firstLargestMagnitude(g, n);
        s[j] = -tvSign(g[j]) * lambda;
        return;
    }
    double r = dualExponent(q);
    double m = LPnorm(g, n, r);
    if (m == 0) {  // every point of the ball is a minimiser; 0 is one of them
        std::fill(s, s + n, 0.0);
        return;
    }
    // Equality case of Hölder's inequality: with q = 2, lambda = 10, g = (3, -4), this gives
    // (-0.6, 0.8), rescaled to (-6, 8).
    for (int i = 0; i < n; ++i) s[i] = -tvSign(g[i]) * std::pow(std::fabs(g[i]) / m, r - 1);
    double scale = lambda / LPnorm(s, n, q);
    for (int i = 0; i < n; ++i) s[i] *= scale;
}

int LP2_prox(const double* y, double lambda, double* x, double* info, int n) {
    double m = LPnorm(y, n, 2);
    if (m != 0) {
        double f = std::max(m - lambda, 0.0) / m;
        for (int i = 0; i < n; ++i) x[i] = f * y[i];
    } else {
        // The clamp keeps a negative n from forming a reversed range.
        std::fill(x, x + std::max(n, 0), 0.0);
    }
    if (info) info[0] = info[1] = info[2] = 0;
    return 1;
}
