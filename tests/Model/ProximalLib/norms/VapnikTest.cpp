// The epsilon-insensitive loss: values, the worked examples of the group and
// spectral forms, and the proximal points against random perturbations.
#include <gtest/gtest.h>

#include "Model/ZORV/ProximalLib/norms/Vapnik.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using mptest::Mat;
using mptest::matrixVar;
using mptest::Precision;
using mptest::relDiff;

template <class T>
class VapnikLoss : public ::testing::Test {};
TYPED_TEST_SUITE(VapnikLoss, mptest::Precisions);

TYPED_TEST(VapnikLoss, AColumnOfNormFiveDropsByTheStepOrToEps) {
    Mat X(2, 2);
    X << 3, 0.1, 4, 0.2;  // column 0 has norm 5, column 1 norm < eps
    kp::Vapnik f(1.0, matrixVar(2, 2), 1.0, 0);
    EXPECT_NEAR(Precision<TypeParam>::value(f, X), 4.0, 1e2 * Precision<TypeParam>::tol);
    const Mat a = Precision<TypeParam>::prox(f, 2.0, X), b = Precision<TypeParam>::prox(f, 10.0, X);
    EXPECT_LT(relDiff(a.col(0), 0.6 * X.col(0)), 10 * Precision<TypeParam>::tol);
    EXPECT_LT(relDiff(b.col(0), 0.2 * X.col(0)), 10 * Precision<TypeParam>::tol);
    EXPECT_LT(relDiff(a.col(1), X.col(1)), 10 * Precision<TypeParam>::tol);  // inside eps: unchanged
}

TYPED_TEST(VapnikLoss, TheWholeMatrixGroupScalesEveryEntry) {
    Mat X(2, 2);
    X << 3, 0, 0, 4;  // Frobenius norm 5
    kp::Vapnik f(2.0, matrixVar(2, 2), 1.0, 2);
    EXPECT_NEAR(Precision<TypeParam>::value(f, X), 8.0, 1e2 * Precision<TypeParam>::tol);
    EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, 1.0, X), 0.6 * X), 10 * Precision<TypeParam>::tol);
}

TYPED_TEST(VapnikLoss, SpectralFormLowersTheLargestSingularValues) {
    struct Case { double s1, s2, eps, s, e1, e2; };
    for (const Case c : {Case{5, 1, 1, 2, 3, 1},     // d = 4 > s: level 3
                         Case{5, 4, 1, 10, 1, 1},    // excesses 4 + 3 <= s: both to eps
                         Case{5, 4, 1, 4, 2.5, 2.5}, // s >= d but 4 + 3 > s: the level 2.5 > eps
                         Case{0.5, 0.2, 1, 3, 0.5, 0.2}}) {  // inside eps: unchanged
        const Mat X = mptest::withSingularValues(3, 2, Eigen::Vector2d(c.s1, c.s2), 7);
        kp::Vapnik f(1.0, matrixVar(3, 2), c.eps);
        const Mat R = Precision<TypeParam>::prox(f, c.s, X);
        const Eigen::VectorXd sigma = mptest::independentSingularValues(R);
        EXPECT_NEAR(sigma(0), c.e1, 1e2 * Precision<TypeParam>::tol) << c.s1 << " " << c.s2 << " s=" << c.s;
        EXPECT_NEAR(sigma(1), c.e2, 1e2 * Precision<TypeParam>::tol) << c.s1 << " " << c.s2 << " s=" << c.s;
        if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(f, c.s, X, R);
    }
}

TEST(VapnikLoss, GroupProximalPointsMinimiseTheProxObjective) {
    for (int axis : {0, 1, 2}) {
        const Mat X = mptest::randomMatrix(4, 3, 50 + unsigned(axis));
        kp::Vapnik f(1.0, matrixVar(4, 3), 0.8, axis);
        for (double t : {0.1, 0.7, 3.0}) mptest::expectMinimisesProxObjective(f, t, X, Precision<double>::prox(f, t, X));
    }
}

// Other axes: the value is the spectral excess while the step scales the
// whole matrix so that its spectral norm drops by s (or to eps).
TEST(VapnikLoss, OtherAxesScaleTheWholeMatrixByItsSpectralNorm) {
    const Mat X = mptest::withSingularValues(3, 3, Eigen::Vector3d(5, 2, 1), 8);
    kp::Vapnik f(1.0, matrixVar(3, 3), 1.0, 5);
    EXPECT_NEAR(Precision<double>::value(f, X), 4.0, 1e-9);
    EXPECT_LT(relDiff(Precision<double>::prox(f, 2.0, X), 0.6 * X), 1e-12);
}

TEST(VapnikLoss, ANegativeWeightScalesGroupsUp) {
    Mat X(2, 1);
    X << 3, 4;
    kp::Vapnik f(-1.0, matrixVar(2, 1), 1.0, 0);
    EXPECT_LT(relDiff(Precision<double>::prox(f, 1.0, X), 1.2 * X), 1e-12);
}

TEST(VapnikLoss, AVariableWithoutAViewHasValueZero) {
    EXPECT_EQ(kp::Vapnik(1.0, kp::Var(), 1.0, 0).valueOp()(nullptr), 0.0);
    EXPECT_EQ(kp::Vapnik(1.0, kp::Var(), 1.0, 1).valueOp()(nullptr), 0.0);
}

}  // namespace
