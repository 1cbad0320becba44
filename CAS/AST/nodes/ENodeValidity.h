// Well-formedness of an expression tree before it is converted.
//
// ENode::isValid (declared with the node, defined here) first refuses a
// tensor constant standing alone where a scalar is needed, with a five-line
// report on standard output:
//   [ERROR] Objective or subexpression is a tensor (not a scalar)!
//     Node: <the node's text>
//     Shape: <printShape of its shape>
//     Values: <each value followed by ", ">
//     The objective must be a scalar. Please check your model export or objective construction.
// Otherwise every distinct node of the tree must pass the eleven node checks
// below, in order; a failing check makes the answer false and prints
// nothing.  isValid never raises.
//
// The checks, numbered as firstFailingCheck reports them:
//   1 checkNotNull            the node exists (a null child fails the tree)
//   2 checkNoParameter        not a parameter leaf
//   3 checkPositiveDims       every dim is at least 1
//   4 checkLeafHasNoChildren  leaves (types 0-6) have no children
//   5 checkHasPayload         slices, tensor constants, parameters,
//                             variables and user-function nodes have data
//   6 checkOperandCount       operators and the cone indicator have their
//                             operand counts (concat also its axis)
//   7 checkNonZeroDivisor     no division by a one-element constant within
//                             1e-8 of 0
//   8 checkRegisteredConstant tensor constants are registered in the model
//   9 checkSumForOperands     sum_for operands are scalar or separable
//  10 checkShapeConsistency   operand shapes fit the operator or function
//  11 checkReshape            a reshape keeps the element count and takes
//                             its shape argument's shape
// A function node whose kind's shape rule needs an operand it does not have
// fails check 10, and so does a cone indicator whose first operand is a
// scalar (a cone needs a vector or matrix argument).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CAS/AST/ENode.h"

namespace kp {

using NodeCheck = std::function<bool(const ENode*)>;

// The eleven checks in order (a new list per call).  Each fails a null node.
std::vector<NodeCheck> buildNodeChecks();
// The name of check k (1-11), "" for any other number.
const char* nodeCheckName(int k);
// The number of the first check that fails when the distinct nodes of the
// tree are taken in address order and each is run through the checks in
// order; 0 when every node passes (the tensor-constant report is not made
// here).
int firstFailingCheck(const ENode* root);

// Why the tree fails the node checks, naming the first node that fails
// (operands before the nodes that use them) and the reason; empty when
// every node passes.
std::string invalidTreeReason(const ENode* root);
// A shape as a caller writes it: "[2, 3]", "[] (one number)".
std::string plainShapeText(const std::vector<int>& shape);

// Exactly two dims.
bool isMatrixRank2(const ENode* n);
// Scalar, or exactly two equal dims.
bool isScalarOrSquare(const ENode* n);
// Both empty, or the same length and values.
bool equalIntVectors(const std::vector<int>& u, const std::vector<int>& v);

}  // namespace kp
