// max and min bounded in a constraint by an expression of another variable,
// solved end to end through the exported interface, as built and after a
// model file round trip.
//
// minimise w t + 1/2 |x - c|^2 subject to a bound between max(x) (or
// min(x)) and an affine expression of t: every case is the set
// x_i <= g(t) for all i (x_i >= g(t) for min) with g affine, so for a fixed
// t the best x is c clamped at g(t), and the best t minimises the convex
// one-variable function w t + 1/2 sum_i dist(c_i)^2, found here by a
// golden-section search.  The non-convex directions are refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunMax = 118;
constexpr int32_t kFunMin = 119;
constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr double kTol = 2e-4;

// A case uses the first n values, so the dims of a case may multiply to at most 6. The [3] cases
// see 2, -1, 0.5 and the [2, 3] cases see all six.
constexpr double kC[] = {2.0, -1.0, 0.5, 1.5, -2.0, 0.25};

double argminOf(const std::function<double(double)>& f, double lo, double hi) {
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    for (int i = 0; i < 300 && b - a > 1e-13 * (1.0 + std::fabs(a)); ++i) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        // On a tie a convex f has a minimiser between c and d, so dropping the part right of d
        // keeps it.
        if (f(c) <= f(d))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

// The constraint is stated twice, as the model built by constrain and as the solved form x_i
// against alpha t + beta that the expected answer is computed from. The two must be changed
// together.
struct Case {
    const char* what;
    std::vector<int32_t> dims;  // of x
    // Builds the constraint over x and t.
    std::function<void(SolveModel&, int32_t x, int32_t t)> constrain;
    bool upper = true;   // x_i <= g(t), else x_i >= g(t)
    double alpha = 1.0;  // g(t) = alpha t + beta
    double beta = 0.0;
    // Its sign must push t towards the tighter bound, or the model has no minimum. A bound x_i <=
    // t needs w > 0, while x_i >= t needs w < 0.
    double w = 1.0;                 // the objective's weight on t
    // Null means that the case must solve. $v0 is x and $v1 is t, in the order the test creates
    // them.
    const char* refusal = nullptr;  // the constraint as its refusal shows it
};

int32_t fun(SolveModel& s, int32_t id, int32_t ref, int32_t kind) { return s.unary(id, ref, kind); }

int32_t neg(SolveModel& s, int32_t ref, int32_t kind) {
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_neg(s.m, ref, kind, &e), 0);
    return e;
}

// The builders capture maxOf and minOf by value because they run after this function has returned.
std::vector<Case> cases() {
    auto maxOf = [](SolveModel& s, int32_t x) { return fun(s, kFunMax, x, V); };
    auto minOf = [](SolveModel& s, int32_t x) { return fun(s, kFunMin, x, V); };
    return {
        {"max(x) <= t", {3}, [=](SolveModel& s, int32_t x, int32_t t) { s.constr(maxOf(s, x), E, ZORV_LE, t, V); }},
        {"t >= max(x)", {3}, [=](SolveModel& s, int32_t x, int32_t t) { s.constr(t, V, ZORV_GE, maxOf(s, x), E); }},
        {"max(x) - t <= 0",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) {
             // Here g(t) = t. With c = (2, -1, 0.5) only the first element is cut, so 1 - (2 - t)
             // = 0 gives t = 1, x = (1, -1, 0.5) and the objective 1 + 0.5 = 1.5.
             s.constr(s.sub(maxOf(s, x), E, t, V), E, ZORV_LE, s.scalar(0), D);
         }},
        {"2 max(x) - t <= 0.5",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) {
             // Dividing by 2 gives max(x) <= 0.5 t + 0.25, hence the alpha and beta below.
             const int32_t l = s.sub(s.mul(s.scalar(2.0), D, maxOf(s, x), E), E, t, V);
             s.constr(l, E, ZORV_LE, s.scalar(0.5), D);
         },
         true,
         0.5,
         0.25},
        {"max(x) <= 2 t - 1",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) {
             s.constr(maxOf(s, x), E, ZORV_LE, s.sub(s.mul(s.scalar(2.0), D, t, V), E, s.scalar(1.0), D), E);
         },
         true,
         2.0,
         -1.0},
        {"max(x) + t <= 1, maximising t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) {
             // The bound is g(t) = 1 - t, so a larger t tightens it and the weight has to be
             // negative.
             s.constr(s.add(maxOf(s, x), E, t, V), E, ZORV_LE, s.scalar(1), D);
         },
         true,
         -1.0,
         1.0,
         -1.0},
        {"-max(x) >= -t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(neg(s, maxOf(s, x), E), E, ZORV_GE, neg(s, t, V), E); }},
        {"max(X) <= t, X [2, 3]",
         {2, 3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(maxOf(s, x), E, ZORV_LE, t, V); }},
        {"max(x - t) <= 0",
         {3},
         [](SolveModel& s, int32_t x, int32_t t) {
             // t is 0-d and is subtracted from every element, so the largest x_i - t being at most
             // 0 is again x_i <= t.
             s.constr(fun(s, kFunMax, s.sub(x, V, t, V), E), E, ZORV_LE, s.scalar(0.0), D);
         }},
        {"min(x) >= t, maximising t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(minOf(s, x), E, ZORV_GE, t, V); },
         false,
         1.0,
         0.0,
         -1.0},
        {"t <= min(x), maximising t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(t, V, ZORV_LE, minOf(s, x), E); },
         false,
         1.0,
         0.0,
         -1.0},
        {"3 min(x) - t >= 1, maximising t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) {
             // Solved for min(x) this is min(x) >= (t + 1) / 3. The best point has g = 1.25, which
             // is t = 2.75 and x = (2, 1.25, 1.25).
             const int32_t l = s.sub(s.mul(s.scalar(3.0), D, minOf(s, x), E), E, t, V);
             s.constr(l, E, ZORV_GE, s.scalar(1.0), D);
         },
         false,
         1.0 / 3.0,
         1.0 / 3.0,
         -1.0},
        {"min(X) >= t, X [2, 3], maximising t",
         {2, 3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(minOf(s, x), E, ZORV_GE, t, V); },
         false,
         1.0,
         0.0,
         -1.0},
        // Not convex: refused.
        {"max(x) >= t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(maxOf(s, x), E, ZORV_GE, t, V); },
         true,
         1.0,
         0.0,
         1.0,
         "max($v0) >= an expression of $v1"},
        {"min(x) <= t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(minOf(s, x), E, ZORV_LE, t, V); },
         true,
         1.0,
         0.0,
         1.0,
         "min($v0) <= an expression of $v1"},
        {"t <= max(x)",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(t, V, ZORV_LE, maxOf(s, x), E); },
         true,
         1.0,
         0.0,
         1.0,
         "max($v0) >= an expression of $v1"},
        {"max(x) == t",
         {3},
         [=](SolveModel& s, int32_t x, int32_t t) { s.constr(maxOf(s, x), E, ZORV_EQ, t, V); },
         true,
         1.0,
         0.0,
         1.0,
         "max($v0) == an expression of $v1"},
    };
}

// A fatal assertion here leaves only this function, so the caller still goes on to the reloaded
// model and the remaining cases.
void expectSolvedAt(SolveModel& s, const Case& k, int32_t x, int32_t t, std::size_t n) {
    const SolveModel::Result r = s.optimize();
    if (k.refusal != nullptr) {
        EXPECT_EQ(r.code, ZORV_OPTIMIZER_ERROR) << r.message;
        EXPECT_EQ(r.status, 8) << r.message;
        EXPECT_NE(r.message.find(k.refusal), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("not convex"), std::string::npos) << r.message;
        // A refused model has no point to compare, so alpha, beta and upper play no part in these
        // cases.
        return;
    }
    ASSERT_EQ(r.code, 0) << r.message;
    ASSERT_EQ(r.status, 1) << r.message;
    auto clamped = [&](double ci, double g) { return k.upper ? std::min(ci, g) : std::max(ci, g); };
    // Elements already inside the bound add nothing, since clamping leaves them at c_i.
    auto cost = [&](double tv) {
        const double g = k.alpha * tv + k.beta;
        double f = k.w * tv;
        for (std::size_t i = 0; i < n; ++i) f += 0.5 * std::pow(kC[i] - clamped(kC[i], g), 2);
        return f;
    };
    // The bracket must contain the best t. For the solved cases it lies between -1 and 2.75.
    const double tBest = argminOf(cost, -20.0, 20.0);
    const double g = k.alpha * tBest + k.beta;
    const std::vector<double> v = s.values(x, n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(v[i], clamped(kC[i], g), kTol) << "element " << i;
    EXPECT_NEAR(s.values(t, 1)[0], tBest, kTol);
    EXPECT_NEAR(r.objective, cost(tBest), kTol);
}

TEST(MaxMinVariableBoundSolve, AnAffineBoundOfAnotherVariableIsKeptByEveryElement) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.what);
        std::size_t n = 1;
        for (int32_t d : k.dims) n *= static_cast<std::size_t>(d);
        SolveModel s;
        const int32_t x = s.var(k.dims);
        const int32_t t = s.var({});
        // minimise w t + 0.5 |x - c|^2
        const int32_t diff = s.sub(x, V, s.dense(k.dims, std::vector<double>(kC, kC + n)), D);
        const int32_t fit = s.mul(s.scalar(0.5), D, s.sum(s.unary(kFunSquare, diff, E), E), E);
        s.objective(s.add(s.mul(s.scalar(k.w), D, t, V), E, fit, E));
        k.constrain(s, x, t);
        {
            SCOPED_TRACE("as built");
            expectSolvedAt(s, k, x, t, n);
        }
        // x and t are used again afterwards, so the references must still name the same variables
        // in the reloaded model. Refused cases make the trip too and must give the same message.
        s.reloadThroughFile();
        {
            SCOPED_TRACE("after a model file round trip");
            expectSolvedAt(s, k, x, t, n);
        }
    }
}

}  // namespace
