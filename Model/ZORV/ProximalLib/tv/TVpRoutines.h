// One-dimensional total variation of order p > 1:
//   x = argmin 1/2||x - y||^2 + lambda * ||Dx||_p,  (Dx)_i = x_{i+1} - x_i,
// solved on the dual: minimise 1/2||D^T w||^2 - <D^T w, y> over the q-ball
// of radius lambda (q = 1/(1-1/p)), then x = y - D^T w.
//
// `info`, when given, receives {iterations, gap, status} with status 0
// converged (gap <= 1e-5), 1 iteration limit, 2 no improvement, 3 error.
// A TVScratch, when given and at least n long, supplies the work arrays.
// Failures print "routine: text" on stdout and return 0.  n = 0 reads and
// writes nothing; n = 1 and lambda <= 0 give x = y.
#pragma once

struct TVScratch;

// p = 2: a short projected-gradient warm-up, then a trust-region
// (More-Sorensen) iteration on the multiplier of the ball constraint.  With
// a record, its warm-start state seeds and receives the dual.  Even when the
// iteration limit stops it, x is the primal point of its last dual (scaled
// into the ball).
int more_TV2(const double* y, double lambda, double* x, double* info, int n, TVScratch* ws);
// p = 2: the trust-region iteration alone, from multiplier 0, no warm start.
// info may be null.
int more_TV2_basic(const double* y, double lambda, double* x, double* info, int n);
// Any p >= 1: projected gradient mixed with Frank-Wolfe steps (p > 10 goes to
// GP_TVp, p = 1 to the taut string).  Refuses p < 1.
int GPFW_TVp(const double* y, double lambda, double* x, double* info, int n, double p,
             TVScratch* ws);
// Any p >= 1: projected gradient with step 1/4 (p = 1 goes to the taut
// string).  Refuses p < 1.
int GP_TVp(const double* y, double lambda, double* x, double* info, int n, double p,
           TVScratch* ws);
