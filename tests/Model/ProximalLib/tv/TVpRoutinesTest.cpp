/*
 * Tests the solvers for 1-D total variation with an Lp penalty, for order 2 and for general order,
 * through one common function signature. Results are judged by certificates computed from x and by
 * a slow reference solve, not by the solver's own report alone. In info, entry 0 is the iteration
 * count, entry 1 the dual gap and entry 2 the stop status: 0 for converged, 1 for the iteration
 * limit and 3 for an error. The remaining tests cover trivial input, refused orders, scratch
 * reuse, warm starts and very large data.
 */
#include "Model/ZORV/ProximalLib/tv/TVpRoutines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TVScratch.h"
#include "TVTestSupport.h"

namespace {

using tvtest::Vec;

using Solver = int (*)(const double*, double, double*, double*, int, double, TVScratch*);

// Adapts the order-2 solver to the Solver signature by dropping the order argument, so cases that
// use it must set p = 2 for the certificate to fit.
int moreTV2(const double* y, double l, double* x, double* info, int n, double, TVScratch* ws) {
    return more_TV2(y, l, x, info, n, ws);
}
int moreTV2Basic(const double* y, double l, double* x, double* info, int n, double,
                 TVScratch*) {
    return more_TV2_basic(y, l, x, info, n);
}

struct SolverCase {
    const char* name;
    Solver solve;
    double p;
    int n;
    double lambdaScale;  // lambda = scale * ||y||
};

class TVpAgainstReference : public testing::TestWithParam<SolverCase> {};

// The routines stop at a dual gap of 1e-5; the certificate recomputed from x
// alone (its implied dual scaled into the ball) must show the same, and x
// must lie within sqrt(2 * gap) of the slow reference.
TEST_P(TVpAgainstReference, ResultIsCertifiedAndMatchesTheSlowSolve) {
    const SolverCase c = GetParam();
    const Vec y = tvtest::randomVector(c.n, 40 + c.n);
    // The samples have unit variance, so sqrt(n) stands in for ||y||. With n = 300 and scale 0.1
    // lambda is about 1.73.
    const double lambda = c.lambdaScale * std::sqrt(double(c.n));
    // An entry the solver fails to write stays NaN, which spreads to meanDrift and fails the
    // checks below.
    Vec x(c.n, NAN);
    double info[3] = {-1, -1, -1};
    ASSERT_EQ(c.solve(y.data(), lambda, x.data(), info, c.n, c.p, nullptr), 1);
    EXPECT_EQ(info[2], 0) << "converged";
    EXPECT_LE(info[1], 1e-5);
    tvtest::Certificate C = tvtest::certifyTV1(y, x, lambda, c.p);
    EXPECT_LT(C.gap, 2e-5) << "excess " << C.dualExcess;
    EXPECT_LT(C.dualExcess, 1e-4);
    EXPECT_NEAR(C.meanDrift, 0, 1e-9);
    tvtest::Reference R =
        tvtest::solveDual(y, tvtest::tv1Problem(c.n, lambda, c.p), 1e-12, 300000);
    ASSERT_LT(R.gap, 1e-8) << "reference did not converge";
    // The max keeps rounding from putting a slightly negative sum under the root. A certificate
    // gap of 2e-5 allows a difference of about 0.0063.
    EXPECT_LT(tvtest::maxAbsDiff(x, R.x), std::sqrt(2 * std::max(C.gap + R.gap, 0.0)) + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, TVpAgainstReference,
    testing::Values(SolverCase{"more", moreTV2, 2, 2, 0.2}, SolverCase{"more", moreTV2, 2, 10, 0.2},
                    SolverCase{"more", moreTV2, 2, 300, 0.1},
                    SolverCase{"more", moreTV2, 2, 1000, 0.05},
                    SolverCase{"more", moreTV2, 2, 300, 0.01},  // ends in the warm-up
                    SolverCase{"basic", moreTV2Basic, 2, 2, 0.2},
                    SolverCase{"basic", moreTV2Basic, 2, 300, 0.1},
                    SolverCase{"gpfw", GPFW_TVp, 1.5, 2, 0.2},
                    SolverCase{"gpfw", GPFW_TVp, 1.5, 60, 0.2},
                    SolverCase{"gpfw", GPFW_TVp, 3, 60, 0.1},
                    SolverCase{"gpfw", GPFW_TVp, 12, 30, 0.1},
                    SolverCase{"gp", GP_TVp, 1.5, 40, 0.2}, SolverCase{"gp", GP_TVp, 3, 40, 0.1},
                    SolverCase{"gp", GP_TVp, 5, 2, 0.3}),
    [](const auto& info) {
        // Test names may not contain a dot, so the order is multiplied by ten: 1.5 becomes p15.
        // The index keeps names unique, as two cases share solver, order and length and differ
        // only in lambda.
        return std::string(info.param.name) + "_p" + std::to_string(int(info.param.p * 10)) +
               "_n" + std::to_string(info.param.n) + "_" + std::to_string(info.index);
    });

TEST(TVpRoutines, OneSampleAndZeroLambdaReturnTheInput) {
    const Vec y = tvtest::randomVector(8, 2);
    for (Solver s : {Solver(moreTV2), Solver(moreTV2Basic), Solver(GPFW_TVp), Solver(GP_TVp)}) {
        Vec x(8, NAN);
        double one = 0;
        ASSERT_EQ(s(y.data(), 0.0, x.data(), nullptr, 8, 3, nullptr), 1);
        EXPECT_EQ(x, y);
        ASSERT_EQ(s(y.data(), 2.0, &one, nullptr, 1, 3, nullptr), 1);
        EXPECT_EQ(one, y[0]);
        // Length 0 must succeed with null pointers, so the solver has to test the length before
        // touching the data.
        EXPECT_EQ(s(nullptr, 1.0, nullptr, nullptr, 0, 3, nullptr), 1);  // never read
    }
}

TEST(TVpRoutines, UnconstrainedDualInsideTheBallReturnsAfterTheDirectSolve) {
    const Vec y = tvtest::randomVector(25, 8);
    for (Solver s : {Solver(GPFW_TVp), Solver(GP_TVp)}) {
        Vec x(25);
        double info[3] = {-1, -1, -1};
        // With lambda this large the unconstrained dual already lies in its ball, so no iterations
        // are counted. The penalty then flattens x completely, and since the sum is kept, the
        // constant is the mean of y.
        ASSERT_EQ(s(y.data(), 1e3, x.data(), info, 25, 2.5, nullptr), 1);
        EXPECT_EQ(info[0], 0);
        EXPECT_EQ(info[2], 0);
        const double mean = std::accumulate(y.begin(), y.end(), 0.0) / 25;
        for (double v : x) EXPECT_NEAR(v, mean, 1e-12);  // everything fused
    }
}

TEST(TVpRoutines, FrankWolfeMixAboveOrderTenIsPlainProjectedGradient) {
    const Vec y = tvtest::randomVector(30, 12);
    Vec a(30), b(30);
    double ia[3], ib[3];
    GPFW_TVp(y.data(), 0.3, a.data(), ia, 30, 12, nullptr);
    GP_TVp(y.data(), 0.3, b.data(), ib, 30, 12, nullptr);
    // Exact equality is intended: above order ten both routines must carry out the same
    // arithmetic, not merely agree within a tolerance.
    EXPECT_EQ(a, b);
    EXPECT_EQ(ia[0], ib[0]);
}

TEST(TVpRoutines, OrderOneGoesToTheTautStringAndOrdersBelowOneAreRefused) {
    const Vec y = tvtest::randomVector(30, 13);
    Vec x(30), ref(30);
    // Order 1 must give the direct solver's result bit for bit, which a separate iterative solve
    // would be unlikely to do.
    TV1_directSolve(y.data(), 30, 0.3, ref.data());
    for (Solver s : {Solver(GPFW_TVp), Solver(GP_TVp)}) {
        ASSERT_EQ(s(y.data(), 0.3, x.data(), nullptr, 30, 1, nullptr), 1);
        EXPECT_EQ(x, ref);
    }
    double info[3] = {0, 0, 0};
    // The calls run in the order of the expected text, GP_TVp first. Both return 0 and leave the
    // error status in info.
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  EXPECT_EQ(GP_TVp(y.data(), 0.3, x.data(), info, 30, 0.7, nullptr), 0);
                  EXPECT_EQ(GPFW_TVp(y.data(), 0.3, x.data(), info, 30, 0.7, nullptr), 0);
              }),
              "GP_TVp: TV only works for norms p >= 1\nGPFW_TVp: TV only works for norms p >= 1\n");
    EXPECT_EQ(info[2], 3);
}

TEST(TVpRoutines, ScratchRecordGivesTheSameResultAsOwnArrays) {
    const Vec y = tvtest::randomVector(50, 14);
    TVScratch* ws = newTVScratch(50);
    for (Solver s : {Solver(GPFW_TVp), Solver(GP_TVp)}) {
        Vec a(50), b(50);
        s(y.data(), 0.4, a.data(), nullptr, 50, 1.8, nullptr);
        // One record serves both solvers in turn, and takes after a rewind are not cleared, so a
        // solver may not count on zeroed work arrays.
        s(y.data(), 0.4, b.data(), nullptr, 50, 1.8, ws);
        EXPECT_EQ(a, b);
    }
    freeTVScratch(ws);
}

// With a record, a call leaves its dual (after the warm-up) or its
// multiplier (after the trust-region phase) behind; a second call on the
// same data starts from it and needs fewer iterations.
TEST(MoreTV2, WarmRecordStartsTheNextCallFromWhatThePreviousOneLeft) {
    const Vec y = tvtest::randomVector(200, 15);
    struct Case { double lambda; bool trustRegion; };
    // ||y|| is about 14: lambda 2 ends in the warm-up, lambda 20 skips it.
    for (Case c : {Case{2.0, false}, Case{20.0, true}}) {
        TVScratch* ws = newTVScratch(200);
        Vec x1(200), x2(200), cold(200);
        double i1[3], i2[3];
        // The first call starts from a fresh record with warm at 0, so its iteration count is the
        // cold baseline for the second call.
        ASSERT_EQ(more_TV2(y.data(), c.lambda, x1.data(), i1, 200, ws), 1);
        EXPECT_EQ(ws->warm, 1);
        if (c.trustRegion) {
            EXPECT_GT(ws->warmLambda, 0);
            // The multiplier alone carries over from the trust-region phase, so the stored dual
            // must still hold its initial zeros.
            for (int i = 0; i < 199; ++i) ASSERT_EQ(ws->warmDual[i], 0.0);
        } else {
            EXPECT_EQ(ws->warmLambda, 0);
        }
        ASSERT_EQ(more_TV2(y.data(), c.lambda, x2.data(), i2, 200, ws), 1);
        EXPECT_LT(i2[0], i1[0]) << c.lambda;
        EXPECT_LE(i2[1], 1e-5);
        EXPECT_LT(tvtest::certifyTV1(y, x2, c.lambda, 2).gap, 2e-5);
        freeTVScratch(ws);
    }
}

TEST(MoreTV2, ExhaustedRecordSaysOutOfMemory) {
    const Vec y = tvtest::randomVector(10, 16);
    TVScratch* ws = newTVScratch(10);
    // Empties the double pool; the loop ends because a take returns null once all slots are used.
    // The solver must then report the failure through its return value, its message and info.
    while (takeDoubleBuffer(ws)) {}
    Vec x(10);
    double info[3] = {0, 0, 0};
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  EXPECT_EQ(more_TV2(y.data(), 1, x.data(), info, 10, ws), 0);
              }),
              "more_TV2: out of memory\n");
    EXPECT_EQ(info[2], 3);
    freeTVScratch(ws);
}

// A steep ramp on a large scale: the multiplier test |delta| <= 1e-6 can
// never hold in double precision, so the trust-region phase runs into its
// iteration limit on a step that did not evaluate x.  x must still be
// written, from the last dual.
TEST(MoreTV2, IterationLimitStillWritesXFromTheLastDual) {
    const int n = 1000;
    Vec y(n);
    for (int i = 0; i < n; ++i) y[i] = 1e9 * i;
    const double lambda = 1.5 * tvtest::normP(y, 2);  // above ||y||: no warm-up
    for (int basic = 0; basic < 2; ++basic) {
        Vec x(n, NAN);
        double info[3] = {0, 0, 0};
        if (basic)
            ASSERT_EQ(more_TV2_basic(y.data(), lambda, x.data(), info, n), 1);
        else
            ASSERT_EQ(more_TV2(y.data(), lambda, x.data(), info, n, nullptr), 1);
        // Status 1 after 100 iterations still comes with a return value of 1, so callers have to
        // read info[2] to tell a limit stop from convergence.
        EXPECT_EQ(info[0], 100);
        EXPECT_EQ(info[2], 1);
        for (double v : x) ASSERT_TRUE(std::isfinite(v));
        tvtest::Certificate C = tvtest::certifyTV1(y, x, lambda, 2);
        double primal = 0;
        for (int i = 0; i < n; ++i) primal += 0.5 * (x[i] - y[i]) * (x[i] - y[i]);
        // At this scale an absolute gap of 1e-5 is out of reach, so the gap is measured against
        // the squared-distance part of the primal.
        EXPECT_LT(C.gap, 1e-6 * primal) << "close to optimal relative to the scale";
        EXPECT_LT(info[1], 1e-6 * primal) << "the reported gap is that of the written x";
    }
}

TEST(MoreTV2Basic, RunsWithoutAnInfoArray) {
    const Vec y = tvtest::randomVector(20, 17);
    Vec x(20), ref(20);
    ASSERT_EQ(more_TV2_basic(y.data(), 0.5, x.data(), nullptr, 20), 1);
    more_TV2(y.data(), 0.5, ref.data(), nullptr, 20, nullptr);
    // A gap of 1e-5 puts each result within about 0.0045 of the optimum, so the two can differ by
    // about 0.009.
    EXPECT_LT(tvtest::maxAbsDiff(x, ref), 1e-2);
    EXPECT_LT(tvtest::certifyTV1(y, x, 0.5, 2).gap, 2e-5);
}

}  // namespace
