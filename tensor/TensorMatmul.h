// Matrix product of tensor values with NumPy matmul semantics: vectors are
// promoted to a row (left) or a column (right), batch dimensions broadcast,
// and each slice product runs as a sparse-matrix product of the operands'
// non-zero entries.  The result takes the storage of a; entries of magnitude
// at most tensorEpsilon are left out.  ok false on a shape mismatch.
#pragma once

#include "tensor/Tensor.h"

TensorResult tensorMatmul(const Tensor& a, const Tensor& b);
