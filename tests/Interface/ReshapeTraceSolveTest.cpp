// A reshape of a vector into a matrix reads the vector row by row, and a
// trace of a product with a transposed matrix is the sum of the element
// products: solved models over both views end where the element-wise
// optimum lies, read back through the variable's own layout.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace reshape_trace_solve {

constexpr int32_t kTrace = 114;

// min trace(S V) + 1/2 sum(V^2) over a view V (r x p) of a variable, S
// p x r and not symmetric: trace(S V) = sum_ij S_ji V_ij, so the optimum
// is V = -S'.  `at(i, j)` is the row-major position in the variable of V's
// element (i, j).
struct ViewCase {
    const char* name;
    std::vector<int32_t> varDims;
    std::function<int32_t(SolveModel&, int32_t x)> view;
    std::function<std::size_t(int i, int j)> at;
};

TEST(ReshapeTraceSolve, ATraceOverAReshapedOrTransposedViewEndsAtTheElementwiseOptimum) {
    const int r = 2, p = 3;
    // S (p x r), row-major.
    const std::vector<double> S = {1.0, -2.0, 0.5, 3.0, -1.5, 2.5};
    const std::vector<ViewCase> cases = {
        {"reshape of a vector", {r * p},
         [](SolveModel& s, int32_t x) {
             const int32_t dims[2] = {r, p};
             int32_t e = -1;
             EXPECT_EQ(zorv_add_expr_reshape(s.m, x, ZORV_KIND_V, 2, dims, &e), 0);
             return e;
         },
         [](int i, int j) { return static_cast<std::size_t>(i * p + j); }},
        {"transpose of a matrix", {p, r},
         [](SolveModel& s, int32_t x) {
             int32_t e = -1;
             EXPECT_EQ(zorv_add_expr_trans(s.m, x, ZORV_KIND_V, &e), 0);
             return e;
         },
         [](int i, int j) { return static_cast<std::size_t>(j * r + i); }},
        {"reshape of a column", {r * p, 1},
         [](SolveModel& s, int32_t x) {
             const int32_t dims[2] = {r, p};
             int32_t e = -1;
             EXPECT_EQ(zorv_add_expr_reshape(s.m, x, ZORV_KIND_V, 2, dims, &e), 0);
             return e;
         },
         [](int i, int j) { return static_cast<std::size_t>(i * p + j); }},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        SolveModel s;
        EXPECT_EQ(zorv_set_double_opt(s.m, "termination_absolute_error_threshold", 1e-9), 0);
        EXPECT_EQ(zorv_set_double_opt(s.m, "termination_relative_error_threshold", 1e-9), 0);
        const int32_t x = s.var(c.varDims, "x");
        const int32_t v = c.view(s, x);
        const int32_t sv = s.matmul(s.dense({p, r}, S), ZORV_KIND_D, v, ZORV_KIND_E);
        const int32_t tr = s.unary(kTrace, sv, ZORV_KIND_E);
        const int32_t sq = s.sum(s.unary(109, x, ZORV_KIND_V), ZORV_KIND_E);
        s.objective(s.add(tr, ZORV_KIND_E, s.mul(s.scalar(0.5), ZORV_KIND_D, sq, ZORV_KIND_E), ZORV_KIND_E));
        const SolveModel::Result res = s.optimize();
        ASSERT_EQ(res.code, ZORV_OKAY) << res.message;
        ASSERT_EQ(res.status, 1) << res.message;
        const std::vector<double> got = s.values(x, static_cast<std::size_t>(r * p));
        double objective = 0.0;
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < p; ++j) {
                const double want = -S[static_cast<std::size_t>(j * r + i)];  // -S(j, i)
                EXPECT_NEAR(got[c.at(i, j)], want, 1e-4) << "V(" << i << ", " << j << ")";
                objective -= 0.5 * want * want;
            }
        EXPECT_NEAR(res.objective, objective, 1e-4);
    }
}

}  // namespace reshape_trace_solve
