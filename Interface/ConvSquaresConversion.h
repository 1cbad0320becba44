// The squared residual of a convolved variable, sum((conv2d(X, K) - B)^2),
// as one function that keeps the convolution as an operator.
//
// Taken when the objective holds s * sum(square(E)) with s > 0 and E one of
// conv(X, K), conv(X, K) - B, B - conv(X, K), conv(X, K) + B or
// B + conv(X, K) (parentheses allowed), conv any mode of conv2d or corr2d,
// X a whole two-dimensional variable, K a finite constant matrix (no larger
// than X in the valid mode) and B a finite constant of the result's shape or
// a scalar.  Anything else is left to the general conversion, which expands
// the square into an explicit quadratic.
#pragma once

#include <optional>

#include "CAS/AST/ENodeConverter.h"

namespace kp {

class ENode;

std::optional<ConversionResult> convertConvolutionSquares(double scale, const ENode* node);

}  // namespace kp
