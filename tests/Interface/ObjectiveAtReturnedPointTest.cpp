// objval is the objective at the point the caller reads back, whatever the
// status: after a run cut short by the iteration limit the solver's split
// copies of the variables disagree, and its own objective figure is of
// neither.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/solve_suite/SuiteSolve.h"

namespace {

// min ½‖Fx‖² + c·x  s.t.  Ax ≤ b,  0 ≤ x ≤ 5, with b chosen so that x = 1
// is strictly feasible.
suite::Instance boxedQp(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    const int32_t n = 8, k = 5, m = 4;
    std::vector<std::vector<double>> f(k, std::vector<double>(n));
    for (auto& row : f)
        for (double& v : row) v = g(rng);
    suite::Instance in;
    in.family = "boxed_qp";
    in.size = n;
    in.seed = seed;
    in.addBlock("x", n);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            double pij = 0.0;
            for (int32_t r = 0; r < k; ++r) pij += f[r][i] * f[r][j];
            in.p.add(i, j, pij);
        }
    for (double& v : in.q) v = 3.0 * g(rng);
    suite::RowGroup& rows = in.addGroup("rows", m, suite::RowKind::Upper);
    for (int32_t i = 0; i < m; ++i) {
        double atOne = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            const double a = g(rng);
            rows.a.add(i, j, a);
            atOne += a;
        }
        rows.u[i] = atOne + 1.0;
    }
    in.addBounds("box", 0, 0.0, 5.0);
    return in;
}

TEST(ObjectiveAtReturnedPoint, ObjvalIsTheObjectiveOfTheValuesReadBack) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
        for (int32_t limit : {1, 7, 60, 20000}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", iteration limit " + std::to_string(limit));
            const suite::Instance in = boxedQp(seed);
            const suite::SolveResult r = suite::solve(in, {"default", 0.0}, {limit, 0.0});
            ASSERT_EQ(r.code, 0) << r.message;
            ASSERT_FALSE(r.x.empty()) << r.statusName;
            EXPECT_NEAR(r.reported, r.objective, 1e-9 * std::max(1.0, std::fabs(r.objective))) << r.statusName;
        }
}

}  // namespace
