/*
 * Does the arithmetic of the norm balls on column-major arrays. The membership tests compute the
 * bounded norms and compare them with the radius plus a tolerance, while the projections replace a
 * negative radius by 0 and then change x in place. Groups and whole arrays are rescaled or clipped
 * directly; the spectral cases take a thin SVD, change the singular values and rebuild the matrix.
 * The helpers rely on the public functions having dealt with empty matrices and negative radii
 * first.
 */
#include "Model/ZORV/ProximalLib/indicators/NormBallProjections.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"
#include "Model/ZORV/ProximalLib/norms/NormByAxis.h"
#include "Model/ZORV/ProximalLib/tv/LpNorm.h"

namespace kp {

namespace {

std::size_t entryCount(int rows, int cols) {
    return rows > 0 && cols > 0 ? std::size_t(rows) * std::size_t(cols) : 0;
}

// Written as !(n <= bound) so that a NaN norm counts as outside.
bool allAtMost(const std::vector<double>& norms, double bound) {
    // An empty list of norms passes whatever the bound is, so a caller that may have no norms must
    // supply one if the radius is still to be judged.
    return std::none_of(norms.begin(), norms.end(), [bound](double n) { return !(n <= bound); });
}

// The tolerance is absolute: it does not grow with the radius.
bool allWithin(const std::vector<double>& norms, double r) { return allAtMost(norms, r + kBallTolerance); }

double absoluteSum(const double* x, std::size_t n) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += std::fabs(x[i]);
    return s;
}

Eigen::VectorXd toEigen(const std::vector<double>& v) {
    return Eigen::Map<const Eigen::VectorXd>(v.data(), Eigen::Index(v.size()));
}

// Expects r >= 0, since a negative limit would turn singular values negative. With singular values
// (5, 1) and r = 2 the matrix is rebuilt from (2, 1).
void clipSingularValues(double* x, int rows, int cols, double r) {
    const matprox::ThinSvd svd = matprox::thinSvd(matprox::denseCopy(x, rows, cols));
    matprox::writeBack(matprox::recompose(svd, svd.sigma.cwiseMin(r)), x);
}

// Every column (axis 0) or row (axis 1) of norm above r scaled to norm r:
// what x minus its group shrinkage by r gives, without the two extra passes
// over a copy.
void scaleGroupsOntoRadius(double* x, int rows, int cols, int axis, double r) {
    const std::vector<double> norms = l2NormsByAxis(x, rows, cols, axis);
    Eigen::Map<Eigen::MatrixXd> X(x, rows, cols);
    for (std::size_t k = 0; k < norms.size(); ++k) {
        // Groups inside the ball are skipped, and so is a group with a NaN norm. As r is not
        // negative here, a norm that passes is above 0 and the division is defined. A column (3,
        // 4) with r = 1 has norm 5 and is scaled by 0.2 to (0.6, 0.8).
        if (!(norms[k] > r)) continue;
        const double scale = r / norms[k];
        if (axis == 0) X.col(Eigen::Index(k)) *= scale;
        else X.row(Eigen::Index(k)) *= scale;
    }
}

void scaleToFrobeniusRadius(double* x, int rows, int cols, double r) {
    // Axis 2 gives a single norm for the whole array; front() counts on the caller having ruled
    // out an empty matrix.
    const double f = l2NormsByAxis(x, rows, cols, 2).front();
    if (!(r < f)) return;
    const double scale = r / f;
    const std::size_t n = entryCount(rows, cols);
    for (std::size_t i = 0; i < n; ++i) x[i] *= scale;
}

}  // namespace

bool inL1Ball(const double* x, int rows, int cols, int axis, double r) {
    if (axis == 0 || axis == 1) return allWithin(l1NormsByAxis(x, rows, cols, axis), r);
    // The whole array as one column: its absolute sum.
    const int n = int(entryCount(rows, cols));
    return allWithin(l1NormsByAxis(x, n, 1, 0), r);
}

bool inL2Ball(const double* x, int rows, int cols, int axis, double r) {
    // With no entries the norm is 0, and it is still compared, so a radius below minus the
    // tolerance rejects even an empty matrix.
    if (entryCount(rows, cols) == 0) return allWithin({0.0}, r);
    return allWithin(l2NormsByAxis(x, rows, cols, axis), r);
}

bool inLinfBall(const double* x, int rows, int cols, double r) {
    const std::size_t n = entryCount(rows, cols);
    const double bound = r + kBallTolerance;
    for (std::size_t i = 0; i < n; ++i)
        if (!(std::fabs(x[i]) <= bound)) return false;
    // Decides the empty case, where the loop has tested nothing. After a loop that passed, the
    // bound is already known to be at least 0.
    return 0.0 <= bound;
}

bool inNuclearNormBall(const double* x, int rows, int cols, double r) {
    return allWithin({matprox::singularValues(matprox::denseCopy(x, rows, cols)).sum()}, r);
}

void projectLinfBall(double* x, int rows, int cols, double r) {
    const double b = std::max(r, 0.0);
    const std::size_t n = entryCount(rows, cols);
    // std::max / std::min return their first argument for a NaN one.
    for (std::size_t i = 0; i < n; ++i) x[i] = std::min(std::max(x[i], -b), b);
}

void projectL1BallFlat(double* x, int rows, int cols, double r) {
    const std::size_t n = entryCount(rows, cols);
    const double b = std::max(r, 0.0);
    // No tolerance here: a sum even slightly above the radius is projected.
    if (n == 0 || absoluteSum(x, n) <= b) return;
    // The result is built apart and copied back only after LP1_project reports success. For (3,
    // -1) and radius 2 it is (2, 0).
    std::vector<double> out(n);
    if (!LP1_project(x, b, out.data(), int(n), nullptr)) throw std::bad_alloc();
    std::copy(out.begin(), out.end(), x);
}

void projectL2Ball(double* x, int rows, int cols, int axis, double r) {
    if (entryCount(rows, cols) == 0) return;
    const double b = std::max(r, 0.0);
    if (axis == 0 || axis == 1) scaleGroupsOntoRadius(x, rows, cols, axis, b);
    else if (axis == 2) scaleToFrobeniusRadius(x, rows, cols, b);
    else clipSingularValues(x, rows, cols, b);
}

void projectNuclearNormBall(double* x, int rows, int cols, double r) {
    if (entryCount(rows, cols) == 0) return;
    const double b = std::max(r, 0.0);
    const matprox::ThinSvd svd = matprox::thinSvd(matprox::denseCopy(x, rows, cols));
    std::vector<double> sigma(svd.sigma.data(), svd.sigma.data() + svd.sigma.size());
    // Non-negative values above the radius: their L1-ball projection is the
    // projection onto the simplex {sigma >= 0, sum sigma = r}.
    if (svd.sigma.sum() > b) {
        // Singular values (3, 1) with radius 2 become (2, 0): both drop by the same amount and
        // stop at zero. The positions are kept, so each value still belongs to its singular
        // vectors in the rebuild.
        std::vector<double> onSimplex(sigma.size());
        if (!LP1_project(sigma.data(), b, onSimplex.data(), int(sigma.size()), nullptr)) throw std::bad_alloc();
        sigma.swap(onSimplex);
    }
    matprox::writeBack(matprox::recompose(svd, toEigen(sigma)), x);
}

}  // namespace kp
