/*
 * Fixes the name and the usability of status codes 0 to 10, and checks that 11 and -1, just
 * outside them, give an empty name and no usable solution.
 */
#include "runtime/SolveStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(SolveStatus, NamesAndUsability) {
    struct Case { int status; const char* name; bool usable; };
    // Besides success, unbounded and the two limit codes count as usable.
    const Case cases[] = {
        {0, "SOLVE_UN_KNOWN", false},     {1, "SOLVE_OPT_SUCCESS", true},
        {2, "SOLVE_INFEASIBLE", false},   {3, "SOLVE_UNBOUNDED", true},
        {4, "SOLVE_MAX_ITER", true},      {5, "SOLVE_MAX_TIME", true},
        {6, "SOLVE_NAN_FOUND", false},    {7, "SOLVE_PRE_FAILURE", false},
        {8, "SOLVE_EXCEPT_ERROR", false}, {9, "SOLVE_GET_SOL_FAILURE", false},
        {10, "SOLVE_ERROR", false},       {11, "", false},
        {-1, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(kp::solveStatusName(c.status), c.name) << c.status;
        EXPECT_EQ(kp::isSolutionUsable(c.status), c.usable) << c.status;
    }
}

}  // namespace
