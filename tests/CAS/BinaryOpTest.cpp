/*
 * Checks the nodes that join two matrix values: sum, matrix product, element-wise product and
 * scalar times matrix. The expected elements are computed from the operands, which are mostly
 * small grids. Nodes are built in two ways: the make functions raise on shapes that do not fit,
 * while direct construction still yields a node, so the state of a mismatched one can be examined.
 * The last test covers replacing operands in a finished node.
 */
#include "CAS/BinaryOp.h"

#include <gtest/gtest.h>

#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "TestValues.h"
#include "runtime/Exception.h"

namespace {

using kp::MatrixShape;
using kp::testing::dumpText;
using kp::testing::raisedAt;
using kp::testing::filledGrid;
using kp::testing::indexGrid;

TEST(BinaryOpTest, SumBroadcastsAConstantScalar) {
    auto x = indexGrid(3, 2, "x");
    auto s = kp::makePlus(x, kp::makeScalarValue(4.0));
    EXPECT_EQ(s->shape(), MatrixShape(3, 2));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(s->at(i, j), x->at(i, j) + 4.0);
    // The row counts 3 and 4 differ and neither is 1, so no broadcast can reconcile them.
    EXPECT_EQ(raisedAt([&] { kp::makePlus(x, indexGrid(4, 2)); }), "Value:279");
    auto raw = std::make_shared<kp::PlusOp>(x, indexGrid(4, 2));
    // Direct construction does not raise on the same mismatch. It clears valid and falls back to a
    // 1 x 1 shape, so the flag is what tells this node from a real scalar sum.
    EXPECT_FALSE(raw->valid);
    EXPECT_EQ(raw->shape(), MatrixShape(1, 1));
}

TEST(BinaryOpTest, SumOfColumnAndRowReadsInsideEachOperand) {
    // 3 x 1 + 1 x 4 -> 3 x 4; each operand is read at index 0 along its
    // dimension of size 1 (the grids throw on reads outside their shape).
    auto col = indexGrid(3, 1);
    auto row = indexGrid(1, 4);
    auto s = kp::makePlus(col, row);
    ASSERT_EQ(s->shape(), MatrixShape(3, 4));
    // Element (2, 3) is col(2, 0) + row(0, 3) = 20 + 3 = 23. Passing (2, 3) on to either operand
    // unchanged would throw.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(s->at(i, j), 10.0 * i + j);
}

TEST(BinaryOpTest, SumTreeAndPrint) {
    auto a = filledGrid(2, 2, 1.0, "a"), b = filledGrid(2, 2, 2.0, "b"), c = filledGrid(2, 2, 3.0, "c");
    auto ab = kp::makePlus(a, b);
    EXPECT_EQ(dumpText(ab), "a+b");
    // A leaf counts as depth 1, so a+b has depth 2 and the product over it has depth 3.
    EXPECT_EQ(ab->depth, 2);
    EXPECT_EQ(ab->leafCount, 2);
    EXPECT_TRUE(ab->constant);
    auto abc = kp::makeTimes(ab, c);
    // The sum needs parentheses here because the product binds tighter than the plus inside it.
    EXPECT_EQ(dumpText(abc), "(a+b)*c");
    EXPECT_EQ(abc->depth, 3);
    EXPECT_EQ(abc->leafCount, 3);
    EXPECT_EQ(kp::keyTypeCode(abc->key()), 10u);
    // The flag is cleared on the leaf before a new sum is built, so the check is on a node that
    // has seen the change; one non-constant operand is enough.
    c->constant = false;
    EXPECT_FALSE(kp::makePlus(a, c)->constant);
    c->var = true;
    EXPECT_TRUE(kp::makePlus(a, c)->hasVar());
    EXPECT_EQ(dumpText(kp::makeDotTimes(a, b)), "a.*b");
}

TEST(BinaryOpTest, MatrixProduct) {
    auto a = indexGrid(2, 3), b = indexGrid(3, 4);
    auto p = kp::makeTimes(a, b);
    EXPECT_EQ(p->shape(), MatrixShape(2, 4));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) {
            double want = 0.0;
            for (int k = 0; k < 3; ++k) want += a->at(i, k) * b->at(k, j);
            EXPECT_EQ(p->at(i, j), want);
        }
    EXPECT_EQ(raisedAt([&] { kp::makeTimes(indexGrid(2, 3), indexGrid(4, 5)); }), "Value:279");
    // An unchecked product of mismatched operands still reads inside them.
    auto raw = std::make_shared<kp::TimesOp>(indexGrid(2, 5), indexGrid(3, 4));
    // The inner sizes are 5 and 3. Summing over all 5 columns of the left operand would ask the
    // right one for rows 3 and 4, which it lacks, and the grid would throw.
    EXPECT_FALSE(raw->isDimConsistent());
    EXPECT_NO_THROW(raw->at(1, 3));
}

TEST(BinaryOpTest, ZeroAndScalarTests) {
    auto zero = kp::makeScalarValue(0.0);
    auto col = kp::makeOneColMatrixValue({1.0, 2.0, 3.0});
    auto one = kp::makeScalarValue(1.0);
    auto z = filledGrid(3, 1, 0.0);
    // The product with zero counts as scalar although col has three rows; with the factor one it
    // does not. Building the nodes directly makes sure the queries run on a TimesOp.
    EXPECT_TRUE(std::make_shared<kp::TimesOp>(col, zero)->isScalar());
    EXPECT_FALSE(std::make_shared<kp::TimesOp>(col, one)->isScalar());
    EXPECT_TRUE(std::make_shared<kp::TimesOp>(one, one)->isScalar());
    EXPECT_TRUE(std::make_shared<kp::TimesOp>(z, one)->isZero());
    EXPECT_FALSE(std::make_shared<kp::TimesOp>(col, one)->isZero());
    // A sum is zero when both operands are; the next check shows that one non-zero operand is
    // enough to end that.
    EXPECT_TRUE(kp::makePlus(z, zero)->isZero());
    EXPECT_FALSE(kp::makePlus(z, one)->isZero());
    EXPECT_TRUE(kp::makePlus(one, one)->isScalar());
    EXPECT_FALSE(kp::makePlus(col, one)->isScalar());
    EXPECT_TRUE(kp::makeDotTimes(col, zero)->isZero());
}

TEST(BinaryOpTest, ElementWiseProductTilesSmallerOperand) {
    auto x = indexGrid(2, 3), r = indexGrid(1, 3);
    auto d = kp::makeDotTimes(x, r);
    EXPECT_EQ(d->shape(), MatrixShape(2, 3));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(d->at(i, j), x->at(i, j) * r->at(0, j));
    // The static cast relies on makeDotTimes returning a DotTimesOp for these shapes. Only the
    // smaller operand is wrapped to repeat it; the larger one stays the same object.
    auto node = std::static_pointer_cast<kp::DotTimesOp>(d);
    EXPECT_NE(std::dynamic_pointer_cast<kp::TitleOp>(node->right), nullptr);
    EXPECT_EQ(node->left, x);
    EXPECT_EQ(raisedAt([&] { kp::makeDotTimes(x, indexGrid(2, 2)); }), "Value:279");
    // The scalar may also stand on the left, and the result still takes the shape of the larger
    // operand.
    auto s = kp::makeDotTimes(kp::makeScalarValue(2.0), x);
    EXPECT_EQ(s->shape(), MatrixShape(2, 3));
    EXPECT_EQ(s->at(1, 2), 2.0 * x->at(1, 2));
}

TEST(BinaryOpTest, ScalarParamTimes) {
    auto s = filledGrid(1, 1, 3.0, "s");
    auto m = indexGrid(2, 2, "M");
    auto p = kp::makeScalarParamTimes(s, m);
    EXPECT_EQ(p->shape(), MatrixShape(2, 2));
    EXPECT_EQ(p->at(1, 0), m->at(1, 0) * 3.0);
    EXPECT_EQ(dumpText(p), "s*M");
    // Compound operands are put in parentheses, the transpose included, while plain names are not.
    EXPECT_EQ(dumpText(kp::makeScalarParamTimes(kp::makePlus(s, s), kp::makeTranspose(m))), "(s+s)*(M^T)");
    // Two 2 x 2 matrices would fit a matrix product, but this operation requires a 1 x 1 left
    // operand.
    EXPECT_EQ(raisedAt([&] { kp::makeScalarParamTimes(m, m); }), "Value:279");
}

TEST(BinaryOpTest, SetOperandsNeedSameShape) {
    auto a = indexGrid(2, 3), b = indexGrid(3, 4);
    auto p = std::make_shared<kp::TimesOp>(a, b);
    const int depthBefore = p->depth;
    // A 3 x 3 left operand would still multiply the 3 x 4 right one. It is refused because a
    // replacement must match the shape of the operand it replaces, here 2 x 3.
    EXPECT_EQ(raisedAt([&] { p->setLeft(indexGrid(3, 3)); }), "BinaryOp:20");
    EXPECT_EQ(raisedAt([&] { p->setRight(kp::makeScalarValue(0.0)); }), "BinaryOp:27");
    // A refused replacement leaves both operands as they were.
    EXPECT_EQ(p->left, a);
    EXPECT_EQ(p->right, b);
    auto b2 = indexGrid(3, 4);
    p->setRight(b2);
    EXPECT_EQ(p->right, b2);
    // The transpose of a 3 x 2 grid is 2 x 3, so it is accepted: the shape counts, not the kind of
    // node.
    auto a2 = kp::makeTranspose(indexGrid(3, 2));
    p->setLeft(kp::ValuePtr(a2));
    EXPECT_EQ(p->left, a2);
    EXPECT_EQ(p->depth, depthBefore);  // not recomputed
}

}  // namespace
