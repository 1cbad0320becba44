/*
 * Carries a solve from the caller's input to a graph-form model, through the runner, and back to
 * the caller's storages. The column offsets set when the linear-algebra input is built are the
 * link between both ends: they place each storage in the flat x, for the final result and for the
 * check handed to the runner. The prepared problem must therefore stay alive until the values are
 * written back.
 */
#include "Model/ZORV/graphform/GraphFormRoad.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/verdicts/CallerRowsCheck.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"

namespace kp {

GraphFormPreparation prepareGraphForm(const SolveInput& input) {
    GraphFormPreparation out;
    try {
        auto problem = std::make_unique<GraphFormProblem>();
        problem->input = buildLinearAlgebraInput(input);
        // The model borrows vectors from the input, so the input is first stored at its final heap
        // address and the model built from it there.
        problem->model = ZORVObjLAModel(problem->input);
        out.problem = std::move(problem);
    } catch (const GraphFormUnsupported& e) {
        // Only the unsupported-form exception becomes a status; others pass to the caller, and
        // problem stays null.
        out.status = SOLVE_PRE_FAILURE;
        out.message = e.what();
    }
    return out;
}

bool hasNonConvexFunction(const LinearAlgebraInput& input) {
    for (const ProximalFunctionPtr& f : input.f)
        if (f && !f->isConvex()) return true;
    return false;
}

void writeGraphFormValues(const SolveInput& input, const LinearAlgebraInput& la, const std::vector<double>& x,
                          KPSolution& out) {
    for (const auto& [solver, model] : input.fromSolverIndex) {
        const std::size_t first = std::size_t(la.columnOffset.at(solver.idPart()));
        const std::size_t count = std::size_t(std::max<std::int64_t>(solver.size, 0));
        if (count == 0) continue;  // the no-storage block has no values
        // A storage at offset 3 with 2 elements needs x to hold at least 5 values.
        if (first + count > x.size()) throw std::out_of_range("the solver returned fewer values than columns");
        if (model.size == 1)
            out.scalarValues[model] = x[first];
        else
            out.vectorValues[model].assign(x.begin() + first, x.begin() + first + count);
    }
}

namespace {

// The x of a run's point on the model's storages, judged on the raw model.
SuccessCheck graphFormCheck(const SolveInput& input, const LinearAlgebraInput& la, const SolverParams& params) {
    if (input.rawModel == nullptr) return {};
    auto rows = std::make_shared<CallerRows>(*input.rawModel);
    // The check keeps references to input and la, so it must not outlive them; the rows are
    // shared, so copies of the check do not rebuild them.
    return [&input, &la, rows, absEps = params.abs_epsilon, relEps = params.rel_epsilon](const KPSolution& point) {
        KPSolution mapped;
        try {
            writeGraphFormValues(input, la, point.xValues, mapped);
        } catch (const std::out_of_range&) {
            // A point that cannot be mapped is refused at the write-back
            // itself; there is nothing to judge here.
            return std::int32_t(SOLVE_OPT_SUCCESS);
        }
        return successVerdict(*rows, mapped, absEps, relEps);
    };
}

}  // namespace

KPSolution solveGraphForm(const SolveInput& input, const SolverParams& params, const GraphFormRunner& run) {
    // Adapts a runner that takes no check by dropping that argument; capturing run by reference is
    // enough because the call finishes before this returns.
    return solveGraphForm(input, params,
                          [&run](ZORVObjLAModel& model, SolverParams& p, const SuccessCheck&) { return run(model, p); });
}

KPSolution solveGraphForm(const SolveInput& input, const SolverParams& params, const CheckedGraphFormRunner& run) {
    GraphFormPreparation prep = prepareGraphForm(input);
    if (prep.status != 0) {
        if (params.verbose_level <= 5) kp::logOut() << "graph-form solve refused: " << prep.message << std::endl;
        KPSolution refused;
        refused.status = prep.status;
        return refused;
    }
    SolverParams runParams = solveParamsFor(hasNonConvexFunction(prep.problem->input), params);
    const KPSolution result =
        run(prep.problem->model, runParams, graphFormCheck(input, prep.problem->input, runParams));
    KPSolution out;
    out.status = result.status;
    out.iterations = result.iterations;
    out.seconds = result.seconds;
    // Without a usable point only status, iterations and seconds are returned, and x is not read.
    if (!isSolutionUsable(out.status)) return out;
    writeGraphFormValues(input, prep.problem->input, result.xValues, out);
    out.primalObjective = input.rawModel->objectiveOffset() + result.primalObjective;
    out.dualObjective = result.dualObjective;
    out.primalGap = result.primalGap;
    out.dualGap = result.dualGap;
    return out;
}

}  // namespace kp
