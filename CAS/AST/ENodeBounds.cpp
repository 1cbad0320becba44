// Interval bounds of leaves and expression nodes.
#include "CAS/AST/ENodeBounds.h"

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ENode.h"

namespace kp {

// Placeholder until the node rules are in: nothing is known.
IntervalBounds bounds(const ASTProblem&, const ENode*, bool) { return IntervalBounds{}; }

IntervalBounds exprBounds(const ASTProblem&, const ENode*, bool) { return IntervalBounds{}; }

IntervalBounds scalarPointInterval(double x) { return scalarInterval(x, x); }

IntervalBounds scalarInterval(double, double) { return IntervalBounds{}; }

}  // namespace kp
