// The hand-off from the optimize export to the solve path.
//
// zorv_optimize prepares a private copy of the caller's model (parameters
// bound, constant parts folded) and the solution slots of the caller's
// model, then calls runOptimize once.  runOptimize owns the solver
// parameters of the run and the log file, runs the optimize road
// (OptimizeRoad.h) on the copy, which writes status, iterations, times,
// objective values, gaps and the values of every used variable into the
// caller's solution record, and turns every error into a code and a text.
#pragma once

#include <cstdint>
#include <exception>

#include "runtime/SolverParams.h"

struct ApiModel;
struct ApiSolution;

// What runOptimize returns: 0 when the road came to an end (whatever the
// solver status, a presolve verdict or the empty-model line), else the code
// of the error that ended it.
enum RunOptimizeCode : int {
    RUN_OPTIMIZE_DONE = 0,
    RUN_READ_ERROR = 37,           // kp::CPythonGetError
    RUN_DIMENSION_ERROR = 38,      // kp::DimConsistentException
    RUN_OPERATOR_ERROR = 39,       // kp::OpMisMatchException
    RUN_NOT_SCALAR_ERROR = 40,     // kp::ObjNotScalarError
    RUN_NOT_PROXIMABLE_ERROR = 41, // kp::ObjNotProximable
    RUN_SYMMETRIC_ARG_ERROR = 42,  // kp::ElemSymArgNOTSingleError
    RUN_PSD_NOT_SQUARE_ERROR = 43, // kp::PSDNOTSQUARDError
    RUN_OTHER_ERROR = 44,          // any other exception
    // The time limit ended the run before the solver had a point: status
    // SOLVE_MAX_TIME in the record, no values, the text in the message.
    RUN_STOPPED_WITHOUT_POINT = 45,
};

// The text of an error that derives from no standard exception.
extern const char* const kUnknownInternalError;

// Solves `model` (the prepared copy) into `solution` (the caller's record),
// with the model's int (ints then bools) and double option values in the
// order of the option information table, the caller's callback and user
// data, and the log path (or null).  Returns a RunOptimizeCode.  On an error
// the solution's status is 8 and *message points at the calling thread's
// error text (kp::threadErrorText), which holds the error's what() until the
// next failing run on the same thread.  A run that comes to an end leaves
// *message and the thread's text alone.  Never lets an error escape.
int runOptimize(ApiModel* model, ApiSolution* solution, const int32_t* intValues, const double* doubleValues,
                OptimizeCallback callback, void* userData, const char* logPath, const char** message);

// The handling of the error that ended a run: status 8 (the stopped solve's
// own status for kp::SolveStopped, with code 44) into the solution
// (when given), the error's what() (or kUnknownInternalError for an error
// of no standard class) into the thread's error text, *message (when given)
// at that text, and the error's RunOptimizeCode returned.
int reportRunFailure(std::exception_ptr error, ApiSolution* solution, const char** message);
