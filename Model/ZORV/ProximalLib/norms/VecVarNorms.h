// kp::VecVarL1Norm and kp::VecVarL2Norm: weight * ||x||_1 and
// weight * ||x||_2 of one variable, or of a list of variables stacked into
// one vector and extended by a constant part c0.
//
// singleVar true (as constructed): the norm of the first variable's
// elements; further variables in the list are not looked at.
// singleVar false: the norm of all variables' elements in list order, with
// c0 standing for entries that are plain numbers: a sum of squares added
// under the root of the L2 norm, a sum of absolute values added to the L1
// norm.  The norm builders set c0 and clear singleVar right after
// construction.
//
// L2 prox: every element is scaled by max(1 - t w / (|x| + 1e-8), 0) (the
// 1e-8 keeps the division finite at 0).  With c0 > 0 (and t w > 0) the
// function is smooth and the point is scaled to the exact proximal radius
// rho, the root of rho (1 + t w / sqrt(c0 + rho^2)) = |x|, found by Newton's
// method; shrinking by max(1 - t w / sqrt(c0 + |x|^2), 0) would send points
// near 0 to 0, where the function has no kink.  L1 prox: soft thresholding
// by t w; c0 plays no part.  Single precision: sums in float, the factor in
// double, rounded once and applied in float.
//
// Every operator copies the element count, the weight and c0 when it is
// made: it does not see later changes, keeps no scratch, and may outlive
// the function.
#pragma once

#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class VecVarL1Norm : public ProximalFunction, public ProximalFunctionHelperMixin<VecVarL1Norm> {
public:
    // Weight 1, c0 0, single-variable mode.
    explicit VecVarL1Norm(const std::vector<Var>& list);
    VecVarL1Norm(const VecVarL1Norm& other) = default;
    ~VecVarL1Norm() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;  // "VarL1Norm"
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "Norm(x, 1)"; stacked: "Norm(x, y, c0 = 3, 1)" ("c0 = " only for c0 > 0).
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double c0 = 0.0;
    bool singleVar = true;
};

class VecVarL2Norm : public ProximalFunction, public ProximalFunctionHelperMixin<VecVarL2Norm> {
public:
    // Weight 1, c0 0, single-variable mode.
    explicit VecVarL2Norm(const std::vector<Var>& list);
    // The weighted norm of one variable.
    VecVarL2Norm(double w, const Var& x);
    VecVarL2Norm(const VecVarL2Norm& other) = default;
    ~VecVarL2Norm() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;  // "VarL2Norm"
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "Norm(x, 2)"; stacked: "Norm(x, y, c0 = 3, 2)" ("c0 = " only for c0 > 0).
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double c0 = 0.0;
    bool singleVar = true;
};

}  // namespace kp
