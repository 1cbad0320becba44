// Verdicts that rounding must not decide, and contradictions that the
// grouping of rows must not hide.
//
// Rows that pin one point exactly give derived bounds that meet at that
// point only up to a rounding: 3 x0 <= 1 and 6 x0 >= 2 give 1/3 twice,
// once as 1 / 3 and once as 2 / 6, and the rows 2 x0 + 6 x1 <= 39,
// 6 x0 + 18 x1 >= 117 then pin x1 = 115 / 18.  A feasible model is not
// called infeasible for that, whether the box is stated element by element
// or as one vector.
//
// Rows that contradict each other are found infeasible at once, whether
// they are scalar constraints or rows of one matrix constraint.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace rounding_verdict {

constexpr int32_t V = ZORV_KIND_V, E = ZORV_KIND_E, D = ZORV_KIND_D;
constexpr int32_t kSuccess = 1, kInfeasible = 2;

int32_t element(SolveModel& s, int32_t x, int32_t i) {
    const int32_t starts[] = {i}, stops[] = {i + 1}, steps[] = {1};
    int32_t e = -1;
    EXPECT_EQ(zorv_add_expr_slice(s.m, x, V, 1, starts, stops, steps, &e), 0);
    return e;
}

// c * x_i, one element.
int32_t scaled(SolveModel& s, int32_t x, int32_t i, double c) { return s.mul(s.scalar(c), D, element(s, x, i), E); }

// The box -r <= x_i <= r on each of n elements, as scalar rows or as one
// vector constraint each side.
void box(SolveModel& s, int32_t x, int32_t n, double r, bool elementWise) {
    if (!elementWise) {
        s.constr(x, V, ZORV_GE, s.scalar(-r), D);
        s.constr(x, V, ZORV_LE, s.scalar(r), D);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        s.constr(element(s, x, i), E, ZORV_GE, s.scalar(-r), D);
        s.constr(element(s, x, i), E, ZORV_LE, s.scalar(r), D);
    }
}

// A * x `sense` b with A given row-major (rows x cols).
void matrixRows(SolveModel& s, int32_t x, int32_t rows, int32_t cols, std::vector<double> a, int32_t sense,
                std::vector<double> b) {
    const int32_t A = s.dense({rows, cols}, std::move(a));
    s.constr(s.matmul(A, D, x, V), E, sense, s.dense({rows}, std::move(b)), D);
}

struct Pinned {
    const char* name;
    bool equality;  // 3 x0 == 1 instead of 3 x0 <= 1, 6 x0 >= 2
};

// min x0 - x1 over the rows that pin (1/3, 115/18).
void buildPinned(SolveModel& s, int32_t x, const Pinned& p, bool elementWiseBox) {
    s.objective(s.sub(element(s, x, 0), E, element(s, x, 1), E));
    if (p.equality) {
        s.constr(scaled(s, x, 0, 3.0), E, ZORV_EQ, s.scalar(1.0), D);
    } else {
        s.constr(scaled(s, x, 0, 3.0), E, ZORV_LE, s.scalar(1.0), D);
        s.constr(scaled(s, x, 0, 6.0), E, ZORV_GE, s.scalar(2.0), D);
    }
    // 2 x0 + 6 x1 <= 39 and 6 x0 + 18 x1 >= 117, as one matrix constraint.
    matrixRows(s, x, 2, 2, {2, 6, -6, -18}, ZORV_LE, {39, -117});
    box(s, x, 2, 10.0, elementWiseBox);
}

TEST(RoundingVerdictSolve, RowsThatPinOnePointSolveWithTheBoxStatedEitherWay) {
    const double optimum = 1.0 / 3.0 - 115.0 / 18.0;
    for (const Pinned& p : {Pinned{"3 x0 <= 1, 6 x0 >= 2", false}, Pinned{"3 x0 == 1", true}}) {
        for (const bool elementWise : {true, false}) {
            SCOPED_TRACE(std::string(p.name) + (elementWise ? ", box element by element" : ", box as a vector"));
            SolveModel s;
            const int32_t x = s.var({2}, "x");
            buildPinned(s, x, p, elementWise);
            const SolveModel::Result r = s.optimize();
            ASSERT_EQ(r.code, 0) << r.message;
            EXPECT_EQ(r.status, kSuccess) << r.message;
            EXPECT_NEAR(r.objective, optimum, 1e-4);
            const std::vector<double> v = s.values(x, 2);
            EXPECT_NEAR(v[0], 1.0 / 3.0, 1e-4);
            EXPECT_NEAR(v[1], 115.0 / 18.0, 1e-4);
        }
    }
}

// Contradicting rows, once as rows of one matrix constraint and once as
// scalar constraints; each model is infeasible.
struct Contradiction {
    const char* name;
    std::function<void(SolveModel&, int32_t x, bool asMatrix)> build;
};

const std::vector<Contradiction>& contradictions() {
    static const std::vector<Contradiction> all = {
        {"2 x0 == 3, 4 x0 == -6, x0 + x1 == 2",
         [](SolveModel& s, int32_t x, bool asMatrix) {
             if (asMatrix) {
                 matrixRows(s, x, 3, 2, {2, 0, 4, 0, 1, 1}, ZORV_EQ, {3, -6, 2});
                 return;
             }
             s.constr(scaled(s, x, 0, 2.0), E, ZORV_EQ, s.scalar(3.0), D);
             s.constr(scaled(s, x, 0, 4.0), E, ZORV_EQ, s.scalar(-6.0), D);
             s.constr(s.add(element(s, x, 0), E, element(s, x, 1), E), E, ZORV_EQ, s.scalar(2.0), D);
         }},
        {"x0 == 1, x0 == 1.001, x0 + x1 == 2 in a box",
         [](SolveModel& s, int32_t x, bool asMatrix) {
             if (asMatrix) {
                 matrixRows(s, x, 3, 2, {1, 0, 1, 0, 1, 1}, ZORV_EQ, {1, 1.001, 2});
             } else {
                 s.constr(element(s, x, 0), E, ZORV_EQ, s.scalar(1.0), D);
                 s.constr(element(s, x, 0), E, ZORV_EQ, s.scalar(1.001), D);
                 s.constr(s.add(element(s, x, 0), E, element(s, x, 1), E), E, ZORV_EQ, s.scalar(2.0), D);
             }
             box(s, x, 2, 10.0, false);
         }},
        {"2 x0 <= 3, -2 x0 <= -3, 4 x0 <= -6 beside x0 + x1 == 2",
         [](SolveModel& s, int32_t x, bool asMatrix) {
             if (asMatrix) {
                 matrixRows(s, x, 3, 2, {2, 0, -2, 0, 4, 0}, ZORV_LE, {3, -3, -6});
             } else {
                 s.constr(scaled(s, x, 0, 2.0), E, ZORV_LE, s.scalar(3.0), D);
                 s.constr(scaled(s, x, 0, -2.0), E, ZORV_LE, s.scalar(-3.0), D);
                 s.constr(scaled(s, x, 0, 4.0), E, ZORV_LE, s.scalar(-6.0), D);
             }
             s.constr(s.add(element(s, x, 0), E, element(s, x, 1), E), E, ZORV_EQ, s.scalar(2.0), D);
         }},
    };
    return all;
}

TEST(RoundingVerdictSolve, ContradictingRowsAreInfeasibleInOneMatrixAsAsScalars) {
    for (const Contradiction& c : contradictions()) {
        for (const bool asMatrix : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (asMatrix ? ", one matrix constraint" : ", scalar constraints"));
            SolveModel s;
            const int32_t x = s.var({2}, "x");
            s.objective(s.sum(x, V));
            c.build(s, x, asMatrix);
            const SolveModel::Result r = s.optimize();
            ASSERT_EQ(r.code, 0) << r.message;
            EXPECT_EQ(r.status, kInfeasible);
            // Found before the loop, not by running it out.
            int32_t iterations = -1;
            EXPECT_EQ(zorv_get_int_attr(s.m, "numiters", &iterations), 0);
            EXPECT_EQ(iterations, 0);
        }
    }
}

}  // namespace rounding_verdict
