// The rounding rule in the truth of rows over the bounds, in the pairing of
// opposite rows and in constant rows, and contradictions between general
// rows of one matrix constraint.
//
// A row whose range over the bounds misses 0 by a rounding of its terms,
// or two opposite rows whose sides cross by a unit in the last place, are
// met by a point: such models solve to their optimum.  Rows that really
// contradict each other are found before the loop, by the interval of a row,
// by a pair of opposite rows, by a constant row, or by proportional rows
// inside one matrix constraint as much as between scalar constraints.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace rounding_reach {

constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr int32_t kSuccess = 1, kInfeasible = 2;

// 1e9 / 3 and 1e9 / 7 as doubles: 3 a - 7 b is no exact 0.
const double kA = 1e9 / 3.0, kB = 1e9 / 7.0;
constexpr double kV = 848959399.5;

int32_t elem(SolveModel& s, int32_t x, int32_t i) {
    const int32_t starts[] = {i}, stops[] = {i + 1}, steps[] = {1};
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, x, V, 1, starts, stops, steps, &e), 0);
    return e;
}

int32_t times(SolveModel& s, double c, int32_t x, int32_t i) { return s.mul(s.scalar(c), D, elem(s, x, i), E); }

// a * x_i + b * x_j.
int32_t pairRow(SolveModel& s, int32_t x, double a, int32_t i, double b, int32_t j) {
    return s.add(times(s, a, x, i), E, times(s, b, x, j), E);
}

// lo <= x_i <= hi, stated as two scalar rows.
void bound(SolveModel& s, int32_t x, int32_t i, double lo, double hi) {
    s.constr(elem(s, x, i), E, ZORV_GE, s.scalar(lo), D);
    s.constr(elem(s, x, i), E, ZORV_LE, s.scalar(hi), D);
}

// x fixed at (1e9/3, 1e9/7) by its bounds, stated on the whole vector.
void fixAtAB(SolveModel& s, int32_t x) {
    s.constr(x, V, ZORV_GE, s.dense({2}, {kA, kB}), D);
    s.constr(x, V, ZORV_LE, s.dense({2}, {kA, kB}), D);
}

// A x `sense` b, A row-major.
void rowsOf(SolveModel& s, int32_t x, int32_t rows, int32_t cols, std::vector<double> a, int32_t sense,
            std::vector<double> b) {
    const int32_t A = s.dense({rows, cols}, std::move(a));
    s.constr(s.matmul(A, D, x, V), E, sense, s.dense({rows}, std::move(b)), D);
}

struct Case {
    const char* name;
    int32_t n;  // elements of x
    // Builds objective and rows; returns the optimum (ignored when the
    // model is infeasible).
    std::function<double(SolveModel&, int32_t x)> build;
};

// ---- misses by a rounding: the model solves --------------------------------

const std::vector<Case>& roundingMisses() {
    static const std::vector<Case> all = {
        {"3 x0 - 7 x1 == 0 with x0 = 1e9/3, x1 = 1e9/7 fixed by their bounds", 2,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(elem(s, x, 0), E, elem(s, x, 1), E));
             fixAtAB(s, x);
             s.constr(pairRow(s, x, 3.0, 0, -7.0, 1), E, ZORV_EQ, s.scalar(0.0), D);
             return kA - kB;
         }},
        {"3 x0 - 7 x1 == 0 with x0 = 1e9/3, x1 = 1e9/7 fixed element by element", 2,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(elem(s, x, 0), E, elem(s, x, 1), E));
             bound(s, x, 0, kA, kA);
             bound(s, x, 1, kB, kB);
             s.constr(pairRow(s, x, 3.0, 0, -7.0, 1), E, ZORV_EQ, s.scalar(0.0), D);
             return kA - kB;
         }},
        {"3 x0 - 7 x1 >= 0 and <= 0 as scalar rows, x fixed by its bounds", 2,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(elem(s, x, 0), E, elem(s, x, 1), E));
             fixAtAB(s, x);
             s.constr(pairRow(s, x, 3.0, 0, -7.0, 1), E, ZORV_GE, s.scalar(0.0), D);
             s.constr(pairRow(s, x, 3.0, 0, -7.0, 1), E, ZORV_LE, s.scalar(0.0), D);
             return kA - kB;
         }},
        {"[3 -7; -3 7] x <= 0 as one matrix constraint, x fixed by its bounds", 2,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(elem(s, x, 0), E, elem(s, x, 1), E));
             fixAtAB(s, x);
             rowsOf(s, x, 2, 2, {3, -7, -3, 7}, ZORV_LE, {0, 0});
             return kA - kB;
         }},
        // (0.1 v + 0.2 v) - 0.3 v is 2.98e-8 in doubles at this v.
        {"0.1 x0 + 0.2 x1 - 0.3 x2 == 0 with x fixed at 848959399.5 by its bounds", 3,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             s.constr(x, V, ZORV_GE, s.scalar(kV), D);
             s.constr(x, V, ZORV_LE, s.scalar(kV), D);
             s.constr(s.sub(pairRow(s, x, 0.1, 0, 0.2, 1), E, times(s, 0.3, x, 2), E), E, ZORV_EQ, s.scalar(0.0), D);
             return 3.0 * kV;
         }},
        {"0.1 x0 + 0.2 x1 - 0.3 x2 <= 0 with x fixed at 848959399.5 by its bounds", 3,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sum(x, V));
             s.constr(x, V, ZORV_GE, s.scalar(kV), D);
             s.constr(x, V, ZORV_LE, s.scalar(kV), D);
             s.constr(s.sub(pairRow(s, x, 0.1, 0, 0.2, 1), E, times(s, 0.3, x, 2), E), E, ZORV_LE, s.scalar(0.0), D);
             return 3.0 * kV;
         }},
        {"x0 + x1 >= s and x0 + x1 <= s less a unit in the last place, s = 3e8 / 7", 2,
         [](SolveModel& s, int32_t x) {
             const double side = 3e8 / 7.0;
             const double below = std::nextafter(std::nextafter(side, 0.0), 0.0);
             s.objective(s.sub(elem(s, x, 0), E, elem(s, x, 1), E));
             bound(s, x, 0, 0.0, 1e8);
             bound(s, x, 1, 0.0, 1e8);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_GE, s.scalar(side), D);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_LE, s.scalar(below), D);
             return -side;
         }},
        // A sum of -1e-9 is no contradiction.
        {"x0 + x1 >= 1e-9 and x0 + x1 <= 0", 2,
         [](SolveModel& s, int32_t x) {
             s.objective(s.sub(elem(s, x, 0), E, elem(s, x, 1), E));
             bound(s, x, 0, 0.0, 1.0);
             bound(s, x, 1, 0.0, 1.0);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_GE, s.scalar(1e-9), D);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_LE, s.scalar(0.0), D);
             return 0.0;
         }},
        // A row the bounds nearly imply is kept: dropping it would move the
        // optimum.
        {"x0 + x1 >= 1 beside 0 <= x <= 1e6", 2,
         [](SolveModel& s, int32_t x) {
             s.objective(s.add(elem(s, x, 0), E, elem(s, x, 1), E));
             bound(s, x, 0, 0.0, 1e6);
             bound(s, x, 1, 0.0, 1e6);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_GE, s.scalar(1.0), D);
             return 1.0;
         }},
    };
    return all;
}

TEST(RoundingReachSolve, RowsMissedByARoundingSolveToTheirOptimum) {
    for (const Case& c : roundingMisses()) {
        SCOPED_TRACE(c.name);
        SolveModel s;
        const int32_t x = s.var({c.n}, "x");
        const double optimum = c.build(s, x);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kSuccess) << r.message;
        EXPECT_NEAR(r.objective, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
    }
}

// ---- contradictions: status 2 before the loop ------------------------------

const std::vector<Case>& contradictions() {
    static const std::vector<Case> all = {
        {"x0 + x1 - 3 >= 0 with 1 - x0 - x1 >= 0", 2,
         [](SolveModel& s, int32_t x) {
             s.constr(s.sub(pairRow(s, x, 1.0, 0, 1.0, 1), E, s.scalar(3.0), D), E, ZORV_GE, s.scalar(0.0), D);
             s.constr(s.sub(s.scalar(1.0), D, pairRow(s, x, 1.0, 0, 1.0, 1), E), E, ZORV_GE, s.scalar(0.0), D);
             return 0.0;
         }},
        {"x0 + x1 >= s + 10 and x0 + x1 <= s, s = 3e8 / 7", 2,
         [](SolveModel& s, int32_t x) {
             const double side = 3e8 / 7.0;
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_GE, s.scalar(side + 10.0), D);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_LE, s.scalar(side), D);
             return 0.0;
         }},
        {"x0 + x1 >= 3 with 0 <= x <= 1", 2,
         [](SolveModel& s, int32_t x) {
             s.constr(x, V, ZORV_GE, s.scalar(0.0), D);
             s.constr(x, V, ZORV_LE, s.scalar(1.0), D);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_GE, s.scalar(3.0), D);
             return 0.0;
         }},
        {"3 x0 - 7 x1 >= 1e-3 with x0 = 1e9/3, x1 = 1e9/7 fixed by their bounds", 2,
         [](SolveModel& s, int32_t x) {
             fixAtAB(s, x);
             s.constr(pairRow(s, x, 3.0, 0, -7.0, 1), E, ZORV_GE, s.scalar(1e-3 * 1e9), D);
             return 0.0;
         }},
        {"3 x0 - 7 x1 >= 1e-3 * 1e9 with x fixed element by element", 2,
         [](SolveModel& s, int32_t x) {
             bound(s, x, 0, kA, kA);
             bound(s, x, 1, kB, kB);
             s.constr(pairRow(s, x, 3.0, 0, -7.0, 1), E, ZORV_GE, s.scalar(1e-3 * 1e9), D);
             return 0.0;
         }},
        {"(x0 + 1) - x0 >= 2, a constant row", 2,
         [](SolveModel& s, int32_t x) {
             const int32_t lhs = s.sub(s.add(elem(s, x, 0), E, s.scalar(1.0), D), E, elem(s, x, 0), E);
             s.constr(lhs, E, ZORV_GE, s.scalar(2.0), D);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_EQ, s.scalar(1.0), D);
             return 0.0;
         }},
        {"lower 5 with upper 4", 2,
         [](SolveModel& s, int32_t x) {
             bound(s, x, 0, 5.0, 4.0);
             s.constr(pairRow(s, x, 1.0, 0, 1.0, 1), E, ZORV_EQ, s.scalar(1.0), D);
             return 0.0;
         }},
        {"[1 2 0] x == 3 and [2 4 0] x == 7 inside a 4-row equality matrix", 3,
         [](SolveModel& s, int32_t x) {
             rowsOf(s, x, 4, 3, {1, 2, 0, 0, 1, 1, 2, 4, 0, 1, 0, 1}, ZORV_EQ, {3, 1, 7, 2});
             return 0.0;
         }},
        {"x0 + 2 x1 == 3 and 2 x0 + 4 x1 == 7 as scalar rows", 3,
         [](SolveModel& s, int32_t x) {
             s.constr(pairRow(s, x, 1.0, 0, 2.0, 1), E, ZORV_EQ, s.scalar(3.0), D);
             s.constr(pairRow(s, x, 2.0, 0, 4.0, 1), E, ZORV_EQ, s.scalar(7.0), D);
             s.constr(pairRow(s, x, 1.0, 1, 1.0, 2), E, ZORV_EQ, s.scalar(1.0), D);
             return 0.0;
         }},
        {"[1 1] x <= 1 and [-1 -1] x <= -2 inside a 3-row inequality matrix", 2,
         [](SolveModel& s, int32_t x) {
             rowsOf(s, x, 3, 2, {1, 1, 1, -1, -1, -1}, ZORV_LE, {1, 5, -2});
             return 0.0;
         }},
        {"[2 -1] x <= 1 and [-6 3] x <= -9 inside a 3-row inequality matrix", 2,
         [](SolveModel& s, int32_t x) {
             rowsOf(s, x, 3, 2, {2, -1, 0, 1, -6, 3}, ZORV_LE, {1, 4, -9});
             return 0.0;
         }},
    };
    return all;
}

TEST(RoundingReachSolve, ContradictionsOfEveryKindEndInfeasibleBeforeTheLoop) {
    for (const Case& c : contradictions()) {
        SCOPED_TRACE(c.name);
        SolveModel s;
        const int32_t x = s.var({c.n}, "x");
        s.objective(s.sum(x, V));
        c.build(s, x);
        const SolveModel::Result r = s.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kInfeasible);
        int32_t iterations = -1;
        EXPECT_EQ(zorv_get_int_attr(s.m, "numiters", &iterations), 0);
        EXPECT_EQ(iterations, 0);
    }
}

// Proportional rows whose sides agree are one row said twice: the matrix
// solves.
TEST(RoundingReachSolve, ProportionalRowsWithAgreeingSidesSolve) {
    SolveModel s;
    const int32_t x = s.var({3}, "x");
    s.objective(s.sum(x, V));
    // [1 2 0] x == 3 twice over (the second scaled by 0.1), x2 == 1 and
    // x0 == 1: x = (1, 1, 1).
    rowsOf(s, x, 4, 3, {1, 2, 0, 0, 0, 1, 0.1, 0.2, 0, 1, 0, 0}, ZORV_EQ, {3, 1, 0.3, 1});
    const SolveModel::Result r = s.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kSuccess) << r.message;
    EXPECT_NEAR(r.objective, 3.0, 1e-4);
}

}  // namespace rounding_reach
