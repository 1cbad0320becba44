/*
 * Splits dense matrices into spectral factors and multiplies factors back together. The output of
 * thinSvd feeds recompose, with the singular values passed separately so that they can be changed
 * in between; rebuildSymmetric is the counterpart for eigenvectors and eigenvalues. CBLAS receives
 * raw pointers to gap-free column-major Eigen storage, which is why the leading dimensions are
 * plain row counts.
 */
#include "Model/ZORV/ProximalLib/SpectralDecomposition.h"

#include <Eigen/SVD>
#include <cblas.h>

#include <stdexcept>
#include <string>

namespace kp::matprox {

ThinSvd thinSvd(const Eigen::MatrixXd& X) {
    ThinSvd out;
    // The factors keep their outer sizes even without entries: a 0 x 5 input gives a V of 5 x 0,
    // from which recompose still builds a 0 x 5 result.
    if (X.size() == 0) {
        out.U.resize(X.rows(), 0);
        out.V.resize(X.cols(), 0);
        return out;
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(X, Eigen::ComputeThinU | Eigen::ComputeThinV);
    out.U = svd.matrixU();
    out.sigma = svd.singularValues();
    out.V = svd.matrixV();
    return out;
}

Eigen::VectorXd singularValues(const Eigen::MatrixXd& X) {
    if (X.size() == 0) return Eigen::VectorXd(0);
    return Eigen::JacobiSVD<Eigen::MatrixXd>(X).singularValues();
}

Eigen::MatrixXd recompose(const ThinSvd& svd, const Eigen::VectorXd& sigma) {
    const int m = int(svd.U.rows()), n = int(svd.V.rows()), k = int(sigma.size());
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(m, n);
    if (k == 0 || m == 0 || n == 0) return out;
    // Scales column i of U by sigma(i), so sigma needs as many entries as U and V have columns.
    const Eigen::MatrixXd US = svd.U * sigma.asDiagonal();
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0, US.data(), m, svd.V.data(), n, 0.0, out.data(), m);
    return out;
}

namespace {

template <class T>
using MatT = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

// Keeps only the columns of Q whose weight is not zero, scaled by sqrt(|d|).
template <class T>
MatT<T> scaledColumns(const MatT<T>& Q, const Eigen::Matrix<T, Eigen::Dynamic, 1>& d) {
    Eigen::Index kept = 0;
    // The count must match the test in the copy loop below, or j would run past B. For d = (4, 0,
    // 9) two columns remain, 2 q_0 and 3 q_2.
    for (Eigen::Index i = 0; i < d.size(); ++i) kept += d(i) != T(0);
    MatT<T> B(Q.rows(), kept);
    for (Eigen::Index i = 0, j = 0; i < d.size(); ++i)
        if (d(i) != T(0)) B.col(j++) = Q.col(i) * std::sqrt(std::abs(d(i)));
    return B;
}

// out (lower triangle) := alpha B B^T by the BLAS symmetric rank-k update,
// which is several times faster here than Eigen's product at the library's
// compile flags.
void lowerRankUpdate(const MatT<double>& B, double alpha, MatT<double>& out) {
    const int n = int(B.rows()), k = int(B.cols());
    cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, k, alpha, B.data(), n, 0.0, out.data(), n);
}

void lowerRankUpdate(const MatT<float>& B, float alpha, MatT<float>& out) {
    const int n = int(B.rows()), k = int(B.cols());
    cblas_ssyrk(CblasColMajor, CblasLower, CblasNoTrans, n, k, alpha, B.data(), n, 0.0f, out.data(), n);
}

}  // namespace

template <class T>
void rebuildSymmetric(const MatT<T>& Q, const Eigen::Matrix<T, Eigen::Dynamic, 1>& d, MatT<T>& out) {
    // Mixed signs have no real square-root form and take the general product, as does a NaN. An
    // empty or all-zero d passes both tests, and B then has no columns.
    const bool nonNegative = (d.array() >= T(0)).all();
    const bool nonPositive = (d.array() <= T(0)).all();
    if (!nonNegative && !nonPositive) {
        out = Q * d.asDiagonal() * Q.transpose();
        return;
    }
    // Clearing comes before Q is read, so out must not be the same matrix as Q. The zeros are the
    // result when B has no columns.
    out.setZero(Q.rows(), Q.rows());
    const MatT<T> B = scaledColumns(Q, d);
    if (B.cols() > 0) lowerRankUpdate(B, nonNegative ? T(1) : T(-1), out);
    // The rank update fills the lower triangle alone; this mirrors it, reading entries below the
    // diagonal and writing those above.
    out.template triangularView<Eigen::StrictlyUpper>() = out.transpose();
}

void requireSquare(int rows, int cols, const char* who) {
    if (rows != cols) throw std::invalid_argument(std::string(who) + ": the variable must be square");
}

// The template body lives in this source file, so a further scalar type needs its own
// instantiation here.
template void rebuildSymmetric<double>(const MatT<double>&, const Eigen::VectorXd&, MatT<double>&);
template void rebuildSymmetric<float>(const MatT<float>&, const Eigen::VectorXf&, MatT<float>&);

}  // namespace kp::matprox
