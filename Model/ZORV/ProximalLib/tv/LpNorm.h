// Lp norms, Lp-ball projections and the proximity operator of lambda*||.||_p
// over arrays of doubles.
//
// These are the vector operations of the general-order total-variation
// solvers, whose dual feasible set is a ball of the dual norm q = 1/(1-1/p).
// Orders p <= 1.002 count as 1 and p >= 100 as infinity.
//
// Conventions shared by the routines: an optional TVScratch supplies the work
// arrays (without one they are allocated and freed per call); `info`, when
// given, receives {iterations, gap, status} with status 0 converged,
// 1 iteration limit or gap above tolerance, 3 error; a failure prints one
// line "routine: text" on stdout and returns 0.  n = 0 is an empty problem:
// nothing is read or written and the result is 1.
#pragma once

struct TVScratch;

// The Lp norm of x[0..n-1], computed as max|x| * ||x / max|x|||_p so that
// large entries do not overflow.
double LPnorm(const double* x, int n, double p);

// +1 for x > 0, -1 for x < 0, 0 otherwise (zero or NaN).
int tvSign(double x);

// x = projection of y onto the L1 ball of radius lambda (one sort).
int LP1_project(const double* y, double lambda, double* x, int n, TVScratch* ws);

// x = projection of y onto the Lp ball of radius lambda.  y is worked on as
// |y| while the routine runs and restored before a successful return.
int LPp_project(double* y, double lambda, double* x, double* info, int n, double p,
                TVScratch* ws);

// x = prox of lambda*||.||_2 at y; info, when given, becomes {0, 0, 0}.
int LP2_prox(const double* y, double lambda, double* x, double* info, int n);

// x = prox of lambda*||.||_inf at y (y minus its L1-ball projection).
int LPinf_prox(const double* y, double lambda, double* x, double* info, int n,
               TVScratch* ws);

// The duality gap of min 1/2||x-y||^2 + lambda||x||_p at x = y + r, with the
// dual point -d*r scaled into the q-ball of radius lambda; normX = ||x||_p.
double LPp_gap(const double* y, const double* r, int n, double q, double lambda,
               double normX);

// s = the point of the q-ball of radius lambda that minimises <g, s>
// (s = 0 when g = 0).
void LPp_vertex(const double* g, int n, double q, double lambda, double* s);

// x = prox of lambda*||.||_p at y by projected Newton on |y| until the gap
// is below tol.  With `positive` set, y must already be non-negative;
// without it y is worked on as |y| and restored before a successful return.
int PN_LPp(double* y, double lambda, double* x, double* info, int n, double p,
           TVScratch* ws, bool positive, double tol);

// q = 1/(1 - 1/p), the exponent dual to p (infinity for p = 1).
double dualExponent(double p);
