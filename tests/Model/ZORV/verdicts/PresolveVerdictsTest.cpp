// Models that presolve proves infeasible end the solve with status 2 before
// any iteration, whichever step finds it; the feasible twin of each solves
// to its optimum.  Every model goes through the whole solve.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/BipartiteModels.h"

namespace {

using kp::Constraint;
using kp::RawModel;
using kp::Var;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds lo <= sum of c * v <= hi from (coefficient, variable) pairs. Equal bounds state an
// equation, and an infinite bound leaves that side open.
Constraint sumIn(double lo, const std::vector<std::pair<double, Var>>& terms, double hi) {
    kp::Linear form;
    for (const auto& [c, v] : terms) form.addVarTerm(c, v);
    return Constraint(lo, std::move(form), hi);
}

// min 0.5 (x - 1)^2 + 0.5 (y - 2)^2 with the case's constraints.
struct TwoScalars {
    // The model has to be declared before x and y, because their initialisers register them in it
    // and members are initialised in declaration order.
    RawModel m;
    Var x = bgtest::addVar(m, "x", 1, 0);
    Var y = bgtest::addVar(m, "y", 1, 1);
    TwoScalars() {
        m.addObjective(bgtest::squarePiece(x, {1.0}));
        m.addObjective(bgtest::squarePiece(y, {2.0}));
    }
};

// The input holds only a pointer to the caller's model, and that model is not const, so a test
// that needs the rows as stated copies them first.
kp::KPSolution solve(RawModel& m) {
    SolveInput input;
    input.rawModel = &m;
    return kp::solveModel(input, bgtest::quiet(20000));
}

struct VerdictCase {
    const char* what;
    std::function<void(TwoScalars&)> constrain;
    int status;
};

const VerdictCase kCases[] = {
    {"x >= 3 and x <= 2",
     [](TwoScalars& t) {
         t.m.addConstraint(sumIn(3, {{1, t.x}}, kInf));
         t.m.addConstraint(sumIn(-kInf, {{1, t.x}}, 2));
     },
     kp::SOLVE_INFEASIBLE},
    {"x >= 2 and x <= 3",
     [](TwoScalars& t) {
         t.m.addConstraint(sumIn(2, {{1, t.x}}, kInf));
         t.m.addConstraint(sumIn(-kInf, {{1, t.x}}, 3));
         // Ties y to x, so the minimum along x = y would be at 1.5; the bound x >= 2 moves it to x
         // = y = 2.
         t.m.addConstraint(sumIn(0, {{1, t.x}, {-1, t.y}}, 0));
     },
     kp::SOLVE_OPT_SUCCESS},
    {"x + y = 1 and 2x + 2y = 3",
     [](TwoScalars& t) {
         t.m.addConstraint(sumIn(1, {{1, t.x}, {1, t.y}}, 1));
         // The left side is twice that of the row above, so it must equal 2 * 1 = 2 and can never
         // reach 3.
         t.m.addConstraint(sumIn(3, {{2, t.x}, {2, t.y}}, 3));
     },
     kp::SOLVE_INFEASIBLE},
    {"x + y = 1 and 2x + 2y = 2",
     [](TwoScalars& t) {
         t.m.addConstraint(sumIn(1, {{1, t.x}, {1, t.y}}, 1));
         // This row repeats the first one doubled and removes no point; the optimum is (1, 2)
         // moved onto x + y = 1, which is (0, 1).
         t.m.addConstraint(sumIn(2, {{2, t.x}, {2, t.y}}, 2));
     },
     kp::SOLVE_OPT_SUCCESS},
};

}  // namespace

TEST(PresolveVerdicts, InfeasibleModelsStopBeforeIteratingAndTheirFeasibleTwinsSolve) {
    for (const VerdictCase& c : kCases) {
        TwoScalars t;
        c.constrain(t);
        // Copied before the solve, which may change its model, so that the violations below are
        // measured on the rows as the case stated them.
        const RawModel original(t.m);
        const kp::KPSolution sol = solve(t.m);
        EXPECT_EQ(sol.status, c.status) << c.what;
        if (c.status == kp::SOLVE_INFEASIBLE) {
            EXPECT_EQ(sol.iterations, 0) << c.what;
            continue;
        }
        ASSERT_EQ(sol.status, kp::SOLVE_OPT_SUCCESS) << c.what;
        double violation = 0.0;
        // The violations of all rows and elements add up, so the limit of 1e-3 holds for their
        // total.
        for (const Constraint& k : original.constraints)
            for (double v : k.violation(sol.scalarValues, sol.vectorValues)) violation += v;
        EXPECT_LT(violation, 1e-3) << c.what;
    }
}

TEST(PresolveVerdicts, BoundsCrossedOnEveryElementAreInfeasible) {
    RawModel m;
    const Var x = bgtest::addVar(m, "x", 3, 0);
    m.addObjective(bgtest::squarePiece(x, {0.0, 0.0, 0.0}));
    // One constraint carries both bounds, and each element crosses by 1: 1 <= x0 <= 0, 2 <= x1 <=
    // 1, 3 <= x2 <= 2.
    m.addConstraint(Constraint(kp::makeOneColMatrixValue({1, 2, 3}), kp::Linear(x), kp::makeOneColMatrixValue({0, 1, 2})));
    const kp::KPSolution sol = solve(m);
    EXPECT_EQ(sol.status, kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(sol.iterations, 0);
}
