// The problem passes that do not do their work yet.
//
// Each keeps its place in the pass sequence (ASTProblem::runPasses) so the
// order the others rely on is fixed already; a pass leaves this file for a
// file of its own when it is written.  Until then every one leaves the
// problem as it found it: no rewrite, no bound, no verdict.
#include "CAS/AST/ASTProblem.h"

namespace kp {

// Domain constraints that the objective's functions imply (log, sqrt,
// even roots).
void ASTProblem::generateConstraints() {}

// Constraints from the variables' domain attributes.
void ASTProblem::addVarDomainConstraints() {}

// a >= 0 with -a >= 0 becomes a == 0; other constraint forms move into the
// objective.  The builder makes only ">=0" and "==" nodes, so there is
// nothing to move yet.
void ASTProblem::mergeInequalityPairs() {}

// Canonical form and the simplification rules on every tree.
void ASTProblem::simplify() {}

// Bound absorption and the problem rules.
void ASTProblem::applyProblemRules() {}

// Clearing the use flag of elements no expression refers to.
void ASTProblem::markUnusedElements() {}

// Non-linear constraints as objective terms.
void ASTProblem::constraintsToIndicators() {}

// Element sums around non-scalar objective terms.
void ASTProblem::scalarizeObjective() {}

}  // namespace kp
