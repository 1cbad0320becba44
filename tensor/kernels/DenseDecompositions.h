// Eigenvalues and singular values of small dense matrices for the tensor
// kernels, by LAPACK.  Every routine takes a column-major n x n (or m x n)
// array, leaves it untouched and returns false when LAPACK reports a failure
// (the output is then unspecified).
#pragma once

#include <vector>

namespace kernels {

// Eigenvalues of the symmetric matrix whose lower triangle `a` holds,
// ascending.
bool symmetricEigenvalues(int n, const double* a, std::vector<double>& values);
// Real parts of the eigenvalues of a general matrix, in LAPACK's order.
bool generalEigenvalueRealParts(int n, const double* a, std::vector<double>& realParts);
// Singular values of an m x n matrix, descending (min(m, n) of them).
bool singularValues(int m, int n, const double* a, std::vector<double>& values);

}  // namespace kernels
