// How a solve ended.
#pragma once

#include <cstdint>

namespace kp {

enum SolveStatus : int32_t {
    SOLVE_UN_KNOWN = 0,
    SOLVE_OPT_SUCCESS = 1,
    SOLVE_INFEASIBLE = 2,
    SOLVE_UNBOUNDED = 3,
    SOLVE_MAX_ITER = 4,
    SOLVE_MAX_TIME = 5,
    SOLVE_NAN_FOUND = 6,
    SOLVE_PRE_FAILURE = 7,
    SOLVE_EXCEPT_ERROR = 8,
    SOLVE_GET_SOL_FAILURE = 9,
    SOLVE_ERROR = 10,
};

// The enumerator's name ("SOLVE_OPT_SUCCESS", ...); "" for any other value.
const char* solveStatusName(int status);

// True for the statuses that come with solution values: success, unbounded,
// iteration limit and time limit.
bool isSolutionUsable(int status);

}  // namespace kp
