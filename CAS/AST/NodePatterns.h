// Term shapes the simplification rules look for.
//
// The ENode members declared in ENode.h are defined in NodePatterns.cpp:
//   isAbs, isNorm             function kinds 1 and 17;
//   isNorm2                   a norm whose first integer argument is 2;
//   isInternalElemMul         an ".*" of exprOP 11;
//   isConstScaled             ".*" (10 or 11) of two operands, the first a
//                             one-element constant;
//   allDenseOrScalarConstant  every operand a dense or one-element constant;
//   normCoefficient (k)       a norm or abs node (k = 1), or c .* it (k = c);
//   negLinearTerm (b, z)      b .* z with b < 0 and z linear; for a negated
//                             form b = -1 and z are written even when z is
//                             not linear;
//   negSquaredTerm (b, x)     b .* Q with b < 0, Q = square(x), gquad(x) or
//                             x^2, possibly inside an element sum;
//   negSqrtVarTerm (b, x)     b times negRoot(x, 2) with b > 0 the product of
//                             scalar constant factors and x a scalar variable;
//   cancels (other)           the two terms add up to zero in a sum.
//
// Nothing here changes a node, and no value is read from a node that is
// not a one-element constant.
#pragma once

#include <vector>

#include "CAS/AST/ENode.h"

namespace kp {

// A one-element constant within 1e-8 of v.
bool isNear(const ENode* n, double v);
// A negation node, or an ".*" (10 or 11) whose first or last operand is
// within 1e-8 of -1.
bool isNegation(const ENode* n);

// k f with f a max or min over the whole of its one argument (no axis):
// f itself (k = 1), its negation (k = -1) or c .* f (k = c, c a
// one-element constant).  Returns f and writes k, else null.
const ENode* scaledExtremum(const ENode* t, double& k);

// Whether two shapes can be stacked along the first axis when quadratic
// terms are merged: equal, the same length below two, the same second
// dimension, or an empty shape against a vector or a column.
bool shapesSecondDimAgree(const std::vector<int>& a, const std::vector<int>& b);

}  // namespace kp
