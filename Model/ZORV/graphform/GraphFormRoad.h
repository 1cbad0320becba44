// The graph-form road of a solve (solve method 1) up to and after the
// solver: the linear-algebra input and model built from a SolveInput, the
// refusal of models that have no such form, and the mapping of the solver's
// flat x vector back onto the model's storages.
//
// The solver itself is handed in as a runner, which configures and runs a
// scalar proximal solver on the model and returns its run's solution
// (status, iterations, seconds, xValues with one value per column of the
// model's x side, primalObjective and the gaps).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/admm/DecomposeSolver.h"
#include "Model/ZORV/graphform/LinearAlgebraInput.h"
#include "Model/ZORV/graphform/ObjLAModel.h"

class SolverParams;
struct SolveInput;

namespace kp {

// The input and the model built from it (the model borrows the input's
// vectors, so the two stay together).
struct GraphFormProblem {
    LinearAlgebraInput input;
    ZORVObjLAModel model;
};

struct GraphFormPreparation {
    // 0 when the problem is ready, SOLVE_PRE_FAILURE when the model has no
    // graph form (`message` says why).
    int status = 0;
    std::string message;
    std::unique_ptr<GraphFormProblem> problem;
};

GraphFormPreparation prepareGraphForm(const SolveInput& input);

// Some function of the input's f is not convex.
bool hasNonConvexFunction(const LinearAlgebraInput& input);

// The values of every storage of the model, read from the columns that the
// build gave its elements: one-element storages into scalarValues, larger
// ones into vectorValues (storage order).
void writeGraphFormValues(const SolveInput& input, const LinearAlgebraInput& la, const std::vector<double>& x,
                          KPSolution& out);

using GraphFormRunner = std::function<KPSolution(ZORVObjLAModel& model, SolverParams& params)>;
// A runner that also takes the check a success must pass (DecomposeSolver's
// successCheck), judged on the flat x of the model's solution.
using CheckedGraphFormRunner =
    std::function<KPSolution(ZORVObjLAModel& model, SolverParams& params, const SuccessCheck& check)>;

// The whole road: prepare (a refusal returns SOLVE_PRE_FAILURE, its reason
// printed unless the run is silent), the run parameters (penalty capped at
// 1 for non-convex functions), the run, and the solution on the model's
// storages with the raw model's objective offset added.
// The checked form hands the runner the final check of a success: the
// run's x mapped onto the model's storages must hold the raw model's
// constraints (CallerRowsCheck.h).
KPSolution solveGraphForm(const SolveInput& input, const SolverParams& params, const GraphFormRunner& run);
KPSolution solveGraphForm(const SolveInput& input, const SolverParams& params, const CheckedGraphFormRunner& run);

// The runner of solve method 1 (GraphFormRunner.cpp): a
// kp::ScalarProximalSolver run (ScalarProximalSolver.h).
CheckedGraphFormRunner graphFormRunner();

}  // namespace kp
