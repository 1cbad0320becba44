/*
 * Implements the term -w * log det(X) on a square matrix variable, as a value and as a proximal
 * step, each in double and float. Values come from the log-diagonal of a Cholesky factor and give
 * +infinity outside the domain; proximal steps map the eigenvalues of X and rebuild the matrix in
 * place. Operators copy the shape and the weight when they are built, so they neither refer back
 * to the object nor notice later changes to it.
 */
#include "Model/ZORV/ProximalLib/LogDet.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>

#include <cmath>
#include <limits>
#include <ostream>

#include "Model/ZORV/ProximalLib/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/SpectralDecomposition.h"
#include "Model/ZORV/ProximalLib/SpectralHelpers.h"

namespace kp {

namespace {

using matprox::Mat;

constexpr double kInf = std::numeric_limits<double>::infinity();

// sum_i log L_ii of the Cholesky factor of the symmetric matrix given by the
// lower triangle of A; +infinity marks a matrix outside the domain.
double halfLogDetOrInf(const Mat& A) {
    // An empty matrix has an empty log sum. Returning early also keeps minCoeff() from running on
    // no eigenvalues, which Eigen does not allow.
    if (A.rows() == 0) return 0.0;
    Eigen::SelfAdjointEigenSolver<Mat> eig(A, Eigen::EigenvaluesOnly);
    // Clearly negative eigenvalues end here. Those between -1e-10 and 0 go on to the
    // factorisation, which has the final say.
    if (eig.eigenvalues().minCoeff() < -1e-10) return kInf;
    Eigen::LLT<Mat, Eigen::Lower> llt(A);
    // A pivot at or below zero: det A <= 0 up to rounding, -log det = +inf.
    if (llt.info() != Eigen::Success) return kInf;
    return llt.matrixLLT().diagonal().array().log().sum();
}

template <class T>
using MatT = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

// The eigenvalue map on the mirrored matrix, written back as P^T.
template <class T>
void logDetProx(T* x, int n, T s) {
    // Must come first: the eigenvalue solver reads just one triangle, so both have to agree before
    // the decomposition.
    symmetrizeInPlace(x, n, true);
    if (n == 0) return;
    Eigen::Map<MatT<T>> X(x, n, n);
    Eigen::SelfAdjointEigenSolver<MatT<T>> eig(X);
    const auto& v = eig.eigenvalues();
    // Each new eigenvalue d is the positive root of d*d - v*d - s = 0, the stationarity condition
    // d - v = s / d. For v = 3, s = 4: (3 + sqrt(9 + 16)) / 2 = 4, and 4 - 3 = 4 / 4. For v = -3
    // the result is 1, so a positive s makes even negative eigenvalues positive.
    const Eigen::Matrix<T, Eigen::Dynamic, 1> d = T(0.5) * (v.array() + (v.array().square() + T(4) * s).sqrt()).matrix();
    MatT<T> P;
    matprox::rebuildSymmetric<T>(eig.eigenvectors(), d, P);
    X = P;  // P is exactly symmetric, so this is x(r, c) := P(c, r)
}

}  // namespace

LogDet::LogDet(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
    normalizeVar();
}

LogDet::~LogDet() = default;

std::shared_ptr<ProximalFunction> LogDet::clone() const { return std::make_shared<LogDet>(*this); }
std::string LogDet::name() const { return "LogDet"; }
void LogDet::collectParams(std::set<ValuePtr>&) const {}

ValueOp LogDet::valueOp() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    const double w = weight;
    return [n, cols, w](const double* p) {
        if (n != cols) return kInf;
        const double h = halfLogDetOrInf(matprox::denseCopy(p, n, n));
        // Infinity is returned before the weight is applied, since a weight of 0 would turn it
        // into NaN and a negative one would flip its sign.
        return h == kInf ? kInf : -2.0 * w * h;
    };
}

ValueOpF LogDet::valueOpF() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    const float w = static_cast<float>(weight);
    return [n, cols, w](const float* p) {
        constexpr float inf = std::numeric_limits<float>::infinity();
        if (n != cols) return inf;
        const double h = halfLogDetOrInf(matprox::denseCopy(p, n, n));
        if (h == kInf) return inf;
        // The product with the weight is formed in double and rounded to float once.
        return static_cast<float>(double(-2.0f * static_cast<float>(h)) * double(w));
    };
}

ProxOp LogDet::proxOp() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    const double w = weight;
    return [n, cols, w](double t, double* p) {
        // The shape is checked when the operator runs, not when it is built; the value operators
        // answer +infinity for the same shape.
        matprox::requireSquare(n, cols, "LogDet");
        logDetProx<double>(p, n, t * w);
    };
}

ProxOpF LogDet::proxOpF() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    const double w = weight;
    return [n, cols, w](float t, float* p) {
        matprox::requireSquare(n, cols, "LogDet");
        logDetProx<float>(p, n, static_cast<float>(matprox::singleStep(t, w)));
    };
}

std::ostream& LogDet::print(std::ostream& os, const DumpOptions*) const {
    return os << "-log( det(" << firstVar().toString() << ") )";
}

}  // namespace kp
