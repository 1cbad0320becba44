// One iteration of the bipartite-block solver beyond the block steps: the
// dual update, the residuals, objectives and scales of the stop test, the
// stop-test gate and the Anderson hooks.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "Model/ZORV/bipartite/AutoBGSolver.h"
#include "runtime/SolveLog.h"

namespace kp {

namespace {

double squares(const double* v, std::int32_t n) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < n; ++i) sum += v[i] * v[i];
    return sum;
}

}  // namespace

bool AutoBGSolver::overRelaxing() const { return params.using_over_relaxation && iter > 5 && alpha != 1.0; }

void AutoBGSolver::updateDual() {
    const bool relaxed = overRelaxing();
    const double a = relaxed ? alpha : dualStepFactor;
    const bool measureBlocks = params.using_spectral_radius_appr_method;
    double step2 = 0.0;
    for (std::size_t k = 0; k < bipartite.scalarCouplings.size(); ++k) {
        const ScalarCoupling& c = bipartite.scalarCouplings[k];
        const double ax = c.xCoef * x[static_cast<std::size_t>(bipartite.xBlockOffsets[c.xBlock])];
        const std::size_t j = static_cast<std::size_t>(bipartite.zBlockOffsets[c.zBlock]);
        double delta = a * (ax + c.zCoef * z[j] - c.rhs);
        // Over-relaxation mixes in the z step, never the x side: the x step
        // has already used the duals of this iteration.
        if (relaxed) delta += (1.0 - alpha) * c.zCoef * dz[j];
        y[k] += delta;
        step2 += delta * delta;
    }
    const auto ns = bipartite.scalarCouplingCount();
    for (std::size_t t = 0; t < bipartite.blockCouplings.size(); ++t) {
        const BlockCoupling& c = bipartite.blockCouplings[t];
        const std::int32_t rows = bipartite.blockCouplingRows[t];
        double* yk = dualData(ns + static_cast<std::int32_t>(t));
        if (measureBlocks) std::copy(yk, yk + rows, scratch.begin());
        c.rhs->axpyCol(0, -a, 1.0, yk);
        if (c.xCoef) c.xCoef->multiplyDouble(xBlockData(c.xBlock), a, 1.0, yk, true);
        if (c.zCoef) {
            c.zCoef->multiplyDouble(zBlockData(c.zBlock), a, 1.0, yk, true);
            if (relaxed) c.zCoef->multiplyDouble(zStepData(c.zBlock), 1.0 - alpha, 1.0, yk, true);
        }
        if (measureBlocks)
            for (std::int32_t i = 0; i < rows; ++i) step2 += (yk[i] - scratch[i]) * (yk[i] - scratch[i]);
    }
    dualStepNorm = rho * std::sqrt(step2);
}

// out := A x(i) + B z(j) - R over the coupling's rows; with `measure` the
// squared norms of A x and B z are added up (the scratch vector holds each
// product in turn).
void AutoBGSolver::blockResidual(const BlockCoupling& c, double* out, bool measure) {
    const std::int32_t rows = c.rhs->rows;
    c.rhs->axpyCol(0, -1.0, 0.0, out);
    double* t = scratch.data();
    if (c.xCoef) {
        c.xCoef->multiplyDouble(xBlockData(c.xBlock), 1.0, 0.0, t, false);
        if (measure) axSquaredNorm += squares(t, rows);
        for (std::int32_t i = 0; i < rows; ++i) out[i] += t[i];
    }
    if (c.zCoef) {
        c.zCoef->multiplyDouble(zBlockData(c.zBlock), 1.0, 0.0, t, false);
        if (measure) bzSquaredNorm += squares(t, rows);
        for (std::int32_t i = 0; i < rows; ++i) out[i] += t[i];
    }
}

void AutoBGSolver::computePrimalResidual() {
    axSquaredNorm = 0.0;
    bzSquaredNorm = 0.0;
    for (std::size_t k = 0; k < bipartite.scalarCouplings.size(); ++k) {
        const ScalarCoupling& c = bipartite.scalarCouplings[k];
        const double u = c.xCoef * x[static_cast<std::size_t>(bipartite.xBlockOffsets[c.xBlock])];
        const double v = c.zCoef * z[static_cast<std::size_t>(bipartite.zBlockOffsets[c.zBlock])];
        axSquaredNorm += u * u;
        bzSquaredNorm += v * v;
        r[k] = v + u - c.rhs;
    }
    const auto ns = bipartite.scalarCouplingCount();
    for (std::size_t t = 0; t < bipartite.blockCouplings.size(); ++t)
        blockResidual(bipartite.blockCouplings[t],
                      r.data() + bipartite.rowOffsets[static_cast<std::size_t>(ns) + t], true);
}

void AutoBGSolver::computeDualResidual() {
    std::fill(s.begin(), s.end(), 0.0);
    for (const ScalarCoupling& c : bipartite.scalarCouplings)
        s[static_cast<std::size_t>(bipartite.xBlockOffsets[c.xBlock])] +=
            c.zCoef * c.xCoef * dz[static_cast<std::size_t>(bipartite.zBlockOffsets[c.zBlock])];
    for (const BlockCoupling& c : bipartite.blockCouplings) {
        if (!c.xCoef || !c.zCoef) continue;
        c.zCoef->multiplyDouble(zStepData(c.zBlock), 1.0, 0.0, scratch.data(), false);
        c.xCoef->multiplyTransDouble(scratch.data(), 1.0, 1.0,
                                     s.data() + bipartite.xBlockOffsets[static_cast<std::size_t>(c.xBlock)], false);
    }
    for (double& v : s) v *= rho;
}

void AutoBGSolver::refreshResiduals(std::int32_t endOf) {
    computePrimalResidual();
    primalResidual = std::sqrt(squares(r.data(), static_cast<std::int32_t>(r.size())));
    computeDualResidual();
    dualResidual = std::sqrt(squares(s.data(), static_cast<std::int32_t>(s.size())));
    residualsFresh = true;
    refreshedAt = endOf;
}

void AutoBGSolver::refreshObjectives() {
    double objective = 0.0;
    for (std::size_t k = 0; k < xValueOps.size(); ++k)
        objective += xValueOps[k](x.data() + xValueOffsets[k]);
    for (std::size_t k = 0; k < zValueOps.size(); ++k)
        objective += zValueOps[k](z.data() + zValueOffsets[k]);
    // The pieces are those of the equilibrated model: its objective is the
    // model's times the cost scale, and both objectives are reported in the
    // model's units.
    primalObjective = objective / scaling.objective;
    double penaltyTerm = 0.0;
    for (std::size_t k = 0; k < r.size(); ++k) penaltyTerm += (0.5 * r[k] + y[k]) * (rho * r[k]);
    almObjective = primalObjective + penaltyTerm / scaling.objective;
}

void AutoBGSolver::computeResidual() {
    const std::int32_t gap = std::max(params.statistics_info_collect_iter_gap, 1);
    const bool fresh = iter % stopGate == 0 || iter % gap == 0 || !residualsFresh;
    if (fresh) refreshResiduals(iter);
    refreshObjectives();
    if (params.using_spectral_radius_appr_method) bzStep = bzStepNorm();
    if (fresh) dualMetricValue = dualMetric();
}

// The stop test and the write-back come after the iteration counter has
// moved on: the iterate is the end state of iteration iter - 1.  Residuals
// kept from an earlier iteration would let the stop rules (or the reported
// objective) judge another point than the one handed back.
void AutoBGSolver::refreshIfStale() {
    if (residualsFresh && refreshedAt == iter - 1) return;
    refreshResiduals(iter - 1);
    dualMetricValue = dualMetric();
    refreshObjectives();
}

bool AutoBGSolver::checkTerminal() {
    // Recomputing the residuals for the stop rules is worth it only at the
    // marks (every stopGate iterations).  The frequent marks start where the
    // fixed ones would have placed the first after iteration 0: an iterate
    // that early can meet the tolerances of a nearly flat objective long
    // before it is near the optimum.
    if (iter % stopGate != 0 || (iter > 0 && iter < firstStopMark)) {
        residualsFresh = false;
        return false;
    }
    refreshIfStale();
    return ZORV::checkTerminal();
}

double AutoBGSolver::primalScale() const {
    return std::max({rhsNorm, std::sqrt(axSquaredNorm), std::sqrt(bzSquaredNorm)});
}

double AutoBGSolver::dualScale() const {
    double sum = 0.0;
    for (std::size_t k = 0; k < bipartite.scalarCouplings.size(); ++k) {
        const double v = y[k] * bipartite.scalarCouplings[k].xCoef;
        sum += v * v;
    }
    const auto ns = bipartite.scalarCouplingCount();
    for (std::size_t k = 0; k < bipartite.blockCouplings.size(); ++k) {
        const BlockCoupling& c = bipartite.blockCouplings[k];
        if (!c.xCoef) continue;
        c.xCoef->multiplyTransDouble(dualData(ns + static_cast<std::int32_t>(k)), 1.0, 0.0, scratch.data(), false);
        sum += squares(scratch.data(), c.xCoef->cols);
    }
    return rho * std::sqrt(sum);
}

double AutoBGSolver::bzStepNorm() const {
    double sum = 0.0;
    for (const ScalarCoupling& c : bipartite.scalarCouplings) {
        const double v = c.zCoef * dz[static_cast<std::size_t>(bipartite.zBlockOffsets[c.zBlock])];
        sum += v * v;
    }
    for (std::size_t k = 0; k < bipartite.blockCouplings.size(); ++k) {
        const BlockCoupling& c = bipartite.blockCouplings[k];
        if (!c.zCoef) continue;
        c.zCoef->multiplyDouble(zStepData(c.zBlock), 1.0, 0.0, scratch.data(), false);
        sum += squares(scratch.data(), bipartite.blockCouplingRows[k]);
    }
    return std::sqrt(sum);
}

double AutoBGSolver::dualMetric() const {
    double largest = 0.0;
    for (std::size_t k = 0; k < bipartite.scalarCouplings.size(); ++k) {
        const ScalarCoupling& c = bipartite.scalarCouplings[k];
        const double v = y[k] - c.zCoef * z[static_cast<std::size_t>(bipartite.zBlockOffsets[c.zBlock])];
        largest = std::max(largest, v * v);
    }
    const auto ns = bipartite.scalarCouplingCount();
    double* t = scratch.data();
    for (std::size_t k = 0; k < bipartite.blockCouplings.size(); ++k) {
        const BlockCoupling& c = bipartite.blockCouplings[k];
        const std::int32_t rows = bipartite.blockCouplingRows[k];
        const double* yk = dualData(ns + static_cast<std::int32_t>(k));
        if (c.zCoef)
            c.zCoef->multiplyDouble(zBlockData(c.zBlock), 1.0, 0.0, t, false);
        else
            std::fill(t, t + rows, 0.0);
        for (std::int32_t i = 0; i < rows; ++i) largest = std::max(largest, (yk[i] - t[i]) * (yk[i] - t[i]));
    }
    return std::sqrt(largest);
}

void AutoBGSolver::onPenaltyChanged(double oldRho, double newRho) {
    // The unscaled duals rho * y stay as they were.
    const double f = oldRho / newRho;
    for (double& v : y) v *= f;
    // The rescaled duals break the pair of states the next Anderson step
    // would use; start its history afresh.
    if (anderson) {
        anderson->reset();
        snapshotValid = false;
        andersonPending = false;
    }
}

// ---- Anderson acceleration ----
//
// At the start of every iteration the state (x, z, y) is copied to
// aaSnapshot; one iteration later the state is T(aaSnapshot).  At an
// acceleration iteration that pair goes to the workspace, whose
// extrapolated point becomes the state.  At the start of the following
// iteration the safeguard compares the step taken from that point with the
// residual of the pair and, when it grew, puts back the un-accelerated
// T(x) of the pair.

bool AutoBGSolver::andersonActive() const { return anderson && anderson->memory() >= 1; }

void AutoBGSolver::packState(std::vector<double>& out) const {
    std::copy(x.begin(), x.end(), out.begin());
    std::copy(z.begin(), z.end(), out.begin() + static_cast<std::ptrdiff_t>(x.size()));
    std::copy(y.begin(), y.end(), out.begin() + static_cast<std::ptrdiff_t>(x.size() + z.size()));
}

void AutoBGSolver::unpackState(const std::vector<double>& in) {
    auto it = in.begin();
    std::copy(it, it + static_cast<std::ptrdiff_t>(x.size()), x.begin());
    it += static_cast<std::ptrdiff_t>(x.size());
    std::copy(it, it + static_cast<std::ptrdiff_t>(z.size()), z.begin());
    it += static_cast<std::ptrdiff_t>(z.size());
    std::copy(it, it + static_cast<std::ptrdiff_t>(y.size()), y.begin());
}

void AutoBGSolver::andersonSafeguard() {
    andersonPending = false;
    packState(aaCurrent);
    if (anderson->safeguard(aaCurrent.data(), aaBackup.data()) >= 0) return;
    unpackState(aaCurrent);
    andersonNorm = 0.0;
    snapshotValid = false;
    if (params.verbose_level < 1) kp::logOut() << "[Anderson] Safeguard rejected at iter=" << iter << std::endl;
}

void AutoBGSolver::andersonApply() {
    packState(aaCurrent);
    andersonNorm = anderson->apply(aaCurrent.data(), aaSnapshot.data());
    if (!(andersonNorm > 0.0)) return;
    aaBackup = aaCurrent;
    unpackState(aaCurrent);
    andersonPending = true;
    if (params.verbose_level <= 0)
        kp::logOut() << "[Anderson] Applied at iter=" << iter << ", norm=" << andersonNorm << std::endl;
}

void AutoBGSolver::beforeIteration() {
    ZORV::beforeIteration();
    if (iter > 0 && iter % stopGate == 0) residualsFresh = false;
    if (!andersonActive()) return;
    if (andersonPending) andersonSafeguard();
    const std::int32_t interval = std::max(params.anderson_acceleration_interval, 1);
    if (snapshotValid && iter > 0 && iter % interval == 0) andersonApply();
    packState(aaSnapshot);
    snapshotValid = true;
}

}  // namespace kp
