// The steps of one optimize run on the prepared model copy.
//
// optimizeModel reads the copy back into a snapshot (through the getter
// exports), refuses a model without reached variables, applies the caller's
// option values, opens the log file, takes the callback, and then hands the
// snapshot to the problem stage (solveProblem), which builds the expression
// trees, reports a presolve verdict or checks, converts and solves the
// problem, and writes the result into the caller's solution record.  Every failure is an exception; runOptimize
// (RunOptimize.h) turns it into a code and a text.
//
// Globals: the value-id counter is set back to 0 at the start of every run,
// and the node managers take their ids from an unguarded counter, so runs go
// one at a time per process.
#pragma once

#include <cstdint>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "Model/ZORV/KPSolution.h"
#include "runtime/SolverParams.h"

struct ApiModel;
struct ApiSolution;

namespace kp {
class RawModel;
}

// The text of the error raised for a model copy without reached variables.
extern const char* const kEmptyModelText;

// Releases the constant tensors of a snapshot (dense, then sparse) when it
// goes away, unless releaseNow ran first.  Never throws from the destructor.
class SnapshotRelease {
public:
    explicit SnapshotRelease(kp::CModelSnapshot& snapshot) : snapshot_(snapshot) {}
    ~SnapshotRelease();
    SnapshotRelease(const SnapshotRelease&) = delete;
    SnapshotRelease& operator=(const SnapshotRelease&) = delete;

    // Marks the release done and releases now; a failed release raises
    // kp::CPythonGetError.
    void releaseNow();
    bool done() const { return done_; }

private:
    kp::CModelSnapshot& snapshot_;
    bool done_ = false;
};

// One run: status 10 and the value-id counter 0 first, then the steps above.
// The record's iterations, solver time, objective values and gaps start at 0
// so that a run ending before the solver reports no figures of an earlier
// solve.  Raises std::runtime_error(kEmptyModelText) for a copy without
// reached variables, before the log file is touched.
void optimizeModel(SolverParams& params, ApiModel* model, ApiSolution* solution, const int32_t* intValues,
                   const double* doubleValues, OptimizeCallback callback, void* userData, const char* logPath);

// Sets the current value of every int option from intValues[i], of every
// bool option j from intValues[ints + j] != 0 and of every double option k
// from doubleValues[k], then maps the options onto the run parameters.  No
// range is checked.  A null array leaves its options as they are.
void applyOptionArrays(const int32_t* intValues, const double* doubleValues, SolverParams& params);

// With a path: the log name becomes the path and the log file is opened for
// writing (created or truncated).  A file that cannot be opened leaves the
// log file null, silently.  Null path: nothing.
void openLogFile(SolverParams& params, const char* logPath);
// Closes the log file when one is open (and forgets it).
void closeLogFile(SolverParams& params);

// The callback and its user data go into the parameters; the callback
// switch is set when a callback is given.  The user data is stored either
// way.
void takeCallback(SolverParams& params, OptimizeCallback callback, void* userData);

// The end of a run whose problem has neither objective nor variables: not an
// error; status 10 and one line on the standard error stream.
void reportEmptyProblem(ApiSolution* solution);
extern const char* const kEmptyProblemLine;

// The problem stage: from the snapshot to the result in `solution`.  Builds
// the problem on expression trees with the run's node manager and runs its
// passes (Interface/ProblemBuilder.h); a model without objective raises
// kp::CPythonGetError.  A problem with neither objective nor variables ends
// with reportEmptyProblem, a presolve verdict with writePresolveVerdict.
// Otherwise the problem must be valid (else kp::AST_INVALID_Error,
// Interface/PyInterface line 663), have a scalar objective (else
// kp::ObjNotScalarError, line 667) and a form the solver takes (else
// kp::ObjNotProximable, line 670), and is solved by solveWithRawModel.
void solveProblem(SolverParams& params, ApiModel* model, kp::CModelSnapshot& snapshot, SnapshotRelease& release,
                  ApiSolution* solution);

// Builds the raw model of the checked problem (its objective negated for a
// maximisation, the objective scale -1 to report in the caller's sense),
// releases the snapshot's constant tensors, normalises and solves it, and
// writes the result into `solution` (then raiseWhenStopped); elements the problem does not use get
// values from their bounds when the status comes with a solution.  A raw
// model that normalisation finds infeasible is not handed to the solver:
// the result is status 2 (infeasible) with objective +infinity.
// Normalises the raw model and hands it to the solve driver; a model that
// normalisation finds infeasible gives status 2, objective and dual
// objective +infinity, no values, without a solver run.
kp::KPSolution solveRawModel(kp::RawModel& raw, const SolverParams& params);
// A solve that ended with SOLVE_EXCEPT_ERROR or SOLVE_NAN_FOUND is an error
// of the call: raises kp::SolveStopped with that status and the solver's
// failure text (a fixed text when it gave none).  Any other status: nothing.
void raiseWhenStopped(const kp::KPSolution& result);

void solveWithRawModel(SolverParams& params, ApiModel* model, kp::ASTProblem& problem, kp::CModelSnapshot& snapshot,
                       SnapshotRelease& release, ApiSolution* solution);
