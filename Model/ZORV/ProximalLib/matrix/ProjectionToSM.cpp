/*
 * Tests membership in a semi-definite cone through the signs of the eigenvalues, and projects onto
 * the cone by clamping them. Both kernels are templates that run in the precision of the caller's
 * array, without widening to double. Each operator copies the shape and the cone flag when it is
 * created, so later changes to the object do not affect it, and it checks for a square shape
 * before a kernel treats the array as n x n.
 */
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"

#include <limits>
#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralHelpers.h"

namespace kp {

namespace {

using matprox::MatT;
using matprox::VecT;

// 0 inside the cone (with a tolerance of 1e-10), +infinity outside, when an
// eigenvalue is NaN or when the eigenvalues cannot be computed; only the
// lower triangle of x is read.
template <class T>
T coneIndicator(const T* x, int n, bool psd) {
    VecT<T> v;
    if (!matprox::symmetricEigenvalues(x, n, v)) return std::numeric_limits<T>::infinity();
    // A comparison with NaN is false, so one NaN eigenvalue makes all() fail. An empty v passes,
    // which gives a 0 x 0 matrix the value 0. Eigenvalues -1e-12 and 2 count as inside for psd and
    // outside for nsd.
    const bool inside = psd ? (v.array() >= T(-1e-10)).all() : (v.array() <= T(1e-10)).all();
    return inside ? T(0) : std::numeric_limits<T>::infinity();
}

// Symmetrises a copy of x, so that x is left as it was when the
// decomposition fails.
template <class T>
void projectToCone(T* x, int n, bool mirrorLower, bool psd) {
    if (n == 0) return;
    Eigen::Map<MatT<T>> X(x, n, n);
    MatT<T> Q = X;
    symmetrizeInPlace(Q.data(), n, mirrorLower);
    VecT<T> d;
    matprox::symmetricEigenpairsInPlace(Q, d, "ProjectionToSM");
    // Eigenvalues -3, 0, 2 become 0, 0, 2 for psd and -3, 0, 0 for nsd. The eval() calls give both
    // branches of the conditional the same type, since the two Eigen expressions differ. After
    // clamping all finite values share one sign, so rebuildSymmetric can take its cheaper
    // rank-update path.
    d = psd ? d.cwiseMax(T(0)).eval() : d.cwiseMin(T(0)).eval();
    MatT<T> P;
    matprox::rebuildSymmetric<T>(Q, d, P);
    X = P;
}

}  // namespace

ProjectionToSM::ProjectionToSM(bool p, Var x) {
    weight = 1.0;
    psd = p;
    vars.push_back(std::move(x));
    normalizeVar();
}

ProjectionToSM::~ProjectionToSM() = default;

std::shared_ptr<ProximalFunction> ProjectionToSM::clone() const { return std::make_shared<ProjectionToSM>(*this); }
std::string ProjectionToSM::name() const { return psd ? "ProjectionToPD" : "ProjectionToND"; }
void ProjectionToSM::collectParams(std::set<ValuePtr>&) const {}

ValueOp ProjectionToSM::valueOp() {
    const Var x = firstVar();
    const int n = x.rows(), cols = x.cols();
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
    const bool mirror = x.isSymmetric(), cone = psd;
    // The step is unnamed because scaling an indicator by a positive factor leaves it unchanged,
    // so the projection is the same for every such step.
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
