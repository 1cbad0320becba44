// A linear form as identity-kind basic scalar functions plus a number.
//
// The other model-side operations of kp::BasicPFun (toLinear, valueAtFixed,
// dropFixedElements, dropOffset) are members declared in BasicPFun.h; this
// one goes the other way, from a form back to functions.
#pragma once

#include <utility>
#include <vector>

#include "CAS/Linear.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace kp {

// The sum of all elements of the form as one identity function per variable
// term (a = the coefficient as a column, b = 0, c = 1) and a constant: the
// pieces' values plus the constant equal the element sum of the form at every
// point.  A form with terms other than plain products is rebuilt from its
// coefficient table first; a zero form gives no pieces and 0.
std::pair<std::vector<BasicPFun>, double> linearToBasicPFuns(Linear&& form);

}  // namespace kp
