// Unbounded LPs are never reported as solved.  The block operators' linear
// systems carry a small diagonal shift that makes such a model look bounded:
// the iteration settles far out along a ray (min x0 - x1 s.t. x0 + x1 = 0
// used to end with status 1 at (-5e5, 5e5)).  Each model below has a
// recession direction d, worked out by hand, with cᵀd < 0 that its one row
// admits, so it is unbounded; the solve must say so (3) or at least not
// claim an optimum.  A bounded twin of each keeps its success.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/solve_suite/SuiteSolve.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kSuccess = 1, kUnbounded = 3, kMaxIter = 4, kMaxTime = 5;

// min cᵀx s.t. l ≤ aᵀx ≤ u over two free variables.
struct OneRowLp {
    const char* name;
    std::vector<double> c, a;
    double l, u;
};

suite::Instance instanceOf(const OneRowLp& lp) {
    suite::Instance in;
    in.family = lp.name;
    in.addBlock("x", 2);
    in.q = lp.c;
    const suite::RowKind kind = lp.l == lp.u          ? suite::RowKind::Equal
                                : lp.l == -suite::kInf ? suite::RowKind::Upper
                                : lp.u == suite::kInf  ? suite::RowKind::Lower
                                                       : suite::RowKind::Range;
    suite::RowGroup& g = in.addGroup("row", 1, kind);
    g.a.add(0, 0, lp.a[0]);
    g.a.add(0, 1, lp.a[1]);
    g.l[0] = lp.l;
    g.u[0] = lp.u;
    return in;
}

const double kInf = suite::kInf;

// Each with its ray d (comment): aᵀd admitted by the row and cᵀd < 0.
const std::vector<OneRowLp> kUnboundedLps = {
    {"equality_antidiagonal", {1, -1}, {1, 1}, 0, 0},     // d = (-1, 1)
    {"upper_diagonal", {-1, -1}, {1, -1}, -kInf, 1},      // d = (1, 1)
    {"upper_homogeneous", {-1, 0}, {1, -1}, -kInf, 0},    // d = (1, 1)
    {"lower_sum", {1, 0}, {1, 1}, 1, kInf},               // d = (-1, 1)
    {"equality_shifted", {1, 1}, {1, -1}, 3, 3},          // d = (-1, -1)
    {"upper_steep", {-2, 1}, {1, -1}, -kInf, 5},          // d = (1, 1)
    {"lower_against", {1, -2}, {-1, 1}, -4, kInf},        // d = (1, 1)
    {"range_along", {3, -1}, {1, 1}, -1, 1},              // d = (-1, 1)
    {"equality_scaled", {1e3, -1e3}, {2, 2}, 7, 7},       // d = (-1, 1)
    {"upper_small_cost", {-1e-3, -1e-3}, {1, -1}, -kInf, 1},  // d = (1, 1)
};

TEST(UnboundedLpSolve, AnUnboundedOneRowLpIsNeverReportedSolved) {
    for (const OneRowLp& lp : kUnboundedLps) {
        SCOPED_TRACE(lp.name);
        const suite::SolveResult r = suite::solve(instanceOf(lp), {"1e-6", 1e-6});
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_NE(r.status, kSuccess) << "objective " << r.reported;
        EXPECT_TRUE(r.status == kUnbounded || r.status == kMaxIter || r.status == kMaxTime) << r.statusName;
    }
}

TEST(UnboundedLpSolve, TheRayOfTheShiftedSystemIsReportedUnbounded) {
    // The two models the fault was seen on, at the default options.
    for (const OneRowLp& lp : {kUnboundedLps[0], kUnboundedLps[1]}) {
        SCOPED_TRACE(lp.name);
        const suite::SolveResult r = suite::solve(instanceOf(lp), {"default", 0.0});
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kUnbounded) << r.statusName << ", objective " << r.reported;
    }
}

TEST(UnboundedLpSolve, ALargerInitialPenaltyDoesNotHideTheRay) {
    // min -x0 - x1 s.t. x0 - x1 <= 1 with initial penalty 10.
    SolveModel b;
    ASSERT_EQ(zorv_set_double_opt(b.m, "initial_penalty_param_value", 10.0), 0);
    const int32_t x = b.var({2}, "x");
    b.objective(b.matmul(b.dense({2}, {-1, -1}), ZORV_KIND_D, x, ZORV_KIND_V));
    b.constr(b.matmul(b.dense({2}, {1, -1}), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_LE, b.scalar(1),
             ZORV_KIND_D);
    const SolveModel::Result r = b.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kUnbounded) << "objective " << r.objective;
}

TEST(UnboundedLpSolve, TheBoundedTwinsKeepTheirOptimum) {
    // Each model with x >= 0 added is bounded with a hand-worked optimum.
    struct Twin {
        OneRowLp lp;
        double fStar;
    };
    const std::vector<Twin> twins = {
        {{"lower_sum_nonneg", {1, 2}, {1, 1}, 1, kInf}, 1.0},     // x = (1, 0)
        {{"upper_nonneg", {-1, -2}, {1, 1}, -kInf, 3}, -6.0},     // x = (0, 3)
        {{"equality_nonneg", {1, -1}, {1, 1}, 2, 2}, -2.0},       // x = (0, 2)
    };
    for (const Twin& t : twins) {
        SCOPED_TRACE(t.lp.name);
        suite::Instance in = instanceOf(t.lp);
        in.addBounds("nonneg", 0, 0.0, kInf);
        const suite::SolveResult r = suite::solve(in, {"1e-6", 1e-6});
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kSuccess) << r.statusName;
        EXPECT_NEAR(r.objective, t.fStar, 1e-4 * std::max(1.0, std::abs(t.fStar)));
        EXPECT_LE(r.violation, 1e-4);
    }
}

}  // namespace
