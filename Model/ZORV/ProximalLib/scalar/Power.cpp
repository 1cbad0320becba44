/*
 * Builds the operators of a weighted power penalty on one variable. Each factory call pairs a
 * kernel holding the exponent with a setup of element count, weight and factor entries, and passes
 * both to the shared makers. The closed form or iteration for the exponent is then picked inside
 * the kernel. Scaling touches only the stored factor, so it has to precede the request for an
 * operator that should see it.
 */
#include "Model/ZORV/ProximalLib/scalar/Power.h"

#include <cmath>
#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/PowerKernels.h"

namespace kp {

Power::Power(double w, Var x, double p) : exponent(p) {
    weight = w;
    vars.push_back(std::move(x));
}

Power::Power(const Power& other) : BatchScalarProxFun(other), exponent(other.exponent), coef(other.coef) {}

Power::~Power() = default;

std::shared_ptr<ProximalFunction> Power::clone() const { return std::make_shared<Power>(*this); }

std::string Power::name() const { return "Power"; }

void Power::collectParams(std::set<ValuePtr>&) const {}

namespace {

detail::ElementSetup setupOf(const Power& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

}  // namespace

ProxOp Power::proxOp() { return detail::makeProxOp(PowerKernel{exponent}, setupOf(*this)); }
ValueOp Power::valueOp() { return detail::makeValueOp(PowerKernel{exponent}, setupOf(*this)); }
ProxOpF Power::proxOpF() { return detail::makeProxOpF(PowerKernel{exponent}, setupOf(*this)); }
ValueOpF Power::valueOpF() {
    // The rounding mode is chosen from the coefficient at the moment of this call, not when the
    // operator runs.
    return detail::makeValueOpF(PowerKernel{exponent}, setupOf(*this), coef ? detail::FloatValueRounding::kFloatRunningSum : detail::FloatValueRounding::kSumThenWeight);
}
BatchProxOp Power::batchProxOp() { return detail::makeBatchProxOp(PowerKernel{exponent}, setupOf(*this)); }
BatchProxOpF Power::batchProxOpF() { return detail::makeBatchProxOpF(PowerKernel{exponent}, setupOf(*this)); }

void Power::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

std::ostream& Power::print(std::ostream& os, const DumpOptions*) const {
    const std::string x = firstVar().toString();
    os << "Power( " << x << ", ";
    // The tolerance affects the text alone: 1.3335 prints as 4/3, yet the kernel compares
    // exponents exactly and iterates for it.
    if (std::fabs(exponent - 4.0 / 3.0) < 0.001) os << "4/3";
    else if (std::fabs(exponent - 1.5) < 0.001) os << "3/2";
    else os << exponent;
    os << " )";
    return os;
}

}  // namespace kp
