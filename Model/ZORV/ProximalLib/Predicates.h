// Structural questions the model passes and the solvers ask about objective
// pieces.  A piece "is a C" when it is of class C or of a class derived from
// it (so a wrapper built on C counts as a C).  Nothing here changes a piece.
#pragma once

#include <memory>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp {

using PieceList = std::vector<std::shared_ptr<ProximalFunction>>;

// An element-wise function (kp::BatchScalarProxFun).
bool isBatchScalar(const ProximalFunction& f);
bool isHyperPlaneIndicator(const ProximalFunction& f);
// A kp::QuadPFun, or a kp::BasicPFun that is affine or of kind identity or
// square.
bool isAffineOrQuadratic(const ProximalFunction& f);
// A kp::ProjectionToSM onto the positive (negative) semi-definite cone.
bool isPSDProjection(const ProximalFunction& f);
bool isNSDProjection(const ProximalFunction& f);
// A kp::LogDet, or a projection onto the positive semi-definite cone.
bool forcesPSD(const ProximalFunction& f);
// A kp::LogDet, a kp::ProjectionToSM, or a kp::VarBoundIndicator with at
// least one bound.
bool hasImplicitDomain(const ProximalFunction& f);

// A piece "uses" x when one of its variables merged per storage
// (collectMemoryVars) equals x: a piece on part of x, or on more of x's
// storage than x, does not.

// Every piece that uses x is affine or quadratic (isAffineOrQuadratic's
// classes).  True for an empty list.
bool isQuadraticIn(const PieceList& pieces, const Var& x);
// Every piece that uses x uses x alone and is element-wise.  True for an
// empty list.
bool onlySeparableIn(const PieceList& pieces, const Var& x);

}  // namespace kp
