// What a model holds after zorv_optimize has failed, and what reading the
// objective value does to the model: nothing.
#include <gtest/gtest.h>

#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Optimize.h"
#include "Sdk/zorv.h"

namespace {

class SolutionAfterSolve : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    }
    void TearDown() override {
        zorv_destroy_problem_ctx(ctx);
        zorv_destroy(m);
    }

    // minimise sum(x + d) over x of shape [2], d = (10, 20).
    int32_t problem() {
        const int32_t dims[] = {2};
        int32_t x = -1, d = -1, add = -1, s = -1;
        const double values[] = {10.0, 20.0};
        EXPECT_EQ(zorv_add_var(m, 1, dims, "x", 0, &x), 0);
        EXPECT_EQ(zorv_add_dense(m, 1, dims, values, &d), 0);
        EXPECT_EQ(zorv_add_expr_add(m, x, ZORV_KIND_V, d, ZORV_KIND_D, &add), 0);
        EXPECT_EQ(zorv_add_unary_fun(m, 111, add, ZORV_KIND_E, &s), 0);
        EXPECT_EQ(zorv_set_objective(m, s), 0);
        return x;
    }
    std::vector<int32_t> tableRows() const {
        std::vector<int32_t> r;
        for (int t = 0; t < kModelTableCount; ++t) r.push_back(m->store->rowCount(static_cast<ModelTable>(t)));
        return r;
    }

    ApiModel* m = nullptr;
    ProblemCtx* ctx = nullptr;
    const char* message = nullptr;
};

TEST_F(SolutionAfterSolve, AFailedSolveLeavesNoVariableValues) {
    const int32_t x = problem();
    // s * s * s of the scalar s = sum(x + d): no proximal function takes a
    // cubic objective, so the solve fails after the hand-off.
    int32_t s = -1, ss = -1, sss = -1;
    ASSERT_EQ(zorv_get_objective(m, &s), 0);
    ASSERT_EQ(zorv_add_expr_mul(m, s, ZORV_KIND_E, s, ZORV_KIND_E, &ss), 0);
    ASSERT_EQ(zorv_add_expr_mul(m, ss, ZORV_KIND_E, s, ZORV_KIND_E, &sss), 0);
    ASSERT_EQ(zorv_set_objective(m, sss), 0);
    ASSERT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), ZORV_OPTIMIZER_ERROR);
    double values[2] = {-1.0, -1.0};
    EXPECT_EQ(zorv_get_var_solution(m, x, values), ZORV_NO_SOLUTION);
    EXPECT_EQ(values[0], -1.0);
    double objective = -1.0;
    EXPECT_EQ(zorv_get_double_attr(m, "objval", &objective), ZORV_NO_SOLUTION);
    EXPECT_EQ(zorv_get_double_attr(m, "primalobjval", &objective), ZORV_NO_SOLUTION);
    EXPECT_EQ(objective, -1.0);
    // The record of the failed run stays readable: it ended in an error.
    int32_t status = -1;
    ASSERT_EQ(zorv_get_int_attr(m, "status", &status), 0);
    EXPECT_EQ(status, 8);
}

TEST_F(SolutionAfterSolve, AFailedSolvePreparationCachesNoSolution) {
    const int32_t x = problem();
    // A constraint on a parameter that no binding replaces: 29 before any
    // solve, and a solution cached before the call is gone too.
    const int32_t dims[] = {2};
    int32_t p = -1, c = -1;
    ASSERT_EQ(zorv_add_param(m, 1, dims, "p", 0, &p), 0);
    prepareSolutionSlots(m);
    (*m->solution.slots)[0] = {1.0, 2.0};
    ASSERT_EQ(zorv_add_constr(m, x, ZORV_KIND_V, ZORV_LE, p, ZORV_KIND_P, &c), 0);
    EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), ZORV_UNBOUNDED_PARAM);
    double values[2] = {-1.0, -1.0};
    EXPECT_EQ(zorv_get_var_solution(m, x, values), ZORV_NO_SOLUTION);
    int32_t status = -1;
    EXPECT_EQ(zorv_get_int_attr(m, "status", &status), ZORV_NO_SOLUTION);
}

TEST_F(SolutionAfterSolve, ReadingTheObjectiveValueLeavesTheModelAsItWas) {
    const int32_t x = problem();
    prepareSolutionSlots(m);
    (*m->solution.slots)[0] = {1.0, 2.0};
    m->solution.objectiveValue = 33.1;  // within 1%: the recomputed value wins
    const double* before = nullptr;
    ASSERT_EQ(zorv_get_dense_ref(m, 0, &before), 0);
    const std::vector<int32_t> rows = tableRows();
    for (int k = 0; k < 2000; ++k) {
        double v = 0;
        ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
        ASSERT_EQ(v, 33.0);  // (1 + 10) + (2 + 20), recomputed
    }
    EXPECT_EQ(tableRows(), rows);
    EXPECT_EQ(m->pool->denseKeys().size(), 1u);
    // Addresses handed out for dense constants stay valid.
    const double* after = nullptr;
    ASSERT_EQ(zorv_get_dense_ref(m, 0, &after), 0);
    EXPECT_EQ(after, before);
    // Another solution, another value: nothing of the last one was kept.
    (*m->solution.slots)[0] = {-1.0, 0.5};
    m->solution.objectiveValue = 29.6;
    double v = 0;
    ASSERT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
    EXPECT_EQ(v, 29.5);
    EXPECT_EQ(tableRows(), rows);
    double values[2] = {};
    EXPECT_EQ(zorv_get_var_solution(m, x, values), 0);
    EXPECT_EQ(values[1], 0.5);
}

}  // namespace
