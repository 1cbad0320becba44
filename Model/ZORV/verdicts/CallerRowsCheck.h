// The final check of a success on the caller's own model: the point as the
// solve hands it out must satisfy every constraint element and variable
// bound of the model, unscaled, each in its own units:
//
//     violation_i ≤ absEps + relEps·max(|a_i·x|, |bound_i|)
//
// where a_i·x is the element's value (its constant part included) and the
// bound the finite side it leaves (the nearer one when it meets both).  The
// solver's stop rules only see the presolved model, whose rows may be
// rescaled, merged or shifted; this check is what makes a reported success
// a solution of the model the caller wrote.  The figures also give the
// norm form of the test, ‖violation‖₂ against
// sqrt(m)·absEps + relEps·max(‖values‖₂, ‖bounds‖₂), which the
// infeasibility certificate measures its distance by.
#pragma once

#include <memory>
#include <vector>

#include "Model/ZORV/admm/DecomposeSolver.h"
#include "Model/ZORV/verdicts/DescentRay.h"
#include "Model/ZORV/verdicts/RowCoefficients.h"

namespace kp {

class KPSolution;
class RawModel;

struct RowsCheckFigures {
    double violation = 0.0;  // ‖violation‖₂
    double tolerance = 0.0;  // the right-hand side above
    std::int64_t elements = 0;
    bool rowsHold = true;    // every element passes its own test (the success test)
};

// The caller's constraints with their coefficient tables, expanded once
// (on first use) and kept for every check of the solve, and what the
// checks read of the objective pieces, likewise read once.  A constraint on a
// block the point holds no value for, or whose form has no table, is left
// out (there is nothing to judge it by).  The model is not copied: it must
// outlive the object.
class CallerRows {
public:
    explicit CallerRows(const RawModel& model);
    const RawModel& model() const { return *model_; }
    // One coefficient table per constraint of the model, in order, read
    // from the terms' matrices (RowCoefficients.h).
    const std::vector<RowCoefficients>& tables() const;
    // The objective pieces as the descent-ray test reads them (DescentRay.h).
    const std::vector<PieceSlopeModel>& pieceSlopes() const;
    // mayBeNonConvex of the model (DescentProbe.h).
    bool mayBeNonConvex() const;
    RowsCheckFigures figures(const KPSolution& point, double absEps, double relEps) const;
    bool hold(const KPSolution& point, double absEps, double relEps) const;
    // The point's row violations s (positive above an upper side, negative
    // below a lower side) form a certificate of infeasibility: Aᵀs = 0 up
    // to rounding and Σ hi·s⁺ − lo·s⁻ < 0, so no point meets every row.
    // Only a point whose violation is a hundred times the success
    // tolerance (at absEps, relEps) is examined.
    bool provesInfeasible(const KPSolution& point, double absEps, double relEps) const;

private:
    const RawModel* model_;
    mutable std::vector<RowCoefficients> tables_;
    mutable bool built_ = false;
    mutable std::vector<PieceSlopeModel> slopes_;
    mutable bool slopesBuilt_ = false;
    mutable int nonConvex_ = -1;  // -1: not yet asked
};

// The verdict on a success at `point`: 0 when the rows do not hold (the
// iteration goes on), SOLVE_UNBOUNDED when the point, read as a direction,
// is a descent ray of the model (DescentRay.h), 0 too when it nearly is
// one and the objective still falls further out along it, SOLVE_MAX_ITER
// for a model that may be non-convex (DescentProbe.h) whose objective still
// falls along a feasible ray from the point or by a short step the
// constraints allow (a saddle or a maximum), else
// SOLVE_OPT_SUCCESS.
std::int32_t successVerdict(const CallerRows& rows, const KPSolution& point, double absEps, double relEps);

// That verdict as the check of a solve, at the absolute and relative
// thresholds of the run; the rows (and their tables) may be shared with
// the infeasibility check below.
SuccessCheck callerRowsCheck(std::shared_ptr<const CallerRows> rows, double absEps, double relEps);
// SOLVE_INFEASIBLE when the point's violations prove the model infeasible
// (CallerRows::provesInfeasible), SOLVE_UNBOUNDED when the point holds the
// rows and is certainly a descent ray (an iterate running out along a
// direction the pieces are flat along need never satisfy the stop rules),
// else 0; the solve asks it now and then while no stop rule has fired.
SuccessCheck callerInfeasibilityCheck(std::shared_ptr<const CallerRows> rows, double absEps, double relEps);

// SOLVE_UNBOUNDED when a point is found that holds the caller's rows with
// the caller's objective at or below -1e30 (the point itself, or, for a
// point that ran out of range, a point along the direction it ran), or
// when the point holds the rows and, read as a direction, shows a ray the
// model admits and falls along for certain (DescentRay.h); 0 otherwise.
// A falling objective alone is no proof.
std::int32_t unboundednessVerdict(const CallerRows& rows, const KPSolution& point, double absEps, double relEps);
SuccessCheck callerUnboundednessCheck(std::shared_ptr<const CallerRows> rows, double absEps, double relEps);

}  // namespace kp
