// Solves through the exports where a matrix variable only appears
// transposed: the optimum pairs each element X(i, j) with the constant's
// element (j, i), so a solve that read X where X^T is meant lands on a
// different point.  The answers are worked out element by element here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Sdk/zorv.h"

namespace {

constexpr int32_t kFunSum = 111;
constexpr double kPointTol = 2e-3;

// A 2 x 3 variable X and the few exports the models below need; every
// refusal fails the test.
class TransposedModel {
public:
    TransposedModel() {
        EXPECT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(zorv_set_int_opt(m, "solver_verbosity_level", 3), 0);
        EXPECT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 20000), 0);
        const int32_t dims[2] = {2, 3};
        EXPECT_EQ(zorv_add_var(m, 2, dims, "X", 0, &x), 0);
        EXPECT_EQ(zorv_add_expr_trans(m, x, ZORV_KIND_V, &xt), 0);
    }
    ~TransposedModel() {
        zorv_destroy(m);
        if (ctx != nullptr) zorv_destroy_problem_ctx(ctx);
    }
    TransposedModel(const TransposedModel&) = delete;
    TransposedModel& operator=(const TransposedModel&) = delete;

    // A dense constant, row-major values.
    int32_t dense(int32_t rows, int32_t cols, const std::vector<double>& v) {
        const int32_t dims[2] = {rows, cols};
        int32_t i = -1;
        EXPECT_EQ(zorv_add_dense(m, 2, dims, v.data(), &i), 0);
        return i;
    }
    int32_t sum(int32_t a, int32_t ka) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_unary_fun(m, kFunSum, a, ka, &e), 0);
        return e;
    }
    void constr(int32_t l, int32_t kl, int32_t sense, int32_t r, int32_t kr) {
        int32_t c = -1;
        EXPECT_EQ(zorv_add_constr(m, l, kl, sense, r, kr, &c), 0);
    }
    // lo <= X <= hi element by element.
    void box(double lo, double hi) {
        constr(x, ZORV_KIND_V, ZORV_GE, dense(2, 3, std::vector<double>(6, lo)), ZORV_KIND_D);
        constr(x, ZORV_KIND_V, ZORV_LE, dense(2, 3, std::vector<double>(6, hi)), ZORV_KIND_D);
    }
    void objective(int32_t e) { EXPECT_EQ(zorv_set_objective(m, e), 0); }

    // zorv_optimize; X row-major, NaN when the solve failed.
    std::vector<double> solve() {
        EXPECT_EQ(zorv_create_problem_ctx(&ctx), 0);
        const char* message = nullptr;
        EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), 0) << (message != nullptr ? message : "");
        std::vector<double> v(6, std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(zorv_get_var_solution(m, x, v.data()), 0);
        return v;
    }

    ApiModel* m = nullptr;
    ProblemCtx* ctx = nullptr;
    int32_t x = -1, xt = -1;
};

// C, 3 x 2 row-major: C(j, i) = kC[2 j + i].  Its signs differ between
// C^T and C read back in X's own element order, so the two optima differ.
const std::vector<double> kC = {-1.0, 2.0, 3.0, -4.0, -5.0, 6.0};

TEST(TransposedVariableSolve, ASumOverCTimesXTransposedPairsEachElementWithItsMirror) {
    // minimise sum(C .* X^T) over 0 <= X <= 1: X(i, j) = 1 exactly where
    // C(j, i) < 0.
    TransposedModel t;
    int32_t prod = -1;
    ASSERT_EQ(zorv_add_expr_mul(t.m, t.dense(3, 2, kC), ZORV_KIND_D, t.xt, ZORV_KIND_E, &prod), 0);
    t.objective(t.sum(prod, ZORV_KIND_E));
    t.box(0.0, 1.0);
    const std::vector<double> got = t.solve();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            const double want = kC[static_cast<std::size_t>(2 * j + i)] < 0.0 ? 1.0 : 0.0;
            EXPECT_NEAR(got[static_cast<std::size_t>(3 * i + j)], want, kPointTol) << "X(" << i << ", " << j << ")";
        }
}

TEST(TransposedVariableSolve, ALowerBoundOnXTransposedBindsTheMirroredElements) {
    // minimise sum(X) s.t. X^T >= C, X >= -10: X(i, j) = C(j, i).
    TransposedModel t;
    t.objective(t.sum(t.x, ZORV_KIND_V));
    t.constr(t.xt, ZORV_KIND_E, ZORV_GE, t.dense(3, 2, kC), ZORV_KIND_D);
    t.box(-10.0, 10.0);
    const std::vector<double> got = t.solve();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got[static_cast<std::size_t>(3 * i + j)], kC[static_cast<std::size_t>(2 * j + i)], kPointTol)
                << "X(" << i << ", " << j << ")";
}

}  // namespace
