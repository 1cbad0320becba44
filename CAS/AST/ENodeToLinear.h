// ENode::toLinear: the affine form (kp::Linear) of a linear node inside a
// window, an empty window meaning the whole node.
//
// Callers hand only nodes that isLinear accepts.  The form is built by
// operator: sums add the forms of their operands, products multiply the
// form of the one non-constant operand by the constant ones, slices and
// transposes narrow or flip the window they pass down, reshapes re-place
// elements in row-major order.  One vector operand of a matrix product acts
// as a row on the left and a column on the right.
//
// The conversion walks the tree with an explicit stack, so its depth is not
// limited by the call stack.  A node with no rule (parameters, slice and
// shape leaves, constraints, function kinds other than diag and trace)
// raises kp::OpMisMatchException; whatever the form operations raise passes
// through.  The tree is never changed.
#pragma once

#include "CAS/AST/ENode.h"
#include "CAS/BroadcastSlice.h"
#include "CAS/Linear.h"

namespace kp {

// a - b.
Linear linearDifference(const Linear& a, const Linear& b);

}  // namespace kp
