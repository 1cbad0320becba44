// C = a A + b B for two constant matrices of equal shape.
//
// The result class follows the operands: a scaled copy when one factor is
// 0, a dense sum of two dense operands (restricted to the triangle of the
// tag), an update of a copy of the dense operand when one is dense, and
// otherwise a COO, VecCSC or DenseMat built from the elements of both.
#pragma once

#include <memory>

#include "matrices/Dense.h"

namespace trelm {

MatrixPtr scaledMatrixSum(double a, const Matrix& A, double b, const Matrix& B, int tag);

// The dense-by-dense kernels: a new zero matrix of A's shape whose tag's
// triangle is a A + b B (arithmetic in double, a float result rounded once).
std::shared_ptr<DenseMat<float>> denseScaledSum(double a, const Dense<float>& A, double b,
                                                const Dense<float>& B, int tag);
std::shared_ptr<DenseMat<double>> denseScaledSum(double a, const Dense<double>& A, double b,
                                                 const Dense<float>& B, int tag);
std::shared_ptr<DenseMat<double>> denseScaledSum(double a, const Dense<double>& A, double b,
                                                 const Dense<double>& B, int tag);

}  // namespace trelm
