/*
 * Keeps the figures that every solver derived from this base is steered and stopped by. A derived
 * setup calls prepareIteration first, which sets the penalty and relaxation and empties the
 * history rings. updateIterationInfo then has the derived solver compute its residuals, lets the
 * accelerators act and records the outcome; the strategies and stop rules read those members and
 * rings. checkTerminal turns the first accepted verdict into the status, and isOptimal weighs
 * residuals and objective gap against the tolerances.
 */
#include "Model/ZORV/admm/ZORV.h"

#include <cmath>
#include <iostream>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/admm/PenaltyValues.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"

namespace kp {

// The rings take their length from the parameters as they stand at construction; prepareIteration
// rebuilds them, so a length set later still takes effect.
ZORV::ZORV()
    : primalResidualHistory(params.iter_metric_history_store_length),
      dualResidualHistory(params.iter_metric_history_store_length),
      primalObjectiveHistory(params.iter_metric_history_store_length),
      almObjectiveHistory(params.iter_metric_history_store_length),
      rhoHistory(params.iter_metric_history_store_length),
      dualMetricRatioHistory(params.iter_metric_history_store_length),
      rho(params.init_constr_penalty),
      alpha(params.init_over_relaxation_alpha) {
    terminalCheckers = defaultTerminalCheckers();
    accelerators.push_back(std::make_unique<PrimalContinueOK>());
}

ZORV::~ZORV() = default;

// NaN needs its own tests because it fails every >= comparison. An objective of -infinity does not
// count as divergence here, since it may be a sign of unboundedness.
bool ZORV::hasDiverged() const {
    return std::isnan(primalResidual) || std::isnan(primalObjective) || std::abs(primalResidual) >= 1e30;
}

void ZORV::updateIterationInfo() {
    computeResidual();
    // Runs before the accelerators, which may move the iterate away from the point this objective
    // belongs to.
    noteRunaway();
    for (const auto& accelerator : accelerators)
        if (accelerator->shouldApply(*this)) accelerator->apply(*this);
    primalResidualHistory.push(primalResidual);
    dualResidualHistory.push(dualResidual);
    primalObjectiveHistory.push(primalObjective);
    almObjectiveHistory.push(almObjective);
    rhoHistory.push(rho);
    // Adding 1 keeps the ratio finite when bzStep is 0: a metric of 3 with a step of 0.5 is stored
    // as 2.
    dualMetricRatioHistory.push(dualMetricValue / (bzStep + 1.0));
}

void ZORV::beforeIteration() {
    if (params.callback != nullptr) {
        runHyperCallback();
    } else {
        adaptParameters();
    }
}

bool ZORV::checkTerminal() {
    for (const auto& checker : terminalCheckers) {
        const std::int32_t verdict = checker->check(*this);
        if (verdict == 0) continue;
        // Unconfirmed, the rule is passed over and the next one asked.
        if (verdict == SOLVE_UNBOUNDED && !confirmsUnboundedness()) continue;
        if (params.verbose_level == 0) kp::logOut() << "Use terminal rule: " << checker->name() << std::endl;
        status = verdict;
        return true;
    }
    return false;
}

bool ZORV::confirmsUnboundedness() {
    if (!unboundednessCheck) return false;
    if (unboundednessCheck(pointAsWrittenBack()) == SOLVE_UNBOUNDED) return true;
    // An iterate that ran off to infinity may have turned to NaN since; the
    // point it ran off from still shows the direction.
    return runawayPoint && unboundednessCheck(*runawayPoint) == SOLVE_UNBOUNDED;
}

// The negated comparison also turns NaN away: -2e30 or -infinity stores the point, NaN does not.
// Later iterates never replace a stored one.
void ZORV::noteRunaway() {
    constexpr double kHugeDescent = 1e30;
    if (runawayPoint || !unboundednessCheck || !(primalObjective <= -kHugeDescent)) return;
    runawayPoint = std::make_unique<KPSolution>(pointAsWrittenBack());
}

bool ZORV::showsInfeasibilityCertificate() const { return false; }

std::int32_t ZORV::solveAll() { return 0; }
void ZORV::exportX(double*) {}
void ZORV::exportZ(double*) {}
std::int32_t ZORV::primalResidualSize() const { return modelNumConstraints(model); }
std::int32_t ZORV::dualResidualSize() const { return modelNumVariables(model); }
std::vector<double> ZORV::getX() const { return {}; }
std::vector<double> ZORV::getZ() const { return {}; }
std::pair<std::vector<double>, std::vector<double>> ZORV::getXZ() const { return {}; }
void ZORV::setX(const std::vector<double>&) {}
void ZORV::setZ(const std::vector<double>&) {}
double ZORV::bzStepNorm() const { return 0.0; }
double ZORV::dualMetric() const { return 0.0; }

void ZORV::resetRings() {
    const std::int32_t length = params.iter_metric_history_store_length;
    for (HistoryRing* ring : {&primalResidualHistory, &dualResidualHistory, &primalObjectiveHistory,
                              &almObjectiveHistory, &rhoHistory, &dualMetricRatioHistory})
        *ring = HistoryRing(length);
}

void ZORV::prepareIteration() {
    rho = startingPenalty(params);
    alpha = params.init_over_relaxation_alpha;
    resetRings();
    // Narrows the collection gap to the print gap, but not below 1: gaps of 10 for printing and 25
    // for collecting become 10 and 10.
    if (params.iter_print_iter_gap < params.statistics_info_collect_iter_gap)
        params.statistics_info_collect_iter_gap = std::max(params.iter_print_iter_gap, 1);
}

void ZORV::setRho(double newRho) {
    // The derived solver rescales its multipliers against the old value.
    onPenaltyChanged(rho, newRho);
    rho = newRho;
    // The count and iteration are what the strategies see as update tally and last change, so even
    // setting an equal value counts as an update.
    ++rhoUpdateCount;
    lastRhoUpdateIter = iter;
}

void ZORV::setAlpha(double newAlpha) {
    alpha = newAlpha;
    ++alphaUpdateCount;
    lastAlphaUpdateIter = iter;
}

// The absolute part grows with the root of the residual's length: 100 rows, both epsilons 1e-4 and
// a scale of 50 give 0.001 + 0.005 = 0.006.
double ZORV::primalStopTol() const {
    return std::sqrt(static_cast<double>(primalResidualSize())) * params.abs_epsilon +
           params.rel_epsilon * primalScale();
}

double ZORV::dualStopTol() const {
    return std::sqrt(static_cast<double>(dualResidualSize())) * params.abs_epsilon +
           params.rel_epsilon * dualScale();
}

bool ZORV::isOptimal() const {
    // Written as a negation so that a NaN residual is refused.
    if (!(primalResidual <= primalStopTol() && dualResidual <= dualStopTol())) return false;
    double p = 0.0, a = 0.0;
    getValue("PRIMAL_OBJ", p);
    getValue("ALM_OBJ", a);
    // The gap is relative for large objectives and absolute for small ones: 100 against 101 gives
    // about 0.005, while 0.2 against 0.1 is divided by 1 and stays 0.1.
    const double gap = std::fabs(p - a) / std::max(std::fabs(p) + std::fabs(a) + 1e-6, 1.0);
    return gap < params.sub_opt_gap;
}

}  // namespace kp
