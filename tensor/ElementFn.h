// Function objects applied element by element to tensor values.
#pragma once

#include <functional>

// An element function: writes the result for element value x into out and
// returns false when the element has no valid result.  Folds use the same
// type as their accumulator step (out is the accumulator).
using ElementFn = std::function<bool(double& out, double x)>;

// A binary element function over the values x and y of two operands at one
// position; false when the position has no valid result.
using BinaryElementFn = std::function<bool(double& out, double x, double y)>;
