#include "Model/ZORV/admm/DecomposeSolver.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/SteadyClock.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/presolve/PresolveEndHook.h"
#include "runtime/CallDeadline.h"
#include "runtime/SolveStatus.h"
#include "runtime/ThreadPool.h"

namespace kp {

namespace {

constexpr double kHugeObjective = 1e30;

bool switchedOff(const SolverParams& params, const char* category, const std::string& name) {
    return params.options.hasBool(category, name.c_str()) && !params.options.getBool(category, name.c_str());
}

}  // namespace

DecomposeSolver::DecomposeSolver() = default;
DecomposeSolver::~DecomposeSolver() = default;

void DecomposeSolver::updateIterationInfo() { computeResidual(); }
void DecomposeSolver::printSummary(std::ostream&, const Model*, const SolveReport&) {}
void DecomposeSolver::saveWarmStart() {}
void DecomposeSolver::restoreWarmStart() {}
void DecomposeSolver::beforeIteration() {}
bool DecomposeSolver::getValue(const std::string&, double&) const { return false; }
bool DecomposeSolver::setValue(const std::string&, double) { return false; }
void DecomposeSolver::writeBackSolution() {}
void DecomposeSolver::onSuccessRefused() {}

// ---- set-up ----

std::int32_t DecomposeSolver::configure(Model* m, const SolverParams& p) {
    model = m;
    params = p;
    iter = 0;
    return initialize();
}

namespace {
PresolveEndHook presolveEndHook = nullptr;
}  // namespace

void setPresolveEndHook(PresolveEndHook hook) { presolveEndHook = hook; }
std::int32_t runPresolveEndHook(const Model* m) {
    return presolveEndHook != nullptr && m != nullptr ? presolveEndHook(*m) : 0;
}

std::int32_t DecomposeSolver::initialize() {
    stepSeconds = 0.0;
    iter = 0;
    removeSwitchedOffStrategies();
    {
        const DeadlineStage stage("during the presolve steps");
        if (const std::int32_t r = runPresolve(); r != 0) return r;
    }
    checkCallDeadline("after the presolve steps");
    if (const std::int32_t r = runPresolveEndHook(model); r != 0) return r;
    const DeadlineStage stage("while setting up the solver");
    // Its loops look at the clock every few rows and pieces: a model of few
    // blocks would give them no look at all.
    checkCallDeadline("while setting up the solver");
    return setup();
}

void DecomposeSolver::removeSwitchedOffStrategies() { strategies.removeDisabled(params.options); }

std::int32_t DecomposeSolver::runPresolve() {
    // Only the steps edit the model from here on.
    const StepCheckScope checks(model);
    for (const std::shared_ptr<ModelTransfer>& step : transforms) {
        if (switchedOff(params, "ModelTransfer", transferName(*step))) continue;
        checkCallDeadline("during the presolve steps");
        if (const std::int32_t r = runTransfer(*step, *model, params); r != 0) return r;
    }
    return 0;
}

void DecomposeSolver::addStrategy(const std::string& parameter, std::unique_ptr<ParameterStrategy> strategy) {
    strategies.add(parameter, std::move(strategy));
}

void DecomposeSolver::addFunctionSolver(std::int32_t block, std::int32_t id, SubProblemFunction callback) {
    if (block < 0) block = 0;
    if (static_cast<std::size_t>(block) >= subProblemBlocks.size()) subProblemBlocks.resize(block + 1);
    subProblemBlocks[block].push_back(std::make_shared<FunctionSolver>(id, this, callback));
}

void DecomposeSolver::addTransform(std::shared_ptr<ModelTransfer> step) { transforms.push_back(std::move(step)); }

// ---- the iteration ----

std::int32_t DecomposeSolver::collectionGap() const { return params.statistics_info_collect_iter_gap; }

std::int32_t DecomposeSolver::step() {
    status = 0;
    const double t0 = steadySeconds();
    beforeIteration();
    if (const std::int32_t r = solveSubProblems(); r != SOLVE_OPT_SUCCESS) return r;
    const std::int32_t k = collectionGap();
    if (k < 2 || iter % k == 0) updateIterationInfo();
    ++iter;
    stepSeconds = steadySeconds() - t0;
    return SOLVE_OPT_SUCCESS;
}

bool DecomposeSolver::stopTest() {
    const std::int32_t k = collectionGap();
    if (k >= 2 && iter % k != 0) return false;
    if (!checkTerminal()) return probeInfeasibility();
    if (status != SOLVE_OPT_SUCCESS) return true;
    // The stop rules judged the solver's own (presolved, shifted) model; the
    // caller's model has the last word.
    status = confirmSuccess();
    return status != 0;
}

// An infeasible model never satisfies the stop rules; its iterate settles
// where the rows' violations form a certificate, which is read now and then
// instead of running to the limit.
bool DecomposeSolver::probeInfeasibility() {
    if (!infeasibilityCheck || iter == 0 || iter % kInfeasibilityProbeGap != 0) return false;
    const double t0 = steadySeconds();
    const std::int32_t verdict = infeasibilityCheck(pointAsWrittenBack());
    successCheckSeconds += steadySeconds() - t0;
    if (verdict == 0) return false;
    status = verdict;
    return true;
}

// The check reads the whole point on the caller's rows, at every mark whose
// stop rules hold: after a refusal the next mark whose rules hold asks it
// again.  The claims the check turns down come from iterates whose rows are
// off by about the solver's own primal residual, and those shrink mark by
// mark; a point that holds is taken at the first mark it is reached, not one
// or two marks later.
std::int32_t DecomposeSolver::confirmSuccess() {
    if (!successCheck) return SOLVE_OPT_SUCCESS;
    if (firstClaimedSuccess < 0) firstClaimedSuccess = iter;
    const double t0 = steadySeconds();
    const std::int32_t verdict = successCheck(pointAsWrittenBack());
    successCheckSeconds += steadySeconds() - t0;
    ++successChecks;
    if (verdict == 0) {
        ++successesRefused;
        onSuccessRefused();
    }
    return verdict;
}

KPSolution DecomposeSolver::currentPoint() {
    KPSolution kept = solution;
    writeBackSolution();
    KPSolution point = solution;
    solution = std::move(kept);
    return point;
}

KPSolution DecomposeSolver::pointAsWrittenBack() {
    KPSolution point = currentPoint();
    for (auto it = transforms.rbegin(); it != transforms.rend(); ++it)
        if (transferApplied(**it)) postsolveTransferInPlace(**it, point);
    return point;
}

std::int32_t DecomposeSolver::solveSubProblems() {
    return params.iter_sub_solve_method == 1 ? runBlocksOnPool() : runBlocksInSequence();
}

std::int32_t DecomposeSolver::runBlocksInSequence() {
    for (const auto& block : subProblemBlocks)
        for (const auto& sub : block) {
            status = sub->run();
            if (status != SOLVE_OPT_SUCCESS) return status;
        }
    return SOLVE_OPT_SUCCESS;
}

namespace {

// A failure inside a task is carried back to the calling thread: the block
// ends as it would in sequence, with the first sub-solver (in block order)
// that failed, by status or by exception.
std::int32_t runBlockOnPool(const std::vector<std::shared_ptr<SubSolver>>& block) {
    std::vector<std::int32_t> results(block.size(), SOLVE_OPT_SUCCESS);
    std::vector<std::exception_ptr> errors(block.size());
    threadpool::SimpleThreadPool& pool = threadpool::processThreadPool();
    for (std::size_t j = 0; j < block.size(); ++j) {
        SubSolver* sub = block[j].get();
        std::int32_t* slot = &results[j];
        std::exception_ptr* error = &errors[j];
        pool.schedule([sub, slot, error] {
            try {
                *slot = sub->run();
            } catch (...) {
                *error = std::current_exception();
            }
        });
    }
    pool.spinWaitIdle();
    for (std::size_t j = 0; j < block.size(); ++j) {
        if (errors[j]) std::rethrow_exception(errors[j]);
        if (results[j] != SOLVE_OPT_SUCCESS) return results[j];
    }
    return SOLVE_OPT_SUCCESS;
}

}  // namespace

std::int32_t DecomposeSolver::runBlocksOnPool() {
    for (const auto& block : subProblemBlocks) {
        if (block.empty()) continue;
        if (block.size() == 1) {
            // Not worth a round trip through the pool.
            status = block.front()->run();
            if (status != SOLVE_OPT_SUCCESS) return status;
            continue;
        }
        status = runBlockOnPool(block);
        if (status != SOLVE_OPT_SUCCESS) return status;
    }
    return SOLVE_OPT_SUCCESS;
}

// ---- the end of a solve ----

// A diverged run's point is no solution, whatever stopped it (a limit,
// most often), and is not handed out as one.
void DecomposeSolver::markDivergedRun() {
    if (hasDiverged() && isSolutionUsable(status) && status != SOLVE_UNBOUNDED) status = SOLVE_GET_SOL_FAILURE;
}

void DecomposeSolver::finalize() {
    markDivergedRun();
    if (isSolutionUsable(status)) {
        writeBackSolution();
        for (auto it = transforms.rbegin(); it != transforms.rend(); ++it)
            if (transferApplied(**it)) solution = postsolveTransfer(**it, solution);
    }
    applyFinalStatusRules();
    solution.status = status;
    solution.seconds = stepSeconds;
    solution.iterations = iter;
}

// A primal objective at or above +1e30 is the value a piece returns outside
// its domain: the point is not a solution, so the solve is reported as
// having found none (SOLVE_GET_SOL_FAILURE) rather than as a success.  One
// at or below -1e30 is a descent, which is unbounded only when the
// unboundedness check confirms it on the point handed out (the caller's
// rows hold there with the caller's objective at -1e30 or below, or the
// point shows a ray); otherwise it is no solution either.
// The direction is judged before the objective scale is applied, so a sign
// flip for maximisation does not turn one case into the other.
void DecomposeSolver::applyFinalStatusRules() {
    const bool usable = isSolutionUsable(status);
    const double unscaled = solution.primalObjective;
    if (usable) {
        const double scale = modelObjectiveScale(model);
        solution.primalObjective *= scale;
        solution.dualObjective *= scale;
    }
    const bool unboundedOnEntry = status == SOLVE_UNBOUNDED;
    if (status == SOLVE_OPT_SUCCESS && unscaled <= -kHugeObjective) {
        const bool confirmed = unboundednessCheck && unboundednessCheck(solution) == SOLVE_UNBOUNDED;
        status = confirmed ? SOLVE_UNBOUNDED : SOLVE_GET_SOL_FAILURE;
    } else if (status == SOLVE_OPT_SUCCESS && unscaled >= kHugeObjective) {
        status = SOLVE_GET_SOL_FAILURE;
    }
    // The solver minimises: an unbounded run falls to -1e30 in its own
    // sense, which the objective scale's sign turns into the caller's (a
    // maximisation, solved negated, rises to +1e30).
    if (status == SOLVE_UNBOUNDED || unboundedOnEntry) {
        const double unbounded = std::copysign(kHugeObjective, -modelObjectiveScale(model));
        solution.primalObjective = unbounded;
        solution.dualObjective = unbounded;
    }
}

}  // namespace kp
