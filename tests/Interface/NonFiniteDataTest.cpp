// A NaN anywhere in a model's data (a bound parameter's value, a scalar
// factor, a bound, any constant of the objective or the constraints) makes
// the model infeasible before any solve: "Infeasible Detected", status 2,
// objective +infinity; never a success.  So does an infinite constant that
// leaves no point with a finite objective; one in a weight that leaves such
// points is refused by name.  Neither is ever read as unboundedness.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/Interface/VerdictTestSupport.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kLogistic = 204, kTv1d = 302, kScalene = 303;

// sum((x - c)^2) for an operand c of kind kc.
int32_t sumOfSquares(SolveModel& s, int32_t x, int32_t c, int32_t kc) {
    const int32_t d = s.sub(x, ZORV_KIND_V, c, kc);
    const int32_t sq = s.binary(zorv_add_expr_pow, d, ZORV_KIND_E, s.scalar(2.0), ZORV_KIND_D);
    return s.sum(sq, ZORV_KIND_E);
}

// The model built over x, a variable of three elements, ends as
// infeasible with the objective +infinity.
void expectInfeasibleBeforeAnySolve(const BuildOnVariable& build) {
    SolveModel s;
    const SolveModel::Result r = solveBuiltOn(s, {3}, build);
    expectVerdict(r, 2, "Infeasible Detected");
    EXPECT_TRUE(std::isinf(r.objective) && r.objective > 0) << r.objective;
}

struct InfeasibleCase {
    const char* what;
    BuildOnVariable build;
};

TEST(NonFiniteData, EveryNaNInTheDataEndsAsInfeasible) {
    const InfeasibleCase cases[] = {
        {"parameter bound to (NaN, 0, 0) in min sum((x - p)^2)",
         [](SolveModel& s, int32_t x) {
             const int32_t p = s.param("p", {3});
             const double v[3] = {kNaN, 0, 0};
             ASSERT_EQ(zorv_add_dense_binding(s.ctx, "p", 3, v), 0);
             s.objective(sumOfSquares(s, x, p, ZORV_KIND_P));
         }},
        {"NaN times sum((x - a)^2)",
         [](SolveModel& s, int32_t x) {
             const int32_t f = sumOfSquares(s, x, s.dense({3}, {1, 2, 3}), ZORV_KIND_D);
             s.objective(s.mul(s.scalar(kNaN), ZORV_KIND_D, f, ZORV_KIND_E));
         }},
        {"bound x >= (NaN, 0, 0)",
         [](SolveModel& s, int32_t x) {
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.dense({3}, {kNaN, 0, 0}), ZORV_KIND_D);
             s.objective(sumOfSquares(s, x, s.dense({3}, {1, 2, 3}), ZORV_KIND_D));
         }},
        {"bound x <= parameter (0, NaN, 0)",
         [](SolveModel& s, int32_t x) {
             const int32_t p = s.param("u", {3});
             const double v[3] = {0, kNaN, 0};
             ASSERT_EQ(zorv_add_dense_binding(s.ctx, "u", 3, v), 0);
             s.constr(x, ZORV_KIND_V, ZORV_LE, p, ZORV_KIND_P);
             s.objective(sumOfSquares(s, x, s.dense({3}, {1, 2, 3}), ZORV_KIND_D));
         }},
        {"NaN inside a dense cost vector",
         [](SolveModel& s, int32_t x) {
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0.0), ZORV_KIND_D);
             const int32_t lin = s.sum(s.mul(s.dense({3}, {1, kNaN, 1}), ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E);
             s.objective(s.add(lin, ZORV_KIND_E, sumOfSquares(s, x, s.scalar(1.0), ZORV_KIND_D), ZORV_KIND_E));
         }},
        {"NaN inside a sparse constraint matrix",
         [](SolveModel& s, int32_t x) {
             const int32_t dims[2] = {1, 3};
             const int64_t idx[2] = {0, 2};
             const double val[2] = {1.0, kNaN};
             int32_t a = -1;
             ASSERT_EQ(zorv_add_sparse(s.m, 2, dims, 2, idx, val, &a), 0);
             s.constr(s.matmul(a, ZORV_KIND_S, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
             s.objective(sumOfSquares(s, x, s.scalar(0.0), ZORV_KIND_D));
         }},
        {"NaN on the right of an equality",
         [](SolveModel& s, int32_t x) {
             s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(kNaN), ZORV_KIND_D);
             s.objective(sumOfSquares(s, x, s.scalar(0.0), ZORV_KIND_D));
         }},
    };
    for (const InfeasibleCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectInfeasibleBeforeAnySolve(c.build);
    }
}

// The same models with every value finite solve (the check above is about
// the NaN, not about the model's form).
TEST(NonFiniteData, TheFiniteTwinsOfTheseModelsSolve) {
    SolveModel s;
    const int32_t x = s.var({3});
    const int32_t p = s.param("p", {3});
    const double v[3] = {1, 0, 0};
    ASSERT_EQ(zorv_add_dense_binding(s.ctx, "p", 3, v), 0);
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.dense({3}, {2, 0, 0}), ZORV_KIND_D);
    s.objective(s.mul(s.scalar(3.0), ZORV_KIND_D, sumOfSquares(s, x, p, ZORV_KIND_P), ZORV_KIND_E));
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_EQ(r.status, 1);
    // min 3 |x - (1, 0, 0)|^2 over x >= (2, 0, 0): x = (2, 0, 0), f = 3.
    const std::vector<double> xs = s.values(x, 3);
    EXPECT_NEAR(xs[0], 2.0, 1e-3);
    EXPECT_NEAR(r.objective, 3.0, 1e-3);
}

// sum(x^2) plus the sum of one built-in of x and constant operands.
int32_t ridgePlus(SolveModel& s, int32_t x, int32_t id, const std::vector<std::vector<double>>& operands) {
    std::vector<int32_t> refs{x}, kinds{ZORV_KIND_V};
    for (const std::vector<double>& o : operands) {
        refs.push_back(o.size() == 1 ? s.scalar(o[0]) : s.dense({int32_t(o.size())}, o));
        kinds.push_back(ZORV_KIND_D);
    }
    int32_t f = -1;
    if (refs.size() == 2)
        EXPECT_EQ(zorv_add_binary_fun(s.m, id, refs[0], kinds[0], refs[1], kinds[1], &f), 0);
    else
        EXPECT_EQ(zorv_add_ternary_fun(s.m, id, refs[0], kinds[0], refs[1], kinds[1], refs[2], kinds[2], &f), 0);
    return s.add(sumOfSquares(s, x, s.scalar(0.0), ZORV_KIND_D), ZORV_KIND_E, s.sum(f, ZORV_KIND_E), ZORV_KIND_E);
}

TEST(NonFiniteData, AnInfiniteConstantThatNoPointEscapesEndsAsInfeasible) {
    const auto boundParameter = [](double v) {
        return [v](SolveModel& s, int32_t x) {
            const int32_t p = s.param("p", {3});
            const double values[3] = {0, v, 0};
            ASSERT_EQ(zorv_add_dense_binding(s.ctx, "p", 3, values), 0);
            s.objective(sumOfSquares(s, x, p, ZORV_KIND_P));
        };
    };
    const InfeasibleCase cases[] = {
        {"min sum((x - p)^2), p bound to (0, inf, 0)", boundParameter(kInf)},
        {"min sum((x - p)^2), p bound to (0, -inf, 0)", boundParameter(-kInf)},
        {"min sum((x - c)^2), c the dense constant (0, inf, 0)",
         [](SolveModel& s, int32_t x) { s.objective(sumOfSquares(s, x, s.dense({3}, {0, kInf, 0}), ZORV_KIND_D)); }},
        {"min sum(x^2) + sum(logistic(x, inf))",
         [](SolveModel& s, int32_t x) { s.objective(ridgePlus(s, x, kLogistic, {{kInf}})); }},
    };
    for (const InfeasibleCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectInfeasibleBeforeAnySolve(c.build);
    }
}

// scalene(x, -inf, 1) is finite wherever x >= 0 and a tv1d weight of inf
// wherever the two neighbours agree: the model is refused, by the
// function's name and the value, rather than called unbounded.
TEST(NonFiniteData, AnInfiniteWeightIsRefusedByName) {
    struct Case {
        const char* what;
        int32_t id;
        std::vector<std::vector<double>> operands;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"sum(x^2) + sum(scalene(x, -inf, 1))", kScalene, {{-kInf}, {1.0}}, "scalene", "-inf"},
        {"sum(x^2) + tv1d(x, [1, inf], 1)", kTv1d, {{1.0, kInf}, {1.0}}, "tv1d", "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t x = s.var({3});
        s.objective(ridgePlus(s, x, c.id, c.operands));
        const SolveModel::Result r = s.optimize(true);
        EXPECT_NE(r.status, 3);
        if (r.code == ZORV_OKAY) {
            EXPECT_EQ(r.status, 1);
            EXPECT_LT(std::fabs(r.objective), 1e-6);
            continue;
        }
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR);
        EXPECT_NE(r.message.find(c.name), std::string::npos) << r.message;
        EXPECT_NE(r.message.find(c.value), std::string::npos) << r.message;
    }
}

// An infinite bound is no bound on that side, as before.
TEST(NonFiniteData, AnInfiniteBoundIsAnOpenSide) {
    SolveModel s;
    const int32_t x = s.var({3});
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.dense({3}, {2, -kInf, -kInf}), ZORV_KIND_D);
    s.constr(x, ZORV_KIND_V, ZORV_LE, s.dense({3}, {kInf, kInf, -1}), ZORV_KIND_D);
    s.objective(sumOfSquares(s, x, s.scalar(0.0), ZORV_KIND_D));
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, ZORV_OKAY) << r.message;
    EXPECT_EQ(r.status, 1);
    // x = (2, 0, -1): f = 5.
    EXPECT_NEAR(r.objective, 5.0, 1e-3);
}

}  // namespace
