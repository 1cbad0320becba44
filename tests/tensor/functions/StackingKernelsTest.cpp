/*
 * Checks the values, dimensions and storage that ids 901 and 902 produce when they join tensors
 * side by side or row below row. Arguments are built densely, converted with toSparse where
 * needed, and passed to evalFn, which fills a shared out. Sparse results must additionally keep
 * their flat indices in strictly increasing order.
 */
#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

// Strict comparison also rejects an index stored twice. Starting at 1 keeps e - 1 from wrapping
// and skips tensors with fewer than two entries.
void expectIncreasingIndices(const Tensor& t) {
    ASSERT_FALSE(t.isDense());
    const SparseTensor& s = *t.sparse();
    for (uint64_t e = 1; e < s.nnz(); ++e) EXPECT_LT(s.indexAt(e - 1), s.indexAt(e));
}

TEST(StackingKernels, HstackOfMatricesDenseOrSparseAlike) {
    Tensor a = dense({2, 2}, {1, 2, 0, 0}), b = dense({2, 1}, {5, 6});
    Tensor as = toSparse(a), bs = toSparse(b);
    Tensor out;
    ASSERT_EQ(evalFn(901, {&as, &bs}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    EXPECT_EQ(dimsOf(out), (Dims{2, 3}));
    // The rows interleave in the flat order: the 6 at index 1 of b lands at 1 * 3 + 2 = 5, behind
    // entries of a.
    EXPECT_EQ(elements(out), (Values{1, 2, 5, 0, 0, 6}));
    expectIncreasingIndices(out);
    // One dense argument makes the result dense.
    ASSERT_EQ(evalFn(901, {&as, &b}, out), OKAY);
    EXPECT_TRUE(out.isDense());
    EXPECT_EQ(elements(out), (Values{1, 2, 5, 0, 0, 6}));
}

TEST(StackingKernels, HstackOfThreeDimensionalArguments) {
    Tensor a = dense({2, 1, 2}, {1, 2, 3, 4}), b = dense({2, 2, 2}, {5, 6, 7, 8, 9, 10, 11, 12});
    Tensor out;
    ASSERT_EQ(evalFn(901, {&a, &b}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{2, 3, 2}));
    // For each index of dimension 0 come 1 * 2 values of a, then 2 * 2 values of b.
    EXPECT_EQ(elements(out), (Values{1, 2, 5, 6, 7, 8, 3, 4, 9, 10, 11, 12}));
    Tensor as = toSparse(a), bs = toSparse(b);
    ASSERT_EQ(evalFn(901, {&bs, &as}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{5, 6, 7, 8, 1, 2, 9, 10, 11, 12, 3, 4}));
    expectIncreasingIndices(out);
}

TEST(StackingKernels, VectorsAndScalars) {
    Tensor seven = scalar(7), v = dense({2}, {1, 2});
    Tensor out;
    ASSERT_EQ(evalFn(901, {&seven, &v}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{3}));
    EXPECT_EQ(elements(out), (Values{7, 1, 2}));
    // Arguments without dimensions do not count for the storage.
    Tensor vs = toSparse(v);
    ASSERT_EQ(evalFn(901, {&seven, &vs}, out), OKAY);
    EXPECT_FALSE(out.isDense());
    EXPECT_EQ(elements(out), (Values{7, 1, 2}));
    Tensor three = scalar(3);
    ASSERT_EQ(evalFn(902, {&seven, &three}, out), OKAY);
    // With scalars alone, no argument counts for the storage and the result is dense.
    EXPECT_TRUE(out.isDense());
    EXPECT_EQ(dimsOf(out), (Dims{2, 1}));
    EXPECT_EQ(elements(out), (Values{7, 3}));
}

TEST(StackingKernels, Vstack) {
    Tensor a = dense({2}, {1, 2}), b = sparse({2, 2}, {3}, {4.0});
    Tensor out;
    ASSERT_EQ(evalFn(902, {&a, &b}, out), OKAY);
    EXPECT_TRUE(out.isDense());
    EXPECT_EQ(dimsOf(out), (Dims{3, 2}));
    EXPECT_EQ(elements(out), (Values{1, 2, 0, 0, 0, 4}));
    Tensor as = toSparse(a);
    ASSERT_EQ(evalFn(902, {&b, &as}, out), OKAY);
    // The entry of b stays at index 3, and the two of a move up by 4 to indices 4 and 5.
    EXPECT_EQ(elements(out), (Values{0, 0, 0, 4, 1, 2}));
    expectIncreasingIndices(out);
    EXPECT_EQ(evalFn(902, {&a}, out), BAD_ARG_NUM);
}

TEST(StackingKernels, MismatchedArguments) {
    Tensor m = sparse({2, 2}, {}, {}), s = scalar(1), v = dense({3}, {1, 2, 3});
    // Holds a value beforehand to show that neither refusal touches the result.
    Tensor out = scalar(9);
    EXPECT_EQ(evalFn(901, {&m, &s}, out), SHAPE_MISMATCHED);
    EXPECT_EQ(evalFn(902, {&m, &v}, out), SHAPE_MISMATCHED);
    EXPECT_EQ(elements(out), (Values{9}));
}

}  // namespace
