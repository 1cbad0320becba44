// Constant folding of expression nodes: an operator or function node whose
// operands are constants becomes a constant node.
//
// Scalar operands are computed in double arithmetic with the library's own
// domain rules: a function evaluated outside its domain (log or -log of
// v <= 0, negEntropy of v < 0, sqrt of v < 0, reciprocal of 0, negRoot with
// q near 0 or with an integer q of a negative base, or a zero base when
// q < 0) yields the always-false constraint (ENodeManager::
// newFalseConstraint), which the problem passes find infeasible.  Tensor
// operands go through the tensor kernels or element loops and follow IEEE
// arithmetic instead.
//
// Operands of the several-operand folds (sums, element-wise products,
// in_range, maximum, KL_div, the bathtubs, scalene) broadcast to the
// result's shape; operands whose shapes do not broadcast, and matrix
// products whose factors do not fit, are not foldable.  Every node that
// isFoldable accepts is rewritten by foldConstant into one the test refuses,
// so the rule engine cannot fire on it again.
#pragma once

#include "CAS/AST/ENode.h"

namespace kp {

class ENodeManager;

bool isFoldable(const ENode* node);
// The folded constant; for a sum, the node itself with its constant
// operands merged into one.  Never null.  A node that isFoldable refuses
// is returned unchanged.
ENode* foldConstant(ENodeManager& manager, ENode* node);
// The same under the name the rule table uses.
inline ENode* foldConstantNode(ENodeManager& manager, ENode* node) { return foldConstant(manager, node); }

}  // namespace kp
