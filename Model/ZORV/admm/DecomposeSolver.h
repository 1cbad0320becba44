// kp::DecomposeSolver: the base of every iterative solver of the library.
//
// It owns what does not depend on how a solver represents its iterate: the
// copy of the run parameters, the presolve pipeline and its undoing, the
// sub-problem blocks, the parameter strategies, the step with its timing
// and the hand-over of the result into a kp::KPSolution.  One solve uses one
// object on the caller's thread:
//
//     configure(model, params)  ->  runIterations(...)  ->  finalize()
//
// A derived solver supplies the arithmetic (setup, computeResidual,
// checkTerminal, writeBackSolution).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/admm/ParameterStrategies.h"
#include "Model/ZORV/bipartite/SubSolver.h"
#include "runtime/SolverParams.h"

struct SolveReport;

namespace kp {

class Model;
class ModelTransfer;

// The last word on a success: given the point as the solve would hand it
// out, the status the solve ends with — SOLVE_OPT_SUCCESS when the point
// is a solution of the caller's own model, another verdict the point proves
// (SOLVE_UNBOUNDED), or 0 when the point is not good enough yet.  The solve
// driver sets one; without it every success the stop rules find stands.
using SuccessCheck = std::function<std::int32_t(const KPSolution& point)>;

class DecomposeSolver {
public:
    DecomposeSolver();
    DecomposeSolver(const DecomposeSolver&) = delete;
    DecomposeSolver& operator=(const DecomposeSolver&) = delete;
    virtual ~DecomposeSolver();

    virtual void updateIterationInfo();
    virtual void printSummary(std::ostream& out, const Model* modelCopy, const SolveReport& report);
    virtual void saveWarmStart();
    virtual void restoreWarmStart();
    virtual void beforeIteration();
    virtual bool getValue(const std::string& name, double& value) const;
    virtual bool setValue(const std::string& name, double value);
    virtual std::int32_t setup() = 0;
    virtual void computeResidual() = 0;
    virtual bool checkTerminal() = 0;
    virtual void writeBackSolution();
    // Called when the success check turned down a success the stop rules
    // found: the solver's own tests held, the caller's rows did not (by
    // default nothing happens).
    virtual void onSuccessRefused();
    // Runs the blocks in order; 1 when every sub-problem succeeded, else the
    // first failing status.  iter_sub_solve_method 1 runs the sub-solvers of
    // a block of two or more on the process-wide pool.
    virtual std::int32_t solveSubProblems();

    // Stores the model (not owned), copies the parameters, iter := 0 and
    // returns initialize(): 0 when ready, else the status that ends the
    // solve before the loop.
    std::int32_t configure(Model* model, const SolverParams& params);
    // Drops strategies switched off by a false "ParameterStrategy" option,
    // runs every presolve step not switched off by a false "ModelTransfer"
    // option (a non-zero result is returned at once), then setup().
    std::int32_t initialize();
    // One iteration: the pre-iteration hook, the sub-problems, the
    // bookkeeping every k-th iteration (k = statistics_info_collect_iter_gap).
    // 1 when the iteration counted, else the failing sub-problem's status.
    std::int32_t step();
    // The stop rules, consulted after every k-th iteration only.  A success
    // they find ends the loop with the verdict of `successCheck` on the
    // point as it would be written back; a verdict of 0 sets the status
    // back to 0 and the iteration goes on (within the loop's iteration and
    // time budgets).
    bool stopTest();
    // The point finalize() would hand out now: currentPoint(), then every
    // applied presolve step undone, last to first.
    KPSolution pointAsWrittenBack();
    // The solver's own solution record of the current iterate, as
    // writeBackSolution() would fill it, without ending the solve; the base
    // runs the write-back and puts `solution` back as it was.  A solver
    // whose write-back tears its state down overrides it.
    virtual KPSolution currentPoint();
    // Writes back and undoes the applied presolve steps when the status
    // carries a solution, scales the objectives, maps an unbounded or
    // out-of-domain result to its status and fills status, seconds and
    // iterations of `solution`.
    void finalize();

    // Takes ownership; the list of `parameter` is kept in descending
    // priority, equal priorities in insertion order.
    void addStrategy(const std::string& parameter, std::unique_ptr<ParameterStrategy> strategy);
    // Appends a function sub-solver to block `block`, creating the blocks
    // up to it.
    void addFunctionSolver(std::int32_t block, std::int32_t id, SubProblemFunction callback);
    // Appends a presolve step (pipeline order).
    void addTransform(std::shared_ptr<ModelTransfer> step);

    KPSolution solution;
    std::int32_t iter = 0;
    double stepSeconds = 0.0;
    Model* model = nullptr;  // not owned
    std::int32_t status = 0;
    SolverParams params;
    std::vector<std::vector<std::shared_ptr<SubSolver>>> subProblemBlocks;
    StrategyRegistry strategies;
    // Opaque here; reached through ModelHandOff.h.
    std::vector<std::shared_ptr<ModelTransfer>> transforms;
    SuccessCheck successCheck;
    // Asked every kInfeasibilityProbeGap iterations while no stop rule has
    // fired, on the point as it would be written back: a non-zero verdict
    // (SOLVE_INFEASIBLE) ends the loop with it.  Unset: never asked.
    SuccessCheck infeasibilityCheck;
    static constexpr std::int32_t kInfeasibilityProbeGap = 250;
    // Asked when a stop rule answers SOLVE_UNBOUNDED, on the point as it
    // would be written back: SOLVE_UNBOUNDED confirms it, anything else
    // refuses it.  Unset: every such answer is refused.
    SuccessCheck unboundednessCheck;
    // How the check went in this solve: its calls, the successes it turned
    // down, the iteration of the first success claimed (-1: none) and the
    // seconds it took.
    std::int32_t successChecks = 0;
    std::int32_t successesRefused = 0;
    std::int32_t firstClaimedSuccess = -1;
    double successCheckSeconds = 0.0;

private:
    std::int32_t runBlocksInSequence();
    std::int32_t runBlocksOnPool();
    void removeSwitchedOffStrategies();
    std::int32_t runPresolve();
    // True when the run's figures show it diverged (none by default).
    virtual bool hasDiverged() const { return false; }
    void markDivergedRun();
    std::int32_t confirmSuccess();
    bool probeInfeasibility();
    void applyFinalStatusRules();
    std::int32_t collectionGap() const;
};

}  // namespace kp
