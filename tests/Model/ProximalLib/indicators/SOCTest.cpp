// The second-order cone in its three forms: the worked examples, the plain
// projection against Moreau's decomposition for the self-dual cone, the cone
// with offset against a brute-force search over the two numbers that decide
// its projection, the ball with offset, the value tolerance, the stderr
// messages and the printed forms, in both precisions.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CAS/Memory.h"
#include "Model/ZORV/ProximalLib/indicators/SOC.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using mptest::Precision;
using Vec = Eigen::VectorXd;

constexpr double kInf = std::numeric_limits<double>::infinity();

kp::Var vectorVar(const char* name, int n) { return kp::Var(kp::Memory(name, n), n, 1); }

// The constraint is |x| <= t for Plain, sqrt(|x|^2 + c0^2) <= t for ConeWithOffset, and sqrt(|x|^2
// + c0^2) <= c1 for BallWithOffset, where a constant takes the place of t.
enum class Form { Plain, ConeWithOffset, BallWithOffset };

// An SOC over x of m elements in the given form.
kp::SOC makeCone(int m, Form form, double c0 = 0.0, double c1 = 0.0) {
    // The constructor gives the plain cone; the two offset forms come from editing its public
    // fields afterwards, so a new form needs its flags and its variable list changed together.
    kp::SOC f(1.0, vectorVar("x", m), vectorVar("t", 1));
    if (form == Form::Plain) return f;
    f.plainCone = false;
    f.c0 = c0;
    f.c1 = c1;
    f.tIsVariable = form == Form::ConeWithOffset;
    // The ball has no t, so the second variable must leave the list. Its operators then work on an
    // array of m numbers, not m + 1.
    if (!f.tIsVariable) f.vars.pop_back();
    return f;
}

// The Map only views the list's array, which dies with the calling expression; returning a Vec by
// value copies the numbers out in time.
Vec vec(std::initializer_list<double> v) { return Eigen::Map<const Vec>(std::data(v), Eigen::Index(v.size())); }

template <class T>
class SOCProjection : public ::testing::Test {};
TYPED_TEST_SUITE(SOCProjection, mptest::Precisions);

struct Example {
    const char* name;
    Form form;
    double c0, c1;
    std::vector<double> v, expected;  // x, then t when it is a variable
};

TYPED_TEST(SOCProjection, GivesTheWorkedExamples) {
    using P = Precision<TypeParam>;
    // With (3, 4, 1), |x| = 5 exceeds t = 1, so t becomes (5 + 1) / 2 = 3 and x shrinks by 3 / 5
    // to (1.8, 2.4). With t = -6, |x| <= -t puts the point in the polar cone, whose nearest cone
    // point is the origin; t = -5 is the border of that case. The ball with c0 = 3 and c1 = 5 has
    // radius sqrt(25 - 9) = 4, so (8, 0) lands on (4, 0).
    const std::vector<Example> examples = {
        {"inside stays", Form::Plain, 0, 0, {3, 4, 5}, {3, 4, 5}},
        {"outside goes to the boundary", Form::Plain, 0, 0, {3, 4, 1}, {1.8, 2.4, 3}},
        {"polar cone goes to the origin", Form::Plain, 0, 0, {3, 4, -6}, {0, 0, 0}},
        {"exactly polar goes to the origin", Form::Plain, 0, 0, {3, 4, -5}, {0, 0, 0}},
        {"no x elements, t below zero", Form::Plain, 0, 0, {-2}, {0}},
        {"offset zero is the plain cone", Form::ConeWithOffset, 0, 0, {3, 4, 1}, {1.8, 2.4, 3}},
        {"offset cone with x = 0 lifts t", Form::ConeWithOffset, 2, 0, {0, 0, 1}, {0, 0, 2}},
        {"offset cone inside stays", Form::ConeWithOffset, 3, 0, {3, 4, 6}, {3, 4, 6}},
        {"ball scales x onto its sphere", Form::BallWithOffset, 3, 5, {8, 0}, {4, 0}},
        {"ball inside stays", Form::BallWithOffset, 3, 5, {2, -3}, {2, -3}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        // A cone point carries t as its last number, a ball point is x alone. So {3, 4, 1} gives m
        // = 2 for a cone, {8, 0} gives m = 2 for a ball, and {-2} gives a cone whose x is empty.
        const int m = int(e.v.size()) - (e.form == Form::BallWithOffset ? 0 : 1);
        kp::SOC f = makeCone(m, e.form, e.c0, e.c1);
        const Vec v = Eigen::Map<const Vec>(e.v.data(), Eigen::Index(e.v.size()));
        const Vec want = Eigen::Map<const Vec>(e.expected.data(), Eigen::Index(e.expected.size()));
        const Vec got = P::prox(f, 1.0, v);
        EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 10 * P::tol) << got.transpose();
        // Rounded to float, a point on the boundary may lie a few ulps out.
        if constexpr (std::is_same_v<TypeParam, double>) {
            EXPECT_EQ(P::value(f, got), 0.0);
        }
    }
}

// K is self-dual, so v = P(v) - P(-v) with the two parts orthogonal
// (Moreau's decomposition over K and its polar -K).
TYPED_TEST(SOCProjection, PlainConeSplitsEveryPointIntoOrthogonalConeAndPolarParts) {
    using P = Precision<TypeParam>;
    // The fixed seed repeats the same points on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 gen(7);
    std::normal_distribution<double> d(0.0, 2.0);
    for (int k = 0; k < 60; ++k) {
        const int m = 1 + k % 5;
        kp::SOC f = makeCone(m, Form::Plain);
        Vec v(m + 1);
        for (double& e : v) e = d(gen);
        // The draws are rounded to float first, so that v is exactly representable there and the
        // identity below is not charged with the error of rounding its input.
        if constexpr (std::is_same_v<TypeParam, float>) v = v.cast<float>().template cast<double>();
        // The polar part of v is -P(-v). For v = (3, 4, 1), plus = (1.8, 2.4, 3) and minus =
        // (-1.2, -1.6, 2); plus - minus gives v back, and the dot product is -2.16 - 3.84 + 6 = 0.
        const Vec plus = P::prox(f, 1.0, v), minus = P::prox(f, 1.0, -v);
        // Rounding error grows with the size of the point, so this bound scales with the norm; the
        // dot product below is quadratic in v and scales with the squared norm.
        EXPECT_LT((plus - minus - v).cwiseAbs().maxCoeff(), 10 * P::tol * (1 + v.norm()));
        EXPECT_NEAR(plus.dot(minus), 0.0, 10 * P::tol * (1 + v.squaredNorm()));
        if constexpr (std::is_same_v<TypeParam, double>) {
            EXPECT_EQ(P::value(f, plus), 0.0);
            EXPECT_EQ(P::value(f, minus), 0.0);
        }
    }
}

// The nearest point of {sqrt(a^2 + c0^2) <= T} keeps x's direction; with
// a = its norm, T = max(t, sqrt(a^2 + c0^2)) is best for each a, leaving a
// one-dimensional search over a in [0, |x|], done here by a fine scan and
// golden-section refinement.
Vec offsetProjectionBySearch(const Vec& v, double c0) {
    const int m = int(v.size()) - 1;
    const double h = v.head(m).norm(), t = v(m);
    // This is the squared distance from v to the best set point whose x has norm a. It is convex
    // in a, being a convex distance minimised over T on a convex set, which is what lets the
    // bracketing below close in on the one minimum.
    const auto cost = [&](double a) {
        const double T = std::max(t, std::hypot(a, c0));
        return (a - h) * (a - h) + (T - t) * (T - t);
    };
    // For x = 0 the grid collapses to a = 0, and best stays 0.
    double best = 0;
    for (int i = 0; i <= 2000; ++i)
        if (cost(h * i / 2000) < cost(best)) best = h * i / 2000;
    // By convexity the minimum lies within one grid step of the best grid point; the clamps keep
    // the bracket inside [0, h].
    double lo = std::max(0.0, best - h / 2000), hi = std::min(h, best + h / 2000);
    for (int k = 0; k < 200; ++k) {
        // If a is cheaper than b, the minimum cannot lie right of b, so hi moves to b; otherwise
        // lo moves to a. Each round keeps about 0.618 of the interval, so 200 rounds shrink it
        // down to rounding level.
        const double a = lo + (hi - lo) * 0.382, b = lo + (hi - lo) * 0.618;
        (cost(a) < cost(b) ? hi : lo) = cost(a) < cost(b) ? b : a;
    }
    const double a = (lo + hi) / 2;
    Vec out(m + 1);
    // For x = 0 there is no direction to keep and a / h would divide by zero, so the zero vector
    // is written directly.
    out.head(m) = h > 0 ? Vec(v.head(m) * (a / h)) : Vec(Vec::Zero(m));
    out(m) = std::max(t, std::hypot(a, c0));
    return out;
}

TEST(SOCProjection, ConeWithOffsetGivesTheNearestPointOfTheSet) {
    std::mt19937 gen(11);
    std::normal_distribution<double> d(0.0, 3.0);
    for (int k = 0; k < 40; ++k) {
        const int m = 1 + k % 4;
        // Odd rounds draw c0 at random, negative values included; the offset enters the constraint
        // squared, so its sign must not change the result.
        const double c0 = k % 2 ? d(gen) : 0.5;
        kp::SOC f = makeCone(m, Form::ConeWithOffset, c0);
        Vec v(m + 1);
        for (double& e : v) e = d(gen);
        const Vec p = Precision<double>::prox(f, 1.0, v);
        const Vec want = offsetProjectionBySearch(v, c0);
        // A projected point usually sits on the boundary, where both sides are equal up to
        // rounding; the strict comparison needs the small slack.
        EXPECT_LT(std::hypot(p.head(m).norm(), c0), p(m) + 1e-12) << "feasible";
        EXPECT_LE((p - v).norm(), (want - v).norm() + 1e-9) << "no farther than the search";
        // The set is convex, so its nearest point is unique and the coordinates must agree, not
        // just the distances. The cost is flat near its minimum, so the search finds a to only
        // about half the digits of a double, hence 1e-6 here against 1e-9 for the distance.
        EXPECT_LT((p - want).cwiseAbs().maxCoeff(), 1e-6) << v.transpose();
        const Vec again = Precision<double>::prox(f, 1.0, p);
        EXPECT_LT((again - p).cwiseAbs().maxCoeff(), 1e-12) << "idempotent";
    }
}

TEST(SOCProjection, ConeWithOffsetLandsInsideWhereScalingByTheOffsetNormWouldNot) {
    // Scaling (x, t) by (t / g + 1) / 2 with g = sqrt(|x|^2 + c0^2) gives
    // x = (1.757.., 2.343..), t = 3.415.., outside: sqrt(2.93^2 + 9) > t.
    kp::SOC f = makeCone(2, Form::ConeWithOffset, 3.0);
    Vec v = vec({3, 4, 1});
    f.proxOp()(1.0, v.data());
    EXPECT_EQ(f.valueOp()(v.data()), 0.0);
    // The start (3, 4, 1) lies outside, since sqrt(25 + 9) > 1, so the nearest point must meet the
    // constraint with equality.
    EXPECT_NEAR(std::hypot(v.head(2).norm(), 3.0), v(2), 1e-12);
    // Projection shortens x without turning it, so the ratio 3 / 4 of the input must survive.
    EXPECT_NEAR(v(0) / v(1), 0.75, 1e-12);
}

TEST(SOCProjection, BallWithOffsetIsNearerThanAnyPointOfTheBall) {
    kp::SOC f = makeCone(3, Form::BallWithOffset, 1.5, 2.5);
    // The radius follows from the offsets in makeCone: sqrt(2.5^2 - 1.5^2) = sqrt(6.25 - 2.25) =
    // 2. Change them together.
    const double rho = 2.0;
    std::mt19937 gen(5);
    std::normal_distribution<double> d(0.0, 3.0);
    for (int k = 0; k < 20; ++k) {
        Vec v(3);
        for (double& e : v) e = d(gen);
        const Vec p = Precision<double>::prox(f, 1.0, v);
        EXPECT_LE(p.norm(), rho + 1e-12);
        for (int j = 0; j < 20; ++j) {
            Vec y(3);
            for (double& e : y) e = d(gen);
            // Draws outside are pulled back onto the sphere, so that y is a point of the ball; a y
            // outside could be nearer to v than p and fail the test wrongly.
            if (y.norm() > rho) y *= rho / y.norm();
            EXPECT_LE((p - v).norm(), (y - v).norm() + 1e-12);
        }
    }
}

// ---- values ----

struct ValueCase {
    const char* name;
    Form form;
    double c0, c1;
    std::vector<double> v;
    double expected;
};

TEST(SOCValue, HoldsWithinOneHundredMillionthAndIsInfiniteOutside) {
    // The pairs straddle the tolerance of 1e-8: short by 5e-9 still holds, by 2e-8 does not. For
    // (0, 4, 4.5) with c0 = 3, |x| = 4 alone would pass, but sqrt(16 + 9) = 5 does not. The last
    // case shows why comparing squares is not enough: c1 = -1 has c1^2 >= c0^2, yet no norm is
    // below -1.
    const std::vector<ValueCase> cases = {
        {"plain on the edge", Form::Plain, 0, 0, {3, 4, 5 - 5e-9}, 0.0},
        {"plain just beyond", Form::Plain, 0, 0, {3, 4, 5 - 2e-8}, kInf},
        {"plain negative t", Form::Plain, 0, 0, {0, 0, -1}, kInf},
        {"offset cone on the edge", Form::ConeWithOffset, 3, 0, {0, 4, 5 - 5e-9}, 0.0},
        {"offset cone beyond", Form::ConeWithOffset, 3, 0, {0, 4, 5 - 2e-8}, kInf},
        {"offset counts in the cone", Form::ConeWithOffset, 3, 0, {0, 4, 4.5}, kInf},
        {"ball on the edge", Form::BallWithOffset, 3, 5, {4 + 5e-9, 0}, 0.0},
        {"ball beyond", Form::BallWithOffset, 3, 5, {4 + 2e-8, 0}, kInf},
        {"ball smaller than its offset", Form::BallWithOffset, 2, 1, {0, 0}, kInf},
        {"ball with a negative right-hand side", Form::BallWithOffset, 0, -1, {0, 0}, kInf},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int m = int(c.v.size()) - (c.form == Form::BallWithOffset ? 0 : 1);
        kp::SOC f = makeCone(m, c.form, c.c0, c.c1);
        EXPECT_EQ(f.valueOp()(c.v.data()), c.expected);
    }
}

TEST(SOCValue, TheSinglePrecisionTwinGivesTheFloatInfinity) {
    kp::SOC f = makeCone(2, Form::Plain);
    // Here t = 4.9 misses |x| = 5 by far more than any rounding in float, so the result does not
    // hinge on the tolerance.
    const std::vector<float> inside = {3, 4, 5}, outside = {3, 4, 4.9f};
    EXPECT_EQ(f.valueOpF()(inside.data()), 0.0f);
    EXPECT_EQ(f.valueOpF()(outside.data()), std::numeric_limits<float>::infinity());
}

// ---- messages ----

struct MessageCase {
    const char* name;
    Form form;
    int m;
    double c0, c1;
    bool nullArray;
    std::string message;
};

TEST(SOCMessages, OffsetFormsReportBadInputOnStderrAndChangeNothing) {
    // Each case is wrong in one respect: the ball given a null array has c0 = 1 and c1 = 2, which
    // is a valid ball. The last case pins that the raw values are printed, sign included: 0.5^2 <
    // -2.5^2 stands for 0.25 < 6.25.
    const std::vector<MessageCase> cases = {
        {"null array, cone", Form::ConeWithOffset, 2, 1, 0, true,
         "ERROR: SOC proximal function received null pointer!\n"},
        {"null array, ball", Form::BallWithOffset, 2, 1, 2, true,
         "ERROR: SOC proximal function received null pointer!\n"},
        {"no elements", Form::ConeWithOffset, 0, 1, 0, false,
         "ERROR: SOC proximal function received invalid elem_num: 0\n"},
        {"ball below its offset", Form::BallWithOffset, 2, 2, 1, false,
         "ERROR: SOC constraint invalid: c1^2 < c0^2 (1^2 < 2^2)\n"},
        {"ball below its offset, fractions", Form::BallWithOffset, 2, -2.5, 0.5, false,
         "ERROR: SOC constraint invalid: c1^2 < c0^2 (0.5^2 < -2.5^2)\n"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        kp::SOC f = makeCone(c.m, c.form, c.c0, c.c1);
        // A default Var replaces x here, and the operator is expected to report it as 0 elements.
        if (c.m == 0) f.vars[0] = kp::Var();
        std::vector<double> v = {7, 8, 9};
        std::vector<float> vf = {7, 8, 9};
        for (int precision = 0; precision < 2; ++precision) {
            ::testing::internal::CaptureStderr();
            // One call per capture, so the text is checked separately for double and float; both
            // precisions must print the same message.
            if (precision == 0) f.proxOp()(1.0, c.nullArray ? nullptr : v.data());
            else f.proxOpF()(1.0f, c.nullArray ? nullptr : vf.data());
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << "precision " << precision;
        }
        // The arrays live outside the precision loop, so this check covers both calls: after an
        // error the input must be left as it was.
        EXPECT_EQ(v, (std::vector<double>{7, 8, 9}));
        EXPECT_EQ(vf, (std::vector<float>{7, 8, 9}));
    }
}

TEST(SOCMessages, ThePlainFormAndValidInputPrintNothing) {
    // Both points lie outside their sets, so the operators have to do a real projection while
    // staying silent.
    kp::SOC plain = makeCone(2, Form::Plain), ball = makeCone(2, Form::BallWithOffset, 3, 5);
    Vec a = vec({3, 4, 1}), b = vec({8, 0});
    ::testing::internal::CaptureStderr();
    plain.proxOp()(1.0, a.data());
    ball.proxOp()(1.0, b.data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// ---- construction, operators, printing ----

std::string printed(const kp::ProximalFunction& f) {
    std::ostringstream os;
    f.dump(os, nullptr);
    return os.str();
}

TEST(SOCClass, TheConstructorMakesThePlainConeOverXAndT) {
    const kp::Var x = vectorVar("x", 3), t = vectorVar("t", 1);
    kp::SOC f(0.5, x, t);
    EXPECT_EQ(f.weight, 0.5);
    ASSERT_EQ(f.vars.size(), 2u);
    EXPECT_TRUE(f.vars[0] == x);
    EXPECT_TRUE(f.vars[1] == t);
    EXPECT_EQ(f.c0, 0.0);
    EXPECT_EQ(f.c1, 0.0);
    EXPECT_TRUE(f.plainCone);
    EXPECT_TRUE(f.tIsVariable);
    EXPECT_EQ(f.name(), "SOC");
    // clone() hands back a base pointer. The cast yields null if the copy is not an SOC, and the
    // ASSERT stops the test before that null is dereferenced.
    const auto copy = std::dynamic_pointer_cast<kp::SOC>(f.clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->weight, 0.5);
    EXPECT_EQ(copy->vars.size(), 2u);
}

TEST(SOCClass, PrintsEachForm) {
    const kp::Var x = vectorVar("x", 3), t = vectorVar("t", 1);
    // The expected strings are built from the variables' own text, so the test pins the layout
    // around them and not how a Var prints.
    const std::string xs = x.toString(), ts = t.toString();
    kp::SOC plain(1.0, x, t);
    kp::SOC cone(1.0, x, t);
    cone.plainCone = false;
    cone.c0 = 2.5;
    kp::SOC ball(1.0, x, t);
    ball.plainCone = false;
    ball.tIsVariable = false;
    ball.c1 = 4;
    ball.vars.pop_back();
    // Copying the ball and adding c0 shows that a ball prints c0 only when it is not zero, while
    // the cone above prints c0 without c1.
    kp::SOC both = ball;
    both.c0 = 0.5;
    kp::SOC weighted(2.0, x, t);
    EXPECT_EQ(printed(plain), "SOC( " + xs + ", " + ts + " )");
    EXPECT_EQ(printed(cone), "SOC( " + xs + ", " + ts + ", c0 = 2.5 , )");
    EXPECT_EQ(printed(ball), "SOC( " + xs + ", c1 = 4)");
    EXPECT_EQ(printed(both), "SOC( " + xs + ", c0 = 0.5 , c1 = 4)");
    EXPECT_EQ(printed(weighted), "2*SOC( " + xs + ", " + ts + " )");
}

TEST(SOCClass, AnOperatorKeepsTheFormItWasHandedOutWithAndIgnoresTheWeight) {
    kp::ProxOp op;
    {
        kp::SOC f = makeCone(2, Form::BallWithOffset, 3, 5);
        f.weight = 7.0;
        // The operator is taken here, before the edits, and f is gone when it runs, so it must
        // hold its own copy of the form. Had it seen c1 = 100, the radius would be about 99.95 and
        // (8, 0) would stay put; the result 4 = sqrt(25 - 9) proves the old values were used. The
        // weight 7 has no effect on a projection.
        op = f.proxOp();
        f.c1 = 100;
        f.tIsVariable = true;
    }
    Vec v = vec({8, 0});
    op(1.0, v.data());
    EXPECT_NEAR(v(0), 4.0, 1e-15);
    EXPECT_EQ(v(1), 0.0);
}

}  // namespace
