/*
 * Supplies value and proximal operators for a penalty that is flat around zero. The width travels
 * in the kernel, while count, weight and factors travel in the setup; the shared makers join the
 * two. With width 2 and unit factors, an element 5 contributes 9 / 2 = 4.5 and an element -1
 * contributes 0.
 */
#include "Model/ZORV/ProximalLib/scalar/SquaredBathtub.h"

#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace kp {

SquaredBathtub::SquaredBathtub(double w, Var x, double d) : width(d) {
    weight = w;
    vars.push_back(std::move(x));
}

// The base copy brings weight and variable. clone() goes through here too, so a field added to the
// class must be copied here or clones lose it.
SquaredBathtub::SquaredBathtub(const SquaredBathtub& other) : BatchScalarProxFun(other), width(other.width), coef(other.coef) {}

SquaredBathtub::~SquaredBathtub() = default;

std::shared_ptr<ProximalFunction> SquaredBathtub::clone() const { return std::make_shared<SquaredBathtub>(*this); }

std::string SquaredBathtub::name() const { return "SquaredBathtub"; }

void SquaredBathtub::collectParams(std::set<ValuePtr>&) const {}

namespace {

// Reads the function afresh at each request: after a rescaling, operators requested later differ
// from those already handed out.
detail::ElementSetup setupOf(const SquaredBathtub& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

}  // namespace

ProxOp SquaredBathtub::proxOp() { return detail::makeProxOp(SquaredBathtubKernel{width}, setupOf(*this)); }
ValueOp SquaredBathtub::valueOp() { return detail::makeValueOp(SquaredBathtubKernel{width}, setupOf(*this)); }
ProxOpF SquaredBathtub::proxOpF() { return detail::makeProxOpF(SquaredBathtubKernel{width}, setupOf(*this)); }
ValueOpF SquaredBathtub::valueOpF() {
    return detail::makeValueOpF(SquaredBathtubKernel{width}, setupOf(*this), detail::FloatValueRounding::kSumThenWeight);
}
BatchProxOp SquaredBathtub::batchProxOp() { return detail::makeBatchProxOp(SquaredBathtubKernel{width}, setupOf(*this)); }
BatchProxOpF SquaredBathtub::batchProxOpF() { return detail::makeBatchProxOpF(SquaredBathtubKernel{width}, setupOf(*this)); }

// The weight stays as constructed; scaling by 2 and then by 3 leaves a factor of 6 in the
// coefficient.
void SquaredBathtub::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

std::ostream& SquaredBathtub::print(std::ostream& os, const DumpOptions*) const {
    const std::string x = firstVar().toString();
    os << "SquaredBathtub( " << x << ", " << width << " )";
    return os;
}

}  // namespace kp
