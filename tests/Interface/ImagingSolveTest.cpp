// Imaging models through the exports: total-variation denoising (isotropic
// and anisotropic) and deconvolution with a small blur, each solved with
// tight termination options and checked against the independent reference
// optima of ImagingReference.h; "objval" must be the model's own value at
// the returned point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ImagingReference.h"
#include "SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunConv2dSame = 210;
constexpr int32_t kFunTV2D = 223;

using imgref::Image;

// A blocky image plus noise, row-major.
Image noisyBlocks(int r, int c, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.2);
    Image y(std::size_t(r) * c);
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) y[std::size_t(i) * c + j] = ((2 * i / r + 3 * j / c) % 2) + noise(rng);
    return y;
}

class ImagingSolve : public testing::Test, public SolveModel {
protected:
    void tightTermination() {
        ASSERT_EQ(zorv_set_double_opt(m, "termination_absolute_error_threshold", 1e-8), 0);
        ASSERT_EQ(zorv_set_double_opt(m, "termination_relative_error_threshold", 1e-8), 0);
        ASSERT_EQ(zorv_set_double_opt(m, "termination_relative_primal_dual_gap", 1e-8), 0);
    }
    // weight * tv2d(X, p).
    int32_t tv(int32_t x, int32_t kind, int p, double weight) {
        int32_t t = -1;
        EXPECT_EQ(zorv_add_binary_fun(m, kFunTV2D, x, kind, scalar(p), ZORV_KIND_D, &t), 0);
        return mul(scalar(weight), ZORV_KIND_D, t, ZORV_KIND_E);
    }
    // 0.5 * sum(square(e - target)).
    int32_t halfSquares(int32_t e, int32_t kind, int r, int c, const Image& target) {
        const int32_t d = sub(e, kind, dense({r, c}, target), ZORV_KIND_D);
        return mul(scalar(0.5), ZORV_KIND_D, sum(unary(kFunSquare, d, ZORV_KIND_E), ZORV_KIND_E), ZORV_KIND_E);
    }
    void denoisingModel(int r, int c, int p, double lambda, const Image& y) {
        x = var({r, c});
        objective(add(halfSquares(x, ZORV_KIND_V, r, c, y), ZORV_KIND_E, tv(x, ZORV_KIND_V, p, lambda), ZORV_KIND_E));
    }

    int32_t x = -1;
};

struct DenoiseCase {
    int r, c, p;
    double lambda;
};

// The 3 x 3 case first: the isotropic order used to be solved as the sum
// of line norms, so the solve minimised another function and reported a
// value that was not the model's at its point.
const DenoiseCase kDenoise[] = {{3, 3, 2, 0.3}, {16, 16, 2, 0.15}, {16, 16, 1, 0.15},
                                {32, 32, 2, 0.1}, {32, 32, 1, 0.1},  {12, 20, 2, 0.2}};

TEST_F(ImagingSolve, DenoisingReachesTheReferenceOptimumAndReportsItsOwnValue) {
    for (const DenoiseCase& k : kDenoise) {
        SCOPED_TRACE(testing::Message() << k.r << "x" << k.c << " p=" << k.p);
        zorv_destroy(m);
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zorv_set_int_opt(m, "solver_verbosity_level", 3), 0);
        ASSERT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 20000), 0);
        tightTermination();
        const Image y = k.r == 3 ? Image{0, 1, 0, 1, 2, 1, 0, 1, 3} : noisyBlocks(k.r, k.c, 5);
        denoisingModel(k.r, k.c, k.p, k.lambda, y);
        const Result res = optimize();
        ASSERT_EQ(res.code, 0) << res.message;
        EXPECT_EQ(res.status, 1);
        const Image got = values(x, y.size());
        const double own = imgref::denoiseObjective(got, y, k.r, k.c, k.p, k.lambda);
        const imgref::Denoised ref = imgref::denoise(y, k.r, k.c, k.p, k.lambda);
        const double best = imgref::denoiseObjective(ref.x, y, k.r, k.c, k.p, k.lambda);
        EXPECT_NEAR(res.objective, own, 1e-8 * std::fabs(own));
        EXPECT_NEAR(own, best, 1e-6 * std::fabs(best));
    }
}

struct DeconvCase {
    int side, p;
    double lambda;
};

// A blur whose symbol lies in [0.2, 1]: the data term is strongly convex.
const Image kBlur = {0, 0.1, 0, 0.1, 0.6, 0.1, 0, 0.1, 0};

// At 32 x 32 the blurred data term couples 1024 unknowns: a set-up step
// that read its coefficients element by element (n^2 reads) showed there.
const DeconvCase kDeconv[] = {{16, 2, 0.05}, {16, 1, 0.05}, {32, 2, 0.05}, {32, 1, 0.05}};

TEST_F(ImagingSolve, DeconvolutionReachesTheReferenceOptimum) {
    for (const DeconvCase& k : kDeconv) {
        SCOPED_TRACE(testing::Message() << k.side << " p=" << k.p);
        zorv_destroy(m);
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zorv_set_int_opt(m, "solver_verbosity_level", 3), 0);
        ASSERT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 20000), 0);
        tightTermination();
        const int n = k.side;
        const Image clean = noisyBlocks(n, n, 9);
        const Image b = imgref::convSame(clean, n, n, kBlur, 3);
        x = var({n, n});
        int32_t blurred = -1;
        ASSERT_EQ(zorv_add_binary_fun(m, kFunConv2dSame, x, ZORV_KIND_V, dense({3, 3}, kBlur), ZORV_KIND_D, &blurred),
                  0);
        objective(add(halfSquares(blurred, ZORV_KIND_E, n, n, b), ZORV_KIND_E, tv(x, ZORV_KIND_V, k.p, k.lambda),
                      ZORV_KIND_E));
        const Result res = optimize();
        ASSERT_EQ(res.code, 0) << res.message;
        EXPECT_EQ(res.status, 1);
        const Image got = values(x, clean.size());
        const double own = imgref::deconvolveObjective(got, b, n, n, kBlur, 3, k.p, k.lambda);
        const Image ref = imgref::deconvolve(b, n, n, kBlur, 3, k.p, k.lambda);
        const double best = imgref::deconvolveObjective(ref, b, n, n, kBlur, 3, k.p, k.lambda);
        EXPECT_NEAR(res.objective, own, 1e-8 * std::fabs(own));
        EXPECT_NEAR(own, best, 1e-6 * std::fabs(best));
    }
}

}  // namespace
