// kp::ZORV: the solver base with residual bookkeeping, stop rules,
// accelerators, metrics and the iteration loop with its console log.
//
// Every solver of the library derives from it.  A derived solver writes
// primalResidual .. dualMetricValue in computeResidual and supplies the
// scales of the stop tolerances and the penalty-change hook; the rest —
// the history rings, the stop rules, the optimize callback, the log and the
// limits — lives here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Model/ZORV/admm/DecomposeSolver.h"
#include "Model/ZORV/admm/HistoryRing.h"
#include "Model/ZORV/admm/ZORVAccelerator.h"
#include "Model/ZORV/verdicts/TerminalCheckers.h"
#include "runtime/IterationLog.h"

namespace kp {

// Also the host of its own parameter strategies: the rules read the rings,
// residuals and tolerances through the StrategyHost view.
class ZORV : public DecomposeSolver, public StrategyHost {
public:
    ZORV();
    ~ZORV() override;

    // Bookkeeping: residuals, accelerators, then the rings.
    void updateIterationInfo() override;
    // The optimize callback when the caller set one, else the strategies.
    void beforeIteration() override;
    // Metrics and hyper-parameters by name, case-insensitive.
    bool getValue(const std::string& name, double& value) const override;
    // What the callback and the iteration log show of a metric: getValue's
    // value with the objectives in the caller's units and sense (the stop
    // rules read getValue, the objective of the scaled model).
    bool getReportedValue(const std::string& name, double& value) const;
    // The metric a name selects, found once for a value asked every pass
    // (the log's columns): -1 for a name getValue does not know.
    static int metricIndex(const std::string& name);
    // getReportedValue of the metric metricIndex found (false for -1).
    bool reportedMetric(int index, double& value) const;
    bool setValue(const std::string& name, double value) override;
    // The first stop rule with a non-zero verdict sets `status`.
    bool checkTerminal() override;
    // After the first refused success of a solve: rho times
    // kRefusedSuccessRhoFactor (within max_rho and the update bound) when
    // penalty adaptation is on and no optimize callback steers the
    // parameters.
    void onSuccessRefused() override;
    static constexpr double kRefusedSuccessRhoFactor = 3.0;

    virtual std::int32_t solveAll();
    // The primal residual or objective ended NaN, or the residual grew to
    // 1e30 or beyond.
    bool hasDiverged() const override;
    virtual void exportX(double* buffer);
    virtual void exportZ(double* buffer);
    virtual std::int32_t primalResidualSize() const;
    virtual std::int32_t dualResidualSize() const;
    virtual std::vector<double> getX() const;
    virtual std::vector<double> getZ() const;
    virtual std::pair<std::vector<double>, std::vector<double>> getXZ() const;
    virtual void setX(const std::vector<double>& x);
    virtual void setZ(const std::vector<double>& z);
    virtual double primalScale() const = 0;
    virtual double dualScale() const = 0;
    virtual double bzStepNorm() const;
    virtual double dualMetric() const;
    virtual void onPenaltyChanged(double oldRho, double newRho) = 0;

    // The main loop; `report` has been prepared (SolveReport::prepare).
    void runIterations(SolverParams& runParams, const std::vector<LogColumnSpec>& columns, SolveReport& report);

    // For a derived setup(): initial rho and alpha, fresh rings of the
    // configured length, and a collection gap no wider than the print gap.
    void prepareIteration();
    void setRho(double newRho);
    void setAlpha(double newAlpha);
    double primalStopTol() const;
    double dualStopTol() const;
    // Both residuals within their tolerances and the objective within
    // sub_opt_gap of the augmented Lagrangian.  A solver that can judge its
    // iterate in the caller's units overrides it.
    virtual bool isOptimal() const;
    // A stop rule's answer SOLVE_UNBOUNDED is evidence (a falling objective)
    // that needs a certificate before it is believed: true when the point as
    // it would be written back shows a direction along which the caller's
    // model falls without bound (`unboundednessCheck`).  Without a check,
    // never.
    virtual bool confirmsUnboundedness();
    // Whether the iterates show a certificate of infeasibility: a direction
    // of the multipliers that separates the constraints' sets.  A solver
    // that cannot read one answers false.
    virtual bool showsInfeasibilityCertificate() const;
    // The first iterate whose objective reached -1e30 (or -infinity), as it
    // would be written back; kept only when there is an unboundedness check.
    std::unique_ptr<KPSolution> runawayPoint;
    void noteRunaway();

    // The caller's callback once (see OptimizeCallback).
    void runHyperCallback();
    // The "rho" and "alpha" strategies, bounded by the update counts and
    // the minimum distance between updates.
    void adaptParameters();
    bool proposeRho(double& value, std::string& by);
    bool proposeAlpha(double& value, std::string& by);

    // StrategyHost.
    const SolverParams& strategyParams() const override;
    std::int32_t currentIteration() const override;
    double currentRho() const override;
    double currentAlpha() const override;
    bool modelIsNonconvex() const override;
    double lastDualStepNorm() const override;
    double lastBzStep() const override;
    double primalStopTolerance() const override;
    double dualStopTolerance() const override;
    std::int32_t historyCount(History h) const override;
    double historyMean(History h, std::int32_t n) const override;
    double historyMax(History h, std::int32_t n) const override;
    double historyMin(History h, std::int32_t n) const override;
    std::int32_t rhoUpdateTally() const override;
    std::int32_t alphaUpdateTally() const override;
    std::int32_t lastRhoChangeIteration() const override;
    std::int32_t lastAlphaChangeIteration() const override;
    void changeRho(double newRho) override;
    void changeAlpha(double newAlpha) override;

    std::vector<std::unique_ptr<TerminalChecker>> terminalCheckers;
    std::vector<std::unique_ptr<ZORVAccelerator>> accelerators;
    std::int32_t rhoUpdateCount = 0;
    std::int32_t alphaUpdateCount = 0;
    double primalResidual = 0.0;
    double dualResidual = 0.0;
    double primalObjective = 0.0;
    double almObjective = 0.0;
    double dualMetricValue = 0.0;
    HistoryRing primalResidualHistory;
    HistoryRing dualResidualHistory;
    HistoryRing primalObjectiveHistory;
    HistoryRing almObjectiveHistory;
    HistoryRing rhoHistory;
    HistoryRing dualMetricRatioHistory;
    double dualStepNorm = 0.0;
    double bzStep = 0.0;
    double rhsNorm = 0.0;
    double axSquaredNorm = 0.0;
    double bzSquaredNorm = 0.0;
    double rho = 1.0;
    bool nonconvex = false;
    double alpha = 1.0;
    double dualStepFactor = 1.0;
    std::int32_t lastRhoUpdateIter = 0;
    std::int32_t lastAlphaUpdateIter = 0;

private:
    void resetRings();
    const HistoryRing& ring(History h) const;
};

}  // namespace kp
