// The linear and quadratic parts of an objective as proximal functions.
//
// While an objective is converted, its linear and quadratic parts are
// gathered in a ProductAccumulator instead of becoming functions node by
// node.  A linear form becomes one identity piece per term plus a constant;
// an accumulator with products becomes one quadratic function over the
// stacked elements its products and linear part touch, plus a constant.
#pragma once

#include <vector>

#include "CAS/AST/ENodeConverter.h"
#include "CAS/Linear.h"
#include "CAS/linear/QuadTerm.h"

namespace kp {

// The sum of `products` and `linear`.
struct ProductAccumulator {
    std::vector<LinearProduct> products;
    Linear linear;
};

// One identity piece per term of the simplified form, and its constant.
ConversionResult linearToPieces(Linear form);

// The quadratic terms and the linear part of scale * (the products of acc);
// products whose left and linear forms are both zero are skipped.
QuadExpansion expandProducts(double scale, const ProductAccumulator& acc);

// scale * acc as one quadratic function (or identity pieces when nothing
// quadratic is left) and a constant.
ConversionResult buildQuadraticPieces(double scale, const ProductAccumulator& acc);

}  // namespace kp
