/*
 * Evaluates and applies the proximal step of a loss that ignores group norms up to eps. Each
 * operator request reads the variable's shape and the weight and passes them to a matprox maker
 * with a small functor: ExcessSum for values, VapnikProx for proximal steps. VapnikProx sends axis
 * -1 through a singular value decomposition and every other axis through plain scaling of entries.
 * The same functors serve double and single precision.
 */
#include "Model/ZORV/ProximalLib/norms/Vapnik.h"

#include <algorithm>
#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"
#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "Model/ZORV/ProximalLib/norms/NormByAxis.h"

namespace kp {

namespace {

using matprox::Mat;

struct ExcessSum {
    int axis;
    double eps;
    double operator()(const Mat& X) const {
        double sum = 0.0;
        for (double n : l2NormsByAxis(X.data(), int(X.rows()), int(X.cols()), axis)) sum += std::max(0.0, n - eps);
        return sum;
    }
};

// The factor of a group of norm n.
double groupFactor(double n, double eps, double s) {
    // With n = 5 and eps = 1, d is 4: s = 2 gives 0.6 and norm 3, s = 4.5 gives 0.2 and norm 1.
    // With n = 0.5 and s = 2 the factor is 1.
    const double d = n - eps;
    if (d > 0 && s >= d) return eps / n;
    if (s < d) return 1.0 - s / n;
    return 1.0;
}

void groupStep(Mat& X, int axis, double eps, double s) {
    // All norms are taken before the first entry changes, so each entry of a group gets the same
    // factor.
    const std::vector<double> n = l2NormsByAxis(X.data(), int(X.rows()), int(X.cols()), axis);
    for (Eigen::Index c = 0; c < X.cols(); ++c)
        for (Eigen::Index r = 0; r < X.rows(); ++r) {
            const double norm = axis == 0 ? n[std::size_t(c)] : axis == 1 ? n[std::size_t(r)] : n.front();
            X(r, c) *= groupFactor(norm, eps, s);
        }
}

// One decomposition serves both spectral cases: the result depends only on
// the singular values and vectors.
void spectralStep(Mat& X, double eps, double s) {
    // An empty matrix has no sigma(0) to read below.
    if (X.size() == 0) return;
    const matprox::ThinSvd svd = matprox::thinSvd(X);
    const double d = svd.sigma(0) - eps;
    if (!(s >= d) && !(s < d)) return;  // NaN
    if (d <= 0 && s >= d) return;
    const std::vector<double> sigma(svd.sigma.data(), svd.sigma.data() + svd.sigma.size());
    // For singular values 5 and 4 with eps = 1, s = 4 lowers both to 2.5, which stays above eps; s
    // = 8 would give the level 0.5, so the clamp below lifts both to 1.
    const std::vector<double> lowered = linfProxOfVector(sigma, s);
    Eigen::VectorXd out = Eigen::Map<const Eigen::VectorXd>(lowered.data(), Eigen::Index(lowered.size()));
    // With s >= d > 0 the level would fall below eps if only the largest
    // value counted; the values never go below eps (nor below where they
    // were), and several values above eps share the step s.
    if (s >= d) out = out.cwiseMax(svd.sigma.cwiseMin(eps));
    X = matprox::recompose(svd, out);
}

struct VapnikProx {
    int axis;
    double eps;
    void operator()(Mat& X, double s) const {
        if (axis == -1) spectralStep(X, eps, s);
        else groupStep(X, axis, eps, s);
    }
};

}  // namespace

Vapnik::Vapnik(double w, Var x) : Vapnik(w, std::move(x), 1e-10, -1) {}
Vapnik::Vapnik(double w, Var x, double e) : Vapnik(w, std::move(x), e, -1) {}

Vapnik::Vapnik(double w, Var x, double e, int a) {
    weight = w;
    eps = e;
    axis = a;
    vars.push_back(std::move(x));
    normalizeVar();
}

Vapnik::~Vapnik() = default;

std::shared_ptr<ProximalFunction> Vapnik::clone() const { return std::make_shared<Vapnik>(*this); }
std::string Vapnik::name() const { return "Vapnik"; }
void Vapnik::collectParams(std::set<ValuePtr>&) const {}

// The functor holds its own copies of axis and eps, so changing them on the object affects only
// operators requested later.
ProxOp Vapnik::proxOp() {
    const Var x = firstVar();
    return matprox::makeProxOp(x.rows(), x.cols(), weight, VapnikProx{axis, eps});
}

ProxOpF Vapnik::proxOpF() {
    const Var x = firstVar();
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, VapnikProx{axis, eps});
}

ValueOp Vapnik::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, ExcessSum{axis, eps});
}

ValueOpF Vapnik::valueOpF() {
    const Var x = firstVar();
    return matprox::makeValueOpF(x.rows(), x.cols(), weight, ExcessSum{axis, eps});
}

// Neither eps nor the weight is printed, so functions differing only in these have the same text.
std::ostream& Vapnik::print(std::ostream& os, const DumpOptions*) const {
    return os << "Vapnik(" << firstVar().toString() << ", " << axis << ")";
}

}  // namespace kp
