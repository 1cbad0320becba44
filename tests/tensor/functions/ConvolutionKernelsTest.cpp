/*
 * Runs the convolutions 210, 211 and 212 and the correlations 220, 221 and 222 on small matrices
 * and checks status, shape, storage and values. The last digit picks the window of the full sum: 0
 * the part of x's size, 1 the valid part, 2 the whole. The 22x functions give what a convolution
 * with the kernel turned by 180 degrees gives. Expected values are worked by hand or come from
 * directFull, from which the tests cut the window they need. Results are expected to be stored as
 * x is, dense or sparse, whatever the storage of the kernel.
 */
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

// Direct full convolution, row-major.
Values directFull(const Values& x, int xr, int xc, const Values& k, int kr, int kc) {
    // Each extent grows by the kernel's less one: 7 x 5 with 3 x 4 gives 9 x 8. The operands need
    // extents of at least 1, since two empty ones would give -1 here.
    const int rows = xr + kr - 1, cols = xc + kc - 1;
    Values out(static_cast<std::size_t>(rows * cols), 0.0);
    for (int i = 0; i < xr; ++i)
        for (int j = 0; j < xc; ++j)
            for (int a = 0; a < kr; ++a)
                for (int b = 0; b < kc; ++b) out[(i + a) * cols + (j + b)] += x[i * xc + j] * k[a * kc + b];
    return out;
}

// Number of elements of a shape, used to fill operands; an extent of 0 makes it 0.
uint64_t count(const Dims& d) { return TensorShape(static_cast<int>(d.size()), d.data()).numel(); }

TEST(ConvolutionKernels, WorkedExamples) {
    // The full convolution is {1, 2, 3, 0, 0}, and the same window starts at (3 - 1) / 2 = 1,
    // which leaves {2, 3, 0}. For 220 the kernel turns into {0, 0, 1}, the full sum is {0, 0, 1,
    // 2, 3}, and the same window holds {0, 1, 2}.
    Tensor x = dense({1, 3}, {1, 2, 3}), k = dense({1, 3}, {1, 0, 0});
    Tensor out;
    ASSERT_EQ(evalFn(210, {&x, &k}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{2, 3, 0}));
    ASSERT_EQ(evalFn(220, {&x, &k}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{0, 1, 2}));
    Tensor x2 = dense({1, 2}, {1, 0}), k2 = dense({1, 2}, {1, 2});
    ASSERT_EQ(evalFn(222, {&x2, &k2}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{2, 1, 0}));
}

TEST(ConvolutionKernels, ValidModeShapes) {
    Tensor x55 = dense({5, 5}, Values(25, 1.0)), k33 = dense({3, 3}, Values(9, 1.0));
    Tensor x25 = dense({2, 5}, Values(10, 1.0)), x22 = dense({2, 2}, {1, 2, 3, 4});
    Tensor out;
    ASSERT_EQ(evalFn(211, {&x55, &k33}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{3, 3}));
    expectValues(elements(out), Values(9, 9.0));
    // The kernel is larger in rows (3 > 2) but smaller in columns (3 < 5), so neither operand lies
    // inside the other and the valid mode refuses the pair.
    EXPECT_EQ(evalFn(211, {&x25, &k33}, out), SHAPE_MISMATCHED);
    // A kernel larger in both extents: the middle of the full result.
    ASSERT_EQ(evalFn(211, {&x22, &k33}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{2, 2}));
    // The result has |2 - 3| + 1 = 2 rows and columns, and at each position all four elements of x
    // lie under the kernel of ones: 1 + 2 + 3 + 4 = 10.
    expectValues(elements(out), Values(4, 10.0));
}

TEST(ConvolutionKernels, AgreesWithTheDirectSumOnRandomData) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1);
    // The four extents differ, so a mix-up of rows with columns or of x with k shows, and kc is
    // even, so the rounding of the same window's start is exercised.
    const int xr = 7, xc = 5, kr = 3, kc = 4;
    Values xv(xr * xc), kv(kr * kc);
    for (double& v : xv) v = u(rng);
    for (double& v : kv) v = u(rng);
    Tensor x = dense({xr, xc}, xv), k = dense({kr, kc}, kv);
    Tensor out;
    ASSERT_EQ(evalFn(212, {&x, &k}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{xr + kr - 1, xc + kc - 1}));
    expectValues(elements(out), directFull(xv, xr, xc, kv, kr, kc), 1e-9);
    // same and valid are windows of the full result.
    const Values full = elements(out);
    const int cols = xc + kc - 1;
    ASSERT_EQ(evalFn(210, {&x, &k}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{xr, xc}));
    const Values same = elements(out);
    // The same window starts at ((3 - 1) / 2, (4 - 1) / 2) = (1, 1). The comparison is exact:
    // whatever the mode, a position's products must be added in a way that rounds alike.
    for (int i = 0; i < xr; ++i)
        for (int j = 0; j < xc; ++j) EXPECT_EQ(same[i * xc + j], full[(i + 1) * cols + (j + 1)]);
    ASSERT_EQ(evalFn(211, {&x, &k}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{5, 2}));
    const Values valid = elements(out);
    // The valid window starts at (kr - 1, kc - 1) = (2, 3), the first position where the whole
    // kernel overlaps x, and has 7 - 3 + 1 = 5 rows and 5 - 4 + 1 = 2 columns.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(valid[i * 2 + j], full[(i + 2) * cols + (j + 3)]);
}

TEST(ConvolutionKernels, StorageFollowsXAndZerosAreNotStored) {
    // The single 1 at (0, 0) copies the kernel into the corner of the 4 x 4 result: 1 at index 0
    // and 2 at index 5. The products with the kernel's two zeros must not become entries, hence
    // nnz 2.
    Tensor x = sparse({3, 3}, {0}, {1.0}), k = dense({2, 2}, {1, 0, 0, 2});
    Tensor out;
    ASSERT_EQ(evalFn(212, {&x, &k}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    EXPECT_EQ(out.sparse()->nnz(), 2u);
    expectValues(elements(out), {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Tensor xd = dense({2, 2}, {1, 2, 3, 4}), ks = sparse({1, 2}, {0, 1}, {1.0, 1.0});
    ASSERT_EQ(evalFn(212, {&xd, &ks}, out), OKAY);
    EXPECT_TRUE(out.isDense());
    expectValues(elements(out), {1, 3, 2, 3, 7, 4});
}

TEST(ConvolutionKernels, CorrelationLeavesTheCallersKernelAlone) {
    Tensor x = dense({2, 2}, {1, 2, 3, 4});
    Tensor k = dense({1, 2}, {1, 2});
    Tensor ks = sparse({1, 2}, {0, 1}, {1.0, 2.0});
    for (Tensor* kernel : {&k, &ks}) {
        // functionEval is called with a vector of the test's own, so that the test can see
        // afterwards whether the argument slot was redirected to a turned copy.
        std::vector<Tensor*> args{&x, kernel};
        Tensor out;
        ASSERT_EQ(functionEval(222, args, out), OKAY);
        expectValues(elements(out), {2, 5, 2, 6, 11, 4});
        EXPECT_EQ(args[1], kernel);
        EXPECT_EQ(elements(*kernel), (Values{1, 2}));
        if (!kernel->isDense()) {
            // elements() places entries by index, so it could hide entries left in reversed order;
            // the first stored index is checked as well.
            EXPECT_EQ(kernel->sparse()->indexAt(0), 0u);
        }
    }
}

TEST(ConvolutionKernels, RoundingNoiseIsCleaned) {
    Tensor x = dense({1, 2}, {1e-10, 0.1}), k = dense({1, 1}, {1});
    Tensor out;
    ASSERT_EQ(evalFn(212, {&x, &k}, out), OKAY);
    const Values e = elements(out);
    // With the kernel {1} the sums are x itself; 1e-10 beside 0.1 has to come out as exactly 0,
    // while 0.1 stays.
    EXPECT_EQ(e[0], 0.0);
    EXPECT_NEAR(e[1], 0.1, 1e-15);
    Tensor xi = dense({3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}), ki = dense({3, 3}, {3, 1, 4, 1, 5, 9, 2, 6, 5});
    ASSERT_EQ(evalFn(212, {&xi, &ki}, out), OKAY);
    expectValues(elements(out), directFull(elements(xi), 3, 3, elements(ki), 3, 3), 1e-12);
}

TEST(ConvolutionKernels, EmptyExtentsGiveZerosOfTheResultShape) {
    struct Row {
        int32_t id;
        Dims x, k, result;
    };
    // The usual extent formulas hold with 0 put in, cut at 0 from below. Full: 0 + 2 - 1 = 1 by 3
    // + 2 - 1 = 4, and 0 + 0 - 1 gives 0. Valid: |0 - 0| + 1 = 1 by |5 - 3| + 1 = 3.
    const std::vector<Row> rows = {
        {212, {0, 3}, {2, 2}, {1, 4}}, {222, {0, 0}, {0, 0}, {0, 0}}, {210, {2, 0}, {3, 3}, {2, 0}},
        {220, {2, 2}, {0, 3}, {2, 2}}, {211, {0, 5}, {0, 3}, {1, 3}}, {221, {3, 0}, {3, 0}, {1, 1}},
        {212, {2, 2}, {1, 0}, {2, 1}},
    };
    for (const Row& r : rows) {
        for (bool denseX : {true, false}) {
            SCOPED_TRACE(r.id);
            Tensor x = dense(r.x, Values(count(r.x), 1.0)), k = dense(r.k, Values(count(r.k), 1.0));
            if (!denseX) x = toSparse(x);
            Tensor out;
            ASSERT_EQ(evalFn(r.id, {&x, &k}, out), OKAY);
            EXPECT_EQ(dimsOf(out), r.result);
            EXPECT_EQ(out.isDense(), denseX);
            for (double v : elements(out)) EXPECT_EQ(v, 0.0);
        }
    }
}

// The window of the full sum that each mode keeps, for the 3 x 3 operands
// below: full all 5 x 5, same the middle 3 x 3, valid the centre.
struct ModeWindow {
    int32_t id;
    bool correlation;
    // The operands are square, so the same start and length serve for the columns.
    int row0, rows;
};

// The full sum by its definition, every product formed (so 0 * NaN is NaN
// as in IEEE arithmetic); a correlation turns the kernel by 180 degrees.
Values referenceWindow(const Values& x, const Values& k, const ModeWindow& m) {
    Values turned = k;
    if (m.correlation) turned.assign(k.rbegin(), k.rend());
    const Values full = directFull(x, 3, 3, turned, 3, 3);
    Values out;
    // Reversing the row-major values above is the 180 degree turn. The 5 below is the full sum's
    // row length, 3 + 3 - 1.
    for (int i = m.row0; i < m.row0 + m.rows; ++i)
        for (int j = m.row0; j < m.row0 + m.rows; ++j) out.push_back(full[static_cast<std::size_t>(i * 5 + j)]);
    return out;
}

// A NaN (or an infinity meeting a zero) in either operand reaches every
// output whose sum it enters, whichever operand is stored sparsely and
// whichever weights are zero.
TEST(ConvolutionKernels, ANonFiniteValueReachesEveryOutputItTouchesInEitherStorage) {
    const std::vector<ModeWindow> modes = {{210, false, 1, 3}, {211, false, 2, 1}, {212, false, 0, 5},
                                           {220, true, 1, 3},  {221, true, 2, 1},  {222, true, 0, 5}};
    // Zeros in both operands, so that the bad value meets zero weights and
    // zero elements.
    const Values xBase = {1.5, 0, 2, 0, -1, 3, 4, 0, 0.5};
    const Values kBase = {0, 2, 0, 1, 0, -3, 0, 0.25, 0};
    const double bad[] = {std::nan(""), kInf};
    for (const ModeWindow& mode : modes)
        for (double b : bad)
            for (int at = 0; at < 18; ++at) {
                // Positions 0 to 8 put the bad value into x, 9 to 17 into the kernel; the other
                // operand keeps its base values.
                Values xv = xBase, kv = kBase;
                (at < 9 ? xv : kv)[static_cast<std::size_t>(at % 9)] = b;
                const Values want = referenceWindow(xv, kv, mode);
                for (int storage = 0; storage < 4; ++storage) {
                    SCOPED_TRACE(std::to_string(mode.id) + (at < 9 ? " x" : " kernel") + " element " +
                                 std::to_string(at % 9) + " holds " + std::to_string(b) + ", storage " +
                                 std::to_string(storage));
                    Tensor x = dense({3, 3}, xv), k = dense({3, 3}, kv);
                    // Bit 0 of storage makes x sparse and bit 1 the kernel, so 0 to 3 cover the
                    // four pairings against one and the same expected window.
                    if (storage & 1) x = toSparse(x);
                    if (storage & 2) k = toSparse(k);
                    Tensor out;
                    ASSERT_EQ(evalFn(mode.id, {&x, &k}, out), OKAY);
                    expectValues(elements(out), want, 1e-12);
                }
            }
}

// A vector is refused in either position; it is not read as a matrix of one row.
TEST(ConvolutionKernels, ArgumentsMustBeMatrices) {
    Tensor v = dense({3}, {1, 2, 3}), m = dense({2, 2}, {1, 2, 3, 4});
    Tensor out;
    for (int32_t id : {210, 211, 212, 220, 221, 222}) {
        EXPECT_EQ(evalFn(id, {&v, &m}, out), SHAPE_MISMATCHED);
        EXPECT_EQ(evalFn(id, {&m, &v}, out), SHAPE_MISMATCHED);
    }
}

}  // namespace
