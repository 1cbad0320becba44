// kp::SOC: the indicator of a second-order cone constraint, in one of three
// forms over the variables x (m elements) and, where it is a variable, t:
//
//   plain              ||x|| <= t                      plainCone
//   cone with offset   sqrt(||x||^2 + c0^2) <= t       !plainCone, tIsVariable
//   ball with offset   ||x||^2 + c0^2 <= c1^2          !plainCone, !tIsVariable
//
// The constructor makes the plain form over (x, t); the converters then set
// c0, c1 and the two flags (and drop t from the list for the ball form).
// An operator works on the m values of x followed, when t is a variable, by
// t; m is rows * cols of the first variable.  The operators hold m and the
// form as they were when handed out.
//
// Value: 0 inside (1e-8 on the norm), +infinity outside; a ball with
// c1 < |c0| is empty.  Proximal operator: the projection onto the set,
// whatever the step.
// - plain: (x, t) itself inside; the origin when ||x|| <= -t (the polar
//   cone); otherwise the point ((t / ||x|| + 1) / 2) * (x, ||x||) on the
//   boundary.
// - cone with offset: the set is the slice of the cone over (x, c0, t) at
//   the fixed coordinate c0, whose boundary is a hyperboloid; its nearest
//   point is x * T / (2T - t), t := T, T the one root of
//   T^2 = c0^2 + ||x||^2 T^2 / (2T - t)^2 in [max(t, |c0|), sqrt(||x||^2 +
//   c0^2)], found by bisection.  With c0 = 0 this is the plain projection.
// - ball with offset: x scaled onto the sphere of radius sqrt(c1^2 - c0^2)
//   when it lies outside.  The projection reads c1 squared; the value test
//   does not, so a negative c1 gives +infinity everywhere.
// The two offset forms check their input first and, on a null array, m <= 0,
// or (ball) c0^2 > c1^2, write one line to stderr and leave the array as it
// is: "ERROR: SOC proximal function received null pointer!", "ERROR: SOC
// proximal function received invalid elem_num: <m>", "ERROR: SOC constraint
// invalid: c1^2 < c0^2 (<c1>^2 < <c0>^2)".
//
// The weight is stored and read by no operator: a cone with a ratio of
// coefficients in it is still ||x|| <= t.  The single-precision twins widen
// to double, compute as above and round once when they store.
#pragma once

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

class SOC : public ProximalFunction, public ProximalFunctionHelperMixin<SOC> {
public:
    SOC(double w, Var x, Var t);
    SOC(const SOC& other) = default;
    ~SOC() override;

    std::shared_ptr<ProximalFunction> clone() const override;
    std::string name() const override;
    void collectParams(std::set<ValuePtr>& params) const override;
    ProxOp proxOp() override;
    ValueOp valueOp() override;
    ProxOpF proxOpF() override;
    ValueOpF valueOpF() override;
    // Plain: "SOC( <x>, <t> )".  Otherwise "SOC( ", every variable followed
    // by ", ", then "c0 = <c0> , " when c0 > 0, then "c1 = <c1>" for the ball
    // form, then ")".
    std::ostream& print(std::ostream& os, const DumpOptions* mode) const override;

    double c0 = 0.0;
    double c1 = 0.0;
    bool plainCone = true;
    bool tIsVariable = true;
};

// The form an operator holds.
struct SocForm {
    int m = 0;
    bool plain = true;
    bool tIsVariable = true;
    double c0 = 0.0;
    double c1 = 0.0;
};

// The operators' work on a double array laid out as above.
bool socContains(const SocForm& form, const double* v);
void socProject(const SocForm& form, double* v);

}  // namespace kp
