// A variable fixed by an equality, solved end to end through the exported
// interface: its pieces of the objective fold to numbers that count in the
// objective value, however the piece is written.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunPower = 203;
constexpr double kTol = 1e-5;

struct Case {
    const char* what;
    std::vector<int32_t> dims;  // of y1 and y2
    // y^2 over the variable y.
    std::function<int32_t(SolveModel&, int32_t y)> squared;
};

// minimise 1/2 y1^2 + 1/2 y2^2 + y2 s.t. y2 == 0.25: y1 = 0 and the value
// 1/2 (1/4)^2 + 1/4 = 0.28125.
TEST(FixedVariableSolve, AFixedVariablesQuadraticPieceFoldsToItsValue) {
    const int32_t V = ZORV_KIND_V, D = ZORV_KIND_D;
    const std::vector<Case> cases = {
        {"square(y), 0-d", {}, [=](SolveModel& s, int32_t y) { return s.unary(kFunSquare, y, V); }},
        {"square(y), [1]", {1}, [=](SolveModel& s, int32_t y) { return s.unary(kFunSquare, y, V); }},
        {"power(y, 2), 0-d", {},
         [=](SolveModel& s, int32_t y) {
             int32_t e = -1;
             EXPECT_EQ(zorv_add_binary_fun(s.m, kFunPower, y, V, s.scalar(2.0), D, &e), 0);
             return e;
         }},
        {"y .* y, 0-d", {}, [=](SolveModel& s, int32_t y) { return s.mul(y, V, y, V); }},
        {"y ^ 2, [1]", {1}, [=](SolveModel& s, int32_t y) { return s.binary(zorv_add_expr_pow, y, V, s.scalar(2.0), D); }},
    };
    const double fixedAt = 0.25;
    const double optimum = 0.5 * fixedAt * fixedAt + fixedAt;
    EXPECT_NEAR(optimum, 0.28125, 1e-15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t y1 = s.var(c.dims), y2 = s.var(c.dims);
        const int32_t E = ZORV_KIND_E;
        const int32_t half1 = s.mul(s.scalar(0.5), D, c.squared(s, y1), E);
        const int32_t half2 = s.mul(s.scalar(0.5), D, c.squared(s, y2), E);
        s.objective(s.add(s.add(half1, E, half2, E), E, y2, V));
        s.constr(y2, V, ZORV_EQ, s.scalar(fixedAt), D);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        ASSERT_EQ(r.status, 1) << r.message;
        EXPECT_NEAR(s.values(y1, 1)[0], 0.0, kTol);
        EXPECT_NEAR(s.values(y2, 1)[0], fixedAt, kTol);
        EXPECT_NEAR(r.objective, optimum, kTol);
    }
}

}  // namespace
