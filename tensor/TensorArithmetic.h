// Broadcasting binary operations on tensor values.
//
// Every result takes the storage of the first operand a (the storage of b
// does not matter).  Result values whose magnitude does not exceed
// tensorEpsilon are exact zeros: written as 0 in a dense result, left out of
// a sparse one (a NaN result counts as 0 too).  A shape mismatch and a
// failing element (a zero divisor) both give ok false with the default value.
#pragma once

#include "tensor/ElementFn.h"
#include "tensor/Tensor.h"

TensorResult tensorAdd(const Tensor& a, const Tensor& b);
TensorResult tensorSubtract(const Tensor& a, const Tensor& b);
TensorResult tensorMultiply(const Tensor& a, const Tensor& b);
// Fails on any zero of b anywhere in the broadcast shape.
TensorResult tensorDivide(const Tensor& a, const Tensor& b);
// pow(x, y), evaluated at every position of b (pow(0, 0) = 1).
TensorResult tensorPower(const Tensor& a, const Tensor& b);

// The general form: fn over the broadcast of a and b.  With a flag on, only
// the stored non-zero positions of that operand are visited; with it off,
// every position.  Positions visited by neither operand hold 0.
TensorResult broadcastBinaryMap(const Tensor& a, const Tensor& b, const BinaryElementFn& fn,
                                bool onlyNonZerosA, bool onlyNonZerosB);
