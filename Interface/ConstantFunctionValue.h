// The value of a function node whose operands are all constants.
//
// Such a node is a plain number in the objective.  It is evaluated with the
// built-in function's own evaluation (the tensor function registry), the
// same evaluation that folds constant expressions in the model store.
#pragma once

#include <memory>

#include "CAS/BroadcastSlice.h"

namespace kp {

struct ENode;
class Value;

// The sum over the window's elements of the node's value, each weighted by
// the coefficient when there is one (a coefficient of several elements
// only on a one-element node, which it then spreads over its elements).
// A node that is not summed must be one number.  A kind without an
// evaluation here, an evaluation that fails (a domain error) or gives a
// value that is not finite, and a coefficient that cannot be paired with
// the node's elements raise kp::ObjNotScalarError: the piece cannot be
// converted, and dropping it would change the objective.
double constantFunctionTotal(bool isSum, const std::shared_ptr<Value>& coef, const ENode* node,
                             const SliceRange& window);

}  // namespace kp
