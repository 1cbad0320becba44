/*
 * Supplies the value and proximal operators of a weighted Huber penalty on one variable. Each
 * factory method calls setupOf for the element count, weight and factors, pairs them with a
 * HuberKernel holding the threshold, and leaves the loop to the detail helpers. Call scaleWeight
 * before asking for an operator that should see the new factors.
 */
#include "Model/ZORV/ProximalLib/scalar/Huber.h"

#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace kp {

Huber::Huber(double w, Var x) : threshold(1.0) {
    weight = w;
    vars.push_back(std::move(x));
}
Huber::Huber(double w, Var x, double M) : threshold(M) {
    weight = w;
    vars.push_back(std::move(x));
}

// clone() goes through this constructor, so a field added to the class must be listed here too, or
// clones would lose it.
Huber::Huber(const Huber& other) : BatchScalarProxFun(other), threshold(other.threshold), coef(other.coef) {}

Huber::~Huber() = default;

std::shared_ptr<ProximalFunction> Huber::clone() const { return std::make_shared<Huber>(*this); }

std::string Huber::name() const { return "Huber"; }

void Huber::collectParams(std::set<ValuePtr>&) const {}

namespace {

detail::ElementSetup setupOf(const Huber& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

}  // namespace

// With threshold 1 and step 0.5 the quadratic zone reaches |v| = 1.5: 1.2 becomes 1.2 / 1.5 = 0.8,
// while 3 becomes 3 - 0.5 = 2.5.
ProxOp Huber::proxOp() { return detail::makeProxOp(HuberKernel{threshold}, setupOf(*this)); }
ValueOp Huber::valueOp() { return detail::makeValueOp(HuberKernel{threshold}, setupOf(*this)); }
ProxOpF Huber::proxOpF() { return detail::makeProxOpF(HuberKernel{threshold}, setupOf(*this)); }
ValueOpF Huber::valueOpF() {
    return detail::makeValueOpF(HuberKernel{threshold}, setupOf(*this), detail::FloatValueRounding::kWeightedSum);
}
BatchProxOp Huber::batchProxOp() { return detail::makeBatchProxOp(HuberKernel{threshold}, setupOf(*this)); }
BatchProxOpF Huber::batchProxOpF() { return detail::makeBatchProxOpF(HuberKernel{threshold}, setupOf(*this)); }

void Huber::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

std::ostream& Huber::print(std::ostream& os, const DumpOptions*) const {
    const std::string x = firstVar().toString();
    os << "Huber( " << x << ", " << threshold << " )";
    return os;
}

}  // namespace kp
