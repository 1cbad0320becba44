// kp::FroNorm: f(X) = w * sum of the 2-norms of X by axis: the columns
// (axis 0), the rows (axis 1), or, for any other axis, the whole matrix (the
// Frobenius norm).  The constructor sets axis -1.
//
// The operators capture the variable's shape, the weight and the axis when
// they are handed out.  The proximal operator shrinks each group towards
// zero (shrinkGroupsByAxis) with the step s = t * w.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class FroNorm : public ProximalFunction, public ProximalFunctionHelperMixin<FroNorm> {
public:
    FroNorm(double w, Var x);
    FroNorm(const FroNorm& other) = default;
    ~FroNorm() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "FroNorm(<variable>, <axis>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    std::int32_t axis = -1;
};

}  // namespace kp
