/*
 * Counts the singular values that are not negligible, and cuts off the small ones in the proximal
 * step. The proximal operators wrap one kernel through the shared builders, while the value
 * operators are written out so that each can choose the type it counts in. In both precisions the
 * decomposition works on a double copy of the caller's array.
 */
#include "Model/ZORV/ProximalLib/matrix/Rank.h"

#include <cmath>
#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"

namespace kp {

namespace {

using matprox::Mat;

// The cutoff is absolute, not relative to the largest singular value, so scaling X can change the
// count: values 5 and 1e-12 count as 1, but after multiplying X by 1000 they count as 2.
template <class Count>
Count countAbove(const Mat& X) {
    Count n = 0;
    for (double sigma : matprox::singularValues(X)) n += std::abs(sigma) > 1e-10 ? Count(1) : Count(0);
    return n;
}

struct HardThreshold {
    void operator()(Mat& X, double s) const {
        if (X.size() == 0) return;
        const matprox::ThinSvd svd = matprox::thinSvd(X);
        Eigen::VectorXd sigma = svd.sigma;
        // Keeping a value costs s and dropping it costs v^2 / 2. With s = 2 the limit on v^2 is 4,
        // so from 3, 2, 1 the first two stay (the tie at 2 is kept) and 1 becomes 0.
        for (double& v : sigma)
            if (v * v < 2.0 * s) v = 0.0;
        X = matprox::recompose(svd, sigma);
    }
};

}  // namespace

Rank::Rank(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
    normalizeVar();
}

Rank::~Rank() = default;

std::shared_ptr<ProximalFunction> Rank::clone() const { return std::make_shared<Rank>(*this); }
std::string Rank::name() const { return "Rank"; }
void Rank::collectParams(std::set<ValuePtr>&) const {}

ProxOp Rank::proxOp() {
    const Var x = firstVar();
    return matprox::makeProxOp(x.rows(), x.cols(), weight, HardThreshold{});
}

ProxOpF Rank::proxOpF() {
    const Var x = firstVar();
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, HardThreshold{});
}

ValueOp Rank::valueOp() {
    const Var x = firstVar();
    const int r = x.rows(), c = x.cols();
    const double w = weight;
    return [r, c, w](const double* p) { return double(countAbove<int>(matprox::denseCopy(p, r, c))) * w; };
}

// The count is accumulated in single precision; the product is rounded.
ValueOpF Rank::valueOpF() {
    const Var x = firstVar();
    const int r = x.rows(), c = x.cols();
    const double w = weight;
    return [r, c, w](const float* p) {
        return static_cast<float>(double(countAbove<float>(matprox::denseCopy(p, r, c))) * w);
    };
}

std::ostream& Rank::print(std::ostream& os, const DumpOptions*) const {
    return os << "Rank(" << firstVar().toString() << ")";
}

}  // namespace kp
