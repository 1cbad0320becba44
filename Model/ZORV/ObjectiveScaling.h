// The scale of an LP or QP objective, brought to unit size before a solve.
//
// The stop tests mix absolute thresholds with relative ones and the penalty
// starts at a fixed value, so an objective whose coefficients are all far
// from 1 (costs of 1e-8 or 1e8) is solved as if they were 0 or as if the
// constraints did not matter.  Multiplying every piece by one factor σ
// (through its weight; indicators stay as they are) and the constant by σ changes no solution; the
// model's objective scale is divided by σ, so every objective the solve
// reports is back in the caller's units.
#pragma once

namespace kp {

class RawModel;

// 1/m with m the largest coefficient magnitude of the objective (entries of
// the pieces' P and q, weights included) when m lies outside [1e-2, 1e2]
// and every piece is linear, quadratic or an indicator; 1 otherwise (a
// zero objective, or a piece of any other kind, whose size has no single
// measure).
double objectiveScaleFactor(const RawModel& model);

// Scales the objective by `factor` as described above (pieces are cloned,
// never changed in place, since copies of the model share them).
void scaleObjective(RawModel& model, double factor);

}  // namespace kp
