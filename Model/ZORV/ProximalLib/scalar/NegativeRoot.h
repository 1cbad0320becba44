// kp::NegativeRoot: weight * sum_i c_i * g(x_i), g(v) = -v^(1/p) for v >= 0 and
// 1e30 for v < 0 (outside the domain).  The proximal points come from a
// bounded Newton iteration (PowerKernels.h), p = 1 from a closed form.
//
// One variable x of n = rows * cols elements, read in its storage order.
// `coef`, set only by scaleWeight, holds the per-element factors c_i (none:
// every c_i = 1; one entry: that entry for every element).  The proximal
// operators use the steps s_i = t * weight * c_i (or t_i * weight * c_i),
// and the single-precision twins compute in double.  Every operator copies
// n, the weight, the parameters and the factors when it is handed out; later
// changes of the function do not reach it.  The per-element steps are
// written into scratch owned by each operator object, not by the function,
// so two operators of one function may run on two threads at once (one
// operator object serves one thread at a time).
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class NegativeRoot : public BatchScalarProxFun, public ProximalFunctionHelperMixin<NegativeRoot> {
public:
    NegativeRoot(double w, Var x, double p);
    NegativeRoot(const NegativeRoot& other);
    ~NegativeRoot() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
    BatchProxOp batchProxOp() override;
    BatchProxOpF batchProxOpF() override;
    // coef := s, or coef .* s when a coefficient is already set.
    void scaleWeight(ValuePtr s) override;

    double rootDegree = 0.0;  // p, the degree of the root
    ValuePtr coef;
};

}  // namespace kp
