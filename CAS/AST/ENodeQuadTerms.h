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
#include "CAS/QuadTerm.h"
