// quadraticForm: the quadratic model 0.5 * x'Px + q'x + constant of one
// objective piece over its own point (its variables' elements in list
// order, each column-major).
//
//   - kp::QuadPFun: P is a copy of w Q (the zero matrix of size n without
//     Q), q is w q (empty when q is absent or all zero), constant 0;
//   - a one-variable kp::BasicPFun of the square kind:
//     P = diag(w c a^2), q = -w c a b, constant = 0.5 w sum c b^2;
//   - a one-variable kp::BasicPFun of the identity kind: P = 0,
//     q = w c a, constant = -w sum c b;
//   - any other one-variable piece, or a structurally zero one: the zero
//     model (P = 0 of the piece's size, no q, constant 0);
//   - a piece with no variable, several variables or no element: P null.
//
// The matrix and linear parts come from pieceQuadraticModel, which the
// block operators use, so the two can never disagree; this adds the
// constant and the zero model of the pieces it has none for.
#pragma once

#include "Model/ZORV/ProximalLib/QuadPFun.h"

namespace kp {

QuadParts quadraticForm(const ProximalFunction& f);

}  // namespace kp
