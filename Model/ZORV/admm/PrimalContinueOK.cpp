#include <algorithm>
#include <cmath>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/admm/ZORV.h"
#include "Model/ZORV/admm/ZORVAccelerator.h"

namespace kp {

void PrimalContinueOK::reset() {
    okCount = 0;
    factor = 1.8;
    okLimit = 7;
    prevX.clear();
    prevZ.clear();
}

// Decided once per solver: pieces with an implicit domain other than
// variable bounds could be pushed out of their domain.
bool PrimalContinueOK::modelAllowed(const ZORV& solver) {
    if (modelState == -1) modelState = modelHasImplicitDomainPieceExceptBounds(solver.model) ? 1 : 0;
    return modelState == 0;
}

// Tests 5 to 7: the objective moves by a sensible amount and both
// residuals are small.
bool PrimalContinueOK::iterateIsSteady(const ZORV& solver) {
    const double hi = solver.primalObjectiveHistory.maxOfLast(10);
    const double lo = solver.primalObjectiveHistory.minOfLast(10);
    const double w = std::fabs(hi - lo);
    if (w > 2.0 * (std::fabs(hi) + std::fabs(lo)) || w < 0.1) return false;
    if (solver.primalResidual > (okCount + 5) * solver.primalStopTol()) return false;
    return solver.dualResidual < 10.0 * solver.dualStopTol();
}

bool PrimalContinueOK::shouldApply(ZORV& solver) {
    if (!modelAllowed(solver)) return false;
    if (solver.primalObjectiveHistory.count() < 10 || solver.dualStepNorm > 3.0) {
        reset();
        return false;
    }
    const double lo = solver.primalObjectiveHistory.minOfLast(10);
    // Not yet 0.1 % below the objective of the last firing: wait, keep state.
    if (okCount >= 7 && lo + 0.001 * std::fabs(lastObjective) > lastObjective) return false;
    if (!iterateIsSteady(solver)) {
        reset();
        return false;
    }
    if (++okCount <= okLimit) return false;
    ++okLimit;
    if (!prevX.empty()) {
        lastObjective = solver.primalObjectiveHistory.newest(0);
        return true;
    }
    prevX = solver.getX();
    prevZ = solver.getZ();
    return false;
}

void PrimalContinueOK::apply(ZORV& solver) {
    const auto extrapolate = [this](std::vector<double> v, const std::vector<double>& prev) {
        const std::size_t n = std::min(v.size(), prev.size());
        for (std::size_t i = 0; i < n; ++i) v[i] += factor * (v[i] - prev[i]);
        return v;
    };
    std::vector<double> x = extrapolate(solver.getX(), prevX);
    std::vector<double> z = extrapolate(solver.getZ(), prevZ);
    factor = std::min(factor * 2.5, 20.0);
    solver.setX(x);
    solver.setZ(z);
    solver.computeResidual();
    prevX = solver.getX();
    prevZ = solver.getZ();
}

}  // namespace kp
