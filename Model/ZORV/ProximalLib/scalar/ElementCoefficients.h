// What the element-wise proximal functions share about their per-element
// coefficient and their element count.  Internal to the proximal library.
#pragma once

#include <vector>

#include "CAS/Value.h"
#include "CAS/storage/Var.h"

namespace kp::detail {

// rows * cols of the variable's view; 0 for a variable without one.
int elementCountOf(const Var& x);

// The factors c_0 .. c_{n-1} of a coefficient, read once: empty for a null
// coefficient (every factor 1).  A value with a single entry stands for
// every element; otherwise entry i is the value's i-th entry in column-major
// order, and a value with fewer than n entries is read periodically rather
// than past its end.
std::vector<double> coefficientEntries(const ValuePtr& coef, int n);

// The coefficient after scaling `coef` by `c`: c itself when coef is null,
// else the element-wise product coef .* c (a new value; neither operand is
// changed).  A null c leaves coef as it is.
ValuePtr scaledCoefficient(const ValuePtr& coef, ValuePtr c);

}  // namespace kp::detail
