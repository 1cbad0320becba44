/*
 * Turns the flags left by the problem passes into a finished solution record and one console line.
 * The first flag set decides the status and objective; only a solved problem also has its values
 * written, by matching each bounded storage to its slot in the caller's record.
 */
#include "Interface/PresolveVerdict.h"

#include <iostream>
#include <limits>

#include "Interface/SolutionWriteBack.h"
#include "Sdk/ApiModel.h"
#include "runtime/Exception.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise stay local to this file.
const char* const kInfeasibleLine = "#### PRESOLVE #### --- Infeasible Detected";
const char* const kUnboundedLine = "#### PRESOLVE #### --- Unbounded Detected";
const char* const kSolutionFoundLine = "#### PRESOLVE #### --- Solution Found";

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void setObjectives(ApiSolution* solution, int status, double value) {
    solution->status = status;
    solution->objectiveValue = value;
    solution->dualObjectiveValue = value;
}

// Every variable of the snapshot that the bounds name gets its lower bounds.
void writeFixedValues(const PresolveOutcome& problem, const kp::CModelSnapshot& snapshot, ApiSolution* solution) {
    const SlotMap slots(snapshot);
    // Must run before the loop, which writes straight into the slot arrays.
    prepareSolutionArrays(solution, snapshot, slots.indices);
    for (const auto& [storage, lower] : problem.lowerBounds) {
        const int slot = slots.slotOfKey(storage.key);
        // A storage without a slot is skipped; a negative slot cast to size_t would index far out
        // of range.
        if (slot < 0) continue;
        const kp::CEntity& entry = variableEntry(snapshot, slots.indexOfSlot(slot));
        // A 2 by 2 matrix with rows 1, 2 and 3, 4 is held in the bounds as 1, 3, 2, 4 and is
        // written as 1, 2, 3, 4.
        copyToRowMajor((*solution->slots)[static_cast<size_t>(slot)], lower, entry);
    }
}

}  // namespace

void writePresolveVerdict(const PresolveOutcome& problem, const kp::CModelSnapshot& snapshot,
                          ApiSolution* solution) {
    if (problem.infeasible) {
        kp::logOut() << kInfeasibleLine << std::endl;
        setObjectives(solution, kp::SOLVE_INFEASIBLE, kInf);
    } else if (problem.unbounded) {
        kp::logErr() << kUnboundedLine << std::endl;
        setObjectives(solution, kp::SOLVE_UNBOUNDED, problem.maximise ? kInf : -kInf);
    } else if (problem.solved) {
        kp::logOut() << kSolutionFoundLine << std::endl;
        setObjectives(solution, kp::SOLVE_OPT_SUCCESS, problem.objectiveValue);
        solution->primalGap = 0.0;
        solution->dualGap = 0.0;
        writeFixedValues(problem, snapshot, solution);
    } else {
        // Reached only when hasVerdict() is false, so callers should test that first.
        ZORV_RAISE(kp::CPythonGetError, "Interface/PyInterface", 569, "the presolve gave no verdict to report");
    }
}
