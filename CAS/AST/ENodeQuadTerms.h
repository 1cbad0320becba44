// ENode::toQuadTerms: a scalar quadratic node as a list of products of
// affine forms, factor * (left * right + linear part), whose sum is the
// node's value.
//
// An affine node is one product with only a linear part.  Sums and
// differences join the lists of their operands, negations, divisions and
// constant factors scale them, and a product of two affine operands is one
// product of their forms (a matrix product as the inner product of a row
// and a column).  Nodes with no rule give the empty list.
#pragma once

#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/QuadTerm.h"
