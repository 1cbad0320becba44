// Value, per-element-step and subgradient operators of kp::BasicPFun,
//     f(x) = weight * sum_i c_i h(a_i x_i - b_i).
//
// Value operator (valueOp, valueOpF), one of three forms chosen when it is
// built:
//  - zero form, for a function that is identically 0: returns 0;
//  - affine form, for the kinds identity and zero and for a function whose
//    a or c is zero: weight * sum_i c_i a_i x_i, with the weight read from the
//    function at every call (so the operator must not outlive it).  The
//    constant part (-sum c_i b_i, or sum c_i h(-b_i) when a is zero) is not
//    included: the model keeps it apart (affineConstant, toLinear);
//  - per-kind form, for every other function: weight * sum_i c_i h(v_i) with
//    v_i = a_i x_i - b_i, +infinity outside an indicator's set.  It shares a,
//    b and c and copies the weight.  The single-precision form adds each term
//    (computed in double) to a single-precision running total.
// A missing c gives the zero form; a missing a the constant value of the
// function at a x = 0, a missing b is read as 0.
//
// Per-element-step operator (batchProxOp, batchProxOpF): element i with
// step t_i and tau_i = c_i a_i^2 * weight * t_i > 0 takes the kind's
// closed-form proximal rule; one with tau_i < 0 (a negative coefficient)
// the minimiser of its possibly non-convex element problem, as the
// proximal operator does; an element without a step (t_i <= 0) or whose
// term does not depend on it (c_i or a_i zero) keeps its value.  s_i = c_i a_i^2
// is copied when the operator is built, a and b are shared and read at every
// call.
//
// Subgradient operator (subgradOp, subgradOpF) of a one-element function:
// the element of the subdifferential of weight c_0 h(a_0 x - b_0) at x that
// lies nearest to y.  The three numbers are copied; a zero a_0 or
// weight * c_0 gives 0.
//
// No operator has mutable state, allocates or throws when called; a kind
// outside 0..16 gives an empty callable.
#pragma once

#include <functional>

#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

using SubgradOp = std::function<double(double y, double x)>;
using SubgradOpF = std::function<float(float y, float x)>;

// The per-kind form over the function's a, b and c with the given weight.
ValueOp makeBasicValueOp(double weight, const BasicPFun& f);
ValueOpF makeBasicValueOpF(double weight, const BasicPFun& f);
BatchProxOp makeBasicBatchProxOp(double weight, const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c);
BatchProxOpF makeBasicBatchProxOpF(double weight, const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c);
SubgradOp makeBasicSubgradOp(const BasicPFun& f);
SubgradOpF makeBasicSubgradOpF(const BasicPFun& f);

}  // namespace kp
