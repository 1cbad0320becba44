// Imaging models through the exports: total-variation denoising (isotropic
// and anisotropic) and deconvolution with a small blur, each solved with
// tight termination options and checked against the independent reference
// optima of ImagingReference.h; "objval" must be the model's own value at
// the returned point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ImagingReference.h"
#include "SolveTestSupport.h"

namespace {

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunConv2dSame = 210;
constexpr int32_t kFunTV2D = 223;
constexpr int32_t kFunConv2dValid = 211;
constexpr int32_t kFunConv2dFull = 212;
constexpr int32_t kFunCorr2dSame = 220;
constexpr int32_t kFunCorr2dValid = 221;
constexpr int32_t kFunCorr2dFull = 222;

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

// ---- every convolution mode of a data term ----

// The window [r0, r0 + rows) x [c0, c0 + cols) of the full convolution of
// the m x n matrix x with the kr x kc kernel k, all row-major, and the
// matrix of that map (rows * cols x m * n).
struct ConvMap {
    int m, n, kr, kc, r0, rows, c0, cols;
    Image k;

    Image matrix() const {
        Image a(std::size_t(rows) * cols * m * n, 0.0);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                for (int p = 0; p < kr; ++p)
                    for (int q = 0; q < kc; ++q) {
                        const int si = i + r0 - p, sj = j + c0 - q;
                        if (si < 0 || si >= m || sj < 0 || sj >= n) continue;
                        const std::size_t row = std::size_t(i) * cols + j, col = std::size_t(si) * n + sj;
                        a[row * m * n + col] += k[std::size_t(p) * kc + q];
                    }
        return a;
    }
};

// The map of each built-in: correlation is convolution with the kernel
// turned by 180 degrees, whose central part starts half a kernel later.
ConvMap convMap(int32_t fun, int m, int n, const Image& k, int kr, int kc) {
    const bool corr = fun == kFunCorr2dSame || fun == kFunCorr2dValid || fun == kFunCorr2dFull;
    Image used = k;
    if (corr) std::reverse(used.begin(), used.end());
    if (fun == kFunConv2dSame || fun == kFunCorr2dSame) {
        const int h = corr ? 1 : 0;
        return {m, n, kr, kc, (kr - 1 + h) / 2, m, (kc - 1 + h) / 2, n, used};
    }
    if (fun == kFunConv2dValid || fun == kFunCorr2dValid)
        return {m, n, kr, kc, kr - 1, m - kr + 1, kc - 1, n - kc + 1, used};
    return {m, n, kr, kc, 0, m + kr - 1, 0, n + kc - 1, used};
}

// x solving (A^T A + I) x = A^T b, by Gaussian elimination.
Image ridgeSolution(const Image& a, const Image& b, std::size_t unknowns) {
    const std::size_t rows = b.size(), u = unknowns;
    Image h(u * (u + 1), 0.0);
    for (std::size_t i = 0; i < u; ++i) {
        for (std::size_t j = 0; j < u; ++j) {
            double s = i == j ? 1.0 : 0.0;
            for (std::size_t r = 0; r < rows; ++r) s += a[r * u + i] * a[r * u + j];
            h[i * (u + 1) + j] = s;
        }
        for (std::size_t r = 0; r < rows; ++r) h[i * (u + 1) + u] += a[r * u + i] * b[r];
    }
    for (std::size_t c = 0; c < u; ++c)
        for (std::size_t r = c + 1; r < u; ++r) {
            const double f = h[r * (u + 1) + c] / h[c * (u + 1) + c];
            for (std::size_t j = c; j <= u; ++j) h[r * (u + 1) + j] -= f * h[c * (u + 1) + j];
        }
    Image x(u, 0.0);
    for (std::size_t c = u; c-- > 0;) {
        double s = h[c * (u + 1) + u];
        for (std::size_t j = c + 1; j < u; ++j) s -= h[c * (u + 1) + j] * x[j];
        x[c] = s / h[c * (u + 1) + c];
    }
    return x;
}

double ridgeObjective(const Image& a, const Image& b, const Image& x) {
    double s = 0.0;
    for (std::size_t r = 0; r < b.size(); ++r) {
        double e = -b[r];
        for (std::size_t j = 0; j < x.size(); ++j) e += a[r * x.size() + j] * x[j];
        s += 0.5 * e * e;
    }
    for (double v : x) s += 0.5 * v * v;
    return s;
}

// A kernel with no symmetry and a non-square image: a transposed or
// unturned kernel, or a window off by one, changes the optimum.
TEST_F(ImagingSolve, EveryConvolutionModeOfADataTermReachesTheRidgeOptimum) {
    const int rows = 6, cols = 5, kr = 2, kc = 3;
    const Image k = {1.0, 0.5, -0.25, 0.3, 0.8, 0.1};
    for (const int32_t fun :
         {kFunConv2dSame, kFunConv2dValid, kFunConv2dFull, kFunCorr2dSame, kFunCorr2dValid, kFunCorr2dFull}) {
        SCOPED_TRACE(testing::Message() << "function " << fun);
        zorv_destroy(m);
        const ConvMap map = convMap(fun, rows, cols, k, kr, kc);
        const Image b = noisyBlocks(map.rows, map.cols, 11);
        ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(zorv_set_int_opt(m, "solver_verbosity_level", 3), 0);
        ASSERT_EQ(zorv_set_int_opt(m, "zorv_max_iteration", 20000), 0);
        tightTermination();
        x = var({rows, cols});
        int32_t blurred = -1;
        ASSERT_EQ(zorv_add_binary_fun(m, fun, x, ZORV_KIND_V, dense({kr, kc}, k), ZORV_KIND_D, &blurred), 0);
        const Image zeros(std::size_t(rows) * cols, 0.0);
        objective(add(halfSquares(blurred, ZORV_KIND_E, map.rows, map.cols, b), ZORV_KIND_E,
                      halfSquares(x, ZORV_KIND_V, rows, cols, zeros), ZORV_KIND_E));
        const Result res = optimize();
        ASSERT_EQ(res.code, 0) << res.message;
        EXPECT_EQ(res.status, 1);
        const Image a = map.matrix();
        const Image got = values(x, zeros.size());
        const double own = ridgeObjective(a, b, got);
        const double best = ridgeObjective(a, b, ridgeSolution(a, b, zeros.size()));
        EXPECT_NEAR(res.objective, own, 1e-8 * std::fabs(own));
        EXPECT_NEAR(own, best, 1e-6 * std::fabs(best));
    }
}

}  // namespace
