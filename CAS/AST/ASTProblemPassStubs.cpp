// The problem passes that do not do their work yet.
//
// Each keeps its place in the pass sequence (ASTProblem::runPasses) so the
// order the others rely on is fixed already; a pass leaves this file for a
// file of its own when it is written.  Until then every one leaves the
// problem as it found it: no rewrite, no bound, no verdict.
#include "CAS/AST/ASTProblem.h"

namespace kp {

// Two scalar constraints that contradict each other.
void ASTProblem::checkPairwiseInfeasible() {}

// Linear constraints that their interval bounds show to hold always.
void ASTProblem::removeImpliedConstraints() {}

// Infeasibility from constants, bounds and equalities.
void ASTProblem::detectInfeasibility() {}

// An objective unbounded below.
void ASTProblem::checkUnbounded() {}

// Solving by bounds when the objective's variables are fixed.
void ASTProblem::presolveByBounds() {}

}  // namespace kp
