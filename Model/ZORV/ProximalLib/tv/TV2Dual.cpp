// Accelerated projected gradient on the dual of 2-D TV denoising, with an
// adaptive restart of the momentum and a duality-gap stop.
//
// The dual objective 1/2 |y - D^T p|^2 has a gradient with Lipschitz
// constant |D|^2 <= 8 on this grid, hence the step 1/8.  The momentum is
// restarted whenever the last step turned against the previous one
// (<q - p_new, p_new - p_old> > 0), which keeps the warm-started iteration
// monotone in practice.
#include "Model/ZORV/ProximalLib/tv/TV2Dual.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kp {

namespace {

constexpr double kStep = 0.125;

// The share of |y| below which a step of x counts as no step at all, for
// a caller that asks for the most accurate point.
constexpr double kSettledShare = 1e-13;

// The estimate of the remaining distance is only that (the accelerated
// steps do not contract evenly): it must undercut the tolerance by this
// factor.
constexpr double kEstimateSafety = 10.0;

double norm(const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return std::sqrt(s);
}

// What x has still to go, read off its last two steps as from a sequence
// that contracts by their ratio r: step * r / (1 - r); unknown (infinite)
// while the steps do not shrink.
double remainingError(double step, double previousStep) {
    if (step == 0.0) return 0.0;
    if (!(step < previousStep) || !std::isfinite(previousStep)) return INFINITY;
    const double r = step / previousStep;
    return step * r / (1.0 - r);
}

double distance(const double* a, const double* b, std::size_t n) {
    double s = 0.0;
    for (std::size_t k = 0; k < n; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(s);
}

// The checks of the stopping rule, every second iteration: the step of x
// between two checks is then always taken over two iterations.
bool checkDue(int k) { return k % 2 == 0; }

inline void projectDisc(double& u1, double& u2, double lambda) {
    const double r2 = u1 * u1 + u2 * u2;
    if (r2 > lambda * lambda) {
        const double s = lambda / std::sqrt(r2);
        u1 *= s;
        u2 *= s;
    }
}

inline double clampTo(double u, double lambda) { return std::min(lambda, std::max(-lambda, u)); }

}  // namespace

TV2DualSolver::TV2DualSolver(int M, int N, GridTv kind) : M_(std::max(M, 0)), N_(std::max(N, 0)), kind_(kind) {
    const std::size_t L = static_cast<std::size_t>(M_) * N_;
    for (std::vector<double>* v : {&p1_, &p2_, &q1_, &q2_, &n1_, &n2_, &yCopy_, &lastCheck_}) v->assign(L, 0.0);
}

void TV2DualSolver::forgetDual() {
    std::fill(p1_.begin(), p1_.end(), 0.0);
    std::fill(p2_.begin(), p2_.end(), 0.0);
    lastLambda_ = 0.0;
}

// x = y - D^T p: x(i, j) = y + p1(i, j) - p1(i-1, j) + p2(i, j) - p2(i, j-1).
void TV2DualSolver::primalOf(const double* p1, const double* p2, const double* y, double* x) const {
    const int M = M_;
    for (int j = 0; j < N_; ++j) {
        const std::size_t c = static_cast<std::size_t>(M) * j;
        const double* a = p1 + c;
        const double* b = p2 + c;
        const double* yc = y + c;
        double* xc = x + c;
        if (j > 0) {
            const double* bl = b - M;
            for (int i = 0; i < M; ++i) xc[i] = yc[i] + a[i] + b[i] - bl[i];
        } else {
            for (int i = 0; i < M; ++i) xc[i] = yc[i] + a[i] + b[i];
        }
        for (int i = 1; i < M; ++i) xc[i] -= a[i - 1];
    }
}

// lambda * TV(x) - <D x, p> at x = x(p), never below 0, and the sum of the
// magnitudes of its terms (the size of its rounding error).
TV2DualSolver::Gap TV2DualSolver::gapAt(const double* x, double lambda) const {
    const int M = M_;
    double gap = 0.0, size = 0.0;
    for (int j = 0; j < N_; ++j) {
        const std::size_t c = static_cast<std::size_t>(M) * j;
        const double* xc = x + c;
        const double* a = p1_.data() + c;
        const double* b = p2_.data() + c;
        const bool lastCol = j + 1 == N_;
        if (kind_ == GridTv::Isotropic) {
            if (lastCol) break;
            for (int i = 0; i + 1 < M; ++i) {
                const double da = xc[i + 1] - xc[i], db = xc[i + M] - xc[i];
                const double tv = lambda * std::sqrt(da * da + db * db), dot = da * a[i] + db * b[i];
                gap += tv - dot;
                size += tv + std::fabs(dot);
            }
            continue;
        }
        for (int i = 0; i + 1 < M; ++i) {
            const double da = xc[i + 1] - xc[i];
            gap += lambda * std::fabs(da) - da * a[i];
            size += lambda * std::fabs(da) + std::fabs(da * a[i]);
        }
        if (lastCol) continue;
        for (int i = 0; i < M; ++i) {
            const double db = xc[i + M] - xc[i];
            gap += lambda * std::fabs(db) - db * b[i];
            size += lambda * std::fabs(db) + std::fabs(db * b[i]);
        }
    }
    return {std::max(gap, 0.0), size};
}

// n = projection of q + D x / 8 (x = x(q)); returns <q - n, n - p>.
double TV2DualSolver::gradientStep(const double* x, double lambda) {
    const int M = M_;
    double dot = 0.0;
    for (int j = 0; j < N_; ++j) {
        const std::size_t c = static_cast<std::size_t>(M) * j;
        const double* xc = x + c;
        const double *qa = q1_.data() + c, *qb = q2_.data() + c;
        const double *pa = p1_.data() + c, *pb = p2_.data() + c;
        double *na = n1_.data() + c, *nb = n2_.data() + c;
        const bool lastCol = j + 1 == N_;
        for (int i = 0; i < M; ++i) {
            const bool lastRow = i + 1 == M;
            double u1 = 0.0, u2 = 0.0;
            if (kind_ == GridTv::Isotropic) {
                if (!lastRow && !lastCol) {
                    u1 = qa[i] + kStep * (xc[i + 1] - xc[i]);
                    u2 = qb[i] + kStep * (xc[i + M] - xc[i]);
                    projectDisc(u1, u2, lambda);
                }
            } else {
                if (!lastRow) u1 = clampTo(qa[i] + kStep * (xc[i + 1] - xc[i]), lambda);
                if (!lastCol) u2 = clampTo(qb[i] + kStep * (xc[i + M] - xc[i]), lambda);
            }
            na[i] = u1;
            nb[i] = u2;
            dot += (qa[i] - u1) * (u1 - pa[i]) + (qb[i] - u2) * (u2 - pb[i]);
        }
    }
    return dot;
}

// q = n + beta (n - p), then n becomes the current dual p.
void TV2DualSolver::extrapolate(double beta) {
    const std::size_t L = p1_.size();
    if (beta == 0.0) {
        std::copy(n1_.begin(), n1_.end(), q1_.begin());
        std::copy(n2_.begin(), n2_.end(), q2_.begin());
    } else {
        for (std::size_t k = 0; k < L; ++k) {
            q1_[k] = n1_[k] + beta * (n1_[k] - p1_[k]);
            q2_[k] = n2_[k] + beta * (n2_[k] - p2_[k]);
        }
    }
    p1_.swap(n1_);
    p2_.swap(n2_);
}

TV2DualSolver::Outcome TV2DualSolver::solve(const double* y, double lambda, double* x, double tolerance,
                                            int maxIterations) {
    Outcome out;
    const std::size_t L = yCopy_.size();
    if (L == 0) return out;
    std::copy(y, y + L, yCopy_.begin());
    if (!(lambda > 0.0)) {
        forgetDual();
        std::copy(yCopy_.begin(), yCopy_.end(), x);
        return out;
    }
    // The dual set scales with lambda: rescaling keeps the start feasible.
    if (lastLambda_ > 0.0 && lambda != lastLambda_) {
        const double s = lambda / lastLambda_;
        for (std::size_t k = 0; k < L; ++k) {
            p1_[k] *= s;
            p2_[k] *= s;
        }
    }
    lastLambda_ = lambda;
    std::copy(p1_.begin(), p1_.end(), q1_.begin());
    std::copy(p2_.begin(), p2_.end(), q2_.begin());
    double t = 1.0;
    const double settled = std::max(tolerance, kSettledShare * norm(yCopy_));
    bool checked = false;
    double lastMoved = INFINITY;
    for (int k = 0;; ++k) {
        if (checkDue(k) || k >= maxIterations) {
            primalOf(p1_.data(), p2_.data(), yCopy_.data(), x);
            out.iterations = k;
            const Gap g = gapAt(x, lambda);
            out.errorBound = std::sqrt(2.0 * g.gap);
            if (out.errorBound <= tolerance || k >= maxIterations) return out;
            const double moved = checked ? distance(x, lastCheck_.data(), L) : INFINITY;
            if (kEstimateSafety * remainingError(moved, lastMoved) <= settled) return out;
            lastMoved = moved;
            std::copy(x, x + L, lastCheck_.begin());
            checked = true;
        }
        primalOf(q1_.data(), q2_.data(), yCopy_.data(), x);
        const double turn = gradientStep(x, lambda);
        double tNext = 0.5 * (1.0 + std::sqrt(1.0 + 4.0 * t * t));
        double beta = (t - 1.0) / tNext;
        if (turn > 0.0) {
            beta = 0.0;
            tNext = 1.0;
        }
        extrapolate(beta);
        t = tNext;
    }
}

double gridTvValue(const double* x, int M, int N, GridTv kind) {
    double s = 0.0;
    if (M < 1 || N < 1) return 0.0;
    for (int j = 0; j < N; ++j) {
        const double* xc = x + static_cast<std::size_t>(M) * j;
        const bool lastCol = j + 1 == N;
        if (kind == GridTv::Isotropic) {
            if (lastCol) break;
            for (int i = 0; i + 1 < M; ++i) {
                const double da = xc[i + 1] - xc[i], db = xc[i + M] - xc[i];
                s += std::sqrt(da * da + db * db);
            }
            continue;
        }
        for (int i = 0; i + 1 < M; ++i) s += std::fabs(xc[i + 1] - xc[i]);
        if (!lastCol)
            for (int i = 0; i < M; ++i) s += std::fabs(xc[i + M] - xc[i]);
    }
    return s;
}

}  // namespace kp
