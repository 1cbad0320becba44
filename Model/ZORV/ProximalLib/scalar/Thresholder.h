// kp::Thresholder: weight * sum_i c_i * (a min(0, x_i) + b max(0, x_i)): slope a below zero, b above.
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

class Thresholder : public BatchScalarProxFun, public ProximalFunctionHelperMixin<Thresholder> {
public:
    Thresholder(double w, Var x, double a, double b);
    Thresholder(const Thresholder& other);
    ~Thresholder() override;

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

    double slopeBelow = 0.0;  // a, the slope below zero
    double slopeAbove = 0.0;  // b, the slope above zero
    ValuePtr coef;
};

}  // namespace kp
