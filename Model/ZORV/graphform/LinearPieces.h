// Small rewrites of objective pieces used when the linear-algebra form of a
// model is built: dropping pieces that are identically zero, and folding
// two linear pieces on the same variable into one.
#pragma once

#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

using PieceIterator = std::vector<ProximalFunctionPtr>::iterator;

// Moves every piece that is not an identically zero kp::BasicPFun to the
// front, keeping their order, and returns the new end; the caller erases
// the rest.
PieceIterator removeZeroBasicPieces(PieceIterator first, PieceIterator last);

// Both pieces are kp::BasicPFun of the identity kind on equal variables
// (Var::operator==) and neither has an offset, so their sum is again a
// linear function of that variable.  A zero constant offset counts as none.
bool isLinearPairOnSameVar(const ProximalFunctionPtr& a, const ProximalFunctionPtr& b);

// For a pair accepted by isLinearPairOnSameVar: a becomes one identity-kind
// piece on the variable whose element coefficients are the sums of the two
// (scale 1, weight 1, coefficient per element, or one number when all
// agree); b becomes a copy of itself of the zero kind, left for
// removeZeroBasicPieces.  a and b are replaced, the old pieces not changed.
void mergeLinearPair(ProximalFunctionPtr& a, ProximalFunctionPtr& b);

}  // namespace kp
