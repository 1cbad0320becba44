/*
 * Checks the one-dimensional total variation solvers: the taut string with one lambda, its
 * budgeted form with a linear fallback, the weighted form, and the dispatcher that picks a solver
 * by order. Random results are judged by a certificate built from x alone and, in the main suites,
 * by a slow dual solve whose own gap bounds the permitted distance. The plain taut string, once
 * checked this way, serves as the expected value for the equal-weight and dispatch tests.
 */
#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "Model/ZORV/ProximalLib/tv/TVpRoutines.h"
#include "TVTestSupport.h"

namespace {

using tvtest::Vec;

// Returns the solution by value so that other tests can use it directly as an expected result.
Vec tautString(const Vec& y, double lambda) {
    Vec x(y.size());
    TV1_directSolve(y.data(), static_cast<int>(y.size()), lambda, x.data());
    return x;
}

TEST(TV1DirectSolve, WorkedExamples) {
    struct Case { Vec y; double lambda; Vec expected; };
    // For {0, 3, 0} with lambda 0.5, each end is pulled up by 0.5 and the middle is pulled down
    // from both sides by 1, giving {0.5, 2, 0.5}. For {0, 1} the two samples meet at their mean at
    // lambda 0.5 and stay there for larger values.
    const Case cases[] = {
        {{0, 1}, 0.25, {0.25, 0.75}},
        {{0, 1}, 0.5, {0.5, 0.5}},
        {{0, 1}, 3, {0.5, 0.5}},
        {{2, 2, 2, 2}, 5, {2, 2, 2, 2}},  // constant signal
        {{1, 5, -2}, 0, {1, 5, -2}},      // lambda 0
        {{4.5}, 1, {4.5}},                // one sample
        {{0, 3, 0}, 0.5, {0.5, 2, 0.5}},
    };
    for (const Case& c : cases) {
        Vec x = tautString(c.y, c.lambda);
        for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.expected[i], 1e-14) << i;
    }
}

TEST(TV1DirectSolve, EmptySignalIsNeverRead) {
    TV1_directSolve(nullptr, 0, 1, nullptr);
    TV1_directSolveBudget(nullptr, 0, 1, nullptr, 0.5);
    EXPECT_EQ(TV1_segmentFallback(nullptr, 0, 1, nullptr, 0.3), 1);
    EXPECT_EQ(TV1w_directSolve(nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(TVopt(nullptr, 1, nullptr, nullptr, 0, 1, nullptr), 1);
}

// Random signals of several lengths and levels of lambda, against the
// projected-gradient reference and the certificate read off x alone.
struct LengthCase { int n; double lambda; };
class TV1AgainstReference : public testing::TestWithParam<LengthCase> {};

TEST_P(TV1AgainstReference, TautStringIsOptimalAndMatchesTheSlowSolve) {
    const auto [n, lambda] = GetParam();
    const Vec y = tvtest::randomVector(n, 1000 + n);
    const Vec x = tautString(y, lambda);
    tvtest::Certificate C = tvtest::certifyTV1(y, x, lambda, 1);
    // The permitted gap grows with n because it is a sum over the samples, with a floor for short
    // signals.
    EXPECT_LT(C.gap, 1e-9 * std::max(1.0, double(n)));
    EXPECT_LT(C.dualExcess, 1e-9);
    EXPECT_NEAR(C.meanDrift, 0, 1e-9);
    // The reference must converge on its own first; otherwise a slow reference would look like an
    // error of the taut string.
    tvtest::Reference R = tvtest::solveDual(y, tvtest::tv1Problem(n, lambda, 1), 1e-12, 200000);
    ASSERT_LT(R.gap, 1e-9 * std::max(1.0, double(n))) << "reference did not converge";
    // ||x - x*||^2 <= 2 * gap of the reference.
    EXPECT_LT(tvtest::maxAbsDiff(x, R.x), std::sqrt(2 * std::max(R.gap, 0.0)) + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TV1AgainstReference,
                         testing::Values(LengthCase{1, 0.5}, LengthCase{2, 0.3},
                                         LengthCase{3, 0.2}, LengthCase{17, 0.4},
                                         LengthCase{100, 0.1}, LengthCase{100, 2.0},
                                         LengthCase{1000, 0.5}, LengthCase{10000, 0.3}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so lambda
                             // is written times ten: 0.5 becomes lam5. This also keeps the two
                             // cases of length 100 apart, as lam1 and lam20.
                             return "n" + std::to_string(info.param.n) + "_lam" +
                                    std::to_string(int(info.param.lambda * 10));
                         });

// The penalty sees only differences, so a constant shift costs nothing and the minimiser keeps the
// sum of the samples.
TEST(TV1DirectSolve, KeepsTheMean) {
    const Vec y = tvtest::randomVector(5000, 3, 4.0);
    const Vec x = tautString(y, 1.7);
    EXPECT_NEAR(std::accumulate(x.begin(), x.end(), 0.0), std::accumulate(y.begin(), y.end(), 0.0),
                1e-8);
}

// Alternating spikes make the scan restart often; a small budget sends the
// rest to the linear fallback, which must give the same string.  With
// lambda = 4 the scan needs about 2n steps, past the default n^1.05, so the
// default budget reaches the fallback too.
TEST(TV1DirectSolve, SignalsPastTheBudgetGoToTheFallbackWithTheSameResult) {
    for (int n : {50, 999, 4000}) {
        Vec y(n);
        // The signal starts 2, 3.01, -2.98: alternating signs, a slow ramp and an extra jump at
        // every seventh sample.
        for (int i = 0; i < n; ++i) y[i] = (i % 2 ? 3.0 : -3.0) + 0.01 * i + (i % 7 == 0 ? 5 : 0);
        for (double lambda : {0.05, 0.8, 4.0}) {
            Vec exact(n), handed(n), early(n);
            TV1_directSolveBudget(y.data(), n, lambda, exact.data(), 3.0);   // never falls back
            TV1_directSolveBudget(y.data(), n, lambda, handed.data(), 0.3);  // falls back early
            // For n = 4000 the default n^1.05 is about 1.51 n, short of the roughly 2n steps that
            // lambda = 4 takes.
            TV1_directSolve(y.data(), n, lambda, early.data());
            EXPECT_LT(tvtest::maxAbsDiff(exact, handed), 1e-9) << n << " " << lambda;
            EXPECT_LT(tvtest::maxAbsDiff(exact, early), 1e-9) << n << " " << lambda;
            EXPECT_LT(tvtest::certifyTV1(y, handed, lambda, 1).gap, 1e-8 * n);
        }
    }
}

// Entering with dual height h is the problem whose first sample is y_0 - h.
TEST(TV1SegmentFallback, SolvesTheSegmentForEitherEntryHeight) {
    for (int n : {1, 2, 5, 300, 3000}) {
        const Vec y = tvtest::randomVector(n, 77 + n, 2.0);
        for (double lambda : {0.0, 0.2, 1.5}) {
            for (double sign : {-1.0, 1.0}) {
                const double offset = sign * lambda;
                Vec x(n), shifted(y);
                // The certificate is taken on this shifted signal; measured against y itself, the
                // sum of x would be off by the entry height.
                shifted[0] -= offset;
                ASSERT_EQ(TV1_segmentFallback(y.data(), n, lambda, x.data(), offset), 1);
                tvtest::Certificate C = tvtest::certifyTV1(shifted, x, lambda, 1);
                EXPECT_LT(C.gap, 1e-9 * n) << n << " " << lambda << " " << offset;
                EXPECT_LT(C.dualExcess, 1e-9);
                EXPECT_NEAR(C.meanDrift, 0, 1e-9);
            }
        }
    }
}

TEST(TV1wDirectSolve, EqualWeightsGiveTheUnweightedString) {
    for (int n : {2, 31, 2000}) {
        const Vec y = tvtest::randomVector(n, 9 + n);
        // There is one weight per neighbouring pair, so n - 1 of them.
        const Vec w(n - 1, 0.37);
        Vec x(n);
        ASSERT_EQ(TV1w_directSolve(y.data(), w.data(), x.data(), n), 1);
        EXPECT_LT(tvtest::maxAbsDiff(x, tautString(y, 0.37)), 1e-12);
    }
}

// A single sample has no neighbouring pair, so the weights may be null.
TEST(TV1wDirectSolve, OneSampleReadsNoWeight) {
    const double y = 3.25;
    double x = 0;
    EXPECT_EQ(TV1w_directSolve(&y, nullptr, &x, 1), 1);
    EXPECT_EQ(x, 3.25);
}

TEST(TV1wDirectSolve, RandomWeightsAreOptimalAndMatchTheSlowSolve) {
    for (int n : {2, 3, 20, 500, 10000}) {
        const Vec y = tvtest::randomVector(n, 500 + n);
        Vec w = tvtest::randomVector(n - 1, 600 + n);
        // A zero weight cuts the signal into parts that do not influence each other. With 20
        // samples, weights 3 and 14 are zero; lengths 2 and 3 get none. The absolute value keeps
        // the other weights from being negative.
        for (size_t i = 0; i < w.size(); ++i) w[i] = i % 11 == 3 ? 0.0 : std::fabs(w[i]) * 0.5;
        Vec x(n);
        ASSERT_EQ(TV1w_directSolve(y.data(), w.data(), x.data(), n), 1);
        tvtest::Certificate C = tvtest::certifyTV1Weighted(y, x, w);
        EXPECT_LT(C.gap, 1e-9 * n) << n;
        EXPECT_LT(C.dualExcess, 1e-9) << n;
        EXPECT_NEAR(C.meanDrift, 0, 1e-9);
        tvtest::Reference R = tvtest::solveDual(y, tvtest::tv1WeightedProblem(w), 1e-12, 200000);
        ASSERT_LT(R.gap, 1e-9 * n) << "reference did not converge";
        EXPECT_LT(tvtest::maxAbsDiff(x, R.x), std::sqrt(2 * std::max(R.gap, 0.0)) + 1e-9) << n;
    }
}

TEST(TVopt, RefusesOrdersBelowOneAndLeavesTheInputInX) {
    const Vec y = {1, 4, 2};
    // Starting from NaN shows that the refusal really writes x, so a caller that ignores the
    // return value still gets its input back.
    Vec x(3, NAN);
    double info[3] = {0, 0, 0};
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  EXPECT_EQ(TVopt(y.data(), 1, x.data(), info, 3, 0.5, nullptr), 0);
              }),
              "TVopt: TV only works for norms p >= 1\n");
    EXPECT_EQ(info[2], 3);
    EXPECT_EQ(x, y);
}

TEST(TVopt, DispatchesOnTheOrder) {
    const Vec y = tvtest::randomVector(40, 21);
    Vec x(40), ref(40);
    double info[3] = {7, 7, 7};
    ASSERT_EQ(TVopt(y.data(), 0.4, x.data(), info, 40, 1, nullptr), 1);
    // Exact equality is meant: the dispatcher should run the same solver with the same arguments,
    // so even rounding must agree. The same holds for orders 2 and 3 below.
    EXPECT_EQ(x, tautString(y, 0.4));
    EXPECT_EQ(info[0] + info[1] + info[2], 0.0);

    ASSERT_EQ(TVopt(y.data(), 0.4, x.data(), nullptr, 40, 2, nullptr), 1);
    more_TV2(y.data(), 0.4, ref.data(), nullptr, 40, nullptr);
    EXPECT_EQ(x, ref);

    ASSERT_EQ(TVopt(y.data(), 0.4, x.data(), nullptr, 40, 3, nullptr), 1);
    GPFW_TVp(y.data(), 0.4, ref.data(), nullptr, 40, 3, nullptr);
    EXPECT_EQ(x, ref);
}

}  // namespace
