/*
 * Builds slow reference answers for total variation problems and measures how close a given result
 * is to optimal. A problem is described by a DualProblem, whose function members apply the
 * difference operator, its transpose, the projection and the penalty. solveDual works through
 * those members alone, so the 1-D, weighted and 2-D problems share one solver. The certify
 * functions go the other way: they rebuild a dual from a finished x, force it into the feasible
 * set and pass both to dualityGap.
 */
#include "TVTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tvtest {

Vec randomVector(int n, unsigned seed, double scale) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, scale);
    Vec v(n);
    for (double& e : v) e = d(gen);
    return v;
}

double normP(const Vec& v, double p) {
    double s = 0;
    // Orders this large are treated as the max norm, because a power that high would underflow or
    // overflow for nearly every entry. An empty vector has norm 0 on both paths.
    if (p >= 1e6) {
        for (double e : v) s = std::max(s, std::fabs(e));
        return s;
    }
    for (double e : v) s += std::pow(std::fabs(e), p);
    return std::pow(s, 1 / p);
}

namespace {

// t in [0, a] with t + mu*q*t^(q-1) = a (monotone in t for q > 1).
double kktMagnitude(double a, double mu, double q) {
    // The left side is 0 at t = 0 and at least a at t = a, so the root starts bracketed. The cap
    // of 200 halvings matters for large a, where neighbouring doubles can lie further apart than
    // the width asked for.
    double lo = 0, hi = a;
    for (int it = 0; it < 200 && hi - lo > 1e-16 * (1 + a); ++it) {
        double t = 0.5 * (lo + hi);
        if (t + mu * q * std::pow(t, q - 1) > a) hi = t; else lo = t;
    }
    return 0.5 * (lo + hi);
}

// Shrinks each entry towards zero by tau and keeps its sign; entries no larger than tau become
// zero.
Vec thresholded(const Vec& v, double tau) {
    Vec z(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        z[i] = std::copysign(std::max(std::fabs(v[i]) - tau, 0.0), v[i]);
    return z;
}

}  // namespace

Vec projectBall(const Vec& v, double q, double r) {
    // A point already inside comes back unchanged, which also means that r is below the norm in
    // all the branches that follow.
    if (normP(v, q) <= r) return v;
    if (r <= 0) return Vec(v.size(), 0.0);
    if (q >= 1e6) {
        Vec z(v);
        for (double& e : z) e = std::clamp(e, -r, r);
        return z;
    }
    if (q == 2) {
        Vec z(v);
        double s = r / normP(v, 2);
        for (double& e : z) e *= s;
        return z;
    }
    if (q == 1) {
        // At tau = 0 the norm is above r, and at the largest magnitude everything is zero, so the
        // wanted threshold lies between. For v = (3, 1) and r = 2 it is 1, which gives (2, 0).
        double lo = 0, hi = normP(v, 1e9);
        for (int it = 0; it < 200; ++it) {
            double tau = 0.5 * (lo + hi);
            if (normP(thresholded(v, tau), 1) > r) lo = tau; else hi = tau;
        }
        // The upper end was never seen to exceed r, so returning it rather than the midpoint keeps
        // the result inside the ball.
        return thresholded(v, hi);
    }
    // mu >= 0 with sum t_i(mu)^q = r^q.
    double lo = 0, hi = 1;
    // For a fixed mu the coordinates separate, so each magnitude is solved on its own and then
    // takes the sign of v. A larger mu shrinks every magnitude, which is what lets the search on
    // mu bisect.
    auto sizeAt = [&](double mu) {
        Vec z(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            z[i] = std::copysign(kktMagnitude(std::fabs(v[i]), mu, q), v[i]);
        return z;
    };
    while (normP(sizeAt(hi), q) > r) hi *= 2;
    // Throughout, lo is a multiplier that leaves the point too large and hi one that brings it
    // inside, so the result is again taken at hi.
    for (int it = 0; it < 100; ++it) {
        double mu = 0.5 * (lo + hi);
        if (normP(sizeAt(mu), q) > r) lo = mu; else hi = mu;
    }
    return sizeAt(hi);
}

// The gap bounds the distance from the optimum only when w is feasible; for other w it can even be
// negative. The primal is strongly convex with constant 1, so a gap g puts x within sqrt(2 g) of
// the minimiser.
double dualityGap(const Vec& y, const Vec& x, const DualProblem& P, const Vec& w) {
    Vec atw(y.size());
    P.applyAT(w, atw);
    double primal = P.penalty(x), dual = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        primal += 0.5 * (x[i] - y[i]) * (x[i] - y[i]);
        double xi = y[i] - atw[i];
        dual += 0.5 * y[i] * y[i] - 0.5 * xi * xi;
    }
    return primal - dual;
}

namespace {

// x first serves as the buffer for A^T w and is then overwritten with y - A^T w, so the caller
// gets back the primal point that belongs to w. It must already have the size of y.
double dualObjective(const Vec& y, const DualProblem& P, const Vec& w, Vec& x) {
    P.applyAT(w, x);
    double f = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        x[i] = y[i] - x[i];
        f += 0.5 * x[i] * x[i];
    }
    return f;
}

double primalValue(const Vec& y, const Vec& x, const DualProblem& P) {
    double f = P.penalty(x);
    for (size_t i = 0; i < y.size(); ++i) f += 0.5 * (x[i] - y[i]) * (x[i] - y[i]);
    return f;
}

}  // namespace

// Each step projects a gradient step taken at the extrapolated point z, while w holds the last
// accepted iterate. The gap is costly, so it is computed on every 25th step and on the last one,
// unless that step restarts. R starts with an infinite gap, so a run that ends before any check
// does not look converged.
Reference solveDual(const Vec& y, const DualProblem& P, double tol, int maxIter) {
    const int m = P.dualSize;
    const size_t n = y.size();
    Vec w(m, 0.0), z(m, 0.0), wNew(m), step(m), x(n), ax(m);
    double t = 1;
    double f = dualObjective(y, P, w, x);
    Reference R{x, w, INFINITY};
    for (int it = 1; it <= maxIter; ++it) {
        dualObjective(y, P, z, x);
        P.applyA(x, ax);  // the gradient at z is -A x
        // The gradient is -A x, so descending means adding. The step length 1 / lipschitz is what
        // guarantees that a step without momentum does not raise the objective.
        for (int k = 0; k < m; ++k) step[k] = z[k] + ax[k] / P.lipschitz;
        wNew = P.project(step);
        double fNew = dualObjective(y, P, wNew, x);
        // With t = 1, z equals w and the step is plain projected gradient, which can raise the
        // objective only through rounding. Without the t > 1 test such a rise would repeat the
        // same step until maxIter.
        if (fNew > f && t > 1) {  // restart the momentum
            t = 1;
            z = w;
            continue;
        }
        double tNew = 0.5 * (1 + std::sqrt(1 + 4 * t * t));
        // After a start or restart t is 1, so the factor is 0 and z is just wNew; at the next step
        // t is about 1.618 and momentum sets in.
        for (int k = 0; k < m; ++k) z[k] = wNew[k] + (t - 1) / tNew * (wNew[k] - w[k]);
        w.swap(wNew);
        t = tNew;
        f = std::min(f, fNew);
        if (it % 25 == 0 || it == maxIter) {
            dualObjective(y, P, w, x);
            double gap = dualityGap(y, x, P, w);
            R = {x, w, gap};
            if (gap <= tol * std::max(1.0, primalValue(y, x, P))) break;
        }
    }
    return R;
}

namespace {

void diffT(const Vec& w, Vec& out) {  // D^T w, (Dx)_i = x_{i+1} - x_i
    const size_t n = out.size();
    if (n == 0) return;
    std::fill(out.begin(), out.end(), 0.0);
    // Each w[i] is taken from one entry and added to the next, so out sums to zero. That is why y
    // - D^T w keeps the sum of y, and why a drift of that sum reveals an error.
    for (size_t i = 0; i + 1 < n; ++i) {
        out[i] -= w[i];
        out[i + 1] += w[i];
    }
}

void diff(const Vec& x, Vec& out) {
    // Written as i + 1 < size because size() - 1 would wrap around for an empty vector.
    for (size_t i = 0; i + 1 < x.size(); ++i) out[i] = x[i + 1] - x[i];
}

Vec diffOf(const Vec& x) {
    Vec d(x.empty() ? 0 : x.size() - 1);
    diff(x, d);
    return d;
}

// Gives q with 1/p + 1/q = 1, so p = 3 yields 1.5. Order 1 maps to 1e9, which normP and
// projectBall read as the max norm, and p = 2 yields exactly 2, which selects the closed-form
// branch of projectBall.
double dualExp(double p) {
    if (p == 1) return 1e9;
    if (p >= 1e6) return 1;
    return 1 / (1 - 1 / p);
}

}  // namespace

DualProblem tv1Problem(int n, double lambda, double p) {
    DualProblem P;
    P.dualSize = std::max(n - 1, 0);
    P.applyAT = diffT;
    P.applyA = diff;
    const double q = dualExp(p);
    P.project = [=](const Vec& w) { return projectBall(w, q, lambda); };
    P.penalty = [=](const Vec& x) { return lambda * normP(diffOf(x), p); };
    // The eigenvalues of D D^T are 2 - 2 cos(angle), so 4 bounds them for every length.
    P.lipschitz = 4;
    return P;
}

DualProblem tv1WeightedProblem(const Vec& weights) {
    DualProblem P;
    P.dualSize = static_cast<int>(weights.size());
    P.applyAT = diffT;
    P.applyA = diff;
    P.project = [=](const Vec& w) {
        Vec z(w);
        // The weighted penalty separates by difference, so its dual set is a box and clamping is
        // the exact projection. Weights must not be negative, since clamp needs its lower bound at
        // or below its upper one.
        for (size_t i = 0; i < z.size(); ++i) z[i] = std::clamp(z[i], -weights[i], weights[i]);
        return z;
    };
    P.penalty = [=](const Vec& x) {
        Vec d = diffOf(x);
        double s = 0;
        for (size_t i = 0; i < d.size(); ++i) s += weights[i] * std::fabs(d[i]);
        return s;
    };
    P.lipschitz = 4;
    return P;
}

namespace {

// The dual that x implies: w_k = sum_{j<=k} (x_j - y_j), so x = y - D^T w
// exactly up to the last sum, which is the drift of the mean.
Vec impliedDual(const Vec& y, const Vec& x, double& drift) {
    // For y = (0, 2) and x = (0.5, 1.5) the running sums are 0.5 and 0: w is (0.5) and the drift
    // is 0.
    Vec w(y.empty() ? 0 : y.size() - 1);
    double s = 0;
    for (size_t k = 0; k < y.size(); ++k) {
        s += x[k] - y[k];
        if (k < w.size()) w[k] = s;
    }
    drift = s;
    return w;
}

}  // namespace

Certificate certifyTV1(const Vec& y, const Vec& x, double lambda, double p) {
    Certificate C{0, 0, 0};
    Vec w = impliedDual(y, x, C.meanDrift);
    const double q = dualExp(p);
    double nq = normP(w, q);
    // The excess is recorded before w is scaled, or it would be lost. With lambda = 2 and a norm
    // of 2.5 it is 0.25, and w is then multiplied by 0.8. For lambda = 0 the norm itself is
    // reported, to avoid dividing by zero.
    C.dualExcess = lambda > 0 ? nq / lambda - 1 : nq;
    if (nq > lambda)
        for (double& e : w) e *= lambda / nq;
    C.gap = dualityGap(y, x, tv1Problem(static_cast<int>(y.size()), lambda, p), w);
    return C;
}

Certificate certifyTV1Weighted(const Vec& y, const Vec& x, const Vec& weights) {
    Certificate C{0, -1, 0};
    Vec w = impliedDual(y, x, C.meanDrift);
    for (size_t i = 0; i < w.size(); ++i) {
        // Unlike in certifyTV1, this excess is an absolute amount over the weight, not a ratio,
        // and it is not reported below -1.
        C.dualExcess = std::max(C.dualExcess, std::fabs(w[i]) - weights[i]);
        w[i] = std::clamp(w[i], -weights[i], weights[i]);
    }
    C.gap = dualityGap(y, x, tv1WeightedProblem(weights), w);
    return C;
}

// Dual layout: first the (M-1)*N column differences (column by column),
// then the M*(N-1) row differences (row by row).
DualProblem tv2Problem(int M, int N, double lambda, double p) {
    // A 3 x 2 image has 4 column differences and 3 row differences, so its dual has 7 entries.
    const int nc = (M - 1) * N, nr = M * (N - 1);
    auto at = [M](int i, int j) { return i + M * j; };
    DualProblem P;
    P.dualSize = nc + nr;
    P.applyA = [=](const Vec& x, Vec& out) {
        for (int j = 0; j < N; ++j)
            for (int i = 0; i + 1 < M; ++i) out[j * (M - 1) + i] = x[at(i + 1, j)] - x[at(i, j)];
        for (int i = 0; i < M; ++i)
            for (int j = 0; j + 1 < N; ++j) out[nc + i * (N - 1) + j] = x[at(i, j + 1)] - x[at(i, j)];
    };
    P.applyAT = [=](const Vec& w, Vec& out) {
        std::fill(out.begin(), out.end(), 0.0);
        for (int j = 0; j < N; ++j)
            for (int i = 0; i + 1 < M; ++i) {
                double v = w[j * (M - 1) + i];
                out[at(i + 1, j)] += v;
                out[at(i, j)] -= v;
            }
        for (int i = 0; i < M; ++i)
            for (int j = 0; j + 1 < N; ++j) {
                double v = w[nc + i * (N - 1) + j];
                out[at(i, j + 1)] += v;
                out[at(i, j)] -= v;
            }
    };
    const double q = dualExp(p);
    P.project = [=](const Vec& w) {
        Vec z(w.size());
        // Each column and each row has its own ball of radius lambda, so the runs are projected
        // separately.
        auto projectRun = [&](int first, int len) {
            Vec part(w.begin() + first, w.begin() + first + len);
            part = projectBall(part, q, lambda);
            std::copy(part.begin(), part.end(), z.begin() + first);
        };
        for (int j = 0; j < N; ++j) projectRun(j * (M - 1), M - 1);
        for (int i = 0; i < M; ++i) projectRun(nc + i * (N - 1), N - 1);
        return z;
    };
    P.penalty = [=](const Vec& x) {
        Vec d(nc + nr);
        // The lambda holds a copy of P made when penalty is assigned, so applyA must be set before
        // that point.
        P.applyA(x, d);
        double s = 0;
        for (int j = 0; j < N; ++j) s += normP(Vec(d.begin() + j * (M - 1), d.begin() + (j + 1) * (M - 1)), p);
        for (int i = 0; i < M; ++i)
            s += normP(Vec(d.begin() + nc + i * (N - 1), d.begin() + nc + (i + 1) * (N - 1)), p);
        return lambda * s;
    };
    // Each of the two directions contributes at most 4 to the norm.
    P.lipschitz = 8;
    return P;
}

DualProblem tv2IsotropicProblem(int M, int N, double lambda) {
    // Point k = i + (M-1) j has its two differences at 2k and 2k + 1.
    const int points = std::max(M - 1, 0) * std::max(N - 1, 0);
    auto at = [M](int i, int j) { return i + M * j; };
    DualProblem P;
    P.dualSize = 2 * points;
    P.applyA = [=](const Vec& x, Vec& out) {
        for (int j = 0; j + 1 < N; ++j)
            for (int i = 0; i + 1 < M; ++i) {
                const int k = i + (M - 1) * j;
                out[2 * k] = x[at(i + 1, j)] - x[at(i, j)];
                out[2 * k + 1] = x[at(i, j + 1)] - x[at(i, j)];
            }
    };
    P.applyAT = [=](const Vec& w, Vec& out) {
        std::fill(out.begin(), out.end(), 0.0);
        for (int j = 0; j + 1 < N; ++j)
            for (int i = 0; i + 1 < M; ++i) {
                const int k = i + (M - 1) * j;
                out[at(i + 1, j)] += w[2 * k];
                out[at(i, j + 1)] += w[2 * k + 1];
                out[at(i, j)] -= w[2 * k] + w[2 * k + 1];
            }
    };
    P.project = [=](const Vec& w) {
        Vec z = w;
        for (int k = 0; k < points; ++k) {
            const double r = std::hypot(w[2 * k], w[2 * k + 1]);
            if (r > lambda) {
                // Both differences of a point shrink by the same factor, which keeps their
                // direction; clamping them separately would give the anisotropic problem. r is
                // above lambda here, so it is not zero.
                z[2 * k] *= lambda / r;
                z[2 * k + 1] *= lambda / r;
            }
        }
        return z;
    };
    P.penalty = [=](const Vec& x) {
        Vec d(2 * points);
        P.applyA(x, d);
        double s = 0;
        for (int k = 0; k < points; ++k) s += std::hypot(d[2 * k], d[2 * k + 1]);
        return lambda * s;
    };
    P.lipschitz = 8;
    return P;
}

double maxAbsDiff(const Vec& a, const Vec& b) {
    double m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// GoogleTest allows one stdout capture at a time, so f must not start another.
std::string capturedStdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace tvtest
