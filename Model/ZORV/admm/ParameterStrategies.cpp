/*
 * Chooses new values for rho and alpha from the solver's recent residuals, objectives and steps.
 * adaptParameters applies a gate on update count and distance, then proposeParameter walks the
 * parameter's sorted list until an active strategy offers a value that differs from the current
 * one, and the host applies it. The two family classes add the on/off switch and the clamp around
 * each rule's condition and proposal. The rules remember nothing between calls and read all solver
 * state through the host.
 */
#include "Model/ZORV/admm/ParameterStrategies.h"

#include <algorithm>
#include <cmath>

#include "runtime/OptionSet.h"
#include "runtime/SolverParams.h"

namespace kp {

StrategyHost::~StrategyHost() = default;
ParameterStrategy::~ParameterStrategy() = default;

namespace {

// Relative spread of a high and a low value.
double spread(double high, double low) { return std::fabs(high - low) / (std::fabs(low) + std::fabs(high) + 1e-4); }

// The newest ten values of a ring: its range is only read when the ring
// holds that many (fewer values would leave slots that were never written
// in the window).
struct Window {
    double high;
    double low;
    bool full;
};

// Callers must test full before using high and low: a short ring yields zeros, which spread would
// take for a perfectly flat window.
Window window10(const StrategyHost& s, History h) {
    if (s.historyCount(h) < 10) return {0.0, 0.0, false};
    return {s.historyMax(h, 10), s.historyMin(h, 10), true};
}

double mean(const StrategyHost& s, History h, int32_t n) { return s.historyMean(h, n); }

const SolverParams& paramsOf(const ParameterStrategy& p) { return p.solver->strategyParams(); }

}  // namespace

bool RhoUpdateStrategy::isActive() const { return paramsOf(*this).adjust_constr_penalty_para && condition(); }

double RhoUpdateStrategy::newValue() const {
    const double v = proposedValue();
    // A NaN has to be caught before the clamp, because std::min(max_rho, NaN) returns max_rho and
    // an undefined proposal would become the largest penalty.
    if (std::isnan(v)) return 1.0;
    const SolverParams& p = paramsOf(*this);
    return std::max(p.min_rho, std::min(p.max_rho, v));
}

bool AlphaUpdateStrategy::isActive() const { return paramsOf(*this).using_over_relaxation && condition(); }

double AlphaUpdateStrategy::newValue() const {
    const SolverParams& p = paramsOf(*this);
    return std::max(p.min_alpha, std::min(p.max_alpha, proposedValue()));
}

bool RhoBounderStrategy::condition() const {
    const SolverParams& p = paramsOf(*this);
    const double rho = solver->currentRho();
    return rho > p.max_rho || rho < p.min_rho;
}

double RhoBounderStrategy::proposedValue() const {
    const SolverParams& p = paramsOf(*this);
    const double rho = solver->currentRho();
    if (rho > p.max_rho) return p.max_rho;
    if (rho < p.min_rho) return p.min_rho;
    return rho;
}

bool SRARhoStrategy::condition() const {
    const SolverParams& p = paramsOf(*this);
    const int32_t gap = p.spectral_iter_gap;
    // A gap of 1 or less means every iteration. It is tested first because a remainder by 0 is
    // undefined and a remainder by 1 is never 1. A gap of 10 fires at iterations 1, 11, 21.
    return p.using_spectral_radius_appr_method && (gap <= 1 || solver->currentIteration() % gap == 1);
}

double SRARhoStrategy::proposedValue() const {
    const SolverParams& p = paramsOf(*this);
    const double rho = solver->currentRho();
    const double a = solver->lastDualStepNorm();
    const double b = solver->lastBzStep();
    // One step has vanished and the other has not, so a fixed factor replaces the extreme ratio.
    // These two tests must come before the next one, whose 1e-30 limits would also catch a zero
    // step and leave rho alone.
    if (a <= 1e-8 && b > 1e-4) return rho / p.spectral_dec_tau;
    if (a >= 1e-4 && b <= 1e-8) return rho * p.spectral_inc_tau;
    // Returning rho unchanged lets proposeParameter go on to the next strategy, as long as rho
    // lies within its bounds.
    if ((a <= 1e-4 && b <= 1e-4) || a >= 1e30 || a <= 1e-30 || b >= 1e30 || b <= 1e-30) return rho;
    return a / b;
}

bool ConvergenceSlowStrategy::condition() const {
    const double p = mean(*solver, History::PrimalResidual, 10);
    const double d = mean(*solver, History::DualResidual, 10);
    // Neither residual may exceed five times the other: p = 1 accepts d from 0.2 to 5. The second
    // form serves d = 0, which passes only if p is 0 too; a NaN mean fails both.
    const bool balanced = d > 0 ? (0.2 * p <= d && d <= 5 * p) : (5 * p <= d && d <= 0.2 * p);
    if (!balanced) return false;
    const Window o = window10(*solver, History::PrimalObjective);
    const Window a = window10(*solver, History::AlmObjective);
    return o.full && a.full && spread(o.high, o.low) < 0.3 && spread(a.high, a.low) < 0.3;
}

double ConvergenceSlowStrategy::proposedValue() const { return solver->currentRho() * 2.5; }

bool DefaultAlphaStrategy::condition() const {
    const Window o = window10(*solver, History::PrimalObjective);
    const Window a = window10(*solver, History::AlmObjective);
    // Two flat objectives at different levels do not count as settled: their maxima must agree as
    // well. Otherwise only the residual means below can activate the rule.
    if (o.full && a.full && spread(o.high, o.low) < 0.005 && spread(a.high, a.low) < 0.005 &&
        std::fabs(o.high - a.high) / (std::fabs(a.high) + std::fabs(o.high) + 1e-4) < 0.005)
        return true;
    return mean(*solver, History::PrimalResidual, 10) < solver->primalStopTolerance() &&
           mean(*solver, History::DualResidual, 10) < solver->dualStopTolerance();
}

double DefaultAlphaStrategy::proposedValue() const { return 1.0; }

bool RhoIncreaseStrategy::condition() const {
    const double p = mean(*solver, History::PrimalResidual, 10);
    const double d = mean(*solver, History::DualResidual, 10);
    // A tenfold lead is enough by itself. Below that, p = 1, d = 0.5 and p5 = 0.97 still activate
    // the rule if the tolerance is under 0.97, while p5 = 0.9 means the residual is already
    // falling.
    if (p > 10 * d) return true;
    if (!(p > d)) return false;
    const double p5 = mean(*solver, History::PrimalResidual, 5);
    if (p5 < 0.95 * p) return false;
    return p5 > solver->primalStopTolerance();
}

double RhoIncreaseStrategy::proposedValue() const { return solver->currentRho() * 2; }

bool RhoReduceStrategy::condition() const {
    const double p = mean(*solver, History::PrimalResidual, 10);
    const double d = mean(*solver, History::DualResidual, 10);
    if (d > 10 * p) return true;
    // With a positive objective, means of 100 over ten values and 85 over five give 90 > 85: it is
    // still falling fast, so rho is left alone.
    if (0.9 * mean(*solver, History::PrimalObjective, 10) > mean(*solver, History::PrimalObjective, 5)) return false;
    const double p5 = mean(*solver, History::PrimalResidual, 5);
    const double d5 = mean(*solver, History::DualResidual, 5);
    // A recent drop of more than 2 % in either residual counts as progress and rules the change
    // out.
    if (p5 < 0.98 * p || d5 < 0.98 * d) return false;
    return p5 > 1000 * solver->primalStopTolerance() || d5 > 1000 * solver->dualStopTolerance();
}

double RhoReduceStrategy::proposedValue() const { return solver->currentRho() * 0.5; }

bool NonConvexRhoReduceStrategy::condition() const {
    if (solver->currentIteration() < 10 || !solver->modelIsNonconvex()) return false;
    const double a = mean(*solver, History::PrimalObjective, 10);
    const double b = mean(*solver, History::PrimalObjective, 5);
    // The allowed drift is relative for large objectives and absolute for small ones: a mean of
    // 1000 allows 1e-3, a mean of 0.2 allows 1e-6. The bound on rho ends repeated cuts: 0.02 may
    // go to 0.006, and there the rule is off.
    return std::max(std::fabs(a), 1.0) * 1e-6 > std::fabs(b - a) && mean(*solver, History::PrimalResidual, 5) < 0.01 &&
           mean(*solver, History::DualResidual, 5) < 0.01 && solver->currentRho() > 0.01;
}

double NonConvexRhoReduceStrategy::proposedValue() const { return solver->currentRho() * 0.3; }

namespace {

// Which side of the residual balance is off, if any: +1 when the primal
// residual is too large against a met dual tolerance, -1 for the reverse.
int residualImbalance(const StrategyHost& s) {
    // With mu = 10, d = 0.001 and p = 0.02 the answer is +1 if the dual tolerance is above 0.001.
    // NaN means give 0.
    const double mu = s.strategyParams().residual_balance_mu;
    const double p = s.historyMean(History::PrimalResidual, 5);
    const double d = s.historyMean(History::DualResidual, 5);
    if (s.dualStopTolerance() > d && p > mu * d) return 1;
    if (s.primalStopTolerance() > p && d > mu * p) return -1;
    return 0;
}

}  // namespace

bool DefaultRhoUpdateStrategy::condition() const {
    return solver->currentIteration() > 20 && residualImbalance(*solver) != 0;
}

double DefaultRhoUpdateStrategy::proposedValue() const {
    const SolverParams& p = paramsOf(*this);
    const double rho = solver->currentRho();
    const int side = residualImbalance(*solver);
    if (side > 0) return rho * p.residual_balance_inc_tau;
    if (side < 0) return rho / p.residual_balance_dec_tau;
    return rho;
}

void StrategyRegistry::add(const std::string& parameter, std::unique_ptr<ParameterStrategy> strategy) {
    StrategyList& list = lists_[parameter];
    list.push_back(std::move(strategy));
    // The sort must be stable: two pairs of rho rules share a priority, and their registration
    // order decides which is asked first.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->priority > b->priority; });
}

const StrategyList* StrategyRegistry::find(const std::string& parameter) const {
    const auto it = lists_.find(parameter);
    return it == lists_.end() ? nullptr : &it->second;
}

void StrategyRegistry::removeDisabled(const op::OptionSet& options) {
    for (auto& [parameter, list] : lists_) {
        // Only an option that is present and false removes a rule. A list emptied this way stays
        // in the map, so find() still returns it.
        std::erase_if(list, [&](const std::unique_ptr<ParameterStrategy>& s) {
            const std::string key = s->name();
            return options.hasBool("ParameterStrategy", key.c_str()) &&
                   !options.getBool("ParameterStrategy", key.c_str());
        });
    }
}

std::size_t StrategyRegistry::size(const std::string& parameter) const {
    const StrategyList* list = find(parameter);
    return list ? list->size() : 0;
}

// After sorting, rho is asked in the order bounder, SRA, slow convergence, increase, reduce,
// non-convex, default. The strategies keep the solver pointer, so the solver must outlive their
// use.
void registerBipartiteStrategies(StrategyRegistry& registry, StrategyHost* solver) {
    registry.add("rho", std::make_unique<RhoBounderStrategy>(solver));
    registry.add("rho", std::make_unique<NonConvexRhoReduceStrategy>(solver));
    registry.add("rho", std::make_unique<DefaultRhoUpdateStrategy>(solver));
    registry.add("rho", std::make_unique<RhoReduceStrategy>(solver));
    registry.add("rho", std::make_unique<RhoIncreaseStrategy>(solver));
    registry.add("rho", std::make_unique<ConvergenceSlowStrategy>(solver));
    registry.add("rho", std::make_unique<SRARhoStrategy>(solver));
    registry.add("alpha", std::make_unique<DefaultAlphaStrategy>(solver));
}

bool proposeParameter(const StrategyRegistry& registry, const std::string& parameter, double current, double& value,
                      std::string& name) {
    const StrategyList* list = registry.find(parameter);
    if (!list) return false;
    for (const auto& strategy : *list) {
        if (!strategy->isActive()) continue;
        const double v = strategy->newValue();
        value = v;
        // Proposing the current value does not end the search: at rho = max_rho a doubled value is
        // clamped back to max_rho, and the next strategy gets its turn.
        if (v != current || std::isnan(v)) {
            name = strategy->name();
            return true;
        }
    }
    return false;
}

bool proposeRho(const StrategyRegistry& registry, const StrategyHost& solver, double& value, std::string& name) {
    return proposeParameter(registry, "rho", solver.currentRho(), value, name);
}

bool proposeAlpha(const StrategyRegistry& registry, const StrategyHost& solver, double& value, std::string& name) {
    return proposeParameter(registry, "alpha", solver.currentAlpha(), value, name);
}

namespace {

// The shared gate of both parameters.
bool mayChange(const StrategyHost& s, int32_t updates, int32_t bound, int32_t lastChange) {
    const SolverParams& p = s.strategyParams();
    const int32_t iter = s.currentIteration();
    // The distance test is strict: with a separation of 50 and a change at iteration 100, the next
    // may come at 151.
    return updates < bound && iter - lastChange > p.min_update_iter_sep && iter >= 20 &&
           iter >= p.iter_metric_history_store_length;
}

}  // namespace

bool frequentRhoChangeAllowed(StrategyHost& solver) {
    const SolverParams& p = solver.strategyParams();
    const int32_t iter = solver.currentIteration();
    if (iter < 20 || iter < p.iter_metric_history_store_length) return false;
    const double level = std::max(solver.historyMean(History::PrimalResidual, 5),
                                  solver.historyMean(History::DualResidual, 5));
    // Against an infinite budget level the first positive finite level renews; after a renewal at
    // 2.0 the level must reach 0.2. Renewing before the budget test lets progress reopen a spent
    // budget in the same call.
    if (level > 0.0 && std::isfinite(level) &&
        (!std::isfinite(solver.rhoBudgetLevel()) || level <= kRhoBudgetProgress * solver.rhoBudgetLevel()))
        solver.renewRhoBudget(solver.rhoUpdateTally(), level);
    // With a bound of 5 and a tally of 3 at the renewal, changes stop at a tally of 8.
    if (solver.rhoUpdateTally() - solver.rhoBudgetStart() >= p.constr_penalty_update_count_bound) return false;
    const int32_t separation = solver.rhoUpdateTally() == 0 ? kFirstRhoChangeAfter
                                                            : std::min(p.min_update_iter_sep, kFrequentRhoSeparation);
    return iter - solver.lastRhoChangeIteration() > separation;
}

void adaptParameters(const StrategyRegistry& registry, StrategyHost& solver) {
    const SolverParams& p = solver.strategyParams();
    std::string name;
    // Evaluated before the adaptation switch is looked at, so under the frequent schedule the
    // budget can renew even while rho is held fixed.
    const bool rhoMayChange =
        solver.frequentAdaptation()
            ? frequentRhoChangeAllowed(solver)
            : mayChange(solver, solver.rhoUpdateTally(), p.constr_penalty_update_count_bound,
                        solver.lastRhoChangeIteration());
    if (p.adjust_constr_penalty_para && rhoMayChange) {
        double rho = solver.currentRho();
        if (proposeRho(registry, solver, rho, name)) solver.changeRho(rho);
    }
    // Any change of rho has been applied by now, so the alpha rules read the host after it. Alpha
    // keeps the shared gate under either schedule.
    if (p.using_over_relaxation && mayChange(solver, solver.alphaUpdateTally(), p.Ax_relaxation_update_count_bound,
                                             solver.lastAlphaChangeIteration())) {
        double alpha = solver.currentAlpha();
        if (proposeAlpha(registry, solver, alpha, name)) solver.changeAlpha(alpha);
    }
}

}  // namespace kp
