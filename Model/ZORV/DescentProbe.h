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
#pragma once

#include <vector>

#include "Model/ZORV/RowCoefficients.h"

namespace kp {

class KPSolution;
class RawModel;

// `tables` holds one coefficient table per constraint (CallerRows).
bool fallsAlongFeasibleRay(const RawModel& model, const std::vector<RowCoefficients>& tables, const KPSolution& point);

}  // namespace kp
