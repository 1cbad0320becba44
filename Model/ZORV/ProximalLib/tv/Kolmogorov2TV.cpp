// Anisotropic 2-D TV by the accelerated primal-dual method: the objective is
// split into F(x) = 1/2||x - y||^2 + lambda*TV(rows) (strongly convex, its
// prox is a row-wise taut string) and G(x) = lambda*TV(columns) (its
// conjugate's prox is a column-wise taut string through Moreau's identity).
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TV2Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVSupport.h"

namespace {

// Rows are gathered a few at a time: consecutive rows share cache lines,
// so one strided sweep over the matrix serves a whole block.
constexpr int kRowBlock = 8;

struct Grid {
    int M, N;
    long long L;
};

struct PDArrays {
    std::unique_ptr<double[]> u, xPrev, v, rowBlock, lineOut;
    bool ok() const { return u && xPrev && v && rowBlock && lineOut; }
};

PDArrays allocate(const Grid& G) {
    PDArrays A;
    A.u.reset(new (std::nothrow) double[G.L]);
    A.xPrev.reset(new (std::nothrow) double[G.L]);
    A.v.reset(new (std::nothrow) double[G.L]);
    A.rowBlock.reset(new (std::nothrow) double[static_cast<long long>(G.N) * kRowBlock]);
    A.lineOut.reset(new (std::nothrow) double[G.N]);
    return A;
}

// Dual step: u = prox of tau*G* at u + tau*(extrapolated x), column by
// column, as tau*(v - prox[(lambda/tau) TV](v)) with v = x_bar + u/tau.
void dualStep(const Grid& G, const double* x, PDArrays& A, double lambda, double tau,
              double theta) {
    double* u = A.u.get();
    double* v = A.v.get();
    const double* xp = A.xPrev.get();
    for (long long k = 0; k < G.L; ++k) v[k] = (((x[k] - xp[k]) * theta + x[k]) * tau + u[k]) / tau;
    for (int c = 0; c < G.N; ++c) {
        double* vc = v + static_cast<long long>(c) * G.M;
        double* uc = u + static_cast<long long>(c) * G.M;
        TVopt(vc, lambda / tau, uc, nullptr, G.M, 1, nullptr);
        for (int i = 0; i < G.M; ++i) uc[i] = tau * (vc[i] - uc[i]);
    }
}

// Primal step: x = prox of sigma*F at x - sigma*u, row by row.
void primalStep(const Grid& G, const double* y, double* x, PDArrays& A, double lambda,
                double sigma) {
    double* v = A.v.get();
    const double* u = A.u.get();
    const double scale = 1 / sigma + 1;
    for (long long k = 0; k < G.L; ++k) v[k] = ((x[k] - sigma * u[k]) / sigma + y[k]) / scale;
    double* rows = A.rowBlock.get();
    double* out = A.lineOut.get();
    for (int i0 = 0; i0 < G.M; i0 += kRowBlock) {
        const int b = std::min(kRowBlock, G.M - i0);
        for (int j = 0; j < G.N; ++j) {
            const double* col = v + i0 + static_cast<long long>(G.M) * j;
            for (int r = 0; r < b; ++r) rows[static_cast<long long>(r) * G.N + j] = col[r];
        }
        for (int r = 0; r < b; ++r) {
            double* row = rows + static_cast<long long>(r) * G.N;
            TVopt(row, lambda / scale, out, nullptr, G.N, 1, nullptr);
            std::copy(out, out + G.N, row);
        }
        for (int j = 0; j < G.N; ++j) {
            double* col = x + i0 + static_cast<long long>(G.M) * j;
            for (int r = 0; r < b; ++r) col[r] = rows[static_cast<long long>(r) * G.N + j];
        }
    }
}

// sqrt(sum (xPrev - x)^2 / sum x^2) > 0: false only when x did not change
// at all (or the ratio is undefined).
bool stillMoving(const Grid& G, const double* x, const double* xPrev) {
    double num = 0, den = 0;
    for (long long k = 0; k < G.L; ++k) {
        double d = xPrev[k] - x[k];
        num += d * d;
        den += x[k] * x[k];
    }
    return std::sqrt(num / den) > 0;
}

}  // namespace

int Kolmogorov2_TV(int M, int N, const double* y, double lambda, double* x, int maxIter,
                   double* info) {
    if (M < 1 || N < 1) {
        tvReport("Kolmogorov2_TV", "sizes must be at least 1");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    const Grid G{M, N, static_cast<long long>(M) * N};
    PDArrays A = allocate(G);
    if (!A.ok()) {
        tvReport("Kolmogorov2_TV", "insufficient memory");
        tvSetStatus(info, kTVStatusError);
        return 0;
    }
    for (long long k = 0; k < G.L; ++k) x[k] = A.xPrev[k] = A.u[k] = y[k];
    double tau = 1, theta = 1, sigma = 0.5;
    const int K = maxIter > 0 ? maxIter : 2500;
    int j = 1;
    while (j <= K) {
        dualStep(G, x, A, lambda, tau, theta);
        std::copy(x, x + G.L, A.xPrev.get());
        primalStep(G, y, x, A, lambda, sigma);
        theta = 1 / std::sqrt(1 + sigma);
        sigma *= theta;
        tau /= theta;
        ++j;
        if (!stillMoving(G, x, A.xPrev.get())) break;
    }
    if (info) {
        info[0] = j;
        info[2] = 0;
    }
    return 1;
}
