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

}  // namespace
