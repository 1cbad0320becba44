/*
 * Gives solve statuses their names and tells which of them come with solution values.
 */
#include "runtime/SolveStatus.h"

namespace kp {

namespace {
// Indexed by the status value, so the order must follow the enum: 4 gives SOLVE_MAX_ITER.
const char* const kStatusNames[] = {
    "SOLVE_UN_KNOWN",     "SOLVE_OPT_SUCCESS",  "SOLVE_INFEASIBLE",      "SOLVE_UNBOUNDED",
    "SOLVE_MAX_ITER",     "SOLVE_MAX_TIME",     "SOLVE_NAN_FOUND",       "SOLVE_PRE_FAILURE",
    "SOLVE_EXCEPT_ERROR", "SOLVE_GET_SOL_FAILURE", "SOLVE_ERROR",
};
}

const char* solveStatusName(int status) {
    if (status < 0 || status > SOLVE_ERROR) return "";
    return kStatusNames[status];
}

bool isSolutionUsable(int status) {
    return status == SOLVE_OPT_SUCCESS || status == SOLVE_UNBOUNDED || status == SOLVE_MAX_ITER ||
           status == SOLVE_MAX_TIME;
}

}  // namespace kp
