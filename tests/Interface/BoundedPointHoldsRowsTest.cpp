// A success is judged at the point the solve hands back.  That point keeps
// the variables' declared bounds (the solver's copy of x may cross a bound
// by up to the tolerance before convergence and is moved onto it), and a
// row with large coefficients on such elements amplifies that move: the
// caller's rows must still hold at the values read back whenever status 1
// is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace bounded_point_holds_rows {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kNonneg = 1;

struct RowCase {
    std::string what;
    std::size_t n;       // elements of x >= 0
    double coefficient;  // of every x_i in the coupling row
    double eps;          // the three stopping thresholds
    bool asRows;         // x >= 0 as single-entry rows of one matrix constraint instead of the attribute
};

// min sum((x + 1)^2) + (y - 5)^2  s.t.  y + c * sum(x) <= 1, x >= 0:
// the optimum is x = 0, y = 1, with the row active; an iterate with x a
// little below 0 holds the row with y a little above 1.
TEST(BoundedPointHoldsRows, StatusOneOnlyWhereTheReturnedValuesHoldTheRows) {
    std::vector<RowCase> cases;
    for (const auto& [n, coefficient] : {std::pair<std::size_t, double>{10, 100.0}, {30, 10.0}, {30, 100.0}})
        for (bool asRows : {false, true})
            cases.push_back({std::to_string(n) + " elements, coefficient " + std::to_string(coefficient) +
                                 (asRows ? ", bounds as rows" : ", the attribute"),
                             n, coefficient, 1e-3, asRows});
    int successes = 0;
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t V = ZORV_KIND_V, D = ZORV_KIND_D, E = ZORV_KIND_E;
        const int32_t n = static_cast<int32_t>(c.n);
        const std::vector<int32_t> dims{n};
        int32_t x = -1, y = -1;
        ASSERT_EQ(zorv_add_var(s.m, 1, dims.data(), nullptr, c.asRows ? 0 : kNonneg, &x), 0);
        ASSERT_EQ(zorv_add_var(s.m, 0, nullptr, nullptr, 0, &y), 0);
        const int32_t shifted = s.add(x, V, s.scalar(1.0), D);
        const int32_t pull = s.sum(s.unary(kFunSquare, shifted, E), E);
        const int32_t yOff = s.unary(kFunSquare, s.sub(y, V, s.scalar(5.0), D), E);
        s.objective(s.add(pull, E, yOff, E));
        const std::vector<double> a(c.n, c.coefficient);
        const int32_t ax = s.sum(s.matmul(s.dense({1, n}, a), D, x, V), E);
        s.constr(s.add(y, V, ax, E), E, ZORV_LE, s.scalar(1.0), D);
        if (c.asRows) {
            // [-I; 1 ... 1] x <= [0; 100]
            std::vector<double> rows;
            for (int32_t i = 0; i < n; ++i)
                for (int32_t j = 0; j < n; ++j) rows.push_back(i == j ? -1.0 : 0.0);
            rows.insert(rows.end(), c.n, 1.0);
            std::vector<double> side(c.n, 0.0);
            side.push_back(100.0);
            s.constr(s.matmul(s.dense({n + 1, n}, rows), D, x, V), E, ZORV_LE, s.dense({n + 1}, side), D);
        }
        for (const char* o : {"termination_absolute_error_threshold", "termination_relative_error_threshold",
                              "termination_relative_primal_dual_gap"})
            ASSERT_EQ(zorv_set_double_opt(s.m, o, c.eps), 0);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        // A run cut short is no claim; a success is.
        ASSERT_TRUE(r.status == 1 || r.status == 4) << r.status;
        if (r.status != 1) continue;
        ++successes;
        const std::vector<double> xv = s.values(x, c.n);
        const std::vector<double> yv = s.values(y, 1);
        double row = yv[0], objective = (yv[0] - 5.0) * (yv[0] - 5.0);
        for (double v : xv) {
            EXPECT_GE(v, 0.0) << "the declared bound";
            row += c.coefficient * v;
            objective += (v + 1.0) * (v + 1.0);
        }
        // The row in its own units, as the success test measures it.
        EXPECT_LE(row - 1.0, c.eps + c.eps * std::max(std::fabs(row), 1.0)) << "row value " << row;
        EXPECT_NEAR(r.objective, objective, 1e-9 * std::max(1.0, std::fabs(objective)));
    }
    EXPECT_GE(successes, 4) << "the models are solvable within the budget";
}

}  // namespace bounded_point_holds_rows
