// Two-dimensional (anisotropic) total variation by one-dimensional line
// solves.
//
// Arrays are stored first dimension fastest: element (i, j) of an M x N
// matrix sits at i + M*j, so a column is a contiguous run of M values and a
// row is N values at stride M.  `info`, when given, receives {iterations,
// gap, status}; failures print "routine: text" on stdout, set status 3 and
// return 0, leaving x undefined.  Sizes below 1 are refused.
#pragma once

// x = argmin 1/2||x - y||^2 + lambda*(TV1 of every column + TV1 of every
// row), by an accelerated primal-dual iteration whose two proximal steps
// are column-wise and row-wise taut-string solves.  It runs maxIter
// iterations (2500 when maxIter <= 0) unless one leaves x exactly unchanged;
// info[0] = iterations run + 1, info[2] = 0, info[1] is not written.
int Kolmogorov2_TV(int M, int N, const double* y, double lambda, double* x, int maxIter,
                   double* info);

// x = argmin 1/2||x - y||^2 + sum_t lambda[t] * sum over the lines of
// dimension dims[t] (1-based) of ||D line||_{norms[t]}, for npen = 1 or 2
// penalties over an array of nd dimensions `sizes`, by proximal Dykstra
// (at most maxIters passes, 35 when maxIters < 1; stops when the mean
// absolute change falls to 1e-6).  With one penalty it is the line-wise
// prox of that penalty alone.  `workers` only sizes the array of scratch
// records; every line is solved on the caller's thread.
// info = {passes, mean change, 1 when passes >= 35 else 0}.
int PD2_TV(const double* y, const double* lambdas, const double* norms, const double* dims,
           double* x, double* info, const int* sizes, int nd, int npen, int workers,
           int maxIters);
