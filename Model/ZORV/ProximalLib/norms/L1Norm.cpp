/*
 * Builds operators for a weighted absolute sum, whose proximal rule depends on the sign of the
 * weight. The choice goes through bySign once, when the operator is requested, and the operator
 * then keeps either SoftThreshold or PushAway. The value needs no such choice and takes the weight
 * with its sign. Both precisions share the functors, which work on double entries.
 */
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"

#include <cmath>
#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"

namespace kp {

namespace {

using matprox::Mat;

struct AbsSum {
    double operator()(const Mat& X) const { return X.cwiseAbs().colwise().sum().sum(); }
};

// sign(x) max(|x| - s, 0); a NaN stays NaN.
struct SoftThreshold {
    void operator()(Mat& X, double s) const {
        for (double& v : X.reshaped()) {
            // Without this skip a NaN would fail both sign tests below and be turned into 0.
            if (std::isnan(v)) continue;
            const double m = std::max(std::abs(v) - s, 0.0);
            // With s = 2, 5 becomes 3, -5 becomes -3, and -1 becomes 0 because its reduced
            // magnitude is cut off at zero.
            v = v > 0 ? m : v < 0 ? -m : 0.0;
        }
    }
};

// Away from zero by s; near-zero entries alternate +s, -s by position.
struct PushAway {
    void operator()(Mat& X, double s) const {
        Eigen::Index k = 0;
        for (double& v : X.reshaped()) {
            // A near-zero entry has no usable direction, so it is set to plus or minus s rather
            // than shifted.
            if (std::abs(v) > 1e-15) v += v > 0 ? s : -s;
            else v = (k % 2 == 0) ? s : -s;
            // The counter advances for every entry, not just the near-zero ones: with s = 0.5, the
            // array 2, 0, -1, 0 becomes 2.5, -0.5, -1.5, -0.5.
            ++k;
        }
    }
};

template <class Build>
auto bySign(double w, Build build) {
    // The step of the push-away rule is t * |w|, so it is given |w|.
    return w >= 0 ? build(w, true) : build(std::abs(w), false);
}

}  // namespace

L1Norm::L1Norm(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
    normalizeVar();
}

L1Norm::~L1Norm() = default;

std::shared_ptr<ProximalFunction> L1Norm::clone() const { return std::make_shared<L1Norm>(*this); }
std::string L1Norm::name() const { return "L1Norm"; }
void L1Norm::collectParams(std::set<ValuePtr>&) const {}

ProxOp L1Norm::proxOp() {
    const Var x = firstVar();
    const int r = x.rows(), c = x.cols();
    // Capturing r and c by reference is sound because bySign calls the lambda before it returns.
    return bySign(weight, [&](double w, bool convex) -> ProxOp {
        if (convex) return matprox::makeProxOp(r, c, w, SoftThreshold{});
        return matprox::makeProxOp(r, c, w, PushAway{});
    });
}

ProxOpF L1Norm::proxOpF() {
    const Var x = firstVar();
    const int r = x.rows(), c = x.cols();
    return bySign(weight, [&](double w, bool convex) -> ProxOpF {
        if (convex) return matprox::makeProxOpF(r, c, w, SoftThreshold{});
        return matprox::makeProxOpF(r, c, w, PushAway{});
    });
}

ValueOp L1Norm::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, AbsSum{});
}

ValueOpF L1Norm::valueOpF() {
    const Var x = firstVar();
    return matprox::makeValueOpF(x.rows(), x.cols(), weight, AbsSum{});
}

std::ostream& L1Norm::print(std::ostream& os, const DumpOptions*) const { return os << "sum_{i,j}|X_{i,j}|"; }

}  // namespace kp
