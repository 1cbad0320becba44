/*
 * Tests the helpers that kernels share: running a per-matrix kernel over a stack, cutting off tiny
 * values, writing scalar results and reading sparse entries in canonical form. Small kernels
 * defined here are handed to applyToMatrices together with a shape function, and their output
 * shows which matrices were really computed. The stack tests also check that the argument list
 * points to the caller's tensor again afterwards.
 */
#include "KernelTestUtil.h"
#include "tensor/kernels/KernelConventions.h"

namespace {

using namespace kerneltest;

// trace of one matrix plus 100 (marks a per-matrix value), for the batching
// tests.
int32_t markedTrace(kernels::ArgList& args, Tensor& result) {
    double s = 0;
    const Values e = elements(*args[0]);
    const int c = args[0]->dim(1);
    // The diagonal of a row-major matrix with c columns lies at multiples of c + 1, so for 2 x 2
    // these are elements 0 and 3. The smaller dimension bounds the loop for matrices that are not
    // square.
    for (int i = 0; i < std::min(args[0]->dim(0), c); ++i) s += e[i * (c + 1)];
    // With the added 100 a zero matrix gives 100 and not 0, so a slice merely filled with zeros
    // can be told from one given the kernel's value.
    kernels::setScalarResult(result, s + 100.0);
    return OKAY;
}

// The matrix itself, doubled, in its own storage.
int32_t doubled(kernels::ArgList& args, Tensor& result) {
    // Working on a clone leaves the argument's values as they were.
    Tensor t = args[0]->clone();
    if (t.isDense()) {
        for (uint64_t i = 0; i < t.numel(); ++i) t.dense()->data()[i] *= 2;
    } else {
        for (uint64_t e = 0; e < t.sparse()->nnz(); ++e) t.sparse()->values()[e] *= 2;
    }
    result = std::move(t);
    return OKAY;
}

int32_t sameAsArgument(const kernels::ShapeList& args, TensorShape& out) {
    out = *args[0];
    return OKAY;
}

int32_t failing(kernels::ArgList&, Tensor&) { return ALGEBRAIC_ERROR; }

TEST(KernelConventions, ApplyToMatricesGivesSkippedSlicesTheZeroMatrixValue) {
    // Each matrix has 4 elements, so indices 4 and 7 are the diagonal of the second one: 1 + 2 +
    // 100 = 103. The other two hold no entries and must still give 100.
    Tensor x = sparse({3, 2, 2}, {4, 7}, {1.0, 2.0});
    std::vector<Tensor*> args{&x};
    Tensor out;
    ASSERT_EQ(kernels::applyToMatrices(kernels::traceShape, markedTrace, args, out), OKAY);
    EXPECT_EQ(args[0], &x);
    ASSERT_TRUE(out.isDense());
    EXPECT_EQ(dimsOf(out), (Dims{3}));
    EXPECT_EQ(elements(out), (Values{100, 103, 100}));
}

TEST(KernelConventions, ApplyToMatricesKeepsSparsePerMatrixResultsSparse) {
    // Index 5 is position 1 of the second matrix and index 11 is position 3 of the third; the
    // first matrix is empty.
    Tensor x = sparse({3, 2, 2}, {5, 11}, {1.0, 2.0});
    std::vector<Tensor*> args{&x};
    Tensor out;
    ASSERT_EQ(kernels::applyToMatrices(sameAsArgument, doubled, args, out), OKAY);
    ASSERT_FALSE(out.isDense());
    EXPECT_EQ(out.sparse()->nnz(), 2u);  // nothing appended for the empty slice
    EXPECT_EQ(elements(out), (Values{0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 4}));
    // The output still holds the sparse result from above, so this also checks that a dense result
    // replaces it.
    Tensor xd = dense({2, 1, 2}, {1, 2, 3, 4});
    std::vector<Tensor*> dargs{&xd};
    ASSERT_EQ(kernels::applyToMatrices(sameAsArgument, doubled, dargs, out), OKAY);
    EXPECT_TRUE(out.isDense());
    EXPECT_EQ(elements(out), (Values{2, 4, 6, 8}));
}

TEST(KernelConventions, ApplyToMatricesReportsFailuresAndRestoresTheArgument) {
    Tensor x = dense({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<Tensor*> args{&x};
    Tensor out;
    EXPECT_EQ(kernels::applyToMatrices(sameAsArgument, failing, args, out), ALGEBRAIC_ERROR);
    EXPECT_EQ(args[0], &x);
    EXPECT_EQ(elements(x), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
    // The kernel itself would accept 2 x 3 matrices, so the refusal has to come from the shape
    // function.
    Tensor bad = dense({2, 2, 3}, Values(12, 1.0));
    std::vector<Tensor*> badArgs{&bad};
    EXPECT_EQ(kernels::applyToMatrices(kernels::logDetShape, markedTrace, badArgs, out), SHAPE_MISMATCHED);
}

TEST(KernelConventions, CutOffAndScalarResult) {
    EXPECT_EQ(kernels::cutOff(1e-17), 0.0);
    // This is minus the machine epsilon: the limit itself is still cut to 0, and the sign does not
    // matter.
    EXPECT_EQ(kernels::cutOff(-2.220446049250313e-16), 0.0);
    EXPECT_EQ(kernels::cutOff(1e-15), 1e-15);
    // The result starts out sparse with one dimension, so both its storage and its shape have to
    // change.
    Tensor out = sparse({3}, {1}, {1.0});
    kernels::setScalarResult(out, 2.5);
    ASSERT_TRUE(out.isDense());
    EXPECT_EQ(out.ndim(), 0);
    EXPECT_EQ(elements(out), (Values{2.5}));
}

int kernelCalls = 0;
int32_t countedTrace(kernels::ArgList& args, Tensor& result) {
    ++kernelCalls;
    return markedTrace(args, result);
}

TEST(KernelConventions, ApplyToMatricesRunsNoKernelOnAStackWithoutMatrices) {
    for (bool asSparse : {false, true}) {
        // The leading dimensions 2 and 0 multiply to no matrices at all, although each one would
        // be 3 x 3.
        Tensor x = asSparse ? sparse({2, 0, 3, 3}, {}, {}) : dense({2, 0, 3, 3}, {});
        std::vector<Tensor*> args{&x};
        Tensor out;
        kernelCalls = 0;
        ASSERT_EQ(kernels::applyToMatrices(kernels::traceShape, countedTrace, args, out), OKAY);
        EXPECT_EQ(kernelCalls, 0);
        EXPECT_EQ(dimsOf(out), (Dims{2, 0}));
        EXPECT_TRUE(out.isDense());  // scalar per matrix
        // A per-matrix result with dimensions keeps argument 0's storage.
        ASSERT_EQ(kernels::applyToMatrices(sameAsArgument, doubled, args, out), OKAY);
        EXPECT_EQ(dimsOf(out), (Dims{2, 0, 3, 3}));
        EXPECT_EQ(out.isDense(), !asSparse);
        EXPECT_EQ(args[0], &x);
    }
}

TEST(KernelConventions, CanonicalEntriesSortAndSumRepeatedIndices) {
    // Index 3 occurs twice, and its values 1 and 4 add up to 5. That leaves three distinct
    // indices, 0, 1 and 3, out of four stored entries.
    Tensor s = sparse({5}, {3, 1, 3, 0}, {1.0, 2.0, 4.0, -1.0});
    const kernels::CanonicalEntries e(*s.sparse());
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e.indexAt(0), 0u);
    EXPECT_EQ(e.valueAt(0), -1.0);
    EXPECT_EQ(e.indexAt(1), 1u);
    EXPECT_EQ(e.indexAt(2), 3u);
    EXPECT_EQ(e.valueAt(2), 5.0);
    // The tensor itself is left in its stored order.
    EXPECT_EQ(s.sparse()->indexAt(0), 3u);
    double first = 0;
    // The scalar is the element at index 0, which is -1 here, although that entry is stored last.
    ASSERT_TRUE(kernels::scalarArgument(s, first));
    EXPECT_EQ(first, -1.0);
    Tensor none = sparse({5}, {}, {});
    // A tensor that has elements but no entries reads as 0, whereas one without any elements gives
    // no scalar and returns false.
    ASSERT_TRUE(kernels::scalarArgument(none, first));
    EXPECT_EQ(first, 0.0);
    Tensor empty = dense({0}, {});
    EXPECT_FALSE(kernels::scalarArgument(empty, first));
}

}  // namespace
