// Questions asked of one expression node: what kind of leaf or operator it
// is, whether a constant is the identity or zero, whether a constraint node
// compares constants only (and holds), and small structural tests used by
// the rewrite rules.
//
// None of these changes the tree.  A null node answers false (0 for the
// counts).  The tests that look below the node's children walk the tree
// with an explicit stack, so a chain of any depth is fine.
//
// Affinity (linear, quadratic, separable) lives in ENodeLinearity.h, the
// variable-form decompositions in ENodeVarForms.h.
#pragma once

#include "CAS/AST/ENode.h"

namespace kp {

// Leaf and node kinds.
bool isConstant(const ENode* n);         // type 0, 3 or 4
bool isScalarConstant(const ENode* n);   // type 0, or 3/4 with one element
// type 0 or 4 (a dense constant of any size), or a one-element sparse one.
bool isConstNode(const ENode* n);
bool isScalarConstNode(const ENode* n);  // type 0
bool isSparseConstant(const ENode* n);
bool isDenseConstant(const ENode* n);
bool isVariable(const ENode* n);
bool isExprNode(const ENode* n);
bool isFunNode(const ENode* n);

// Shapes.
bool isVectorShape(const ENode* n);  // exactly one dim
bool isMatrixShape(const ENode* n);  // exactly two dims
// Scalar, or dims 0 and 1 equal with every further dim 1.
bool isSquare(const ENode* n);

// Exact tests: the scalar 1.0 (0.0), or a tensor constant whose tensor has
// the "identify" ("zero") attribute.
bool isOne(const ENode* n);
bool isZero(const ENode* n);

// A ">=0" node is the node itself or somewhere below it.
bool containsGeZero(const ENode* n);
// A ">=0" node strictly below the node.
bool hasNestedGeZero(const ENode* n);

// ">=0" over a constant, or "==" between two constants.
bool isConstantConstraint(const ENode* n);
// Whether such a constraint holds (within 1e-8 for "=="; a NaN fails).
// False for any node that is not a constant constraint.
bool constantConstraintHolds(const ENode* n);

// A norm function node of order 2.
bool isL2NormNode(const ENode* n);
// A scaled 2-norm: an order-2 norm, or a two-operand ".*" of a one-element
// constant and an order-2 norm (either order).
bool isScaledTwoNorm(const ENode* n);
// Whether a node holds a 2-norm term the cone pass can use: a two-child
// node whose child 0 is an order-2 norm, or a ">=0" over a difference with
// a scaled 2-norm on either side, or over a sum with one among its terms.
bool hasL2NormTerm(const ENode* n);

// Children that are one-element constants (isScalarConstant).
int countScalarConstantChildren(const ENode* n);
// Children that pass isConstNode.
int countConstantChildren(const ENode* n);

}  // namespace kp
