// Expressions that select no element, solved end to end through the
// exported interface: an empty part of the objective adds 0 and an empty
// constraint restricts nothing, wherever it sits in the model.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr double kTol = 1e-4;

// x is 2 x 2; the fit 1/2 sum((x - c)^2) is least at x = c with value 0.
const std::vector<double> kC = {1.0, -2.0, 0.5, 3.0};
const std::vector<double> kD = {10.0, 20.0, 30.0, 40.0};

class EmptyModel : public SolveModel {
public:
    int32_t slice(int32_t ref, int32_t kind, std::vector<int32_t> starts, std::vector<int32_t> stops,
                  std::vector<int32_t> steps) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_slice(m, ref, kind, static_cast<int32_t>(starts.size()), starts.data(), stops.data(),
                                      steps.data(), &e),
                  0);
        return e;
    }
    int32_t fit(int32_t x) {
        const int32_t d = sub(x, ZORV_KIND_V, dense({2, 2}, kC), ZORV_KIND_D);
        return mul(scalar(0.5), ZORV_KIND_D, sum(unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
    }
    // (x + D)[1:0:2, 1:1:2]: start after stop in both axes.
    int32_t emptyOfSum(int32_t x) {
        return slice(add(x, ZORV_KIND_V, dense({2, 2}, kD), ZORV_KIND_D), ZORV_KIND_E, {1, 1}, {0, 1}, {2, 2});
    }
};

struct Case {
    const char* what;
    // Adds the empty part to the model over x; returns the objective.
    std::function<int32_t(EmptyModel&, int32_t x)> build;
    double optimum = 0.0;  // the value at x = c
};

TEST(EmptyExpressionSolve, AnEmptySelectionAddsNothingAndRestrictsNothing) {
    using M = EmptyModel;
    const int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
    const std::vector<Case> cases = {
        {"fit + sum((x + D)[1:0:2, 1:1:2])",
         [=](M& s, int32_t x) { return s.add(s.fit(x), E, s.sum(s.emptyOfSum(x), E), E); }},
        {"sum((x + D)[1:0:2, 1:1:2]) + fit",
         [=](M& s, int32_t x) { return s.add(s.sum(s.emptyOfSum(x), E), E, s.fit(x), E); }},
        {"fit + 3 * sum(x[2:2, :])",
         [=](M& s, int32_t x) {
             const int32_t empty = s.sum(s.slice(x, V, {2, 0}, {2, 2}, {1, 1}), E);
             return s.add(s.fit(x), E, s.mul(s.scalar(3.0), D, empty, E), E);
         }},
        {"fit + sum(square(x[0:0, :]))",
         [=](M& s, int32_t x) {
             const int32_t empty = s.slice(x, V, {0, 0}, {0, 2}, {1, 1});
             return s.add(s.fit(x), E, s.sum(s.unary(kFunSquare, empty, E), E), E);
         }},
        // A linear objective: the unboundedness test reads its form.
        {"sum(x) + sum((x + D)[1:0:2, 1:1:2]) s.t. x >= c",
         [=](M& s, int32_t x) {
             s.constr(x, V, ZORV_GE, s.dense({2, 2}, kC), D);
             return s.add(s.sum(x, V), E, s.sum(s.emptyOfSum(x), E), E);
         },
         2.5},
        {"fit s.t. (x + D)[1:0:2, 1:1:2] >= 100",
         [=](M& s, int32_t x) {
             s.constr(s.emptyOfSum(x), E, ZORV_GE, s.scalar(100.0), D);
             return s.fit(x);
         }},
        {"fit s.t. sum(x[1:1, :]) == 0",
         [=](M& s, int32_t x) {
             s.constr(s.sum(s.slice(x, V, {1, 0}, {1, 2}, {1, 1}), E), E, ZORV_EQ, s.scalar(0.0), D);
             return s.fit(x);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyModel s;
        const int32_t x = s.var({2, 2});
        s.objective(c.build(s, x));
        const SolveModel::Result r = s.optimize(true);
        EXPECT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, 1) << r.message;
        if (r.status != 1) continue;
        const std::vector<double> v = s.values(x, 4);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(v[i], kC[i], kTol) << "element " << i;
        EXPECT_NEAR(r.objective, c.optimum, kTol) << r.out << r.err;
    }
}

}  // namespace
