// The penalty the iteration runs with stays usable: a starting value of 0
// and a callback value of 0 are raised to the lowest penalty (1e-6), a
// callback value that is negative or not finite is ignored, a NaN option
// is refused; each change is told in one warning line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

// Occurrences of `part` in `text`.
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// min sum((x - (1, 2, 3))^2) s.t. sum(x) == 3: x = a - 1 = (0, 1, 2), f = 3.
struct SmallQP {
    SolveModel s;
    int32_t x = -1;
    SmallQP() {
        x = s.var({3});
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({3}, {1, 2, 3}), ZORV_KIND_D);
        const int32_t sq = s.binary(zorv_add_expr_pow, d, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D);
        s.objective(s.sum(sq, ZORV_KIND_E));
        s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(3.0), ZORV_KIND_D);
    }
    // The solve's code and status, its stderr, and the answer's distance to
    // the known optimum.
    struct Outcome {
        int32_t code = -1, status = -1;
        std::string err;
        double error = std::numeric_limits<double>::infinity();
    };
    Outcome solve(zorv_optimize_callback callback = nullptr, void* data = nullptr) {
        Outcome o;
        const char* message = nullptr;
        testing::internal::CaptureStderr();
        o.code = zorv_optimize(s.m, s.ctx, callback, data, &message);
        o.err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(zorv_get_int_attr(s.m, "status", &o.status), 0);
        double v[3] = {0, 0, 0};
        if (zorv_get_var_solution(s.m, x, v) == 0)
            o.error = std::fabs(v[0] - 0.0) + std::fabs(v[1] - 1.0) + std::fabs(v[2] - 2.0);
        return o;
    }
};

TEST(PenaltyValues, ANaNStartingPenaltyIsRefusedAndTheOldValueKept) {
    SolveModel s;
    ASSERT_EQ(zorv_set_double_opt(s.m, "initial_penalty_param_value", 2.5), 0);
    EXPECT_EQ(zorv_set_double_opt(s.m, "initial_penalty_param_value", std::nan("")), ZORV_OPT_VAL_OUT_OF_BOUND);
    double v = 0;
    ASSERT_EQ(zorv_get_double_opt(s.m, "initial_penalty_param_value", &v), 0);
    EXPECT_EQ(v, 2.5);
}

TEST(PenaltyValues, AStartingPenaltyOfZeroRunsAtTheLowestPenaltyWithOneWarning) {
    SmallQP qp;
    ASSERT_EQ(zorv_set_double_opt(qp.s.m, "initial_penalty_param_value", 0.0), 0);
    const SmallQP::Outcome o = qp.solve();
    EXPECT_EQ(o.code, ZORV_OKAY);
    EXPECT_EQ(o.status, 1);
    EXPECT_LT(o.error, 1e-3);
    EXPECT_EQ(count(o.err, "[WARNING]"), 1) << o.err;
    EXPECT_EQ(count(o.err, "initial_penalty_param_value"), 1) << o.err;
}

// min sum((x - y)^2) + tv1d(x) with y = (0, 0, 3, 3): the jump shrinks by the
// weight on each side, 4a = 1 on the left, so x = (1/4, 1/4, 11/4, 11/4) and
// the optimum is 4 / 16 + 5 / 2 = 2.75.
TEST(PenaltyValues, ATotalVariationModelWithAStartingPenaltyOfZeroReachesItsOptimum) {
    for (double penalty : {1.0, 0.0}) {
        SCOPED_TRACE(penalty);
        SolveModel s;
        const int32_t x = s.var({4});
        const int32_t d = s.sub(x, ZORV_KIND_V, s.dense({4}, {0, 0, 3, 3}), ZORV_KIND_D);
        const int32_t fit = s.sum(s.binary(zorv_add_expr_pow, d, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D), ZORV_KIND_E);
        // tv1d(x, w = 1, p = 1) = sum |x[i+1] - x[i]|
        const int32_t refs[3] = {x, s.scalar(1.0), s.scalar(1.0)};
        const int32_t kinds[3] = {ZORV_KIND_V, ZORV_KIND_D, ZORV_KIND_D};
        int32_t tv = -1;
        ASSERT_EQ(zorv_add_variadic_fun(s.m, 302, 3, refs, kinds, &tv), 0);
        s.objective(s.add(fit, ZORV_KIND_E, tv, ZORV_KIND_E));
        ASSERT_EQ(zorv_set_double_opt(s.m, "initial_penalty_param_value", penalty), 0);
        const SolveModel::Result r = s.optimize(true);
        ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
        EXPECT_EQ(r.status, 1);
        EXPECT_NEAR(r.objective, 2.75, 1e-3);
        const std::vector<double> v = s.values(x, 4);
        EXPECT_NEAR(v[0], 0.25, 1e-2);
        EXPECT_NEAR(v[3], 2.75, 1e-2);
    }
}

// Writes `value` into the penalty at the first call, then records the
// penalty it sees at the second.
struct PenaltyWriter {
    double value = 0;
    int calls = 0;
    double seenNext = -1;
};

void writePenalty(void* data, int32_t*, int32_t* doubleFlags, int32_t*, double* values) {
    auto* w = static_cast<PenaltyWriter*>(data);
    ASSERT_EQ(doubleFlags[0], 1);  // constr_penalty is tunable
    if (w->calls == 1) w->seenNext = values[0];
    if (w->calls == 0) values[0] = w->value;
    ++w->calls;
}

TEST(PenaltyValues, ACallbackPenaltyIsRaisedOrIgnoredWithOneWarning) {
    struct Case {
        const char* what;
        double value;
        double penaltyAfter;  // what the next call sees
    };
    const Case cases[] = {
        {"zero is raised", 0.0, 1e-6},
        {"negative is ignored", -1.0, 1.0},
        {"NaN is ignored", std::nan(""), 1.0},
        {"infinity is ignored", std::numeric_limits<double>::infinity(), 1.0},
        {"a usable value is taken quietly", 3.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallQP qp;
        // Without adaptation the penalty the second call sees is the one
        // the first call left.
        ASSERT_EQ(zorv_set_double_opt(qp.s.m, "initial_penalty_param_value", 1.0), 0);
        PenaltyWriter w;
        w.value = c.value;
        const SmallQP::Outcome o = qp.solve(writePenalty, &w);
        EXPECT_EQ(o.code, ZORV_OKAY);
        EXPECT_NE(o.status, 10);
        ASSERT_GE(w.calls, 2);
        EXPECT_DOUBLE_EQ(w.seenNext, c.penaltyAfter);
        const bool changed = c.penaltyAfter != c.value;
        EXPECT_EQ(count(o.err, "[WARNING]"), changed ? 1 : 0) << o.err;
        EXPECT_EQ(count(o.err, "constr_penalty"), changed ? 1 : 0) << o.err;
        // A usable penalty from the first call on leaves a solvable model.
        if (o.status == 1) {
            EXPECT_LT(o.error, 1e-3);
        }
    }
}

}  // namespace
