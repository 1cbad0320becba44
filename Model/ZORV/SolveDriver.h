// The solve driver: where a SolveInput from the model store enters the
// solving engine and a kp::KPSolution comes back.
//
// solveModel picks the solver by solve_method (0: the bipartite-block
// solver on a private copy of the raw model; 1: the graph-form road,
// GraphFormRoad.h; any other value solves nothing and returns an empty
// solution).  Each run is wrapped in a
// SolveReport that times it, collects the iteration log and decides the
// reported status.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/SolveInput.h"
#include "runtime/IterationLog.h"
#include "runtime/SolveReport.h"
#include "runtime/SolverParams.h"

namespace kp {

class Model;
class RawModel;
class ZORV;

KPSolution solveModel(SolveInput& input, const SolverParams& params);

// The run parameters of a bipartite-block solve: a copy of `params` whose
// init_constr_penalty is at most 1 when some objective piece is not convex
// (large penalties make such models jump between local minima).
// (rawModelHasNonConvexPiece tells.)
SolverParams solveParamsFor(bool hasNonConvexPiece, const SolverParams& params);

// The iteration-log columns of a run: PRIMAL_OBJ, ALM_OBJ, PRIMAL_INF,
// DUAL_INF, then RHO and ALPHA when log_penalty_columns is set.
std::vector<std::string> solveColumnNames(const SolverParams& params);

// One configured run of `solver` on `model`, filling `report`: configure
// (a failure ends the run with that status, its name printed), prepare,
// the loop (an exception becomes SOLVE_EXCEPT_ERROR, or SOLVE_NAN_FOUND
// for kp::NaNFoundError, with its text in the solution's `failure`, and
// skips the rest),
// finalize, the solution copy, the total time and the summary.
void runSolver(SolveReport& report, Model* model, ZORV& solver, SolverParams& params,
               const std::vector<LogColumnSpec>& columns);
void runAutoBGSolver(SolveReport& report, RawModel& model, ZORV& solver, SolverParams& params,
                     const std::vector<LogColumnSpec>& columns);

// The status a run stopped by `error` ends with: SOLVE_NAN_FOUND for a
// kp::NaNFoundError, SOLVE_EXCEPT_ERROR for anything else.
std::int32_t stopStatusOf(std::exception_ptr error);

// How the final check of a success went in the latest run on this thread:
// its calls, the successes it turned down, the iteration of the first
// success the stop rules claimed (-1: none), the run's iterations, and the
// seconds of the check and of the whole run.  For benchmarks and tests.
struct SuccessCheckFigures {
    std::int32_t checks = 0;
    std::int32_t refused = 0;
    std::int32_t firstClaim = -1;
    std::int32_t iterations = 0;
    double checkSeconds = 0.0;
    double runSeconds = 0.0;
};
const SuccessCheckFigures& lastSuccessCheckFigures();

// What a run hands back: its solution (empty when none was copied) with
// the report's status and total seconds.
KPSolution solutionOfRun(const SolveReport& report);

}  // namespace kp
