// kp::L1Norm: f(X) = w * sum_{i,j} |x_ij| over every entry of its one
// matrix variable.
//
// The proximal operator is chosen by the sign of w when it is handed out:
// soft thresholding by s = t * w for w >= 0; for w < 0 (or NaN) every entry
// moves away from zero by s = t * |w|, an entry with |x| <= 1e-15 going to
// +s at even and -s at odd positions of the column-major array.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class L1Norm : public ProximalFunction, public ProximalFunctionHelperMixin<L1Norm> {
public:
    L1Norm(double w, Var x);
    L1Norm(const L1Norm& other) = default;
    ~L1Norm() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "sum_{i,j}|X_{i,j}|", without the variable.
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;
};

}  // namespace kp
