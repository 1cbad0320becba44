// kp::Kullback: weight * sum_i c_i x_i log(x_i / y_i), the relative entropy
// of two variables x and y of n elements each (n = rows * cols of x; y is
// taken to have as many).  The operators read one array of 2n values, x's n
// values first, then y's.  The value is 1e30 outside the domain (a negative
// element, or exactly one of x_i, y_i zero); a pair of zeros adds nothing.
//
// `coef`, set only by scaleWeight, holds per-element factors c_i that scale
// the terms of the value and the steps of the proximal operators:
// tau_i = t * weight * c_i (t_i * weight * c_i per element; the batch
// operators read only the first n steps, t_i serving both x_i and y_i).
// Operators copy n, the weight and the factors when they are handed out.
#pragma once

#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class Kullback : public BatchScalarProxFun, public ProximalFunctionHelperMixin<Kullback> {
public:
    Kullback(double w, Var x, Var y);
    Kullback(const Kullback& other);
    ~Kullback() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "kl_div( x, y )".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
    BatchProxOp batchProxOp() override;
    BatchProxOpF batchProxOpF() override;
    // coef := s, or coef .* s when a coefficient is already set.
    void scaleWeight(ValuePtr s) override;

    // The operators of the map restricted to the values not held: held has
    // one flag per value of the 2n-value array, and a held value stays
    // where it is while the other value of its pair moves to its least
    // point.  Exact for every step (see kullbackProxHolding).
    ProxOp proxOpHolding(const std::vector<char>& held);
    ProxOpF proxOpFHolding(const std::vector<char>& held);
    BatchProxOp batchProxOpHolding(const std::vector<char>& held);
    BatchProxOpF batchProxOpFHolding(const std::vector<char>& held);

    ValuePtr coef;
};

}  // namespace kp
