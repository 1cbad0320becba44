// Evaluation of conv2d and corr2d of a matrix x with a kernel matrix k, in
// the modes 'full', 'same' and 'valid'.  Each mode is a window of the full
// convolution, computed directly or through a real-input FFT, whichever is
// estimated faster (ConvRoutes.h); values are snapped to integers within
// tensorEpsilon and cleaned below 1e-9.  Correlation is convolution with the
// kernel turned by 180 degrees (on a copy).
//
// The result is dense for a dense x and sparse for a sparse x; the storage
// of k does not matter.  Arguments with an extent of 0 give zeros of the
// result shape.
#pragma once

#include "tensor/kernels/KernelConventions.h"

namespace kernels {

// The full convolution of x and k (both two-dimensional) into result.
int32_t conv2dFull(const Tensor& x, const Tensor& k, Tensor& result);
// The full convolution cut to the shape of x, starting at row
// floor((kr - 1 + m) / 2) and column floor((kc - 1 + m) / 2).
int32_t conv2dSame(ArgList& args, Tensor& result, int m);
// The full convolution cut to the complete overlaps.
int32_t conv2dValid(ArgList& args, Tensor& result);

int32_t evalConv2dSame(ArgList& args, Tensor& result);
int32_t evalConv2dValid(ArgList& args, Tensor& result);
int32_t evalConv2dFull(ArgList& args, Tensor& result);
int32_t evalCorr2dSame(ArgList& args, Tensor& result);
int32_t evalCorr2dValid(ArgList& args, Tensor& result);
int32_t evalCorr2dFull(ArgList& args, Tensor& result);

}  // namespace kernels
