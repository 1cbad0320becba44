// Log-determinant, nuclear norm, rank and the semi-definite cones: values
// against eigenvalues and singular values known by construction or computed
// by another algorithm, proximal points against their optimality
// conditions, and projections feasible, idempotent and orthogonal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "CAS/Memory.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/ProximalLib/matrix/Rank.h"
#include "Model/ZORV/ProximalLib/matrix/SpectralHelpers.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using mptest::Mat;
using mptest::matrixVar;
using mptest::Precision;
using mptest::relDiff;
using Eigen::VectorXd;

constexpr double kInf = std::numeric_limits<double>::infinity();

template <class T>
class Spectral : public ::testing::Test {};
TYPED_TEST_SUITE(Spectral, mptest::Precisions);

// The solver reads the lower triangle only and sorts the eigenvalues in increasing order. An
// asymmetric argument goes unnoticed here, so symmetry needs its own check where it matters.
Eigen::VectorXd eigenvaluesOf(const Mat& A) { return Eigen::SelfAdjointEigenSolver<Mat>(A).eigenvalues(); }

// ---- LogDet ----

TYPED_TEST(Spectral, LogDetValueIsMinusTheWeightedLogOfTheEigenvalueProduct) {
    // The product is 7, so with weight 1.5 the expected value is -1.5 log 7, about -2.919.
    const VectorXd ev = (VectorXd(4) << 0.5, 1.0, 2.0, 7.0).finished();
    const Mat A = mptest::symmetricWithEigenvalues(ev, 1);
    kp::LogDet f(1.5, matrixVar(4, 4));
    EXPECT_NEAR(Precision<TypeParam>::value(f, A), -1.5 * ev.array().log().sum(), 1e3 * Precision<TypeParam>::tol);
    // The log-determinant of the identity is exactly zero, so no tolerance is needed.
    EXPECT_EQ(Precision<TypeParam>::value(f, Mat::Identity(4, 4)), 0.0);
    Mat upper = A;
    upper(0, 3) += 100.0;  // only the lower triangle is read
    EXPECT_EQ(Precision<TypeParam>::value(f, upper), Precision<TypeParam>::value(f, A));
}

TYPED_TEST(Spectral, LogDetIsInfiniteOutsideTheConeAndOnItsBoundary) {
    kp::LogDet f(1.0, matrixVar(3, 3));
    // Below -1e-10 by the eigenvalue test; in [-1e-10, 0] by the failed
    // Cholesky factorisation rather than the logarithm of a leftover.
    for (double smallest : {-2e-10, -5e-11, 0.0}) {
        const Mat A = Eigen::Vector3d(smallest, 1.0, 2.0).asDiagonal();
        EXPECT_EQ(Precision<TypeParam>::value(f, A), kInf) << smallest;
    }
    // A shape that is not square gives an infinite value, whereas the proximal operator throws for
    // it.
    kp::LogDet rect(1.0, matrixVar(2, 3));
    EXPECT_EQ(Precision<TypeParam>::value(rect, Mat::Ones(2, 3)), kInf);
}

// The prox P of -s log det at X solves P - s P^{-1} = X, so P (P - X) = s I.
TYPED_TEST(Spectral, LogDetProximalPointSatisfiesItsOptimalityCondition) {
    // Two eigenvalues are negative, so X starts outside the domain and the step has to bring it
    // inside.
    const VectorXd ev = (VectorXd(5) << -2.0, -0.1, 0.3, 1.0, 4.0).finished();
    const Mat X = mptest::symmetricWithEigenvalues(ev, 2);
    kp::LogDet f(2.0, matrixVar(5, 5));
    // s is the weight times the step, 2.0 * 0.25. An eigenvalue x then maps to (x + sqrt(x^2 + 4
    // s)) / 2: x = 1 gives about 1.366, and 1.366 * 0.366 = 0.5 = s.
    const double t = 0.25, s = 0.5;
    const Mat P = Precision<TypeParam>::prox(f, t, X);
    EXPECT_LT(relDiff(P, P.transpose()), Precision<TypeParam>::tol);
    // The equation alone does not settle the point: for x = 1 the negative root -0.366 satisfies
    // it too. Positive eigenvalues pick out the root that lies in the domain.
    EXPECT_GT(eigenvaluesOf(P).minCoeff(), 0.0);
    EXPECT_LT(relDiff(P * (P - X), s * Mat::Identity(5, 5)), 1e2 * Precision<TypeParam>::tol);
    if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(f, t, X, P, 60, 1e-9, true);
}

TYPED_TEST(Spectral, LogDetProximalPointReadsTheLowerTriangleAndAZeroStepClipsAtZero) {
    const VectorXd ev = (VectorXd(3) << -1.0, 0.5, 2.0).finished();
    const Mat X = mptest::symmetricWithEigenvalues(ev, 3);
    Mat skewed = X;
    // Overwrites everything above the diagonal and leaves the lower triangle equal to that of X.
    skewed.triangularView<Eigen::StrictlyUpper>().setConstant(9.0);
    kp::LogDet f(1.0, matrixVar(3, 3));
    EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, 0.3, skewed), Precision<TypeParam>::prox(f, 0.3, X)),
              10 * Precision<TypeParam>::tol);
    Eigen::SelfAdjointEigenSolver<Mat> eig(X);
    // At s = 0 the eigenvalue map becomes (x + |x|) / 2 = max(x, 0), so -1, 0.5, 2 turn into 0,
    // 0.5, 2. A zero step is therefore the projection onto the closed cone and not the identity.
    const Mat clipped = eig.eigenvectors() * eig.eigenvalues().cwiseMax(0.0).asDiagonal() * eig.eigenvectors().transpose();
    EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, 0.0, X), clipped), 10 * Precision<TypeParam>::tol);
}

TEST(Spectral, LogDetProximalOperatorRejectsANonSquareVariable) {
    kp::LogDet f(1.0, matrixVar(2, 3));
    Mat X = Mat::Ones(2, 3);
    EXPECT_THROW(f.proxOp()(1.0, X.data()), std::invalid_argument);
    // The shape has to be rejected before anything is written to the buffer.
    EXPECT_EQ(X, Mat::Ones(2, 3));
}

// ---- NuclearNorm ----

TYPED_TEST(Spectral, NuclearNormProximalPointSubtractsTheSpectralBallProjection) {
    const Mat X = mptest::randomMatrix(5, 3, 4);
    Eigen::BDCSVD<Mat> svd(X, Eigen::ComputeThinU | Eigen::ComputeThinV);
    kp::NuclearNorm f(2.0, matrixVar(5, 3));
    EXPECT_NEAR(Precision<TypeParam>::value(f, X), 2.0 * svd.singularValues().sum(), 1e2 * Precision<TypeParam>::tol);
    for (double t : {0.1, 0.4, 10.0}) {
        const double s = 2.0 * t;
        // Capping the singular values at s projects onto the ball of the spectral norm. What X -
        // ball keeps is max(sigma - s, 0): with s = 0.8, a singular value of 3 is capped at 0.8
        // and leaves 2.2.
        const Mat ball = svd.matrixU() * svd.singularValues().cwiseMin(s).asDiagonal() * svd.matrixV().transpose();
        const Mat P = Precision<TypeParam>::prox(f, t, X);
        EXPECT_LT(relDiff(P, X - ball), 10 * Precision<TypeParam>::tol) << t;
        if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(f, t, X, P);
    }
    // The weight 2 cancels the division, so the threshold equals the largest singular value and
    // nothing remains except rounding.
    EXPECT_LT(Precision<TypeParam>::prox(f, svd.singularValues()(0) / 2.0, X).norm(), 10 * Precision<TypeParam>::tol);
}

// ---- Rank ----

TYPED_TEST(Spectral, RankCountsSingularValuesAboveTheThresholdStrictly) {
    kp::Rank f(3.0, matrixVar(3, 3));
    // The singular value 1e-10 must not count, which leaves two and the value 3 * 2 = 6. Double is
    // used for both type parameters because 1e-10 has no exact float form and could round to
    // either side of the threshold.
    const Mat D = Eigen::Vector3d(2.0, 1e-10, 0.5).asDiagonal();
    EXPECT_EQ(Precision<double>::value(f, D), 6.0);
    Mat X(4, 3);  // rank 2, exact in both precisions
    // Filled row by row: the second row is twice the first and the last is zero, which leaves two
    // independent rows.
    X << 1, 2, 0, 2, 4, 0, 0, 0, 3, 0, 0, 0;
    kp::Rank tall(3.0, matrixVar(4, 3));
    EXPECT_EQ(Precision<TypeParam>::value(tall, X), 6.0);
}

TYPED_TEST(Spectral, RankProximalPointKeepsValuesWithSquareAtLeastTwiceTheStep) {
    kp::Rank f(1.0, matrixVar(3, 3));
    const Mat D = Eigen::Vector3d(2.0, 1.0, 0.5).asDiagonal();
    // s = 0.5: sigma = 1 has sigma^2 = 2 s exactly and stays; 0.5 goes.
    const Mat expected = Eigen::Vector3d(2.0, 1.0, 0.0).asDiagonal();
    EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, 0.5, D), expected), 10 * Precision<TypeParam>::tol);
    // Dropping sigma costs sigma^2 / 2 and keeping it costs s = 0.5. For 1.2 that is 0.72 against
    // 0.5, so it stays; for 0.4 it is 0.08, so it goes. Kept values are not reduced, unlike under
    // the nuclear norm.
    const Mat X = mptest::withSingularValues(4, 3, Eigen::Vector3d(3.0, 1.2, 0.4), 6);
    kp::Rank tall(1.0, matrixVar(4, 3));
    const Mat P = Precision<TypeParam>::prox(tall, 0.5, X);
    const VectorXd sigma = mptest::independentSingularValues(P);
    EXPECT_NEAR(sigma(0), 3.0, 1e2 * Precision<TypeParam>::tol);
    EXPECT_NEAR(sigma(1), 1.2, 1e2 * Precision<TypeParam>::tol);
    EXPECT_NEAR(sigma(2), 0.0, 1e2 * Precision<TypeParam>::tol);
    if constexpr (std::is_same_v<TypeParam, double>) mptest::expectMinimisesProxObjective(tall, 0.5, X, P);
}

// ---- ProjectionToSM ----

TYPED_TEST(Spectral, ConeProjectionsAreFeasibleIdempotentAndOrthogonal) {
    // Has eigenvalues of both signs and a zero, which lies on the boundary of both cones.
    const VectorXd ev = (VectorXd(5) << -3.0, -0.5, 0.0, 0.7, 2.0).finished();
    const Mat X = mptest::symmetricWithEigenvalues(ev, 7);
    for (bool psd : {true, false}) {
        kp::ProjectionToSM f(psd, matrixVar(5, 5));
        const Mat P = Precision<TypeParam>::prox(f, 123.0, X);  // the step is ignored
        const double tol = 1e2 * Precision<TypeParam>::tol;
        const VectorXd inside = eigenvaluesOf(P), rest = eigenvaluesOf(X - P);
        // P in the cone, X - P in its polar cone.
        const double sign = psd ? 1.0 : -1.0;
        // For the negative cone the sign flips both sides: -max > -tol means that the largest
        // eigenvalue is below tol. The next line does the same for the remainder, whose
        // eigenvalues must have the opposite sign.
        EXPECT_GT(sign * (psd ? inside.minCoeff() : inside.maxCoeff()), -tol);
        EXPECT_LT(sign * (psd ? rest.maxCoeff() : rest.minCoeff()), tol);
        // Membership of P in the cone and of X - P in the polar cone, together with a zero inner
        // product, characterise the projection, so no reference result is needed.
        EXPECT_NEAR((P.array() * (X - P).array()).sum(), 0.0, tol);
        EXPECT_LT(relDiff(Precision<TypeParam>::prox(f, 0.0, P), P), 10 * Precision<TypeParam>::tol);
        EXPECT_LT(relDiff(P, Precision<TypeParam>::prox(f, 1.0, X)), Precision<TypeParam>::tol);
    }
}

TYPED_TEST(Spectral, ConeIndicatorsHaveATolerance) {
    kp::ProjectionToSM psd(true, matrixVar(3, 3)), nsd(false, matrixVar(3, 3));
    // The two smallest eigenvalues lie on either side of -1e-10: -5e-11 still counts as inside,
    // -2e-10 does not.
    const Mat in = Eigen::Vector3d(-5e-11, 1.0, 2.0).asDiagonal(), out = Eigen::Vector3d(-2e-10, 1.0, 2.0).asDiagonal();
    EXPECT_EQ(Precision<TypeParam>::value(psd, in), 0.0);
    EXPECT_EQ(Precision<TypeParam>::value(psd, out), kInf);
    EXPECT_EQ(Precision<TypeParam>::value(nsd, Mat(-in)), 0.0);
    EXPECT_EQ(Precision<TypeParam>::value(nsd, Mat(-out)), kInf);
    Mat nan = Mat::Identity(3, 3);
    // Every ordered comparison with NaN is false, so testing only whether the smallest eigenvalue
    // is too low would let this matrix through.
    nan(1, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Precision<TypeParam>::value(psd, nan), kInf);
}

TEST(Spectral, ConeProjectionAveragesANonSymmetricInputUnlessTheStorageIsSymmetric) {
    Mat X(2, 2);
    X << 2, 1, 3, 2;  // column-major 2, 3, 1, 2
    kp::ProjectionToSM plain(true, matrixVar(2, 2));
    Mat avg(2, 2);
    // The off-diagonal entries 1 and 3 average to 2. The result has eigenvalues 0 and 4, so it is
    // already in the cone and the projection leaves it unchanged.
    avg << 2, 2, 2, 2;
    EXPECT_LT(relDiff(Precision<double>::prox(plain, 1.0, X), avg), 1e-12);
    // (0, 1) and (1, 0) are one storage element: the lower triangle counts.
    const kp::Memory m("S", 3);
    // The ranges are half-open and list the storage elements 0, 1, 1, 2 in column-major order, so
    // three elements back four matrix entries.
    kp::ProjectionToSM sym(true, kp::Var(m, kp::IndexRangeList{{0, 2}, {1, 2}, {2, 3}}, 2, 2));
    Mat lower(2, 2);
    // Its eigenvalues are 5 and -1. Clipping the -1 leaves 2.5 in every entry, which is clearly
    // different from the averaged result above.
    lower << 2, 3, 3, 2;
    Eigen::SelfAdjointEigenSolver<Mat> eig(lower);
    const Mat expected = eig.eigenvectors() * eig.eigenvalues().cwiseMax(0.0).asDiagonal() * eig.eigenvectors().transpose();
    EXPECT_LT(relDiff(Precision<double>::prox(sym, 1.0, X), expected), 1e-12);
}

TEST(Spectral, HelpersOnArrays) {
    double a[4] = {1, 2, 3, 4};  // lower (1, 0) = 2, upper (0, 1) = 3
    // With true the lower entry is copied over the upper one; with false, as below, both become
    // their mean (2 + 3) / 2 = 2.5.
    kp::symmetrizeInPlace(a, 2, true);
    EXPECT_EQ(a[2], 2.0);
    float b[4] = {1, 2, 3, 4};
    kp::symmetrizeInPlace(b, 2, false);
    EXPECT_EQ(b[1], 2.5f);
    EXPECT_EQ(b[2], 2.5f);
    EXPECT_EQ(kp::softThresholdVector({3, -0.5, -2}, 1), (std::vector<double>{2, 0, -1}));
    const std::vector<double> d = kp::logDetEigenvalueMap(std::vector<double>{-1, 0, 3}, 2.0);
    // Each result d must solve d^2 - v d = 2 for its input v. For v = -1 the positive root is 1,
    // since 1 + 1 = 2.
    for (std::size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i] * d[i] - (std::vector<double>{-1, 0, 3}[i]) * d[i], 2, 1e-12);
}

}  // namespace
