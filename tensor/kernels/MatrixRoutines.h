// Linear-algebra results the matrix kernels take from Eigen: log-determinant
// through Cholesky factorisation, spectral and Frobenius norms, singular
// values, and the product of two sparse matrices.
//
// A dense matrix is (rows, cols, row-major data).  A sparse matrix is (rows,
// cols, count, linear indices, values); an index i is read modulo rows x cols
// as row i / cols, column i % cols, and entries at the same position are
// summed.  Extents are expected to be 0 or more.
#pragma once

#include <cstdint>
#include <vector>

namespace kernels {

// log det from the Cholesky factor L L^T of the lower triangle (the upper
// triangle is not read): 2 sum log L(i, i).  A matrix that is not positive
// definite (the factorisation fails) gives -infinity; so does a non-empty
// sparse matrix without stored entries.  The 0 x 0 matrix gives 0 (its
// determinant is the empty product); a NaN in the lower triangle gives NaN.
double logDetDense(int rows, int cols, const double* data);
double logDetSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values);

// Largest singular value, computed on the matrix scaled to entries of at most
// 1 (so entries near the overflow limit give the finite norm).  NaN when the
// matrix holds a NaN, else +infinity when it holds an infinity.  The sparse
// form sums entries at one position and works on the Gram matrix with a
// Krylov eigen solver from 50 elements on; false when that does not converge.
double spectralNormDense(int rows, int cols, const double* data);
bool spectralNormSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values,
                        double& norm);

// Frobenius norms and the Euclidean norm of a list of values, scaled against
// overflow; NaN and infinity as for the spectral norm.
double euclideanNorm(const double* values, uint64_t count);
double frobeniusNormDense(int rows, int cols, const double* data);
double frobeniusNormSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values);

// Append the min(rows, cols) singular values, non-increasing; NaNs when the
// matrix holds a NaN or an infinity (they are undefined then).
void singularValuesDense(int rows, int cols, const double* data, std::vector<double>& out);
void singularValuesSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values,
                          std::vector<double>& out);

// The product of the left matrix (rows x cols, entries in indices/values) by
// the right one, written back into the left side's parameters: its extents,
// and its entries of magnitude above tensorEpsilon in row-major order.
void sparseMatmul(int& rows, int& cols, std::vector<uint64_t>& indices, std::vector<double>& values, int rightRows,
                  int rightCols, const std::vector<uint64_t>& rightIndices, const std::vector<double>& rightValues);

}  // namespace kernels
