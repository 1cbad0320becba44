// Inputs the exports refuse, and what stays as it was after a refusal:
// empty names, tolerances that are not finite non-negative numbers, and a
// slice of no axes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

namespace {

class ExportRefusals : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0); }
    void TearDown() override { zorv_destroy(m); }

    ApiModel* m = nullptr;
};

TEST_F(ExportRefusals, AnEmptyNameIsRefusedForVariablesAndParameters) {
    const int32_t dims[] = {2};
    // 77 is a marker: both refused calls share this output, and the check below finds it unchanged
    // only if neither of them wrote to it.
    int32_t index = 77;
    EXPECT_EQ(zorv_add_var(m, 1, dims, "", 0, &index), ZORV_INVALID_NAME);
    EXPECT_EQ(zorv_add_param(m, 1, dims, "", 0, &index), ZORV_INVALID_NAME);
    EXPECT_EQ(index, 77);
    // The row counts come from the store itself, so a row left behind by a refused call shows even
    // when its index was not handed out.
    EXPECT_EQ(m->store->rowCount(TABLE_VAR), 0);
    EXPECT_EQ(m->store->rowCount(TABLE_PARAM), 0);
    // A null variable name still gets its generated default.
    ASSERT_EQ(zorv_add_var(m, 1, dims, nullptr, 0, &index), 0);
    const char* name = nullptr;
    ASSERT_EQ(zorv_get_var(m, index, nullptr, nullptr, &name, nullptr), 0);
    EXPECT_STREQ(name, "$v0");
    // The names are looked up byte for byte: "" names nothing.
    int32_t found = 5;
    // The two lookups report a miss differently: the variable lookup succeeds and writes -1 over
    // the 5, the parameter lookup returns a code.
    EXPECT_EQ(zorv_get_var_by_name(m, "", &found), 0);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(zorv_get_param_by_name(m, "", &found), ZORV_PARAM_NOT_FOUND);
}

TEST(TensorTolerance, OnlyFiniteNonNegativeValuesAreStored) {
    const double original = zorv_get_epsilon();
    // The setter returns the tolerance in force before the call. Each later expectation therefore
    // checks what the step before it left: 1e-9 through the four refusals, then 0.0, then 1e300,
    // and at the end the starting value.
    ASSERT_EQ(zorv_set_epsilon(1e-9), original);
    struct Case {
        const char* what;
        double value;
    };
    const Case refused[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"+inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"negative", -1e-12},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(zorv_set_epsilon(c.value), 1e-9) << c.what;
        EXPECT_EQ(zorv_get_epsilon(), 1e-9) << c.what;
    }
    // Zero and large finite values are tolerances.
    EXPECT_EQ(zorv_set_epsilon(0.0), 1e-9);
    EXPECT_EQ(zorv_set_epsilon(1e300), 0.0);
    EXPECT_EQ(zorv_set_epsilon(original), 1e300);
    EXPECT_EQ(zorv_get_epsilon(), original);
}

// The parameter p is declared nonneg and bound to -5. Within an infinite tolerance -5 would pass
// as non-negative, so the expected ZORV_ATTR_NOT_MET depends on the setter having refused the
// infinity.
TEST_F(ExportRefusals, AnInfiniteToleranceCannotWaveThroughABoundAttribute) {
    const int32_t dims[] = {1};
    int32_t x = -1, p = -1;
    ASSERT_EQ(zorv_add_var(m, 1, dims, "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_param(m, 1, dims, "p", 0x1 /* nonneg */, &p), 0);
    int32_t diff = -1, s = -1;
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, p, ZORV_KIND_P, &diff), 0);
    ASSERT_EQ(zorv_add_unary_fun(m, 111, diff, ZORV_KIND_E, &s), 0);
    ASSERT_EQ(zorv_set_objective(m, s), 0);
    ProblemCtx* ctx = nullptr;
    ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    const double minusFive = -5.0;
    ASSERT_EQ(zorv_add_dense_binding(ctx, "p", 1, &minusFive), 0);
    const double original = zorv_set_epsilon(std::numeric_limits<double>::infinity());
    const char* message = nullptr;
    EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), ZORV_ATTR_NOT_MET);
    // Getting the original value back shows that the infinity was not stored in between.
    EXPECT_EQ(zorv_set_epsilon(original), original);
    zorv_destroy_problem_ctx(ctx);
}

TEST_F(ExportRefusals, ASliceOfNoAxesIsABadSliceAndStoresNothing) {
    const int32_t dims[] = {3};
    int32_t x = -1;
    ASSERT_EQ(zorv_add_var(m, 1, dims, "x", 0, &x), 0);
    // Counted after the variable is stored, so that only the slice call can move them.
    const int32_t slices = m->store->rowCount(TABLE_SLICE);
    const int32_t exprs = m->store->rowCount(TABLE_EXPR);
    int32_t index = 5;
    EXPECT_EQ(zorv_add_expr_slice(m, x, ZORV_KIND_V, 0, nullptr, nullptr, nullptr, &index), ZORV_BAD_SLICE);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(m->store->rowCount(TABLE_SLICE), slices);
    EXPECT_EQ(m->store->rowCount(TABLE_EXPR), exprs);
    // One axis still slices.
    const int32_t start = 0, stop = 2, step = 1;
    EXPECT_EQ(zorv_add_expr_slice(m, x, ZORV_KIND_V, 1, &start, &stop, &step, &index), 0);
}

}  // namespace
