/*
 * Implements the indicator of the positive or negative semi-definite cone and the projection onto
 * it, with one flag choosing the cone. Values test the signs of the eigenvalues and give 0 or
 * +infinity; proximal steps symmetrise the matrix, clip its eigenvalues at zero and rebuild it in
 * place. Both kinds of operator take their shape and cone from the object when they are built.
 */
#include "Model/ZORV/ProximalLib/ProjectionToSM.h"

#include <Eigen/Eigenvalues>

#include <limits>
#include <ostream>

#include "Model/ZORV/ProximalLib/SpectralDecomposition.h"
#include "Model/ZORV/ProximalLib/SpectralHelpers.h"

namespace kp {

namespace {

template <class T>
using MatT = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

// 0 inside the cone (with a tolerance of 1e-10), +infinity outside or when
// an eigenvalue is NaN; only the lower triangle of x is read.
template <class T>
T coneIndicator(const T* x, int n, bool psd) {
    if (n == 0) return T(0);
    const MatT<T> A = Eigen::Map<const MatT<T>>(x, n, n);
    Eigen::SelfAdjointEigenSolver<MatT<T>> eig(A, Eigen::EigenvaluesOnly);
    // This is a view into the solver's own eigenvalue storage, so it may be used only while eig is
    // alive.
    const auto v = eig.eigenvalues().array();
    // Phrased as "all inside" because a comparison with NaN is false: one NaN eigenvalue makes the
    // test fail and the point count as outside.
    const bool inside = psd ? (v >= T(-1e-10)).all() : (v <= T(1e-10)).all();
    return inside ? T(0) : std::numeric_limits<T>::infinity();
}

template <class T>
void projectToCone(T* x, int n, bool mirrorLower, bool psd) {
    // Runs before the decomposition, which reads one triangle and would otherwise ignore what the
    // other one holds.
    symmetrizeInPlace(x, n, mirrorLower);
    if (n == 0) return;
    Eigen::Map<MatT<T>> X(x, n, n);
    Eigen::SelfAdjointEigenSolver<MatT<T>> eig(X);
    Eigen::Matrix<T, Eigen::Dynamic, 1> d = eig.eigenvalues();
    // Eigenvalues 3 and -2 become 3 and 0 for the positive cone, 0 and -2 for the negative one.
    // The eval() calls give both branches the same type, which the conditional needs, and finish
    // the result before d is overwritten.
    d = psd ? d.cwiseMax(T(0)).eval() : d.cwiseMin(T(0)).eval();
    MatT<T> P;
    matprox::rebuildSymmetric<T>(eig.eigenvectors(), d, P);
    X = P;
}

}  // namespace

ProjectionToSM::ProjectionToSM(bool p, Var x) {
    weight = 1.0;
    psd = p;
    vars.push_back(std::move(x));
    // Called last, once the variable is in the list. Inside a constructor the virtual call cannot
    // reach an override in a derived class.
    normalizeVar();
}

ProjectionToSM::~ProjectionToSM() = default;

std::shared_ptr<ProximalFunction> ProjectionToSM::clone() const { return std::make_shared<ProjectionToSM>(*this); }
std::string ProjectionToSM::name() const { return psd ? "ProjectionToPD" : "ProjectionToND"; }
void ProjectionToSM::collectParams(std::set<ValuePtr>&) const {}

ValueOp ProjectionToSM::valueOp() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    // Copied to a local so that the lambda holds the flag itself and not a pointer to this object.
    const bool cone = psd;
    return [n, cols, cone](const double* p) {
        return n == cols ? coneIndicator(p, n, cone) : std::numeric_limits<double>::infinity();
    };
}

ValueOpF ProjectionToSM::valueOpF() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    const bool cone = psd;
    return [n, cols, cone](const float* p) {
        return n == cols ? coneIndicator(p, n, cone) : std::numeric_limits<float>::infinity();
    };
}

ProxOp ProjectionToSM::proxOp() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    // Whether the variable is symmetric is read here, at build time, and decides how each later
    // call symmetrises the point.
    const bool mirror = x.isSymmetric(), cone = psd;
    // The step is unnamed because it has no effect: scaling an indicator by a positive factor
    // leaves the nearest point of the cone unchanged.
    return [n, cols, mirror, cone](double, double* p) {
        matprox::requireSquare(n, cols, "ProjectionToSM");
        projectToCone(p, n, mirror, cone);
    };
}

ProxOpF ProjectionToSM::proxOpF() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
    const bool mirror = x.isSymmetric(), cone = psd;
    return [n, cols, mirror, cone](float, float* p) {
        matprox::requireSquare(n, cols, "ProjectionToSM");
        projectToCone(p, n, mirror, cone);
    };
}

std::ostream& ProjectionToSM::print(std::ostream& os, const DumpOptions*) const {
    return os << (psd ? "PSD(" : "NSD(") << firstVar().toString() << ")";
}

}  // namespace kp
