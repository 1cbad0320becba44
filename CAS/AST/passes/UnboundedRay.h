// A ray along which the objective falls without end.
//
// The objective is read as a weighted sum of pieces: linear forms, and the
// element-wise square, absolute value and x·log x, the Gram quadratic and
// the 1-, 2- and inf-norms of linear arguments.  Along x0 + t·d, t -> inf,
// each piece grows like t^2 (squares), t·log t (x·log x) or t (norms,
// absolute values, linear forms), with a leading coefficient read exactly
// from the argument's coefficients on d.  The leading order whose weighted
// coefficients do not all vanish decides: when its negative part clearly
// outweighs its positive part the objective goes to -inf along the ray.
//
// The claim is only made when it is certain:
// - d is a unit direction +-e_i of an element of a linear form or of a
//   piece of negative weight that grows along it, free in that direction
//   (no finite bound), and
//   admitted by every remaining constraint (a ">= 0" row's coefficient on
//   d is >= 0, an "==" row's is 0);
// - x0, the element's resting values from their bounds, satisfies every
//   constraint and gives a finite objective there;
// - every piece of another kind (or read any other way) leaves d alone:
//   its variables hold no element of d's storage;
// - an x·log x piece never leaves its domain along d.
// Anything else, or a near cancellation of the deciding order, gives no
// claim: the solver then decides.
#pragma once

namespace kp {

class ASTProblem;

// Whether sense·objective falls without end along an admitted ray (sense
// +1 for a minimisation, -1 for a maximisation).  The problem's bounds are
// read and left as they were.
bool objectiveFallsAlongRay(ASTProblem& problem, double sense);

}  // namespace kp
