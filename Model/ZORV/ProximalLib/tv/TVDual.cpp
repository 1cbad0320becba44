/*
 * Helpers for one line of n samples, moving between the dual vector w and the primal point x. A
 * solver step can run x from w, then the gradient g from x, then the gap from g and w. The two
 * tridiagonal routines hand the linear algebra to LAPACK, and the factor call must come before the
 * solve.
 */
#include "Model/ZORV/ProximalLib/tv/TVDual.h"

#include <cmath>

#include "Model/ZORV/ProximalLib/tv/LpNorm.h"

extern "C" {
void dpttrf_(const int* n, double* d, double* e, int* info);
void dpttrs_(const int* n, const int* nrhs, const double* d, const double* e, double* b,
             const int* ldb, int* info);
}

void tvPrimalFromDual(const double* y, const double* w, double* x, int n) {
    // The two ends have one neighbouring dual entry each, so they stand outside the loop, which is
    // empty for n = 2. Example: y = {1, 3}, w = {0.5} gives x = {1.5, 2.5}.
    x[0] = y[0] + w[0];
    for (int i = 1; i < n - 1; ++i) x[i] = y[i] - w[i - 1] + w[i];
    x[n - 1] = y[n - 1] - w[n - 2];
}

void tvDualGradient(const double* x, double* g, int n) {
    for (int i = 0; i < n - 1; ++i) g[i] = x[i] - x[i + 1];
}

double tvDualityGap(const double* g, const double* w, int n, double lambda, double p) {
    double dot = 0;
    for (int i = 0; i < n - 1; ++i) dot += g[i] * w[i];
    return std::fabs(lambda * LPnorm(g, n - 1, p) + dot);
}

double tvDualObjective(const double* y, const double* w, int n) {
    // Sums t * t / 2 - t * y[i] over the entries t of D^T w; the first entry is -w[0], hence the
    // plus sign. With y = {1, 3} and w = {0.5} the ends give 0.625 - 1.375 = -0.75.
    double f = (0.5 * w[0] + y[0]) * w[0];
    for (int i = 1; i < n - 1; ++i) {
        double t = w[i - 1] - w[i];
        f += (0.5 * t - y[i]) * t;
    }
    return f + (0.5 * w[n - 2] - y[n - 1]) * w[n - 2];
}

double tvDualDirectionNormSq(const double* d, int n) {
    double e = d[0] * d[0] + d[n - 2] * d[n - 2];
    for (int i = 0; i < n - 2; ++i) e += (d[i] - d[i + 1]) * (d[i] - d[i + 1]);
    return e;
}

// LAPACK replaces diag and off by the factors of L D L^T, so the solve must receive these
// overwritten arrays, not the matrix entries.
void tvFactorTridiagonal(double* diag, double* off, int m) {
    int info = 0;
    dpttrf_(&m, diag, off, &info);
}

void tvSolveTridiagonal(const double* diag, const double* off, double* rhs, int m) {
    int info = 0, one = 1;
    dpttrs_(&m, &one, diag, off, rhs, &m, &info);
}
