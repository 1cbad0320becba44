// Function pieces of an objective solved end to end through the exported
// interface, each on a small model whose optimum is known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Sdk/ProblemCtx.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunExp = 102;
constexpr int32_t kFunEntropy = 106;
constexpr int32_t kFunLog = 107;
constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunNormDefault = 117;
constexpr int32_t kFunLogistic = 204;
constexpr double kTol = 1e-4;

// Solved with the default options.
class ConverterSolve : public testing::Test, public SolveModel {
public:
    ConverterSolve() : SolveModel(false) {}
    void SetUp() override {
        ASSERT_NE(m, nullptr);
        ASSERT_NE(ctx, nullptr);
    }

    int32_t number(double v) { return dense({1}, {v}); }
    // a .* ref + b, scalars.
    int32_t affine(double a, int32_t ref, int32_t kind, double b) {
        const int32_t s = binary(zorv_add_expr_mul, number(a), ZORV_KIND_D, ref, kind);
        return binary(zorv_add_expr_add, s, ZORV_KIND_E, number(b), ZORV_KIND_D);
    }
    // Optimises; true with status 1.
    bool solve() {
        const char* message = nullptr;
        const int32_t rc = zorv_optimize(m, ctx, nullptr, nullptr, &message);
        lastMessage = message == nullptr ? "" : message;
        int32_t status = -1;
        return rc == 0 && zorv_get_int_attr(m, "status", &status) == 0 && status == 1;
    }
    double objective() {
        double v = NAN;
        EXPECT_EQ(zorv_get_double_attr(m, "objval", &v), 0);
        return v;
    }

    std::string lastMessage;
};

TEST_F(ConverterSolve, TheOneNormUnderAnEqualityPutsTheWeightOnTheCheaperElement) {
    const int32_t x = var({2});
    const int32_t row = dense({1, 2}, {1, 2});
    const int32_t ax = binary(zorv_add_expr_matmul, row, ZORV_KIND_D, x, ZORV_KIND_V);
    constr(ax, ZORV_KIND_E, ZORV_EQ, number(2.0), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, unary(kFunNorm1, x, ZORV_KIND_V)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), 1.0, kTol);
    const std::vector<double> v = values(x, 2);
    EXPECT_NEAR(v[0], 0.0, kTol);
    EXPECT_NEAR(v[1], 1.0, kTol);
}

TEST_F(ConverterSolve, TheNormWithoutOrderIsTheTwoNormOfAVector) {
    // minimise norm(x) s.t. x1 + x2 == 2: x = (1, 1), norm sqrt(2).
    const int32_t x = var({2});
    const int32_t ones = dense({1, 2}, {1, 1});
    constr(binary(zorv_add_expr_matmul, ones, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, number(2.0),
           ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, unary(kFunNormDefault, x, ZORV_KIND_V)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), std::sqrt(2.0), kTol);
}

// minimise -x1 s.t. y - 2 norm(x) >= 0, y <= 2: the cone is norm(x) <= y / 2,
// so x1 reaches -1 (a cone that dropped the 2 would give -2).
TEST_F(ConverterSolve, TheConeKeepsTheCoefficientOfItsNorm) {
    const int32_t x = var({2});
    const int32_t y = var({1});
    const int32_t twoNorm = binary(zorv_add_expr_mul, number(2.0), ZORV_KIND_D, unary(kFunNorm2, x, ZORV_KIND_V),
                                   ZORV_KIND_E);
    const int32_t slack = binary(zorv_add_expr_sub, y, ZORV_KIND_V, twoNorm, ZORV_KIND_E);
    constr(slack, ZORV_KIND_E, ZORV_GE, number(0.0), ZORV_KIND_D);
    constr(y, ZORV_KIND_V, ZORV_LE, number(2.0), ZORV_KIND_D);
    int32_t first = -1;
    const int32_t starts[1] = {0}, stops[1] = {1}, steps[1] = {1};
    ASSERT_EQ(zorv_add_expr_slice(m, x, ZORV_KIND_V, 1, starts, stops, steps, &first), 0);
    ASSERT_EQ(zorv_set_objective(m, binary(zorv_add_expr_mul, number(-1.0), ZORV_KIND_D, first, ZORV_KIND_E)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), -1.0, kTol);
}

// norm(x) == t is not a cone: relaxing it to norm(x) <= t would change the
// problem, so the run is refused.
TEST_F(ConverterSolve, ANormEqualityIsRefusedRatherThanRelaxed) {
    const int32_t x = var({2});
    const int32_t t = var({1});
    constr(unary(kFunNorm2, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, t, ZORV_KIND_V);
    ASSERT_EQ(zorv_set_objective(m, binary(zorv_add_expr_add, t, ZORV_KIND_V, number(0.0), ZORV_KIND_D)), 0);
    const char* message = nullptr;
    EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), 36);
}

struct PieceCase {
    const char* what;
    int32_t id;
    double linear;    // objective: f(a x + b) + linear * x
    double a;
    double b;
    double lower;     // x >= lower (NaN: none)
    double xOpt;
    double objOpt;
    double second = NAN;  // the constant second operand of a binary function
};

// Each elementary function as an objective piece with a closed-form optimum.
TEST_F(ConverterSolve, ASquarePieceReachesItsClosedFormOptimum) {
    const int32_t x = var({1});
    constr(x, ZORV_KIND_V, ZORV_GE, number(3.0), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, unary(kFunSquare, affine(1.0, x, ZORV_KIND_V, -2.0), ZORV_KIND_E)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), 1.0, kTol);
    EXPECT_NEAR(values(x, 1)[0], 3.0, kTol);
}

TEST_F(ConverterSolve, EachElementaryPieceReachesItsClosedFormOptimum) {
    const double e = std::exp(1.0);
    const std::vector<PieceCase> cases = {
        {"abs(x) s.t. x >= 1", kFunAbs, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0},
        {"abs(2x - 3)", kFunAbs, 0.0, 2.0, -3.0, NAN, 1.5, 0.0},
        {"exp(x) - 2x", kFunExp, -2.0, 1.0, 0.0, NAN, std::log(2.0), 2.0 - 2.0 * std::log(2.0)},
        {"-log(x) + x as log(x) scaled -1", kFunLog, 1.0, 1.0, 0.0, NAN, 1.0, 1.0},
        {"x log x", kFunEntropy, 0.0, 1.0, 0.0, NAN, 1.0 / e, -1.0 / e},
        {"logistic(x, 1) - x / 2", kFunLogistic, -0.5, 1.0, 0.0, NAN, 0.0, std::log(2.0), 1.0},
        // log(2 + e^x) - x / 2 is least where e^x = 2.
        {"logistic(x, 2) - x / 2", kFunLogistic, -0.5, 1.0, 0.0, NAN, std::log(2.0), 1.5 * std::log(2.0), 2.0},
    };
    for (const PieceCase& c : cases) {
        // A fresh model per case (the fixture's is replaced).
        zorv_destroy(m);
        m = nullptr;
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        const int32_t x = var({1});
        const int32_t arg = affine(c.a, x, ZORV_KIND_V, c.b);
        int32_t piece = -1;
        if (std::isnan(c.second)) {
            piece = unary(c.id, arg, ZORV_KIND_E);
        } else {
            EXPECT_EQ(zorv_add_binary_fun(m, c.id, arg, ZORV_KIND_E, number(c.second), ZORV_KIND_D, &piece), 0);
        }
        if (c.id == kFunLog) {
            // log is concave: minimise -log(x) + x.
            piece = binary(zorv_add_expr_mul, number(-1.0), ZORV_KIND_D, piece, ZORV_KIND_E);
        }
        const int32_t lin = binary(zorv_add_expr_mul, number(c.linear), ZORV_KIND_D, x, ZORV_KIND_V);
        const int32_t obj = binary(zorv_add_expr_add, piece, ZORV_KIND_E, lin, ZORV_KIND_E);
        if (!std::isnan(c.lower)) constr(x, ZORV_KIND_V, ZORV_GE, number(c.lower), ZORV_KIND_D);
        ASSERT_EQ(zorv_set_objective(m, obj), 0) << c.what;
        EXPECT_TRUE(solve()) << c.what << ": " << lastMessage;
        EXPECT_NEAR(objective(), c.objOpt, kTol) << c.what;
        EXPECT_NEAR(values(x, 1)[0], c.xOpt, kTol) << c.what;
    }
}

// ---- the parametrised kinds ----

constexpr int32_t kFunSqrt = 110;
constexpr int32_t kFunMax = 118;
constexpr int32_t kFunMin = 119;
constexpr int32_t kFunSquaredHinge = 122;
constexpr int32_t kFunMaximum = 201;
constexpr int32_t kFunMinimum = 202;
constexpr int32_t kFunPower = 203;
constexpr int32_t kFunHuber = 205;
constexpr int32_t kFunKLDiv = 206;
constexpr int32_t kFunBathtub = 207;
constexpr int32_t kFunSquaredBathtub = 208;
constexpr int32_t kFunVapnik = 209;
constexpr int32_t kFunTV2D = 223;
constexpr int32_t kFunInRange = 301;
constexpr int32_t kFunTV1D = 302;
constexpr int32_t kFunScalene = 303;
constexpr int32_t kFunLogDet = 113;

class ConverterKindSolve : public ConverterSolve {
public:
    int32_t fun2(int32_t id, int32_t r1, int32_t k1, int32_t r2, int32_t k2) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_binary_fun(m, id, r1, k1, r2, k2, &e), 0);
        return e;
    }
    int32_t fun3(int32_t id, int32_t r1, int32_t k1, int32_t r2, int32_t k2, int32_t r3, int32_t k3) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_ternary_fun(m, id, r1, k1, r2, k2, r3, k3, &e), 0);
        return e;
    }
    int32_t plus(int32_t a, int32_t ka, int32_t b, int32_t kb) { return binary(zorv_add_expr_add, a, ka, b, kb); }
    int32_t times(double c, int32_t ref, int32_t kind) {
        return binary(zorv_add_expr_mul, number(c), ZORV_KIND_D, ref, kind);
    }
    void freshModel() {
        zorv_destroy(m);
        m = nullptr;
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    }
    // (x - target) . (x - target) / 2, a quadratic the objective takes
    // as it is.
    int32_t halfSquaredDistance(int32_t x, const std::vector<int32_t>& dims, const std::vector<double>& target) {
        const int32_t d = binary(zorv_add_expr_sub, x, ZORV_KIND_V, dense(dims, target), ZORV_KIND_D);
        return times(0.5, binary(zorv_add_expr_matmul, d, ZORV_KIND_E, d, ZORV_KIND_E), ZORV_KIND_E);
    }
};

struct KindCase {
    const char* what;
    // The objective over the one-element variable x.
    std::function<int32_t(ConverterKindSolve&, int32_t)> objective;
    double lower;  // x >= lower (NaN: none)
    double xOpt;
    double objOpt;
    bool maximise = false;
};

// Each function over the bare variable, plus a linear term or a bound, with
// its optimum worked out by hand from the function's definition.
TEST_F(ConverterKindSolve, EachParametrisedPieceReachesItsClosedFormOptimum) {
    using T = ConverterKindSolve;
    const int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
    const std::vector<KindCase> cases = {
        // x^2 + x: least at -1/2.
        {"power(x, 2) + x", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunPower, x, V, t.number(2), D), E,
                                                                 x, V); }, NAN, -0.5, -0.25},
        // x^4 - 4x: 4x^3 = 4.
        {"power(x, 4) - 4x", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunPower, x, V, t.number(4), D), E,
                                                                  t.times(-4, x, V), E); }, NAN, 1.0, -3.0},
        // huber_2(x) + x: inside the quadratic part x = -1.
        {"huber(x, 2) + x", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunHuber, x, V, t.number(2), D), E,
                                                                 x, V); }, NAN, -1.0, -0.5},
        // max(0, |x| - 1) + x / 2: the slope is positive right of -1 only.
        {"bathtub(x, 1) + x / 2", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunBathtub, x, V, t.number(1), D),
                                                                       E, t.times(0.5, x, V), E); }, NAN, -1.0, -0.5},
        // max(0, |x| - 1)^2 / 2 + x: x + 1 = -1.
        {"squared_bathtub(x, 1) + x", [=](T& t, int32_t x) { return t.plus(
                                          t.fun2(kFunSquaredBathtub, x, V, t.number(1), D), E, x, V); },
         NAN, -2.0, -1.5},
        // max(0, -x) + 2 max(0, x) over x >= 1.
        {"scalene(x, -1, 2), x >= 1", [=](T& t, int32_t x) { return t.fun3(kFunScalene, x, V, t.number(-1), D,
                                                                           t.number(2), D); }, 1.0, 1.0, 2.0},
        // max(0, 1 - x)^2 + x: 2 (1 - x) = 1.
        {"squared_hinge(x) + x", [=](T& t, int32_t x) { return t.plus(t.unary(kFunSquaredHinge, x, V), E, x, V); },
         NAN, 0.5, 0.75},
        // max(x, 2) - x / 2: falls until 2, then rises.
        {"maximum(x, 2) - x / 2", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunMaximum, x, V, t.number(2), D),
                                                                       E, t.times(-0.5, x, V), E); }, NAN, 2.0, 1.0},
        // maximise min(x, 2) - x / 2: rises until 2, then falls.
        {"max minimum(x, 2) - x / 2", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunMinimum, x, V, t.number(2), D),
                                                                           E, t.times(-0.5, x, V), E); },
         NAN, 2.0, 1.0, true},
        // maximise sqrt(x) - x / 4: 1 / (2 sqrt(x)) = 1 / 4.
        {"max sqrt(x) - x / 4", [=](T& t, int32_t x) { return t.plus(t.unary(kFunSqrt, x, V), E,
                                                                     t.times(-0.25, x, V), E); },
         NAN, 4.0, 1.0, true},
        // Scaled and shifted arguments go through the wrappers.
        // huber_1(2x) + x: 2 h'(2x) = -1 inside the quadratic part.
        {"huber(2x, 1) + x", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunHuber, t.affine(2, x, V, 0), E,
                                                                          t.number(1), D), E, x, V); },
         NAN, -0.25, -0.125},
        // (x - 1)^2 + x: 2 (x - 1) = -1.
        {"power(x - 1, 2) + x", [=](T& t, int32_t x) { return t.plus(t.fun2(kFunPower, t.affine(1, x, V, -1), E,
                                                                             t.number(2), D), E, x, V); },
         NAN, 0.5, 0.75},
        // max(0, 1 - (3 - x))^2 - x / 2 = max(0, x - 2)^2 - x / 2: 2 (x - 2) = 1/2.
        {"squared_hinge(3 - x) - x / 2", [=](T& t, int32_t x) { return t.plus(
                                             t.unary(kFunSquaredHinge, t.affine(-1, x, V, 3), E), E,
                                             t.times(-0.5, x, V), E); },
         NAN, 2.25, 0.0625 - 1.125},
        // x + the indicator of 1 <= x <= 3.
        {"x + in_range(x, 1, 3)", [=](T& t, int32_t x) { return t.plus(t.fun3(kFunInRange, x, V, t.number(1), D,
                                                                              t.number(3), D), E, x, V); },
         NAN, 1.0, 1.0},
    };
    for (const KindCase& c : cases) {
        freshModel();
        const int32_t x = var({1});
        ASSERT_EQ(zorv_set_objective(m, c.objective(*this, x)), 0) << c.what;
        if (c.maximise) {
            ASSERT_EQ(zorv_set_minsense(m, 0), -1) << c.what;
        }
        if (!std::isnan(c.lower)) constr(x, ZORV_KIND_V, ZORV_GE, number(c.lower), ZORV_KIND_D);
        EXPECT_TRUE(solve()) << c.what << ": " << lastMessage;
        EXPECT_NEAR(objective(), c.objOpt, kTol) << c.what;
        EXPECT_NEAR(values(x, 1)[0], c.xOpt, kTol) << c.what;
    }
}

// |x|^3 and x^3 differ where x < 0: over x >= -1 the cube must not be
// solved as |x|^3 (which would report 0 at x = 0 instead of -1 at x = -1).
TEST_F(ConverterKindSolve, AnOddPowerOfABaseThatMayBeNegativeIsRefused) {
    const int32_t x = var({1});
    constr(x, ZORV_KIND_V, ZORV_GE, number(-1.0), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, fun2(kFunPower, x, ZORV_KIND_V, number(3), ZORV_KIND_D)), 0);
    const char* message = nullptr;
    EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), 36);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find(">= 0"), std::string::npos) << message;
}

TEST_F(ConverterKindSolve, AnOddPowerOfANonNegativeBaseSolves) {
    // x^3 - 3x over a non-negative x: 3x^2 = 3.
    const int32_t dims[1] = {1};
    int32_t x = -1;
    ASSERT_EQ(zorv_add_var(m, 1, dims, nullptr, 1, &x), 0);  // non-negative
    const int32_t cube = fun2(kFunPower, x, ZORV_KIND_V, number(3), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, plus(cube, ZORV_KIND_E, times(-3, x, ZORV_KIND_V), ZORV_KIND_E)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), -2.0, kTol);
    EXPECT_NEAR(values(x, 1)[0], 1.0, kTol);
}

// max, min and the epsilon-insensitive loss of a vector under
// x1 + x2 == 2: the balanced point (1, 1) in each case.
TEST_F(ConverterKindSolve, VectorPiecesUnderASumConstraintBalanceTheElements) {
    struct VectorCase {
        const char* what;
        std::function<int32_t(ConverterKindSolve&, int32_t)> objective;
        double objOpt;
        bool maximise;
    };
    const std::vector<VectorCase> cases = {
        {"max(x)", [](ConverterKindSolve& t, int32_t x) { return t.unary(kFunMax, x, ZORV_KIND_V); }, 1.0, false},
        {"maximise min(x)", [](ConverterKindSolve& t, int32_t x) { return t.unary(kFunMin, x, ZORV_KIND_V); }, 1.0,
         true},
        {"vapnik(x, 0.5)",
         [](ConverterKindSolve& t, int32_t x) {
             return t.fun2(kFunVapnik, x, ZORV_KIND_V, t.number(0.5), ZORV_KIND_D);
         },
         std::sqrt(2.0) - 0.5, false},
    };
    for (const VectorCase& c : cases) {
        freshModel();
        const int32_t x = var({2});
        const int32_t ones = dense({1, 2}, {1, 1});
        constr(binary(zorv_add_expr_matmul, ones, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, number(2.0),
               ZORV_KIND_D);
        ASSERT_EQ(zorv_set_objective(m, c.objective(*this, x)), 0) << c.what;
        if (c.maximise) {
            ASSERT_EQ(zorv_set_minsense(m, 0), -1) << c.what;
        }
        EXPECT_TRUE(solve()) << c.what << ": " << lastMessage;
        EXPECT_NEAR(objective(), c.objOpt, kTol) << c.what;
        const std::vector<double> v = values(x, 2);
        EXPECT_NEAR(v[0], 1.0, kTol) << c.what;
        EXPECT_NEAR(v[1], 1.0, kTol) << c.what;
    }
}

// ---- total variation ----

// 0.5 |x - s|^2 + lambda TV(x) over a noisy two-level signal: the optimum
// is one level per segment, each segment's mean moved by lambda / 5 toward
// the other (the jump term pulls both sides by lambda in total), as long
// as the noise is small against lambda.
TEST_F(ConverterKindSolve, TotalVariationDenoisingRecoversTheSteps) {
    const std::vector<double> noise = {0.05, -0.08, 0.02, 0.07, -0.06, -0.03, 0.08, -0.05, 0.04, -0.02};
    std::vector<double> s(10);
    for (std::size_t i = 0; i < 10; ++i) s[i] = (i < 5 ? 0.0 : 5.0) + noise[i];
    const double lambda = 1.0;
    double lowMean = 0.0, highMean = 0.0;
    for (std::size_t i = 0; i < 5; ++i) {
        lowMean += s[i] / 5;
        highMean += s[i + 5] / 5;
    }
    const int32_t x = var({10});
    // The order is a scalar without dims.
    const int32_t tv = fun3(kFunTV1D, x, ZORV_KIND_V, number(lambda), ZORV_KIND_D, dense({}, {1.0}), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, plus(halfSquaredDistance(x, {10}, s), ZORV_KIND_E, tv, ZORV_KIND_E)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    const std::vector<double> v = values(x, 10);
    for (std::size_t i = 0; i < 10; ++i) {
        const double level = i < 5 ? lowMean + lambda / 5 : highMean - lambda / 5;
        EXPECT_NEAR(v[i], level, 1e-3) << i;
    }
    double expected = lambda * ((highMean - lambda / 5) - (lowMean + lambda / 5));
    for (std::size_t i = 0; i < 10; ++i) {
        const double level = i < 5 ? lowMean + lambda / 5 : highMean - lambda / 5;
        expected += 0.5 * (level - s[i]) * (level - s[i]);
    }
    EXPECT_NEAR(objective(), expected, 1e-3);
}

// The anisotropic TV of a 2 x 2 image with two opposite corners fixed at 0
// and 2: every path between them climbs by 2, once along the rows and once
// along the columns, so the least total variation is 4.
TEST_F(ConverterKindSolve, TheTwoDimensionalTotalVariationOfFixedCornersIsTheirRiseTwice) {
    const int32_t x = var({2, 2});
    const int32_t starts0[2] = {0, 0}, stops0[2] = {1, 1}, steps[2] = {1, 1};
    const int32_t starts1[2] = {1, 1}, stops1[2] = {2, 2};
    int32_t c00 = -1, c11 = -1;
    ASSERT_EQ(zorv_add_expr_slice(m, x, ZORV_KIND_V, 2, starts0, stops0, steps, &c00), 0);
    ASSERT_EQ(zorv_add_expr_slice(m, x, ZORV_KIND_V, 2, starts1, stops1, steps, &c11), 0);
    constr(c00, ZORV_KIND_E, ZORV_EQ, dense({1, 1}, {0.0}), ZORV_KIND_D);
    constr(c11, ZORV_KIND_E, ZORV_EQ, dense({1, 1}, {2.0}), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, fun2(kFunTV2D, x, ZORV_KIND_V, number(1), ZORV_KIND_D)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), 4.0, kTol);
}

// ---- matrix kinds ----

// maximise log det X s.t. trace(X) == 6 over symmetric 3 x 3 X: by the
// inequality of arithmetic and geometric means on the eigenvalues the
// optimum is X = 2 I, with log det = 3 log 2.
TEST_F(ConverterKindSolve, LogDetUnderATraceConstraintIsTheScaledIdentity) {
    const int32_t dims[2] = {3, 3};
    int32_t x = -1;
    ASSERT_EQ(zorv_add_var(m, 2, dims, nullptr, 4, &x), 0);  // symmetric
    int32_t tr = -1;
    ASSERT_EQ(zorv_add_unary_fun(m, 114, x, ZORV_KIND_V, &tr), 0);
    constr(tr, ZORV_KIND_E, ZORV_EQ, number(6.0), ZORV_KIND_D);
    ASSERT_EQ(zorv_set_objective(m, unary(kFunLogDet, x, ZORV_KIND_V)), 0);
    ASSERT_EQ(zorv_set_minsense(m, 0), -1);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), 3.0 * std::log(2.0), kTol);
    const std::vector<double> v = values(x, 9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(v[static_cast<std::size_t>(i * 3 + j)], i == j ? 2.0 : 0.0, 1e-3);
}

// kl_div(x, y) - x + 10 (y - 1)^2: the x-derivative log(x / y) vanishes at
// x = y, leaving -y + 10 (y - 1)^2, least at y = 1.05 with value -1.025.
TEST_F(ConverterKindSolve, KullbackLeiblerOfTwoVariablesReachesItsClosedFormOptimum) {
    const int32_t x = var({1});
    const int32_t y = var({1});
    const int32_t kl = fun2(kFunKLDiv, x, ZORV_KIND_V, y, ZORV_KIND_V);
    const int32_t d = binary(zorv_add_expr_sub, y, ZORV_KIND_V, number(1.0), ZORV_KIND_D);
    const int32_t pull = times(10, binary(zorv_add_expr_mul, d, ZORV_KIND_E, d, ZORV_KIND_E), ZORV_KIND_E);
    const int32_t rest = plus(times(-1, x, ZORV_KIND_V), ZORV_KIND_E, pull, ZORV_KIND_E);
    ASSERT_EQ(zorv_set_objective(m, plus(kl, ZORV_KIND_E, rest, ZORV_KIND_E)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), -1.025, kTol);
    EXPECT_NEAR(values(x, 1)[0], 1.05, kTol);
    EXPECT_NEAR(values(y, 1)[0], 1.05, kTol);
}

struct FixedKullbackCase {
    const char* what;
    bool fixY;      // the constraint fixes y (else x)
    double fixed;   // the value the constraint gives
    double slope;   // the objective adds slope times the free variable
    double freeOpt;
    double objOpt;
};

// kl_div couples x with y, so fixing one of them by an equality leaves a
// one-variable function whose optimum differs from that of the pair.  With
// y fixed: x log(x / y) + slope x is least where log(x / y) = -1 - slope,
// value -x.  With x fixed: -x log y + slope y is least at
// y = x / slope, value x log(slope) + x.
TEST_F(ConverterKindSolve, KullbackLeiblerWithOneSideFixedByAnEqualityReachesItsOptimum) {
    const double xHalf = 2.0 * std::exp(-1.5);
    const std::vector<FixedKullbackCase> cases = {
        {"kl_div(x, y) - x, y == 1", true, 1.0, -1.0, 1.0, -1.0},
        {"kl_div(x, y) + x / 2, y == 2", true, 2.0, 0.5, xHalf, -xHalf},
        {"kl_div(x, y) + y, x == 1", false, 1.0, 1.0, 1.0, 1.0},
        {"kl_div(x, y) + 2 y, x == 4", false, 4.0, 2.0, 2.0, 4.0 * std::log(2.0) + 4.0},
    };
    for (const FixedKullbackCase& c : cases) {
        SCOPED_TRACE(c.what);
        freshModel();
        const int32_t x = var({1});
        const int32_t y = var({1});
        const int32_t held = c.fixY ? y : x;
        const int32_t loose = c.fixY ? x : y;
        constr(held, ZORV_KIND_V, ZORV_EQ, number(c.fixed), ZORV_KIND_D);
        const int32_t kl = fun2(kFunKLDiv, x, ZORV_KIND_V, y, ZORV_KIND_V);
        ASSERT_EQ(zorv_set_objective(m, plus(kl, ZORV_KIND_E, times(c.slope, loose, ZORV_KIND_V), ZORV_KIND_E)), 0);
        if (!solve()) {
            ADD_FAILURE() << lastMessage;
            continue;
        }
        EXPECT_NEAR(objective(), c.objOpt, kTol);
        EXPECT_NEAR(values(loose, 1)[0], c.freeOpt, kTol);
        EXPECT_NEAR(values(held, 1)[0], c.fixed, kTol);
    }
}

// f(x) = |x - (1, 2)|^2 given by its value and gradient callbacks.
int32_t distanceValue(void*, int32_t, int32_t*, int32_t*, double* v, double* out) {
    *out = (v[0] - 1) * (v[0] - 1) + (v[1] - 2) * (v[1] - 2);
    return 0;
}
int32_t distanceGradient(void*, int32_t, int32_t*, int32_t*, double* v, double* g) {
    g[0] = 2 * (v[0] - 1);
    g[1] = 2 * (v[1] - 2);
    return 0;
}

// min f(x) s.t. x1 + x2 == 1: the gradient is parallel to (1, 1), so
// x1 - 1 = x2 - 2, giving x = (0, 1) and f = 2.
TEST_F(ConverterKindSolve, AUserFunctionWithItsGradientSolves) {
    int32_t id = -1;
    ASSERT_EQ(zorv_custom_udf_with_grad("distance_to_12", distanceValue, distanceGradient, &id), 0);
    const int32_t x = var({2});
    const int32_t ones = dense({1, 2}, {1, 1});
    constr(binary(zorv_add_expr_matmul, ones, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, number(1.0),
           ZORV_KIND_D);
    const int32_t refs[1] = {x};
    const int32_t kinds[1] = {ZORV_KIND_V};
    int32_t f = -1;
    ASSERT_EQ(zorv_add_expr_udf(m, id, 1, refs, kinds, nullptr, &f), 0);
    ASSERT_EQ(zorv_set_objective(m, f), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), 2.0, kTol);
    const std::vector<double> v = values(x, 2);
    EXPECT_NEAR(v[0], 0.0, kTol);
    EXPECT_NEAR(v[1], 1.0, kTol);
}

// min trace(X) s.t. X - A is positive semidefinite: X = A.
TEST_F(ConverterKindSolve, TheSemidefiniteConstraintHoldsTheOptimumAtItsBoundary) {
    const int32_t dims[2] = {2, 2};
    int32_t x = -1;
    ASSERT_EQ(zorv_add_var(m, 2, dims, nullptr, 4, &x), 0);  // symmetric
    constr(x, ZORV_KIND_V, ZORV_PSD, dense({2, 2}, {2, 1, 1, 2}), ZORV_KIND_D);
    int32_t tr = -1;
    ASSERT_EQ(zorv_add_unary_fun(m, 114, x, ZORV_KIND_V, &tr), 0);
    ASSERT_EQ(zorv_set_objective(m, tr), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), 4.0, kTol);
}

}  // namespace

// The element sum of a vector kl_div, with y == 1 everywhere: each x_i
// settles at 1, so sum(kl_div(x, y)) - sum(x) reaches -3.
TEST_F(ConverterKindSolve, TheElementSumOfAVectorKullbackLeiblerReachesItsOptimum) {
    const int32_t x = var({3});
    const int32_t y = var({3});
    constr(y, ZORV_KIND_V, ZORV_EQ, dense({3}, {1.0, 1.0, 1.0}), ZORV_KIND_D);
    const int32_t kl = fun2(kFunKLDiv, x, ZORV_KIND_V, y, ZORV_KIND_V);
    const int32_t total = unary(111, kl, ZORV_KIND_E);
    const int32_t pull = unary(111, times(-1, x, ZORV_KIND_V), ZORV_KIND_E);
    ASSERT_EQ(zorv_set_objective(m, plus(total, ZORV_KIND_E, pull, ZORV_KIND_E)), 0);
    ASSERT_TRUE(solve()) << lastMessage;
    EXPECT_NEAR(objective(), -3.0, kTol);
    for (double v : values(x, 3)) EXPECT_NEAR(v, 1.0, kTol);
}
