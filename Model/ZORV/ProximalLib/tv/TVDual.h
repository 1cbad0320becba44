// Internal helpers of the dual 1-D TV solvers.  The dual variable w has
// n - 1 entries, one per difference, and the primal point is x = y - D^T w
// with (Dx)_i = x_{i+1} - x_i.  All take n >= 2.
#pragma once

// x_0 = y_0 + w_0, x_i = y_i - w_{i-1} + w_i, x_{n-1} = y_{n-1} - w_{n-2}.
void tvPrimalFromDual(const double* y, const double* w, double* x, int n);
// g_i = x_i - x_{i+1}: the gradient of the dual objective (n - 1 entries).
void tvDualGradient(const double* x, double* g, int n);
// |lambda*||g||_p + <g, w>| over the n - 1 entries.
double tvDualityGap(const double* g, const double* w, int n, double lambda, double p);
// F(w) = 1/2||D^T w||^2 - <D^T w, y>.
double tvDualObjective(const double* y, const double* w, int n);
// ||D^T d||^2 for a dual direction d of n - 1 entries.
double tvDualDirectionNormSq(const double* d, int n);

// The tridiagonal D D^T + mu I of order m = n - 1 (diagonal 2 + mu,
// off-diagonal -1): factor in place (diag has m, off m - 1 entries), then
// overwrite rhs by the solution.  Factor status is not examined: the matrix
// is positive definite for mu >= 0.
void tvFactorTridiagonal(double* diag, double* off, int m);
void tvSolveTridiagonal(const double* diag, const double* off, double* rhs, int m);
