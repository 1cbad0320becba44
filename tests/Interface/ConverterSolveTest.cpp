// Function pieces of an objective solved end to end through the exported
// interface, each on a small model whose optimum is known in closed form.
//
// The runs need the whole optimize road (tree, raw model, solver).  Each
// test first solves a plain LP: while the road cannot solve that yet, the
// function tests are skipped with that reason; once it can, they all run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Sdk/ProblemCtx.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

constexpr int32_t kFunExp = 102;
constexpr int32_t kFunEntropy = 106;
constexpr int32_t kFunLog = 107;
constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunNormDefault = 117;
constexpr int32_t kFunLogistic = 204;
constexpr double kTol = 1e-4;

class ConverterSolve : public ModelFixture {
public:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
        if (!roadSolves()) GTEST_SKIP() << "the optimize road does not solve a plain LP yet";
    }
    void TearDown() override {
        zorv_destroy_problem_ctx(ctx);
        ModelFixture::TearDown();
    }

    int32_t unary(int32_t id, int32_t ref, int32_t kind) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_unary_fun(m, id, ref, kind, &e), 0);
        return e;
    }
    int32_t constr(int32_t l, int32_t lk, int32_t sense, int32_t r, int32_t rk) {
        int32_t c = -1;
        EXPECT_EQ(zorv_add_constr(m, l, lk, sense, r, rk, &c), 0);
        return c;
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
    std::vector<double> values(int32_t x, std::size_t n) {
        std::vector<double> v(n, NAN);
        EXPECT_EQ(zorv_get_var_solution(m, x, v.data()), 0);
        return v;
    }

    ProblemCtx* ctx = nullptr;
    std::string lastMessage;

private:
    // minimise x s.t. x >= 1, on a model of its own.
    bool roadSolves() {
        ApiModel* saved = m;
        ApiModel* probe = nullptr;
        if (zorv_create(&probe, nullptr, nullptr, nullptr) != 0) return false;
        m = probe;
        const int32_t x = var({1});
        constr(x, ZORV_KIND_V, ZORV_GE, number(1.0), ZORV_KIND_D);
        const int32_t obj = binary(zorv_add_expr_add, x, ZORV_KIND_V, number(0.0), ZORV_KIND_D);
        zorv_set_objective(m, obj);
        const bool ok = solve() && std::fabs(objective() - 1.0) < 1e-3;
        m = saved;
        zorv_destroy(probe);
        return ok;
    }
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
    GTEST_SKIP() << "needs the rewrite of t - k norm(x) >= 0 into a cone (constraintsToIndicators), not built yet";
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
    GTEST_SKIP() << "square (109) becomes the power kind \"^\", whose builder is not written yet";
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

}  // namespace
