// kp::Huber: weight * sum_i c_i * huber_M(x_i), huber_M(v) = v^2 / 2 for |v| <= M, else M |v| - M^2 / 2.
//
// One variable x of n = rows * cols elements, read in its storage order.
// `coef`, set only by scaleWeight, holds the per-element factors c_i (none:
// every c_i = 1; one entry: that entry for every element).  The proximal
// operators use the steps s_i = t * weight * c_i (or t_i * weight * c_i),
// and the single-precision twins compute in double.  Every operator copies
// n, the weight, the parameters and the factors when it is handed out; later
// changes of the function do not reach it.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class Huber : public BatchScalarProxFun, public ProximalFunctionHelperMixin<Huber> {
public:
    Huber(double w, Var x);
    Huber(double w, Var x, double M);
    Huber(const Huber& other);
    ~Huber() override;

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

    double threshold = 0.0;  // M, where the quadratic part ends (1 by default)
    ValuePtr coef;
};

}  // namespace kp
