#include "Model/ZORV/ProximalLib/SpectralDecomposition.h"

#include <Eigen/SVD>

#include <stdexcept>
#include <string>

namespace kp::matprox {

ThinSvd thinSvd(const Eigen::MatrixXd& X) {
    ThinSvd out;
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
    if (sigma.size() == 0) return Eigen::MatrixXd::Zero(svd.U.rows(), svd.V.rows());
    return svd.U * sigma.asDiagonal() * svd.V.transpose();
}

namespace {

template <class T>
using MatT = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

// Keeps only the columns of Q whose weight is not zero, scaled by sqrt(|d|).
template <class T>
MatT<T> scaledColumns(const MatT<T>& Q, const Eigen::Matrix<T, Eigen::Dynamic, 1>& d) {
    Eigen::Index kept = 0;
    for (Eigen::Index i = 0; i < d.size(); ++i) kept += d(i) != T(0);
    MatT<T> B(Q.rows(), kept);
    for (Eigen::Index i = 0, j = 0; i < d.size(); ++i)
        if (d(i) != T(0)) B.col(j++) = Q.col(i) * std::sqrt(std::abs(d(i)));
    return B;
}

}  // namespace

template <class T>
void rebuildSymmetric(const MatT<T>& Q, const Eigen::Matrix<T, Eigen::Dynamic, 1>& d, MatT<T>& out) {
    const bool nonNegative = (d.array() >= T(0)).all();
    const bool nonPositive = (d.array() <= T(0)).all();
    if (!nonNegative && !nonPositive) {
        out = Q * d.asDiagonal() * Q.transpose();
        return;
    }
    out.setZero(Q.rows(), Q.rows());
    const MatT<T> B = scaledColumns(Q, d);
    out.template selfadjointView<Eigen::Lower>().rankUpdate(B, nonNegative ? T(1) : T(-1));
    out.template triangularView<Eigen::StrictlyUpper>() = out.transpose();
}

void requireSquare(int rows, int cols, const char* who) {
    if (rows != cols) throw std::invalid_argument(std::string(who) + ": the variable must be square");
}

template void rebuildSymmetric<double>(const MatT<double>&, const Eigen::VectorXd&, MatT<double>&);
template void rebuildSymmetric<float>(const MatT<float>&, const Eigen::VectorXf&, MatT<float>&);

}  // namespace kp::matprox
