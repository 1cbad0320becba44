// kp::Rank: f(X) = w * (the number of singular values of X above 1e-10).
// Its proximal operator, s = t * w, zeroes every singular value with
// sigma^2 < 2 s (strictly) and keeps the others: hard thresholding, the
// global minimiser of s * rank(U) + |U - X|^2 / 2.  Both precisions
// decompose in double.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class Rank : public ProximalFunction, public ProximalFunctionHelperMixin<Rank> {
public:
    Rank(double w, Var x);
    Rank(const Rank& other) = default;
    ~Rank() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "Rank(<variable>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
};

}  // namespace kp
