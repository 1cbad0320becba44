// Builders of the proximal operators of kp::BasicPFun.
//
// The operator replaces every element x_i by a minimiser over u of
//     weight c_i h(a_i u - b_i) + (u - x_i)^2 / (2t).
// Elements with s_i = weight c_i a_i^2 >= 0 take the kind's closed-form rule
// in v = a u - b; elements with s_i < 0 (or NaN), whose problem need not be
// convex, take its global minimiser: a comparison of candidate points
// (piecewise-linear kinds), or of the stationary points and domain ends of
// BasicPFunNegative.h, which returns the limit of descent (+-infinity or a
// domain end) where the problem has no minimum.  A negative multiple of an
// indicator keeps the element's value.
// An element whose term does not depend on u (a_i = 0, or weight c_i = 0 for
// a kind other than the indicators) keeps its value.
//
// weight * c and s are copied when the operator is built; a and b are shared
// and read at every call.  The operator holds no reference to the function,
// has no mutable state and allocates nothing when called.
#pragma once

#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

// Empty callables for a kind outside 0..16 or a missing parameter.
ProxOp makeBasicProxOp(const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c);
ProxOpF makeBasicProxOpF(const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c);

}  // namespace kp
