// ENode::toQuadTerms: a scalar quadratic node as a list of products of
// affine forms, factor * (left * right + linear part), whose sum is the
// node's value.
//
// An affine node is one product with only a linear part.  Sums and
// differences join the lists of their operands, negations, divisions and
// constant factors scale them, and a product of two affine operands is one
// product of their forms (a matrix product as the inner product of a row
// and a column).  Nodes with no rule give the empty list.
//
// A scalar may also be one element of a larger quadratic operand, picked
// by a slice, or moved by a transpose, reshape or concatenation: the rules
// then apply to that one element (an element-wise product to the matching
// elements of its operands, a broadcast operand repeating; a matrix
// product to a row of its left and a column of its right factor).  An
// element-wise product of more than two non-constant operands has no rule.
//
// The tree is walked with an explicit stack, so deep trees are no problem
// for the call stack; the tree is never changed.
#pragma once

#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/linear/QuadTerm.h"

namespace kp {

// Whether every element of a node of at most two dimensions is at most
// quadratic by the rules above: affine nodes; moves of elements (unary
// operators, slices, reshapes, concatenations), sums, differences and
// divisions by a one-element constant of such nodes; element-wise products
// of constant factors with one such operand or two affine ones; matrix
// products of two affine operands or of a one-element constant and such an
// operand.  Functions have no rule here.
bool isElementwiseQuadratic(const ENode* node);

// The products of every element of such a node, element after element in
// row-major order: their sum is the sum of the node's elements.
std::vector<LinearProduct> elementSumQuadTerms(const ENode* node);

}  // namespace kp
