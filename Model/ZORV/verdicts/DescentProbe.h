// Whether a non-convex model's objective still falls along a feasible ray
// from a point.
//
// The iteration of a non-convex model stops at a stationary point, which
// may be a maximum (min -‖x‖₂ stops at 0).  Before such a stop is reported
// as a success the objective is probed along a few rays from the point —
// every storage element moving up together, down together, and along and
// against the point itself — that every constraint admits exactly; when it
// falls at every step of a geometric walk out to 1e12 times the point's
// size, the point is no minimum and the model is likely unbounded.
//
// A stationary point may as well be a saddle or a maximum within the
// bounds (min -x^1.5 on [0, 2] stops at 0).  fallsNearby steps from the
// point along each element's direction up and down (for a model of few
// elements) and along a few fixed sign patterns over all elements, each
// element moved in proportion to max(1, |value|), by steps from 1e-4 to
// 0.5 of that, doubling: where the objective falls at every step up to
// one where it has fallen by more than the tolerance, with no constraint
// more violated than at the point, the point is no local minimum.
#pragma once

#include <functional>
#include <vector>

#include "Model/ZORV/verdicts/RowCoefficients.h"

namespace kp {

class KPSolution;
class RawModel;

// Some piece is not convex by its own account, or is a quadratic form
// whose matrix is plainly indefinite: a negative diagonal entry, or an
// off-diagonal entry whose square exceeds the product of its two diagonal
// entries (min x0·x1 has one).  Such a form reports itself convex, and the
// iteration stops at its saddle points as readily as at its minima.
bool mayBeNonConvex(const RawModel& model);

// `tables` holds one coefficient table per constraint (CallerRows).
bool fallsAlongFeasibleRay(const RawModel& model, const std::vector<RowCoefficients>& tables, const KPSolution& point);

// `noWorse` says whether a nearby point violates the constraints no more
// than the point itself does.
using NoWorseRows = std::function<bool(const KPSolution& nearby)>;
bool fallsNearby(const RawModel& model, const KPSolution& point, double tolerance, const NoWorseRows& noWorse);

}  // namespace kp
