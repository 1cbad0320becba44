/*
 * Builds random matrices with a chosen spectrum, runs proximal and value operators on them in
 * double or float, and judges the results. Operators work in place on raw matrix storage, so
 * inputs are copied first and float results are widened back to double. A result is tested by
 * comparing its proximal objective with that of nearby points. Fixed seeds make the data
 * repeatable.
 */
#include "MatrixProxTestSupport.h"

#include <algorithm>
#include <cmath>

#include "CAS/Memory.h"

namespace mptest {

kp::Var matrixVar(int rows, int cols) { return kp::Var(kp::Memory("X", rows * cols), rows, cols); }

Mat randomMatrix(int rows, int cols, unsigned seed, double scale) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0.0, scale);
    Mat m(rows, cols);
    for (double& e : m.reshaped()) e = d(gen);
    return m;
}

namespace {

// Q is n x n, and the identity factor keeps its first k columns. The columns are orthonormal only
// for k <= n.
Mat orthonormal(int n, int k, unsigned seed) {
    Eigen::HouseholderQR<Mat> qr(randomMatrix(n, std::max(n, k), seed));
    return qr.householderQ() * Mat::Identity(n, k);
}

}  // namespace

Mat symmetricWithEigenvalues(const Eigen::VectorXd& ev, unsigned seed) {
    const int n = int(ev.size());
    const Mat Q = orthonormal(n, n, seed);
    Mat A = Q * ev.asDiagonal() * Q.transpose();
    // Averaging with the transpose removes the asymmetry left by rounding.
    return (A + A.transpose()) / 2;
}

Mat withSingularValues(int rows, int cols, const Eigen::VectorXd& sigma, unsigned seed) {
    const int k = int(sigma.size());
    // The shifted seed keeps the two factors different; for a square matrix, equal factors would
    // make the product symmetric.
    return orthonormal(rows, k, seed) * sigma.asDiagonal() * orthonormal(cols, k, seed + 101).transpose();
}

Mat Precision<double>::prox(kp::ProximalFunction& f, double t, const Mat& x) {
    Mat y = x;
    f.proxOp()(t, y.data());
    return y;
}

double Precision<double>::value(kp::ProximalFunction& f, const Mat& x) { return f.valueOp()(x.data()); }

Mat Precision<float>::prox(kp::ProximalFunction& f, double t, const Mat& x) {
    Eigen::MatrixXf y = x.cast<float>();
    f.proxOpF()(float(t), y.data());
    return y.cast<double>();
}

double Precision<float>::value(kp::ProximalFunction& f, const Mat& x) {
    const Eigen::MatrixXf y = x.cast<float>();
    return f.valueOpF()(y.data());
}

double proxObjective(kp::ProximalFunction& f, double t, const Mat& u, const Mat& x) {
    return f.valueOp()(u.data()) + (u - x).squaredNorm() / (2 * t);
}

void expectMinimisesProxObjective(kp::ProximalFunction& f, double t, const Mat& x, const Mat& result, int count,
                                  double slack, bool symmetric) {
    const double at = proxObjective(f, t, result, x);
    for (int k = 0; k < count; ++k) {
        // Sizes cycle through 0.1, 0.01 and 0.001.
        const double size = std::pow(10.0, -1 - k % 3);
        Mat e = randomMatrix(int(x.rows()), int(x.cols()), 1000u + unsigned(k), size);
        // eval() makes a temporary, since e is read transposed while being overwritten.
        if (symmetric) e = (e + e.transpose()).eval() / 2;
        const Mat u = result + e;
        const double there = proxObjective(f, t, u, x);
        EXPECT_LE(at, there + slack * (1 + std::abs(there))) << "perturbation " << k << " of size " << size;
    }
}

double relDiff(const Mat& a, const Mat& b) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return INFINITY;
    if (a.size() == 0) return 0.0;
    // The error is relative for large b but absolute once b's entries are below 1.
    return (a - b).cwiseAbs().maxCoeff() / std::max(1.0, b.cwiseAbs().maxCoeff());
}

Eigen::VectorXd independentSingularValues(const Mat& x) { return Eigen::BDCSVD<Mat>(x).singularValues(); }

}  // namespace mptest
