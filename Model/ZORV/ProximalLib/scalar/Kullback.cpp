/*
 * Supplies the value and proximal operators of a weighted relative entropy between two variables.
 * Each operator captures a setupOf snapshot and works on one array holding x's values, then y's.
 * The proximal operators go through the detail helpers with a pair kernel, whereas the two value
 * operators are written out here because the domain test needs whole pairs.
 */
#include "Model/ZORV/ProximalLib/scalar/Kullback.h"

#include <cmath>
#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"
#include "Model/ZORV/ProximalLib/scalar/ElementwiseOps.h"
#include "Model/ZORV/ProximalLib/scalar/KullbackKernels.h"

namespace kp {

Kullback::Kullback(double w, Var x, Var y) {
    weight = w;
    // The order matters: firstVar() must be x, which fixes n, and print reads y from vars[1].
    vars.push_back(std::move(x));
    vars.push_back(std::move(y));
}

Kullback::Kullback(const Kullback& other) : BatchScalarProxFun(other), coef(other.coef) {}

Kullback::~Kullback() = default;

std::shared_ptr<ProximalFunction> Kullback::clone() const { return std::make_shared<Kullback>(*this); }

std::string Kullback::name() const { return "Kullback"; }

void Kullback::collectParams(std::set<ValuePtr>&) const {}

namespace {

detail::ElementSetup setupOf(const Kullback& f) {
    const int n = detail::elementCountOf(f.firstVar());
    return {n, f.weight, detail::coefficientEntries(f.coef, n)};
}

// A null pointer tells kullbackSum to take every factor as 1.
const double* factors(const detail::ElementSetup& e) { return e.c.empty() ? nullptr : e.c.data(); }

}  // namespace

ValueOp Kullback::valueOp() {
    return [e = setupOf(*this)](const double* xy) {
        bool outside = false;
        const double sum = kullbackSum(xy, e.n, factors(e), &outside);
        // The out-of-domain 1e30 is returned unweighted; a weight of 0 would otherwise turn it
        // into 0.
        return outside ? sum : e.w * sum;
    };
}

// The terms are computed in double and added to a single-precision sum, as
// the single-precision solvers accumulate their objectives.
ValueOpF Kullback::valueOpF() {
    return [e = setupOf(*this)](const float* xy) -> float {
        std::vector<double> wide(xy, xy + 2 * static_cast<std::size_t>(e.n));
        bool outside = false;
        // Only the domain flag is wanted here, so the sum is dropped and the factors, which play
        // no part in that test, are left out.
        kullbackSum(wide.data(), e.n, nullptr, &outside);
        if (outside) return 1e30f;
        float sum = 0.0f;
        for (int i = 0; i < e.n; ++i) {
            double term = 0.0;
            const double x = wide[i], y = wide[e.n + i];
            // Past the domain test y = 0 means x = 0 as well, so skipping the pair avoids log(0 /
            // 0) and adds nothing.
            if (y > 0.0) term = e.coef(i) * x * std::log(x / y);
            sum += static_cast<float>(term);
        }
        return static_cast<float>(static_cast<double>(sum) * e.w);
    };
}

ProxOp Kullback::proxOp() { return detail::makeProxOp(KullbackKernel{}, setupOf(*this)); }
ProxOpF Kullback::proxOpF() { return detail::makeProxOpF(KullbackKernel{}, setupOf(*this)); }
BatchProxOp Kullback::batchProxOp() { return detail::makeBatchProxOp(KullbackKernel{}, setupOf(*this)); }
BatchProxOpF Kullback::batchProxOpF() { return detail::makeBatchProxOpF(KullbackKernel{}, setupOf(*this)); }

// The kernel keeps its own copy of held, so the caller may change the vector afterwards. It needs
// 2n flags in array order: with n = 2, flag 3 belongs to the second y.
ProxOp Kullback::proxOpHolding(const std::vector<char>& held) {
    return detail::makeProxOp(KullbackHoldingKernel{held}, setupOf(*this));
}
ProxOpF Kullback::proxOpFHolding(const std::vector<char>& held) {
    return detail::makeProxOpF(KullbackHoldingKernel{held}, setupOf(*this));
}
BatchProxOp Kullback::batchProxOpHolding(const std::vector<char>& held) {
    return detail::makeBatchProxOp(KullbackHoldingKernel{held}, setupOf(*this));
}
BatchProxOpF Kullback::batchProxOpFHolding(const std::vector<char>& held) {
    return detail::makeBatchProxOpF(KullbackHoldingKernel{held}, setupOf(*this));
}

void Kullback::scaleWeight(ValuePtr s) { coef = detail::scaledCoefficient(coef, std::move(s)); }

std::ostream& Kullback::print(std::ostream& os, const DumpOptions*) const {
    // An empty Var stands in when there is no second variable, so vars[1] is not read past the
    // end.
    const Var y = vars.size() > 1 ? vars[1] : Var();
    return os << "kl_div( " << firstVar().toString() << ", " << y.toString() << " )";
}

}  // namespace kp
