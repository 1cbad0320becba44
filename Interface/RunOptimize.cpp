#include "Interface/RunOptimize.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "CAS/AST/CModelHelper.h"
#include "Interface/OptimizeRoad.h"
#include "Sdk/ApiModel.h"
#include "runtime/CallDeadline.h"
#include "runtime/Exception.h"
#include "runtime/SolveStop.h"
#include "runtime/OptionTable.h"
#include "runtime/ScopeGuard.h"
#include "runtime/SolveStatus.h"

const char* const kUnknownInternalError =
    "Unknown internal error. Check that the model has an objective and at least one variable.";

namespace {

// The text of a solve that ran out of memory: the standard library's own
// ("std::bad_alloc") says nothing to the caller.
const char* const kOutOfMemory = "Out of memory: the solve needs more memory than could be allocated";

// The parameters and the log file of one run: the file is closed when the
// run is left, however it is left.
void runWithParams(ApiModel* model, ApiSolution* solution, const int32_t* intValues, const double* doubleValues,
                   OptimizeCallback callback, void* userData, const char* logPath) {
    if (model == nullptr || solution == nullptr) throw std::invalid_argument("runOptimize: no model or solution");
    op::defineOptions();  // the option set is copied from the defined options
    SolverParams params;
    ScopeGuard2 logGuard({}, [&params] { closeLogFile(params); });
    optimizeModel(params, model, solution, intValues, doubleValues, callback, userData, logPath);
}

int failed(ApiSolution* solution, const char** message, const char* text, int code,
           int status = kp::SOLVE_EXCEPT_ERROR) {
    if (solution != nullptr) solution->status = status;
    try {
        std::string& stored = kp::threadErrorText();
        stored = text;
        if (message != nullptr) *message = stored.c_str();
    } catch (...) {
        // No memory left for the text: the fixed one still tells the caller.
        if (message != nullptr) *message = kUnknownInternalError;
    }
    return code;
}

}  // namespace

int reportRunFailure(std::exception_ptr error, ApiSolution* solution, const char** message) {
    // The handlers go from the most specific class to the least: a solve
    // that stopped keeps its own status; the next seven are the library's
    // own errors, each with its code.
    if (!error) return failed(solution, message, kUnknownInternalError, RUN_OTHER_ERROR);
    try {
        std::rethrow_exception(error);
    } catch (kp::SolveStopped& e) {
        return failed(solution, message, e.what(), RUN_OTHER_ERROR, e.status());
    } catch (kp::CPythonGetError& e) {
        return failed(solution, message, e.what(), RUN_READ_ERROR);
    } catch (kp::DimConsistentException& e) {
        return failed(solution, message, e.what(), RUN_DIMENSION_ERROR);
    } catch (kp::OpMisMatchException& e) {
        return failed(solution, message, e.what(), RUN_OPERATOR_ERROR);
    } catch (kp::ObjNotScalarError& e) {
        return failed(solution, message, e.what(), RUN_NOT_SCALAR_ERROR);
    } catch (kp::ObjNotProximable& e) {
        return failed(solution, message, e.what(), RUN_NOT_PROXIMABLE_ERROR);
    } catch (kp::ElemSymArgNOTSingleError& e) {
        return failed(solution, message, e.what(), RUN_SYMMETRIC_ARG_ERROR);
    } catch (kp::PSDNOTSQUARDError& e) {
        return failed(solution, message, e.what(), RUN_PSD_NOT_SQUARE_ERROR);
    } catch (const std::bad_alloc&) {
        return failed(solution, message, kOutOfMemory, RUN_OTHER_ERROR);
    } catch (std::exception& e) {
        return failed(solution, message, e.what(), RUN_OTHER_ERROR);
    } catch (...) {
        return failed(solution, message, kUnknownInternalError, RUN_OTHER_ERROR);
    }
}

int runOptimize(ApiModel* model, ApiSolution* solution, const int32_t* intValues, const double* doubleValues,
                OptimizeCallback callback, void* userData, const char* logPath, const char** message) {
    try {
        runWithParams(model, solution, intValues, doubleValues, callback, userData, logPath);
        return RUN_OPTIMIZE_DONE;
    } catch (const kp::TimeLimitReached& e) {
        // Not an error: the status (SOLVE_MAX_TIME) is in the record already;
        // the text says where the time ran out.
        try {
            std::string& stored = kp::threadErrorText();
            stored = e.what();
            if (message != nullptr) *message = stored.c_str();
        } catch (...) {
        }
        return RUN_STOPPED_WITHOUT_POINT;
    } catch (...) {
        return reportRunFailure(std::current_exception(), solution, message);
    }
}
