// A kp::ZORV whose sub-problems and residuals are tiny scripted stand-ins,
// so the loop, the stop rules and the bookkeeping can be watched without a
// real model.  With no model the stop tolerances are rel_epsilon * 1.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Model/ZORV/SolveSummary.h"
#include "Model/ZORV/admm/ZORV.h"
#include "runtime/SolveStatus.h"

namespace zorvtest {

class StandInSolver : public kp::ZORV {
public:
    // Residuals and objectives at a given iteration (default: far from
    // converged, so no stop rule fires).
    std::function<void(StandInSolver&)> script = [](StandInSolver& s) {
        s.primalResidual = 1.0;
        s.dualResidual = 1.0;
        s.primalObjective = 10.0;
        s.almObjective = 20.0;
    };
    // Status of the one sub-problem at a given iteration.
    std::function<std::int32_t(std::int32_t iter)> subStatus = [](std::int32_t) { return kp::SOLVE_OPT_SUCCESS; };
    std::int32_t setupStatus = 0;
    bool gateOf25 = true;  // consult the stop rules only at iteration 0 and every 25th

    std::vector<std::int32_t> residualIters;   // iter at each computeResidual
    std::vector<std::int32_t> checkIters;      // iter at each checkTerminal
    std::vector<std::pair<double, double>> penaltyChanges;
    std::vector<double> x = {1.0, 2.0}, z = {3.0};
    // What showsInfeasibilityCertificate answers.
    bool certificate = false;
    bool showsInfeasibilityCertificate() const override { return certificate; }
    int writeBacks = 0;

    std::int32_t setup() override {
        prepareIteration();
        addFunctionSolver(0, 0, &StandInSolver::subProblem);
        return setupStatus;
    }
    void computeResidual() override {
        residualIters.push_back(iter);
        script(*this);
    }
    bool checkTerminal() override {
        checkIters.push_back(iter);
        if (gateOf25 && iter % 25 != 0) return false;
        return kp::ZORV::checkTerminal();
    }
    void writeBackSolution() override {
        ++writeBacks;
        solution.primalObjective = primalObjective;
        solution.dualObjective = almObjective;
        solution.primalGap = primalResidual;
        solution.dualGap = dualResidual;
    }
    void printSummary(std::ostream& out, const kp::Model* m, const SolveReport& report) override {
        kp::printSolveSummary(out, report, m);
    }
    double primalScale() const override { return 1.0; }
    double dualScale() const override { return 1.0; }
    void onPenaltyChanged(double oldRho, double newRho) override { penaltyChanges.emplace_back(oldRho, newRho); }
    std::vector<double> getX() const override { return x; }
    std::vector<double> getZ() const override { return z; }
    void setX(const std::vector<double>& v) override { x = v; }
    void setZ(const std::vector<double>& v) override { z = v; }

    static std::int32_t subProblem(kp::DecomposeSolver* owner, std::int32_t) {
        auto* self = static_cast<StandInSolver*>(owner);
        return self->subStatus(self->iter);
    }
};

// Run parameters for the stand-in: quiet unless asked, the limits given.
inline SolverParams quietParams(std::int32_t iterLimit, std::int32_t verbose = 3) {
    SolverParams p;
    p.iter_num_limit = iterLimit;
    p.iter_time_limit = 1000.0;
    p.verbose_level = verbose;
    p.iter_print_iter_gap = 1000;
    p.iter_num_per_print_header = 20;
    p.print_precision = 2;
    p.statistics_info_collect_iter_gap = 5;
    p.iter_metric_history_store_length = 30;
    p.adjust_constr_penalty_para = false;
    p.using_over_relaxation = false;
    p.init_constr_penalty = 1.0;
    p.abs_epsilon = 1e-6;
    p.rel_epsilon = 1e-6;
    p.sub_opt_gap = 1e-4;
    return p;
}

}  // namespace zorvtest
