// Between iterations, without an optimize callback, kp::ZORV asks its
// "rho" and "alpha" strategies for new values.  The solver is the host the
// strategies read; the asking and the update gate live with the strategies.
// A success the caller's rows turn down raises the penalty here too.
#include "Model/ZORV/admm/ZORV.h"

#include <algorithm>

namespace kp {

bool ZORV::proposeRho(double& value, std::string& by) { return kp::proposeRho(strategies, *this, value, by); }
bool ZORV::proposeAlpha(double& value, std::string& by) { return kp::proposeAlpha(strategies, *this, value, by); }
void ZORV::adaptParameters() { kp::adaptParameters(strategies, *this); }

// A refused success had the dual residual and the objective gap within
// their tolerances and the caller's rows off by about the primal residual:
// the primal side is the one to push, by a larger penalty, at once rather
// than after the strategies' minimum distance between updates.  Only the
// first refusal of a solve does so: raised again at every later refusal the
// penalty grows without bound while the rows still fail, and at such a
// penalty the stop rules can hold far from the optimum (a Maros-Meszaros
// QP refused twelve times in a row ended at rho x 3^12 with its objective
// 9 % off).  The change counts like any other, so the strategies wait
// their distance after it.
void ZORV::onSuccessRefused() {
    if (successesRefused != 1) return;
    if (params.callback != nullptr || !params.adjust_constr_penalty_para) return;
    if (rhoUpdateCount >= params.constr_penalty_update_count_bound) return;
    const double raised = std::min(params.max_rho, rho * kRefusedSuccessRhoFactor);
    if (raised > rho) setRho(raised);
}

const SolverParams& ZORV::strategyParams() const { return params; }
std::int32_t ZORV::currentIteration() const { return iter; }
double ZORV::currentRho() const { return rho; }
double ZORV::currentAlpha() const { return alpha; }
bool ZORV::modelIsNonconvex() const { return nonconvex; }
double ZORV::lastDualStepNorm() const { return dualStepNorm; }
double ZORV::lastBzStep() const { return bzStep; }
double ZORV::primalStopTolerance() const { return primalStopTol(); }
double ZORV::dualStopTolerance() const { return dualStopTol(); }

const HistoryRing& ZORV::ring(History h) const {
    switch (h) {
        case History::PrimalResidual: return primalResidualHistory;
        case History::DualResidual: return dualResidualHistory;
        case History::PrimalObjective: return primalObjectiveHistory;
        case History::AlmObjective: break;
    }
    return almObjectiveHistory;
}

std::int32_t ZORV::historyCount(History h) const { return ring(h).count(); }
double ZORV::historyMean(History h, std::int32_t n) const { return ring(h).meanOfLast(n); }
double ZORV::historyMax(History h, std::int32_t n) const { return ring(h).maxOfLast(n); }
double ZORV::historyMin(History h, std::int32_t n) const { return ring(h).minOfLast(n); }

std::int32_t ZORV::rhoUpdateTally() const { return rhoUpdateCount; }
std::int32_t ZORV::alphaUpdateTally() const { return alphaUpdateCount; }
std::int32_t ZORV::lastRhoChangeIteration() const { return lastRhoUpdateIter; }
std::int32_t ZORV::lastAlphaChangeIteration() const { return lastAlphaUpdateIter; }
void ZORV::changeRho(double newRho) { setRho(newRho); }
void ZORV::changeAlpha(double newAlpha) { setAlpha(newAlpha); }

// Only a solver whose iteration was measured under the frequent schedule
// takes it (AutoBGSolver); the others keep the strategies' fixed gate.
bool ZORV::frequentAdaptation() const { return false; }
std::int32_t ZORV::rhoBudgetStart() const { return rhoBudgetTally; }
double ZORV::rhoBudgetLevel() const { return rhoBudgetResidual; }
void ZORV::renewRhoBudget(std::int32_t tally, double level) {
    rhoBudgetTally = tally;
    rhoBudgetResidual = level;
}

}  // namespace kp
