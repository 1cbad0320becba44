// One-dimensional total variation of order 1, and the entry point that
// dispatches on the order.
//
// For a signal y of n doubles and lambda >= 0 the routines compute
//   x = argmin 1/2||x - y||^2 + lambda * sum_i |x_{i+1} - x_i|
// (with w_i in place of lambda on difference i for the weighted solver) as a
// taut string on the running sum of y: exact, non-iterative scans.
// Callers pass distinct arrays for y and x; every routine writes all n
// entries of x, and n = 0 reads and writes nothing.
#pragma once

struct TVScratch;

// The proximal point of lambda*||Dx||_p: p = 1 by the taut string, p = 2 by
// more_TV2, other p >= 1 by GPFW_TVp.  Refuses p < 1 (message "TVopt: TV
// only works for norms p >= 1", status 3, result 0, x := y).  info and ws
// may be null.
int TVopt(const double* y, double lambda, double* x, double* info, int n, double p,
          TVScratch* ws);

// The taut string with the default work budget n^1.05.
void TV1_directSolve(const double* y, int n, double lambda, double* x);
// The taut string whose restarts may cost at most about n^e steps; the rest
// of the signal then goes to TV1_segmentFallback, which is linear.
void TV1_directSolveBudget(const double* y, int n, double lambda, double* x, double e);
// The linear-time taut string with two hull stacks on y[0..n-1], entering
// with dual height `offset` (the solution of the problem whose first sample
// is y_0 - offset).  Returns 1; 0 when its stacks cannot be allocated
// ("TV1_segmentFallback: out of memory").
int TV1_segmentFallback(const double* y, int n, double lambda, double* x, double offset);
// The taut string with one weight w_i >= 0 per difference (n - 1 weights;
// none is read when n = 1).  Returns 1.
int TV1w_directSolve(const double* y, const double* w, double* x, int n);
