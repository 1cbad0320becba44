/*
 * Pins down the arithmetic on extents that tensor operations rest on: counts, strides,
 * broadcasting, matrix products, slicing and the mapping of flat indices between shapes, with no
 * element data involved. Calls such as broadcast, matmul and slice rewrite the shape in place and
 * return whether they succeeded. The table tests therefore run on a fresh shape per case and check
 * both the return value and the shape left behind, which after a refusal must be the old one.
 * Unsound extents show up as a check() code and as kInvalidCount.
 */
#include "tensor/TensorShape.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using S = TensorShape;

TEST(TensorShape, ConstructionCopyMove) {
    const int dims[3] = {2, 3, 4};
    S a(3, dims);
    EXPECT_EQ(a.ndim(), 3);
    EXPECT_EQ(a.toString(), "[2, 3, 4]");
    S b(a);
    b[0] = 7;
    EXPECT_EQ(a.dim(0), 2) << "copy must not share extents";
    S c(std::move(b));
    EXPECT_EQ(c.toString(), "[7, 3, 4]");
    b = a;  // a moved-from shape may be assigned to
    EXPECT_EQ(b, a);
    c = std::move(b);
    EXPECT_EQ(c, a);
    EXPECT_EQ(S(5).toString(), "[5]");
    EXPECT_EQ(S(5, 6).toString(), "[5, 6]");
    EXPECT_TRUE(S().isZeroDim());
    EXPECT_TRUE(S(5).isVector());
    EXPECT_TRUE(S(5, 6).isMatrix());
    EXPECT_NE(S(2, 3), S(3, 2));
    // An equal element count is not enough for equality; the number of axes counts too.
    EXPECT_NE(S(6), S(6, 1));
}

TEST(TensorShape, NumelAndStrides) {
    // No dimensions means one element, the empty product, whereas a single zero extent means none.
    EXPECT_EQ(S().numel(), 1u);
    EXPECT_EQ(S({2, 0, 3}).numel(), 0u);
    EXPECT_EQ(S({2, 3, 4}).numel(), 24u);
    // Counts beyond 32 bits are kept in 64 bits.
    EXPECT_EQ(S({65536, 65536, 4}).numel(), uint64_t(1) << 34);
    uint64_t st[3] = {0, 0, 0};
    // The last axis varies fastest: one step on axis 0 passes 3 * 4 = 12 elements, one on axis 1
    // passes 4.
    S({2, 3, 4}).strides(st);
    EXPECT_EQ(st[0], 12u);
    EXPECT_EQ(st[1], 4u);
    EXPECT_EQ(st[2], 1u);
}

TEST(TensorShape, UnsoundShapesAreRefusedNotWrapped) {
    EXPECT_EQ(S({2, -3}).check(), S::Check::NegativeExtent);
    EXPECT_EQ(S({2, -3}).numel(), S::kInvalidCount);
    EXPECT_EQ(S({-1, -1}).numel(), S::kInvalidCount) << "(-1)*(-1) must not pass as 1";
    // 2^31-1 cubed is about 2^93: beyond int64.
    S big({INT_MAX, INT_MAX, INT_MAX});
    EXPECT_EQ(big.check(), S::Check::TooManyElements);
    EXPECT_EQ(big.numel(), S::kInvalidCount);
    // 2^62 still fits, 2^63 does not.
    EXPECT_TRUE(S({1 << 30, 1 << 30, 4}).isValid());
    EXPECT_EQ(S({1 << 30, 1 << 30, 8}).check(), S::Check::TooManyElements);
    // A zero extent makes any count 0.
    EXPECT_TRUE(S({INT_MAX, INT_MAX, INT_MAX, 0}).isValid());
    // The zero comes last, after a partial product already beyond the limit, so the overflow test
    // must not reject the shape before seeing it.
    EXPECT_EQ(S({INT_MAX, INT_MAX, INT_MAX, 0}).numel(), 0u);
    const int neg[2] = {3, -1};
    EXPECT_EQ(S::checkDims(2, neg), S::Check::NegativeExtent);
    // Negative extents do not broadcast or multiply.
    S a({3, 1});
    EXPECT_FALSE(a.broadcast(S({-4})));
    EXPECT_EQ(a, S({3, 1}));
    EXPECT_FALSE(S(-2).canBroadcastTo(S(3, 4)));
    S m(2, 3);
    // The inner extents agree at 3, so the negative outer extent alone causes the refusal.
    EXPECT_FALSE(m.matmul(S(3, -1)));
}

TEST(TensorShape, ExportSubShapeReversePad) {
    int n = -1;
    int d[4] = {0, 0, 0, 0};
    S({2, 3, 4, 5}).exportTo(&n, d);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(d[3], 5);
    // Either output pointer may be null; the other one is still filled.
    S({2, 3}).exportTo(nullptr, d);
    EXPECT_EQ(d[1], 3);
    S({2, 3}).exportTo(&n, nullptr);
    EXPECT_EQ(n, 2);

    // The axis range is half-open: (1, 3) keeps axes 1 and 2, and an empty range gives a shape
    // without dimensions.
    EXPECT_EQ(S({2, 3, 4, 5}).subShape(1, 3), S({3, 4}));
    EXPECT_EQ(S({2, 3, 4, 5}).subShape(2, 2), S());
    S r({2, 3, 4});
    r.reverse();
    EXPECT_EQ(r, S({4, 3, 2}));
    S p(5);
    // The sign picks the side and the magnitude the number of ones: -2 puts two in front, 1 puts
    // one at the end.
    p.padWithOnes(-2);
    EXPECT_EQ(p, S({1, 1, 5}));
    S q(5);
    q.padWithOnes(1);
    EXPECT_EQ(q, S({5, 1}));
    q.padWithOnes(0);
    EXPECT_EQ(q, S({5, 1}));
    S e;
    e.appendDim(3);
    e.appendDims(4, 5);
    EXPECT_EQ(e, S({3, 4, 5}));
}

TEST(TensorShape, Broadcast) {
    // Axes are aligned from the last one and an extent of 1 gives way to the other: [5, 1, 3] with
    // [4, 1] becomes [5, 4, 3]. Zero is treated as an ordinary extent, so 1 with 0 gives 0, while
    // 2 with 0 fails. On failure, result repeats a.
    struct Case { S a, b; bool ok; S result; };
    const std::vector<Case> cases = {
        {S({3, 1}), S({4}), true, S({3, 4})},
        {S({2, 3}), S({3, 2}), false, S({2, 3})},
        {S({1}), S({0}), true, S({0})},
        {S({0}), S({1}), true, S({0})},
        {S({0}), S({0}), true, S({0})},
        {S(), S({0}), true, S({0})},
        {S({0}), S({3, 1}), true, S({3, 0})},
        {S({0}), S({2}), false, S({0})},
        {S({8, 7}), S({0}), false, S({8, 7})},
        {S(), S(), true, S()},
        {S(), S({2, 3}), true, S({2, 3})},
        {S({5, 1, 3}), S({4, 1}), true, S({5, 4, 3})},
    };
    for (const Case& c : cases) {
        S a = c.a;
        EXPECT_EQ(a.broadcast(c.b), c.ok) << c.a.toString() << " with " << c.b.toString();
        EXPECT_EQ(a, c.result) << c.a.toString() << " with " << c.b.toString();
    }
}

TEST(TensorShape, CanBroadcastTo) {
    // One-directional, unlike broadcast: the target may not change, so [3, 4] does not fit [3, 1],
    // and a shape with more axes than the target is refused.
    const S target({3, 4});
    EXPECT_TRUE(S({4}).canBroadcastTo(target));
    EXPECT_TRUE(S({1, 4}).canBroadcastTo(target));
    EXPECT_TRUE(S({3, 1}).canBroadcastTo(target));
    EXPECT_TRUE(S().canBroadcastTo(target));
    EXPECT_FALSE(S({2, 3, 4}).canBroadcastTo(target));
    EXPECT_FALSE(S({4, 3}).canBroadcastTo(target));
    EXPECT_FALSE(target.canBroadcastTo(S({3, 1})));
}

TEST(TensorShape, SourceOffset) {
    const S target({3, 4});
    // Flat 7 in [3, 4] is (1, 3). The extent of 1 pins the column to 0, so [3, 1] reads (1, 0) =
    // 1, while [4] lacks the row axis and reads 3.
    EXPECT_EQ(S({3, 1}).sourceOffset(target, 7), 1u);
    EXPECT_EQ(S({4}).sourceOffset(target, 7), 3u);
    EXPECT_EQ(S().sourceOffset(target, 11), 0u);
    EXPECT_EQ(target.sourceOffset(target, 11), 11u);
    // [2, 1, 3] read inside [2, 4, 3]: target (1, 2, 1) = 12 + 6 + 1 = 19 reads (1, 0, 1) = 4.
    EXPECT_EQ(S({2, 1, 3}).sourceOffset(S({2, 4, 3}), 19), 4u);
}

TEST(TensorShape, FirstDifferingAxis) {
    const S s({2, 3, 4});
    // Equal positions give the number of axes. Otherwise the outermost change wins: 3 is (0, 0, 3)
    // and 4 is (0, 1, 0), so axis 1 is reported although axis 2 differs as well.
    EXPECT_EQ(s.firstDifferingAxis(5, 5), 3);
    EXPECT_EQ(s.firstDifferingAxis(4, 5), 2);
    EXPECT_EQ(s.firstDifferingAxis(3, 4), 1);
    EXPECT_EQ(s.firstDifferingAxis(11, 12), 0);
    EXPECT_EQ(s.firstDifferingAxis(0, 24), 3) << "outermost coordinate is taken modulo numel";
    EXPECT_EQ(S().firstDifferingAxis(0, 1), 0);
}

TEST(TensorShape, Matmul) {
    // A one-axis left operand acts as a row and a one-axis right operand as a column, and the
    // added axis is removed again, so [3] with [3] gives no dimensions. Leading axes broadcast: 1
    // with 6 gives 6, but 5 with 7 fails. An operand without dimensions is refused.
    struct Case { S a, b; bool ok; S result; };
    const std::vector<Case> cases = {
        {S({3}), S({3}), true, S()},
        {S({3}), S({3, 5}), true, S({5})},
        {S({2, 3}), S({3}), true, S({2})},
        {S({2, 3, 4}), S({4, 5}), true, S({2, 3, 5})},
        {S({2, 3}), S({4, 5}), false, S({2, 3})},
        {S({5, 2, 3}), S({7, 3, 4}), false, S({5, 2, 3})},
        {S({1, 2, 3}), S({6, 3, 4}), true, S({6, 2, 4})},
        {S(), S({3}), false, S()},
        {S({3}), S(), false, S({3})},
    };
    for (const Case& c : cases) {
        S a = c.a;
        EXPECT_EQ(a.matmul(c.b), c.ok) << c.a.toString() << " @ " << c.b.toString();
        EXPECT_EQ(a, c.result) << c.a.toString() << " @ " << c.b.toString();
    }
    S a({3}), l, r;
    // l and r receive the operand shapes with the helper axes still in place: [3] becomes a row
    // and takes the batch extent, [2, 1, 3], while the result itself omits the row axis.
    ASSERT_TRUE(a.matmulWithOperands(S({2, 3, 4}), l, r));
    EXPECT_EQ(a, S({2, 4}));
    EXPECT_EQ(l, S({2, 1, 3}));
    EXPECT_EQ(r, S({2, 3, 4}));
    S b({1, 2, 3});
    ASSERT_TRUE(b.matmulWithOperands(S({3}), l, r));
    EXPECT_EQ(b, S({1, 2}));
    EXPECT_EQ(l, S({1, 2, 3}));
    EXPECT_EQ(r, S({1, 3, 1}));
}

TEST(TensorShape, Slice) {
    // n is the number of leading axes sliced, so 0 changes nothing and a negative n is refused. On
    // extent 10, 2:9:3 selects 2, 5, 8 and gives 3; 2:100:4 is clamped to 10 and selects 2 and 6.
    struct Case { int n, start, stop, step; bool ok; S result; };
    const std::vector<Case> cases = {
        {1, 2, 9, 3, true, S({3, 4})},
        {1, 2, -1, 1, true, S({4})},
        {1, 2, 100, 4, true, S({2, 4})},
        {1, 12, 9, 1, true, S({0, 4})},
        {1, 2, 9, 0, false, S({10, 4})},
        {1, -1, 9, 1, false, S({10, 4})},
        {0, 0, 0, 0, true, S({10, 4})},
        {-1, 0, 0, 1, false, S({10, 4})},
        // A dropped axis must select an existing coordinate.
        {1, 9, -1, 1, true, S({4})},
        {1, 10, -1, 1, false, S({10, 4})},
    };
    for (const Case& c : cases) {
        S s({10, 4});
        const int starts[1] = {c.start}, stops[1] = {c.stop}, steps[1] = {c.step};
        EXPECT_EQ(s.slice(c.n, starts, stops, steps), c.ok) << c.start << ":" << c.stop << ":" << c.step;
        EXPECT_EQ(s, c.result) << c.start << ":" << c.stop << ":" << c.step;
    }
    S s({10, 4});
    const int starts[3] = {0, 0, 0}, stops[3] = {1, 1, 1}, steps[3] = {1, 1, 1};
    // Three axes are requested from a shape that has two.
    EXPECT_FALSE(s.slice(3, starts, stops, steps));
    // Both axes: the second fails, the first is left unrewritten.
    const int st2[2] = {2, 0}, sp2[2] = {9, 4}, bad[2] = {3, 0};
    EXPECT_FALSE(s.slice(2, st2, sp2, bad));
    EXPECT_EQ(s, S({10, 4}));
    // Dropping every axis gives a shape without dimensions.
    const int st3[2] = {3, 1}, sp3[2] = {-1, -1}, one[2] = {1, 1};
    ASSERT_TRUE(s.slice(2, st3, sp3, one));
    EXPECT_TRUE(s.isZeroDim());
}

}  // namespace
