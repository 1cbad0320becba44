// The direct and the Fourier route of conv2d/corr2d against a brute-force
// sum, over a table of sizes, modes and kernels.
#include <cmath>
#include <limits>
#include <random>

#include "KernelTestUtil.h"
#include "tensor/kernels/ConvRoutes.h"

namespace {

using namespace kerneltest;
using kernels::ConvRoute;
using kernels::ConvWindow;

enum Mode { Full, Same, Valid };

struct Case {
    int xr, xc, kr, kc;
    Mode mode;
    bool correlate;
    bool sparseX, sparseK;
    double density;  // share of non-zero elements
};

int32_t functionId(const Case& c) {
    const int32_t base = c.correlate ? 220 : 210;
    return base + (c.mode == Same ? 0 : c.mode == Valid ? 1 : 2);
}

ConvWindow windowOf(const Case& c) {
    const int m = c.correlate ? 1 : 0;
    switch (c.mode) {
        case Full: return {0, std::max(0, c.xr + c.kr - 1), 0, std::max(0, c.xc + c.kc - 1)};
        case Same: return {(c.kr - 1 + m) / 2, c.xr, (c.kc - 1 + m) / 2, c.xc};
        case Valid:
        default:
            return {std::min(c.xr, c.kr) - 1, std::abs(c.xr - c.kr) + 1, std::min(c.xc, c.kc) - 1,
                    std::abs(c.xc - c.kc) + 1};
    }
}

Values randomMatrix(int rows, int cols, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1), keep(0, 1);
    Values v(static_cast<std::size_t>(rows) * cols, 0.0);
    for (double& e : v)
        if (keep(rng) < density) e = u(rng);
    return v;
}

// F(i, j) = sum of x(i - a, j - b) k(a, b) over the terms that exist, and the
// sum of the magnitudes of those terms.
struct Reference {
    Values values;
    double scale = 0;  // largest magnitude sum over the window
};

Reference reference(const Values& x, int xr, int xc, const Values& k, int kr, int kc, const ConvWindow& w) {
    Reference ref;
    for (int io = 0; io < w.rows; ++io)
        for (int jo = 0; jo < w.cols; ++jo) {
            const int i = w.row0 + io, j = w.col0 + jo;
            double s = 0, a = 0;
            for (int p = 0; p < kr; ++p)
                for (int q = 0; q < kc; ++q) {
                    const int si = i - p, sj = j - q;
                    if (si < 0 || si >= xr || sj < 0 || sj >= xc) continue;
                    s += x[si * xc + sj] * k[p * kc + q];
                    a += std::fabs(x[si * xc + sj] * k[p * kc + q]);
                }
            ref.values.push_back(s);
            ref.scale = std::max(ref.scale, a);
        }
    return ref;
}

// Rounding differs between the routes; 1e-12 relative to the largest
// magnitude of the window's sums.
void expectMatches(const Tensor& out, const Reference& ref, bool denseX) {
    EXPECT_EQ(out.isDense(), denseX);
    const Values got = elements(out);
    ASSERT_EQ(got.size(), ref.values.size());
    const double tol = 1e-12 * std::max(ref.scale, 1e-300);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref.values[i], tol) << "element " << i;
    if (!denseX)
        for (uint64_t e = 0; e < out.sparse()->nnz(); ++e) {
            EXPECT_NE(out.sparse()->valueAt(e), 0.0);
        }
}

const std::vector<Case> kCases = {
    // extents 1
    {1, 1, 1, 1, Full, false, false, false, 1.0},
    {1, 7, 1, 3, Same, true, false, false, 1.0},
    {6, 1, 4, 1, Valid, false, false, false, 1.0},
    {1, 1, 5, 4, Same, false, false, false, 1.0},
    // odd and even kernels, all modes
    {9, 8, 3, 3, Same, false, false, false, 1.0},
    {9, 8, 4, 2, Same, true, false, false, 1.0},
    {9, 8, 4, 2, Full, false, false, false, 1.0},
    {9, 8, 5, 6, Valid, true, false, false, 1.0},
    {3, 2, 5, 6, Valid, false, false, false, 1.0},
    {4, 4, 4, 4, Valid, true, false, false, 1.0},
    // kernels larger than x in one extent
    {5, 12, 9, 3, Same, false, false, false, 1.0},
    {5, 12, 9, 3, Full, true, false, false, 1.0},
    // sparse x, sparse kernel, sparse both, kernels with zeros
    {40, 30, 5, 5, Same, false, true, false, 0.02},
    {40, 30, 5, 5, Full, true, true, false, 0.3},
    {40, 30, 7, 6, Valid, false, false, true, 0.2},
    {25, 25, 4, 4, Same, true, true, true, 0.1},
    // sizes where the transform wins, smooth and not
    {64, 64, 31, 31, Same, false, false, false, 1.0},
    {67, 61, 33, 29, Full, true, false, false, 1.0},
    {70, 97, 45, 51, Valid, false, false, false, 1.0},
    {97, 70, 20, 64, Same, true, true, false, 0.5},
};

Tensor matrixTensor(int rows, int cols, const Values& v, bool sparse) {
    Tensor t = dense({rows, cols}, v);
    if (sparse) return toSparse(t);
    return t;
}

TEST(ConvRoutes, EveryRouteAgreesWithTheDirectSum) {
    unsigned seed = 1;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.xr << "x" << c.xc << " k " << c.kr << "x" << c.kc << " mode "
                                        << c.mode << (c.correlate ? " corr" : " conv"));
        const Values xv = randomMatrix(c.xr, c.xc, c.sparseX ? c.density : 1.0, seed++);
        Values kv = randomMatrix(c.kr, c.kc, c.sparseK ? c.density : 1.0, seed++);
        Tensor x = matrixTensor(c.xr, c.xc, xv, c.sparseX), k = matrixTensor(c.kr, c.kc, kv, c.sparseK);
        Values turned(kv.rbegin(), kv.rend());
        const ConvWindow w = windowOf(c);
        const Reference ref = reference(xv, c.xr, c.xc, c.correlate ? turned : kv, c.kr, c.kc, w);

        Tensor out;
        ASSERT_EQ(evalFn(functionId(c), {&x, &k}, out), OKAY);
        ASSERT_EQ(dimsOf(out), (Dims{w.rows, w.cols}));
        expectMatches(out, ref, !c.sparseX);

        Tensor kk = matrixTensor(c.kr, c.kc, c.correlate ? turned : kv, c.sparseK);
        for (ConvRoute route : {ConvRoute::Direct, ConvRoute::Fourier}) {
            SCOPED_TRACE(route == ConvRoute::Direct ? "direct" : "fourier");
            Tensor forced;
            ASSERT_EQ(kernels::conv2dWindow(x, kk, w, forced, route), OKAY);
            expectMatches(forced, ref, !c.sparseX);
        }
    }
}

// The kernel's spectrum is kept between calls: a different kernel of the
// same size, or the same kernel on other data, must not see a stale one.
TEST(ConvRoutes, KeptKernelSpectrumFollowsTheKernel) {
    const int n = 48, m = 9;
    const ConvWindow w{(m - 1) / 2, n, (m - 1) / 2, n};
    Values xv = randomMatrix(n, n, 1.0, 7);
    for (unsigned round = 0; round < 4; ++round) {
        Values kv = randomMatrix(m, m, 1.0, 100 + round / 2);  // rounds 0, 1 and 2, 3 share a kernel
        if (round % 2) xv = randomMatrix(n, n, 1.0, 200 + round);
        Tensor x = dense({n, n}, xv), k = dense({m, m}, kv);
        Tensor out;
        ASSERT_EQ(kernels::conv2dWindow(x, k, w, out, ConvRoute::Fourier), OKAY);
        expectMatches(out, reference(xv, n, n, kv, m, m, w), true);
    }
}

// Integer data: the direct route's sums are exact; the transform's are
// within rounding.
TEST(ConvRoutes, IntegerDataGivesExactIntegersOnTheDirectRoute) {
    const int n = 40, m = 7;
    Values xv(n * n), kv(m * m);
    for (int i = 0; i < n * n; ++i) xv[i] = (i * 7919) % 13 - 6;
    for (int i = 0; i < m * m; ++i) kv[i] = (i * 31) % 5 - 2;
    Tensor x = dense({n, n}, xv), k = dense({m, m}, kv);
    const ConvWindow w{0, n + m - 1, 0, n + m - 1};
    const Reference ref = reference(xv, n, n, kv, m, m, w);
    for (ConvRoute route : {ConvRoute::Direct, ConvRoute::Fourier}) {
        Tensor out;
        ASSERT_EQ(kernels::conv2dWindow(x, k, w, out, route), OKAY);
        if (route == ConvRoute::Direct)
            EXPECT_EQ(elements(out), ref.values);
        else
            expectMatches(out, ref, true);
    }
}

// A non-finite value takes the direct route and reaches only the positions
// whose sums contain it.
TEST(ConvRoutes, InfinityStaysLocal) {
    const int n = 64, m = 31;
    Values xv = randomMatrix(n, n, 1.0, 3), kv = randomMatrix(m, m, 1.0, 4);
    xv[0] = std::numeric_limits<double>::infinity();
    Tensor x = dense({n, n}, xv), k = dense({m, m}, kv);
    const ConvWindow w{(m - 1) / 2, n, (m - 1) / 2, n};
    EXPECT_EQ(kernels::chooseConvRoute(x, k, w), ConvRoute::Direct);
    Tensor out;
    ASSERT_EQ(evalFn(210, {&x, &k}, out), OKAY);
    const Values e = elements(out);
    // Output (i, j) sums x over rows i + 15 - 30 .. i + 15, so x(0, 0) reaches
    // rows and columns up to 15.
    EXPECT_TRUE(std::isinf(e[0]));
    EXPECT_TRUE(std::isfinite(e[16 * n + 16]));
    EXPECT_TRUE(std::isfinite(e[n * n - 1]));
}

TEST(ConvRoutes, CostModelPrefersDirectForSmallAndFourierForLargeKernels) {
    Values xv = randomMatrix(256, 256, 1.0, 5);
    Tensor x = dense({256, 256}, xv);
    for (int m : {3, 9, 64}) {
        Values kv = randomMatrix(m, m, 1.0, 6);
        Tensor k = dense({m, m}, kv);
        const ConvWindow w{(m - 1) / 2, 256, (m - 1) / 2, 256};
        EXPECT_EQ(kernels::chooseConvRoute(x, k, w), m <= 9 ? ConvRoute::Direct : ConvRoute::Fourier) << m;
    }
}

TEST(ConvRoutes, SmoothLengths) {
    struct Row {
        int n;
        bool four;
        int smooth;
    };
    for (const Row& r : std::vector<Row>{{1, false, 1}, {7, false, 8}, {11, false, 12}, {97, false, 100},
                                         {1, true, 4}, {13, true, 16}, {1087, true, 1152}, {1025, false, 1080}})
        EXPECT_EQ(kernels::smoothLength(r.n, r.four), r.smooth) << r.n;
}

}  // namespace
