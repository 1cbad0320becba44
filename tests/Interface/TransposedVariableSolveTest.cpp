// Solves through the exports where a matrix variable only appears
// transposed: the optimum pairs each element X(i, j) with the constant's
// element (j, i), so a solve that read X where X^T is meant lands on a
// different point.  The answers are worked out element by element here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Sdk/zorv.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr double kPointTol = 2e-3;

// A 2 x 3 variable X and the few exports the models below need; every
// refusal fails the test.
class TransposedModel : public SolveModel {
public:
    TransposedModel() {
        x = var({2, 3}, "X");
        EXPECT_EQ(zorv_add_expr_trans(m, x, ZORV_KIND_V, &xt), 0);
    }

    using SolveModel::dense;
    // A dense constant, row-major values.
    int32_t dense(int32_t rows, int32_t cols, const std::vector<double>& v) { return dense({rows, cols}, v); }
    // lo <= X <= hi element by element.
    void box(double lo, double hi) {
        constr(x, ZORV_KIND_V, ZORV_GE, dense(2, 3, std::vector<double>(6, lo)), ZORV_KIND_D);
        constr(x, ZORV_KIND_V, ZORV_LE, dense(2, 3, std::vector<double>(6, hi)), ZORV_KIND_D);
    }

    // zorv_optimize; X row-major, NaN when the solve failed.
    std::vector<double> solve() {
        const Result r = optimize();
        EXPECT_EQ(r.code, 0) << r.message;
        return values(x, 6);
    }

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
