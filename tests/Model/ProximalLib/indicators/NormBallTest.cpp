// The norm balls: membership within 1e-8 against norms recomputed here,
// projections that are feasible, idempotent and nearer than any feasible
// point made independently (by scaling a random point into the ball), the
// worked examples, the whole-matrix L1 ball against a threshold found by
// bisection, and the construction, printing and axis rules.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/indicators/NormBall.h"
#include "Model/ZORV/ProximalLib/norms/Linf.h"
#include "tests/Model/ProximalLib/MatrixProxTestSupport.h"

namespace {

using mptest::Mat;
using mptest::matrixVar;
using mptest::Precision;
using mptest::randomMatrix;
using kp::ProximalFunction;

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- the bounded norms, recomputed without the library ----

std::vector<double> groupNorms(const Mat& X, int axis, const std::function<double(const Eigen::VectorXd&)>& norm) {
    // Axis 0 gives one norm per column and axis 1 one per row, in index order, which
    // scaledIntoBall relies on when it looks up entry j or i. Other axis values give one norm over
    // all entries.
    std::vector<double> out;
    if (axis == 0)
        for (int c = 0; c < X.cols(); ++c) out.push_back(norm(X.col(c)));
    else if (axis == 1)
        for (int r = 0; r < X.rows(); ++r) out.push_back(norm(X.row(r).transpose()));
    else
        out.push_back(norm(X.reshaped()));
    return out;
}

double l1(const Eigen::VectorXd& v) { return v.cwiseAbs().sum(); }
double l2(const Eigen::VectorXd& v) { return std::sqrt(v.squaredNorm()); }

enum class Ball { L1, L2, Linf, Nuclear };

// One ball to test. The meaning of axis depends on the ball: for L2, 2 is the Frobenius norm and
// -1 the spectral norm, while for L1, -1 is the sum over the whole matrix. The Linf and Nuclear
// cases do not use it.
struct BallCase {
    const char* name;
    Ball ball;
    int axis;
    int rows, cols;
    double r;
};

// One entry per bounded norm; the ball holds X when all are at most r.
std::vector<double> boundedNorms(const BallCase& c, const Mat& X) {
    switch (c.ball) {
    case Ball::L1: return groupNorms(X, c.axis == 0 || c.axis == 1 ? c.axis : -1, l1);
    case Ball::L2:
        // Axis 2 is passed on as -1 because groupNorms treats the whole matrix as one group there.
        // L2 with other axis values falls through to the spectral norm, the largest singular
        // value, read from position 0 and so relying on decreasing order.
        if (c.axis == 0 || c.axis == 1 || c.axis == 2) return groupNorms(X, c.axis == 2 ? -1 : c.axis, l2);
        return {mptest::independentSingularValues(X)(0)};
    case Ball::Linf: return {X.cwiseAbs().maxCoeff()};
    case Ball::Nuclear: return {mptest::independentSingularValues(X).sum()};
    }
    return {};
}

// The single number to compare with the radius: a point is in the ball when its worst group is.
// The matrix must have at least one entry, since max_element of an empty list cannot be
// dereferenced.
double largestNorm(const BallCase& c, const Mat& X) {
    const std::vector<double> n = boundedNorms(c, X);
    return *std::max_element(n.begin(), n.end());
}

// A point of the ball: every group of X scaled down to norm r where it
// exceeds it (for the whole-matrix norms, X itself).
Mat scaledIntoBall(const BallCase& c, Mat X) {
    const bool byColumn = (c.ball == Ball::L1 || c.ball == Ball::L2) && c.axis == 0;
    const bool byRow = (c.ball == Ball::L1 || c.ball == Ball::L2) && c.axis == 1;
    // Norms scale with their argument, so multiplying by r / n brings a group of norm n to exactly
    // r, up to rounding. A zero group gets factor 1 and no division takes place. The radius must
    // not be negative, or the factor would flip signs.
    const auto factor = [&](double n) { return n > c.r ? c.r / n : 1.0; };
    // Norms are recomputed on the partly scaled X in each pass. This is sound because scaling
    // earlier columns does not change the norm of column j; the same holds for rows.
    if (byColumn)
        for (int j = 0; j < X.cols(); ++j) X.col(j) *= factor(boundedNorms(c, X)[j]);
    else if (byRow)
        for (int i = 0; i < X.rows(); ++i) X.row(i) *= factor(boundedNorms(c, X)[i]);
    else
        X *= factor(largestNorm(c, X));
    return X;
}

std::shared_ptr<ProximalFunction> makeBall(const BallCase& c) {
    const kp::Var x = matrixVar(c.rows, c.cols);
    switch (c.ball) {
    case Ball::L1: {
        // The constructor call takes no axis, so the member is set afterwards, before a caller can
        // ask for an operator.
        auto f = std::make_shared<kp::L1Ball>(x, c.r);
        f->axis = c.axis;
        return f;
    }
    case Ball::L2: return std::make_shared<kp::L2Ball>(x, c.r, c.axis);
    case Ball::Linf: return std::make_shared<kp::LinfBall>(x, c.r);
    case Ball::Nuclear: return std::make_shared<kp::NuclearNormBall>(x, c.r);
    }
    return nullptr;
}

// Shapes cover vectors, wide and tall matrices, since the row, column and singular value paths
// differ by shape. The spectral vector case has one singular value, its Euclidean length, so it
// must agree with plain L2 scaling.
const std::vector<BallCase> kBalls = {
    {"L1 vector", Ball::L1, -1, 7, 1, 1.5},
    {"L1 row vector", Ball::L1, -1, 1, 6, 1.5},
    {"L1 matrix whole", Ball::L1, -1, 4, 5, 2.0},
    {"L1 matrix columns", Ball::L1, 0, 4, 5, 1.0},
    {"L1 matrix rows", Ball::L1, 1, 4, 5, 1.0},
    {"L2 columns", Ball::L2, 0, 5, 3, 0.8},
    {"L2 rows", Ball::L2, 1, 5, 3, 0.8},
    {"L2 Frobenius", Ball::L2, 2, 5, 3, 1.2},
    {"L2 spectral", Ball::L2, -1, 5, 3, 1.0},
    {"L2 spectral vector", Ball::L2, -1, 6, 1, 1.0},
    {"Linf matrix", Ball::Linf, -1, 4, 3, 0.5},
    {"Nuclear wide", Ball::Nuclear, -1, 3, 5, 1.5},
    {"Nuclear tall", Ball::Nuclear, -1, 6, 4, 2.0},
};

// Empty fixture that lets each typed test run once per precision. P::prox and P::value apply the
// operators of that precision, and P::tol sets the allowed error.
template <class T>
class NormBallProjection : public ::testing::Test {};
TYPED_TEST_SUITE(NormBallProjection, mptest::Precisions);

TYPED_TEST(NormBallProjection, IsFeasibleIdempotentAndNearerThanAnyFeasiblePoint) {
    using P = Precision<TypeParam>;
    for (const BallCase& c : kBalls) {
        SCOPED_TRACE(c.name);
        auto f = makeBall(c);
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // Well outside the ball, so that the projection has work to do.
            Mat x = randomMatrix(c.rows, c.cols, seed, 2.0);
            // Rounds the input to float before anything is measured. Otherwise the distance from x
            // to p would include the conversion error and not just the projection.
            if constexpr (std::is_same_v<TypeParam, float>) x = x.cast<float>().template cast<double>();
            const Mat p = P::prox(*f, 1.0, x);
            EXPECT_LE(largestNorm(c, p), c.r * (1 + 10 * P::tol));
            EXPECT_LT(mptest::relDiff(P::prox(*f, 1.0, p), p), 10 * P::tol);
            // Runs in double even for the float suite. Scaling may leave the norm a few roundings
            // above r, which the 1e-8 membership margin absorbs.
            EXPECT_EQ(f->valueOp()(scaledIntoBall(c, x).data()), 0.0);
            const double dist = (x - p).norm();
            for (int k = 0; k < 40; ++k) {
                // Near the projection, and far from it.
                const double size = k < 30 ? std::pow(10.0, -1 - k % 3) : 2.0;
                // Both kinds of start are pulled back into the ball, so y is feasible without
                // using the projection under test. The seeds run from 600 to 639 for seed 1, 700
                // to 739 for seed 2 and so on, so no perturbation seed repeats within a case.
                const Mat y = scaledIntoBall(c, (k < 30 ? p : Mat::Zero(c.rows, c.cols)) +
                                                    randomMatrix(c.rows, c.cols, 500u + seed * 100 + unsigned(k), size));
                EXPECT_LE(dist, (x - y).norm() * (1 + 10 * P::tol)) << "feasible point " << k;
            }
        }
    }
}

TYPED_TEST(NormBallProjection, LeavesPointsInsideTheBallAsTheyAre) {
    using P = Precision<TypeParam>;
    for (const BallCase& c : kBalls) {
        SCOPED_TRACE(c.name);
        auto f = makeBall(c);
        // The factor 0.9 leaves a clear margin to the boundary, so rounding to float cannot push
        // the point out of the ball.
        Mat x = scaledIntoBall(c, randomMatrix(c.rows, c.cols, 9)) * 0.9;
        if constexpr (std::is_same_v<TypeParam, float>) x = x.cast<float>().template cast<double>();
        EXPECT_EQ(P::value(*f, x), 0.0);
        EXPECT_LT(mptest::relDiff(P::prox(*f, 1.0, x), x), P::tol);
    }
}

TYPED_TEST(NormBallProjection, DoesNotDependOnTheStep) {
    using P = Precision<TypeParam>;
    for (const BallCase& c : kBalls) {
        SCOPED_TRACE(c.name);
        auto f = makeBall(c);
        const Mat x = randomMatrix(c.rows, c.cols, 4, 3.0);
        // The prox of an indicator is the projection whatever the step, so steps a million times
        // apart must give results with no difference at all, not merely close ones.
        const Mat small = P::prox(*f, 1e-3, x), large = P::prox(*f, 1e3, x);
        EXPECT_EQ(mptest::relDiff(small, large), 0.0);
    }
}

// ---- membership within 1e-8 ----

// In double only: float cannot hold the 1e-8 margin.
TEST(NormBallValue, MembershipAllowsOneHundredMillionthOverTheRadius) {
    for (const BallCase& c : kBalls) {
        SCOPED_TRACE(c.name);
        auto f = makeBall(c);
        const Mat x = randomMatrix(c.rows, c.cols, 21);
        const double n = largestNorm(c, x);
        // Scaling by t / n makes the largest norm equal t. The two points therefore sit 5e-9 and
        // 2e-8 over the radius, on either side of the 1e-8 margin. With per-column or per-row
        // balls, one group over the limit is enough for rejection.
        const Mat onEdge = x * ((c.r + 5e-9) / n), beyond = x * ((c.r + 2e-8) / n);
        EXPECT_EQ(f->valueOp()(onEdge.data()), 0.0);
        EXPECT_EQ(f->valueOp()(beyond.data()), kInf);
    }
}

TEST(NormBallValue, ANaNEntryIsOutsideEveryBall) {
    for (const BallCase& c : kBalls) {
        SCOPED_TRACE(c.name);
        // Leaves out the two balls defined by singular values, so the test covers the sums,
        // Euclidean lengths and largest entry.
        if (c.ball == Ball::Nuclear || (c.ball == Ball::L2 && c.axis != 0 && c.axis != 1 && c.axis != 2)) continue;
        auto f = makeBall(c);
        Mat x = Mat::Zero(c.rows, c.cols);
        // Comparisons with NaN are false, so a membership check phrased as "norm exceeds the
        // limit" would let this point in. The check has to fail unless the norm is known to be
        // small enough.
        x(0, 0) = NAN;
        EXPECT_EQ(f->valueOp()(x.data()), kInf);
    }
}

// ---- worked examples ----

struct Example {
    const char* name;
    BallCase ball;
    std::vector<double> x;  // column-major
    std::vector<double> expected;
};

TYPED_TEST(NormBallProjection, GivesTheWorkedExamples) {
    using P = Precision<TypeParam>;
    // L1 and nuclear cases subtract one threshold and cut at zero: (3, -1, 0.5) onto radius 2 uses
    // 1 and gives (2, 0, 0). In the rows case the column-major data holds rows (2, 2) and (0,
    // 0.5); the first uses 1.5 and becomes (0.5, 0.5), the second has sum 0.5 and stays. Singular
    // values (3, 2) onto 3 use 1 and become (2, 1). The spectral ball instead clips each singular
    // value at the radius, so 3 becomes 1.
    const std::vector<Example> examples = {
        {"Linf clips each entry", {"", Ball::Linf, -1, 3, 1, 1.0}, {3, -0.5, -7}, {1, -0.5, -1}},
        {"L1 column keeps the largest entry", {"", Ball::L1, -1, 3, 1, 2.0}, {3, -1, 0.5}, {2, 0, 0}},
        {"L1 row as the column", {"", Ball::L1, -1, 1, 3, 2.0}, {3, -1, 0.5}, {2, 0, 0}},
        {"L1 columns each", {"", Ball::L1, 0, 2, 2, 1.0}, {3, 1, 0.5, 0.25}, {1, 0, 0.5, 0.25}},
        {"L1 rows each", {"", Ball::L1, 1, 2, 2, 1.0}, {2, 0, 2, 0.5}, {0.5, 0, 0.5, 0.5}},
        {"L2 Frobenius of zero", {"", Ball::L2, 2, 2, 2, 1.0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"L2 Frobenius scales", {"", Ball::L2, 2, 2, 1, 1.0}, {3, 4}, {0.6, 0.8}},
        {"L2 columns each", {"", Ball::L2, 0, 2, 2, 1.0}, {3, 4, 0.3, 0.4}, {0.6, 0.8, 0.3, 0.4}},
        {"L2 rows each", {"", Ball::L2, 1, 2, 2, 1.0}, {3, 0.3, 4, 0.4}, {0.6, 0.3, 0.8, 0.4}},
        {"L2 spectral clips", {"", Ball::L2, -1, 2, 2, 1.0}, {3, 0, 0, 0.5}, {1, 0, 0, 0.5}},
        {"Nuclear (3, 1) onto 2", {"", Ball::Nuclear, -1, 2, 2, 2.0}, {3, 0, 0, 1}, {2, 0, 0, 0}},
        {"Nuclear (3, 1) inside 4", {"", Ball::Nuclear, -1, 2, 2, 4.0}, {3, 0, 0, 1}, {3, 0, 0, 1}},
        {"Nuclear (3, 2) onto 3", {"", Ball::Nuclear, -1, 2, 2, 3.0}, {0, 3, 2, 0}, {0, 2, 1, 0}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        auto f = makeBall(e.ball);
        const Mat x = Eigen::Map<const Mat>(e.x.data(), e.ball.rows, e.ball.cols);
        const Mat want = Eigen::Map<const Mat>(e.expected.data(), e.ball.rows, e.ball.cols);
        EXPECT_LT(mptest::relDiff(P::prox(*f, 1.0, x), want), 10 * P::tol);
    }
}

TEST(NuclearNormBall, ProjectsRotatedSingularValuesOntoTheSimplex) {
    Eigen::VectorXd sigma(4);
    sigma << 5, 2, 1, 0.5;
    const Mat x = mptest::withSingularValues(6, 5, sigma, 3);
    // The sum 8.5 exceeds the radius 4. Keeping two values gives the threshold (5 + 2 - 4) / 2 =
    // 1.5, which is above the third value 1, so exactly two survive.
    kp::NuclearNormBall f(matrixVar(6, 5), 4.0);
    const Mat p = Precision<double>::prox(f, 1.0, x);
    // Threshold 1.5 keeps (3.5, 0.5, 0, 0), summing to the radius.
    const Eigen::VectorXd got = mptest::independentSingularValues(p);
    EXPECT_NEAR(got(0), 3.5, 1e-10);
    EXPECT_NEAR(got(1), 0.5, 1e-10);
    EXPECT_NEAR(got(2), 0.0, 1e-10);
    // The sum runs over all singular values of p, so together with the first two it also shows
    // that the ones not checked singly are zero.
    EXPECT_NEAR(got.sum(), 4.0, 1e-10);
}

// ---- the whole-matrix L1 ball ----

// Projection onto {sum |x| <= r} by bisection on the soft threshold.
Mat l1ProjectionByBisection(const Mat& x, double r) {
    // Points in the ball are their own projection. The return also guarantees the bracket below:
    // past it, threshold 0 keeps more than r, and the largest entry as threshold keeps 0.
    if (x.cwiseAbs().sum() <= r) return x;
    double lo = 0, hi = x.cwiseAbs().maxCoeff();
    const auto kept = [&](double tau) { return (x.cwiseAbs().array() - tau).max(0.0).sum(); };
    for (int k = 0; k < 200; ++k) {
        // The kept sum does not grow as the threshold rises. If too much is kept at mid, the
        // threshold must be larger and lo moves up; otherwise hi moves down. 200 halvings go far
        // beyond double precision, so the midpoint is as exact as it can be.
        const double mid = (lo + hi) / 2;
        (kept(mid) > r ? lo : hi) = mid;
    }
    const double tau = (lo + hi) / 2;
    return x.array().sign() * (x.cwiseAbs().array() - tau).max(0.0);
}

TEST(L1Ball, AMatrixUnderAxisMinusOneIsProjectedAsOneFlattenedVector) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const Mat x = randomMatrix(4, 6, seed, 1.5);
        kp::L1Ball f(matrixVar(4, 6), 3.0);
        const Mat p = Precision<double>::prox(f, 1.0, x);
        // Projecting a point from outside lands on the boundary, so the sum must equal the radius
        // and not just stay below it.
        EXPECT_NEAR(p.cwiseAbs().sum(), 3.0, 1e-9);
        EXPECT_LT(mptest::relDiff(p, l1ProjectionByBisection(x, 3.0)), 1e-10);
        EXPECT_EQ(f.valueOp()(p.data()), 0.0);
    }
}

TEST(L1Ball, TheLinfMoreauComplementIsNotThatProjectionForAMatrix) {
    // Why the flattened projection is used: X minus the proximal point of
    // the largest row sum leaves the entrywise ball for this X.
    const Mat x = randomMatrix(4, 6, 2, 1.5);
    kp::Linf dual(1.0, matrixVar(4, 6));
    Mat complement = x;
    // By Moreau's identity, x minus the prox of r times a norm is the projection onto the radius-r
    // ball of its dual norm. Here the step 3 plays the part of r. The call overwrites complement
    // with the prox, and the next line turns it into the difference.
    dual.proxOp()(3.0, complement.data());
    complement = x - complement;
    EXPECT_GT(complement.cwiseAbs().sum(), 3.0 + 1e-3);
}

TEST(L1Ball, AnAxisOtherThanMinusOneZeroOrOneIsRefusedByTheProjection) {
    kp::L1Ball f(matrixVar(2, 3), 1.0);
    f.axis = 2;
    // Taking the operators with a bad axis must succeed; the refusal comes when they are called. A
    // try block is used for the double one because its message is checked too.
    const kp::ProxOp op = f.proxOp();
    const kp::ProxOpF opF = f.proxOpF();
    Mat x = Mat::Constant(2, 3, 1.0);
    Eigen::MatrixXf xf = x.cast<float>();
    try {
        op(1.0, x.data());
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid axis: must be -1, 0 or 1.");
    }
    EXPECT_THROW(opF(1.0f, xf.data()), std::invalid_argument);
    // The value still bounds the sum of all entries.
    EXPECT_EQ(f.valueOp()(x.data()), kInf);
    // Six entries of 1 sum to 6, over the radius 1; after scaling they sum to 1, on the edge. Both
    // value checks rely on the refused call having left x as it was.
    x *= 1.0 / 6;
    EXPECT_EQ(f.valueOp()(x.data()), 0.0);
}

// ---- radius below zero ----

TEST(NormBallProjection, ANegativeRadiusProjectsOntoTheOrigin) {
    // Copies the case, so that changing the radius does not alter the shared table.
    for (BallCase c : kBalls) {
        SCOPED_TRACE(c.name);
        c.r = -1.0;
        auto f = makeBall(c);
        const Mat x = randomMatrix(c.rows, c.cols, 5);
        // A norm cannot be as low as -1, so the ball is empty and even the origin has value
        // infinity. The projection still returns the origin, not a point with flipped signs.
        EXPECT_EQ(f->valueOp()(x.data()), kInf);
        EXPECT_LT(Precision<double>::prox(*f, 1.0, x).cwiseAbs().maxCoeff(), 1e-12);
    }
}

// ---- construction, operators, printing ----

TEST(NormBallClass, ConstructorsSetRadiusAxisWeightAndTheOneVariable) {
    const kp::Var x = matrixVar(3, 2);
    kp::L1Ball a(x, 1.5);
    // Without an axis, L2Ball takes -1, which is the spectral ball; the Frobenius ball has to be
    // asked for with 2.
    kp::L2Ball b(x, 2.5), b2(x, 2.5, 1);
    kp::LinfBall c(x, 3.5);
    kp::NuclearNormBall d(x, 4.5);
    EXPECT_EQ(a.radius, 1.5);
    EXPECT_EQ(a.axis, -1);
    EXPECT_EQ(b.axis, -1);
    EXPECT_EQ(b2.axis, 1);
    EXPECT_EQ(c.axis, -1);
    EXPECT_EQ(d.radius, 4.5);
    for (const ProximalFunction* f : std::vector<const ProximalFunction*>{&a, &b, &b2, &c, &d}) {
        EXPECT_EQ(f->weight, 1.0);
        ASSERT_EQ(f->vars.size(), 1u);
        EXPECT_TRUE(f->vars[0] == x);
    }
}

std::string printed(const ProximalFunction& f) {
    std::ostringstream os;
    f.dump(os, nullptr);
    return os.str();
}

TEST(NormBallClass, NamesPrintsAndClonesKeepTheSettings) {
    const kp::Var x = matrixVar(3, 2);
    const std::string xs = x.toString();
    struct Case {
        std::shared_ptr<ProximalFunction> f;
        std::string name, text;
    };
    // Kept under its own pointer because the printed text does not show the axis. The last check
    // of this test reads it from a clone instead.
    auto l2 = std::make_shared<kp::L2Ball>(x, 0.25, 0);
    const std::vector<Case> cases = {
        {std::make_shared<kp::L1Ball>(x, 2.5), "L1Ball", "L1Ball( " + xs + ", 2.5 )"},
        {l2, "L2Ball", "L2Ball( " + xs + ", 0.25 )"},
        {std::make_shared<kp::LinfBall>(x, 3), "LinfBall", "LinfBall( " + xs + ", 3 )"},
        {std::make_shared<kp::NuclearNormBall>(x, 1e-7), "NuclearNormBall", "NuclearNormBall( " + xs + ", 1e-07 )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.f->name(), c.name);
        EXPECT_EQ(printed(*c.f), c.text);
        const auto copy = c.f->clone();
        // A clone must be a separate object that still prints the same radius and variable.
        EXPECT_NE(copy.get(), c.f.get());
        EXPECT_EQ(copy->name(), c.name);
        EXPECT_EQ(printed(*copy), c.text);
        EXPECT_TRUE(copy->isConvex());
    }
    EXPECT_EQ(std::dynamic_pointer_cast<kp::L2Ball>(l2->clone())->axis, 0);
}

TEST(NormBallClass, AnOperatorKeepsTheSettingsItWasHandedOutWith) {
    kp::ProxOp op;
    kp::ValueOp value;
    {
        kp::L2Ball f(matrixVar(2, 1), 1.0, 2);
        op = f.proxOp();
        value = f.valueOp();
        // Changed after the operators were taken, and f is gone soon after. (3, 4) has length 5,
        // so an operator reading the new radius 10 would call it inside and leave it alone; with
        // the captured radius 1 it is outside and becomes (0.6, 0.8).
        f.radius = 10.0;
    }
    Mat x(2, 1);
    x << 3, 4;
    // The value has to be read first, since the next call overwrites x with its projection.
    EXPECT_EQ(value(x.data()), kInf);
    op(1.0, x.data());
    EXPECT_NEAR(x(0), 0.6, 1e-15);
    EXPECT_NEAR(x(1), 0.8, 1e-15);
}

TEST(NormBallClass, AVariableWithoutEntriesIsAlwaysInsideAndUnchanged) {
    const std::vector<std::shared_ptr<ProximalFunction>> balls = {
        std::make_shared<kp::L1Ball>(kp::Var(), 1.0), std::make_shared<kp::L2Ball>(kp::Var(), 1.0),
        std::make_shared<kp::LinfBall>(kp::Var(), 1.0), std::make_shared<kp::NuclearNormBall>(kp::Var(), 1.0)};
    for (const auto& f : balls) {
        SCOPED_TRACE(f->name());
        // A default Var has no entries, so the operators must not touch the buffer. The value 7 is
        // beyond the radius 1: reading it as an entry would give infinity, and projecting it would
        // change it.
        double dummy = 7;
        EXPECT_EQ(f->valueOp()(&dummy), 0.0);
        f->proxOp()(1.0, &dummy);
        EXPECT_EQ(dummy, 7);
    }
}

}  // namespace
