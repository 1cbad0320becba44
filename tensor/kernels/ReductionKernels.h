// Evaluation of the reductions and norms: sum, max and min over all
// elements; norm with ord 1, 2, inf, 'fro', 'nuc' and the default ord; and
// vapnik, max(norm2(x) - epsilon, 0).  Each gives a scalar per matrix (or per
// vector); stacks of matrices give a tensor of their leading extents.
// Matrix norms of sparse matrices never densify them, except the nuclear
// norm.  ord 2 and vapnik on a sparse matrix return INTERNAL_ERROR when its
// spectral norm cannot be computed.
#pragma once

#include "tensor/kernels/KernelConventions.h"

namespace kernels {

int32_t evalSum(ArgList& args, Tensor& result);
int32_t evalMax(ArgList& args, Tensor& result);
int32_t evalMin(ArgList& args, Tensor& result);
int32_t evalNormOne(ArgList& args, Tensor& result);
int32_t evalNormTwo(ArgList& args, Tensor& result);
int32_t evalNormFro(ArgList& args, Tensor& result);
int32_t evalNormInf(ArgList& args, Tensor& result);
int32_t evalNormNuc(ArgList& args, Tensor& result);
int32_t evalNormDefault(ArgList& args, Tensor& result);
int32_t evalVapnik(ArgList& args, Tensor& result);

}  // namespace kernels
