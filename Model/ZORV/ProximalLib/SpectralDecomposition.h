// The decompositions behind the spectral operators, on dense double (and,
// for symmetric matrices, single) precision copies.  Internal to the
// proximal-function sources.
//
// Singular values come from Eigen's Jacobi SVD with thin U and V; symmetric
// eigenpairs from its self-adjoint eigen-solver, which reads only the lower
// triangle.  A matrix without entries has no singular values.
#pragma once

#include <Eigen/Core>

namespace kp::matprox {

struct ThinSvd {
    Eigen::MatrixXd U;
    Eigen::VectorXd sigma;  // descending, k = min(rows, cols) values
    Eigen::MatrixXd V;
};

ThinSvd thinSvd(const Eigen::MatrixXd& X);
Eigen::VectorXd singularValues(const Eigen::MatrixXd& X);
// U * diag(sigma) * V^T (by the BLAS matrix product).
Eigen::MatrixXd recompose(const ThinSvd& svd, const Eigen::VectorXd& sigma);

// Q * diag(d) * Q^T for orthonormal Q, written into both triangles of out.
// When every d_i has one sign this is +-B B^T with B = Q sqrt(|d|), built
// as a BLAS symmetric rank update (half the work of the general product).
template <class T>
void rebuildSymmetric(const Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>& Q,
                      const Eigen::Matrix<T, Eigen::Dynamic, 1>& d,
                      Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>& out);

// Throws std::invalid_argument "<who>: the variable must be square" unless
// rows == cols.
void requireSquare(int rows, int cols, const char* who);

}  // namespace kp::matprox
