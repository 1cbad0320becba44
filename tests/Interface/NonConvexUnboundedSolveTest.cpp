// Objectives unbounded below are never reported solved, convex pieces or
// not.  Each model here falls without bound along a ray its constraints
// admit (worked out in the comment); the non-convex iteration stops at a
// stationary point, which for these is a maximum, and used to report it
// with status 1.  Where a piece of negative weight outgrows the rest along
// a ray no constraint or bound limits, the verdict is certain before any
// iteration: status 3 and an objective of -inf (+inf for a maximisation).
// A bounded non-convex model keeps its local answer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"

namespace {

constexpr int32_t kSuccess = 1, kUnbounded = 3, kMaxIter = 4, kMaxTime = 5, kFailure = 8, kDiverged = 9;
constexpr int32_t kFunNegEntropy = 106;  // x·log x
constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunKlDiv = 206;  // x·log(x / y)

class Model : public SolveModel {
public:
    Model() { EXPECT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 3000), 0); }
    int32_t neg(int32_t e, int32_t k) {
        int32_t out = -1;
        EXPECT_EQ(zorv_add_expr_neg(m, e, k, &out), 0);
        return out;
    }
    int32_t sumSquares(int32_t x) { return sum(unary(kFunSquare, x, ZORV_KIND_V), ZORV_KIND_E); }
};

struct Case {
    const char* name;
    bool maximise;
    // Sets the objective (and any constraint) on the model for x of 3.
    std::function<void(Model&, int32_t x)> build;
};

const std::vector<Case> kUnbounded3 = {
    // Every ray from 0.
    {"min -norm2(x)", false, [](Model& b, int32_t x) { b.objective(b.neg(b.unary(kFunNorm2, x, ZORV_KIND_V), ZORV_KIND_E)); }},
    {"min -sum(x^2)", false, [](Model& b, int32_t x) { b.objective(b.neg(b.sumSquares(x), ZORV_KIND_E)); }},
    {"max sum(x^2)", true, [](Model& b, int32_t x) { b.objective(b.sumSquares(x)); }},
    // x log x grows without bound as x -> +inf.
    {"max sum(x log x)", true,
     [](Model& b, int32_t x) { b.objective(b.sum(b.unary(kFunNegEntropy, x, ZORV_KIND_V), ZORV_KIND_E)); }},
    {"min -sum(x log x)", false,
     [](Model& b, int32_t x) {
         b.objective(b.neg(b.sum(b.unary(kFunNegEntropy, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E));
     }},
    // Along x = t·1, t -> +inf: 3t - 6t; the bound x >= -10 admits it.
    {"min sum(x) - 2 norm1(x), x >= -10", false,
     [](Model& b, int32_t x) {
         const int32_t twice = b.mul(b.scalar(2.0), ZORV_KIND_D, b.unary(kFunNorm1, x, ZORV_KIND_V), ZORV_KIND_E);
         b.objective(b.sub(b.sum(x, ZORV_KIND_V), ZORV_KIND_E, twice, ZORV_KIND_E));
         b.constr(x, ZORV_KIND_V, ZORV_GE, b.dense({3}, {-10, -10, -10}), ZORV_KIND_D);
     }},
};

SolveModel::Result solveCase(const Case& c) {
    Model b;
    const int32_t x = b.var({3}, "x");
    c.build(b, x);
    if (c.maximise) {
        EXPECT_EQ(zorv_set_minsense(b.m, 0), -1);
    }
    return b.optimize();
}

TEST(NonConvexUnboundedSolve, AnObjectiveThatFallsAlongAFreeRayIsFoundUnboundedBeforeTheSolve) {
    for (const Case& c : kUnbounded3) {
        SCOPED_TRACE(c.name);
        const SolveModel::Result r = solveCase(c);
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_EQ(r.status, kUnbounded) << "objective " << r.objective;
        EXPECT_EQ(r.objective, c.maximise ? INFINITY : -INFINITY);
    }
}

// Rays the presolve does not read (an equality moves every unit direction;
// a row that only a combination of elements escapes): the solver decides,
// and never with a success.
const std::vector<Case> kUnboundedForTheSolver = {
    // Along (1, -1, 0): -2t^2.
    {"min -sum(x^2), sum(x) == 0", false,
     [](Model& b, int32_t x) {
         b.objective(b.neg(b.sumSquares(x), ZORV_KIND_E));
         b.constr(b.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, b.scalar(0.0), ZORV_KIND_D);
     }},
    // Along (1, 1, 1): -sqrt(3)·t; no unit direction is admitted.
    {"min -norm2(x), x0 - x1 == 0, x1 - x2 == 0", false,
     [](Model& b, int32_t x) {
         b.objective(b.neg(b.unary(kFunNorm2, x, ZORV_KIND_V), ZORV_KIND_E));
         const int32_t d = b.dense({2, 3}, {1, -1, 0, 0, 1, -1});
         b.constr(b.matmul(d, ZORV_KIND_D, x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, b.dense({2}, {0, 0}), ZORV_KIND_D);
     }},
    // p log(p / q) with p held at 0.2 or above falls as q -> +inf: the
    // iteration runs out along q towards overflow (it used to stop there
    // with status 1, q about 2e307).
    // (Over six elements of their own: x of the case is left unused.)
    {"min sum(kl_div(p, q)), p >= 0.2", false,
     [](Model& b, int32_t) {
         const int32_t p = b.var({6}, "p"), q = b.var({6}, "q");
         int32_t f = -1;
         EXPECT_EQ(zorv_add_binary_fun(b.m, kFunKlDiv, p, ZORV_KIND_V, q, ZORV_KIND_V, &f), 0);
         b.objective(b.sum(f, ZORV_KIND_E));
         b.constr(p, ZORV_KIND_V, ZORV_GE, b.dense({6}, std::vector<double>(6, 0.2)), ZORV_KIND_D);
     }},
};

TEST(NonConvexUnboundedSolve, AnObjectiveUnboundedBelowIsNeverReportedSolved) {
    for (const Case& c : kUnboundedForTheSolver) {
        SCOPED_TRACE(c.name);
        const SolveModel::Result r = solveCase(c);
        EXPECT_NE(r.status, kSuccess) << "objective " << r.objective;
        if (r.code == ZORV_OPTIMIZER_ERROR) {
            // The iteration could not go on (an indefinite linear system):
            // a failure, and the message says why.
            EXPECT_EQ(r.status, kFailure);
            EXPECT_NE(r.message.find("could not be solved"), std::string::npos) << r.message;
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_TRUE(r.status == kUnbounded || r.status == kMaxIter || r.status == kMaxTime || r.status == kDiverged)
            << r.status << " " << r.message;
    }
}

// Bounded models with a piece of negative weight: the presolve makes no
// claim (the ray the piece falls along is stopped, or outweighed by a
// term of the same order), and the solver decides.
struct BoundedCase {
    const char* name;
    std::function<void(Model&, int32_t x)> build;
    int32_t status;    // the status the solve ends with (-1: any but 3)
    double optimum;    // the least value: no point handed out lies below it
};

const std::vector<BoundedCase> kBounded = {
    // r^2 - r, least at r = norm2(x) = 1/2; x = 0 is a stationary point
    // the non-convex iteration may stop at.
    {"sum(x^2) - norm2(x)",
     [](Model& b, int32_t x) {
         b.objective(b.sub(b.sumSquares(x), ZORV_KIND_E, b.unary(kFunNorm2, x, ZORV_KIND_V), ZORV_KIND_E));
     },
     -1, -0.25},
    // The box stops every ray.
    {"min -sum(x^2), -1 <= x <= 1",
     [](Model& b, int32_t x) {
         b.objective(b.neg(b.sumSquares(x), ZORV_KIND_E));
         b.constr(x, ZORV_KIND_V, ZORV_GE, b.dense({3}, {-1, -1, -1}), ZORV_KIND_D);
         b.constr(x, ZORV_KIND_V, ZORV_LE, b.dense({3}, {1, 1, 1}), ZORV_KIND_D);
     },
     -1, -3.0},
    // A linear term of the same order that outweighs the falling norm.
    {"2 sum(x) - norm1(x), x >= 0",
     [](Model& b, int32_t x) {
         const int32_t twice = b.mul(b.scalar(2.0), ZORV_KIND_D, b.sum(x, ZORV_KIND_V), ZORV_KIND_E);
         b.objective(b.sub(twice, ZORV_KIND_E, b.unary(kFunNorm1, x, ZORV_KIND_V), ZORV_KIND_E));
         b.constr(x, ZORV_KIND_V, ZORV_GE, b.dense({3}, {0, 0, 0}), ZORV_KIND_D);
     },
     -1, 0.0},
};

TEST(NonConvexUnboundedSolve, ABoundedModelWithANegativePieceIsNotFoundUnbounded) {
    for (const BoundedCase& c : kBounded) {
        SCOPED_TRACE(c.name);
        Model b;
        const int32_t x = b.var({3}, "x");
        c.build(b, x);
        const SolveModel::Result r = b.optimize();
        ASSERT_EQ(r.code, 0) << r.message;
        EXPECT_NE(r.status, kUnbounded);
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status);
        }
        if (r.status == kSuccess || r.status == kMaxIter) {
            EXPECT_GE(r.objective, c.optimum - 1e-6);
        }
    }
}

TEST(NonConvexUnboundedSolve, ABoundedNonConvexModelKeepsItsLocalAnswer) {
    // sum(x^2) - norm1(x): each element is least at +-1/2, f = -3/4; x = 0
    // is the stationary maximum between them.
    Model b;
    const int32_t x = b.var({3}, "x");
    b.objective(b.sub(b.sumSquares(x), ZORV_KIND_E, b.unary(kFunNorm1, x, ZORV_KIND_V), ZORV_KIND_E));
    const SolveModel::Result r = b.optimize();
    ASSERT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_NEAR(r.objective, -0.75, 1e-3);
    for (double v : b.values(x, 3)) EXPECT_NEAR(std::abs(v), 0.5, 1e-3);
}

}  // namespace
