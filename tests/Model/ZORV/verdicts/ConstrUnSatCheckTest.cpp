// The check for equalities that can never hold: stacked rows that are
// multiples of one another must have a right-hand side in the same
// proportions.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/verdicts/ConstrUnSatCheck.h"
#include "matrices/Dense.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/BipartiteModels.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::Constraint;
using kp::LinTerm;
using kp::Linear;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;

constexpr double kInf = std::numeric_limits<double>::infinity();

ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }
ValuePtr matrix(int rows, int cols, std::vector<double> colMajor) {
    return std::make_shared<trelm::DenseMat<double>>(rows, cols, std::move(colMajor));
}

// sum_k C_k * x_k in [lo, hi].
Constraint stacked(const std::vector<std::pair<ValuePtr, Var>>& terms, ValuePtr lo, ValuePtr hi) {
    // Each term gets coefficient 1 and shares its matrix pointer, so the same C may serve several
    // terms or constraints.
    std::vector<LinTerm> list;
    for (const auto& [C, x] : terms) list.emplace_back(1.0, C, x);
    return Constraint(std::move(lo), Linear(std::move(list)), std::move(hi));
}

// Both ends are the same value object, so the lower and upper bounds cannot differ.
Constraint stackedEquality(const std::vector<std::pair<ValuePtr, Var>>& terms, ValuePtr rhs) {
    return stacked(terms, rhs, rhs);
}

class ConstrUnSatCheckTest : public ::testing::Test {
protected:
    // Runs the step on a model holding a harmless equality and c.
    int verdict(const Constraint& c) {
        kp::RawModel m;
        // z in [-1, 1] can be satisfied and stands before c: a non-zero verdict must come from c,
        // and the check must go past the first constraint to find it.
        m.addConstraint(Constraint(-1.0, Var(z), 1.0));
        m.addConstraint(c);
        const std::string before = rawmodel_test::text(m);
        auto step = kp::makeConstrUnSatCheck();
        const int status = step->run(m, params);
        EXPECT_TRUE(step->applied);
        EXPECT_EQ(rawmodel_test::text(m), before) << "the check never changes the model";
        return status;
    }

    Var x{Memory("x", 1)};
    Var y{Memory("y", 1)};
    Memory z{"z", 2};
    SolverParams params;
};

}  // namespace

struct VerdictCase {
    const char* what;
    std::vector<double> coefficient;  // the same column on x and on y
    std::vector<double> rhs;
    int status;
};

TEST_F(ConstrUnSatCheckTest, StackedMultiplesOfOneRowNeedARightHandSideInTheSameProportions) {
    // The ratio of the coefficient rows must carry over to the right-hand side. For {1, 2} the
    // second row is twice the first, so 1 asks for 2 and 3 contradicts; with a first element of 0
    // it asks for 2 * 0 = 0, which 1 breaks. For {2, -1} the ratio is -0.5, so 4 asks for -2.
    const VerdictCase cases[] = {
        {"x + y = 1 and 2x + 2y = 3", {1, 2}, {1, 3}, kp::SOLVE_INFEASIBLE},
        {"x + y = 1 and 2x + 2y = 2", {1, 2}, {1, 2}, 0},
        {"three rows in proportion", {1, 2, 4}, {1, 2, 4}, 0},
        {"the third row out of proportion", {1, 2, 4}, {1, 2, 5}, kp::SOLVE_INFEASIBLE},
        {"a zero right-hand side fits any proportions", {1, 2}, {0, 0}, 0},
        {"a zero first element needs zeros below it", {1, 2}, {0, 1}, kp::SOLVE_INFEASIBLE},
        {"negative proportions", {2, -1}, {4, -2}, 0},
        {"negative proportions broken", {2, -1}, {4, 2}, kp::SOLVE_INFEASIBLE},
    };
    for (const VerdictCase& c : cases) {
        const Constraint k = stackedEquality({{column(c.coefficient), x}, {column(c.coefficient), y}}, column(c.rhs));
        EXPECT_EQ(verdict(k), c.status) << c.what;
    }
}

// The single number is compared as if repeated for each row: with ratio 2 the second row would
// need 2 but gets 1, with ratio 1 it fits.
TEST_F(ConstrUnSatCheckTest, AOneElementRightHandSideStandsForEveryRow) {
    // x + y = 1 and 2x + 2y = 1.
    EXPECT_EQ(verdict(stackedEquality({{column({1, 2}), x}, {column({1, 2}), y}}, kp::makeScalarValue(1.0))),
              kp::SOLVE_INFEASIBLE);
    // x + y = 1 twice.
    EXPECT_EQ(verdict(stackedEquality({{column({1, 1}), x}, {column({1, 1}), y}}, kp::makeScalarValue(1.0))), 0);
}

TEST_F(ConstrUnSatCheckTest, WideCoefficientsNeedTheSameProportionsInEveryColumnAndTerm) {
    const Var w(Memory("w", 2));
    const Var v(Memory("v", 2));
    // Rows (1, 3) and (2, 6) on w, (2, 1) and (4, 2) on v: row 2 is twice row 1.
    const ValuePtr A = matrix(2, 2, {1, 2, 3, 6});
    const ValuePtr B = matrix(2, 2, {2, 4, 1, 2});
    EXPECT_EQ(verdict(stackedEquality({{A, w}, {B, v}}, column({1, 3}))), kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(verdict(stackedEquality({{A, w}, {B, v}}, column({1, 2}))), 0);
    // The second column of A breaks the proportions: the rows are independent.
    const ValuePtr notProportional = matrix(2, 2, {1, 2, 3, 5});
    // The second column now has the ratio 5/3 against 2 in the first, so (1, 3) can be met by some
    // w.
    EXPECT_EQ(verdict(stackedEquality({{notProportional, w}, {B, v}}, column({1, 3}))), 0);
    // The second term in other proportions: no verdict.
    const ValuePtr otherRatio = matrix(2, 2, {1, 3, 1, 3});
    // On v row 2 is three times row 1, on w twice; no single factor covers both terms, so nothing
    // ties the two right-hand sides together.
    EXPECT_EQ(verdict(stackedEquality({{A, w}, {otherRatio, v}}, column({1, 3}))), 0);
}

TEST_F(ConstrUnSatCheckTest, ARowsSideOffItsProportionByARoundingIsNoContradiction) {
    const Var w(Memory("w", 2));
    // One term, rows (1, 2) and (3, 6): row 2 is three times row 1.
    const ValuePtr A = matrix(2, 2, {1, 3, 2, 6});
    EXPECT_EQ(verdict(stackedEquality({{A, w}}, column({1, 3}))), 0);
    // 3 * 0.1 is 0.30000000000000004, not the double nearest 0.3.
    EXPECT_EQ(verdict(stackedEquality({{A, w}}, column({0.1, 0.3}))), 0);
    // A miss of 0.001 against 3 is far beyond rounding, so it counts, while the last-digit miss
    // above does not.
    EXPECT_EQ(verdict(stackedEquality({{A, w}}, column({1, 3.001}))), kp::SOLVE_INFEASIBLE);
    // Rows that differ in the ninth digit are not proportional: they meet.
    const ValuePtr nearly = matrix(2, 2, {1, 3, 2, 6 + 1e-9});
    // The right-hand side refused for A passes here. Subtracting three times the first row from
    // the second leaves about 1e-9 * w2 = 0.001, so the two lines do cross, near w2 = 1e6.
    EXPECT_EQ(verdict(stackedEquality({{nearly, w}}, column({1, 3.001}))), 0);
}

// Rows of one form, scaled to a first coefficient of 1, must leave a common
// value, whether they are rows of one constraint or of several.
TEST_F(ConstrUnSatCheckTest, ParallelRowsMustLeaveTheirFormAValue) {
    const Var w(Memory("w", 2));
    // Column-major: rows (1, 2), (2, 4), (0, 1).
    const ValuePtr A = matrix(3, 2, {1, 2, 0, 2, 4, 1});
    // Rows (1, 1) and (-1, -1).
    const ValuePtr B = matrix(2, 2, {1, -1, 1, -1});
    const ValuePtr none = column({-kInf, -kInf});
    struct Case {
        const char* what;
        std::vector<Constraint> rows;
        bool contradict;
    };
    // Dividing [2 4] w == 7 by 2 gives [1 2] w == 3.5 against 3. Dividing [-1 -1] w <= -2 by -1
    // flips it to [1 1] w >= 2, which misses <= 1; with -1 on the right it becomes >= 1 and the
    // value 1 remains. The split pair works alike: [-2 -2] w <= -4 gives >= 2. Rows on w and on z
    // must not be compared, although their coefficients agree.
    const std::vector<Case> cases = {
        {"[1 2] w == 3 and [2 4] w == 7", {stackedEquality({{A, w}}, column({3, 7, 1}))}, true},
        {"[1 2] w == 3 and [2 4] w == 6", {stackedEquality({{A, w}}, column({3, 6, 1}))}, false},
        {"[1 1] w <= 1 and [-1 -1] w <= -2", {stacked({{B, w}}, none, column({1, -2}))}, true},
        {"[1 1] w <= 1 and [-1 -1] w <= -1 meet at one value", {stacked({{B, w}}, none, column({1, -1}))}, false},
        {"the same pair as two constraints",
         {stacked({{matrix(1, 2, {1, 1}), w}}, column({-kInf}), column({1})),
          stacked({{matrix(1, 2, {-2, -2}), w}}, column({-kInf}), column({-4}))},
         true},
        // 3 * 0.1 is 0.30000000000000004.
        {"[1 3] w == 0.1 and [3 9] w == 0.3",
         {stackedEquality({{matrix(2, 2, {1, 3, 3, 9}), w}}, column({0.1, 0.3}))},
         false},
        {"rows of one form on different blocks",
         {stackedEquality({{matrix(1, 2, {1, 1}), w}}, column({1})),
          stackedEquality({{matrix(1, 2, {1, 1}), Var(z)}}, column({2}))},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // normalize changes a constraint in place, so it runs on a copy of the case; the
        // comparison is handed normalised rows.
        std::vector<Constraint> normalised = c.rows;
        for (Constraint& k : normalised) k.normalize();
        EXPECT_EQ(kp::parallelRowsContradict(normalised), c.contradict);
    }
}

TEST_F(ConstrUnSatCheckTest, StackedBoundsOfOneElementMustLeaveAValue) {
    struct Case {
        const char* what;
        std::vector<double> a, lo, hi;
        int status;
    };
    // Dividing a row by its element of a gives bounds on x, and a negative element swaps the ends:
    // -x >= -1 becomes x <= 1, which leaves nothing beside x >= 2. For 2x in [0, 2] and 4x in [6,
    // 8] the intervals are [0, 1] and [1.5, 2]. A zero element bounds no x; its row reads lo <= 0
    // <= hi and fails by itself when lo is 1.
    const Case cases[] = {
        {"x >= 2 and -x >= -1 leave nothing", {1, -1}, {2, -1}, {kInf, kInf}, kp::SOLVE_INFEASIBLE},
        {"x >= 1 and -x >= -2 leave [1, 2]", {1, -1}, {1, -2}, {kInf, kInf}, 0},
        {"x >= 1 and -x >= -1 leave the point 1", {1, -1}, {1, -1}, {kInf, kInf}, 0},
        {"2x in [0, 2] and 4x in [6, 8] leave nothing", {2, 4}, {0, 6}, {2, 8}, kp::SOLVE_INFEASIBLE},
        {"bounds at 1e30 are missing", {1, -1}, {-1e30, -1e30}, {1e30, 1e30}, 0},
        {"a zero row whose bounds exclude 0", {1, 0}, {0, 1}, {kInf, kInf}, kp::SOLVE_INFEASIBLE},
        {"a zero row whose bounds hold 0", {1, 0}, {0, -1}, {kInf, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict(stacked({{column(c.a), x}}, column(c.lo), column(c.hi))), c.status) << c.what;
}

TEST(OneElementRowsChecker, TakesOnlyColumnsTimesOneElement) {
    const Var x{Memory("x", 1)}, y{Memory("y", 1)};
    const Var v{Memory("v", 2)};
    const kp::OneElementRowsChecker checker;
    // Several rows on a single one-element variable, with a column as the coefficient, make up the
    // accepted form; the refusals below each depart from it.
    EXPECT_TRUE(checker.accepts(stacked({{column({1, -1}), x}}, column({0, 0}), column({kInf, kInf}))));
    EXPECT_FALSE(checker.accepts(stacked({{column({1, -1}), x}, {column({1, 1}), y}}, column({0, 0}),
                                         column({kInf, kInf}))))
        << "two variables";
    // Each row here involves only one element of v, yet the shape decides: v as a whole has two
    // elements.
    EXPECT_FALSE(checker.accepts(stacked({{matrix(2, 2, {1, 0, 0, 1}), v}}, column({0, 0}), column({kInf, kInf}))))
        << "a variable of two elements";
    EXPECT_FALSE(checker.accepts(Constraint(0.0, Var(x), 1.0))) << "one row is the propagation's";
}

TEST(EqMultiRowConstrChecker, AcceptsOnlyStackedEqualitiesOfProportionalMatrixProducts) {
    const Var x(Memory("x", 1)), y(Memory("y", 1)), u(Memory("u", 2)), v(Memory("v", 2));
    const ValuePtr col = column({1, 2});
    struct Case {
        const char* what;
        Constraint c;
        bool accepted;
    };
    // Acceptance rests on shape and coefficients, not on whether the equality can hold: {1, 3} on
    // the right contradicts the accepted {1, 2} columns. A zero in the first row gives no ratio to
    // start from, and the columns {1, 2} and {1, 3} give two different ratios, 2 and 3.
    const Case cases[] = {
        {"two proportional terms", stackedEquality({{col, x}, {col, y}}, column({1, 3})), true},
        // One term's rows are judged as several terms' are.
        {"a single term", stackedEquality({{col, x}}, column({1, 3})), true},
        {"an inequality", stacked({{col, x}, {col, y}}, column({1, 3}), kp::makeScalarValue(kInf)), false},
        {"one row", stackedEquality({{column({2}), x}, {column({2}), y}}, column({1})), false},
        {"a zero in the first row", stackedEquality({{column({0, 2}), x}, {col, y}}, column({1, 3})), false},
        {"terms in other proportions", stackedEquality({{col, x}, {column({1, 3}), y}}, column({1, 3})), false},
        {"element-wise products",
         Constraint(column({1, 3}),
                    Linear(std::vector<LinTerm>{LinTerm(1.0, col, kp::kTermDotProduct, u, 0, nullptr),
                                                LinTerm(1.0, col, kp::kTermDotProduct, v, 0, nullptr)}),
                    column({1, 3})),
         false},
    };
    const kp::EqMultiRowConstrChecker checker;
    EXPECT_STREQ(checker.name(), "EqMultiRowConstrChecker");
    for (const Case& c : cases) EXPECT_EQ(checker.accepts(c.c), c.accepted) << c.what;
}

TEST(EqMultiRowConstrChecker, ElementWiseRowsWithUnrelatedRightHandSidesCanStillHold) {
    // u0 + v0 = 1 and 2 u1 + 2 v1 = 3 hold together (u = (1, 1.5), v = 0):
    // an element-wise product is no stack of multiples.
    const Var u(Memory("u", 2)), v(Memory("v", 2));
    const ValuePtr col = column({1, 2});
    kp::RawModel m;
    // With the element-wise kind, row i reads col[i] * (u[i] + v[i]), so the rows share no
    // variable element and 3 against 1 is no conflict.
    m.addConstraint(Constraint(column({1, 3}),
                               Linear(std::vector<LinTerm>{LinTerm(1.0, col, kp::kTermDotProduct, u, 0, nullptr),
                                                           LinTerm(1.0, col, kp::kTermDotProduct, v, 0, nullptr)}),
                               column({1, 3})));
    SolverParams params;
    EXPECT_EQ(kp::makeConstrUnSatCheck()->run(m, params), 0);
}

TEST(ConstrUnSatCheckSolve, AStackedEqualityThatCannotHoldEndsTheSolveBeforeItStarts) {
    // The casts give both pairs the same type, which the braced list needs. For {1, 2} the second
    // row only repeats x + y = 1, so the solve must go through.
    for (const auto& [rhs, status] : {std::pair{std::vector<double>{1, 3}, int(kp::SOLVE_INFEASIBLE)},
                                      std::pair{std::vector<double>{1, 2}, int(kp::SOLVE_OPT_SUCCESS)}}) {
        kp::RawModel m;
        const Var x = bgtest::addVar(m, "x", 1, 0);
        const Var y = bgtest::addVar(m, "y", 1, 1);
        // The pieces pull x towards 1 and y towards 2, a sum of 3 where the constraint wants 1.
        // The excess of 2 is split evenly because both have the same weight, which gives x = 0 and
        // y = 1.
        m.addObjective(bgtest::squarePiece(x, {1.0}));
        m.addObjective(bgtest::squarePiece(y, {2.0}));
        m.addConstraint(stackedEquality({{column({1, 2}), x}, {column({1, 2}), y}}, column(rhs)));
        SolveInput input;
        // The input holds a pointer to m, so m must outlive the solveModel call.
        input.rawModel = &m;
        const kp::KPSolution sol = kp::solveModel(input, bgtest::quiet(20000));
        EXPECT_EQ(sol.status, status) << rhs[1];
        if (status != kp::SOLVE_OPT_SUCCESS) {
            // A count of zero shows that the contradiction was found before the iterations began.
            EXPECT_EQ(sol.iterations, 0);
            continue;
        }
        // min 0.5 (x - 1)^2 + 0.5 (y - 2)^2 on x + y = 1: x = 0, y = 1.
        EXPECT_NEAR(sol.scalarValues.at(x.memory()), 0.0, 1e-3);
        EXPECT_NEAR(sol.scalarValues.at(y.memory()), 1.0, 1e-3);
    }
}
