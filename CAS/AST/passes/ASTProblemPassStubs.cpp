// The problem passes that do not do their work yet.
//
// Each keeps its place in the pass sequence (ASTProblem::runPasses) so the
// order the others rely on is fixed already; a pass leaves this file for a
// file of its own when it is written.  Until then every one leaves the
// problem as it found it: no rewrite, no bound, no verdict.
#include "CAS/AST/ASTProblem.h"

namespace kp {


}  // namespace kp
