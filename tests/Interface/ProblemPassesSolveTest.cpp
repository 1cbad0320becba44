// Whole solves whose answer depends on the problem passes: constraints on
// single variables folded into bounds (with their rounding), contradicting
// bounds, domain attributes, values of variables no expression uses, and
// constraints turned into cones.  Every optimum is worked out here, by a
// closed form or an independent computation, and every returned point is
// checked against the model's own constraints.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Sdk/ProblemCtx.h"
#include "runtime/SolveStatus.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr double kTol = 2e-3;

class PassSolve : public testing::Test, public SolveModel {
public:
    void SetUp() override {
        ASSERT_NE(m, nullptr);
        ASSERT_NE(ctx, nullptr);
    }

    int32_t attributed(std::vector<int32_t> dims, const char* name, int32_t attr) {
        int32_t i = -1;
        EXPECT_EQ(zorv_add_var(m, static_cast<int32_t>(dims.size()), dims.data(), name, attr, &i), 0);
        return i;
    }
    int32_t number(double v) { return scalar(v); }
    // c . x for a constant row c.
    int32_t dot(const std::vector<double>& c, int32_t x) {
        return matmul(dense({static_cast<int32_t>(c.size())}, c), ZORV_KIND_D, x, ZORV_KIND_V);
    }
};

TEST_F(PassSolve, BoundsOfSingleVariablesAreKeptAndTheirRoundingDoesNotMakeTheModelInfeasible) {
    // minimise x + 2y + z  s.t.  x == 3, 0.1 x == 0.3 (0.3 / 0.1 rounds below
    // 3), y >= 1, 2 y <= 5, z >= -1, z <= 4: optimum 3 + 2 - 1 = 4.
    const int32_t x = var({}, "x"), y = var({}, "y"), z = var({}, "z");
    constr(x, ZORV_KIND_V, ZORV_EQ, number(3), ZORV_KIND_D);
    constr(mul(number(0.1), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, number(0.3), ZORV_KIND_D);
    constr(y, ZORV_KIND_V, ZORV_GE, number(1), ZORV_KIND_D);
    constr(mul(number(2), ZORV_KIND_D, y, ZORV_KIND_V), ZORV_KIND_E, ZORV_LE, number(5), ZORV_KIND_D);
    constr(z, ZORV_KIND_V, ZORV_GE, number(-1), ZORV_KIND_D);
    constr(z, ZORV_KIND_V, ZORV_LE, number(4), ZORV_KIND_D);
    const int32_t twoY = mul(number(2), ZORV_KIND_D, y, ZORV_KIND_V);
    ASSERT_EQ(zorv_set_objective(m, add(add(x, ZORV_KIND_V, twoY, ZORV_KIND_E), ZORV_KIND_E, z, ZORV_KIND_V)), 0);
    const Result r = optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_NEAR(r.objective, 4.0, kTol);
    EXPECT_NEAR(values(x, 1)[0], 3.0, kTol);
    EXPECT_NEAR(values(y, 1)[0], 1.0, kTol);
    EXPECT_NEAR(values(z, 1)[0], -1.0, kTol);
}

TEST_F(PassSolve, ContradictingBoundsOfOneVariableEndAsInfeasible) {
    const int32_t x = var({}, "x"), y = var({}, "y");
    constr(x, ZORV_KIND_V, ZORV_GE, number(2), ZORV_KIND_D);
    constr(x, ZORV_KIND_V, ZORV_LE, number(1), ZORV_KIND_D);
    constr(y, ZORV_KIND_V, ZORV_GE, number(0), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, add(x, ZORV_KIND_V, y, ZORV_KIND_V)), 0);
    const Result r = optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kp::SOLVE_INFEASIBLE);
}

TEST_F(PassSolve, ASignAttributeBoundsItsVariable) {
    // minimise c . x over x >= 0 (attribute) with sum x == 1: all weight on
    // the smallest c.
    const std::vector<double> c = {3, 1.5, 2, 4};
    const int32_t x = attributed({4}, "x", 1);
    constr(sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, number(1), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, dot(c, x)), 0);
    const Result r = optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_NEAR(r.objective, 1.5, kTol);
    const std::vector<double> v = values(x, 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(v[i], i == 1 ? 1.0 : 0.0, kTol) << i;
}

TEST_F(PassSolve, AVariableOnlyBoundedTakesAValueFromItsBounds) {
    // w occurs only in 2 <= w <= 6, v only in v >= 5: both leave the solve
    // and read back the midpoint and the finite bound.
    const int32_t x = var({}, "x"), w = var({}, "w"), v = var({}, "v");
    constr(w, ZORV_KIND_V, ZORV_GE, number(2), ZORV_KIND_D);
    constr(w, ZORV_KIND_V, ZORV_LE, number(6), ZORV_KIND_D);
    constr(v, ZORV_KIND_V, ZORV_GE, number(5), ZORV_KIND_D);
    constr(x, ZORV_KIND_V, ZORV_GE, number(1), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, add(x, ZORV_KIND_V, number(0), ZORV_KIND_D)), 0);
    const Result r = optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_NEAR(r.objective, 1.0, kTol);
    EXPECT_EQ(values(w, 1)[0], 4.0);
    EXPECT_EQ(values(v, 1)[0], 5.0);
}

// minimise c . x  s.t.  x' Q x <= r^2: x* = -r Q^-1 c / sqrt(c' Q^-1 c),
// optimum -r sqrt(c' Q^-1 c).
class EllipsoidSolve : public PassSolve, public testing::WithParamInterface<int> {};

TEST_P(EllipsoidSolve, AnEllipsoidOfOneVariableBecomesAConeWithTheSameOptimum) {
    const int n = GetParam();
    std::mt19937 rng(static_cast<unsigned>(40 + n));
    std::normal_distribution<double> g(0.0, 1.0);
    const Eigen::MatrixXd a = Eigen::MatrixXd::NullaryExpr(n, n, [&] { return g(rng); });
    const Eigen::MatrixXd q = a.transpose() * a + Eigen::MatrixXd::Identity(n, n);
    const Eigen::VectorXd c = Eigen::VectorXd::NullaryExpr(n, [&] { return g(rng); });
    const double radius = 1.5;
    const double fStar = -radius * std::sqrt(c.dot(q.ldlt().solve(c)));

    const int32_t x = var({n}, "x");
    const std::vector<double> qValues(q.data(), q.data() + q.size());  // symmetric: either order
    const int32_t qx = matmul(dense({n, n}, qValues), ZORV_KIND_D, x, ZORV_KIND_V);
    constr(matmul(x, ZORV_KIND_V, qx, ZORV_KIND_E), ZORV_KIND_E, ZORV_LE, number(radius * radius), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, dot(std::vector<double>(c.data(), c.data() + n), x)), 0);
    const Result r = optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(r.status, kp::SOLVE_OPT_SUCCESS);
    const double tol = 1e-2 * std::abs(fStar);
    EXPECT_NEAR(r.objective, fStar, tol);
    const std::vector<double> v = values(x, static_cast<std::size_t>(n));
    const Eigen::Map<const Eigen::VectorXd> got(v.data(), n);
    EXPECT_LE(got.dot(q * got), radius * radius * (1 + 1e-2));
    EXPECT_NEAR(c.dot(got), fStar, tol);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EllipsoidSolve, testing::Values(1, 2, 5));

}  // namespace
