// Norms by axis and the Frobenius, L1 and L2 norm functions: values against
// reference loops, proximal points against Moreau's identity
// prox_{s f}(X) = X - projection of X onto the s-ball of the dual norm, and
// the edge cases of the group and spectral forms, in both precisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Model/ZORV/ProximalLib/norms/FroNorm.h"
#include "Model/ZORV/ProximalLib/norms/L1Norm.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/ProximalLib/norms/NormByAxis.h"
#include "Model/ZORV/ProximalLib/tv/LpNorm.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using mptest::Mat;
using mptest::matrixVar;
using mptest::Precision;
using mptest::randomMatrix;
using mptest::relDiff;

// ---- helpers against loops ----

TEST(NormsByAxis, AgreeWithLoopsOverTheEntries) {
    const Mat X = randomMatrix(3, 4, 1);
    // Axis 0 gives one norm per column and axis 1 one per row, hence four and three results for
    // this 3 by 4 matrix.
    const std::vector<double> cols = kp::frobeniusNormsByAxis(X.data(), 3, 4, 0);
    const std::vector<double> rows = kp::l2NormsByAxis(X.data(), 3, 4, 1);
    const std::vector<double> l1cols = kp::l1NormsByAxis(X.data(), 3, 4, 0);
    const std::vector<double> l1rows = kp::l1NormsByAxis(X.data(), 3, 4, 1);
    // The sizes are asserted and not just expected, because the loops below index into these
    // vectors.
    ASSERT_EQ(cols.size(), 4u);
    ASSERT_EQ(rows.size(), 3u);
    double total = 0, largestColSum = 0;
    for (int c = 0; c < 4; ++c) {
        double sq = 0, abs = 0;
        for (int r = 0; r < 3; ++r) sq += X(r, c) * X(r, c), abs += std::abs(X(r, c));
        EXPECT_NEAR(cols[c], std::sqrt(sq), 1e-14);
        EXPECT_NEAR(l1cols[c], abs, 1e-14);
        total += sq;
        largestColSum = std::max(largestColSum, abs);
    }
    for (int r = 0; r < 3; ++r) {
        double sq = 0, abs = 0;
        for (int c = 0; c < 4; ++c) sq += X(r, c) * X(r, c), abs += std::abs(X(r, c));
        EXPECT_NEAR(rows[r], std::sqrt(sq), 1e-14);
        EXPECT_NEAR(l1rows[r], abs, 1e-14);
    }
    EXPECT_NEAR(kp::frobeniusNormsByAxis(X.data(), 3, 4, -1).at(0), std::sqrt(total), 1e-14);
    // For the L2 helper, axis 2 means the Frobenius norm of the whole matrix, while -1 means the
    // largest singular value, checked last. The Frobenius helper uses -1 for the whole matrix.
    EXPECT_NEAR(kp::l2NormsByAxis(X.data(), 3, 4, 2).at(0), std::sqrt(total), 1e-14);
    // Not the sum of all entries: the largest column sum.
    EXPECT_NEAR(kp::l1NormsByAxis(X.data(), 3, 4, 5).at(0), largestColSum, 1e-14);
    EXPECT_NEAR(kp::l2NormsByAxis(X.data(), 3, 4, -1).at(0), mptest::independentSingularValues(X)(0), 1e-12);
}

TEST(NormsByAxis, AMatrixWithoutEntriesHasZeroNorms) {
    // The data pointer is null, so it must not be read. A whole-matrix norm still returns one
    // zero, whereas the norms by column return an empty vector because there are no columns.
    EXPECT_EQ(kp::l1NormsByAxis(nullptr, 0, 0, -1), std::vector<double>{0.0});
    EXPECT_EQ(kp::l2NormsByAxis(nullptr, 0, 0, 2), std::vector<double>{0.0});
    EXPECT_EQ(kp::l2NormsByAxis(nullptr, 0, 0, -1), std::vector<double>{0.0});
    EXPECT_TRUE(kp::frobeniusNormsByAxis(nullptr, 0, 0, 0).empty());
}

// ---- the functions ----

template <class T>
class MatrixNorms : public ::testing::Test {};
TYPED_TEST_SUITE(MatrixNorms, mptest::Precisions);

// The projection of X onto the s-ball of the 2-norm, group by group.
Mat projectGroupsToBall(const Mat& X, int axis, double s) {
    Mat P = X;
    // Takes a forwarding reference because P.col(c) and P.row(r) are temporaries that write
    // through to P, while P itself is an lvalue.
    auto project = [s](auto&& g) {
        const double n = g.norm();
        // Since s is not negative, n > s implies n > 0, so a zero group never causes a division by
        // zero. With s = 1.2, a group of norm 3 is scaled by 0.4 down to norm 1.2.
        if (n > s) g *= s / n;
    };
    if (axis == 0) for (int c = 0; c < X.cols(); ++c) project(P.col(c));
    else if (axis == 1) for (int r = 0; r < X.rows(); ++r) project(P.row(r));
    else project(P);
    return P;
}

TYPED_TEST(MatrixNorms, GroupProximalPointsAreTheInputMinusTheDualBallProjection) {
    struct Case { int axis; bool l2; };
    // The whole matrix as one group is axis -1 for FroNorm but 2 for L2Norm. L2Norm with -1 is the
    // spectral norm and has its own tests below.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{-1, false}, Case{0, true}, Case{1, true}, Case{2, true}}) {
        const Mat X = randomMatrix(4, 3, 2);
        const double w = 1.5, t = 0.8, s = w * t;
        std::shared_ptr<kp::ProximalFunction> f;
        if (c.l2) {
            // The axis is set through the concrete type, since f only holds the base class
            // pointer.
            auto g = std::make_shared<kp::L2Norm>(w, matrixVar(4, 3));
            g->axis = c.axis;
            f = g;
        } else {
            auto g = std::make_shared<kp::FroNorm>(w, matrixVar(4, 3));
            g->axis = c.axis;
            f = g;
        }
        const Mat expected = X - projectGroupsToBall(X, c.axis, s);
        EXPECT_LT(relDiff(Precision<TypeParam>::prox(*f, t, X), expected), 10 * Precision<TypeParam>::tol)
            << "axis " << c.axis << (c.l2 ? " L2Norm" : " FroNorm");
        // Checks the reference point, not the operator's output, so the formula behind expected is
        // itself confirmed as a minimiser.
        if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(*f, t, X, expected);
    }
}

TYPED_TEST(MatrixNorms, ValuesSumTheGroupNormsTimesTheWeight) {
    const Mat X = randomMatrix(3, 5, 3);
    kp::FroNorm fro(2.0, matrixVar(3, 5));
    kp::L2Norm l2(2.0, matrixVar(3, 5));
    l2.axis = 2;
    EXPECT_NEAR(Precision<TypeParam>::value(fro, X), 2.0 * X.norm(), 1e2 * Precision<TypeParam>::tol);
    EXPECT_NEAR(Precision<TypeParam>::value(l2, X), 2.0 * X.norm(), 1e2 * Precision<TypeParam>::tol);
    // Changing the axis on an existing object must change the value: now it is the sum of the five
    // column norms.
    fro.axis = 0;
    EXPECT_NEAR(Precision<TypeParam>::value(fro, X), 2.0 * X.colwise().norm().sum(), 1e2 * Precision<TypeParam>::tol);
    l2.axis = -1;
    EXPECT_NEAR(Precision<TypeParam>::value(l2, X), 2.0 * mptest::independentSingularValues(X)(0),
                1e2 * Precision<TypeParam>::tol);
    // A negative weight is not replaced by its absolute value, so the result is negative.
    kp::L1Norm l1(-2.0, matrixVar(3, 5));
    EXPECT_NEAR(Precision<TypeParam>::value(l1, X), -2.0 * X.cwiseAbs().sum(), 1e2 * Precision<TypeParam>::tol);
}

TYPED_TEST(MatrixNorms, AZeroMatrixStaysZeroUnderEveryGroupForm) {
    const Mat Z = Mat::Zero(3, 2);
    // A group of norm zero is the delicate case: a factor such as 1 - s / n would be infinite
    // there, and multiplied by a zero entry it would give NaN. The result has to be exactly zero.
    for (int axis : {-1, 0, 1}) {
        kp::FroNorm f(1.0, matrixVar(3, 2));
        f.axis = axis;
        EXPECT_EQ(Precision<TypeParam>::prox(f, 0.5, Z), Z);
        EXPECT_EQ(Precision<TypeParam>::value(f, Z), 0.0);
    }
}

TYPED_TEST(MatrixNorms, SoftThresholdingIsTheInputMinusItsClampToTheStep) {
    Mat X = randomMatrix(3, 3, 4);
    X(0, 0) = 0.6;  // exactly the step: must give 0
    X(1, 1) = -0.6;
    kp::L1Norm f(1.2, matrixVar(3, 3));
    // The threshold is 1.2 * 0.5 = 0.6. An entry of 1.0 is clamped to 0.6 and leaves 0.4, while
    // one inside [-0.6, 0.6] equals its own clamp and leaves 0.
    const Mat expected = X - X.cwiseMax(-0.6).cwiseMin(0.6);
    const Mat got = Precision<TypeParam>::prox(f, 0.5, X);
    EXPECT_LT(relDiff(got, expected), 10 * Precision<TypeParam>::tol);
    EXPECT_EQ(got(0, 0), 0.0);
    EXPECT_EQ(got(1, 1), 0.0);
    if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(f, 0.5, X, got);
}

TYPED_TEST(MatrixNorms, ANegativeWeightPushesEntriesAwayFromZeroAlternatingAtZero) {
    kp::L1Norm f(-2.0, matrixVar(2, 2));
    const double s = 1.0;  // t * |w| with t = 0.5
    // At zero, +s and -s minimise the objective equally well, so the operator alternates between
    // them in storage order, which reshaped() follows column by column.
    EXPECT_EQ(Precision<TypeParam>::prox(f, 0.5, Mat::Zero(2, 2)).reshaped(), (Eigen::Vector4d(s, -s, s, -s)));
    Mat X(2, 2);
    X << 1e-16, -3.0, 2.0, 1e-14;  // column-major: 1e-16, 2, -3, 1e-14
    // Runs in double for both type parameters, because 1e-14 + 1 would round to 1 in float and the
    // last check could not tell the two apart.
    const Mat got = Precision<double>::prox(f, 0.5, X);
    EXPECT_EQ(got(0, 0), s);
    // Away from zero, s is added in the direction of the entry's sign: 2 becomes 3 and -3 becomes
    // -4.
    EXPECT_EQ(got(1, 0), 2.0 + s);
    EXPECT_EQ(got(0, 1), -3.0 - s);
    EXPECT_EQ(got(1, 1), 1e-14 + s);
}

// Moreau for the spectral norm: X minus the projection onto the nuclear-norm
// ball, i.e. the singular values minus their projection onto the L1 ball.
TYPED_TEST(MatrixNorms, SpectralProximalPointSubtractsTheNuclearBallProjection) {
    const Mat X = randomMatrix(4, 3, 5);
    kp::L2Norm f(1.0, matrixVar(4, 3));
    Eigen::BDCSVD<Mat> svd(X, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd sigma = svd.singularValues();
    // The point becomes zero once s reaches the sum of the singular values, so the last step, at
    // 90 percent of that sum, tests a large reduction that still leaves something.
    for (double s : {0.3, 1.5, sigma.sum() * 0.9}) {
        Eigen::VectorXd ball(sigma.size());
        LP1_project(sigma.data(), s, ball.data(), int(sigma.size()), nullptr);
        // Subtracting the L1 ball projection caps the singular values at a common level, so only
        // the largest ones change.
        const Mat expected = svd.matrixU() * (sigma - ball).asDiagonal() * svd.matrixV().transpose();
        const Mat got = Precision<TypeParam>::prox(f, s, X);
        EXPECT_LT(relDiff(got, expected), 10 * Precision<TypeParam>::tol) << "s = " << s;
        if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(f, s, X, got);
    }
}

TEST(MatrixNorms, SpectralEdgeCasesZeroAndLargestOnly) {
    Mat X = mptest::withSingularValues(3, 3, Eigen::Vector3d(5.0, 2.0, 1.0), 6);
    kp::L2Norm f(1.0, matrixVar(3, 3));
    // The singular values add up to 5 + 2 + 1 = 8, so X lies on the boundary of the dual ball and
    // is subtracted completely.
    EXPECT_LT(Precision<double>::prox(f, 8.0, X).norm(), 1e-12);
    // Lowering 5 by the full 2.5 gives 2.5, which is still above 2, so the other two singular
    // values stay untouched.
    const Eigen::VectorXd lowered = mptest::independentSingularValues(Precision<double>::prox(f, 2.5, X));
    EXPECT_NEAR(lowered(0), 2.5, 1e-10);
    EXPECT_NEAR(lowered(1), 2.0, 1e-10);
    EXPECT_NEAR(lowered(2), 1.0, 1e-10);
}

TEST(MatrixNorms, AVariableWithoutAViewHasValueZero) {
    // A default-constructed variable has no entries, so the operators must cope with a null
    // pointer: the values are zero and the proximal step returns without throwing.
    kp::L1Norm l1(1.0, kp::Var());
    kp::FroNorm fro(1.0, kp::Var());
    EXPECT_EQ(l1.valueOp()(nullptr), 0.0);
    EXPECT_EQ(fro.valueOp()(nullptr), 0.0);
    EXPECT_NO_THROW(fro.proxOp()(1.0, nullptr));
}

}  // namespace
