/*
 * Computes a weighted sum of singular values and shrinks those values in the proximal step. Three
 * of the four operators come from the shared builders, which copy the caller's array into a dense
 * double matrix, run the kernel on it and, for the proximal ones, write the result back. Shape and
 * weight are copied into an operator when it is created, so a later change to the object does not
 * reach it.
 */
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"

#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralHelpers.h"

namespace kp {

namespace {

using matprox::Mat;

double singularValueSum(const Mat& X) { return matprox::singularValues(X).sum(); }

struct SoftThresholdSingularValues {
    void operator()(Mat& X, double s) const {
        if (X.size() == 0) return;
        const matprox::ThinSvd svd = matprox::thinSvd(X);
        const std::vector<double> sigma(svd.sigma.data(), svd.sigma.data() + svd.sigma.size());
        // With s = 1, singular values 3 and 0.5 become 2 and 0, so small ones vanish and the rank
        // can drop.
        const std::vector<double> u = softThresholdVector(sigma, s);
        X = matprox::recompose(svd, Eigen::Map<const Eigen::VectorXd>(u.data(), Eigen::Index(u.size())));
    }
};

}  // namespace

NuclearNorm::NuclearNorm(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
    normalizeVar();
}

NuclearNorm::~NuclearNorm() = default;

std::shared_ptr<ProximalFunction> NuclearNorm::clone() const { return std::make_shared<NuclearNorm>(*this); }
std::string NuclearNorm::name() const { return "NuclearNorm"; }
void NuclearNorm::collectParams(std::set<ValuePtr>&) const {}

ProxOp NuclearNorm::proxOp() {
    const Var x = firstVar();
    return matprox::makeProxOp(x.rows(), x.cols(), weight, SoftThresholdSingularValues{});
}

ProxOpF NuclearNorm::proxOpF() {
    const Var x = firstVar();
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, SoftThresholdSingularValues{});
}

ValueOp NuclearNorm::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, singularValueSum);
}

// The weighted sum is formed in double and rounded once.
ValueOpF NuclearNorm::valueOpF() {
    // Written out instead of using makeValueOpF, which would round the sum to float before
    // multiplying by w and so round twice.
    const Var x = firstVar();
    const int r = x.rows(), c = x.cols();
    const double w = weight;
    return [r, c, w](const float* p) { return static_cast<float>(w * singularValueSum(matprox::denseCopy(p, r, c))); };
}

std::ostream& NuclearNorm::print(std::ostream& os, const DumpOptions*) const {
    return os << "NuclearNorm(" << firstVar().toString() << ")";
}

}  // namespace kp
