#include "Interface/OptimizeRoad.h"

#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/ExtremumBounds.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeValidity.h"
#include "CAS/AST/passes/UnboundedRay.h"
#include "CAS/IdAble.h"
#include "Interface/ASTToRawModel.h"
#include "Interface/Computability.h"
#include "Interface/PresolveVerdict.h"
#include "Interface/ProblemBuilder.h"
#include "Interface/SolutionWriteBack.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/verdicts/ConstrUnSatCheck.h"
#include "Sdk/ApiModel.h"
#include "runtime/BlasThreads.h"
#include "runtime/CallDeadline.h"
#include "runtime/Exception.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolveStop.h"

const char* const kEmptyModelText =
    "Empty model: no variables defined. Add at least one variable before calling optimize().";
const char* const kEmptyProblemLine = "Error: empty model (no objective, no variables).";

namespace {

// A run starts from a clean record: only the value arrays, laid out by the
// export, are kept.
void startRecord(ApiSolution* solution) {
    solution->status = kp::SOLVE_ERROR;
    solution->iterations = 0;
    solution->solveSeconds = 0.0;
    solution->objectiveValue = 0.0;
    solution->dualObjectiveValue = 0.0;
    solution->primalGap = 0.0;
    solution->dualGap = 0.0;
    solution->printSummary = nullptr;
}

// The fixed text of a model without variables, and what the model lacks
// when it has neither an objective nor a constraint.
std::string emptyModelText(ApiModel* model) {
    std::string text = kEmptyModelText;
    int32_t objective = -1;
    if (zorv_get_objective(model, &objective) != 0 && model->constraints.empty())
        text += " The model has no objective and no constraints.";
    return text;
}

// A variable with an extent of 0 has no element to solve for; a model says
// "no element" with an empty slice of a variable instead.
void refuseVariablesWithoutElements(const kp::CModelSnapshot& snapshot) {
    for (const auto& [index, entry] : snapshot.vars)
        for (int d : entry.dims)
            if (d < 1)
                util::raiseAt<kp::DimConsistentException>(
                    "CAS/MatrixShape", 84,
                    "variable " + std::to_string(index) + " ('" + entry.name + "') has the shape " +
                        kp::plainShapeText(entry.dims) +
                        ", an extent of 0: a variable needs at least one element (an empty part of a model is "
                        "an empty slice of a variable)");
}

// The caller's "solver_max_time_limit", read before the options are applied
// so that the deadline covers reading the model back too.
double timeLimitOf(const int32_t* intValues, const double* doubleValues) {
    SolverParams probe;
    applyOptionArrays(intValues, doubleValues, probe);
    return probe.iter_time_limit;
}

}  // namespace

SnapshotRelease::~SnapshotRelease() {
    if (done_) return;
    try {
        snapshot_.releaseDenseTensors();
    } catch (...) {
    }
    try {
        snapshot_.releaseSparseTensors();
    } catch (...) {
    }
}

void SnapshotRelease::releaseNow() {
    done_ = true;
    snapshot_.releaseDenseTensors();
    snapshot_.releaseSparseTensors();
}

void applyOptionArrays(const int32_t* intValues, const double* doubleValues, SolverParams& params) {
    op::OptionSet& set = params.options;
    if (intValues != nullptr) {
        const size_t n = set.ints.size();
        for (size_t i = 0; i < n; ++i) set.setInt(i, intValues[i]);
        for (size_t j = 0; j < set.bools.size(); ++j) set.setBool(j, intValues[n + j] != 0);
    }
    if (doubleValues != nullptr)
        for (size_t k = 0; k < set.doubles.size(); ++k) set.setDouble(k, doubleValues[k]);
    params.applyOptions();
}

void openLogFile(SolverParams& params, const char* logPath) {
    if (logPath == nullptr) return;
    params.log_name = logPath;
    params.log_file = std::fopen(logPath, "w");
    // From here on the messages of the run go to the file too.
    kp::openCallLog(params.log_file);
}

void closeLogFile(SolverParams& params) {
    if (params.log_file == nullptr) return;
    // Inside zorv_optimize the file stays open for the closing summary.
    kp::closeCallLog(params.log_file);
    params.log_file = nullptr;
}

void takeCallback(SolverParams& params, OptimizeCallback callback, void* userData) {
    params.callback = callback;
    if (callback != nullptr) params.callback_enabled = true;
    params.callback_data = userData;
}

void reportEmptyProblem(ApiSolution* solution) {
    solution->status = kp::SOLVE_ERROR;
    kp::logErr() << kEmptyProblemLine << std::endl;
}

namespace {

// "constraint <n>" with the caller's number of a constraint node (its place
// in the model's list), else "a constraint" for one the passes made.
std::string constraintName(const kp::ASTProblem& problem, const kp::ENode* c) {
    const int number = problem.constraintNumberOf(c);
    return number >= 0 ? "constraint " + std::to_string(number) : std::string("a constraint");
}

// The invalid term of the objective that a constraint became (the passes
// move cones into the objective, and may wrap a term in a sum), or null.
const kp::ENode* invalidConstraintTerm(const kp::ASTProblem& problem) {
    const kp::ENode* objective = problem.objective;
    const bool isSum = objective->type == kp::kExprNode &&
                       (objective->exprOP == kp::kOpAdd || objective->exprOP == kp::kOpSum);
    const std::vector<kp::ENode*> terms = isSum ? objective->children : std::vector<kp::ENode*>{};
    for (const kp::ENode* term : terms) {
        if (term == nullptr || kp::ENode::isValid(term)) continue;
        const bool wrapped = term->type == kp::kExprNode && term->exprOP == kp::kOpSumAll && term->children.size() == 1;
        const kp::ENode* inner = wrapped ? term->children[0] : term;
        if (problem.constraintNumberOf(inner) >= 0) return inner;
    }
    return problem.constraintNumberOf(objective) >= 0 ? objective : nullptr;
}

// Why the problem fails its validity test: the objective or the constraint
// (by the caller's number) and the node at fault.
std::string invalidProblemReason(const kp::ASTProblem& problem) {
    if (problem.objective != nullptr && !kp::ENode::isValid(problem.objective)) {
        if (const kp::ENode* c = invalidConstraintTerm(problem))
            return "in " + constraintName(problem, c) + ", " + kp::invalidTreeReason(c);
        return "in the objective, " + kp::invalidTreeReason(problem.objective);
    }
    for (std::size_t i = 0; i < problem.constraints.size(); ++i) {
        const kp::ENode* c = problem.constraints[i];
        const std::string where = "in " + constraintName(problem, c) + ", ";
        if (c == nullptr) return where + "the constraint is missing";
        if (!kp::ENode::isValid(c)) return where + kp::invalidTreeReason(c);
    }
    return "a constraint is not a relation the solver takes";
}

// The checks a problem passes before it is converted: valid trees, a scalar
// objective, no bound on a max or min that leaves a non-convex set, and a
// form the solver takes.
void checkProblem(const kp::ASTProblem& problem) {
    if (!problem.isValid())
        util::raiseAt<kp::AST_INVALID_Error>("Interface/PyInterface", 663, invalidProblemReason(problem));
    if (problem.objective != nullptr && !kp::isScalar(problem.objective))
        ZORV_RAISE(kp::ObjNotScalarError, "Interface/PyInterface", 667,
                   "the objective has the shape " + kp::plainShapeText(problem.objective->shape) +
                       ", not one number; wrap it in sum(...)");
    kp::refuseNonConvexExtremumBounds(problem.objective);
    std::string reason;
    // The refusal keeps its class and place; its reason says what was refused.
    if (!kp::isZORVComputable(problem, &reason))
        util::raiseAt<kp::ObjNotProximable>("Interface/PyInterface", 670, reason);
}

// What a raw model that normalisation found infeasible reports: no solver
// runs, and the caller sees the infeasible status with no values.
kp::KPSolution infeasibleResult() {
    kp::KPSolution result;
    result.status = kp::SOLVE_INFEASIBLE;
    result.primalObjective = std::numeric_limits<double>::infinity();
    result.dualObjective = std::numeric_limits<double>::infinity();
    result.primalGap = 0.0;
    result.dualGap = 0.0;
    return result;
}

}  // namespace

void raiseWhenStopped(const kp::KPSolution& result) {
    if (result.status != kp::SOLVE_EXCEPT_ERROR && result.status != kp::SOLVE_NAN_FOUND) return;
    std::string text = result.failure;
    if (text.empty())
        text = result.status == kp::SOLVE_NAN_FOUND ? "The solver met a NaN value and stopped"
                                                    : "The solver stopped on an internal error";
    throw kp::SolveStopped(result.status, text + " (" + kp::solveStatusName(result.status) + ")");
}

kp::KPSolution solveRawModel(kp::RawModel& raw, const SolverParams& params) {
    {
        const kp::DeadlineStage stage("while normalising the raw model");
        if (kp::normalizeRawModel(raw) == kp::SOLVE_INFEASIBLE) return infeasibleResult();
        // Rows that bound one form without a common value, matrix rows and
        // scalar rows alike, before the inequalities get their slacks.
        if (kp::parallelRowsContradict(raw.constraints)) return infeasibleResult();
    }
    kp::checkCallDeadline("while normalising the raw model");
    SolveInput input(&raw);
    return kp::solveModel(input, params);
}

void solveWithRawModel(SolverParams& params, ApiModel* model, kp::ASTProblem& problem, kp::CModelSnapshot& snapshot,
                       SnapshotRelease& release, ApiSolution* solution) {
    const bool minimize = zorv_is_minsense(model) != 0;
    kp::KPSolution result;
    {
        kp::RawModel raw;
        kp::buildRawModel(raw, problem, minimize);
        // Rows of a matrix constraint that bound one element each meet the
        // bounds as they enter the raw model: a contradiction among them is
        // a verdict of the presolve, as it is for the same rows stated as
        // scalar constraints.
        if (problem.infeasible) {
            writePresolveVerdict(kp::presolveOutcome(problem), snapshot, solution);
            return;
        }
        // The raw model holds copies of every constant value it needs.
        release.releaseNow();
        // ... and of every variable and form of the trees: their nodes go
        // before the solve.
        problem.releaseTrees();
        // The build negated a maximisation's objective; the scale turns the
        // reported values back into the caller's sense.
        if (!minimize) raw.scale *= -1.0;
        result = solveRawModel(raw, params);
    }
    writeSolution(result, snapshot, solution);
    raiseWhenStopped(result);
    if (!kp::isSolutionUsable(result.status)) return;
    keepDeclaredBounds(problem, snapshot, solution);
    problem.fillUnusedSolution(solution);
}

void solveProblem(SolverParams& params, ApiModel* model, kp::CModelSnapshot& snapshot, SnapshotRelease& release,
                  ApiSolution* solution) {
    // The manager owns every node of the run; nodes of constants point at the
    // snapshot's tensors, which stay until the raw model holds their values
    // (solveWithRawModel) or, on every other path, until the release guard
    // runs after the manager is gone.
    kp::ENodeManager manager(&snapshot, model);
    kp::ASTProblem problem(manager);
    kp::buildProblem(problem, manager, model, snapshot);
    kp::checkCallDeadline("after the problem passes");
    if (problem.objective == nullptr && problem.collectVars().empty()) {
        reportEmptyProblem(solution);
        return;
    }
    PresolveOutcome outcome = kp::presolveOutcome(problem);
    // The passes read the objective as one to minimise; for a maximisation
    // their unbounded and solved verdicts belong to the other sense, so the
    // solver decides, unless the objective rises without end along a ray the
    // constraints admit.  Infeasibility does not depend on the sense.
    if (zorv_is_minsense(model) == 0) {
        outcome.solved = false;
        outcome.unbounded = !outcome.infeasible && kp::objectiveFallsAlongRay(problem, -1.0);
        outcome.maximise = true;
    }
    if (outcome.hasVerdict()) {
        writePresolveVerdict(outcome, snapshot, solution);
        return;
    }
    checkProblem(problem);
    solveWithRawModel(params, model, problem, snapshot, release, solution);
}

void optimizeModel(SolverParams& params, ApiModel* model, ApiSolution* solution, const int32_t* intValues,
                   const double* doubleValues, OptimizeCallback callback, void* userData, const char* logPath) {
    // The time limit counts from here: it bounds the whole call.
    kp::CallDeadline deadline(timeLimitOf(intValues, doubleValues));
    // BLAS calls outside a sized scope run on one thread for the whole
    // call, whatever count an earlier call or the process left behind, so
    // that a second solve of the same model adds in the same order.
    const blas::BlasScope oneBlasThread;
    startRecord(solution);
    kp::resetValueIdCounter();
    kp::CModelSnapshot snapshot(model);
    if (snapshot.vars.empty()) throw std::runtime_error(emptyModelText(model));
    refuseVariablesWithoutElements(snapshot);
    snapshot.userData = userData;
    SnapshotRelease release(snapshot);
    applyOptionArrays(intValues, doubleValues, params);
    // The summary waits for the values: its objective is then "objval".
    params.hold_summary = true;
    openLogFile(params, logPath);
    takeCallback(params, callback, userData);
    try {
        solveProblem(params, model, snapshot, release, solution);
    } catch (const kp::TimeLimitReached&) {
        // The limit came before the solver had a point: the record tells the
        // time spent, and no value stands for a solution.
        solution->status = kp::SOLVE_MAX_TIME;
        solution->solveSeconds = kp::callSecondsElapsed();
        throw;
    }
}
