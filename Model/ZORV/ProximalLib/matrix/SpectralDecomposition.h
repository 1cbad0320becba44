// The decompositions behind the spectral operators, on dense double (and,
// for symmetric matrices, single) precision copies.  Internal to the
// proximal-function sources.
//
// All of them run on LAPACK: singular values by divide and conquer (thin U
// and V), symmetric eigenpairs by divide and conquer reading only the lower
// triangle, Cholesky factors of the lower triangle.  Only Eigen's containers
// appear here; no Eigen decomposition is instantiated, which keeps the
// operators' sources quick to compile.  A matrix without entries has no
// singular values and no eigenvalues.
//
// Failures: a matrix with a non-finite entry, or one on which LAPACK reports
// an error, has no decomposition.  The routines that hand back a
// decomposition then throw std::runtime_error; the tests that only ask
// whether a matrix lies in a cone (symmetricEigenvalues, halfLogDetOfLower)
// answer false, so that a value operator reports +infinity as it does for
// any matrix outside its domain.
#pragma once

#include <Eigen/Core>

namespace kp::matprox {

template <class T>
using MatT = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
template <class T>
using VecT = Eigen::Matrix<T, Eigen::Dynamic, 1>;

struct ThinSvd {
    Eigen::MatrixXd U;
    Eigen::VectorXd sigma;  // descending, k = min(rows, cols) values
    Eigen::MatrixXd V;
};

ThinSvd thinSvd(const Eigen::MatrixXd& X);
Eigen::VectorXd singularValues(const Eigen::MatrixXd& X);
// U * diag(sigma) * V^T (by the BLAS matrix product).
Eigen::MatrixXd recompose(const ThinSvd& svd, const Eigen::VectorXd& sigma);

// The ascending eigenvalues of the symmetric matrix whose lower triangle is
// that of the n x n column-major array a (the upper triangle is not read);
// false when there are none (see above).
template <class T>
bool symmetricEigenvalues(const T* a, int n, VecT<T>& values);

// A's lower triangle in, its orthonormal eigenvectors out (column i belongs
// to values(i), ascending).  Throws std::runtime_error "<who>: ..." on a
// failure, leaving A unspecified.
template <class T>
void symmetricEigenpairsInPlace(MatT<T>& A, VecT<T>& values, const char* who);

// sum_i log L_ii of the Cholesky factor L of the symmetric matrix given by
// the lower triangle of A (0 for an empty A); false when the factorisation
// fails, i.e. a pivot is not positive or not a number.
bool halfLogDetOfLower(const Eigen::MatrixXd& A, double& halfLogDet);

// Q * diag(d) * Q^T for orthonormal Q, written into both triangles of out.
// When every d_i has one sign this is +-B B^T with B = Q sqrt(|d|), built
// as a BLAS symmetric rank update (half the work of the general product).
template <class T>
void rebuildSymmetric(const MatT<T>& Q, const VecT<T>& d, MatT<T>& out);

// Throws std::invalid_argument "<who>: the variable must be square" unless
// rows == cols.
void requireSquare(int rows, int cols, const char* who);

}  // namespace kp::matprox
