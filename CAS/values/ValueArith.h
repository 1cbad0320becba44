// Arithmetic on values: scaling, sums, differences, matrix and element-wise
// products, transposes and tilings.
//
// Each operation first tries to fold itself away (an identity factor, a
// constant scalar factor, a product small enough to compute at once, a small
// product of two matrices) and otherwise builds a lazy operator node through
// a checked factory and simplifies it (simplifyValue).  Operands are never
// changed by the operation itself, but simplification rewrites operator nodes
// inside them in place into equivalent nodes of the same shapes.
//
// Every node built is checked: one that is not valid or not
// dimension-consistent raises kp::DimConsistentException ("CAS/Value", 279).
#pragma once

#include "CAS/Value.h"

namespace kp {

// c * v: v itself when c is 1, else a ConstantTimesOp over simplifyValue(v)
// (not simplified again).
ValuePtr constantTimesValue(double c, ValuePtr v);
ValuePtr valueTimesConstant(ValuePtr v, double c);

// The matrix product a * b.  A 1 x 1 operand scales the other one.  Products
// with a.rows + b.cols < 10 are computed at once into a matrix (a 1 x 1
// product is always a matrix, a ZeroMat when it is 0); two matrices with
// fewer than 20 stored entries between them are multiplied as triplet lists.
// Inner dimensions that differ (neither operand 1 x 1) raise
// kp::DimConsistentException ("CAS/Value", 1377) before anything is built.
ValuePtr valueTimes(ValuePtr a, ValuePtr b);

// c * (op(a) .* op(b)), op transposing when its flag is non-zero.  c == 0
// gives a 1 x 1 zero whatever the shapes.
ValuePtr valueDotTimes(double c, int transposeA, ValuePtr a, int transposeB, ValuePtr b);
ValuePtr dotTimes(ValuePtr a, ValuePtr b);
// kind 0: valueTimes; kind 1: dotTimes; any other kind: an empty pointer.
ValuePtr valueProduct(ValuePtr a, int kind, ValuePtr b);

// a + b; a 1 x 1 operand is tiled to the other's shape on its own side.
ValuePtr valuePlus(ValuePtr a, ValuePtr b);
// a + (-1) * b.
ValuePtr valueMinus(ValuePtr a, ValuePtr b);
// c + v and v + c (v itself when c is 0); the constant tile is the left
// operand of the sum.
ValuePtr constantPlusValue(double c, ValuePtr v);
ValuePtr valuePlusConstant(ValuePtr v, double c);
// c - v; a new scalar c when v is a constant scalar 0.
ValuePtr constantMinusValue(double c, ValuePtr v);

ValuePtr valueTranspose(ValuePtr v);
// v repeated to rows x cols: the simplified v when it has that shape
// already, else a tiling node (not simplified).
ValuePtr tileValue(int rows, int cols, ValuePtr v);

}  // namespace kp
