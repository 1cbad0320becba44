// "solver_max_time_limit" bounds the whole optimize call: a limit that has
// run out before the solver has a point ends the call with SOLVE_MAX_TIME,
// no values and a message saying where the time ran out; it is not an
// error.  A generous limit changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

// min sum((x - (1, 2, 3))^2) s.t. sum(x) == 3: x = (0, 1, 2).
void buildQP(SolveModel& s, int32_t x) {
    const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, {1, 2, 3}), ZORV_KIND_D);
    const int32_t sq = s.binary(zorv_add_expr_pow, d, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D);
    s.objective(s.sum(sq, ZORV_KIND_E));
    s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(3.0), ZORV_KIND_D);
}

TEST(CallTimeLimit, ALimitSpentBeforeTheSolverEndsAtTheLimitWithoutValues) {
    SolveModel s;
    const int32_t x = s.var({3});
    buildQP(s, x);
    ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", 0.0), 0);
    const SolveModel::Result r = s.optimize();
    EXPECT_EQ(r.code, ZORV_OKAY);
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.message.find("The time limit was reached"), std::string::npos) << r.message;
    int32_t iterations = -1;
    ASSERT_EQ(zorv_get_int_attr(s.m, "numiters", &iterations), 0);
    EXPECT_EQ(iterations, 0);
    double v[3] = {-7, -7, -7};
    EXPECT_EQ(zorv_get_var_solution(s.m, x, v), ZORV_NO_SOLUTION);
    EXPECT_EQ(v[0], -7.0);
}

TEST(CallTimeLimit, AGenerousLimitSolves) {
    SolveModel s;
    const int32_t x = s.var({3});
    buildQP(s, x);
    ASSERT_EQ(zorv_set_double_opt(s.m, "solver_max_time_limit", 600.0), 0);
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_EQ(r.status, 1);
    const std::vector<double> v = s.values(x, 3);
    EXPECT_NEAR(v[0], 0.0, 1e-3);
    EXPECT_NEAR(v[1], 1.0, 1e-3);
    EXPECT_NEAR(v[2], 2.0, 1e-3);
}

}  // namespace
