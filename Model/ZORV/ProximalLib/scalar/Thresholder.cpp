/*
 * Provides the operators of a two-slope penalty with its kink at zero. The slopes go into the
 * kernel and the weight and factors into the setup, both rebuilt for each operator requested. With
 * slopes 0.5 below and 2 above, and unit weight and factors, the elements -4 and 3 contribute -2
 * and 6.
 */
#include "Model/ZORV/ProximalLib/scalar/Thresholder.h"

#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace kp {

// The slope below zero comes first, here and in the kernel's braces. Both are doubles, so swapping
// them would still compile and mirror the penalty.
Thresholder::Thresholder(double w, Var x, double a, double b) : slopeBelow(a), slopeAbove(b) {
    weight = w;
    vars.push_back(std::move(x));
}

// Both slopes and the coefficient are copied by hand because clone() depends on this constructor.
Thresholder::Thresholder(const Thresholder& other) : BatchScalarProxFun(other), slopeBelow(other.slopeBelow), slopeAbove(other.slopeAbove), coef(other.coef) {}

Thresholder::~Thresholder() = default;

std::shared_ptr<ProximalFunction> Thresholder::clone() const { return std::make_shared<Thresholder>(*this); }

std::string Thresholder::name() const { return "Thresholder"; }

void Thresholder::collectParams(std::set<ValuePtr>&) const {}

namespace {

detail::ElementSetup setupOf(const Thresholder& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

}  // namespace

ProxOp Thresholder::proxOp() { return detail::makeProxOp(ThresholderKernel{slopeBelow, slopeAbove}, setupOf(*this)); }
ValueOp Thresholder::valueOp() { return detail::makeValueOp(ThresholderKernel{slopeBelow, slopeAbove}, setupOf(*this)); }
ProxOpF Thresholder::proxOpF() { return detail::makeProxOpF(ThresholderKernel{slopeBelow, slopeAbove}, setupOf(*this)); }
ValueOpF Thresholder::valueOpF() {
    return detail::makeValueOpF(ThresholderKernel{slopeBelow, slopeAbove}, setupOf(*this), detail::FloatValueRounding::kSumThenWeight);
}
BatchProxOp Thresholder::batchProxOp() { return detail::makeBatchProxOp(ThresholderKernel{slopeBelow, slopeAbove}, setupOf(*this)); }
BatchProxOpF Thresholder::batchProxOpF() { return detail::makeBatchProxOpF(ThresholderKernel{slopeBelow, slopeAbove}, setupOf(*this)); }

// Scales accumulate in the coefficient, so both slopes keep the values that print() shows.
void Thresholder::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

std::ostream& Thresholder::print(std::ostream& os, const DumpOptions*) const {
    const std::string x = firstVar().toString();
    os << "Thresholder( " << x << ", " << slopeBelow << ", " << slopeAbove << " )";
    return os;
}

}  // namespace kp
