/*
 * Tests diag, trace and log_det as they are reached through the registry by id, so the shape rule
 * and the kernel are exercised together. Each function is tried on single matrices and on stacks,
 * in dense and sparse storage. For sparse stacks the main concern is matrices without any entries,
 * which must still give the value of a zero matrix.
 */
#include <cmath>

#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

TEST(MatrixStructureKernels, DiagBothWays) {
    // The result of one call is the input of the next: a vector becomes a diagonal matrix, and
    // that matrix gives the vector back.
    Tensor v = dense({3}, {1, 2, 3});
    Tensor m;
    ASSERT_EQ(evalFn(112, {&v}, m), OKAY);
    EXPECT_EQ(dimsOf(m), (Dims{3, 3}));
    Tensor back;
    ASSERT_EQ(evalFn(112, {&m}, back), OKAY);
    EXPECT_EQ(dimsOf(back), (Dims{3}));
    EXPECT_EQ(elements(back), (Values{1, 2, 3}));

    // A 1 x 1 input is read as a matrix and gives its diagonal, while a 1 x 3 row is read as a
    // vector and expanded to 3 x 3. For the 2 x 3 matrix the diagonal has min(2, 3) = 2 elements,
    // at indices 0 and 4.
    Tensor one = dense({1, 1}, {5}), wide = dense({2, 3}, {1, 2, 3, 4, 5, 6}), row = dense({1, 3}, {7, 8, 9});
    Tensor out;
    ASSERT_EQ(evalFn(112, {&one}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{1}));
    EXPECT_EQ(elements(out), (Values{5}));
    ASSERT_EQ(evalFn(112, {&wide}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{1, 5}));
    ASSERT_EQ(evalFn(112, {&row}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{3, 3}));
    EXPECT_EQ(elements(out), (Values{7, 0, 0, 0, 8, 0, 0, 0, 9}));
}

TEST(MatrixStructureKernels, DiagOfSparseDropsStoredZeros) {
    // The entry at index 2 is stored with value 0 and must not become an entry of the result.
    Tensor v = sparse({3}, {0, 2}, {2.0, 0.0});
    Tensor out;
    ASSERT_EQ(evalFn(112, {&v}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    EXPECT_EQ(dimsOf(out), (Dims{3, 3}));
    ASSERT_EQ(out.sparse()->nnz(), 1u);
    EXPECT_EQ(out.sparse()->indexAt(0), 0u);
    // Indices 0 and 4 lie on the diagonal of a 2 x 3 matrix, 1 and 5 do not. The value at 4 is a
    // stored zero, so a single entry remains.
    Tensor m = sparse({2, 3}, {0, 1, 4, 5}, {1.0, 9.0, 0.0, 9.0});
    ASSERT_EQ(evalFn(112, {&m}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    EXPECT_EQ(out.sparse()->nnz(), 1u);
    EXPECT_EQ(elements(out), (Values{1, 0}));
}

TEST(MatrixStructureKernels, DiagOfStacks) {
    Tensor stack = dense({2, 3, 3}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6});
    Tensor out;
    ASSERT_EQ(evalFn(112, {&stack}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{2, 3}));
    EXPECT_EQ(elements(out), (Values{1, 2, 3, 4, 5, 6}));
    // Sparse: only the third matrix holds entries; the others give none.
    Tensor sp = sparse({3, 2, 2}, {8, 11}, {7.0, 8.0});
    ASSERT_EQ(evalFn(112, {&sp}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    EXPECT_EQ(dimsOf(out), (Dims{3, 2}));
    EXPECT_EQ(out.sparse()->nnz(), 2u);
    EXPECT_EQ(elements(out), (Values{0, 0, 0, 0, 7, 8}));
    // Inside a stack the matrices must be square, although a single 2 x 3 matrix is accepted.
    Tensor bad = dense({2, 3, 4}, Values(24, 1.0));
    EXPECT_EQ(evalFn(112, {&bad}, out), SHAPE_MISMATCHED);
}

TEST(MatrixStructureKernels, Trace) {
    // The diagonal of this 2 x 3 matrix is 1 and 5, which sum to 6.
    Tensor m = dense({2, 3}, {1, 2, 3, 4, 5, 6});
    Tensor ms = toSparse(m);
    Tensor out;
    for (Tensor* t : {&m, &ms}) {
        ASSERT_EQ(evalFn(114, {t}, out), OKAY);
        EXPECT_EQ(elements(out), (Values{6}));
    }
    // One trace per matrix: 1 + 4 = 5 and 5 + 8 = 13.
    Tensor stack = dense({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(evalFn(114, {&stack}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{2}));
    EXPECT_EQ(elements(out), (Values{5, 13}));
}

TEST(MatrixStructureKernels, TraceReadsScalarsAndVectorsAsOneRow) {
    struct Row {
        Tensor t;
        double trace;
    };
    std::vector<Row> rows;
    rows.push_back({scalar(5), 5});
    rows.push_back({dense({3}, {4, 5, 6}), 4});
    // Read as a 1 x 3 matrix, only column 0 lies on the diagonal, so an entry at index 2
    // contributes nothing.
    rows.push_back({sparse({3}, {2}, {6.0}), 0});
    rows.push_back({sparse({3}, {0}, {-1.5}), -1.5});
    // A vector without elements has an empty diagonal, whose sum is 0.
    rows.push_back({dense({0}, {}), 0});
    rows.push_back({sparse({}, {0}, {3.0}), 3});
    for (Row& r : rows) {
        Tensor out;
        ASSERT_EQ(evalFn(114, {&r.t}, out), OKAY);
        EXPECT_EQ(elements(out), (Values{r.trace}));
    }
}

TEST(MatrixStructureKernels, LogDet) {
    // Only the lower triangle is read, so the 100 above the diagonal does not count and the
    // determinant is 4 * 9 = 36.
    Tensor m = dense({2, 2}, {4, 100, 0, 9});
    Tensor out;
    ASSERT_EQ(evalFn(113, {&m}, out), OKAY);
    expectValues(elements(out), {std::log(36.0)});
    Tensor s = sparse({2, 2}, {0, 3}, {2.0, 8.0});
    ASSERT_EQ(evalFn(113, {&s}, out), OKAY);
    expectValues(elements(out), {std::log(16.0)});
    // Without entries this is the zero matrix; the call succeeds and minus infinity is its value,
    // not an error.
    Tensor empty = sparse({3, 3}, {}, {});
    ASSERT_EQ(evalFn(113, {&empty}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{-kInf}));
    Tensor wide = dense({2, 3}, Values(6, 1.0));
    EXPECT_EQ(evalFn(113, {&wide}, out), SHAPE_MISMATCHED);
}

TEST(MatrixStructureKernels, LogDetOfAMatrixThatIsNotPositiveDefiniteIsMinusInfinity) {
    // The eigenvalues are 3 and -1, so the determinant is -3 and the matrix is not positive
    // definite.
    Tensor indefinite = dense({2, 2}, {1, 2, 2, 1});
    Tensor indefiniteSparse = toSparse(indefinite);
    Tensor negativeDiag = sparse({2, 2}, {0, 3}, {-1.0, 4.0});
    Tensor singular = dense({2, 2}, {1, 1, 1, 1});
    for (Tensor* t : {&indefinite, &indefiniteSparse, &negativeDiag, &singular}) {
        Tensor out;
        ASSERT_EQ(evalFn(113, {t}, out), OKAY);
        EXPECT_EQ(elements(out), (Values{-kInf}));
    }
}

TEST(MatrixStructureKernels, LogDetOfStacksUsesTheZeroMatrixForSkippedSlices) {
    // Both entries lie on the diagonal of the second matrix, diag(2, 8), whose determinant is 16.
    // The first and third matrices have no entries and count as zero matrices.
    Tensor sp = sparse({3, 2, 2}, {4, 7}, {2.0, 8.0});
    Tensor out;
    ASSERT_EQ(evalFn(113, {&sp}, out), OKAY);
    ASSERT_TRUE(out.isDense());
    EXPECT_EQ(dimsOf(out), (Dims{3}));
    const Values e = elements(out);
    EXPECT_EQ(e[0], -kInf);
    EXPECT_NEAR(e[1], std::log(16.0), 1e-12);
    EXPECT_EQ(e[2], -kInf);
}

}  // namespace
