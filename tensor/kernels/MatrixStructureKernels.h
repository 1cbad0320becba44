// Evaluation of diag, trace and log_det.  Each works matrix by matrix on
// tensors of more than two dimensions (applyToMatrices) and keeps the
// storage of its argument where the result is not a scalar.
//
// trace reads a tensor without dimensions as a 1 x 1 matrix and a vector [n]
// as a 1 x n matrix.  log_det gives -infinity for a matrix that is not
// positive definite.
#pragma once

#include "tensor/kernels/KernelConventions.h"

namespace kernels {

int32_t evalDiag(ArgList& args, Tensor& result);
int32_t evalTrace(ArgList& args, Tensor& result);
int32_t evalLogDet(ArgList& args, Tensor& result);

}  // namespace kernels
