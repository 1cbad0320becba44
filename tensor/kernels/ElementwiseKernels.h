// Evaluation of the element-wise built-ins: abs, exp, entropy, log, square,
// sqrt and squared_hinge of one tensor (through Tensor::map, so a sparse
// argument gives a sparse result), and maximum, minimum, power, logistic,
// huber, kl_div, bathtub, squared_bathtub, inrange and scalene of two or
// three broadcast operands (through runElementKernel).  entropy, log, sqrt
// and logistic return ALGEBRAIC_ERROR at the first element outside their
// domain.
#pragma once

#include "tensor/kernels/KernelConventions.h"

namespace kernels {

int32_t evalAbs(ArgList& args, Tensor& result);
int32_t evalExp(ArgList& args, Tensor& result);
int32_t evalEntropy(ArgList& args, Tensor& result);
int32_t evalLog(ArgList& args, Tensor& result);
int32_t evalSquare(ArgList& args, Tensor& result);
int32_t evalSqrt(ArgList& args, Tensor& result);
int32_t evalSquaredHinge(ArgList& args, Tensor& result);

int32_t evalMaximum(ArgList& args, Tensor& result);
int32_t evalMinimum(ArgList& args, Tensor& result);
int32_t evalPower(ArgList& args, Tensor& result);
int32_t evalLogistic(ArgList& args, Tensor& result);
int32_t evalHuber(ArgList& args, Tensor& result);
int32_t evalKlDiv(ArgList& args, Tensor& result);
int32_t evalBathtub(ArgList& args, Tensor& result);
int32_t evalSquaredBathtub(ArgList& args, Tensor& result);
int32_t evalInrange(ArgList& args, Tensor& result);
int32_t evalScalene(ArgList& args, Tensor& result);

}  // namespace kernels
