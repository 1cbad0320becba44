// Constraints that no point can satisfy, whatever their kind and shape,
// solved through the exported interface: the presolve reports the problem
// infeasible (status 2, "Infeasible Detected") instead of failing in the
// conversion; constraints that can hold are left to the solver.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunAbsolute = 101;
constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunNorm2Of = 104;
constexpr int32_t kFunExp = 102;
constexpr int32_t kFunLog = 107;
constexpr int32_t kFunSqrt = 110;

struct Case {
    const char* what;
    std::vector<int32_t> dims;  // of x
    // Adds the constraints over x.
    std::function<void(SolveModel&, int32_t x)> constrain;
    bool infeasible;
    double optimum = NAN;  // of sum(x), when the constraints can hold
};

void lessThan(SolveModel& s, int32_t lhs, int32_t kind, double rhs) {
    s.constr(lhs, kind, ZORV_LE, s.scalar(rhs), ZORV_KIND_D);
}

TEST(NeverHoldingConstraintSolve, AConstraintWithAnEmptyTruthIntervalMakesTheProblemInfeasible) {
    using S = SolveModel;
    const int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
    const std::vector<Case> cases = {
        {"abs(x) <= -1, x 0-d", {}, [=](S& s, int32_t x) { lessThan(s, s.unary(kFunAbsolute, x, V), E, -1); }, true},
        {"abs(x) <= -1, x [3]", {3}, [=](S& s, int32_t x) { lessThan(s, s.unary(kFunAbsolute, x, V), E, -1); }, true},
        {"square(x) <= -1, x 0-d", {}, [=](S& s, int32_t x) { lessThan(s, s.unary(kFunSquare, x, V), E, -1); },
         true},
        {"square(x) <= -1, x [2, 2]", {2, 2},
         [=](S& s, int32_t x) { lessThan(s, s.unary(kFunSquare, x, V), E, -1); }, true},
        {"norm(x) <= -0.5, x [3]", {3}, [=](S& s, int32_t x) { lessThan(s, s.unary(kFunNorm2Of, x, V), E, -0.5); },
         true},
        {"0 x >= 1, x [3]", {3},
         [=](S& s, int32_t x) {
             s.constr(s.mul(s.scalar(0.0), D, x, V), E, ZORV_GE, s.scalar(1.0), D);
         },
         true},
        {"x >= 3 and x <= 1, x 0-d", {},
         [=](S& s, int32_t x) {
             s.constr(x, V, ZORV_GE, s.scalar(3.0), D);
             lessThan(s, x, V, 1.0);
         },
         true},
        // Constraints that can hold: the solver decides them.
        {"abs(x) <= 1, x [3]", {3}, [=](S& s, int32_t x) { lessThan(s, s.unary(kFunAbsolute, x, V), E, 1); }, false, -3.0},
        {"square(x) <= 4, x 0-d", {}, [=](S& s, int32_t x) { lessThan(s, s.unary(kFunSquare, x, V), E, 4); }, false,
         -2.0},
        {"abs(x) <= 0, x [3]", {3}, [=](S& s, int32_t x) { lessThan(s, s.unary(kFunAbsolute, x, V), E, 0); }, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t x = s.var(c.dims);
        c.constrain(s, x);
        // minimise sum(x): bounded below once |x| <= 1 or x^2 <= 4 holds.
        s.objective(s.sum(x, V));
        const SolveModel::Result r = s.optimize(true);
        ASSERT_EQ(r.code, 0) << r.message;
        if (c.infeasible) {
            EXPECT_EQ(r.status, 2) << r.message << r.err;
            EXPECT_NE(r.out.find("Infeasible Detected"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.message << r.err;
        EXPECT_EQ(r.out.find("Infeasible Detected"), std::string::npos) << r.out;
        EXPECT_NEAR(r.objective, c.optimum, 1e-3);
    }
}

// A function whose range ends at a limit it never reaches meets a bound at
// that limit nowhere: exp(x) <= 0 holds at no real x.  A bound missed by an
// exact amount, however small, is missed (square(x) <= -1e-300); a bound the
// function does reach, or one just inside its range, is never reported
// infeasible.
struct OpenEndCase {
    const char* what;
    std::vector<int32_t> dims;  // of x
    std::function<void(SolveModel&, int32_t x)> constrain;
    bool infeasible;
    // Where the constraints hold at one point only (every element equal):
    // that value, checked with the objective it gives.
    double onlyPoint = NAN;
};

TEST(NeverHoldingConstraintSolve, ALimitTheFunctionNeverReachesIsNoPointOfTheConstraint) {
    using S = SolveModel;
    const int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
    auto fun = [](int32_t code) {
        return [code](S& s, int32_t x) { return s.unary(code, x, ZORV_KIND_V); };
    };
    auto below = [=](int32_t code, double rhs) {
        return [=](S& s, int32_t x) { lessThan(s, fun(code)(s, x), E, rhs); };
    };
    auto equal = [=](int32_t code, double rhs) {
        return [=](S& s, int32_t x) { s.constr(fun(code)(s, x), E, ZORV_EQ, s.scalar(rhs), D); };
    };
    auto belowOnNonPositive = [=](int32_t code, double rhs) {
        return [=](S& s, int32_t x) {
            lessThan(s, x, V, 0.0);
            lessThan(s, fun(code)(s, x), E, rhs);
        };
    };
    const std::vector<OpenEndCase> cases = {
        {"exp(x) <= 0, x 0-d", {}, below(kFunExp, 0.0), true},
        {"exp(x) <= 0, x [3]", {3}, below(kFunExp, 0.0), true},
        {"2 exp(x) <= 0", {},
         [=](S& s, int32_t x) { lessThan(s, s.mul(s.scalar(2.0), D, fun(kFunExp)(s, x), E), E, 0.0); }, true},
        {"exp(x) + exp(x) <= 0", {},
         [=](S& s, int32_t x) { lessThan(s, s.add(fun(kFunExp)(s, x), E, fun(kFunExp)(s, x), E), E, 0.0); }, true},
        {"0 >= exp(x)", {}, [=](S& s, int32_t x) { s.constr(s.scalar(0.0), D, ZORV_GE, fun(kFunExp)(s, x), E); },
         true},
        {"square(x) <= -1e-300", {}, below(kFunSquare, -1e-300), true},
        {"log(x) <= 1 over x <= 0", {}, belowOnNonPositive(kFunLog, 1.0), true},
        {"sqrt(x) <= -1e-300", {}, below(kFunSqrt, -1e-300), true},
        {"sqrt(x) <= -1, x [3]", {3}, below(kFunSqrt, -1.0), true},
        {"norm(x) <= -1", {3}, below(kFunNorm2Of, -1.0), true},
        {"exp(x) == 0", {}, equal(kFunExp, 0.0), true},
        {"exp(x) == 0, x [3]", {3}, equal(kFunExp, 0.0), true},
        {"exp(x) == -1", {}, equal(kFunExp, -1.0), true},
        {"square(x) == -1", {}, equal(kFunSquare, -1.0), true},
        {"square(x) == -1e-300", {2}, equal(kFunSquare, -1e-300), true},
        {"abs(x) == -2", {}, equal(kFunAbsolute, -2.0), true},
        {"abs(x) == -2, x [3]", {3}, equal(kFunAbsolute, -2.0), true},
        {"sqrt(x) == -1", {}, equal(kFunSqrt, -1.0), true},
        // Constraints some point satisfies.
        {"exp(x) <= 1e-300", {}, below(kFunExp, 1e-300), false},
        {"exp(x) <= 1", {3}, below(kFunExp, 1.0), false},
        {"x .* x <= 0", {}, [=](S& s, int32_t x) { lessThan(s, s.mul(x, V, x, V), E, 0.0); }, false},
        {"square(x) <= 0", {3}, below(kFunSquare, 0.0), false, 0.0},
        {"sqrt(x) <= 0", {}, below(kFunSqrt, 0.0), false, 0.0},
        {"abs(x) <= 0", {}, below(kFunAbsolute, 0.0), false, 0.0},
        {"abs(x) == 0", {3}, equal(kFunAbsolute, 0.0), false, 0.0},
        {"square(x) == 0", {}, equal(kFunSquare, 0.0), false, 0.0},
        {"square(x) == 0, x [2]", {2}, equal(kFunSquare, 0.0), false, 0.0},
        {"sqrt(x) == 0", {}, equal(kFunSqrt, 0.0), false, 0.0},
        {"exp(x) == 1", {}, equal(kFunExp, 1.0), false},
        {"sqrt(x) <= 1 over x <= 0", {}, belowOnNonPositive(kFunSqrt, 1.0), false},
        {"log(x) <= 1", {}, below(kFunLog, 1.0), false},
        {"exp(x) >= 0", {}, [=](S& s, int32_t x) { s.constr(fun(kFunExp)(s, x), E, ZORV_GE, s.scalar(0.0), D); },
         false},
    };
    for (const OpenEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        const int32_t x = s.var(c.dims);
        c.constrain(s, x);
        // minimise sum(square(x - 0.5)), bounded below whatever holds.
        const int32_t d = s.sub(x, V, s.scalar(0.5), D);
        s.objective(s.sum(s.unary(kFunSquare, d, E), E));
        const SolveModel::Result r = s.optimize(true);
        if (c.infeasible) {
            EXPECT_EQ(r.code, 0) << r.message;
            EXPECT_EQ(r.status, 2) << r.message << r.err;
            EXPECT_NE(r.out.find("Infeasible Detected"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.status, 2) << r.message << r.err;
            EXPECT_EQ(r.out.find("Infeasible Detected"), std::string::npos) << r.out;
            // Whether the solver then takes the other constraints is not
            // asked here; a single feasible point is.
            if (std::isnan(c.onlyPoint)) continue;
            ASSERT_EQ(r.code, 0) << r.message << r.err;
            ASSERT_EQ(r.status, 1) << r.message << r.err;
            std::size_t n = 1;
            for (int32_t d : c.dims) n *= static_cast<std::size_t>(d);
            for (double v : s.values(x, n)) EXPECT_NEAR(v, c.onlyPoint, 1e-4);
            const double gap = c.onlyPoint - 0.5;
            EXPECT_NEAR(r.objective, static_cast<double>(n) * gap * gap, 1e-4);
        }
    }
}

}  // namespace
