// Element values and scalar kernels of the basic kinds: worked values,
// defining equations checked on sweeps, and the single-precision twins
// against the double-precision ones.
#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BasicKindValue, EveryKindGivesItsElementFunction) {
    struct Case { int kind; double v; double h; };
    // The arguments sit on both sides of the breakpoints and domain ends: kind 3 gives (1 -
    // (-1))^2 = 4 at -1 and 0 at 2. Kind 6 still gives 0 at -1e-6, while kinds 7 and 8 are already
    // infinite 1e-9 past their bound. Outside its domain kind 14 gives the finite 1e30, not
    // infinity, and the codes 17 and -1, which have no function, give 0.
    const Case cases[] = {
        {0, -2.5, 2.5},          {1, 1.0, std::exp(1.0)}, {2, 0.5, 0.125},     {2, -3.0, 2.5},
        {3, -1.0, 4.0},          {3, 2.0, 0.0},           {4, -7.0, -7.0},     {5, 0.5, 0.0},
        {5, 1.5, kInf},          {6, -1e-6, 0.0},         {6, 1.1e-6, kInf},   {7, 0.0, 0.0},
        {7, -1e-9, kInf},        {8, 0.0, 0.0},           {8, 1e-9, kInf},     {9, 0.0, std::log(2.0)},
        {10, -1.0, 0.0},         {10, 2.0, 2.0},          {11, -1.0, -1.0},    {11, 2.0, 0.0},
        {12, std::exp(1.0), std::exp(1.0)},               {12, -1.0, 0.0},     {13, std::exp(-2.0), 2.0},
        {13, 0.0, kInf},         {13, -1.0, kInf},        {14, 0.5, 2.0},      {14, 0.0, 1e30},
        {14, -3.0, 1e30},        {15, 3.0, 4.5},          {16, 5.0, 0.0},      {17, 5.0, 0.0},
        {-1, 5.0, 0.0},
    };
    // This comparison accepts equal infinities and otherwise allows a few units in the last place.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(kp::scalarKindValue(c.kind, c.v), c.h) << c.kind << " at " << c.v;
}

// A NaN must not leak into the result: the box indicator rejects it with infinity, and the two
// one-sided kinds give 0, as fmax(0, NaN) does. A NaN result would fail here, since NaN equals
// nothing. The last two lines pin both ends of the box as inside it.
TEST(BasicKindValue, NaNArgumentsFollowTheMissingOperandRule) {
    EXPECT_EQ(kp::scalarKindValue(kp::kIndBox01Kind, kNaN), kInf);
    EXPECT_EQ(kp::scalarKindValue(kp::kMaxPos0Kind, kNaN), 0.0);
    EXPECT_EQ(kp::scalarKindValue(kp::kMinNeg0Kind, kNaN), 0.0);
    EXPECT_EQ(kp::scalarKindValue(kp::kIndBox01Kind, 0.0), 0.0);
    EXPECT_EQ(kp::scalarKindValue(kp::kIndBox01Kind, 1.0), 0.0);
}

TEST(BasicKindValue, NamesAndIndicatorCodes) {
    EXPECT_STREQ(kp::basicKindName(0), "abs");
    EXPECT_STREQ(kp::basicKindName(3), "squaredHinge");
    EXPECT_STREQ(kp::basicKindName(16), "zero");
    EXPECT_STREQ(kp::basicKindName(17), "unknown");
    EXPECT_STREQ(kp::basicKindName(-2), "unknown");
    // The sweep runs past both ends of the named codes, so an unknown code must answer false.
    for (int k = -3; k < 20; ++k) EXPECT_EQ(kp::isIndicatorKind(k), k >= 5 && k <= 8) << k;
}

// lambertWExp(x) is the w with w e^w = e^x, so x = 1 gives exactly w = 1.
TEST(LambertWExp, WorkedValues) {
    EXPECT_NEAR(kp::lambertWExp(0.0), 0.5671432904097838, 1e-15);
    EXPECT_NEAR(kp::lambertWExp(1.0), 1.0, 1e-15);
    EXPECT_NEAR(kp::lambertWExp(-5.0), 0.006693000497730993, 1e-17);
    const double l = std::log(200.0);
    // At 200 the kernel must return this closed-form fit bit for bit, so the order of its
    // operations matters. The fit is approximate: 194.72954 + log(194.72954) is about 200.00115, a
    // miss of 1e-3 that the tolerance of the sweep below would reject; that sweep ends at 100.
    EXPECT_EQ(kp::lambertWExp(200.0), 200.0 - 0.36962844 - 0.97284858 * l + 1.3437973 / l);
    EXPECT_NEAR(kp::lambertWExp(200.0), 194.72953821499453, 1e-12);
}

TEST(LambertWExp, SolvesWPlusLogWEqualsX) {
    // w e^w = e^x, written as w + log w = x to stay finite.
    for (double x = -30.0; x <= 100.0; x += 0.37) {
        const double w = kp::lambertWExp(x);
        // The logarithm below needs w > 0. It also makes the check a relative one: at x = -30, w
        // is near 1e-13, and an absolute comparison would hardly test it.
        ASSERT_GT(w, 0.0) << x;
        EXPECT_NEAR(w + std::log(w), x, 1e-12 * (1.0 + std::fabs(x))) << x;
    }
}

// The arguments are w, a, b, rho, x0. For Huber, beyond z = 1 the gradient is -1 + (z - 0.5), zero
// at 1.5. For the squared hinge it is 0.5 (1 - z) + z, zero at -1.
TEST(NewtonMinimisers, WorkedValues) {
    EXPECT_DOUBLE_EQ(kp::huberProxNewton(-1.0, 1.0, 0.0, 1.0, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(kp::squaredHingeProxNewton(-0.25, 1.0, 0.0, 1.0, 0.0), -1.0);
}

// -1/z + (z - 2)^2 / 2 has a local minimum at the golden ratio but falls
// without bound as z approaches 0 from above; -z^2/2 + (z - 2)^2 / 2 is the
// falling line 2 - 2z (and 2 + 2z from x0 = -2); with curvature
// 1 - 2 * 0.6 < 0 the squared hinge's left piece falls without bound;
// negLog with a negative coefficient falls to -infinity at its domain end.
// Each minimiser returns the limit.
TEST(NewtonMinimisers, WithoutAMinimumTheyReturnTheLimitOfDescent) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(kp::reciprProxNewton(-1.0, 1.0, 0.0, 1.0, 2.0), 0.0);
    // Here the curvature w a^2 + rho is 0 and the gradient is the constant -x0, so a Newton step
    // would divide by zero. The sign of x0 alone picks the infinity, also for a = -1 below.
    EXPECT_EQ(kp::squareProxNewton(-1.0, 1.0, 0.0, 1.0, 2.0), inf);
    EXPECT_EQ(kp::squareProxNewton(-1.0, 1.0, 0.0, 1.0, -2.0), -inf);
    EXPECT_EQ(kp::squareProxNewton(-1.0, -1.0, 0.0, 1.0, 2.0), inf);  // v = -z falls to -inf
    EXPECT_EQ(kp::squaredHingeProxNewton(-0.6, 1.0, 0.0, 1.0, 0.0), -inf);
    EXPECT_DOUBLE_EQ(kp::negLogProxNewton(-0.3, 2.0, 1.0, 1.0, 3.0), 0.5);  // 2 z - 1 = 0
    EXPECT_EQ(kp::squareProxNewton(-1.0f, 1.0f, 0.0f, 1.0f, 2.0f), std::numeric_limits<float>::infinity());
}

// Returning x0 unchanged would be wrong by a factor of two, which the relative comparison catches
// although the absolute error is only 5e-14.
TEST(NewtonMinimisers, AStartBelowTheToleranceStillTakesOneStep) {
    // g = 1e-13 < 1e-12 at x0, H = 2: one step to x0 - g/H.
    EXPECT_DOUBLE_EQ(kp::huberProxNewton(1.0, 1.0, 0.0, 1.0, 1e-13), 5e-14);
}


TEST(NewtonMinimisers, ConvergeToTheStationaryPointOfConvexProblems) {
    // phi(z) = w h(a z - b) + rho/2 (z - x0)^2; its gradient vanishes at the result.
    struct Case { const char* what; double (*fn)(double, double, double, double, double); double (*dh)(double);
                  double w, a, b, rho, x0; };
    const Case cases[] = {
        {"huber", kp::huberProxNewton, [](double v) { return std::fmin(1.0, std::fmax(-1.0, v)); }, -0.5, 1.3, 0.2, 1.0, 2.0},
        {"squaredHinge", kp::squaredHingeProxNewton, [](double v) { return v < 1 ? -2 * (1 - v) : 0.0; }, -0.2, 0.9, -0.4, 1.0, -1.0},
        {"negLog", kp::negLogProxNewton, [](double v) { return -1 / v; }, 0.3, 1.0, 0.0, 1.0, 3.0},
        {"recipr", kp::reciprProxNewton, [](double v) { return -1 / (v * v); }, 0.5, 2.0, 1.0, 1.0, 2.0},
        {"square", kp::squareProxNewton, [](double v) { return v; }, -0.5, 1.2, 0.3, 1.0, 4.0},
    };
    for (const Case& c : cases) {
        const double z = c.fn(c.w, c.a, c.b, c.rho, c.x0);
        // The factor a comes from the chain rule. In the square row z = 3.82 / 0.28, about 13.643,
        // and the two terms are -9.643 and +9.643.
        const double g = c.w * c.a * c.dh(c.a * z - c.b) + c.rho * (z - c.x0);
        EXPECT_NEAR(g, 0.0, 1e-10) << c.what;
    }
}

// The minimiser satisfies u = v - t / (1 + e^-u). The fraction lies between 0 and 1, so u lies in
// [v - t, v], which is [-4, -3] for the first case.
TEST(LogisticProx, WorkedValues) {
    const double u = kp::logisticProxScalar(1.0, -3.0);
    EXPECT_NEAR(u, -3.0454157996208524, 1e-12);
    EXPECT_GE(u, -4.0);
    EXPECT_LE(u, -3.0);
    EXPECT_NEAR(kp::logisticProxScalar(1.0, 0.0), -0.401058137541547, 1e-12);
}

TEST(LogisticProx, SolvesItsStationarityCondition) {
    for (double t : {0.01, 0.3, 1.0, 4.0, 50.0})
        for (double v = -40.0; v <= 40.0; v += 1.7) {
            const double u = kp::logisticProxScalar(t, v);
            // Dividing by t magnifies an error in u by 1/t, hence the tolerance that grows for
            // small t.
            EXPECT_NEAR((u - v) / t + 1.0 / (1.0 + std::exp(-u)), 0.0, 1e-9 / t + 1e-12) << t << " " << v;
        }
}

// The result is the stationary point of s/u + (u - v)^2 / 2; multiplying its gradient by u^2 gives
// the cubic u^3 - v u^2 - s = 0.
TEST(ReciprCubic, WorkedValues) {
    EXPECT_NEAR(kp::reciprProxCubic(1.0, 0.0), 1.0, 1e-15);
    EXPECT_NEAR(kp::reciprProxCubic(1.0, 2.0), 2.20556943040059, 1e-13);
    EXPECT_NEAR(kp::reciprProxCubic(0.5, -3.0), 0.3843671526381416, 1e-14);
}

// The loop replays Newton's method from u = 1. Eight steps reach about 0.01419 and a ninth would
// move on to about 0.01412, so the exact comparison fixes the number of steps as well as the
// formula.
TEST(ReciprCubic, StopsAfterEightStepsOnceTheResidualIsSmall) {
    const double s = 0.001, v = -5.0;
    double u = 1.0;
    for (int k = 0; k < 8; ++k) u -= (u * u * u - v * u * u - s) / (3 * u * u - 2 * v * u);
    // The iterates come down on the root from above, so the residual is positive and needs no
    // absolute value.
    ASSERT_LT(u * u * u - v * u * u - s, 0.001);
    EXPECT_EQ(kp::reciprProxCubic(s, v), u);
}

// For s > 0 the coefficients change sign once, so there is exactly one positive root whatever the
// sign of v, and a positive u with a small residual must be it.
TEST(ReciprCubic, GivesThePositiveRoot) {
    for (double s : {0.01, 0.5, 2.0, 30.0})
        for (double v = -6.0; v <= 6.0; v += 0.45) {
            const double u = kp::reciprProxCubic(s, v);
            EXPECT_GT(u, 0.0) << s << " " << v;
            EXPECT_NEAR(u * u * u - v * u * u - s, 0.0, 1e-9 * (1.0 + s + std::fabs(v) * u * u)) << s << " " << v;
        }
}

// ---- single precision against double ----

TEST(FloatKernels, AgreeWithTheDoubleKernels) {
    struct Args { float w, a, b, rho, x0; };
    // The first row reaches the infinite branch below: for the squared hinge the curvature is 1 -
    // 2 * 0.5 * 1.69 = -0.69, so its left piece has no minimum.
    const Args args[] = {{-0.5f, 1.3f, 0.2f, 1.0f, 2.0f}, {0.7f, -0.8f, 0.1f, 2.0f, -1.5f}, {-0.2f, 0.9f, -0.4f, 1.5f, 0.3f}};
    for (const Args& p : args) {
        auto near = [&](float f, double d, const char* what) {
            // Without a minimum both give the same infinite limit.
            if (std::isinf(d)) EXPECT_EQ(double(f), d) << what << " x0=" << p.x0;
            else EXPECT_NEAR(f, d, 1e-4 * (1.0 + std::fabs(d))) << what << " x0=" << p.x0;
        };
        // The double call widens the same float arguments instead of using decimal literals, so
        // both precisions solve the same problem and only the kernels' rounding differs.
        near(kp::huberProxNewton(p.w, p.a, p.b, p.rho, p.x0), kp::huberProxNewton(double(p.w), double(p.a), double(p.b), double(p.rho), double(p.x0)), "huber");
        near(kp::squaredHingeProxNewton(p.w, p.a, p.b, p.rho, p.x0),
             kp::squaredHingeProxNewton(double(p.w), double(p.a), double(p.b), double(p.rho), double(p.x0)), "squaredHinge");
        near(kp::squareProxNewton(p.w, p.a, p.b, p.rho, p.x0), kp::squareProxNewton(double(p.w), double(p.a), double(p.b), double(p.rho), double(p.x0)), "square");
    }
    for (float t : {0.1f, 1.0f, 7.0f})
        for (float v = -9.0f; v <= 9.0f; v += 0.75f) {
            EXPECT_NEAR(kp::logisticProxScalar(t, v), kp::logisticProxScalar(double(t), double(v)), 2e-5) << t << " " << v;
            // r is the positive root, so 1 + r can scale the tolerance without an absolute value.
            const double r = kp::reciprProxCubic(double(t), double(v));
            EXPECT_NEAR(kp::reciprProxCubic(t, v), r, 1e-4 * (1.0 + r)) << t << " " << v;
        }
    EXPECT_NEAR(kp::reciprProxCubic(0.5f, -3.0f), 0.3843671526381416, 1e-6);
    EXPECT_NEAR(kp::negLogProxNewton(-0.3f, 1.0f, 0.0f, 1.0f, 3.0f), kp::negLogProxNewton(-0.3, 1.0, 0.0, 1.0, 3.0), 1e-5);
    EXPECT_EQ(kp::reciprProxNewton(-1.0f, 1.0f, 0.0f, 1.0f, 2.0f), 0.0f);  // no minimum: the domain end
}

}  // namespace
