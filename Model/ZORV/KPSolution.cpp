/*
 * Resets a solution record member by member, so a field added to the class needs its own line
 * here.
 */
#include "Model/ZORV/KPSolution.h"

namespace kp {

KPSolution::~KPSolution() = default;

void KPSolution::reset() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    status = 0;
    iterations = 0;
    seconds = 0.0;
    scalarValues.clear();
    vectorValues.clear();
    auxValues.clear();
    xValues.clear();
    yValues.clear();
    failure.clear();
    // Drops this record's reference only; copies of the record keep the summary alive.
    heldSummary.reset();
    primalObjective = inf;
    dualObjective = -inf;
    primalGap = inf;
    dualGap = inf;
    extraValue = inf;
}

}  // namespace kp
