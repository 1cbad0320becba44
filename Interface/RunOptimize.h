// The hand-off from the optimize export to the solve path.
//
// zorv_optimize prepares a private copy of the caller's model (parameters
// bound, constant parts folded) and the solution slots of the caller's
// model, then calls runOptimize once.  runOptimize solves the copy and
// writes status, iterations, times, objective values, gaps and the values of
// every used variable into the caller's solution record.
#pragma once

#include <cstdint>

#include "runtime/SolverParams.h"

struct ApiModel;
struct ApiSolution;

// Solves `model` (the prepared copy) into `solution` (the caller's record),
// with the model's int (ints then bools) and double option values in the
// order of the option information table, the caller's callback and user
// data, and the log path (or null).  Returns 0 when the run came to an end,
// whatever the solver status; any other value when an error ended it, with
// the solution's status 8 and *message pointing at a library text that
// describes the error.  Never lets an error escape.
//
// The solver is not part of this build yet: every call reports failure with
// the message "solver not available".
int runOptimize(ApiModel* model, ApiSolution* solution, const int32_t* intValues, const double* doubleValues,
                OptimizeCallback callback, void* userData, const char* logPath, const char** message);
