// Anderson acceleration: the first extrapolation recomputed by hand from
// the two pairs, the Gram matrix against a product formed from the test's
// own copy of the history, refusals, the safeguard's accept/reject edge,
// and the speed-up on a linear fixed-point iteration.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Model/ZORV/admm/AndersonWorkspace.h"
#include "runtime/SolverParams.h"

namespace {

using Vec = std::vector<double>;
using kp::AndersonWorkspace;

// Sums over the length of a, so b must be at least as long.
double dot(const Vec& a, const Vec& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Computes a - b over the length of a. The order matters: residuals here are g = x - f, input
// minus map output, and the differences are newer minus older.
Vec minus(const Vec& a, const Vec& b) {
    Vec r(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i] - b[i];
    return r;
}

// The defaults keep the optional features out of the way: no regularization, no relaxation mixing,
// a weight bound far above what the small cases reach, and no printing. A test then overrides just
// the setting it is about.
AndersonWorkspace makeWorkspace(int n, int lookback, bool type1, double reg = 0.0, double relaxation = 1.0,
                                double safeguard = 1.5, double maxWeight = 1e10, int verbosity = 0) {
    return AndersonWorkspace(n, lookback, type1, reg, relaxation, safeguard, maxWeight, verbosity);
}

TEST(AndersonWorkspace, MemoryIsTheLookbackCappedByTheDimension) {
    struct Case {
        int n, lookback, memory;
    };
    // The memory is min(n, lookback): 3 unknowns with lookback 10 keep 3 columns, while 5 unknowns
    // with lookback 2 keep 2. Lookback 0 gives no memory.
    for (const Case& c : {Case{3, 10, 3}, Case{5, 2, 2}, Case{4, 0, 0}, Case{1, 1, 1}}) {
        AndersonWorkspace aa = makeWorkspace(c.n, c.lookback, true);
        EXPECT_EQ(aa.memory(), c.memory) << "n " << c.n << " lookback " << c.lookback;
    }
}

TEST(AndersonWorkspace, WithoutMemoryApplyNeverChangesTheMapOutput) {
    AndersonWorkspace aa = makeWorkspace(2, 0, false);
    Vec x = {1.0, 2.0}, f = {0.5, 0.25};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(aa.apply(f.data(), x.data()), 0.0);
        EXPECT_EQ(f, (Vec{0.5, 0.25}));
    }
    // The safeguard must also be inert without memory: verdict 0 and the map output untouched.
    Vec fNew = f, xNew = x;
    EXPECT_EQ(aa.safeguard(fNew.data(), xNew.data()), 0);
    EXPECT_EQ(fNew, f);
}

// Two pairs give one history column: gamma = (a.g) / (a.y) with a = s for
// type I and a = y for type II; the point is f - d gamma, mixed with
// x - s gamma by the relaxation.
TEST(AndersonWorkspace, FirstApplySeedsAndTheSecondExtrapolatesFromOnePair) {
    const Vec x1 = {1.0, 2.0}, f1 = {0.5, 1.0};
    const Vec x2 = {0.6, 1.1}, f2 = {0.2, 0.7};
    // Here g2 = (0.4, 0.4), y = (-0.1, -0.6), s = (-0.4, -0.9) and d = (-0.3, -0.3). All are
    // formed before apply runs, since apply overwrites the f it is given.
    const Vec g2 = minus(x2, f2), y = minus(g2, minus(x1, f1)), s = minus(x2, x1), d = minus(f2, f1);
    struct Case {
        bool type1;
        double relaxation;
    };
    for (const Case& c : {Case{true, 1.0}, Case{false, 1.0}, Case{true, 0.5}, Case{false, 0.25}}) {
        SCOPED_TRACE(std::string(c.type1 ? "type I" : "type II") + " relaxation " + std::to_string(c.relaxation));
        AndersonWorkspace aa = makeWorkspace(2, 5, c.type1, 0.0, c.relaxation);
        // The extra buffer is held only when the relaxation differs from 1, because at 1 the x - s
        // gamma part has weight zero.
        EXPECT_EQ(aa.holdsRelaxationBuffer(), c.relaxation != 1.0);
        Vec f = f1;
        EXPECT_EQ(aa.apply(f.data(), x1.data()), 0.0);
        EXPECT_EQ(f, f1);
        EXPECT_EQ(aa.calls(), 1);

        const Vec& a = c.type1 ? s : y;
        // For type I, gamma = -0.52 / 0.58, about -0.897; for type II it is -0.28 / 0.37, about
        // -0.757.
        const double gamma = dot(a, g2) / dot(a, y);
        f = f2;
        EXPECT_NEAR(aa.apply(f.data(), x2.data()), std::fabs(gamma), 1e-14);
        EXPECT_EQ(aa.gramLength(), 1);
        EXPECT_NEAR(aa.residualNorm(), std::sqrt(dot(g2, g2)), 1e-15);
        for (int i = 0; i < 2; ++i) {
            const double mapPart = f2[i] - d[i] * gamma;
            const double inputPart = x2[i] - s[i] * gamma;
            EXPECT_NEAR(f[i], c.relaxation * mapPart + (1.0 - c.relaxation) * inputPart, 1e-14) << i;
        }
    }
}

// The test keeps its own ring of the differences and forms A^T Y by plain
// loops; the workspace extends by bordering while it fills and recomputes
// (through BLAS above 1000 unknowns) once it is full.
TEST(AndersonWorkspace, GramMatrixEqualsTheProductOfTheHistoryWhileFillingAndWhenFull) {
    struct Case {
        int n;
        bool type1;
    };
    for (const Case& c : {Case{7, true}, Case{7, false}, Case{1200, true}, Case{1200, false}}) {
        SCOPED_TRACE("n " + std::to_string(c.n) + (c.type1 ? " type I" : " type II"));
        // Four columns is below both dimensions, so the cap by n does not apply and the ring has
        // the same length in every case.
        const int m = 4;
        AndersonWorkspace aa = makeWorkspace(c.n, m, c.type1, 1e-8);
        std::mt19937 gen(7);
        std::normal_distribution<double> normal;
        std::vector<Vec> Y(m), S(m);
        Vec xPrev, gPrev;
        // Calls 2 to 5 fill the four columns; calls 6 to 8 overwrite columns 0 to 2, which
        // exercises the full ring.
        for (int call = 1; call <= 8; ++call) {
            Vec x(c.n), f(c.n);
            for (int i = 0; i < c.n; ++i) {
                x[static_cast<std::size_t>(i)] = normal(gen);
                f[static_cast<std::size_t>(i)] = 0.5 * x[static_cast<std::size_t>(i)] + normal(gen);
            }
            // Must precede apply, which replaces f with the extrapolated point; the history is
            // built from the raw map output.
            const Vec g = minus(x, f);
            if (call > 1) {
                // The first call has no predecessor, so the first difference, at call 2, goes to
                // column 0. Call 6 gives (6 - 2) % 4 = 0 and replaces the oldest column, the slot
                // order the comparison below relies on.
                const int col = (call - 2) % m;
                Y[static_cast<std::size_t>(col)] = minus(g, gPrev);
                S[static_cast<std::size_t>(col)] = minus(x, xPrev);
            }
            xPrev = x;
            gPrev = g;
            const double result = aa.apply(f.data(), x.data());
            if (call == 1) continue;
            ASSERT_GT(result, 0.0) << "call " << call;
            const int len = std::min(call - 1, m);
            ASSERT_EQ(aa.gramLength(), len);
            const Vec G = aa.gramMatrix();
            double frob = 0.0;
            for (int j = 0; j < len; ++j)
                for (int i = 0; i < len; ++i) {
                    const Vec& ai = c.type1 ? S[static_cast<std::size_t>(i)] : Y[static_cast<std::size_t>(i)];
                    const double ref = dot(ai, Y[static_cast<std::size_t>(j)]);
                    frob += ref * ref;
                    // The matrix is packed column by column with stride len, not m, so the stride
                    // grows while the history fills. The reference is the plain product, with no
                    // regularization term added.
                    EXPECT_NEAR(G[static_cast<std::size_t>(i + j * len)], ref, 1e-10 * (1.0 + std::fabs(ref)))
                        << "call " << call << " (" << i << ", " << j << ")";
                }
            EXPECT_NEAR(aa.gramFrobenius(), std::sqrt(frob), 1e-10 * std::sqrt(frob)) << "call " << call;
        }
    }
}

// n = 1, pairs (1, 0) then (2, 0): g goes 1 -> 2, so y = 1 and the type II
// weight is exactly 2.
struct OnePairRun {
    // Lookback 3 is capped to one column because n is 1. The second pair gives gamma = 1 * 2 / 1 =
    // 2, and since both map outputs are 0, d is 0 and the accepted point is 0 as well.
    AndersonWorkspace aa;
    Vec f = {0.0};
    double result = 0.0;
    OnePairRun(double maxWeight, double safeguard = 1.5, int verbosity = 0)
        : aa(makeWorkspace(1, 3, false, 0.0, 1.0, safeguard, maxWeight, verbosity)) {
        Vec x = {1.0};
        aa.apply(f.data(), x.data());
        x = {2.0};
        f = {0.0};
        result = aa.apply(f.data(), x.data());
    }
};

TEST(AndersonWorkspace, WeightsAtTheNormBoundAreRefusedAndTheHistoryReset) {
    struct Case {
        double maxWeight;
        double result;
        double f;
    };
    // Accepted: f - d gamma = 0 - 0 * 2, so f stays 0 either way; the sign
    // and the counter tell the two apart.
    for (const Case& c : {Case{2.0, -2.0, 0.0}, Case{1.5, -2.0, 0.0}, Case{2.0000001, 2.0, 0.0}}) {
        OnePairRun run(c.maxWeight);
        EXPECT_DOUBLE_EQ(run.result, c.result) << "bound " << c.maxWeight;
        EXPECT_EQ(run.f[0], c.f);
        // An accepted step leaves both calls counted, while a refusal resets the counter to 0.
        EXPECT_EQ(run.aa.calls(), c.result > 0 ? 2 : 0);
        if (c.result < 0) {
            Vec x = {3.0}, f = {1.0};
            EXPECT_EQ(run.aa.apply(f.data(), x.data()), 0.0) << "the next apply seeds afresh";
            EXPECT_EQ(f[0], 1.0);
        }
    }
}

TEST(AndersonWorkspace, NonFiniteWeightsAreRefusedAndTheMapOutputKept) {
    // Type I: g stays 1, so y = 0 and the unshifted Gram matrix s^T y is
    // singular while s^T g = 1 is not.
    AndersonWorkspace aa = makeWorkspace(1, 2, true, 0.0);
    Vec x = {1.0}, f = {0.0};
    aa.apply(f.data(), x.data());
    // The residuals are 1 - 0 and 2 - 1, so y = 0 and s = 1, and the weight would be 1 / 0.
    x = {2.0};
    f = {1.0};
    const double result = aa.apply(f.data(), x.data());
    // Written as a negated comparison so that NaN passes along with negative infinity; a caller
    // testing for result > 0 treats both as a refusal.
    EXPECT_FALSE(result > 0.0);
    EXPECT_FALSE(std::isfinite(result));
    EXPECT_EQ(f[0], 1.0);
    EXPECT_EQ(aa.calls(), 0);
}

// The latest pair has ||g|| = 2; with factor 1.5 a new residual of exactly
// 3 stands and anything above is rejected.
TEST(AndersonWorkspace, SafeguardRejectsOnlyAStepWhoseResidualGrewBeyondTheFactor) {
    struct Case {
        double fNew;  // xNew is 10
        int verdict;
    };
    // The new residuals are 10 - fNew: 2.9, 3, 3.1 and 15, against the limit 1.5 * 2 = 3.
    for (const Case& c : {Case{7.1, 0}, Case{7.0, 0}, Case{6.9, -1}, Case{-5.0, -1}}) {
        OnePairRun run(1e10);
        // Only an accepted extrapolation gives the safeguard something to judge; after a refusal
        // every verdict would be 0.
        ASSERT_GT(run.result, 0.0);
        Vec fNew = {c.fNew}, xNew = {10.0};
        EXPECT_EQ(run.aa.safeguard(fNew.data(), xNew.data()), c.verdict) << "fNew " << c.fNew;
        if (c.verdict < 0) {
            EXPECT_EQ(fNew[0], 0.0) << "the un-accelerated map output of the latest pair";
            EXPECT_EQ(xNew[0], 2.0) << "the latest pair's input";
            EXPECT_EQ(run.aa.calls(), 0);
        } else {
            EXPECT_EQ(fNew[0], c.fNew);
            EXPECT_EQ(xNew[0], 10.0);
        }
        // This pair has residual 200, far above the limit, yet it passes because the first
        // safeguard call, whatever its verdict, used up the pending judgement.
        Vec again = {-100.0}, xAgain = {100.0};
        EXPECT_EQ(run.aa.safeguard(again.data(), xAgain.data()), 0) << "each extrapolation is judged once";
        EXPECT_EQ(again[0], -100.0);
    }
}

TEST(AndersonWorkspace, SafeguardWithoutAnExtrapolationChangesNothing) {
    AndersonWorkspace aa = makeWorkspace(1, 3, true);
    Vec f = {5.0}, x = {-5.0};
    // The residual is 10, but nothing has been applied yet; the second check, after the seeding
    // call, still has no extrapolated point to reject.
    EXPECT_EQ(aa.safeguard(f.data(), x.data()), 0);
    aa.apply(f.data(), x.data());  // seed only
    EXPECT_EQ(aa.safeguard(f.data(), x.data()), 0);
    EXPECT_EQ(f[0], 5.0);
    EXPECT_EQ(x[0], -5.0);
}

TEST(AndersonWorkspace, MessagesFollowTheVerbosity) {
    struct Case {
        int verbosity;
        std::string expected;
    };
    const std::string solveLine = "AA type 2, iter: 1, len 1, aa_norm 2\n";
    // The norm_diff of 20 is 10 - (-10) from the pair passed below, well over 1.5 * 2, so this run
    // is always rejected.
    const std::string rejection = "AA rejection, iter: 2, norm_diff 20, prev_norm_diff 2, adaptive_safeguard 1.5\n";
    for (const Case& c :
         {Case{0, ""}, Case{1, rejection + "AA reset.\n"}, Case{2, solveLine + rejection + "AA reset.\n"}}) {
        // Capture has to start before the run is built, because its constructor already performs
        // the applies that print the solve line. The inner block ends the workspace before the
        // output is read.
        testing::internal::CaptureStdout();
        {
            OnePairRun run(1e10, 1.5, c.verbosity);
            Vec fNew = {-10.0}, xNew = {10.0};
            run.aa.safeguard(fNew.data(), xNew.data());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << "verbosity " << c.verbosity;
    }
}

// x <- M x + b with a symmetric M of spectral radius 0.97: the plain
// iteration needs hundreds of steps; accelerated with five pairs it needs
// far fewer and reaches the same fixed point.
struct LinearMap {
    Eigen::MatrixXd M;
    Eigen::VectorXd b;
    Eigen::VectorXd fixedPoint;
    explicit LinearMap(int n) {
        std::mt19937 gen(11);
        std::normal_distribution<double> normal;
        Eigen::MatrixXd R(n, n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) R(i, j) = normal(gen);
        // Q is orthogonal, so Q * diag(lambda) * Q^T is symmetric with exactly the chosen
        // eigenvalues, up to rounding.
        const Eigen::MatrixXd Q = Eigen::HouseholderQR<Eigen::MatrixXd>(R).householderQ();
        Eigen::VectorXd lambda(n);
        // Spreads the eigenvalues evenly from -0.5 to -0.5 + 1.47 = 0.97. It needs n of at least
        // 2, since n - 1 is the divisor; the product with 1.47 comes first, so the division is not
        // an integer one.
        for (int i = 0; i < n; ++i) lambda(i) = -0.5 + 1.47 * i / (n - 1);
        M = Q * lambda.asDiagonal() * Q.transpose();
        b.resize(n);
        for (int i = 0; i < n; ++i) b(i) = normal(gen);
        // Solves (I - M) x = b directly. The eigenvalues of I - M lie between 0.03 and 1.5, so the
        // system has exactly one solution.
        fixedPoint = (Eigen::MatrixXd::Identity(n, n) - M).lu().solve(b);
    }
    Vec operator()(const Vec& x) const {
        const Eigen::VectorXd v = M * Eigen::Map<const Eigen::VectorXd>(x.data(), static_cast<int>(x.size())) + b;
        // The two pointers are taken as a range, so the values are copied out before v goes away.
        return {v.data(), v.data() + v.size()};
    }
};

// Iterations until ||x - T(x)|| < tol; aa may be null.
int iterate(const LinearMap& T, AndersonWorkspace* aa, Vec& x, int limit) {
    for (int k = 0; k < limit; ++k) {
        Vec f = T(x);
        // Judges the point extrapolated in the previous round, now that its map output is known. A
        // rejection puts the earlier input back in x, so f is evaluated there and the pair matches
        // for the residual test and the next apply.
        if (aa && aa->safeguard(f.data(), x.data()) < 0) f = T(x);
        // Returns before apply, so x is left at the point whose residual met the tolerance.
        if (std::sqrt(dot(minus(x, f), minus(x, f))) < 1e-10) return k;
        // On a refused or seeding call f is still the plain map output, so the assignment below
        // falls back to an ordinary step and the return value need not be inspected.
        if (aa) aa->apply(f.data(), x.data());
        x = f;
    }
    return limit;
}

TEST(AndersonWorkspace, TypeOneAndTypeTwoReachTheFixedPointOfALinearMapInFewerSteps) {
    const int n = 30;
    const LinearMap T(n);
    Vec plainX(n, 0.0);
    const int plain = iterate(T, nullptr, plainX, 5000);
    // A result equal to the limit means no convergence, which would make the step comparison below
    // meaningless.
    ASSERT_LT(plain, 5000);
    for (bool type1 : {true, false}) {
        SCOPED_TRACE(type1 ? "type I" : "type II");
        AndersonWorkspace aa = makeWorkspace(n, 5, type1, kp::andersonRegularization(1e-8, type1));
        Vec x(n, 0.0);
        const int accelerated = iterate(T, &aa, x, 5000);
        // Demands fewer than a quarter of the plain steps; multiplying avoids the rounding of an
        // integer division.
        EXPECT_LT(accelerated * 4, plain) << "plain " << plain << ", accelerated " << accelerated;
        // A residual below 1e-10 bounds the error by about 1e-10 / 0.03 = 3.3e-9, because 0.03 is
        // the smallest eigenvalue of I - M. The tolerance of 1e-8 leaves room above that.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)], T.fixedPoint(i), 1e-8);
    }
}

TEST(AndersonWorkspace, OptionsGiveTheWorkspaceOnlyWithALookback) {
    struct Case {
        double option;
        bool type1;
        double passed;
    };
    for (const Case& c : {Case{1e-8, true, 1e-6}, Case{1e-8, false, 1e-10}, Case{1e-8 + 5e-11, true, 1e-6},
                          Case{2e-8, false, 2e-8}, Case{1e-4, true, 1e-4}})
        EXPECT_EQ(kp::andersonRegularization(c.option, c.type1), c.passed) << c.option;

    SolverParams params;
    params.anderson_acceleration_lookback = 0;
    // Lookback 0 yields a null pointer rather than a workspace without memory, so callers must
    // test it, as iterate does.
    EXPECT_EQ(kp::makeAndersonWorkspace(10, params, 0), nullptr);
    params.anderson_acceleration_lookback = 4;
    params.anderson_acceleration_type1 = false;
    params.anderson_acceleration_regularization = 1e-8;
    const auto aa = kp::makeAndersonWorkspace(10, params, 2);
    ASSERT_NE(aa, nullptr);
    EXPECT_EQ(aa->memory(), 4);
    EXPECT_FALSE(aa->isTypeI());
    // The factory applies the same substitution: 1e-8 with type II arrives as 1e-10.
    EXPECT_EQ(aa->regularization(), 1e-10);
}

}  // namespace
