/*
 * Checks two solvers for total variation on images and arrays: a primal-dual method for order 1,
 * and a pass-based method that solves along the lines of each penalised dimension for orders from
 * 1 up. Iterative results are certified by pairing them with the dual point of a slow reference
 * solve, so the gap bounds their distance from the minimiser. The info array carries the iteration
 * count first, for the pass-based method the last change second, and the status third. Further
 * tests fix the iteration limits, the status rule and the refusal of bad arguments.
 */
#include "Model/ZORV/ProximalLib/tv/TV2Routines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "TVTestSupport.h"

namespace {

using tvtest::Vec;

struct ImageCase {
    int M, N;
    double lambda;
};

// The index keeps names unique and stands in for lambda, whose decimal point is not allowed in a
// test name.
std::string imageName(const testing::TestParamInfo<ImageCase>& info) {
    return std::to_string(info.param.M) + "x" + std::to_string(info.param.N) + "_" +
           std::to_string(info.index);
}

// The degenerate shapes come first: a single pixel without differences, then one row and one
// column, where only one direction carries variation.
const ImageCase kImages[] = {{1, 1, 0.5}, {1, 9, 0.3}, {8, 1, 0.3}, {6, 5, 0.2},
                             {9, 7, 0.5}, {12, 10, 0.1}};

// The reference dual certifies any candidate: P(x) - D(w_ref) bounds
// P(x) - P(x*), and ||x - x*||^2 <= 2 (P(x) - P(x*)).
struct Reference2D {
    tvtest::DualProblem P;
    tvtest::Reference R;
};

// The problem has to be built before the solve that uses it. Nothing here checks convergence, so
// callers assert on the gap of the reference before relying on it.
Reference2D referenceFor(const Vec& y, const ImageCase& c, double p) {
    Reference2D ref{tvtest::tv2Problem(c.M, c.N, c.lambda, p), {}};
    ref.R = tvtest::solveDual(y, ref.P, 1e-12, 400000);
    return ref;
}

class Kolmogorov2Image : public testing::TestWithParam<ImageCase> {};

TEST_P(Kolmogorov2Image, PrimalDualResultHasASmallGapAgainstTheSlowSolve) {
    const ImageCase c = GetParam();
    const Vec y = tvtest::randomVector(c.M * c.N, 31 + c.M * 100 + c.N);
    Vec x(y.size(), NAN);
    double info[3] = {-1, -1, -1};
    ASSERT_EQ(Kolmogorov2_TV(c.M, c.N, y.data(), c.lambda, x.data(), 2000, info), 1);
    // The count ends one past the limit when the limit is reached, hence 2001 for a limit of 2000.
    EXPECT_LE(info[0], 2001);
    EXPECT_EQ(info[1], -1);  // not written
    EXPECT_EQ(info[2], 0);
    Reference2D ref = referenceFor(y, c, 1);
    ASSERT_LT(ref.R.gap, 1e-9) << "reference did not converge";
    // The value at a feasible dual point never exceeds the minimum, so this gap can overstate the
    // error of x but not hide it.
    const double gap = tvtest::dualityGap(y, x, ref.P, ref.R.w);
    EXPECT_LT(gap, 1e-7);
    EXPECT_LT(tvtest::maxAbsDiff(x, ref.R.x), std::sqrt(2 * std::max(gap, 0.0)) + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Images, Kolmogorov2Image, testing::ValuesIn(kImages), imageName);

// Columns of length 1 carry no variation, so only the row solves act.
TEST(Kolmogorov2TV, SingleRowOrColumnIsTheOneDimensionalProblem) {
    const Vec y = tvtest::randomVector(15, 4);
    Vec ref(15);
    TV1_directSolve(y.data(), 15, 0.4, ref.data());
    for (int rows : {1, 15}) {
        Vec x(15);
        // The image is 1 x 15 or 15 x 1 over the same data. The tolerance is wide because this
        // method iterates, while the one-dimensional reference is direct.
        ASSERT_EQ(Kolmogorov2_TV(rows, 15 / rows, y.data(), 0.4, x.data(), 2000, nullptr), 1);
        EXPECT_LT(tvtest::maxAbsDiff(x, ref), 1e-5) << rows;
    }
}

TEST(Kolmogorov2TV, ZeroIterationLimitMeansTwoThousandFiveHundred) {
    const Vec y = tvtest::randomVector(12, 5);
    Vec x(12);
    double info[3] = {0, 0, 0};
    ASSERT_EQ(Kolmogorov2_TV(3, 4, y.data(), 0.3, x.data(), 0, info), 1);
    // The limit 0 is replaced by 2500, and the count is again one higher, as 8 is for the limit 7
    // below.
    EXPECT_EQ(info[0], 2501);
    ASSERT_EQ(Kolmogorov2_TV(3, 4, y.data(), 0.3, x.data(), 7, info), 1);
    EXPECT_EQ(info[0], 8);
}

TEST(Kolmogorov2TV, SizesBelowOneAreRefusedBeforeAnyWork) {
    double info[3] = {0, 0, 0};
    EXPECT_EQ(tvtest::capturedStdout([&] {
                  // The image and result are null, so touching either before the size check would
                  // crash.
                  EXPECT_EQ(Kolmogorov2_TV(0, 5, nullptr, 1, nullptr, 10, info), 0);
                  EXPECT_EQ(Kolmogorov2_TV(4, -1, nullptr, 1, nullptr, 10, info), 0);
              }),
              "Kolmogorov2_TV: sizes must be at least 1\nKolmogorov2_TV: sizes must be at least 1\n");
    EXPECT_EQ(info[2], 3);
}

// Applies the same lambda and order along both dimensions. Dimensions are numbered from 1 and,
// like the orders, passed as doubles.
int pd2(const Vec& y, Vec& x, const ImageCase& c, double p, int maxIters, double* info) {
    const double lambdas[2] = {c.lambda, c.lambda}, norms[2] = {p, p}, dims[2] = {1, 2};
    const int sizes[2] = {c.M, c.N};
    return PD2_TV(y.data(), lambdas, norms, dims, x.data(), info, sizes, 2, 2, 1, maxIters);
}

struct DykstraCase {
    ImageCase image;
    double p;
};

class PD2Image : public testing::TestWithParam<DykstraCase> {};

TEST_P(PD2Image, DykstraResultHasASmallGapAgainstTheSlowSolve) {
    const auto [c, p] = GetParam();
    const Vec y = tvtest::randomVector(c.M * c.N, 61 + c.M * 100 + c.N);
    Vec x(y.size(), NAN);
    double info[3] = {-1, -1, -1};
    // Orders other than 1 and 2 solve their lines only to a gap of 1e-5, so
    // the passes jitter at that level and the change test may never hold.
    const bool exactLines = p <= 2;
    ASSERT_EQ(pd2(y, x, c, p, exactLines ? 5000 : 300, info), 1);
    if (exactLines) {
        EXPECT_LE(info[1], 1e-6);  // stopped on the change test
    }
    Reference2D ref = referenceFor(y, c, p);
    ASSERT_LT(ref.R.gap, 1e-8) << "reference did not converge";
    const double gap = tvtest::dualityGap(y, x, ref.P, ref.R.w);
    // Line solves of order 3 carry their own error into each pass, so the bound for them is ten
    // times wider.
    EXPECT_LT(gap, exactLines ? 1e-4 : 1e-3) << "p=" << p << " gap " << gap;
    EXPECT_LT(tvtest::maxAbsDiff(x, ref.R.x), std::sqrt(2 * std::max(gap, 0.0)) + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Images, PD2Image,
                         testing::Values(DykstraCase{{6, 5, 0.2}, 1}, DykstraCase{{9, 7, 0.5}, 1},
                                         DykstraCase{{1, 9, 0.3}, 1}, DykstraCase{{6, 5, 0.3}, 2},
                                         DykstraCase{{10, 8, 0.5}, 2}, DykstraCase{{4, 3, 0.3}, 3}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The objective is strictly convex, so both methods share one minimiser. They stop by different
// rules, which is why agreement is asked only to 1e-3.
TEST(PD2TV, OrderOneAgreesWithThePrimalDualMethod) {
    const ImageCase c{10, 9, 0.25};
    const Vec y = tvtest::randomVector(90, 71);
    Vec a(90), b(90);
    ASSERT_EQ(pd2(y, a, c, 1, 5000, nullptr), 1);
    ASSERT_EQ(Kolmogorov2_TV(c.M, c.N, y.data(), c.lambda, b.data(), 2000, nullptr), 1);
    EXPECT_LT(tvtest::maxAbsDiff(a, b), 1e-3);
}

// One penalty: exactly one pass, the line-wise prox of that penalty alone;
// here on the third dimension of a 3 x 2 x 5 array, whose lines are 6 apart.
TEST(PD2TV, OnePenaltyIsOnePassOfLineSolvesAlongItsDimension) {
    const int sizes[3] = {3, 2, 5};
    const Vec y = tvtest::randomVector(30, 72);
    Vec x(30);
    // With one penalty the scalars are passed by address as arrays of length one.
    const double lambda = 0.4, norm = 1, dim = 3;
    double info[3] = {-1, -1, -1};
    ASSERT_EQ(PD2_TV(y.data(), &lambda, &norm, &dim, x.data(), info, sizes, 3, 1, 4, 0), 1);
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[2], 0);
    // The first dimension varies fastest, so lines along the third start at offsets 0 to 5 and
    // step by 3 * 2 = 6; the line for s = 2 reads elements 2, 8, 14, 20 and 26.
    for (int s = 0; s < 6; ++s) {
        Vec line(5), out(5);
        for (int k = 0; k < 5; ++k) line[k] = y[s + 6 * k];
        TV1_directSolve(line.data(), 5, lambda, out.data());
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(x[s + 6 * k], out[k], 1e-14);
    }
}

TEST(PD2TV, StatusOneMeansThirtyFivePassesWhateverTheLimit) {
    const ImageCase c{30, 30, 1.0};
    const Vec y = tvtest::randomVector(900, 73, 3.0);
    Vec x(900);
    double info[3];
    ASSERT_EQ(pd2(y, x, c, 1, 40, info), 1);
    ASSERT_GT(info[1], 1e-6) << "the image must need more than 40 passes";
    EXPECT_EQ(info[0], 40);
    EXPECT_EQ(info[2], 1);
    // This image is known from the run above to need more than 40 passes, yet a limit of 20 ends
    // with status 0. Status 0 therefore does not mean convergence; the last change in the second
    // slot tells that. A limit of 0 stands for 35 passes.
    ASSERT_EQ(pd2(y, x, c, 1, 20, info), 1);
    EXPECT_EQ(info[0], 20);
    EXPECT_EQ(info[2], 0);
    ASSERT_EQ(pd2(y, x, c, 1, 0, info), 1);
    EXPECT_EQ(info[0], 35);
    EXPECT_EQ(info[2], 1);
}

TEST(PD2TV, RefusesBadArgumentsBeforeReadingTheImage) {
    // These arrays have three entries so that the case with three penalties has a full set; the
    // two-entry arrays below go only with two penalties.
    const double l[3] = {1, 1, 1}, p[3] = {1, 1, 1}, d[3] = {1, 2, 1};
    const double half[2] = {1, 0.5}, dimBad[2] = {1, 3};
    struct Case {
        std::vector<int> sizes;
        int npen;
        const double* norms;
        const double* dims;
        const char* message;
    };
    // The product 20000 * 20000 still fits a 32-bit int, but its 3.2e9 bytes as doubles do not,
    // and it must be refused. The product 16384 * 16384 * 16 is 2^32, which would wrap to 0 in
    // 32-bit arithmetic and look harmless.
    const Case cases[] = {
        {{4, 4}, 3, p, d, "PD2_TV: this algorithm can not work with more than 2 penalties\n"},
        {{20000, 20000}, 2, p, d, "PD2_TV: size overflow\n"},
        {{16384, 16384, 16}, 2, p, d, "PD2_TV: size overflow\n"},
        {{0, 5}, 2, p, d, "PD2_TV: sizes must be at least 1\n"},
        {{5, -2}, 2, p, d, "PD2_TV: sizes must be at least 1\n"},
        {{4, 4}, 2, p, dimBad, "PD2_TV: penalised dimension out of range\n"},
        {{4, 4}, 2, half, d, "PD2_TV: TV only works for norms p >= 1\n"},
        {{4, 4}, 0, p, d, "PD2_TV: at least one penalty is needed\n"},
    };
    for (const Case& c : cases) {
        // Status starts at 0, so the 3 checked below must have been written by the refusal itself.
        double info[3] = {0, 0, 0};
        EXPECT_EQ(tvtest::capturedStdout([&] {
                      EXPECT_EQ(PD2_TV(nullptr, l, c.norms, c.dims, nullptr, info, c.sizes.data(),
                                       int(c.sizes.size()), c.npen, 1, 10),
                                0);
                  }),
                  c.message);
        EXPECT_EQ(info[2], 3) << c.message;
    }
}

}  // namespace
