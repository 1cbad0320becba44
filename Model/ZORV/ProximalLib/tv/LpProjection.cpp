// Projections onto L1 and Lp balls, and the L-infinity proximity built on
// the L1 projection (Moreau: prox of lambda*||.||_inf = y - projection onto
// the L1 ball of radius lambda).
#include <algorithm>
#include <cmath>
#include <functional>

#include "Model/ZORV/ProximalLib/tv/LpNorm.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"

namespace {

// The soft threshold tau of the L1-ball projection: the largest i (in
// descending order of magnitude) whose entry stays positive after the cut.
// Returns a negative value when no entry survives (radius 0).
double l1Threshold(double* sorted, double* sums, int n, double lambda) {
    std::sort(sorted, sorted + n, std::greater<double>());
    double c = 0;
    for (int i = 0; i < n; ++i) sums[i] = (c += sorted[i]);
    for (int i = n - 1; i >= 0; --i) {
        double t = (sums[i] - lambda) / (i + 1);
        if (sorted[i] > t) return std::max(t, 0.0);
    }
    return -1;
}

}  // namespace

int LP1_project(const double* y, double lambda, double* x, int n, TVScratch* ws) {
    if (n <= 0) return 1;
    TVWork work(ws, n);
    double* a = work.doubles(n);
    double* c = work.doubles(n);
    if (!a || !c) {
        tvReport("LP1_project", "insufficient memory");
        return 0;
    }
    for (int i = 0; i < n; ++i) a[i] = std::fabs(y[i]);
    double tau = l1Threshold(a, c, n, std::max(lambda, 0.0));
    if (tau < 0) {
        std::fill(x, x + n, 0.0);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        double v = std::max(std::fabs(y[i]) - tau, 0.0);
        x[i] = y[i] < 0 ? -v : v;
    }
    return 1;
}

int LPp_project(double* y, double lambda, double* x, double* info, int n, double p,
                TVScratch* ws) {
    if (n <= 0) return 1;
    if (p <= 1.002) {
        if (LP1_project(y, lambda, x, n, ws)) return 1;
        tvReport("LPp_project", "error in internal LP1 projection");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    if (p >= 100) {
        for (int i = 0; i < n; ++i) x[i] = std::clamp(y[i], -lambda, lambda);
        return 1;
    }
    TVWork work(ws, n);
    int* sign = work.ints(n);
    if (!sign) {
        tvReport("LPp_project", "insufficient memory");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        sign[i] = tvSign(y[i]);
        y[i] = std::fabs(y[i]);
    }
    // The p-ball projection is y minus the prox of lambda*||.||_q.
    if (!PN_LPp(y, lambda, x, info, n, dualExponent(p), ws, true, 1e-5)) {
        // The caller's y must not come back as magnitudes.
        for (int i = 0; i < n; ++i)
            if (sign[i] == -1) y[i] = -y[i];
        tvReport("LPp_project", "error in internal Lp prox solver");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        x[i] = y[i] - x[i];
        if (sign[i] == -1) {
            y[i] = -y[i];
            x[i] = -x[i];
        }
    }
    return 1;
}

int LPinf_prox(const double* y, double lambda, double* x, double* info, int n,
               TVScratch* ws) {
    if (n <= 0) return 1;
    // A failed projection would leave x unwritten, so it is reported (the
    // projection has printed why) rather than subtracted from.
    if (!LP1_project(y, lambda, x, n, ws)) {
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    for (int i = 0; i < n; ++i) x[i] = y[i] - x[i];
    if (info) info[0] = info[1] = info[2] = 0;
    return 1;
}
