/*
 * Takes norms of a column-major array by column, by row or over the whole matrix, and scales those
 * groups by factors built from such norms. The norm helpers return one entry per column, one per
 * row, or a single one; shrinkGroupsByAxis reads its norms in that same layout, so both must be
 * given the same axis and sizes. The array is mapped rather than copied, and only the shrinkage
 * writes to it.
 */
#include "Model/ZORV/ProximalLib/norms/NormByAxis.h"

#include <algorithm>
#include <cmath>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"

namespace kp {

namespace {

using matprox::Mat;

Eigen::Map<const Mat> view(const double* x, int rows, int cols) {
    return Eigen::Map<const Mat>(x, std::max(rows, 0), std::max(cols, 0));
}

std::vector<double> toVector(const Eigen::VectorXd& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

}  // namespace

std::vector<double> frobeniusNormsByAxis(const double* x, int rows, int cols, int axis) {
    const auto X = view(x, rows, cols);
    if (axis == 0) return toVector(X.colwise().norm().transpose());
    if (axis == 1) return toVector(X.rowwise().norm());
    return {X.norm()};
}

std::vector<double> l1NormsByAxis(const double* x, int rows, int cols, int axis) {
    const auto X = view(x, rows, cols);
    if (axis == 0) return toVector(X.cwiseAbs().colwise().sum().transpose());
    if (axis == 1) return toVector(X.cwiseAbs().rowwise().sum());
    // maxCoeff needs at least one entry, so a matrix without columns is answered first.
    if (X.cols() == 0) return {0.0};
    return {X.cwiseAbs().colwise().sum().maxCoeff()};
}

std::vector<double> l2NormsByAxis(const double* x, int rows, int cols, int axis) {
    if (axis == 0 || axis == 1 || axis == 2) return frobeniusNormsByAxis(x, rows, cols, axis);
    const Eigen::VectorXd sigma = matprox::singularValues(view(x, rows, cols));
    return {sigma.size() == 0 ? 0.0 : sigma(0)};
}

void shrinkGroupsByAxis(double* x, int rows, int cols, int axis, const std::vector<double>& norms, double s) {
    std::vector<double> factor(norms.size());
    // With s = 1, a group of norm 4 gets 0.75 and ends at norm 3, while one of norm 0.5 gets 0.
    for (std::size_t k = 0; k < norms.size(); ++k) factor[k] = std::max(0.0, 1.0 - s / (1e-16 + norms[k]));
    Eigen::Map<Mat> X(x, std::max(rows, 0), std::max(cols, 0));
    // Leaving here also keeps negative sizes, clamped only for X, away from the factor maps below,
    // which take rows and cols as given.
    if (X.size() == 0) return;
    if (axis == 0) X *= Eigen::Map<const Eigen::VectorXd>(factor.data(), cols).asDiagonal();
    else if (axis == 1) X = Eigen::Map<const Eigen::VectorXd>(factor.data(), rows).asDiagonal() * X;
    else X *= factor.front();
}

}  // namespace kp
