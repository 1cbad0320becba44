#include "Model/ZORV/ProximalLib/matrix/LogDet.h"

#include <cmath>
#include <limits>
#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"

namespace kp {

namespace {

using matprox::Mat;
using matprox::MatT;
using matprox::VecT;

constexpr double kInf = std::numeric_limits<double>::infinity();

// sum_i log L_ii of the Cholesky factor of the symmetric matrix given by the
// lower triangle of A; +infinity marks a matrix outside the domain (also one
// whose eigenvalues cannot be computed).
double halfLogDetOrInf(const Mat& A) {
    if (A.rows() == 0) return 0.0;
    Eigen::VectorXd v;
    if (!matprox::symmetricEigenvalues(A.data(), int(A.rows()), v) || !(v(0) >= -1e-10)) return kInf;
    // A pivot at or below zero: det A <= 0 up to rounding, -log det = +inf.
    double h = 0.0;
    return matprox::halfLogDetOfLower(A, h) ? h : kInf;
}

// The eigenvalue map on the matrix whose lower triangle is that of x (the
// upper triangle never matters), written back as P.
template <class T>
void logDetProx(T* x, int n, T s) {
    if (n == 0) return;
    Eigen::Map<MatT<T>> X(x, n, n);
    MatT<T> Q = X;
    VecT<T> v;
    matprox::symmetricEigenpairsInPlace(Q, v, "LogDet");
    const VecT<T> d = T(0.5) * (v.array() + (v.array().square() + T(4) * s).sqrt()).matrix();
    MatT<T> P;
    matprox::rebuildSymmetric<T>(Q, d, P);
    X = P;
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
        return static_cast<float>(double(-2.0f * static_cast<float>(h)) * double(w));
    };
}

ProxOp LogDet::proxOp() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    const double w = weight;
    return [n, cols, w](double t, double* p) {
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
