// kp::Max and kp::Min: w times the largest (smallest) entry of the matrix
// variable X (axis -1), the sum of its column maxima (minima) (axis 0) or
// the sum of its row maxima (minima) (axis 1).
//
// Both rest on one clipping step (clipGroupsByMax): the proximal point of
// s * max over a group lowers the group's largest values to the common
// level at which they lose s in total (s > 0), or raises the group's largest
// value by |s| (s < 0, where s * max is concave).  Since
// w * min(X) = (-w) * max(-X), Min's proximal operator is Max's with the
// step negated on -X, negated again: for w < 0 (the convex -|w| * min(X))
// it raises the smallest values to a common level.
//
// An axis other than -1, 0 and 1 is accepted by the constructors and by
// the operator factories; every call of an operator then throws
// std::invalid_argument "Invalid axis: must be -1, 0 or 1.".  A matrix
// without entries has value 0.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class Max : public ProximalFunction, public ProximalFunctionHelperMixin<Max> {
public:
    Max(double w, Var x);
    Max(double w, Var x, int axis);
    Max(const Max& other) = default;
    ~Max() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "Max(<variable>, <axis>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    std::int32_t axis = -1;
};

class Min : public ProximalFunction, public ProximalFunctionHelperMixin<Min> {
public:
    Min(double w, Var x);
    Min(double w, Var x, int axis);
    Min(const Min& other) = default;
    ~Min() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "Min(<variable>, <axis>)".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    std::int32_t axis = -1;
};

// Throws the invalid-axis exception unless axis is -1, 0 or 1.
void checkMaxAxis(int axis);

// In place on a column-major rows x cols array: in every group (the whole
// matrix for axis -1, each column for 0, each row for 1) with values p
// sorted descending, tau_k = (p_0 + ... + p_k - s) / (k + 1), K the largest
// k with p_k > tau_k (0 when none), every value becomes min(value, tau_K).
// For s < 0 the group's first largest value rises by |s| instead.
void clipGroupsByMax(double* x, int rows, int cols, int axis, double s);

// The unweighted value of Max on a column-major array (0 without entries).
double maxByAxis(const double* x, int rows, int cols, int axis);

}  // namespace kp
