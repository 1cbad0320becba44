// kp::L2Norm: f(X) = w * sum of the 2-norms of X by axis: the columns
// (axis 0), the rows (axis 1), the whole matrix (axis 2, Frobenius), or,
// for any other axis, the spectral norm (the largest singular value).  The
// constructor sets axis -1, the spectral norm.
//
// The proximal operator is the group shrinkage of NormByAxis.h for axes 0,
// 1 and 2; otherwise it lowers the singular values to the level at which
// they lose s = t * w in total (linfProxOfVector) and recomposes X.  The
// operators capture the shape, weight and axis when they are handed out.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class L2Norm : public ProximalFunction, public ProximalFunctionHelperMixin<L2Norm> {
public:
    L2Norm(double w, Var x);
    L2Norm(const L2Norm& other) = default;
    ~L2Norm() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "L2Norm(<variable>, <axis>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    std::int32_t axis = -1;
};

// True for the axes whose proximal operator is the group shrinkage.
bool isGroupAxisOfL2Norm(int axis);

}  // namespace kp
