// Convolution and correlation of linear forms: the small worked cases, the
// agreement with the tensor conv2d / corr2d kernels at random points, the
// refusal of kernels larger than X in valid mode, the trace line and the
// shape rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/linear/LinearConv2D.h"
#include "LinearTestSupport.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"
#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"

namespace {

using kp::IndexRangeList;
using kp::Linear;
using kp::LinearCoefEntry;
using kp::LinearCoefTable;
using kp::LinTerm;
using kp::Memory;
using kp::Var;
using kp::lintest::Mat;
using MatrixPtr = std::shared_ptr<trelm::Matrix>;
using ConvFn = std::function<Linear(const Linear&, const MatrixPtr&)>;

// The values are given by columns, the order DenseMat takes them in; a kernel written out by rows
// would come out transposed.
MatrixPtr kernelOf(int r, int c, std::vector<double> colMajor) {
    return std::make_shared<trelm::DenseMat<double>>(r, c, std::move(colMajor));
}

// Every element of a 3 x 3 form is 1 * x0.
Linear allOnX0(const Memory& m) {
    LinearCoefTable t;
    t.rows = 3;
    t.cols = 3;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) t.addEntry(i, j, m, 0, 1.0);
    // All nine elements read the same storage, so the products in one window fall on a single
    // coefficient and have to be summed.
    return kp::linearFromTriplets(t);
}

// Adds up all matching entries, so the answer does not depend on whether the table has merged
// them; with no match it is 0.
double coefAt(const Linear& f, int r, int c, const Memory& m, int index) {
    double sum = 0.0;
    // The loop binds to a member of the returned table, which keeps that temporary table alive
    // until the loop ends.
    for (const LinearCoefEntry& e : f.toTriplets().entries)
        if (e.row == r && e.col == c && e.memory == m && e.index == index) sum += e.value;
    return sum;
}

TEST(FormConvolution, ThreeByThreeOfOneElementGivesTheKernelSumsAndCorners) {
    const Memory xm("x", 4);
    const Linear X = allOnX0(xm);
    const MatrixPtr K = kernelOf(2, 2, {1, 3, 2, 4});  // [[1, 2], [3, 4]]
    // In valid mode the whole kernel lies inside X, so each result element gets 1 + 2 + 3 + 4 =
    // 10. Flipping the kernel does not change that sum, so convolution and correlation agree.
    for (const ConvFn& fn : {ConvFn(kp::conv2DValid), ConvFn(kp::corr2DValid)}) {
        const Linear y = fn(X, K);
        ASSERT_EQ(y.rows(), 2);
        ASSERT_EQ(y.cols(), 2);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) EXPECT_DOUBLE_EQ(coefAt(y, i, j, xm, 0), 10.0);
    }
    // Full mode gives 3 + 2 - 1 = 4 rows and columns. At a corner only one weight overlaps X:
    // convolution meets K(0, 0) = 1 at the top left and K(1, 1) = 4 at the bottom right, while
    // correlation meets them the other way round. The corners therefore show whether the kernel
    // was flipped.
    const Linear conv = kp::conv2DFull(X, K), corr = kp::corr2DFull(X, K);
    ASSERT_EQ(conv.rows(), 4);
    ASSERT_EQ(conv.cols(), 4);
    EXPECT_DOUBLE_EQ(coefAt(conv, 0, 0, xm, 0), 1.0);
    EXPECT_DOUBLE_EQ(coefAt(conv, 3, 3, xm, 0), 4.0);
    EXPECT_DOUBLE_EQ(coefAt(corr, 0, 0, xm, 0), 4.0);
    EXPECT_DOUBLE_EQ(coefAt(corr, 3, 3, xm, 0), 1.0);
}

TEST(FormConvolution, ZeroKernelWeightsLeaveNoEntries) {
    const Memory xm("x", 4);
    const Linear x(Var(xm, IndexRangeList{{1, 2}}));
    // One element against a 2 x 2 kernel gives the kernel itself as coefficients, [[1, 0], [0,
    // 2]]. The two zero weights must not leave zero entries behind, so only (0, 0) and (1, 1)
    // remain.
    const Linear y = kp::conv2DFull(x, kernelOf(2, 2, {1, 0, 0, 2}));
    const LinearCoefTable t = y.toTriplets();
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].row, 0);
    EXPECT_EQ(t.entries[0].col, 0);
    EXPECT_EQ(t.entries[1].row, 1);
    EXPECT_EQ(t.entries[1].col, 1);
    EXPECT_DOUBLE_EQ(t.entries[1].value, 2.0);
}

// The six modes, by name, form function and tensor function id.
struct ConvMode {
    const char* name;
    ConvFn fn;
    // Passed to functionEval to run the tensor kernel that corresponds to fn; the two must name
    // the same operation and mode.
    int32_t id;
    // Set for the modes that refuse a kernel larger than X.
    bool valid;
};
const ConvMode kModes[] = {
    {"conv same", kp::conv2DSame, 210, false},  {"conv valid", kp::conv2DValid, 211, true},
    {"conv full", kp::conv2DFull, 212, false},  {"corr same", kp::corr2DSame, 220, false},
    {"corr valid", kp::corr2DValid, 221, true}, {"corr full", kp::corr2DFull, 222, false},
};

// The tensor kernels evaluate the same operation on plain numbers: the
// form's value at a random point, convolved, must equal the convolved form's
// value there.
TEST(FormConvolution, FormResultsAgreeWithTheTensorKernelsAtARandomPoint) {
    struct Case {
        int R, C, kr, kc;
    };
    // Mixes square and non-square shapes, a single-weight kernel, a one-column kernel and a kernel
    // as large as X, for which valid mode leaves a single element.
    const Case cases[] = {{3, 3, 2, 2}, {4, 5, 2, 3}, {5, 4, 3, 3}, {2, 3, 1, 1}, {6, 3, 4, 1}, {3, 4, 3, 4}};
    const Memory xm("x", 40), ym("y", 40);
    const kp::lintest::Values values{{xm.key, kp::lintest::randomValues(40, 5)},
                                     {ym.key, kp::lintest::randomValues(40, 6)}};
    unsigned seed = 30;
    for (const Case& c : cases) {
        const Var x(xm, IndexRangeList{{0, static_cast<std::uint64_t>(c.R * c.C)}}, c.R, c.C);
        // Starts at storage 3, so an index computed without the view's offset reads the wrong
        // element.
        const Var y(ym, IndexRangeList{{3, 3u + static_cast<std::uint64_t>(c.R * c.C)}}, c.R, c.C);
        // Covers a scaled view, a product that mixes the rows of y, and a matrix constant. In the
        // product each element reads a whole column of y, so one storage element feeds several
        // elements of X. Braced lists are evaluated left to right, so the two seed++ have a fixed
        // order.
        Linear X(std::vector<LinTerm>{LinTerm(1.5, x), LinTerm(1.0, kp::lintest::dense(c.R, c.R, seed++), y),
                                      LinTerm(1.0, kp::lintest::dense(c.R, c.C, seed++))});
        X.constant = 0.25;
        std::vector<double> kd = kp::lintest::randomValues(static_cast<std::size_t>(c.kr * c.kc), seed++);
        // For the 1 x 1 kernel this is the only weight. The result is then zero everywhere and
        // must still have the 2 x 3 shape.
        kd[0] = 0.0;  // a zero weight must not disturb the sums
        const MatrixPtr K = kernelOf(c.kr, c.kc, kd);
        // The plain numbers that go to the tensor kernel. The form itself is convolved
        // symbolically and evaluated only afterwards.
        const Mat xv = kp::lintest::evalForm(X, values);

        // Tensors are row-major.
        std::vector<double> xRow, kRow;
        for (int i = 0; i < c.R; ++i)
            for (int j = 0; j < c.C; ++j) xRow.push_back(xv(i, j));
        // Turns the kernel from column order into row order: in a 2 x 3 kernel, element (0, 1) is
        // read from kd[2] and becomes kRow[1].
        for (int i = 0; i < c.kr; ++i)
            for (int j = 0; j < c.kc; ++j) kRow.push_back(kd[static_cast<std::size_t>(i + j * c.kr)]);
        const int xDims[2] = {c.R, c.C}, kDims[2] = {c.kr, c.kc};
        for (const ConvMode& op : kModes) {
            SCOPED_TRACE(::testing::Message() << op.name << " X " << c.R << "x" << c.C << " K " << c.kr << "x" << c.kc);
            if (op.valid && (c.kr > c.R || c.kc > c.C)) continue;
            Tensor xt = makeDenseTensor(2, xDims, xRow.data(), true);
            Tensor kt = makeDenseTensor(2, kDims, kRow.data(), true);
            Tensor out;
            std::vector<Tensor*> args{&xt, &kt};
            ASSERT_EQ(functionEval(op.id, args, out), 0);
            const std::vector<int> dims = out.dimsVector();
            // Checked before dims[0] and dims[1] are used as loop bounds and as the row stride of
            // the tensor data.
            ASSERT_EQ(dims.size(), 2u);

            const Mat got = kp::lintest::evalForm(op.fn(X, K), values);
            ASSERT_EQ(got.rows, dims[0]);
            ASSERT_EQ(got.cols, dims[1]);
            for (int i = 0; i < dims[0]; ++i)
                for (int j = 0; j < dims[1]; ++j)
                    EXPECT_NEAR(got(i, j), out.dense()->data()[static_cast<std::size_t>(i * dims[1] + j)], 1e-8)
                        << i << "," << j;
        }
    }
}

// The tensor kernel's result on the value xv of X and the column-major
// kernel kd, row-major.
std::vector<double> tensorResult(int32_t id, const Mat& xv, const std::vector<double>& kd, int kr, int kc,
                                 std::vector<int>& dims) {
    std::vector<double> xRow, kRow;
    for (int i = 0; i < xv.rows; ++i)
        for (int j = 0; j < xv.cols; ++j) xRow.push_back(xv(i, j));
    for (int i = 0; i < kr; ++i)
        for (int j = 0; j < kc; ++j) kRow.push_back(kd[static_cast<std::size_t>(i + j * kr)]);
    const int xDims[2] = {xv.rows, xv.cols}, kDims[2] = {kr, kc};
    Tensor xt = makeDenseTensor(2, xDims, xRow.data(), true);
    Tensor kt = makeDenseTensor(2, kDims, kRow.data(), true);
    Tensor out;
    std::vector<Tensor*> args{&xt, &kt};
    // A fatal assertion needs a function that returns void, so this one only records the failure
    // and goes on.
    EXPECT_EQ(functionEval(id, args, out), 0);
    dims = out.dimsVector();
    // The caller gets the odd dims along with an empty result and must check dims before it
    // indexes the vector.
    if (dims.size() != 2) return {};
    // Copies the numbers out, because the tensor that owns them ends with this function.
    return std::vector<double>(out.dense()->data(), out.dense()->data() + dims[0] * dims[1]);
}

// The form must be the very form its table rebuilds: the same terms in the
// same order, the same coefficient classes and coefficients bit for bit.
void expectTheFormItsTableRebuilds(const Linear& y) {
    // Goes from form to table to form and to table again. The first comparison covers the terms,
    // the second the entries, with exact equality and no tolerance.
    const LinearCoefTable table = y.toTriplets();
    const Linear rebuilt = kp::linearFromTriplets(table);
    kp::lintest::expectSameForm(y, rebuilt);
    const LinearCoefTable again = rebuilt.toTriplets();
    // Guards the indexing below. A failure here leaves only this helper, and the calling test
    // continues with its value checks.
    ASSERT_EQ(table.entries.size(), again.entries.size());
    for (std::size_t k = 0; k < table.entries.size(); ++k) {
        const LinearCoefEntry &a = table.entries[k], &b = again.entries[k];
        EXPECT_TRUE(a.row == b.row && a.col == b.col && a.memory == b.memory && a.index == b.index &&
                    a.value == b.value)
            << "entry " << k;
    }
}

// Forms whose elements read distinct storage are convolved without a table
// of the whole product.  The result must be the very form the table
// rebuilds, and its value the tensor kernel's.
TEST(FormConvolution, FormsOfDistinctStorageGiveTheFormTheirTableRebuilds) {
    struct Shape {
        int R, C, kr, kc;
    };
    // The last shape is large enough for the kernel's layers to be stored
    // dense.
    const Shape shapes[] = {{5, 6, 3, 3}, {4, 7, 2, 4}, {6, 5, 5, 1}, {3, 3, 3, 3}, {7, 4, 4, 5}, {24, 20, 5, 3}};
    // The largest view has 24 * 20 = 480 elements, and 485 with the slice offset of 5, so a block
    // of 500 holds every case. A larger shape needs larger blocks.
    const Memory xm("x", 500), ym("y", 500);
    const kp::lintest::Values values{{xm.key, kp::lintest::randomValues(500, 11)},
                                     {ym.key, kp::lintest::randomValues(500, 12)}};
    // The first R * C elements of a block, as an R x C view.
    auto view = [](const Memory& m, int R, int C) {
        return Var(m, IndexRangeList{{0, static_cast<std::uint64_t>(R * C)}}, R, C);
    };
    struct FormCase {
        const char* name;
        std::function<Linear(int, int)> make;
        // Whether each element of the form reads storage that no other element reads. Only then is
        // the exact comparison with the rebuilt form made.
        bool distinctStorage = true;
    };
    const FormCase forms[] = {
        {"variable", [&](int R, int C) { return Linear(view(xm, R, C)); }},
        {"slice with an offset",
         [&](int R, int C) {
             return Linear(Var(xm, IndexRangeList{{5, 5u + static_cast<std::uint64_t>(R * C)}}, R, C));
         }},
        {"transposed variable",
         [&](int R, int C) {
             // A C x R view, transposed, has the wanted R x C shape but runs through storage by
             // rows. The layers of the result then read indices in another pattern than for a
             // plain variable.
             LinTerm t(1.0, view(xm, C, R));
             t.transpose();
             return Linear(std::vector<LinTerm>{t});
         }},
        // Products of the least subnormal and a weight below 1/2 round to
        // zero and leave their layer short.
        {"variable at the least scale",
         [&](int R, int C) {
             // The values are far below the tolerance of the numeric check, so here it is the
             // exact comparison with the rebuilt form that tells right from wrong.
             return Linear(std::vector<LinTerm>{LinTerm(std::numeric_limits<double>::denorm_min(), view(xm, R, C))});
         }},
        {"two blocks and a scale",
         [&](int R, int C) {
             // y is listed before x although x was created first. A result that simply kept the
             // order of the input terms need not match the order that its table rebuilds.
             return Linear(std::vector<LinTerm>{LinTerm(-2.0, view(ym, R, C)), LinTerm(0.5, view(xm, R, C))});
         }},
        // A constant part repeats its one storage element everywhere: the
        // products are summed through the table, so only the value is
        // checked.
        {"two blocks and a constant",
         [&](int R, int C) {
             Linear X(std::vector<LinTerm>{LinTerm(-2.0, view(ym, R, C)), LinTerm(0.5, view(xm, R, C)),
                                           LinTerm(1.0, kp::lintest::dense(R, C, 3))});
             X.constant = 0.75;
             return X;
         },
         false},
    };
    unsigned seed = 40;
    for (const Shape& sh : shapes) {
        // A zero weight leaves its layer short; a kernel without one gives
        // every element all its products.
        for (const bool zeroWeight : {true, false}) {
            std::vector<double> kd = kp::lintest::randomValues(static_cast<std::size_t>(sh.kr * sh.kc), seed++);
            // Clears the second weight; the remainder keeps the index in range even for a kernel
            // with a single weight.
            if (zeroWeight) kd[1 % kd.size()] = 0.0;
            const MatrixPtr K = kernelOf(sh.kr, sh.kc, kd);
            for (const FormCase& f : forms) {
                const Linear X = f.make(sh.R, sh.C);
                // Evaluated once per form, since the six modes all start from the same X.
                const Mat xv = kp::lintest::evalForm(X, values);
                for (const ConvMode& op : kModes) {
                    SCOPED_TRACE(::testing::Message()
                                 << op.name << ", " << f.name << ", X " << sh.R << "x" << sh.C << " K " << sh.kr << "x"
                                 << sh.kc << (zeroWeight ? " with a zero weight" : ""));
                    // Valid mode raises on such a kernel instead of returning a form, so there is
                    // no result to compare.
                    if (op.valid && (sh.kr > sh.R || sh.kc > sh.C)) continue;
                    const Linear y = op.fn(X, K);
                    // The exact check comes first and the numeric one follows for every form, as a
                    // form could agree with its own table and still hold wrong coefficients.
                    if (f.distinctStorage) expectTheFormItsTableRebuilds(y);
                    std::vector<int> dims;
                    const std::vector<double> want = tensorResult(op.id, xv, kd, sh.kr, sh.kc, dims);
                    ASSERT_EQ(dims.size(), 2u);
                    const Mat got = kp::lintest::evalForm(y, values);
                    ASSERT_EQ(got.rows, dims[0]);
                    ASSERT_EQ(got.cols, dims[1]);
                    for (int i = 0; i < dims[0]; ++i)
                        for (int j = 0; j < dims[1]; ++j)
                            EXPECT_NEAR(got(i, j), want[static_cast<std::size_t>(i * dims[1] + j)], 1e-10)
                                << i << "," << j;
                }
            }
        }
    }
}

TEST(FormConvolution, ValidModeWithAKernelLargerThanXRaises) {
    const Memory xm("x", 20);
    const Linear X(Var(xm, IndexRangeList{{0, 6}}, 2, 3));
    // Each kernel exceeds the 2 x 3 form in one dimension only, 3 rows against 2 and then 4
    // columns against 3, so both dimensions have to be tested. Full and same mode accept both
    // kernels.
    for (const MatrixPtr& K : {kernelOf(3, 1, {1, 2, 3}), kernelOf(1, 4, {1, 2, 3, 4})}) {
        EXPECT_THROW(kp::conv2DValid(X, K), kp::DimConsistentException);
        EXPECT_THROW(kp::corr2DValid(X, K), kp::DimConsistentException);
        EXPECT_NO_THROW(kp::conv2DFull(X, K));
        EXPECT_NO_THROW(kp::corr2DSame(X, K));
    }
}

TEST(FormConvolution, DebugVariablePrintsTheValidModeShapes) {
    const Memory xm("x", 20);
    const Linear X(Var(xm, IndexRangeList{{0, 20}}, 4, 5));
    const MatrixPtr K = kernelOf(2, 3, {1, 2, 3, 4, 5, 6});
    ::setenv("WEXLAN_CONV2D_DEBUG", "1", 1);
    ::testing::internal::CaptureStdout();
    // Three calls but two expected lines: the full mode call prints nothing even with the variable
    // set.
    kp::conv2DValid(X, K);
    kp::corr2DValid(X, K);
    kp::conv2DFull(X, K);
    // Ends the capture, and the variable is removed before the comparison, so a mismatch cannot
    // leave the trace on for later tests.
    const std::string on = ::testing::internal::GetCapturedStdout();
    ::unsetenv("WEXLAN_CONV2D_DEBUG");
    EXPECT_EQ(on, "[conv2DValid] X=4x5 K=2x3\n[corr2DValid] X=4x5 K=2x3\n");
    ::testing::internal::CaptureStdout();
    // The earlier calls ran with tracing on, so silence here means the variable is looked up again
    // and not remembered from the first call.
    kp::conv2DValid(X, K);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ConvolutionShapes, OutputShapeFollowsModeAndStrides) {
    struct Case {
        std::vector<int> input, kernel;
        const char* mode;
        std::vector<int> strides, want;
    };
    // In the first case valid mode gives (5 - 3) / 2 + 1 = 2 per side; in the fourth, 7 - 2 + 1 =
    // 6 and 4 - 3 + 1 = 2. The result takes its first dimension from the input and its second from
    // the kernel. An empty result is the refusal: an unknown mode, an input with three dimensions,
    // a kernel too large for valid mode, a zero stride.
    const Case cases[] = {
        {{1, 3, 5, 5}, {8, 3, 3, 3}, "valid", {2, 2}, {1, 8, 2, 2}},
        {{1, 3, 5, 5}, {8, 3, 3, 3}, "same", {2, 2}, {1, 8, 5, 5}},
        {{1, 3, 5, 5}, {8, 3, 3, 3}, "full", {2, 2}, {1, 8, 3, 3}},
        {{2, 1, 7, 4}, {5, 1, 2, 3}, "valid", {1, 1}, {2, 5, 6, 2}},
        {{1, 3, 5, 5}, {8, 3, 3, 3}, "circular", {1, 1}, {}},
        {{3, 5, 5}, {8, 3, 3, 3}, "valid", {1, 1}, {}},
        {{1, 1, 2, 2}, {1, 1, 3, 3}, "valid", {1, 1}, {}},
        {{1, 1, 2, 2}, {1, 1, 1, 1}, "full", {0, 1}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::conv2DOutputShape(c.input, c.kernel, c.mode, c.strides), c.want) << c.mode;
        // Flipping the kernel does not affect the size, so correlation must give the same shapes.
        EXPECT_EQ(kp::corr2DOutputShape(c.input, c.kernel, c.mode, c.strides), c.want) << c.mode;
    }
}

TEST(ConvolutionShapes, ShapeValidityNeedsDimensionsModeChannelsAndStrides) {
    // The second dimension of both shapes is the channel count and has to agree. Each refused call
    // below departs from a good one in a single point: channels 2 against 3, the mode name, a zero
    // stride, a missing dimension.
    const std::vector<int> in{1, 3, 5, 5}, k{8, 3, 3, 3};
    EXPECT_TRUE(kp::conv2DShapeValid(in, k, "same", {1, 1}));
    EXPECT_FALSE(kp::conv2DShapeValid(in, {8, 2, 3, 3}, "same", {1, 1}));
    EXPECT_FALSE(kp::conv2DShapeValid(in, k, "wrap", {1, 1}));
    EXPECT_FALSE(kp::conv2DShapeValid(in, k, "valid", {0, 1}));
    EXPECT_FALSE(kp::conv2DShapeValid({1, 3, 5}, k, "valid", {1, 1}));
}

TEST(ConvolutionShapes, ConcatShapeJoinsAlongTheAxisOnly) {
    struct Case {
        std::vector<std::vector<int>> shapes;
        int axis;
        std::vector<int> want;
    };
    // A negative axis counts from the end, so -1 is the last axis: it joins {2, 3} and {2, 5} to
    // {2, 8}, but refuses {2, 3} and {4, 3}, whose rows differ. An axis past the end, shapes of
    // different length and an empty list also give an empty result.
    const Case cases[] = {
        {{{2, 3}, {4, 3}}, 0, {6, 3}},
        {{{2, 3}, {4, 3}}, -1, {}},
        {{{2, 3}, {2, 5}}, 1, {2, 8}},
        {{{2, 3}, {2, 5}}, -1, {2, 8}},
        {{{2, 3}, {2, 5}}, 2, {}},
        {{{2, 3}, {2, 3, 1}}, 0, {}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(kp::concatShape(c.shapes, c.axis), c.want) << c.axis;
}

}  // namespace
