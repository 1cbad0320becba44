// Convex objectives that fall without bound along a direction every
// non-linear piece is flat (or bounded) along.  The iteration follows the
// direction out, and its residuals, relative to the point's own size, hold
// at some far point: min (x0 - x1)^2 - x0 - x1 used to end with status 1
// at (2.5e7, 2.5e7).  Each model below has such a direction d, worked out
// in its comment: the solve must report it unbounded (3).  Bounded twins,
// with a flat direction the objective does not fall along, or with a bound
// that stops the fall, keep their optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kSuccess = 1, kUnbounded = 3;
constexpr int32_t kFunSquare = 109, kFunHuber = 205, kFunSquaredBathtub = 208;

class Model : public SolveModel {
public:
    Model() { x = var({2}, "x"); }
    // x0 - x1, one element.
    int32_t difference() { return matmul(dense({2}, {1, -1}), ZORV_KIND_D, x, ZORV_KIND_V); }
    // w·(x0 + x1).
    int32_t weightedSum(double w) { return matmul(dense({2}, {w, w}), ZORV_KIND_D, x, ZORV_KIND_V); }
    int32_t fun2(int32_t id, int32_t e, double parameter) {
        int32_t out = -1;
        EXPECT_EQ(zorv_add_binary_fun(m, id, e, ZORV_KIND_E, scalar(parameter), ZORV_KIND_D, &out), 0);
        return out;
    }
    // piece - w·(x0 + x1) as the objective.
    void minus(int32_t piece, double w) { objective(sub(piece, ZORV_KIND_E, weightedSum(w), ZORV_KIND_E)); }
    void squareOfDifferenceMinusSum() { minus(unary(kFunSquare, difference(), ZORV_KIND_E), 1.0); }

    int32_t x = -1;
};

struct Case {
    const char* name;
    std::function<void(Model&)> build;
};

// Every one falls along d = (1, 1) (the pieces read x0 - x1 only), but the
// null-space case, which falls along (1, 1, 1).
const std::vector<Case> kUnboundedAlongAFlatDirection = {
    {"(x0 - x1)^2 - x0 - x1", [](Model& b) { b.squareOfDifferenceMinusSum(); }},
    {"sum(square(A x)) - sum(x), A (1, 1, 1) = 0",
     [](Model& b) {
         const int32_t y = b.var({3}, "y");
         const int32_t a = b.dense({2, 3}, {1, -1, 0, 0, 1, -1});
         const int32_t ay = b.matmul(a, ZORV_KIND_D, y, ZORV_KIND_V);
         b.objective(b.sub(b.sum(b.unary(kFunSquare, ay, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E,
                           b.sum(y, ZORV_KIND_V), ZORV_KIND_E));
     }},
    {"huber(x0 - x1, 1) - x0 - x1", [](Model& b) { b.minus(b.fun2(kFunHuber, b.difference(), 1.0), 1.0); }},
    {"squared_bathtub(x0 - x1, 1) - x0 - x1",
     [](Model& b) { b.minus(b.fun2(kFunSquaredBathtub, b.difference(), 1.0), 1.0); }},
    {"norm(x0 - x1) - (x0 + x1) / 2", [](Model& b) { b.minus(b.unary(kFunNorm2, b.difference(), ZORV_KIND_E), 0.5); }},
    {"abs(x0 - x1) - (x0 + x1) / 2", [](Model& b) { b.minus(b.unary(kFunAbs, b.difference(), ZORV_KIND_E), 0.5); }},
    {"(x0 - x1)^2 - x0 - x1, x0 == x1",
     [](Model& b) {
         b.squareOfDifferenceMinusSum();
         b.constr(b.difference(), ZORV_KIND_E, ZORV_EQ, b.scalar(0.0), ZORV_KIND_D);
     }},
    {"(x0 - x1)^2 - x0 - x1, x0 - x1 <= 5",
     [](Model& b) {
         b.squareOfDifferenceMinusSum();
         b.constr(b.difference(), ZORV_KIND_E, ZORV_LE, b.scalar(5.0), ZORV_KIND_D);
     }},
};

TEST(FlatDirectionUnboundedSolve, AFallAlongADirectionEveryPieceIsFlatAlongIsUnbounded) {
    for (const Case& c : kUnboundedAlongAFlatDirection) {
        SCOPED_TRACE(c.name);
        Model b;
        c.build(b);
        const SolveModel::Result r = b.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kUnbounded) << "objective " << r.objective;
    }
}

// 1e4 x1^2 - x0 with x1 == x0 / 100: the piece reads an element a hundred
// times smaller than the one the objective falls along.
void tinyElementPiece(Model& b) {
    const int32_t x1 = b.matmul(b.dense({2}, {0, 1}), ZORV_KIND_D, b.x, ZORV_KIND_V);
    const int32_t piece = b.mul(b.scalar(1e4), ZORV_KIND_D, b.unary(kFunSquare, x1, ZORV_KIND_E), ZORV_KIND_E);
    const int32_t x0 = b.matmul(b.dense({2}, {1, 0}), ZORV_KIND_D, b.x, ZORV_KIND_V);
    b.objective(b.sub(piece, ZORV_KIND_E, x0, ZORV_KIND_E));
    b.constr(b.matmul(b.dense({2}, {-1e-2, 1}), ZORV_KIND_D, b.x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, b.scalar(0.0),
             ZORV_KIND_D);
}

struct BoundedCase {
    const char* name;
    std::function<void(Model&)> build;
    double optimum;
    // The objective at values (x0, x1), to check the reported point.
    std::function<double(double, double)> objectiveAt;
};

const std::vector<BoundedCase> kBoundedTwins = {
    // Flat along (1, 1) with no fall: least where x0 - x1 = 1/2.
    {"(x0 - x1)^2 - (x0 - x1)",
     [](Model& b) {
         const int32_t d = b.difference();
         b.objective(b.sub(b.unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E, b.difference(), ZORV_KIND_E));
     },
     -0.25, [](double a, double c) { return (a - c) * (a - c) - (a - c); }},
    // The fall along (1, 1) is stopped at x = (10, 10).
    {"(x0 - x1)^2 - x0 - x1, x <= 10",
     [](Model& b) {
         b.squareOfDifferenceMinusSum();
         b.constr(b.x, ZORV_KIND_V, ZORV_LE, b.dense({2}, {10, 10}), ZORV_KIND_D);
     },
     -20.0, [](double a, double c) { return (a - c) * (a - c) - a - c; }},
    // Flat along (1, 1) and falling, until the row stops it at x0 + x1 = 4;
    // least at x = (2, 2).
    {"2 abs(x0 - x1) - (x0 + x1) / 2, x0 + x1 <= 4",
     [](Model& b) {
         const int32_t twice = b.mul(b.scalar(2.0), ZORV_KIND_D, b.unary(kFunAbs, b.difference(), ZORV_KIND_E),
                                     ZORV_KIND_E);
         b.minus(twice, 0.5);
         b.constr(b.weightedSum(1.0), ZORV_KIND_E, ZORV_LE, b.scalar(4.0), ZORV_KIND_D);
     },
     -2.0, [](double a, double c) { return 2.0 * std::abs(a - c) - 0.5 * (a + c); }},
    // The piece reads an element a hundred times smaller than the one the
    // objective falls along, and a row ties the two: x0^2 - x0, least at
    // x0 = 1/2.
    {"1e4 x1^2 - x0, x1 == x0 / 100",
     [](Model& b) {
         tinyElementPiece(b);
         // The iteration on the model as written closes its dual residual
         // slowly (by about a half every 2,000 passes once the rows hold): it
         // meets the tolerance after about 40,000 passes.  Taking the
         // gradient's terms into the test's scale does not shorten that,
         // since rho·Aᵀy is already as large as 1e4·2·x1 there.
         EXPECT_EQ(zorv_set_int_opt(b.m, "zorv_max_iteration", 100000), 0);
     },
     -0.25, [](double a, double c) { return 1e4 * c * c - a; }},
    // The same model with the couplings equilibrated: the piece's element is
    // rescaled to the size of the other, and the suite's limit is plenty.
    {"1e4 x1^2 - x0, x1 == x0 / 100, equilibrated",
     [](Model& b) {
         tinyElementPiece(b);
         EXPECT_EQ(zorv_set_int_opt(b.m, "coupling_equilibration_enable", 1), 0);
     },
     -0.25, [](double a, double c) { return 1e4 * c * c - a; }},
};

TEST(FlatDirectionUnboundedSolve, ABoundedModelWithAFlatDirectionKeepsItsOptimum) {
    for (const BoundedCase& c : kBoundedTwins) {
        SCOPED_TRACE(c.name);
        Model b;
        c.build(b);
        const SolveModel::Result r = b.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kSuccess);
        const std::vector<double> v = b.values(b.x, 2);
        EXPECT_NEAR(c.objectiveAt(v[0], v[1]), c.optimum, 1e-3);
        EXPECT_NEAR(r.objective, c.optimum, 1e-3);
    }
}

}  // namespace
