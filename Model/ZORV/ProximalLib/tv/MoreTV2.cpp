// Order-2 TV prox.  The dual is a trust-region problem: minimise a convex
// quadratic over the Euclidean ball of radius lambda.  Its solution is
// w(mu) = (D D^T + mu I)^{-1} D y for the multiplier mu >= 0 with
// ||w(mu)|| = lambda (or mu = 0 inside the ball), found by the More-Sorensen
// Newton iteration on the secular equation.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Model/ZORV/ProximalLib/tv/LpNorm.h"
#include "Model/ZORV/ProximalLib/tv/TVDual.h"
#include "Model/ZORV/ProximalLib/tv/TVScratch.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"
#include "Model/ZORV/ProximalLib/tv/TVpRoutines.h"

namespace {

constexpr double kGapTol = 1e-5;
constexpr int kMaxIter = 100;
constexpr int kWarmupIter = 50;

struct Order2 {
    const double* y;
    double* x;
    int n;
    double lambda;
    double* u;  // dual (n - 1)
    double* g;  // dual gradient (n - 1)

    double primalAndGap() {
        tvPrimalFromDual(y, u, x, n);
        tvDualGradient(x, g, n);
        return tvDualityGap(g, u, n, lambda, 2);
    }
};

bool trivial(const double* y, double lambda, double* x, double* info, int n) {
    if (n >= 2 && lambda > 0) return false;
    if (n > 0) std::copy(y, y + n, x);
    tvSetInfo(info, 0, 0, 0);
    return true;
}

// Projected gradient on the dual with step 1/4 (||D D^T|| <= 4), at most 50
// steps; counts them in k and returns the last gap.
double warmup(Order2& S, int& k) {
    const int m = S.n - 1;
    double t = S.primalAndGap();
    for (int it = 0; it < kWarmupIter; ++it) {
        for (int i = 0; i < m; ++i) S.u[i] -= 0.25 * S.g[i];
        double r = LPnorm(S.u, m, 2);
        if (r > S.lambda)
            for (int i = 0; i < m; ++i) S.u[i] *= S.lambda / r;
        t = S.primalAndGap();
        ++k;
        if (t <= kGapTol) break;
    }
    return t;
}

struct TrustArrays {
    double* dy;     // D y
    double* minus;  // n - 2 entries of -1, the off-diagonal before factoring
    double* alpha;  // factor diagonal
    double* beta;   // factor off-diagonal
};

void fillTrustArrays(const double* y, int n, TrustArrays& T) {
    for (int i = 0; i < n - 1; ++i) T.dy[i] = y[i + 1] - y[i];
    std::fill(T.minus, T.minus + (n - 2), -1.0);
}

// u = w(mu) = (D D^T + mu I)^{-1} D y; then the Newton update of mu on
// 1/||w|| = 1/lambda.  Returns delta = ||w(mu)|| - lambda.
double secularStep(Order2& S, TrustArrays& T, double& mu) {
    const int m = S.n - 1;
    std::fill(T.alpha, T.alpha + m, 2 + mu);
    std::copy(T.minus, T.minus + (m - 1), T.beta);
    tvFactorTridiagonal(T.alpha, T.beta, m);
    std::copy(T.dy, T.dy + m, S.u);
    tvSolveTridiagonal(T.alpha, T.beta, S.u, m);
    double P = 0;
    for (int i = 0; i < m; ++i) P += S.u[i] * S.u[i];
    // ||L^{-1} w||^2 with L the Cholesky factor (L D L^T with D^{1/2} folded in).
    double Q = 0, r = 0;
    for (int i = 0; i < m; ++i) {
        double s = std::sqrt(T.alpha[i]);
        r = i == 0 ? S.u[0] / s : (S.u[i] - r * T.beta[i - 1] * std::sqrt(T.alpha[i - 1])) / s;
        Q += r * r;
    }
    double delta = std::sqrt(P) - S.lambda;
    double step = Q > 0 ? (P / Q) * (delta / S.lambda) : 0.0;
    mu = std::max(0.0, mu + step);
    return delta;
}

// Runs the trust-region iteration while k < 100.  Returns the last gap
// (DBL_MAX when the last step did not evaluate x).
double trustRegion(Order2& S, TrustArrays& T, double& mu, double& k, bool& xCurrent) {
    double t = DBL_MAX;
    xCurrent = false;
    while (k < kMaxIter) {
        double delta = secularStep(S, T, mu);
        xCurrent = (mu == 0 && delta <= 0) || std::fabs(delta) <= 1e-6;
        t = xCurrent ? S.primalAndGap() : DBL_MAX;
        k += 1;
        if (t <= kGapTol) break;
    }
    return t;
}

// An iteration limit may stop the trust-region loop on a step that did not
// evaluate x; x then still comes from the last dual, scaled into the ball so
// that the reported gap is that of a feasible dual.
double finishFromLastDual(Order2& S) {
    const int m = S.n - 1;
    double r = LPnorm(S.u, m, 2);
    if (r > S.lambda)
        for (int i = 0; i < m; ++i) S.u[i] *= S.lambda / r;
    return S.primalAndGap();
}

}  // namespace

int more_TV2(const double* y, double lambda, double* x, double* info, int n, TVScratch* ws) {
    if (trivial(y, lambda, x, info, n)) return 1;
    const int m = n - 1;
    TVWork work(ws, n);
    TVScratch* rec = ws && ws->arrayLength >= n ? ws : nullptr;
    Order2 S{y, x, n, lambda, work.doubles(m), work.doubles(m)};
    if (!S.u || !S.g) {
        tvReport("more_TV2", "out of memory");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    const bool warm = rec && rec->warm;
    int k = 0;
    if (lambda < LPnorm(y, n, 2)) {
        if (warm)
            std::copy(rec->warmDual, rec->warmDual + m, S.u);
        else
            std::fill(S.u, S.u + m, 0.0);
        double t = warmup(S, k);
        if (t <= kGapTol) {
            tvSetInfo(info, k, t, kTVStatusConverged);
            if (rec) {
                std::copy(S.u, S.u + m, rec->warmDual);
                rec->warmLambda = 0;
                rec->warm = 1;
            }
            return 1;
        }
    }
    TrustArrays T{work.doubles(m), work.doubles(m - 1), work.doubles(m), work.doubles(m - 1)};
    if (!T.dy || !T.minus || !T.alpha || !T.beta) {
        tvReport("more_TV2", "out of memory");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    fillTrustArrays(y, n, T);
    double mu = warm ? rec->warmLambda : 0.0;
    double iters = k;
    bool xCurrent = false;
    double t = trustRegion(S, T, mu, iters, xCurrent);
    if (!xCurrent) t = finishFromLastDual(S);
    tvSetInfo(info, iters, t, iters < kMaxIter ? kTVStatusConverged : kTVStatusIterLimit);
    if (rec) {
        std::fill(rec->warmDual, rec->warmDual + m, 0.0);
        rec->warmLambda = mu;
        rec->warm = 1;
    }
    return 1;
}

int more_TV2_basic(const double* y, double lambda, double* x, double* info, int n) {
    double ownInfo[3] = {0, 0, 0};
    if (!info) info = ownInfo;  // the iteration count lives in info[0]
    if (trivial(y, lambda, x, info, n)) return 1;
    const int m = n - 1;
    TVWork work(nullptr, n);
    TrustArrays T{work.doubles(m), work.doubles(m - 1), work.doubles(m), work.doubles(m - 1)};
    Order2 S{y, x, n, lambda, work.doubles(m), work.doubles(m)};
    if (!T.dy || !T.minus || !T.alpha || !T.beta || !S.u || !S.g) {
        tvReport("more_TV2", "out of memory");
        info[2] = kTVStatusError;
        return 0;
    }
    fillTrustArrays(y, n, T);
    double mu = 0;
    info[0] = 0;
    bool xCurrent = false;
    double t = trustRegion(S, T, mu, info[0], xCurrent);
    if (!xCurrent) t = finishFromLastDual(S);
    info[1] = t;
    info[2] = info[0] >= kMaxIter ? kTVStatusIterLimit : kTVStatusConverged;
    return 1;
}
