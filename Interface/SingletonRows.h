// Rows of a constraint that bound one element: lifted into that element's
// bounds as the constraint enters the raw model.
//
// A constraint lo <= L x <= hi with L a constant matrix (dense or sparse)
// and x one column of one variable block often mixes general rows with
// rows that hold a single nonzero a (row i on element j): a model stated
// as one vector x with l <= A x <= u carries its variable bounds that way.
// Such a row says lo_i / a <= x_j <= hi_i / a (sides swapped for a < 0);
// kept as a row it gets a slack and is scaled with the general rows, where
// the same bound stated on x would be a bound of x_j.  liftSingletonRows
// moves each such row into the bound record of x_j through
// ASTProblem::tightenBound, the path a constraint x >= c takes in the
// presolve, so it intersects with the element's bounds and with the other
// rows on the same element; the bound rows of the raw model then carry it.
// A row whose bound leaves the element no value (against its bounds or an
// earlier row, beyond a rounding) sets the problem's infeasible flag, as
// the same row stated as a scalar constraint does; the caller reports it.
// The other rows stay one constraint in their order, with their bounds.
//
// Only a constraint of exactly one term c * L * x (a plain product, x one
// column with a bound record) is looked at; any other constraint, and one
// with no row to lift, comes back unchanged.  A constraint of one term c * x with no
// L (x a slice of a variable, x[i] >= c) also comes back unchanged; the
// bounds its rows state go into the problem's statedBounds, which the
// values handed back keep.
#pragma once

#include "CAS/linear/Constraint.h"

namespace kp {

class ASTProblem;

// Lifts the single-entry rows of `c` into the problem's bounds and leaves
// in `c` the rows that stay.  Returns false when no row stays (nothing is
// left to add), else true.
bool liftSingletonRows(ASTProblem& problem, Constraint& c);

}  // namespace kp
