// Interval bounds of function nodes, by function kind.
#include "CAS/AST/ENodeBounds.h"

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ENode.h"

namespace kp {

// Placeholder until the function rules are in: nothing is known.
IntervalBounds funBounds(const ASTProblem&, const ENode*, bool) { return IntervalBounds{}; }

}  // namespace kp
