/*
 * Computes a weighted 2-norm by axis and its proximal step, which takes one of two routes. Group
 * axes shrink X directly through GroupShrink; the other axes go through SpectralClip, which
 * decomposes X, clips its singular values as a plain vector and rebuilds the matrix.
 * isGroupAxisOfL2Norm makes that choice for both precisions, when the operator is requested. The
 * value has no such branch here, since l2NormsByAxis receives the axis itself.
 */
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"

#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"
#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "Model/ZORV/ProximalLib/norms/NormByAxis.h"

namespace kp {

namespace {

using matprox::Mat;

struct L2Sum {
    int axis;
    double operator()(const Mat& X) const {
        double sum = 0.0;
        for (double n : l2NormsByAxis(X.data(), int(X.rows()), int(X.cols()), axis)) sum += n;
        return sum;
    }
};

// The norms come from the unshrunk X, under the same axis that then selects the groups to scale.
struct GroupShrink {
    int axis;
    void operator()(Mat& X, double s) const {
        const int r = int(X.rows()), c = int(X.cols());
        shrinkGroupsByAxis(X.data(), r, c, axis, l2NormsByAxis(X.data(), r, c, axis), s);
    }
};

// Only the singular values change; the singular vectors are reused. With values 5, 3, 1 and s = 3
// the level is 2.5, giving 2.5, 2.5, 1: the first two lose 2.5 and 0.5, which add up to s.
struct SpectralClip {
    void operator()(Mat& X, double s) const {
        // An empty matrix has no singular values to clip, so it is left as it is before any
        // decomposition.
        if (X.size() == 0) return;
        const matprox::ThinSvd svd = matprox::thinSvd(X);
        const std::vector<double> sigma(svd.sigma.data(), svd.sigma.data() + svd.sigma.size());
        const std::vector<double> clipped = linfProxOfVector(sigma, s);
        // The map is a view of clipped, not a copy, so that vector must stay alive until recompose
        // has finished.
        X = matprox::recompose(svd, Eigen::Map<const Eigen::VectorXd>(clipped.data(), Eigen::Index(clipped.size())));
    }
};

}  // namespace

// An axis added here must also be one that shrinkGroupsByAxis and l2NormsByAxis group alike.
bool isGroupAxisOfL2Norm(int axis) { return axis == 0 || axis == 1 || axis == 2; }

L2Norm::L2Norm(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
    normalizeVar();
}

L2Norm::~L2Norm() = default;

std::shared_ptr<ProximalFunction> L2Norm::clone() const { return std::make_shared<L2Norm>(*this); }
std::string L2Norm::name() const { return "L2Norm"; }
void L2Norm::collectParams(std::set<ValuePtr>&) const {}

ProxOp L2Norm::proxOp() {
    const Var x = firstVar();
    if (isGroupAxisOfL2Norm(axis)) return matprox::makeProxOp(x.rows(), x.cols(), weight, GroupShrink{axis});
    return matprox::makeProxOp(x.rows(), x.cols(), weight, SpectralClip{});
}

ProxOpF L2Norm::proxOpF() {
    const Var x = firstVar();
    if (isGroupAxisOfL2Norm(axis)) return matprox::makeProxOpF(x.rows(), x.cols(), weight, GroupShrink{axis});
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, SpectralClip{});
}

ValueOp L2Norm::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, L2Sum{axis});
}

ValueOpF L2Norm::valueOpF() {
    const Var x = firstVar();
    return matprox::makeValueOpF(x.rows(), x.cols(), weight, L2Sum{axis});
}

std::ostream& L2Norm::print(std::ostream& os, const DumpOptions*) const {
    return os << "L2Norm(" << firstVar().toString() << ", " << axis << ")";
}

}  // namespace kp
