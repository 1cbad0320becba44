// A bounded model is never called unbounded, however far out its minimiser
// lies.  The iteration walks out to a far minimiser with a falling
// objective for hundreds of marks, and at the minimiser x* the quadratic
// part is not flat along the point (P x* = -q): an unbounded verdict needs
// a direction the model falls along for good.  min x^2 - 1e8 x used to end
// with status 3 (objval -1e30) at x = 5e7, its minimiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace farminimiser {

constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr int32_t kSuccess = 1, kUnbounded = 3;
constexpr int32_t kSquare = 109, kHuber = 205;

int32_t square(SolveModel& s, int32_t e, int32_t kind) { return s.unary(kSquare, e, kind); }
int32_t times(SolveModel& s, double w, int32_t e) { return s.mul(s.scalar(w), D, e, E); }
// w · (x0 + x1) and x0 - x1 over a two-element x.
int32_t weightedSum(SolveModel& s, int32_t x, double w) { return s.matmul(s.dense({2}, {w, w}), D, x, V); }
int32_t difference(SolveModel& s, int32_t x) { return s.matmul(s.dense({2}, {1, -1}), D, x, V); }

// (x0 - x1)^2 + 1e-8 (x0 + x1)^2 - x0 - x1: least at x0 = x1 = 2.5e7.
int32_t nearlyFlatPair(SolveModel& s, int32_t x) {
    const int32_t quad = s.add(square(s, difference(s, x), E), E, times(s, 1e-8, square(s, weightedSum(s, x, 1.0), E)), E);
    return s.sub(quad, E, s.sum(x, V), E);
}

struct Case {
    const char* name;
    int32_t size;
    std::function<void(SolveModel&, int32_t)> build;
    std::vector<double> minimiser;
    double optimum;  // in the caller's sense
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"x^2 - 1e8 x", 1,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(s.sum(square(s, x, V), E), E, times(s, 1e8, s.sum(x, V)), E));
         },
         {5e7}, -2.5e15},
        {"1e-8 x^2 - x", 1,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(times(s, 1e-8, s.sum(square(s, x, V), E)), E, s.sum(x, V), E));
         },
         {5e7}, -2.5e7},
        {"x^2 - 2e7 x", 1,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(s.sum(square(s, x, V), E), E, times(s, 2e7, s.sum(x, V)), E));
         },
         {1e7}, -1e14},
        {"(x0 - x1)^2 + 1e-8 (x0 + x1)^2 - x0 - x1", 2,
         [](SolveModel& s, int32_t x) { s.objective(nearlyFlatPair(s, x)); }, {2.5e7, 2.5e7}, -2.5e7},
        {"max -((x0 - x1)^2 + 1e-8 (x0 + x1)^2 - x0 - x1)", 2,
         [](SolveModel& s, int32_t x) {
             s.objective(times(s, -1.0, nearlyFlatPair(s, x)));
             EXPECT_EQ(zorv_set_minsense(s.m, 0), -1);
         },
         {2.5e7, 2.5e7}, 2.5e7},
        // sum(x^2) = ((x0 + x1)^2 + (x0 - x1)^2) / 2: least at x0 = x1 = 5e7.
        {"huber(x0 - x1, 1) + 1e-8 sum(x^2) - x0 - x1", 2,
         [](SolveModel& s, int32_t x) {
             int32_t h = -1;
             EXPECT_EQ(zorv_add_binary_fun(s.m, kHuber, difference(s, x), E, s.scalar(1.0), D, &h), 0);
             const int32_t smooth = times(s, 1e-8, s.sum(square(s, x, V), E));
             s.objective(s.sub(s.add(h, E, smooth, E), E, s.sum(x, V), E));
         },
         {5e7, 5e7}, -5e7},
    };
    return all;
}

TEST(FarMinimiserSolve, AModelWithAFarMinimiserEndsThereAndIsNeverCalledUnbounded) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        SolveModel s;
        const int32_t x = s.var({c.size}, "x");
        c.build(s, x);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kSuccess) << "objective " << r.objective;
        EXPECT_NEAR(r.objective, c.optimum, 1e-5 * std::fabs(c.optimum));
        const std::vector<double> v = s.values(x, static_cast<std::size_t>(c.size));
        for (int32_t i = 0; i < c.size; ++i) EXPECT_NEAR(v[i], c.minimiser[i], 1e-3 * std::fabs(c.minimiser[i]));
    }
}

// Their unbounded near-twins, each falling along a direction its
// quadratic part is flat along, still end unbounded.
struct Twin {
    const char* name;
    std::function<void(SolveModel&, int32_t)> build;
};

const std::vector<Twin>& unboundedTwins() {
    static const std::vector<Twin> all = {
        // Along (1, 1).
        {"(x0 - x1)^2 - 1e8 (x0 + x1)",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(square(s, difference(s, x), E), E, weightedSum(s, x, 1e8), E));
         }},
        {"1e-8 (x0 - x1)^2 - x0 - x1",
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(times(s, 1e-8, square(s, difference(s, x), E)), E, s.sum(x, V), E));
         }},
        // Along (0, 1): x1 is only in the linear part.
        {"x0^2 - 1e8 x0 - x1",
         [](SolveModel& s, int32_t x) {
             const int32_t x0 = s.matmul(s.dense({2}, {1, 0}), D, x, V);
             const int32_t linear = s.matmul(s.dense({2}, {1e8, 1}), D, x, V);
             s.objective(s.sub(square(s, x0, E), E, linear, E));
         }},
    };
    return all;
}

TEST(FarMinimiserSolve, TheUnboundedTwinsStillEndUnbounded) {
    for (const Twin& t : unboundedTwins()) {
        SCOPED_TRACE(t.name);
        SolveModel s;
        const int32_t x = s.var({2}, "x");
        t.build(s, x);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kUnbounded) << "objective " << r.objective;
        EXPECT_LE(r.objective, -1e30);  // -1e30 from the solve, -infinity from presolve
    }
}

// min x^2 - 1e10 x (x* = 5e9) with the default budget of 1,000 iterations:
// the iteration is still on its way out at the limit, and the limit is
// what it reports.
TEST(FarMinimiserSolve, AWalkTowardsAFarMinimiserEndsAtTheLimitNotUnbounded) {
    SolveModel s(false);
    EXPECT_EQ(zorv_set_int_opt(s.m, "solver_verbosity_level", 3), 0);
    const int32_t x = s.var({1}, "x");
    s.objective(s.sub(s.sum(square(s, x, V), E), E, times(s, 1e10, s.sum(x, V)), E));
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_NE(r.status, kUnbounded);
    EXPECT_GT(r.objective, -1e30);
}

// 50 strictly convex QPs  c·|M x|^2 + qᵀx  with q = -2c MᵀM x*, so their
// minimiser is x*, of size 1e0 to 1e12 (a decade step per instance or so),
// and the curvature c 1 or 1e-8 (half of them nearly flat, the far walk of
// the cases above).  M is a random square matrix with a unit diagonal
// added, so MᵀM is well away from singular.  None may end unbounded; every
// success is the optimum.
TEST(FarMinimiserSolve, StrictlyConvexQpsWithMinimisersUpToATrillionAreSolvedNotUnbounded) {
    std::mt19937_64 rng(80);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < 50; ++k) {
        const int32_t n = 2 + k % 4;
        const double size = std::pow(10.0, 12.0 * k / 49.0);
        const double c = k % 2 == 0 ? 1.0 : 1e-8;
        std::vector<double> M(static_cast<std::size_t>(n * n)), xs(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) M[i * n + j] = 0.3 * unit(rng) + (i == j ? 1.0 : 0.0);
        for (double& v : xs) v = size * unit(rng);
        // q = -2c Mᵀ(M x*), and the optimum -c |M x*|^2.
        std::vector<double> mx(static_cast<std::size_t>(n), 0.0), q(static_cast<std::size_t>(n), 0.0);
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) mx[i] += M[i * n + j] * xs[j];
        double optimum = 0.0;
        for (int32_t i = 0; i < n; ++i) optimum -= c * mx[i] * mx[i];
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) q[j] -= 2.0 * c * M[i * n + j] * mx[i];
        SCOPED_TRACE("instance " + std::to_string(k) + ": n " + std::to_string(n) + ", |x*| ~ " +
                     std::to_string(size) + ", c " + std::to_string(c));
        SolveModel s;
        const int32_t x = s.var({n}, "x");
        const int32_t mxExpr = s.matmul(s.dense({n, n}, M), D, x, V);
        const int32_t quad = times(s, c, s.sum(square(s, mxExpr, E), E));
        s.objective(s.add(quad, E, s.matmul(s.dense({n}, q), D, x, V), E));
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_NE(r.status, kUnbounded) << "objective " << r.objective << " against " << optimum;
        // Out to 1e9 the walk ends within the budget; further out it takes
        // about as many iterations as the minimiser is far (a limit, never
        // a verdict).
        if (size <= 1e9) {
            EXPECT_EQ(r.status, kSuccess) << "objective " << r.objective << " against " << optimum;
        }
        if (r.status != kSuccess) continue;
        // A success holds the objective's gap to "sub_opt_gap" (1e-4 by
        // default), absolute below an objective of about 1.
        EXPECT_NEAR(r.objective, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
        // With c = 1e-8 the objective is too flat to pin the point down to
        // a share of a small x*; with c = 1 it is not.
        if (c < 1.0) continue;
        const std::vector<double> v = s.values(x, static_cast<std::size_t>(n));
        double largest = 0.0, off = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            largest = std::max(largest, std::fabs(xs[i]));
            off = std::max(off, std::fabs(v[i] - xs[i]));
        }
        EXPECT_LE(off, 1e-3 * largest);
    }
}

}  // namespace farminimiser
