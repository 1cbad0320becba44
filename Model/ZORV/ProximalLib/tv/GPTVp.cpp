// General-order TV prox on the dual: projected gradient (GP_TVp), and
// projected gradient mixed with Frank-Wolfe steps (GPFW_TVp).  The dual
// feasible set is the q-ball of radius lambda; its projection is computed
// through Moreau's identity as b - prox[lambda||.||_p](b).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>

#include "Model/ZORV/ProximalLib/tv/LpNorm.h"
#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVDual.h"
#include "Model/ZORV/ProximalLib/tv/TVScratch.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"
#include "Model/ZORV/ProximalLib/tv/TVpRoutines.h"

namespace {

// An absolute bound on the gap, not scaled by the signal's size.
constexpr double kGapTol = 1e-5;
constexpr const char* kProjectionFailed = "error when invoking Lp ball projection subroutine";

// Lets every early return of the solvers release the private scratch.
struct ScratchDeleter {
    void operator()(TVScratch* ws) const { freeTVScratch(ws); }
};
using OwnedScratch = std::unique_ptr<TVScratch, ScratchDeleter>;

// Borrows all its arrays: y and x have n entries, w and g one per neighbouring pair, n - 1.
struct DualState {
    const double* y;
    double* x;
    int n;
    double lambda, p, q;
    double* w;
    double* g;

    int m() const { return n - 1; }
    // The order matters: the gradient is taken from x, which must first be rebuilt from w. Call
    // this after changing w, or x and g describe the previous dual point.
    double refresh() {
        tvPrimalFromDual(y, w, x, n);
        tvDualGradient(x, g, n);
        return tvDualityGap(g, w, n, lambda, p);
    }
};

// Cases that need no iteration; true when x is final.  `result` is then the
// routine's return value.
bool handledDirectly(const char* name, const double* y, double lambda, double* x,
                     double* info, int n, double p, int& result) {
    result = 1;
    // Written as a negation so that a NaN p is rejected as well.
    if (!(p >= 1)) {
        tvReport(name, "TV only works for norms p >= 1");
        tvSetStatus(info, kTVStatusError);
        result = 0;
        return true;
    }
    if (p == 1 && n > 0) {  // the dual machinery divides by p - 1
        TV1_directSolve(y, n, lambda, x);
        tvSetInfo(info, 0, 0, 0);
        return true;
    }
    // What falls through has fewer than two points or no positive lambda, so the answer is y
    // itself.
    if (n >= 2 && lambda > 0) return false;
    if (n > 0) std::copy(y, y + n, x);
    tvSetInfo(info, 0, 0, 0);
    return true;
}

// w = (D D^T)^{-1} D y, the unconstrained dual; diag/off are work arrays.
void unconstrainedDual(DualState& S, double* diag, double* off) {
    // For y = (0, 3, 3) the differences are (3, 0), and solving with 2 on the diagonal and -1
    // beside it gives w = (2, 1), whose primal point is the constant mean 2.
    const int m = S.m();
    for (int i = 0; i < m; ++i) S.w[i] = S.y[i + 1] - S.y[i];
    std::fill(diag, diag + m, 2.0);
    std::fill(off, off + (m - 1), -1.0);
    tvFactorTridiagonal(diag, off, m);
    tvSolveTridiagonal(diag, off, S.w, m);
}

enum class Start { Inside, Projected, Failed };

// The unconstrained dual, kept when it lies in the q-ball, else projected
// onto it (into `tmp`, then copied to w).
Start startingDual(DualState& S, double* diag, double* off, double* tmp, TVScratch* priv,
                   double* info) {
    unconstrainedDual(S, diag, off);
    // A feasible unconstrained minimiser is already optimal, so the callers need just one refresh.
    // With q = 2, w = (2, 1) has norm about 2.24: lambda = 3 keeps it, lambda = 1 projects it.
    if (S.lambda >= LPnorm(S.w, S.m(), S.q)) return Start::Inside;
    rewindTVScratch(priv);
    if (!LPp_project(S.w, S.lambda, tmp, info, S.m(), S.q, priv)) return Start::Failed;
    std::copy(tmp, tmp + S.m(), S.w);
    return Start::Projected;
}

// proj = b - prox[lambda||.||_p](b), the projection of b onto the q-ball.
bool projectOntoDualBall(const DualState& S, double* b, double* proj, TVScratch* priv,
                         double* info) {
    rewindTVScratch(priv);
    if (!PN_LPp(b, S.lambda, proj, info, S.m(), S.p, priv, false, 1e-15)) return false;
    // b and proj must be different arrays: the prox result is in proj and b is still needed for
    // the subtraction.
    for (int i = 0; i < S.m(); ++i) proj[i] = b[i] - proj[i];
    return true;
}

// For the direction d = a - w: <d, g> and ||D^T d||^2.
void directionStats(const DualState& S, const double* a, double& dg, double& E) {
    const int m = S.m();
    dg = 0;
    E = 0;
    // D^T d is the sequence of differences with a zero at both ends: d = (1, 3) gives E = 1 + 4 +
    // 9 = 14.
    double prev = 0;
    for (int i = 0; i < m; ++i) {
        double d = a[i] - S.w[i];
        dg += d * S.g[i];
        E += (d - prev) * (d - prev);
        prev = d;
    }
    E += prev * prev;
}

// For gamma in [0, 1] the result is a convex combination, so w stays in the ball if both points
// lie in it.
void moveTowards(DualState& S, const double* a, double gamma) {
    if (gamma == 1) {
        std::copy(a, a + S.m(), S.w);
        return;
    }
    for (int i = 0; i < S.m(); ++i) S.w[i] = (1 - gamma) * S.w[i] + gamma * a[i];
}

double clampStep(double gamma, double E) {
    // E is zero when a and w coincide; the quotient passed in is then meaningless, and a full step
    // changes nothing.
    return E == 0 ? 1.0 : std::min(std::max(0.0, gamma), 1.0);
}

struct GPFWLoop {
    DualState& S;
    double* a;
    double* b;
    TVScratch* priv;
    double* info;
    double Z = DBL_MAX;
    // Schedules the steps: multiples of ten project, the nine between are Frank-Wolfe, negative
    // values mean projection only.
    int mstep = 0;

    void frankWolfeStep() {
        LPp_vertex(S.g, S.m(), S.q, S.lambda, a);
        double dg, E;
        directionStats(S, a, dg, E);
        // The Frank-Wolfe gap at the point before the move. The quadratic along d is least at Z /
        // E: Z = 6 and E = 12 give half a step.
        Z = -dg;
        moveTowards(S, a, clampStep(Z / E, E));
        double gap = S.refresh();
        // A small Frank-Wolfe gap does not end the loop by itself; the duality gap at the new
        // point decides.
        if (Z <= kGapTol) Z = gap;
    }

    bool projectedGradientStep() {
        // The eigenvalues of D D^T stay below 4, so 1/4 is a step length at which the gradient
        // step cannot overshoot.
        for (int i = 0; i < S.m(); ++i) b[i] = S.w[i] - 0.25 * S.g[i];
        if (!projectOntoDualBall(S, b, a, priv, info)) return false;
        double dg, E;
        directionStats(S, a, dg, E);
        double gamma = E == 0 ? 1.0 : -dg / E;
        if (gamma < 0 || mstep < 0) {
            // Not a descent direction: stay with pure projected gradient
            // until the objective improves again.
            mstep = -1000000;
            // A full step lands on the projection itself, without the line search.
            gamma = 1;
        } else {
            gamma = clampStep(gamma, E);
        }
        moveTowards(S, a, gamma);
        Z = S.refresh();
        return true;
    }
};

int gpfwIterate(DualState& S, double* a, double* b, TVScratch* priv, double* info) {
    GPFWLoop L{S, a, b, priv, info};
    double best = DBL_MAX;
    int stall = 0, K = 1;
    while (L.Z > kGapTol && stall < 100) {
        if (L.mstep >= 0 && L.mstep % 10 != 0) {
            L.frankWolfeStep();
        } else if (!L.projectedGradientStep()) {
            return 0;
        }
        double F = tvDualObjective(S.y, S.w, S.n);
        // Gains of 1e-10 or less count as stalling, though best still takes them below.
        if (best - 1e-10 > F) {
            stall = 0;
            // The increment below makes this 1, so the next step is Frank-Wolfe again.
            if (L.mstep < 0) L.mstep = 0;
        } else {
            ++stall;
        }
        ++K;
        ++L.mstep;
        if (K >= 1000000) break;
        best = std::min(best, F);
    }
    double status = K >= 10000 ? kTVStatusIterLimit
                    : stall >= 100 ? kTVStatusNoImprovement
                                   : kTVStatusConverged;
    // K starts at 1, hence K - 1 is the number of steps taken.
    tvSetInfo(info, K - 1, std::fabs(L.Z), status);
    return 1;
}

int gpIterate(DualState& S, double* a, TVScratch* priv, double* info) {
    double Z = DBL_MAX, best = DBL_MAX, status = kTVStatusConverged;
    int stall = 0, K = 1;
    while (Z > kGapTol && stall < 10) {
        S.refresh();
        for (int i = 0; i < S.m(); ++i) a[i] = S.w[i] - 0.25 * S.g[i];
        // Projects straight into w, with a holding the unprojected point, so each pass is a full
        // step.
        if (!projectOntoDualBall(S, a, S.w, priv, info)) return 0;
        Z = S.refresh();
        double F = tvDualObjective(S.y, S.w, S.n);
        // Any strict decrease resets the count here, unlike the mixed loop with its margin.
        if (best > F) {
            best = F;
            stall = 0;
        } else {
            ++stall;
        }
        if (++K >= 10000) {
            status = kTVStatusIterLimit;
            break;
        }
    }
    if (status != kTVStatusIterLimit && stall >= 10) status = kTVStatusNoImprovement;
    tvSetInfo(info, K - 1, Z, status);
    return 1;
}

// Returns 0, so that a caller can report and leave in one statement.
int failWith(const char* name, const char* text, double* info) {
    tvReport(name, text);
    tvSetStatus(info, kTVStatusError);
    return 0;
}

}  // namespace

int GP_TVp(const double* y, double lambda, double* x, double* info, int n, double p,
           TVScratch* ws) {
    int result = 1;
    if (handledDirectly("GP_TVp", y, lambda, x, info, n, p, result)) return result;
    if (ws) rewindTVScratch(ws);
    TVWork work(ws, n);
    DualState S{y, x, n, lambda, p, dualExponent(p), work.doubles(n - 1), nullptr};
    double* a = work.doubles(n - 1);
    S.g = work.doubles(n - 1);
    // Kept apart from ws because the projections rewind their scratch on each call, while w, a and
    // g must survive.
    OwnedScratch priv(newTVScratch(n));
    if (!S.w || !a || !S.g || !priv) return failWith("GP_TVp", "out of memory", info);
    // a, g and x serve as work arrays here; their contents are free until the first refresh.
    Start start = startingDual(S, a, S.g, S.x, priv.get(), info);
    if (start == Start::Failed) return failWith("GP_TVp", kProjectionFailed, info);
    if (start == Start::Inside) {
        tvSetInfo(info, 0, S.refresh(), kTVStatusConverged);
        return 1;
    }
    if (!gpIterate(S, a, priv.get(), info)) return failWith("GP_TVp", kProjectionFailed, info);
    return 1;
}

int GPFW_TVp(const double* y, double lambda, double* x, double* info, int n, double p,
             TVScratch* ws) {
    // Hands over before any work array is taken, so errors are then reported under the other
    // routine's name.
    if (p > 10) return GP_TVp(y, lambda, x, info, n, p, ws);
    int result = 1;
    if (handledDirectly("GPFW_TVp", y, lambda, x, info, n, p, result)) return result;
    if (ws) rewindTVScratch(ws);
    TVWork work(ws, n);
    DualState S{y, x, n, lambda, p, dualExponent(p), work.doubles(n - 1), nullptr};
    double* a = work.doubles(n - 1);
    double* b = work.doubles(n - 1);
    S.g = work.doubles(n - 1);
    OwnedScratch priv(newTVScratch(n));
    if (!S.w || !a || !b || !S.g || !priv) return failWith("GPFW_TVp", "out of memory", info);
    Start start = startingDual(S, a, b, S.x, priv.get(), info);
    if (start == Start::Failed) return failWith("GPFW_TVp", kProjectionFailed, info);
    if (start == Start::Inside) {
        tvSetInfo(info, 0, S.refresh(), kTVStatusConverged);
        return 1;
    }
    // The first step reads g, which nothing has filled yet; gpIterate does this refresh itself.
    S.refresh();
    if (!gpfwIterate(S, a, b, priv.get(), info))
        return failWith("GPFW_TVp", kProjectionFailed, info);
    return 1;
}
