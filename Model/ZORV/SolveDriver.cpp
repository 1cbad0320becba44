#include "Model/ZORV/SolveDriver.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/ObjectiveScaling.h"
#include "Model/ZORV/SolveSummary.h"
#include "Model/ZORV/SteadyClock.h"
#include "Model/ZORV/admm/SolverMetrics.h"
#include "Model/ZORV/admm/ZORV.h"
#include "Model/ZORV/graphform/GraphFormRoad.h"
#include "Model/ZORV/verdicts/CallerRowsCheck.h"
#include "runtime/CallDeadline.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolveStop.h"

namespace kp {

std::int32_t stopStatusOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NaNFoundError&) {
        return SOLVE_NAN_FOUND;
    } catch (...) {
        return SOLVE_EXCEPT_ERROR;
    }
}

namespace {

thread_local SuccessCheckFigures latestFigures;

void recordFigures(const ZORV& solver, double runSeconds) {
    latestFigures = {solver.successChecks, solver.successesRefused, solver.firstClaimedSuccess,
                     solver.iter,          solver.successCheckSeconds, runSeconds};
}

}  // namespace

const SuccessCheckFigures& lastSuccessCheckFigures() { return latestFigures; }

std::vector<std::string> solveColumnNames(const SolverParams& params) {
    std::vector<std::string> names = {kMetricPrimalObj, kMetricAlmObj, kMetricPrimalInf, kMetricDualInf};
    if (params.log_penalty_columns) {
        names.emplace_back(kMetricRho);
        names.emplace_back(kMetricAlpha);
    }
    return names;
}

void runSolver(SolveReport& report, Model* model, ZORV& solver, SolverParams& params,
               const std::vector<LogColumnSpec>& columns) {
    report = SolveReport();
    latestFigures = SuccessCheckFigures();
    const double t0 = steadySeconds();
    const bool printing = params.verbose_level <= 2;
    // Taken before presolve rewrites the model, for the summary's residual;
    // a run that prints no summary needs no copy.
    const std::shared_ptr<Model> held = printing && modelKeepsForReport(model) ? copyModelForReport(model) : nullptr;

    if (const std::int32_t r = solver.configure(model, params); r != 0) {
        report.status = r;
        if (printing) kp::logOut() << solveStatusName(r) << std::endl;
        return;
    }
    report.prepare(params, columns);
    try {
        solver.runIterations(params, columns, report);
    } catch (const TimeLimitReached&) {
        // A pass met the call's deadline (a factorisation it would not
        // start): the run ends at the limit with the iterate it has.
        report.status = solver.status = SOLVE_MAX_TIME;
    } catch (...) {
        // No point comes back; the record says why the run stopped.
        report.solution = std::make_shared<KPSolution>();
        report.solution->failure = failureText(std::current_exception());
        report.status = stopStatusOf(std::current_exception());
        return;
    }
    solver.finalize();
    report.solution = std::make_shared<KPSolution>(solver.solution);
    // Finalisation may have turned a success into another verdict, or a
    // point-carrying stop (an iteration limit) into a run without a point
    // (a diverged one): the report must not promise values that are not there.
    if (report.status == SOLVE_OPT_SUCCESS ||
        (isSolutionUsable(report.status) && !isSolutionUsable(solver.status)))
        report.status = solver.status;
    // The whole optimize call when it runs under a deadline.
    report.totalSeconds = std::max(steadySeconds() - t0, callSecondsElapsed());
    recordFigures(solver, report.totalSeconds);
    if (!printing) return;
    if (params.hold_summary)
        report.solution->heldSummary = std::make_shared<const SolveSummary>(closingSummary(report, held.get()));
    else
        solver.printSummary(kp::logOut(), held.get(), report);
}

void runAutoBGSolver(SolveReport& report, RawModel& model, ZORV& solver, SolverParams& params,
                     const std::vector<LogColumnSpec>& columns) {
    runSolver(report, asModel(&model), solver, params, columns);
}

KPSolution solutionOfRun(const SolveReport& report) {
    KPSolution out = report.solution ? *report.solution : KPSolution();
    out.status = report.status;
    out.seconds = report.totalSeconds;
    return out;
}

SolverParams solveParamsFor(bool nonConvex, const SolverParams& params) {
    SolverParams out(params);
    if (nonConvex) out.init_constr_penalty = std::min(out.init_constr_penalty, 1.0);
    return out;
}

KPSolution solveModel(SolveInput& input, const SolverParams& params) {
    // Method 1 takes the graph-form road; a model without that form ends
    // there with SOLVE_PRE_FAILURE.  No model means nothing to solve.
    if (params.solve_method == 1) return solveGraphForm(input, params, graphFormRunner());
    if (params.solve_method != 0) return KPSolution();
    if (input.rawModel == nullptr) {
        KPSolution none;
        none.status = SOLVE_ERROR;
        return none;
    }
    std::unique_ptr<ZORV> solver = makeBipartiteSolver();
    SolverParams runParams = solveParamsFor(rawModelHasNonConvexPiece(*input.rawModel), params);
    const std::vector<LogColumnSpec> columns = makeLogColumns(solveColumnNames(runParams));
    const std::shared_ptr<RawModel> copy = copyRawModel(*input.rawModel);
    scaleObjective(*copy, objectiveScaleFactor(*copy));
    // The copy is presolved in place; the input's model stays the caller's,
    // and a success is judged on it.
    const auto rows = std::make_shared<const CallerRows>(*input.rawModel);
    solver->successCheck = callerRowsCheck(rows, runParams.abs_epsilon, runParams.rel_epsilon);
    solver->infeasibilityCheck = callerInfeasibilityCheck(rows, runParams.abs_epsilon, runParams.rel_epsilon);
    solver->unboundednessCheck = callerUnboundednessCheck(rows, runParams.abs_epsilon, runParams.rel_epsilon);
    SolveReport report;
    runAutoBGSolver(report, *copy, *solver, runParams, columns);
    return solutionOfRun(report);
}

}  // namespace kp
