/*
 * Checks the p-norm, the projection onto a p-norm ball, the prox of a scaled p-norm, and the
 * duality gap and ball vertex that go with them. Expected values come from hand-worked numbers,
 * from the slower norm and projection in tvtest, or from the identity that a prox and the
 * projection onto the dual ball add up to the input. Two parameterised suites run the same checks
 * over tables of orders. Routines take either a null workspace or a TVScratch, which is rewound
 * between calls, and the last fixture drains that workspace to drive the failure paths.
 */
#include "Model/ZORV/ProximalLib/tv/LpNorm.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Model/ZORV/ProximalLib/tv/TVScratch.h"
#include "TVTestSupport.h"

namespace {

using tvtest::Vec;

TEST(LPnorm, FollowsItsDefinitionWithNearOneAndLargeOrdersRounded) {
    // The magnitudes sum to 8.5 and the largest is 4, which are the expected values for the orders
    // counted as 1 and as infinity.
    const Vec x = {3, -4, 1, 0.5};
    struct Case { double p; double expected; };
    const Case cases[] = {
        {1, 8.5},
        {1.001, 8.5},  // counts as 1
        {2, std::sqrt(9 + 16 + 1 + 0.25)},
        {3, std::cbrt(27 + 64 + 1 + 0.125)},
        {99, tvtest::normP(x, 99)},
        {150, 4},  // counts as infinity
        {INFINITY, 4},
    };
    for (const Case& c : cases) EXPECT_NEAR(LPnorm(x.data(), 4, c.p), c.expected, 1e-12) << c.p;
    const Vec zero(5, 0.0);
    for (double p : {1.0, 1.5, 2.0, 7.0, 200.0}) EXPECT_EQ(LPnorm(zero.data(), 5, p), 0.0);
    // The square of 1e300 exceeds the double range, so summing plain squares would give infinity;
    // the true norm, sqrt(2) * 1e300, is still representable.
    const Vec huge = {1e300, 1e300};
    EXPECT_NEAR(LPnorm(huge.data(), 2, 2) / 1e300, std::sqrt(2.0), 1e-12);  // no overflow
}

// The tiny -1e-300 rules out a tolerance around zero: a nonzero value keeps its sign however small
// it is.
TEST(LPnorm, SignIsZeroForZeroAndNaN) {
    EXPECT_EQ(tvSign(2.5), 1);
    EXPECT_EQ(tvSign(-1e-300), -1);
    EXPECT_EQ(tvSign(0.0), 0);
    EXPECT_EQ(tvSign(-0.0), 0);
    EXPECT_EQ(tvSign(NAN), 0);
}

// Orders of the projection tests; the reference projection is exact for 1,
// 2 and infinity and a nested bisection otherwise.
struct Order {
    double p;
    double refP;  // the same order for the test's own norm and projection
    const char* name;
};
// Order 150 is treated as infinity by the routines, so its reference runs at 1e9; handing 150 to
// both sides would compare two slightly different balls.
const Order kOrders[] = {{1, 1, "p1"}, {2, 2, "p2"}, {150, 1e9, "pinf"}, {1.5, 1.5, "p1_5"},
                         {3, 3, "p3"}, {7, 7, "p7"}};
// Order 1 cannot appear here because the conjugate order 1 / (1 - 1/p) would divide by zero.
const Order kNewtonOrders[] = {{2, 2, "p2"}, {1.5, 1.5, "p1_5"}, {3, 3, "p3"}, {7, 7, "p7"}};

class LpProjection : public testing::TestWithParam<Order> {};

TEST_P(LpProjection, IsFeasibleIdempotentAndMatchesTheReference) {
    const Order o = GetParam();
    for (int n : {1, 2, 9, 60}) {
        Vec y = tvtest::randomVector(n, 100 + n, 2.0);
        const Vec y0 = y;
        // A radius of 0.4 times the norm leaves y outside the ball once its norm exceeds about
        // 0.017, so the projection has to move it; the added 0.01 keeps the radius positive.
        const double r = 0.4 * tvtest::normP(y, o.refP) + 0.01;
        Vec x(n), xx(n);
        ASSERT_EQ(LPp_project(y.data(), r, x.data(), nullptr, n, o.p, nullptr), 1);
        EXPECT_EQ(y, y0) << "input restored, signs included";
        // Feasible up to the inner prox's gap tolerance of 1e-5.
        EXPECT_LE(tvtest::normP(x, o.refP), r * (1 + 5e-5)) << o.name << " n=" << n;
        const Vec ref = tvtest::projectBall(y, o.refP, r);
        EXPECT_LT(tvtest::maxAbsDiff(x, ref), 2e-3 * r) << o.name << " n=" << n;
        // Optimal: no point of the ball is closer than the reference.
        double dx = 0, dref = 0;
        // Comparing distances catches a feasible point that is not the nearest one, which the
        // feasibility check alone would let through.
        for (int i = 0; i < n; ++i) {
            dx += (x[i] - y[i]) * (x[i] - y[i]);
            dref += (ref[i] - y[i]) * (ref[i] - y[i]);
        }
        EXPECT_LE(std::sqrt(dx), std::sqrt(dref) * (1 + 1e-4) + 1e-9);
        // The first result may overshoot the radius slightly, so a second projection can still
        // move it a little; hence a tolerance and not equality.
        ASSERT_EQ(LPp_project(x.data(), r, xx.data(), nullptr, n, o.p, nullptr), 1);
        EXPECT_LT(tvtest::maxAbsDiff(x, xx), 1e-3 * r) << "idempotent";
    }
}

TEST_P(LpProjection, PointInsideTheBallComesBackUnchanged) {
    const Order o = GetParam();
    Vec y = tvtest::randomVector(12, 7);
    // With the radius at 1.5 times the norm, y is strictly inside, and exact equality demands a
    // plain copy with no rounding from a rescaling.
    const double r = 1.5 * tvtest::normP(y, o.refP);
    Vec x(12);
    ASSERT_EQ(LPp_project(y.data(), r, x.data(), nullptr, 12, o.p, nullptr), 1);
    EXPECT_EQ(x, y);
}

INSTANTIATE_TEST_SUITE_P(Orders, LpProjection, testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

// The Newton prox serves the orders strictly between 1 and 100.
class LpNewtonProx : public testing::TestWithParam<Order> {};

// prox[lambda||.||_p](v) + projection of v onto the q-ball of radius lambda
// = v, with the projection from the reference.
TEST_P(LpNewtonProx, ProximityAndDualBallProjectionAddUpToTheInput) {
    const Order o = GetParam();
    // The conjugate order, for example 1.5 for p = 3 and 3 for p = 1.5.
    const double q = 1 / (1 - 1 / o.p);
    TVScratch* ws = newTVScratch(40);
    for (int n : {3, 40}) {
        Vec v = tvtest::randomVector(n, 300 + n, 1.0);
        const Vec v0 = v;
        // The prox becomes zero once lambda reaches the q-norm of v; half of that norm keeps both
        // the prox and the projection nonzero.
        const double lambda = 0.5 * tvtest::normP(v, q);
        Vec prox(n), proj(n);
        double info[3] = {-1, -1, -1};
        ASSERT_EQ(PN_LPp(v.data(), lambda, prox.data(), info, n, o.p, ws, false, 1e-10), 1);
        EXPECT_EQ(v, v0);
        // Hands the buffers back for the next routine; one workspace made for 40 samples serves
        // both lengths this way.
        rewindTVScratch(ws);
        ASSERT_EQ(LPp_project(v.data(), lambda, proj.data(), nullptr, n, q, ws), 1);
        rewindTVScratch(ws);
        const Vec ref = tvtest::projectBall(v, q, lambda);
        for (int i = 0; i < n; ++i) {
            // The reference isolates the error of the prox, so its bound is tight; the next line
            // adds the error of the projection under test and allows more.
            EXPECT_NEAR(prox[i] + ref[i], v[i], 1e-4) << o.name << " i=" << i;
            EXPECT_NEAR(prox[i] + proj[i], v[i], 3e-3) << o.name << " i=" << i;
        }
        // The prox's own gap certificate, recomputed.
        Vec r(n);
        // The gap routine takes the residual as result minus input, not the other way round.
        for (int i = 0; i < n; ++i) r[i] = prox[i] - v[i];
        EXPECT_LT(LPp_gap(v.data(), r.data(), n, q, lambda, tvtest::normP(prox, o.p)), 1e-6);
    }
    freeTVScratch(ws);
}

INSTANTIATE_TEST_SUITE_P(Orders, LpNewtonProx, testing::ValuesIn(kNewtonOrders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LP1Project, RadiusZeroGivesZerosAndEqualMagnitudesShareTheCut) {
    const Vec y = {3, -3, 3};
    Vec x(3);
    ASSERT_EQ(LP1_project(y.data(), 0, x.data(), 3, nullptr), 1);
    EXPECT_EQ(x, Vec(3, 0.0));
    // All three entries are cut by the same amount t with 3 * (3 - t) = 3, so t = 2 and each
    // magnitude becomes 1.
    ASSERT_EQ(LP1_project(y.data(), 3, x.data(), 3, nullptr), 1);
    EXPECT_EQ(x, (Vec{1, -1, 1}));
}

TEST(LpProx, ClosedFormsAreTheMoreauComplementsOfTheBallProjections) {
    Vec y = tvtest::randomVector(10, 11);
    Vec x(10);
    double info[3] = {5, 5, 5};
    // At 0.6 of the 2-norm, the prox is y scaled by 1 - 0.6 = 0.4.
    const double lambda = 0.6 * tvtest::normP(y, 2);
    ASSERT_EQ(LP2_prox(y.data(), lambda, x.data(), info, 10), 1);
    Vec ref = tvtest::projectBall(y, 2, lambda);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(x[i], y[i] - ref[i], 1e-12);
    EXPECT_EQ(info[0] + info[1] + info[2], 0.0);

    // The dual of the infinity norm is the 1-norm, so the reference here projects onto a 1-norm
    // ball.
    const double l1 = 0.3 * tvtest::normP(y, 1);
    ASSERT_EQ(LPinf_prox(y.data(), l1, x.data(), nullptr, 10, nullptr), 1);
    ref = tvtest::projectBall(y, 1, l1);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(x[i], y[i] - ref[i], 1e-9);

    // A zero input has no norm to divide by, and the result must be zeros, not NaN; z starts at 9
    // to show that it is written.
    const Vec zero(4, 0.0);
    Vec z(4, 9.0);
    LP2_prox(zero.data(), 1, z.data(), nullptr, 4);
    EXPECT_EQ(z, zero);
}

TEST(PNLPp, LargeRadiusGivesZerosAndAZeroInfo) {
    // The 1.5-norm of y is about 2.60, below lambda = 3, so the prox is exactly zero.
    Vec y = {1, -2, 0.5};
    Vec x(3, 7.0);
    double info[3] = {9, 9, 9};
    // q-norm of y for p = 3 (q = 1.5) is below 3.
    ASSERT_EQ(PN_LPp(y.data(), 3, x.data(), info, 3, 3, nullptr, false, 1e-8), 1);
    EXPECT_EQ(x, Vec(3, 0.0));
    EXPECT_EQ(info[0] + info[1] + info[2], 0.0);
}

TEST(PNLPp, AStartingPointWithinToleranceReturnsAtOnceKeepingTheStatusSlot) {
    // p = 2: the L2 prox is the exact answer, so the start meets any
    // reasonable tolerance.
    Vec y = tvtest::randomVector(6, 5);
    Vec x(6);
    // The 7 marks the status slot. This early return leaves it alone, unlike the zero-result path,
    // which clears all three slots, so a caller has to set the status beforehand.
    double info[3] = {9, 9, 7};
    ASSERT_EQ(PN_LPp(y.data(), 0.5, x.data(), info, 6, 2, nullptr, false, 1e-8), 1);
    EXPECT_EQ(info[0], 0);
    EXPECT_LT(info[1], 1e-8);
    EXPECT_EQ(info[2], 7);
}

TEST(LppGap, IsPrimalMinusTheScaledDualValue) {
    const Vec y = {1, -2, 0.5, 3};
    const Vec x = {0.5, -1, 0.2, 2};
    Vec r(4);
    for (int i = 0; i < 4; ++i) r[i] = x[i] - y[i];
    const double p = 3, q = 1.5, lambda = 0.7;
    // Scaling the residual by lambda / c, here about 0.7 / 1.85, puts the dual point on the
    // boundary of the q-ball; the assertion below keeps the example in the case where that scaling
    // is needed.
    const double c = tvtest::normP(r, q), d = lambda / c;  // c > lambda here
    ASSERT_GT(c, lambda);
    double primal = lambda * tvtest::normP(x, p), dual = 0;
    for (int i = 0; i < 4; ++i) {
        primal += 0.5 * r[i] * r[i];
        double z = -d * r[i];  // dual point in the q-ball
        dual += -0.5 * z * z + z * y[i];
    }
    EXPECT_NEAR(LPp_gap(y.data(), r.data(), 4, q, lambda, tvtest::normP(x, p)), primal - dual,
                1e-12);
}

TEST(LppVertex, MinimisesTheLinearFunctionOverTheBall) {
    const Vec g = {0.5, -3, 3, 1};
    Vec s(4);
    LPp_vertex(g.data(), 4, 1.0, 2.0, s.data());
    EXPECT_EQ(s, (Vec{0, 2, 0, 0}));  // first of the largest magnitudes
    // At infinite order each coordinate independently goes to the bound opposite in sign to g.
    LPp_vertex(g.data(), 4, 150, 2.0, s.data());
    EXPECT_EQ(s, (Vec{-2, 2, -2, -2}));
    for (double q : {1.5, 2.0, 4.0}) {
        LPp_vertex(g.data(), 4, q, 2.0, s.data());
        double dot = 0;
        for (int i = 0; i < 4; ++i) dot += g[i] * s[i];
        const double r = 1 / (1 - 1 / q);
        EXPECT_NEAR(tvtest::normP(s, q), 2.0, 1e-12) << q;
        EXPECT_NEAR(dot, -2.0 * tvtest::normP(g, r), 1e-12) << q;  // Hoelder bound attained
    }
    // A zero gradient gives no direction to normalise, so the vertex is defined as the zero
    // vector.
    const Vec zero(3, 0.0);
    Vec z(3, 1.0);
    LPp_vertex(zero.data(), 3, 2.0, 1.0, z.data());
    EXPECT_EQ(z, zero);
}

// Null pointers with length 0 make a stray read crash; the final call returns nothing to check, so
// surviving it is the test.
TEST(LpRoutines, EmptyVectorsAreNeverRead) {
    double info[3] = {5, 5, 5};
    EXPECT_EQ(LP1_project(nullptr, 1, nullptr, 0, nullptr), 1);
    EXPECT_EQ(LPp_project(nullptr, 1, nullptr, info, 0, 3, nullptr), 1);
    EXPECT_EQ(PN_LPp(nullptr, 1, nullptr, info, 0, 3, nullptr, false, 1e-5), 1);
    EXPECT_EQ(LPinf_prox(nullptr, 1, nullptr, nullptr, 0, nullptr), 1);
    EXPECT_EQ(LPnorm(nullptr, 0, 3), 0.0);
    LPp_vertex(nullptr, 0, 2, 1, nullptr);
}

// Failures are reported once per routine, outermost last, with status 3.
struct ExhaustedScratch : testing::Test {
    TVScratch* ws = nullptr;
    Vec y = {1, -2, 3, -4};
    Vec x = Vec(4);
    double info[3] = {0, 0, 0};
    void SetUp() override { ws = newTVScratch(4); }
    void TearDown() override { freeTVScratch(ws); }
    // Takes buffers until null comes back. Doubles and ints are drained separately, which lets a
    // test choose the allocation that fails.
    void useAllDoubles() {
        while (takeDoubleBuffer(ws)) {}
    }
    void useAllInts() {
        while (takeIntBuffer(ws)) {}
    }
};

TEST_F(ExhaustedScratch, L1ProjectionSaysInsufficientMemory) {
    useAllDoubles();
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  EXPECT_EQ(LP1_project(y.data(), 1, x.data(), 4, ws), 0);
              }),
              "LP1_project: insufficient memory\n");
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  EXPECT_EQ(LPp_project(y.data(), 1, x.data(), info, 4, 1, ws), 0);
              }),
              "LP1_project: insufficient memory\nLPp_project: error in internal LP1 projection\n");
    EXPECT_EQ(info[2], 3);
}

TEST_F(ExhaustedScratch, LpProjectionWithoutItsSignArraySaysInsufficientMemory) {
    useAllInts();
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  EXPECT_EQ(LPp_project(y.data(), 1, x.data(), info, 4, 1.5, ws), 0);
              }),
              "LPp_project: insufficient memory\n");
    EXPECT_EQ(info[2], 3);
}

// Ints are still available here, so the projection gets past its sign array and fails only in the
// inner prox; that exit too must leave y as it was passed in.
TEST_F(ExhaustedScratch, FailedInnerProxRestoresTheCallersSigns) {
    useAllDoubles();
    const Vec y0 = y;
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  EXPECT_EQ(LPp_project(y.data(), 1, x.data(), info, 4, 1.5, ws), 0);
              }),
              "PN_LPp: out of memory\nLPp_project: error in internal Lp prox solver\n");
    EXPECT_EQ(info[2], 3);
    EXPECT_EQ(y, y0);
}

}  // namespace
