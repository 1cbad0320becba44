// The indicators of the norm balls over one matrix variable X (rows x cols,
// column-major; a vector is one column): kp::L1Ball, kp::L2Ball,
// kp::LinfBall and kp::NuclearNormBall.
//
// The value operator gives 0 when X lies in the ball, with a tolerance of
// 1e-8 on the norm, and +infinity otherwise; the proximal operator is the
// projection onto the ball, whatever the step.  The weight is 1 and no
// operator reads it.  Every operator holds the shape, the radius and the
// axis as they were when it was handed out, and stays usable after the
// function is gone.  The single-precision twins widen to double, work as the
// double operators do and round once when they store (the value twin gives
// the float +infinity outside).
//
// What `axis` bounds:
// - L1Ball: 0 the absolute sum of every column, 1 of every row, -1 the
//   absolute sum of all entries.  Columns and rows are projected by Moreau's
//   identity over kp::Linf's proximal operator (X minus the proximal point of
//   r times the largest absolute entry per group); the whole matrix as one
//   flattened vector by the L1-ball projection (LP1_project).  For a matrix
//   of several rows and columns Linf's proximal operator under axis -1 is the
//   one of the largest row sum, whose Moreau complement is not a projection
//   onto this ball, so it is not used there.  Any other axis is refused by
//   the proximal operator: each call throws std::invalid_argument "Invalid
//   axis: must be -1, 0 or 1.", as Linf's does; its value operator bounds the
//   sum of all entries.
// - L2Ball: 0 every column's 2-norm, 1 every row's, 2 the Frobenius norm,
//   any other axis the largest singular value.
// - LinfBall and NuclearNormBall have no axis: the largest absolute entry,
//   and the sum of the singular values.
//
// Only L2Ball's three-argument constructor takes an axis; the others set -1.
#pragma once

#include <cstdint>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class L1Ball : public ProximalFunction, public ProximalFunctionHelperMixin<L1Ball> {
public:
    L1Ball(Var x, double r);
    L1Ball(const L1Ball& other) = default;
    ~L1Ball() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "L1Ball( <variable>, <r> )".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double radius = 0.0;
    std::int32_t axis = -1;
};

class L2Ball : public ProximalFunction, public ProximalFunctionHelperMixin<L2Ball> {
public:
    L2Ball(Var x, double r);
    L2Ball(Var x, double r, int axis);
    L2Ball(const L2Ball& other) = default;
    ~L2Ball() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "L2Ball( <variable>, <r> )".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double radius = 0.0;
    std::int32_t axis = -1;
};

class LinfBall : public ProximalFunction, public ProximalFunctionHelperMixin<LinfBall> {
public:
    LinfBall(Var x, double r);
    LinfBall(const LinfBall& other) = default;
    ~LinfBall() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "LinfBall( <variable>, <r> )".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double radius = 0.0;
    // Carried for the converters; every axis bounds the same largest entry.
    std::int32_t axis = -1;
};

class NuclearNormBall : public ProximalFunction, public ProximalFunctionHelperMixin<NuclearNormBall> {
public:
    NuclearNormBall(Var x, double r);
    NuclearNormBall(const NuclearNormBall& other) = default;
    ~NuclearNormBall() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // "NuclearNormBall( <variable>, <r> )".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double radius = 0.0;
};

}  // namespace kp
