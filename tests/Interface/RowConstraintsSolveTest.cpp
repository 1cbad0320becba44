// Constraints written one a row over slices of one long variable: min
// sum(square(x)) s.t. sum(x[i:i+2]) >= 1 for every i < N, with N odd.  The
// optimum is x = 1/2 everywhere (the multipliers 1, 0, 1, ..., 1 meet every
// optimality condition and the objective is strictly convex), objective
// (N + 1) / 4.  Each row couples two elements: the solve must treat the
// coupling as the sparse matrix it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kSquare = 109;

struct RowCase {
    const char* name;
    int32_t rows;
    // Each row as x[i] + x[i+1] (two one-element slices) instead of
    // sum(x[i:i+2]).
    bool twoSlices;
};

class RowConstraints : public testing::TestWithParam<RowCase> {};

int32_t slice(SolveModel& s, int32_t x, int32_t start, int32_t stop) {
    const int32_t step = 1;
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, x, ZORV_KIND_V, 1, &start, &stop, &step, &e), 0);
    return e;
}

TEST_P(RowConstraints, OneConstraintARowSolvesToTheKnownOptimum) {
    const RowCase& c = GetParam();
    SolveModel s;
    const int32_t n = c.rows + 1;
    const int32_t x = s.var({n}, "x");
    for (int32_t i = 0; i < c.rows; ++i) {
        const int32_t row = c.twoSlices ? s.add(slice(s, x, i, i + 1), ZORV_KIND_E, slice(s, x, i + 1, i + 2), ZORV_KIND_E)
                                        : slice(s, x, i, i + 2);
        s.constr(s.sum(row, ZORV_KIND_E), ZORV_KIND_E, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
    }
    s.objective(s.sum(s.unary(kSquare, x, ZORV_KIND_V), ZORV_KIND_E));
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    ASSERT_EQ(r.status, 1) << r.message;
    const std::vector<double> v = s.values(x, static_cast<std::size_t>(n));
    double objective = 0.0, worstRow = 0.0;
    for (int32_t i = 0; i < n; ++i) objective += v[i] * v[i];
    for (int32_t i = 0; i < c.rows; ++i) worstRow = std::max(worstRow, 1.0 - (v[i] + v[i + 1]));
    EXPECT_LE(worstRow, 1e-3);
    EXPECT_NEAR(objective, (n) / 4.0, 1e-3 * n);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(v[i], 0.5, 2e-2) << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, RowConstraints,
                         testing::Values(RowCase{"WindowsOfTwo", 301, false}, RowCase{"PairsOfSlices", 301, true},
                                         RowCase{"ManyWindowsOfTwo", 2001, false}),
                         [](const testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// The same rows, with the bounds 1, 2, 3, 1, 2, 3, ..., written one a row
// and as one matrix constraint A x >= b (A sparse, two ones a row): both
// give the same status and the same point, whichever way the presolve
// gathers the rows' slacks.
TEST(RowConstraintsAsMatrix, RowsOneAtATimeAndOneMatrixConstraintGiveTheSameSolution) {
    const int32_t rows = 2000, n = rows + 1;
    auto bound = [](int32_t i) { return 1.0 + (i % 3); };
    auto solve = [&](bool asMatrix, SolveModel::Result& r) {
        SolveModel s;
        const int32_t x = s.var({n}, "x");
        if (asMatrix) {
            std::vector<int64_t> at;
            std::vector<double> ones, b;
            for (int32_t i = 0; i < rows; ++i) {
                at.push_back(static_cast<int64_t>(i) * n + i);
                at.push_back(static_cast<int64_t>(i) * n + i + 1);
                ones.insert(ones.end(), {1.0, 1.0});
                b.push_back(bound(i));
            }
            const int32_t dims[2] = {rows, n};
            int32_t a = -1;
            EXPECT_EQ(zorv_add_sparse(s.m, 2, dims, static_cast<int64_t>(at.size()), at.data(), ones.data(), &a), 0);
            s.constr(s.matmul(a, ZORV_KIND_S, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, s.dense({rows}, b),
                     ZORV_KIND_D);
        } else {
            for (int32_t i = 0; i < rows; ++i)
                s.constr(s.sum(slice(s, x, i, i + 2), ZORV_KIND_E), ZORV_KIND_E, ZORV_GE, s.scalar(bound(i)),
                         ZORV_KIND_D);
        }
        s.objective(s.sum(s.unary(kSquare, x, ZORV_KIND_V), ZORV_KIND_E));
        r = s.optimize();
        return s.values(x, static_cast<std::size_t>(n));
    };
    SolveModel::Result byRow, byMatrix;
    const std::vector<double> v = solve(false, byRow), w = solve(true, byMatrix);
    ASSERT_EQ(byRow.code, ZORV_OKAY) << byRow.message;
    ASSERT_EQ(byMatrix.code, ZORV_OKAY) << byMatrix.message;
    EXPECT_EQ(byRow.status, 1) << byRow.message;
    EXPECT_EQ(byRow.status, byMatrix.status);
    EXPECT_NEAR(byRow.objective, byMatrix.objective, 1e-6 * std::abs(byMatrix.objective));
    double worstRow = 0.0;
    for (int32_t i = 0; i < rows; ++i) worstRow = std::max(worstRow, bound(i) - (v[i] + v[i + 1]));
    EXPECT_LE(worstRow, 1e-3);
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(v[i], w[i], 1e-4) << "element " << i;
}

}  // namespace
