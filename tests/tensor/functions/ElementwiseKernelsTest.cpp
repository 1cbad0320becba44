/*
 * Evaluates element-wise functions by id and checks the parts of their contract that go beyond the
 * formula. These are the status for arguments outside the domain or shapes that do not broadcast,
 * the result tensor left as it was after a failure, the cut-off of tiny values, and the treatment
 * of zeros that a sparse tensor does not store. Storage is checked next to the values, because a
 * sparse result with superfluous zero entries would still show the right elements.
 */
#include <cmath>

#include "KernelTestUtil.h"

namespace {

using namespace kerneltest;

TEST(ElementwiseKernels, DomainErrorsGiveAlgebraicErrorAndLeaveTheResult) {
    Tensor withZero = dense({2}, {1, 0});
    // Stores only position 1; the zeros at 0 and 2 are implicit and must be refused by 106 and 107
    // just like the stored zero in withZero.
    Tensor implicitZero = sparse({3}, {1}, {2.0});
    Tensor fullSparse = sparse({2}, {0, 1}, {1.0, 2.0});
    Tensor negative = dense({1}, {-1});
    for (int32_t id : {106, 107}) {
        for (Tensor* t : {&withZero, &implicitZero}) {
            // The 42 is a marker: it has to survive the failed call.
            Tensor out = dense({1}, {42});
            EXPECT_EQ(evalFn(id, {t}, out), ALGEBRAIC_ERROR) << id;
            EXPECT_EQ(elements(out), (Values{42}));
        }
        Tensor out;
        EXPECT_EQ(evalFn(id, {&fullSparse}, out), OKAY) << id;  // every position stored, none 0
        EXPECT_FALSE(out.isDense());
    }
    Tensor out = dense({1}, {42});
    EXPECT_EQ(evalFn(110, {&negative}, out), ALGEBRAIC_ERROR);
    EXPECT_EQ(elements(out), (Values{42}));
    // 204 is log(b + exp(x)). With x = 0, b = -1 gives log(0), which is refused, and b = 1 gives
    // log(2).
    Tensor x = scalar(0), bad = scalar(-1), good = scalar(1);
    EXPECT_EQ(evalFn(204, {&x, &bad}, out), ALGEBRAIC_ERROR);
    EXPECT_EQ(elements(out), (Values{42}));
    EXPECT_EQ(evalFn(204, {&x, &good}, out), OKAY);
    expectValues(elements(out), {std::log(2.0)});
}

TEST(ElementwiseKernels, CutOffAppliesWhereTheFunctionAsksForIt) {
    // This is the double next above 1; its logarithm, about 2.2e-16, has to become exactly 0.
    // Below, the square of 1e-9 is 1e-18 and is cut as well.
    Tensor nearOne = dense({1}, {1.0000000000000002});
    Tensor out;
    ASSERT_EQ(evalFn(107, {&nearOne}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{0.0}));
    Tensor tiny = dense({2}, {1e-9, 3});
    ASSERT_EQ(evalFn(109, {&tiny}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{0.0, 9.0}));
    // abs has no cut-off.
    Tensor small = dense({1}, {1e-17});
    ASSERT_EQ(evalFn(101, {&small}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{1e-17}));
}

TEST(ElementwiseKernels, SparseMapsEvaluateTheImplicitZerosOnce) {
    Tensor empty = sparse({2, 2}, {}, {});
    Tensor out;
    ASSERT_EQ(evalFn(122, {&empty}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    // 122 maps 0 to max(1 - 0, 0)² = 1, so a tensor without entries gets four of them and yet
    // stays sparse. abs maps 0 to 0 and must add none.
    EXPECT_EQ(out.sparse()->nnz(), 4u);
    EXPECT_EQ(elements(out), (Values{1, 1, 1, 1}));
    Tensor one = sparse({2, 2}, {3}, {-4.0});
    ASSERT_EQ(evalFn(101, {&one}, out), OKAY);
    EXPECT_EQ(out.sparse()->nnz(), 1u);
}

TEST(ElementwiseKernels, PositionsWithoutFlaggedNonZerosKeepTheFill) {
    // kl_div gives 0 where p and q are both 0, not its +infinity.
    Tensor p = dense({3}, {0, 0, 3}), q = dense({3}, {0, 1, 0});
    Tensor out;
    ASSERT_EQ(evalFn(206, {&p, &q}, out), OKAY);
    EXPECT_TRUE(out.isDense());
    // One non-zero operand is enough for a position to be evaluated, and the formula is finite
    // only where p and q are both positive: p = 0 with q = 1 and p = 3 with q = 0 both give
    // infinity.
    EXPECT_EQ(elements(out), (Values{0, kInf, kInf}));
    // A sparse first operand without entries against a dense (0, 2).
    Tensor emptyP = sparse({2}, {}, {}), q2 = dense({2}, {0, 2});
    ASSERT_EQ(evalFn(206, {&emptyP, &q2}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    EXPECT_LE(out.sparse()->nnz(), 1u);
    EXPECT_EQ(elements(out), (Values{0, kInf}));
}

TEST(ElementwiseKernels, MaximumAndPowerOnSparseArguments) {
    Tensor x = sparse({2}, {}, {}), b = dense({2}, {-1, 0});
    Tensor out;
    ASSERT_EQ(evalFn(201, {&x, &b}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    // max(0, -1) and max(0, 0) are both 0, so nothing may be stored, not even at the position
    // where b has a non-zero.
    EXPECT_EQ(out.sparse()->nnz(), 0u);
    Tensor xd = dense({2}, {-1, 0}), zeros = dense({2}, {0, 0});
    ASSERT_EQ(evalFn(201, {&xd, &zeros}, out), OKAY);
    EXPECT_TRUE(out.isDense());
    EXPECT_EQ(elements(out), (Values{0, 0}));
    // pow visits every exponent position: pow(0, 0) = 1, pow(0, 1) = 0.
    Tensor exponent = dense({2}, {0, 1});
    ASSERT_EQ(evalFn(203, {&x, &exponent}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    ASSERT_EQ(out.sparse()->nnz(), 1u);
    EXPECT_EQ(out.sparse()->indexAt(0), 0u);
    EXPECT_EQ(out.sparse()->valueAt(0), 1.0);
}

TEST(ElementwiseKernels, InrangeFillsUnvisitedPositionsWithInfinityInOrder) {
    Tensor x = sparse({3}, {}, {});
    Tensor lb = dense({3}, {0, 0, 0}), ub = dense({3}, {1, 0, 0});
    Tensor out;
    ASSERT_EQ(evalFn(301, {&x, &lb, &ub}, out), OKAY);
    ASSERT_FALSE(out.isDense());
    const SparseTensor& s = *out.sparse();
    // Position 0 evaluates to 0 and is not stored; the two entries must come in ascending index
    // order.
    ASSERT_EQ(s.nnz(), 2u);
    EXPECT_EQ(s.indexAt(0), 1u);
    EXPECT_EQ(s.indexAt(1), 2u);
    EXPECT_EQ(s.valueAt(0), kInf);
    EXPECT_EQ(elements(out), (Values{0, kInf, kInf}));
    // Within tensorEpsilon below a lower bound counts as inside.
    Tensor xd = dense({2}, {0.5, -1e-17}), lo = scalar(0), hi = scalar(1);
    ASSERT_EQ(evalFn(301, {&xd, &lo, &hi}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{0, 0}));
}

TEST(ElementwiseKernels, BroadcastingAndShapeMismatch) {
    Tensor x = dense({2, 1}, {-2, 2}), delta = dense({3}, {1, 2, 3});
    Tensor out;
    ASSERT_EQ(evalFn(207, {&x, &delta}, out), OKAY);
    EXPECT_EQ(dimsOf(out), (Dims{2, 3}));
    // x is repeated along the columns and delta along the rows: |-2| - 1 = 1, |-2| - 2 = 0, and
    // |-2| - 3 is raised to 0.
    EXPECT_EQ(elements(out), (Values{1, 0, 0, 1, 0, 0}));
    Tensor y = dense({2}, {1, 2}), z = dense({3}, {1, 2, 3});
    Tensor keep = scalar(9);
    EXPECT_EQ(evalFn(202, {&y, &z}, keep), SHAPE_MISMATCHED);
    // The first two arguments agree, so the mismatch has to be found at the third.
    EXPECT_EQ(evalFn(303, {&y, &y, &z}, keep), SHAPE_MISMATCHED);
    EXPECT_EQ(elements(keep), (Values{9}));
}

TEST(ElementwiseKernels, ScaleneAndHuberValues) {
    Tensor x = dense({3}, {-2, 0, 3}), a = scalar(-1), b = scalar(1);
    Tensor out;
    ASSERT_EQ(evalFn(303, {&x, &a, &b}, out), OKAY);
    EXPECT_EQ(elements(out), (Values{2, 0, 3}));
    Tensor hx = dense({3}, {-3, 0.5, 2}), hd = dense({3}, {1, 1, 2});
    ASSERT_EQ(evalFn(205, {&hx, &hd}, out), OKAY);
    // |-3| > 1 takes the linear branch, 3 - 0.5 = 2.5, and 0.5 the quadratic one, 0.125. At |x| =
    // delta = 2 both branches give 2.
    expectValues(elements(out), {2.5, 0.125, 2.0});
}

}  // namespace
