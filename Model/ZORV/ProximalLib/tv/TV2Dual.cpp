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
#include <functional>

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

double norm(const double* v, std::size_t n) {
    double s = 0.0;
    for (std::size_t k = 0; k < n; ++k) s += v[k] * v[k];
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

// The checks of the stopping rule, every second iteration: the step of x
// between two checks is then always taken over two iterations.
bool checkDue(int k) { return k % 2 == 0; }

// The sum of term(i) over i < n in four interleaved partial sums, whose
// additions do not wait on one another.
template <class Term>
double sumOf(int n, Term term) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += term(i);
        s1 += term(i + 1);
        s2 += term(i + 2);
        s3 += term(i + 3);
    }
    for (; i < n; ++i) s0 += term(i);
    return (s0 + s1) + (s2 + s3);
}

inline double clampTo(double u, double lambda) { return std::min(lambda, std::max(-lambda, u)); }

}  // namespace

TV2DualSolver::TV2DualSolver(int M, int N, GridTv kind) : M_(std::max(M, 0)), N_(std::max(N, 0)), kind_(kind) {
    const std::size_t L = static_cast<std::size_t>(M_) * N_;
    for (std::vector<double>* v : {&p1_, &p2_, &o1_, &o2_, &n1_, &n2_}) v->assign(L, 0.0);
    for (std::vector<double>* v : {&qa_, &qb_, &qaNext_, &qbNext_, &xq_, &xqNext_, &xp_, &xpNext_, &lengths_})
        v->assign(static_cast<std::size_t>(M_), 0.0);
}

void TV2DualSolver::forgetDual() {
    std::fill(p1_.begin(), p1_.end(), 0.0);
    std::fill(p2_.begin(), p2_.end(), 0.0);
    lastLambda_ = 0.0;
    t_ = 1.0;
    beta_ = 0.0;
}

// Column j of q = p + beta (p - o) into (qa, qb); only p is read when beta
// is 0.
void TV2DualSolver::loadQ(int j, double beta, double* qa, double* qb) const {
    const std::size_t c = static_cast<std::size_t>(M_) * j;
    const double *pa = p1_.data() + c, *pb = p2_.data() + c;
    if (beta == 0.0) {
        std::copy(pa, pa + M_, qa);
        std::copy(pb, pb + M_, qb);
        return;
    }
    const double *oa = o1_.data() + c, *ob = o2_.data() + c;
    for (int i = 0; i < M_; ++i) {
        qa[i] = pa[i] + beta * (pa[i] - oa[i]);
        qb[i] = pb[i] + beta * (pb[i] - ob[i]);
    }
}

// Column j of x = y - D^T u from column j of (ua, ub) and column j-1 of ub
// (null for j = 0): x(i, j) = y + ua(i) - ua(i-1) + ub(i) - ubLeft(i).
void TV2DualSolver::primalColumn(const double* y, const double* ua, const double* ub, const double* ubLeft,
                                 double* x) const {
    const int M = M_;
    if (ubLeft) {
        for (int i = 0; i < M; ++i) x[i] = y[i] + ua[i] + ub[i] - ubLeft[i];
    } else {
        for (int i = 0; i < M; ++i) x[i] = y[i] + ua[i] + ub[i];
    }
    for (int i = M - 1; i > 0; --i) x[i] -= ua[i - 1];
}

// Column j of n = projection of q + D x / 8 (x = x(q), xc its column j,
// xn column j+1 or null for the last); returns the column's share of
// <q - n, n - p>.
double TV2DualSolver::stepColumn(int j, const double* qa, const double* qb, const double* xc, const double* xn,
                                 double lambda) {
    const int M = M_;
    const std::size_t c = static_cast<std::size_t>(M) * j;
    const double *pa = p1_.data() + c, *pb = p2_.data() + c;
    double *na = n1_.data() + c, *nb = n2_.data() + c;
    const int rows = M - 1;  // the points with a difference down the column
    if (kind_ == GridTv::Isotropic) {
        if (!xn) {
            std::fill(na, na + M, 0.0);
            std::fill(nb, nb + M, 0.0);
            return 0.0;
        }
        // The projection without a branch, so that the loop runs on whole
        // vectors; the inner product after it.
        for (int i = 0; i < rows; ++i) {
            const double u1 = qa[i] + kStep * (xc[i + 1] - xc[i]);
            const double u2 = qb[i] + kStep * (xn[i] - xc[i]);
            const double s = lambda / std::max(lambda, std::sqrt(u1 * u1 + u2 * u2));
            na[i] = u1 * s;
            nb[i] = u2 * s;
        }
        if (rows >= 0) na[rows] = nb[rows] = 0.0;
        return sumOf(rows, [&](int i) { return (qa[i] - na[i]) * (na[i] - pa[i]) + (qb[i] - nb[i]) * (nb[i] - pb[i]); });
    }
    for (int i = 0; i < rows; ++i) na[i] = clampTo(qa[i] + kStep * (xc[i + 1] - xc[i]), lambda);
    if (rows >= 0) na[rows] = 0.0;
    if (xn) {
        for (int i = 0; i < M; ++i) nb[i] = clampTo(qb[i] + kStep * (xn[i] - xc[i]), lambda);
    } else {
        std::fill(nb, nb + M, 0.0);
    }
    return sumOf(M, [&](int i) { return (qa[i] - na[i]) * (na[i] - pa[i]) + (qb[i] - nb[i]) * (nb[i] - pb[i]); });
}

// Column j's share of lambda * TV(x) - <D x, p> at x = x(p) (xc its
// column j, xn column j+1 or null for the last).
void TV2DualSolver::gapColumn(int j, const double* xc, const double* xn, double lambda, Gap& g) const {
    const int M = M_;
    const std::size_t c = static_cast<std::size_t>(M) * j;
    const double *a = p1_.data() + c, *b = p2_.data() + c;
    if (kind_ == GridTv::Isotropic) {
        if (!xn) return;
        // The lengths first, on whole vectors; the sums after them.
        double* len = lengths_.data();
        for (int i = 0; i + 1 < M; ++i) {
            const double da = xc[i + 1] - xc[i], db = xn[i] - xc[i];
            len[i] = std::sqrt(da * da + db * db);
        }
        g.gap += sumOf(M - 1, [&](int i) { return lambda * len[i] - ((xc[i + 1] - xc[i]) * a[i] + (xn[i] - xc[i]) * b[i]); });
        return;
    }
    g.gap += sumOf(M - 1, [&](int i) {
        const double da = xc[i + 1] - xc[i];
        return lambda * std::fabs(da) - da * a[i];
    });
    if (!xn) return;
    g.gap += sumOf(M, [&](int i) {
        const double db = xn[i] - xc[i];
        return lambda * std::fabs(db) - db * b[i];
    });
}

// One sweep over the columns.  With a step, n = projection of q + D x(q) / 8
// for q = p + beta (p - o) and the sweep returns <q - n, n - p>.  With a
// check, x(p) is written to `out` and the gap at x(p) is summed; with
// `measureMove`, `out` holds the previous check's point and the distance
// between the two comes back in `moved`.  Both read the same columns of p,
// so a check costs no pass of its own.
TV2DualSolver::Sweep TV2DualSolver::sweep(const double* y, double lambda, double beta, bool step, double* out,
                                          bool measureMove) {
    const int M = M_;
    Sweep s;
    const bool check = out != nullptr;
    auto column = [&](int j, double* qa, double* qb, const double* qbLeft, double* xq, double* xp) {
        const std::size_t c = static_cast<std::size_t>(M) * j;
        if (step) {
            loadQ(j, beta, qa, qb);
            primalColumn(y + c, qa, qb, qbLeft, xq);
        }
        if (check) {
            primalColumn(y + c, p1_.data() + c, p2_.data() + c, j > 0 ? p2_.data() + c - M : nullptr, xp);
            double* o = out + c;
            if (measureMove) s.moved += sumOf(M, [&](int i) { return (xp[i] - o[i]) * (xp[i] - o[i]); });
            std::copy(xp, xp + M, o);
        }
    };
    column(0, qa_.data(), qb_.data(), nullptr, xq_.data(), xp_.data());
    for (int j = 0; j < N_; ++j) {
        const bool last = j + 1 == N_;
        if (!last) column(j + 1, qaNext_.data(), qbNext_.data(), qb_.data(), xqNext_.data(), xpNext_.data());
        if (step) s.turn += stepColumn(j, qa_.data(), qb_.data(), xq_.data(), last ? nullptr : xqNext_.data(), lambda);
        if (check) gapColumn(j, xp_.data(), last ? nullptr : xpNext_.data(), lambda, s.gap);
        qa_.swap(qaNext_);
        qb_.swap(qbNext_);
        xq_.swap(xqNext_);
        xp_.swap(xpNext_);
    }
    s.moved = std::sqrt(s.moved);
    s.gap.gap = std::max(s.gap.gap, 0.0);
    return s;
}

TV2DualSolver::Outcome TV2DualSolver::solve(const double* y, double lambda, double* x, double tolerance,
                                            int maxIterations) {
    Outcome out;
    const std::size_t L = p1_.size();
    if (L == 0) return out;
    // x is written at every check while y is still read: a shared array is
    // read from a copy.
    if (std::less_equal<const double*>()(y, x + L - 1) && std::less_equal<const double*>()(x, y + L - 1)) {
        yCopy_.assign(y, y + L);
        y = yCopy_.data();
    }
    if (!(lambda > 0.0)) {
        forgetDual();
        std::copy(y, y + L, x);
        return out;
    }
    // The dual set scales with lambda: rescaling keeps the start feasible.
    if (lastLambda_ > 0.0 && lambda != lastLambda_) {
        const double s = lambda / lastLambda_;
        for (std::size_t k = 0; k < L; ++k) {
            p1_[k] *= s;
            p2_[k] *= s;
            o1_[k] *= s;
            o2_[k] *= s;
        }
    }
    lastLambda_ = lambda;
    // The momentum goes on from the last call: a sequence of nearby
    // problems is solved as one run, whose restarts catch a turn.
    double t = t_, beta = beta_;
    const double settled = std::max(tolerance, kSettledShare * norm(y, L));
    bool checked = false;
    double lastMoved = INFINITY;
    for (int k = 0;; ++k) {
        const bool check = checkDue(k) || k >= maxIterations;
        const bool step = k < maxIterations;
        const Sweep s = sweep(y, lambda, beta, step, check ? x : nullptr, checked);
        if (check) {
            out.iterations = k;
            out.errorBound = std::sqrt(2.0 * s.gap.gap);
            const double moved = checked ? s.moved : INFINITY;
            if (out.errorBound <= tolerance || !step || kEstimateSafety * remainingError(moved, lastMoved) <= settled) {
                t_ = t;
                beta_ = beta;
                return out;
            }
            lastMoved = moved;
            checked = true;
        }
        // The swept step is taken: o = p, p = n.
        double tNext = 0.5 * (1.0 + std::sqrt(1.0 + 4.0 * t * t));
        beta = (t - 1.0) / tNext;
        if (s.turn > 0.0) {
            beta = 0.0;
            tNext = 1.0;
        }
        o1_.swap(p1_);
        o2_.swap(p2_);
        p1_.swap(n1_);
        p2_.swap(n2_);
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
