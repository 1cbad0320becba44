// kp::HyperPlaneIndicator: the indicator of a block of two-sided linear rows
// over m variables of n elements each,
//
//     lower(i) <= sum_k coef_k x_k(i) <= upper(i),   0 <= i < n,
//
// one scalar coefficient per variable.  The point handed to the operators
// holds the variables one after the other: x_k(i) is at k * n + i.
//
// Value: 0 when every row holds within 1e-8, else +infinity.  Proximal map
// (the step is not used): each row is projected onto its slab
// {u : l <= a'u <= u} in the Euclidean norm; rows with a'a <= 1e-8 are left
// alone, and a row whose upper bound is not above lower + 1e-8 (an equality
// or crossed bounds) is projected onto a'u = lower.  A bound of -1e30 or
// below (+1e30 or above) is missing.  The weight plays no part.
//
// The operators copy the coefficients (and the variables' row count) and
// share the bound values: they outlive the function and do not see later
// changes to it.
#pragma once

#include <vector>

#include "CAS/Linear.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

struct HyperPlaneTerm {
    double coef = 0.0;
    Var var;
};

class HyperPlaneIndicator : public ProximalFunction, public ProximalFunctionHelperMixin<HyperPlaneIndicator> {
public:
    // Terms on one storage are combined into the first of them (storages in
    // value-key order: type code, then id); terms whose coefficient is then
    // exactly 0 are dropped.  A 1 x 1 constant bound becomes a constant column
    // of n elements.  At least one term must remain.
    HyperPlaneIndicator(ValuePtr lower, std::vector<HyperPlaneTerm> terms, ValuePtr upper);
    // The same with bounds given as forms that hold only constants: each
    // bound is the dense matrix of its form.  A bound form with a variable
    // term raises kp::OpMisMatchException (its coefficients are no bound).
    HyperPlaneIndicator(const Linear& lower, std::vector<HyperPlaneTerm> terms, const Linear& upper);
    HyperPlaneIndicator(const HyperPlaneIndicator& other) = default;
    ~HyperPlaneIndicator() override;

    std::shared_ptr<ProximalFunction> clone() const override;  // shares the bounds
    std::string name() const override;                         // "VecHyperPlaneIndicator"
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "I(x -y +2.5*z >= 0)", with " == L", " IN [ L, U]", " >= L" or " <= U".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    std::vector<double> coefficients;
    ValuePtr lower;
    ValuePtr upper;
    int n = 0;
};

// The projection of one row onto l <= a'x <= u: x_k := x_k - step a_k for
// the elements x[k * stride] of the row (stride n in the stacked point).
// Left alone when a'a <= 1e-8 or the row already holds.
void projectRowToSlab(const std::vector<double>& a, double l, double u, double* x, int stride);
void projectRowToSlab(const std::vector<double>& a, double l, double u, float* x, int stride);

}  // namespace kp
