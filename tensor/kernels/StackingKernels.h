// Evaluation of hstack and vstack over two or more tensors.  The result is
// dense when every argument has no dimensions or some argument with
// dimensions is dense, sparse when every argument with dimensions is sparse.
// Sparse results hold their entries in increasing index order.
#pragma once

#include "tensor/kernels/KernelConventions.h"

namespace kernels {

int32_t evalHstack(ArgList& args, Tensor& result);
int32_t evalVstack(ArgList& args, Tensor& result);

}  // namespace kernels
