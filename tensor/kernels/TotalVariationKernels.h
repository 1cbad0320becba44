// Evaluation of tv1d (x, w, p) and tv2d (x, p), the total variation of a
// vector and of a matrix, as scalars without tolerance cut-off.
//
// tv1d: (sum_i w_i |x_(i+1) - x_i|^p)^(1/p); p must be a whole number from 0
// to 2147483647 (else BAD_ARG_TYPE); a sum that overflows to +infinity gives
// ALGEBRAIC_ERROR.
// tv2d: p (truncated toward zero) must be 1 (anisotropic: every horizontal
// and vertical difference) or 2 (isotropic: one gradient length per cell
// off the last row and column), else BAD_ARG_TYPE.  A sparse x never has its
// implicit zeros visited.
#pragma once

#include "tensor/kernels/KernelConventions.h"

namespace kernels {

int32_t evalTv1d(ArgList& args, Tensor& result);
int32_t evalTv2d(ArgList& args, Tensor& result);

}  // namespace kernels
