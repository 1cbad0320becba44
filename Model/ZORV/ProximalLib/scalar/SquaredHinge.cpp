/*
 * Exposes the squared hinge of one variable through the common operator interface. Its kernel has
 * no parameters, so whatever distinguishes two instances reaches an operator through the setup:
 * element count, weight and factor entries. The double, float and batch variants share that setup
 * and differ only in the maker they call.
 */
#include "Model/ZORV/ProximalLib/scalar/SquaredHinge.h"

#include <ostream>
#include <utility>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace kp {

// Delegates with unit weight, so the variable is stored in one place.
SquaredHinge::SquaredHinge(Var x) : SquaredHinge(1.0, std::move(x)) {}
SquaredHinge::SquaredHinge(double w, Var x) {
    weight = w;
    vars.push_back(std::move(x));
}

// Must list each field of this class, since clone() relies on it; weight and variable come with
// the base.
SquaredHinge::SquaredHinge(const SquaredHinge& other) : BatchScalarProxFun(other), coef(other.coef) {}

SquaredHinge::~SquaredHinge() = default;

std::shared_ptr<ProximalFunction> SquaredHinge::clone() const { return std::make_shared<SquaredHinge>(*this); }

std::string SquaredHinge::name() const { return "SquaredHinge"; }

void SquaredHinge::collectParams(std::set<ValuePtr>&) const {}

namespace {

// Sized by the first variable, whose element count also fixes how many factors are asked for.
detail::ElementSetup setupOf(const SquaredHinge& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

}  // namespace

ProxOp SquaredHinge::proxOp() { return detail::makeProxOp(SquaredHingeKernel{}, setupOf(*this)); }
ValueOp SquaredHinge::valueOp() { return detail::makeValueOp(SquaredHingeKernel{}, setupOf(*this)); }
ProxOpF SquaredHinge::proxOpF() { return detail::makeProxOpF(SquaredHingeKernel{}, setupOf(*this)); }
ValueOpF SquaredHinge::valueOpF() {
    return detail::makeValueOpF(SquaredHingeKernel{}, setupOf(*this), detail::FloatValueRounding::kSumThenWeight);
}
BatchProxOp SquaredHinge::batchProxOp() { return detail::makeBatchProxOp(SquaredHingeKernel{}, setupOf(*this)); }
BatchProxOpF SquaredHinge::batchProxOpF() { return detail::makeBatchProxOpF(SquaredHingeKernel{}, setupOf(*this)); }

// Replaces the coefficient, not the weight, and leaves operators handed out earlier as they were.
void SquaredHinge::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

std::ostream& SquaredHinge::print(std::ostream& os, const DumpOptions*) const {
    const std::string x = firstVar().toString();
    os << "SquaredHinge( " << x << " )";
    return os;
}

}  // namespace kp
