/*
 * Supplies the value and proximal operators of a weighted negative p-th root of one variable. Each
 * factory method copies the degree into a NegativeRootKernel and joins it with the setupOf
 * snapshot; the detail helpers turn the two into a callable. scaleWeight changes coef alone,
 * leaving weight as it is.
 */
#include "Model/ZORV/ProximalLib/scalar/NegativeRoot.h"

#include <cmath>
#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/PowerKernels.h"

namespace kp {

// p is the degree, not the exponent: p = 2 maps 9 to -3.
NegativeRoot::NegativeRoot(double w, Var x, double p) : rootDegree(p) {
    weight = w;
    vars.push_back(std::move(x));
}

NegativeRoot::NegativeRoot(const NegativeRoot& other) : BatchScalarProxFun(other), rootDegree(other.rootDegree), coef(other.coef) {}

NegativeRoot::~NegativeRoot() = default;

std::shared_ptr<ProximalFunction> NegativeRoot::clone() const { return std::make_shared<NegativeRoot>(*this); }

std::string NegativeRoot::name() const { return "NegativeRoot"; }

void NegativeRoot::collectParams(std::set<ValuePtr>&) const {}

namespace {

detail::ElementSetup setupOf(const NegativeRoot& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

}  // namespace

ProxOp NegativeRoot::proxOp() { return detail::makeProxOp(NegativeRootKernel{rootDegree}, setupOf(*this)); }
ValueOp NegativeRoot::valueOp() { return detail::makeValueOp(NegativeRootKernel{rootDegree}, setupOf(*this)); }
ProxOpF NegativeRoot::proxOpF() { return detail::makeProxOpF(NegativeRootKernel{rootDegree}, setupOf(*this)); }
ValueOpF NegativeRoot::valueOpF() {
    // The rounding mode is picked from coef in the same call that copies the factors, so the two
    // agree; a later scaleWeight alters neither in an operator already handed out.
    return detail::makeValueOpF(NegativeRootKernel{rootDegree}, setupOf(*this), coef ? detail::FloatValueRounding::kFloatRunningSum : detail::FloatValueRounding::kSumThenWeight);
}
BatchProxOp NegativeRoot::batchProxOp() { return detail::makeBatchProxOp(NegativeRootKernel{rootDegree}, setupOf(*this)); }
BatchProxOpF NegativeRoot::batchProxOpF() { return detail::makeBatchProxOpF(NegativeRootKernel{rootDegree}, setupOf(*this)); }

// Repeated calls multiply: 2 and then 3 leave a factor of 6.
void NegativeRoot::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

std::ostream& NegativeRoot::print(std::ostream& os, const DumpOptions*) const {
    const std::string x = firstVar().toString();
    os << "-( " << x << " )^(1/" << rootDegree << ")";
    return os;
}

}  // namespace kp
