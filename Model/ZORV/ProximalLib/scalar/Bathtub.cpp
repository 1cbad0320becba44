/*
 * Binds BathtubKernel to the shared element-wise builders, so the class itself keeps just a
 * weight, a variable, a width and an optional coefficient. The operator methods read that state
 * through setupOf when they are called; an operator built before scaleWeight keeps its old factors
 * and has to be requested again.
 */
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"

#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace kp {

Bathtub::Bathtub(double w, Var x, double d) : width(d) {
    weight = w;
    vars.push_back(std::move(x));
}

// Both objects then refer to the same coefficient value; scaleWeight on one replaces its own
// pointer and leaves the other as it was.
Bathtub::Bathtub(const Bathtub& other) : BatchScalarProxFun(other), width(other.width), coef(other.coef) {}

Bathtub::~Bathtub() = default;

std::shared_ptr<ProximalFunction> Bathtub::clone() const { return std::make_shared<Bathtub>(*this); }

std::string Bathtub::name() const { return "Bathtub"; }

void Bathtub::collectParams(std::set<ValuePtr>&) const {}

namespace {

detail::ElementSetup setupOf(const Bathtub& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

}  // namespace

ProxOp Bathtub::proxOp() { return detail::makeProxOp(BathtubKernel{width}, setupOf(*this)); }
ValueOp Bathtub::valueOp() { return detail::makeValueOp(BathtubKernel{width}, setupOf(*this)); }
ProxOpF Bathtub::proxOpF() { return detail::makeProxOpF(BathtubKernel{width}, setupOf(*this)); }
ValueOpF Bathtub::valueOpF() {
    return detail::makeValueOpF(BathtubKernel{width}, setupOf(*this), detail::FloatValueRounding::kSumThenWeight);
}
BatchProxOp Bathtub::batchProxOp() { return detail::makeBatchProxOp(BathtubKernel{width}, setupOf(*this)); }
BatchProxOpF Bathtub::batchProxOpF() { return detail::makeBatchProxOpF(BathtubKernel{width}, setupOf(*this)); }

// Repeated calls multiply up element by element, while weight stays unchanged.
void Bathtub::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

// Weight and coefficient are left out of the text.
std::ostream& Bathtub::print(std::ostream& os, const DumpOptions*) const {
    const std::string x = firstVar().toString();
    os << "Bathtub( " << x << ", " << width << " )";
    return os;
}

}  // namespace kp
