// The element problem of a basic kind whose coefficient is negative.
//
// In v = a u - b the element problem w h(a u - b) + (u - x0)^2 / (2t) with
// w a^2 < 0 is, up to the positive factor t a^2,
//     G(v) = -q h(v) + (v - v0)^2 / 2,   q = -w a^2 t > 0,  v0 = a x0 - b,
// which need not be convex: it may have several stationary points, and for
// some kinds it has none that is a minimum.  These minimisers return the
// point of least G among the stationary points of every smooth piece of h,
// its kinks and the ends of its domain.  Where G has no minimum they return
// the limit along which G decreases without bound: +-infinity for a tail
// that beats the quadratic (exp; square for q >= 1; squaredHinge for
// q >= 1/2), the domain end v = 0 for negLog and recipr, whose values fall
// without bound as v approaches 0 from above.
//
// Internal to the proximal library.
#pragma once

namespace kp {

// The minimiser in v of G for `kind` (huber, squaredHinge, exp, logistic,
// negEntr, negLog, recipr or square); v0 for any other kind, and for q <= 0
// or q not a number.
double negativeCoefMinimiserV(int kind, double q, double v0);

// The element minimiser in u of w h(a u - b) + (rho / 2)(u - x0)^2 for
// w a^2 < 0: the v-minimiser mapped back by u = (v + b) / a.  x0 itself when
// a is 0 (the term does not depend on u).
double negativeCoefMinimiser(int kind, double w, double a, double b, double rho, double x0);

}  // namespace kp
