// A certificate of unboundedness read from a point of an LP or QP.
//
// The linear systems of the block operators carry a small diagonal shift,
// which turns an unbounded LP or QP into a bounded one: the iteration then
// settles at a point far out along a ray the model admits, and every stop
// test holds there.  Such a point gives itself away: it lies so far out
// that the rows' own offsets vanish beside it, and taken as a direction d
// every constraint admits it (a_iᵀd ≤ 0 below a finite upper side, ≥ 0
// above a finite lower side, = 0 on an equality, each up to that vanishing
// offset), the quadratic part is flat along it (Pd = 0 up to the same
// offset) and the linear part clearly falls (qᵀd < 0).  With a feasible
// point at hand, the objective then decreases without bound along x + t·d,
// t → ∞.
//
// A piece of any kind whose elements vanish beside the point (the square
// of x0 - x1 far out along (1, 1), read through an auxiliary element that
// a row ties to x0 - x1) is flat along the ray: its elements are held at
// zero in the direction, and the rows, judged on that direction, must still
// admit it.
//
// Every comparison is relative to the magnitude of the terms it sums
// (Σ|a_ij||d_j| and the like).  A model with a piece that moves along the
// direction and is neither linear nor convex quadratic never shows a ray.
#pragma once

#include <vector>

#include "Model/ZORV/bipartite/BlockProxDouble.h"
#include "Model/ZORV/verdicts/RowCoefficients.h"

namespace kp {

class KPSolution;
class RawModel;

enum class RayEvidence {
    None,       // the point shows no such ray
    Plausible,  // it nearly does: too far out to be trusted as a solution
    Certain,    // a ray up to rounding: the model is unbounded
};

// Every constraint of the model admits the direction (up to rounding, no
// offset allowed): x + t·d stays feasible for every t ≥ 0 from a feasible x.
// `tables` holds one coefficient table per constraint (CallerRows).
bool everyConstraintAdmits(const RawModel& model, const std::vector<RowCoefficients>& tables,
                           const KPSolution& direction);

// What the test reads of one objective piece, whatever the point: its
// linear or quadratic model with P in the form products take, and the
// largest column norm of that P.  A model's pieces are read once and the
// list kept for every point of the solve (a dense but mostly-zero P is
// converted only then).
struct PieceSlopeModel {
    PieceQuadraticModel model;    // P null: the piece has no such model
    double largestColumn = 0.0;   // max_j ‖P e_j‖ (a triangle entry counted for its row and column)
    int largestIndex = -1;        // largest row or column index among P's entries
    bool unreadable = false;      // reading the model failed: the point shows nothing
};

// One entry per piece of the model, in order (an empty one for a null piece).
std::vector<PieceSlopeModel> pieceSlopeModels(const RawModel& model);

// What the point's values, read as a direction, show; `pieces` is
// pieceSlopeModels(model).
RayEvidence descentRayEvidence(const RawModel& model, const std::vector<RowCoefficients>& tables,
                               const std::vector<PieceSlopeModel>& pieces, const KPSolution& point);

}  // namespace kp
