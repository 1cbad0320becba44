// The proximity operator of lambda*||.||_p by projected Newton on the
// non-negative orthant (the signs of y are taken off first and put back at
// the end, since the prox keeps them).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Model/ZORV/ProximalLib/tv/LpNorm.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"

namespace {

constexpr double kFloor = 1e-15;  // iterates stay strictly inside the orthant
constexpr int kMaxNewton = 1000;

struct NewtonArrays {
    double* g;    // gradient
    double* d;    // direction
    double* u;    // gradient of the norm, (x/e)^(p-1)
    double* z;    // trial point (also scratch for b and r)
    int* free;    // free list
    int* sign;    // signs of y (null with the positive flag)
};

struct NewtonProblem {
    double* y;
    double* x;
    int n;
    double p, q, lambda;
};

double gapAt(const NewtonProblem& P, const double* cand, double* r) {
    for (int i = 0; i < P.n; ++i) r[i] = cand[i] - P.y[i];
    return LPp_gap(P.y, r, P.n, P.q, P.lambda, LPnorm(cand, P.n, P.p));
}

// The better of two closed-form starting points: the L2 prox, and the L1
// prox (p < 2) or the L-infinity prox (p >= 2).  Returns its gap.
double startingPoint(const NewtonProblem& P, NewtonArrays& A, TVScratch* ws) {
    LP2_prox(P.y, P.lambda, P.x, nullptr, P.n);
    double g1 = gapAt(P, P.x, A.g);
    double g2 = DBL_MAX;
    bool haveSecond = true;
    if (P.p < 2) {
        for (int i = 0; i < P.n; ++i)
            A.z[i] = tvSign(P.y[i]) * std::max(std::fabs(P.y[i]) - P.lambda, 0.0);
    } else {
        haveSecond = LPinf_prox(P.y, P.lambda, A.z, nullptr, P.n, ws) != 0;
    }
    if (haveSecond) g2 = gapAt(P, A.z, A.g);
    if (g1 > g2) {
        std::copy(A.z, A.z + P.n, P.x);
        return g2;
    }
    return g1;
}

// Builds the free list; returns its length, and whether any free index is
// strictly positive.
int freeIndices(const NewtonProblem& P, const NewtonArrays& A, bool& anyPositive) {
    int nf = 0;
    anyPositive = false;
    for (int i = 0; i < P.n; ++i) {
        bool positive = P.x[i] > kFloor;
        if (positive || A.g[i] < -1e-10) A.free[nf++] = i;
        anyPositive = anyPositive || positive;
    }
    return nf;
}

// The Newton direction on the free set for the Hessian
// I + (p-1)(lambda/e)(diag((x/e)^(p-2)) - u u^T), inverted by
// Sherman-Morrison.  Returns D = <d, g> over the free set.
double newtonDirection(const NewtonProblem& P, NewtonArrays& A, int nf, double e) {
    double c = (1 - P.p) * P.lambda / e;
    double* b = A.z;
    double T = 0, E = 1 / c;
    for (int k = 0; k < nf; ++k) {
        int i = A.free[k];
        double a = 1 / (1 - std::pow(P.x[i] / e, P.p - 2) * c);
        b[i] = a * A.u[i];
        A.d[i] = a * A.g[i];
        T += b[i] * A.g[i];
        E += b[i] * A.u[i];
    }
    double gamma = T / E;
    double D = 0;
    for (int k = 0; k < nf; ++k) {
        int i = A.free[k];
        A.d[i] = b[i] != 0 ? A.d[i] - b[i] * gamma : A.g[i];
        D += A.d[i] * A.g[i];
    }
    return D;
}

// All free entries sit on the floor: step towards the closed-form point.
int floorDirection(const NewtonProblem& P, NewtonArrays& A) {
    for (int i = 0; i < P.n; ++i) {
        A.d[i] = -std::pow(P.y[i] / P.lambda, 1 / (P.p - 1));
        A.free[i] = i;
    }
    return P.n;
}

struct SearchResult {
    double delta, fNew, norm;
    bool tooShort;
};

// Backtracking with a quadratic-fit step along d from x, into z.
SearchResult lineSearch(const NewtonProblem& P, NewtonArrays& A, int nf, double e, double S,
                        double D) {
    const double f0 = P.lambda * e + 0.5 * S;
    std::copy(P.x, P.x + P.n, A.z);
    SearchResult R{0, 0, 0, false};
    double s = 1, o = 0;
    bool haveSlope = false;
    for (;;) {
        for (int k = 0; k < nf; ++k) {
            int i = A.free[k];
            A.z[i] = std::max(P.x[i] - s * A.d[i], kFloor);
        }
        R.norm = LPnorm(A.z, P.n, P.p);
        if (s < 1e-10) {
            R.tooShort = true;
            return R;
        }
        double sq = 0;
        for (int i = 0; i < P.n; ++i) sq += (A.z[i] - P.y[i]) * (A.z[i] - P.y[i]);
        R.fNew = P.lambda * R.norm + 0.5 * sq;
        R.delta = f0 - R.fNew;
        if (!(R.delta > 0)) {  // a NaN trial counts as no decrease
            s *= 0.1;
            continue;
        }
        if (0.05 * s * D <= R.delta) return R;
        if (!haveSlope) {
            for (int k = 0; k < nf; ++k) {
                int i = A.free[k];
                o -= (P.x[i] - P.y[i] + P.lambda * A.u[i]) * A.d[i];
            }
            haveSlope = true;
        }
        double K = -o * s * s / (2 * (-R.delta - o * s));
        s = (s - K >= 1e-10 && K >= 0) ? K : s / 2;
    }
}

struct NewtonOutcome {
    int iterations;
    double gap;
};

NewtonOutcome newtonLoop(const NewtonProblem& P, NewtonArrays& A, double tol) {
    double e = LPnorm(P.x, P.n, P.p);
    double h = DBL_MAX, v = DBL_MAX;
    int k = 0;
    while (k < kMaxNewton && tol < h) {
        double S = 0;
        for (int i = 0; i < P.n; ++i) {
            double r = P.x[i] - P.y[i];
            S += r * r;
            A.u[i] = std::pow(P.x[i] / e, P.p - 1);
            A.g[i] = P.lambda * A.u[i] + r;
        }
        bool anyPositive = false;
        int nf = freeIndices(P, A, anyPositive);
        if (nf == 0) break;
        double D = 0;
        if (anyPositive)
            D = newtonDirection(P, A, nf, e);
        else
            nf = floorDirection(P, A);
        SearchResult R = lineSearch(P, A, nf, e, S, D);
        if (R.tooShort) v = 0;
        for (int j = 0; j < nf; ++j) P.x[A.free[j]] = A.z[A.free[j]];
        v = (v == DBL_MAX) ? R.delta / R.fNew : R.delta / (2 * R.fNew) + v / 2;
        for (int i = 0; i < P.n; ++i) A.z[i] -= P.y[i];  // z now holds r = x - y
        h = LPp_gap(P.y, A.z, P.n, P.q, P.lambda, R.norm);
        ++k;
        if (!(v > 0)) break;
        e = R.norm;
    }
    return {k, h};
}

}  // namespace

int PN_LPp(double* y, double lambda, double* x, double* info, int n, double p,
           TVScratch* ws, bool positive, double tol) {
    if (n <= 0) {
        tvSetInfo(info, 0, 0, 0);
        return 1;
    }
    const NewtonProblem P{y, x, n, p, dualExponent(p), lambda};
    if (lambda >= LPnorm(y, n, P.q)) {
        std::fill(x, x + n, 0.0);
        tvSetInfo(info, 0, 0, 0);
        return 1;
    }
    TVWork work(ws, n);
    NewtonArrays A{work.doubles(n), work.doubles(n), work.doubles(n), work.doubles(n),
                   work.ints(n), positive ? nullptr : work.ints(n)};
    if (!A.g || !A.d || !A.u || !A.z || !A.free || (!positive && !A.sign)) {
        tvReport("PN_LPp", "out of memory");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    double G = startingPoint(P, A, ws);
    if (tol > G) {
        if (info) {
            info[0] = 0;
            info[1] = G;
        }
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        if (!positive) {
            A.sign[i] = tvSign(y[i]);
            x[i] = std::fabs(x[i]);
            y[i] = std::fabs(y[i]);
        }
        x[i] = std::max(x[i], kFloor);
    }
    NewtonOutcome out = newtonLoop(P, A, tol);
    for (int i = 0; i < n; ++i) {
        if (x[i] <= kFloor) x[i] = 0;
        if (!positive && A.sign[i] == -1) {
            y[i] = -y[i];
            x[i] = -x[i];
        }
    }
    bool unfinished = out.iterations >= kMaxNewton || tol < out.gap;
    tvSetInfo(info, out.iterations, out.gap, unfinished ? 1 : 0);
    return 1;
}
