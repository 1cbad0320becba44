// Problems that the passes settle before any solver runs, built and solved
// through the exported interface: infeasible, unbounded and solved-by-bounds
// verdicts with the lines they print, and the problems that look like one
// of these but are not and must reach the solver.  Values are checked
// against answers worked out by hand, whichever road found them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"
#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunHuber = 205;

const char* const kSolvedLine = "#### PRESOLVE #### --- Solution Found";
const char* const kInfeasibleLine = "#### PRESOLVE #### --- Infeasible Detected";
const char* const kUnboundedLine = "#### PRESOLVE #### --- Unbounded Detected";

class Model : public SolveModel {
public:
    int32_t fun(int32_t id, int32_t a, int32_t ka) { return unary(id, a, ka); }
    // A function with a constant second argument (huber's delta).
    int32_t fun(int32_t id, int32_t a, int32_t ka, double c) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_binary_fun(m, id, a, ka, scalar(c), ZORV_KIND_D, &e), 0);
        return e;
    }
    int32_t neg(int32_t a, int32_t ka) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_neg(m, a, ka, &e), 0);
        return e;
    }
    // lo <= x <= hi for a scalar variable.
    void box(int32_t x, double lo, double hi) {
        constr(x, ZORV_KIND_V, ZORV_GE, scalar(lo), ZORV_KIND_D);
        constr(x, ZORV_KIND_V, ZORV_LE, scalar(hi), ZORV_KIND_D);
    }
    // Every solve here keeps what it printed: the verdict lines are checked.
    Result optimize() { return SolveModel::optimize(true); }
};

bool has(const std::string& text, const char* line) { return text.find(line) != std::string::npos; }

// Tolerances near the solver's own stopping thresholds; presolve answers
// are exact, so any road passes them.
constexpr double kTol = 2e-3;

TEST(PresolveByBoundsSolve, ContradictingBoundsAreInfeasibleBeforeAnySolve) {
    Model b;
    const int32_t x = b.var({}, "x");
    b.constr(x, ZORV_KIND_V, ZORV_GE, b.scalar(3), ZORV_KIND_D);
    b.constr(x, ZORV_KIND_V, ZORV_LE, b.scalar(1), ZORV_KIND_D);
    b.objective(x, ZORV_KIND_V);
    const Model::Result r = b.optimize();
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.out, kInfeasibleLine)) << r.out;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.objective, std::numeric_limits<double>::infinity());
}

TEST(PresolveByBoundsSolve, AFreeLinearObjectiveIsUnboundedOnTheErrorStream) {
    Model b;
    const int32_t x = b.var({}, "x");
    b.objective(x, ZORV_KIND_V);
    const Model::Result r = b.optimize();
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has(r.err, kUnboundedLine)) << r.err;
    EXPECT_FALSE(has(r.out, kUnboundedLine));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.objective, -std::numeric_limits<double>::infinity());
}

TEST(PresolveByBoundsSolve, MinusASquareIsUnboundedButASquareIsSolved) {
    {
        Model b;
        const int32_t x = b.var({}, "x");
        b.objective(b.neg(b.fun(kFunSquare, x, ZORV_KIND_V), ZORV_KIND_E));
        const Model::Result r = b.optimize();
        EXPECT_TRUE(has(r.err, kUnboundedLine)) << r.err;
        EXPECT_EQ(r.status, 3);
    }
    Model b;
    const int32_t x = b.var({}, "x");
    b.objective(b.fun(kFunSquare, x, ZORV_KIND_V));
    const Model::Result r = b.optimize();
    EXPECT_FALSE(has(r.err, kUnboundedLine)) << r.err;
    EXPECT_FALSE(has(r.out, kInfeasibleLine)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_NEAR(r.objective, 0.0, kTol);
    EXPECT_NEAR(b.values(x, 1)[0], 0.0, 0.05);
}

// abs(x) - x >= 0 everywhere, least 0 at every x >= 0; huber(x) - x with
// delta 1 is 0.5 x^2 - x on [-1, 1] and |x| - 0.5 - x outside, least -0.5
// at every x >= 1.  Both have the interval (-inf, +inf) as x occurs twice,
// yet neither is unbounded.
struct LooksUnbounded {
    const char* what;
    int32_t fun;
    double least;
    double atLeast;  // the minimisers are the x >= atLeast
};

Model::Result solveLooksUnbounded(Model& b, const LooksUnbounded& c, int32_t& x) {
    x = b.var({}, "x");
    const int32_t f = c.fun == kFunHuber ? b.fun(c.fun, x, ZORV_KIND_V, 1.0) : b.fun(c.fun, x, ZORV_KIND_V);
    b.objective(b.binary(zorv_add_expr_sub, f, ZORV_KIND_E, x, ZORV_KIND_V));
    return b.optimize();
}

void expectSolvedLooksUnbounded(Model& b, const LooksUnbounded& c, const Model::Result& r, int32_t x) {
    EXPECT_FALSE(has(r.err, kUnboundedLine)) << c.what;
    ASSERT_EQ(r.status, 1) << c.what << "\n" << r.message << r.out << r.err;
    EXPECT_NEAR(r.objective, c.least, kTol) << c.what;
    EXPECT_GE(b.values(x, 1)[0], c.atLeast - 0.05) << c.what;
}

TEST(PresolveByBoundsSolve, AbsOfXMinusXLooksUnboundedButIsSolved) {
    Model b;
    const LooksUnbounded c{"abs(x) - x", kFunAbs, 0.0, 0.0};
    int32_t x = -1;
    const Model::Result r = solveLooksUnbounded(b, c, x);
    expectSolvedLooksUnbounded(b, c, r, x);
}

TEST(PresolveByBoundsSolve, HuberOfXMinusXLooksUnboundedButIsSolved) {
    Model b;
    const LooksUnbounded c{"huber(x) - x", kFunHuber, -0.5, 1.0};
    int32_t x = -1;
    const Model::Result r = solveLooksUnbounded(b, c, x);
    expectSolvedLooksUnbounded(b, c, r, x);
}

TEST(PresolveByBoundsSolve, AMonotoneObjectiveOverABoxTakesItsBestPoint) {
    struct Case {
        const char* what;
        int32_t fun;
        double shift;  // objective fun(x + shift)
        double lo, hi;
        double best, at;
        bool presolved;  // "Solution Found" expected
    };
    const Case cases[] = {
        {"abs(x - 2) on [0, 5]", kFunAbs, -2, 0, 5, 0, 2, true},
        {"square(x + 1) on [0, 4]", kFunSquare, 1, 0, 4, 1, 0, false},
        {"square(x - 10) on [0, 4]", kFunSquare, -10, 0, 4, 36, 4, false},
    };
    for (const Case& c : cases) {
        Model b;
        const int32_t x = b.var({}, "x");
        b.box(x, c.lo, c.hi);
        b.objective(b.fun(c.fun, b.binary(zorv_add_expr_add, x, ZORV_KIND_V, b.scalar(c.shift), ZORV_KIND_D),
                          ZORV_KIND_E));
        const Model::Result r = b.optimize();
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        if (c.presolved) { EXPECT_TRUE(has(r.out, kSolvedLine)) << c.what << "\n" << r.out; }
        EXPECT_NEAR(r.objective, c.best, kTol * (1 + c.best)) << c.what;
        EXPECT_NEAR(b.values(x, 1)[0], c.at, 0.01) << c.what;
    }
}

TEST(PresolveByBoundsSolve, AFixedObjectiveWithACouplingConstraintLeftIsSolvedFeasibly) {
    // minimise x s.t. x == 1, x + y >= 5: x is fixed by its bounds, but y
    // must still meet x + y >= 5.
    Model b;
    const int32_t x = b.var({}, "x");
    const int32_t y = b.var({}, "y");
    b.constr(x, ZORV_KIND_V, ZORV_EQ, b.scalar(1), ZORV_KIND_D);
    b.constr(b.binary(zorv_add_expr_add, x, ZORV_KIND_V, y, ZORV_KIND_V), ZORV_KIND_E, ZORV_GE, b.scalar(5),
             ZORV_KIND_D);
    b.objective(x, ZORV_KIND_V);
    const Model::Result r = b.optimize();
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const double xv = b.values(x, 1)[0], yv = b.values(y, 1)[0];
    EXPECT_TRUE(std::isfinite(yv));
    EXPECT_NEAR(xv, 1.0, kTol);
    EXPECT_GE(xv + yv, 5.0 - kTol);
    EXPECT_NEAR(r.objective, 1.0, kTol);
}

TEST(PresolveByBoundsSolve, ARowMajorMatrixConstraintIsKeptAndHolds) {
    // minimise -x2 s.t. [[1,-5],[0,1]] x + [0,5] >= 0, 0 <= x <= 1: row 0
    // says x1 >= 5 x2, so the best is x = (1, 0.2) with value -0.2.  Read
    // column by column the matrix would let x2 reach 1.
    Model b;
    const int32_t x = b.var({2}, "x");
    b.constr(x, ZORV_KIND_V, ZORV_GE, b.dense({2}, {0, 0}), ZORV_KIND_D);
    b.constr(x, ZORV_KIND_V, ZORV_LE, b.dense({2}, {1, 1}), ZORV_KIND_D);
    const int32_t Ax = b.binary(zorv_add_expr_matmul, b.dense({2, 2}, {1, -5, 0, 1}), ZORV_KIND_D, x, ZORV_KIND_V);
    b.constr(b.binary(zorv_add_expr_add, Ax, ZORV_KIND_E, b.dense({2}, {0, 5}), ZORV_KIND_D), ZORV_KIND_E, ZORV_GE,
             b.dense({2}, {0, 0}), ZORV_KIND_D);
    b.objective(b.binary(zorv_add_expr_matmul, b.dense({2}, {0, -1}), ZORV_KIND_D, x, ZORV_KIND_V));
    const Model::Result r = b.optimize();
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<double> v = b.values(x, 2);
    EXPECT_GE(v[0] - 5 * v[1], -kTol);
    EXPECT_NEAR(r.objective, -0.2, kTol);
}

}  // namespace
