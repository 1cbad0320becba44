#include "Interface/RunOptimize.h"

#include "Sdk/ApiModel.h"
#include "runtime/SolveStatus.h"

namespace {

// What runOptimize returns when an error ended the run.
constexpr int kRunFailed = 44;
const char* const kSolverNotAvailable = "solver not available";

}  // namespace

int runOptimize(ApiModel* model, ApiSolution* solution, const int32_t* intValues, const double* doubleValues,
                OptimizeCallback callback, void* userData, const char* logPath, const char** message) {
    if (solution != nullptr) solution->status = kp::SOLVE_EXCEPT_ERROR;
    if (message != nullptr) *message = kSolverNotAvailable;
    return kRunFailed;
}
