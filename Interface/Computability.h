// Whether a prepared problem has the form the decomposition solver takes:
// an objective that is a sum of pieces with proximal functions, and linear
// constraints.
//
// Both tests only read the problem.  The diagnostics of isZORVComputable go
// to the standard error stream, one line each:
//   "***Obj is not proximal fun"
//   "ERROR: isZORVComputable - constraint <i> is null!"
//   "***Constraint <i> is not linear"
// and the test stops at the first failure.
#pragma once

#include <string>

namespace kp {

class ASTProblem;
struct ENode;

// The objective (when there is one) passes isProximable, and every
// constraint is a ">=0" or "==" expression node of an element-wise kind
// (not semidefinite) over a linear first operand.  When `reason` is given,
// a failure also leaves its diagnostic there (without the stars and the
// line end), for the caller's message.
bool isZORVComputable(const ASTProblem& problem, std::string* reason = nullptr);

// Linear and quadratic nodes are proximable; otherwise a non-scalar node is
// not, and a scalar node is by its kind: operators through their operands
// (the way the objective conversion walks them), function nodes when the
// translation rules take them.  Node kinds that cannot stand in an
// objective (leaves other than variables and constants, transposes,
// slices, concatenations, reshapes, divisions, "==") raise
// kp::CPythonGetError at Interface/ASTToRawModel.
bool isProximable(const ENode* node);

}  // namespace kp
