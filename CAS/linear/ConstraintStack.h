// Constraints built from other constraints or from the structure of a matrix
// variable.
//
// stackConstraints merges constraints into one multi-row constraint: the
// forms are stacked (Linear's constructor from a list of forms: one term per
// variable with a vertically stacked coefficient), the bounds are tiled to
// each constraint's shape and stacked in the same order, and the result is
// normalised, so uniform stacked bounds become scalars again.
//
// The generated constraints are scalar equalities on the elements of a
// matrix variable: every off-diagonal element is 0 (row by row), or every
// element below the diagonal equals its mirror element, in the order
// (1,0), (2,0), (2,1), (3,0), ...
#pragma once

#include <vector>

#include "CAS/linear/Constraint.h"
#include "CAS/storage/Var.h"

namespace kp {

// One constraint whose rows are the rows of the given constraints in order.
// An empty list, or constraints of different column counts, raise
// kp::DimConsistentException.
Constraint stackConstraints(const std::vector<Constraint>& constraints);
// The same, taking the forms over; the constraints are left without them.
Constraint stackConstraints(std::vector<Constraint>&& constraints);

// x(i, j) == 0 for every i != j, row by row.
std::vector<Constraint> makeOffDiagonalZeroConstraints(const Var& x);

// x(i, j) - x(j, i) == 0 for every j < i; the variable is taken to be
// square (its row count decides).
std::vector<Constraint> makeSymmetryConstraints(const Var& x);

}  // namespace kp
