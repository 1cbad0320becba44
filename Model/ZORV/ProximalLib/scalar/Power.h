// kp::Power: weight * sum_i c_i * |x_i|^p.  The proximal points have closed forms for
// p = 1, 4/3, 1.5, 2, 3 and 4 and come from a bounded Newton iteration for
// any other exponent (PowerKernels.h).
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

class Power : public BatchScalarProxFun, public ProximalFunctionHelperMixin<Power> {
public:
    Power(double w, Var x, double p);
    Power(const Power& other);
    ~Power() override;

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

    double exponent = 0.0;  // p, the exponent
    ValuePtr coef;
};

}  // namespace kp
