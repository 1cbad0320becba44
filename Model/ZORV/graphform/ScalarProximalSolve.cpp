// Solve method 1: a kp::ScalarProximalSolver run under the driver's run
// wrapper, for the graph-form road.
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/graphform/ObjLAModel.h"
#include "Model/ZORV/graphform/ScalarProximalSolver.h"
#include "runtime/SolveReport.h"

namespace kp {

void runScalarProximalSolver(SolveReport& report, ZORVObjLAModel& model, ZORV& solver, SolverParams& params,
                             const std::vector<LogColumnSpec>& columns) {
    runSolver(report, &model, solver, params, columns);
}

// The solver and the report live only for this call, so the solution is taken from the report
// before both go out of scope. The log columns are worked out from params first, because the run
// takes them as a finished list.
KPSolution runScalarProximal(ZORVObjLAModel& model, SolverParams& params, const SuccessCheck& check) {
    ScalarProximalSolver solver;
    solver.successCheck = check;
    const std::vector<LogColumnSpec> columns = makeLogColumns(solveColumnNames(params));
    SolveReport report;
    runScalarProximalSolver(report, model, solver, params, columns);
    return solutionOfRun(report);
}

}  // namespace kp
