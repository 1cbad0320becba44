// The quadratic models of the objective pieces that the bipartite-block
// solver's operators solve through a linear system.
//
// For a kp::QuadPFun: its matrix and linear vector (times the weight); for
// a kp::BasicPFun of the square kind: the diagonal w c a^2 and the linear
// part -w c a b; for the identity kind: P = 0 and q = w c a; for the zero
// kind P = 0.  Any other piece has no model (P null).
#pragma once

#include "Model/ZORV/bipartite/BlockProxDouble.h"

namespace kp {

PieceQuadraticModel pieceQuadraticModel(const ProximalFunction& f);

// The same model with P in the form products with it take
// (quadraticProductForm: a dense but mostly-zero P as its nonzeros), for
// checks that only multiply by P and read its entries.  The entries are the
// same values; a product's last bits can differ.
PieceQuadraticModel pieceQuadraticModelForProducts(const ProximalFunction& f);

// The same model with P as the piece stores it, before its weight (q is
// weighted as above): for a reader that lists P's entries and weights them
// itself.  Only a quadratic piece's P differs from pieceQuadraticModel's.
PieceQuadraticModel pieceQuadraticModelUnweighted(const ProximalFunction& f);

// The tests the block operators ask about pieces, with the model above.
PieceQuadratics rawModelPieceQuadratics();

}  // namespace kp
