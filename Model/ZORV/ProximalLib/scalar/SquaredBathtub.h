// kp::SquaredBathtub: weight * sum_i c_i * max(0, |x_i| - d)^2 / 2: zero on |x| <= d, quadratic outside it.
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

class SquaredBathtub : public BatchScalarProxFun, public ProximalFunctionHelperMixin<SquaredBathtub> {
public:
    SquaredBathtub(double w, Var x, double d);
    SquaredBathtub(const SquaredBathtub& other);
    ~SquaredBathtub() override;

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

    double width = 0.0;  // d, the half-width of the flat bottom
    ValuePtr coef;
};

}  // namespace kp
