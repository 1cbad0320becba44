/*
 * Evaluates a weighted sum of group 2-norms and shrinks those groups in the proximal step. Both
 * functors take their norms from frobeniusNormsByAxis, so value and proximal operator split X into
 * the same groups. The class methods only bind shape, weight and a functor into an operator; the
 * arithmetic runs when that operator is called.
 */
#include "Model/ZORV/ProximalLib/norms/FroNorm.h"

#include <ostream>

#include "Model/ZORV/ProximalLib/matrix/MatrixOperatorSupport.h"
#include "Model/ZORV/ProximalLib/norms/NormByAxis.h"

namespace kp {

namespace {

using matprox::Mat;

struct FroSum {
    int axis;
    double operator()(const Mat& X) const {
        double sum = 0.0;
        for (double n : frobeniusNormsByAxis(X.data(), int(X.rows()), int(X.cols()), axis)) sum += n;
        return sum;
    }
};

// The norms are computed from X before shrinkGroupsByAxis starts to change it, and both calls must
// get the same axis so that each norm belongs to its group.
struct FroShrink {
    int axis;
    void operator()(Mat& X, double s) const {
        const int r = int(X.rows()), c = int(X.cols());
        shrinkGroupsByAxis(X.data(), r, c, axis, frobeniusNormsByAxis(X.data(), r, c, axis), s);
    }
};

}  // namespace

FroNorm::FroNorm(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
    normalizeVar();
}

FroNorm::~FroNorm() = default;

std::shared_ptr<ProximalFunction> FroNorm::clone() const { return std::make_shared<FroNorm>(*this); }
std::string FroNorm::name() const { return "FroNorm"; }
void FroNorm::collectParams(std::set<ValuePtr>&) const {}

ProxOp FroNorm::proxOp() {
    const Var x = firstVar();
    // The functor holds its own copy of axis, so a later change of the member reaches only
    // operators requested afterwards.
    return matprox::makeProxOp(x.rows(), x.cols(), weight, FroShrink{axis});
}

ValueOp FroNorm::valueOp() {
    const Var x = firstVar();
    return matprox::makeValueOp(x.rows(), x.cols(), weight, FroSum{axis});
}

ProxOpF FroNorm::proxOpF() {
    const Var x = firstVar();
    // The float operator uses the same functor as the double one, so a change to the shrinkage
    // applies to both.
    return matprox::makeProxOpF(x.rows(), x.cols(), weight, FroShrink{axis});
}

ValueOpF FroNorm::valueOpF() {
    const Var x = firstVar();
    return matprox::makeValueOpF(x.rows(), x.cols(), weight, FroSum{axis});
}

std::ostream& FroNorm::print(std::ostream& os, const DumpOptions*) const {
    return os << "FroNorm(" << firstVar().toString() << ", " << axis << ")";
}

}  // namespace kp
