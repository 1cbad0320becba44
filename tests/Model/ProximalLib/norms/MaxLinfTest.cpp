// Max, Min and Linf: the clipping step on the worked examples, the row-sum
// step against its optimality conditions, Moreau's identity for the vector
// infinity norm, and the faults the bisection must not have.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "Model/ZORV/ProximalLib/norms/MaxMin.h"
#include "Model/ZORV/ProximalLib/tv/LpNorm.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using mptest::Mat;
using mptest::matrixVar;
using mptest::Precision;
using mptest::randomMatrix;
using mptest::relDiff;

Mat column(std::vector<double> v) { return Eigen::Map<Eigen::VectorXd>(v.data(), Eigen::Index(v.size())); }

Mat rows2(double a, double b, double c, double d) {
    Mat m(2, 2);
    m << a, b, c, d;
    return m;
}

template <class T>
class MaxMinLinf : public ::testing::Test {};
TYPED_TEST_SUITE(MaxMinLinf, mptest::Precisions);

TYPED_TEST(MaxMinLinf, ClippingStepGivesTheWorkedExamples) {
    // w = +-2 and t = s / 2, so the step |t w| is s.  The convex -2 min(x)
    // raises the low values; the concave 2 min(x) lowers the smallest one
    // by s (and -2 max(x) raises the largest one).
    struct Case { bool isMin; double w; std::vector<double> x; double s; std::vector<double> expected; };
    const double third = -2.0 / 3.0;
    const Case cases[] = {
        {false, 2, {3, 1, 0}, 1, {2, 1, 0}}, {false, 2, {3, 1, 0}, 6, {third, third, third}},
        {true, -2, {-3, -1, 0}, 1, {-2, -1, 0}}, {true, -2, {-3, -1, 0}, 6, {-third, -third, -third}},
        {true, 2, {-3, -1, 0}, 1, {-4, -1, 0}}, {false, -2, {3, 1, 0}, 1, {4, 1, 0}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<kp::ProximalFunction> f;
        if (c.isMin) f = std::make_shared<kp::Min>(c.w, matrixVar(3, 1));
        else f = std::make_shared<kp::Max>(c.w, matrixVar(3, 1));
        EXPECT_LT(relDiff(Precision<TypeParam>::prox(*f, c.s / 2.0, column(c.x)), column(c.expected)),
                  10 * Precision<TypeParam>::tol)
            << (c.isMin ? "Min" : "Max") << " w=" << c.w << " s=" << c.s;
    }
}

TYPED_TEST(MaxMinLinf, ClippingByAxisMinimisesTheProxObjective) {
    for (int axis : {-1, 0, 1}) {
        const Mat X = randomMatrix(4, 5, 10 + unsigned(axis + 1));
        kp::Max mx(1.3, matrixVar(4, 5), axis);
        kp::Min mn(-1.3, matrixVar(4, 5), axis);
        const Mat a = Precision<TypeParam>::prox(mx, 0.7, X), b = Precision<TypeParam>::prox(mn, 0.7, X);
        // -1.3 min(X) = 1.3 max(-X): Min on X is Max on -X, negated.
        EXPECT_LT(relDiff(b, -Precision<TypeParam>::prox(mx, 0.7, Mat(-X))), 10 * Precision<TypeParam>::tol);
        if constexpr (std::is_same_v<TypeParam, double>) {
            mptest::expectMinimisesProxObjective(mx, 0.7, X, a);
            mptest::expectMinimisesProxObjective(mn, 0.7, X, b);
        }
    }
}

TYPED_TEST(MaxMinLinf, ValuesByAxis) {
    const Mat X = rows2(1, -2, 3, 0);
    kp::Max m0(2.0, matrixVar(2, 2), 0), m1(2.0, matrixVar(2, 2), 1), m(2.0, matrixVar(2, 2));
    kp::Min n1(2.0, matrixVar(2, 2), 1);
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(m, X), 6.0);
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(m0, X), 2.0 * (3 + 0));
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(m1, X), 2.0 * (1 + 3));
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(n1, X), 2.0 * (-2 + 0));
    kp::Linf l(2.0, matrixVar(2, 2));
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(l, X), 6.0);  // largest absolute row sum 3
    l.axis = 0;
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(l, X), 10.0);  // 3 + 2
    l.axis = 2;
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(l, X), 6.0);  // any other axis: row sums, no throw
}

TEST(MaxMinLinf, AnInvalidAxisThrowsWhenTheOperatorIsCalled) {
    const Mat X = rows2(1, 2, 3, 4);
    kp::Max m(1.0, matrixVar(2, 2), 2);
    const kp::ValueOp value = m.valueOp();
    try {
        value(X.data());
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid axis: must be -1, 0 or 1.");
    }
    Mat y = X;
    EXPECT_THROW(m.proxOp()(1.0, y.data()), std::invalid_argument);
    float yf[4] = {1, 2, 3, 4};
    EXPECT_THROW(kp::Min(1.0, matrixVar(2, 2), 3).proxOpF()(1.0f, yf), std::invalid_argument);
    kp::Linf l(1.0, matrixVar(2, 2));
    l.axis = 2;
    EXPECT_THROW(l.proxOp()(1.0, y.data()), std::invalid_argument);
}

// Moreau for the infinity norm: v minus the projection onto the L1 ball.
TYPED_TEST(MaxMinLinf, VectorInfinityNormProximalPointSubtractsTheL1BallProjection) {
    const Mat v = randomMatrix(7, 1, 20);
    for (double s : {0.2, 1.0, 3.0, 50.0}) {
        Eigen::VectorXd ball(7);
        LP1_project(v.data(), s, ball.data(), 7, nullptr);
        const Mat expected = v - ball;
        kp::Linf f(1.0, matrixVar(7, 1));
        EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, s, v), expected), 10 * Precision<TypeParam>::tol) << s;
        const std::vector<double> vec(v.data(), v.data() + 7);
        EXPECT_LT(relDiff(column(kp::linfProxOfVector(vec, s)), expected), 1e-12) << s;
    }
    EXPECT_EQ(kp::linfProxOfVector({3, -1}, 1.0), (std::vector<double>{2, -1}));
    EXPECT_EQ(kp::linfProxOfVector({3, -1}, 4.0), (std::vector<double>{0, 0}));
}

// The row-sum step against the optimality conditions of the prox of
// s * |X|_{row sums}: Y = X - R lies in the s-ball of the dual norm
// sum_r max_c |y|, and <R, Y> = s * max_r sum_c |r|.
TYPED_TEST(MaxMinLinf, RowSumStepSatisfiesTheOptimalityConditions) {
    const Mat X = randomMatrix(5, 4, 30);
    const double maxRowSum = X.cwiseAbs().rowwise().sum().maxCoeff();
    const double dualNorm = X.cwiseAbs().rowwise().maxCoeff().sum();
    // Between the largest row sum and the dual norm the point is not zero.
    for (double s : {0.3, 1.0, 2.5, 0.999 * maxRowSum, maxRowSum, 0.5 * (maxRowSum + dualNorm), dualNorm}) {
        kp::Linf f(2.0, matrixVar(5, 4));
        const Mat R = Precision<TypeParam>::prox(f, s / 2.0, X);
        const Mat Y = X - R;
        const double tol = std::is_same_v<TypeParam, double> ? 1e-5 : 1e-4;
        EXPECT_LE(Y.cwiseAbs().rowwise().maxCoeff().sum(), s + tol) << s;
        EXPECT_NEAR((R.array() * Y.array()).sum(), s * R.cwiseAbs().rowwise().sum().maxCoeff(), tol * (1 + s)) << s;
        if constexpr (std::is_same_v<TypeParam, double>)
            mptest::expectMinimisesProxObjective(f, s / 2.0, X, R, 60, 1e-6);
    }
}

TYPED_TEST(MaxMinLinf, RowSumStepWorkedExamples) {
    kp::Linf f(1.0, matrixVar(2, 2));
    const Mat X = rows2(1, 0, 1, 0);
    EXPECT_EQ(Precision<TypeParam>::prox(f, 2.0, X), Mat::Zero(2, 2));
    // s = 1 is the largest row sum but X is outside the dual s-ball
    // (1 + 1 > 1): both rows drop to 0.5.
    EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, 1.0, X), rows2(0.5, 0, 0.5, 0)), 2e-6);
    EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, 0.5, X), rows2(0.75, 0, 0.75, 0)), 2e-6);
}

TEST(MaxMinLinf, RowSumStepEndsOnHugeAndNonFiniteEntries) {
    kp::Linf f(1.0, matrixVar(2, 3));
    Mat huge(2, 3);
    huge << 1e20, -3e19, 2e19, 5e19, 1e18, -4e19;
    const Mat R = Precision<double>::prox(f, 1e19, huge);  // beyond 1e-6 resolution: must still end
    EXPECT_TRUE(R.allFinite());
    EXPECT_LE((huge - R).cwiseAbs().rowwise().maxCoeff().sum(), 1e19 * (1 + 1e-9));
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        Mat X = huge / 1e20;
        X(1, 2) = bad;
        const Mat out = Precision<double>::prox(f, 0.5, X);
        EXPECT_EQ(out.topRows(1), X.topRows(1));  // left as it was
    }
}

TEST(MaxMinLinf, AZeroStepLeavesTheMatrixAsItIs) {
    kp::Linf f(1.0, matrixVar(3, 3));
    const Mat X = randomMatrix(3, 3, 40);
    EXPECT_EQ(Precision<double>::prox(f, 0.0, X), X);
}

// A one-row matrix is a vector: its value is the largest absolute entry,
// the function its proximal operator minimises.
TYPED_TEST(MaxMinLinf, AOneRowMatrixMeansTheVectorInfinityNormInValueAndProx) {
    Mat x(1, 3);
    x << 3, -5, 1;
    kp::Linf f(1.0, matrixVar(1, 3));
    EXPECT_DOUBLE_EQ(Precision<TypeParam>::value(f, x), 5.0);
    const Mat r = Precision<TypeParam>::prox(f, 1.0, x);
    Mat expected(1, 3);
    expected << 3, -4, 1;
    EXPECT_LT(relDiff(r, expected), 10 * Precision<TypeParam>::tol);
    if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(f, 1.0, x, r);
}

TEST(MaxMinLinf, EmptyMatricesHaveValueZero) {
    EXPECT_EQ(kp::Max(1.0, kp::Var()).valueOp()(nullptr), 0.0);
    EXPECT_EQ(kp::Linf(1.0, kp::Var()).valueOp()(nullptr), 0.0);
    EXPECT_NO_THROW(kp::Linf(1.0, kp::Var()).proxOp()(1.0, nullptr));
}

}  // namespace
