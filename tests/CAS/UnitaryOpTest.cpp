/*
 * Exercises the one-operand nodes of the expression tree: transpose, constant factor, tiling, row
 * and column ranges, diagonals and vectorising. A node computes its elements on demand by mapping
 * its own indices to those of its child, so most checks compare a node's element with the operand
 * element it should come from. Shape errors surface at two points: some raise while the node is
 * built, others leave a node that reports itself inconsistent or invalid and is refused later by
 * checkedValue or a make function.
 */
#include "CAS/UnitaryOp.h"

#include <gtest/gtest.h>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "TestValues.h"
#include "runtime/Exception.h"

namespace {

using kp::MatrixShape;
using kp::testing::dumpText;
using kp::testing::raisedAt;
using kp::testing::filledGrid;
using kp::testing::indexGrid;

TEST(UnitaryOpTest, TransposeSwapsIndicesAndTracksTree) {
    auto x = indexGrid(2, 3, "x");
    auto t = kp::makeTranspose(x);
    EXPECT_EQ(t->shape(), MatrixShape(3, 2));
    EXPECT_EQ(t->at(2, 1), x->at(1, 2));
    EXPECT_EQ(t->depth, 2);
    EXPECT_EQ(t->leafCount, 1);
    EXPECT_TRUE(t->constant);
    EXPECT_EQ(kp::keyTypeCode(t->key()), 10u);
    ASSERT_EQ(t->children().size(), 1u);
    EXPECT_EQ(t->children()[0], x);
    EXPECT_EQ(dumpText(t), "x^T");
    // The inner transpose is bracketed when it becomes an operand itself, so nested text stays
    // unambiguous.
    EXPECT_EQ(dumpText(kp::makeTranspose(t)), "(x^T)^T");
}

// A write to the transpose goes through to the operand with swapped indices, so (2, 1) lands on
// (1, 2). The operand's own writable flag decides whether it takes effect.
TEST(UnitaryOpTest, TransposeSetsOnlyWritableOperands) {
    auto x = filledGrid(2, 3, 0.0, "x");
    auto t = std::make_shared<kp::TransposeOp>(x);
    t->set(2, 1, 5.0);
    EXPECT_EQ(x->at(1, 2), 0.0);  // not writable: ignored
    x->writable = true;
    t->set(2, 1, 5.0);
    EXPECT_EQ(x->at(1, 2), 5.0);
}

TEST(UnitaryOpTest, ConstantTimes) {
    auto x = indexGrid(2, 2, "x");
    auto c = kp::makeConstantTimes(2.5, x);
    // Element (1, 1) of the index grid is 11, and 2.5 * 11 = 27.5.
    EXPECT_EQ(c->at(1, 1), 27.5);
    EXPECT_EQ(dumpText(c), "2.5*x");
    EXPECT_EQ(dumpText(kp::makeConstantTimes(1, x)), "x");
    EXPECT_EQ(kp::makeConstantTimes(3, x)->at(1, 0), 30.0);
    // The zero test is the operand's, whatever the factor.
    EXPECT_FALSE(kp::makeConstantTimes(0.0, x)->isZero());
    EXPECT_TRUE(kp::makeConstantTimes(2.0, filledGrid(2, 2, 0.0))->isZero());
    EXPECT_EQ(dumpText(kp::makeConstantTimes(-2.0, kp::makeTranspose(x))), "-2*(x^T)");
}

TEST(UnitaryOpTest, TileRepeatsOperand) {
    auto x = indexGrid(2, 3, "x");
    auto t = kp::makeTile(4, 6, x);
    EXPECT_EQ(t->shape(), MatrixShape(4, 6));
    // Indices wrap at the operand's size: 3 mod 2 = 1 and 4 mod 3 = 1.
    EXPECT_EQ(t->at(3, 4), x->at(1, 1));
    EXPECT_EQ(raisedAt([&] { kp::makeTile(4, 5, x); }), "Value:279");
    // Five columns are not a multiple of three. The bare constructor does not raise but marks the
    // node invalid and gives it shape 1x1; makeTile turns the same state into an exception.
    auto raw = std::make_shared<kp::TitleOp>(4, 5, x);
    EXPECT_FALSE(raw->valid);
    EXPECT_EQ(raw->shape(), MatrixShape(1, 1));
    // A zero row count fails in the shape itself, hence a different location from the divisibility
    // failure above.
    EXPECT_EQ(raisedAt([&] { kp::makeTile(0, 3, x); }), "MatrixShape:84");

    auto five = kp::makeScalarValue(5.0);
    auto s = kp::makeTile(MatrixShape(3, 4), five);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(s->at(i, j), 5.0);
}

TEST(UnitaryOpTest, TilePrints) {
    auto x = filledGrid(1, 1, 1.0, "x");
    EXPECT_EQ(dumpText(kp::makeTile(2, 2, x)), "[[ x, x][ x, x]]");
    EXPECT_EQ(dumpText(kp::makeTile(1, 3, x)), "[x, x, x]");
    EXPECT_EQ(dumpText(kp::makeTile(3, 1, x)), "[[ x][ x][ x]]");
    EXPECT_EQ(dumpText(kp::makeTile(1, 1, x)), "x");
}

TEST(UnitaryOpTest, RowAndColumnSubRanges) {
    auto x = indexGrid(5, 2, "x");
    // The pair -1, -1 selects the full extent.
    auto all = std::make_shared<kp::RowSubRangeOp>(-1, -1, x);
    EXPECT_EQ(all->shape(), MatrixShape(5, 2));
    EXPECT_TRUE(all->isDimConsistent());
    // The end is exclusive, so 3 to 3 is an empty range, which is refused during construction.
    EXPECT_EQ(raisedAt([&] { std::make_shared<kp::RowSubRangeOp>(3, 3, x); }), "MatrixShape:84");
    // The shape is simply end minus start, 7 - 2 = 5 rows, though the operand has no rows 5 and 6.
    // The node can be built, and the overrun shows only in the consistency test.
    auto over = std::make_shared<kp::RowSubRangeOp>(2, 7, x);
    EXPECT_EQ(over->shape(), MatrixShape(5, 2));
    EXPECT_FALSE(over->isDimConsistent());
    EXPECT_EQ(raisedAt([&] { kp::checkedValue(over); }), "Value:279");
    // Reading the inconsistent node stays inside the operand.
    EXPECT_NO_THROW(over->at(4, 1));

    auto rows = std::make_shared<kp::RowSubRangeOp>(2, 5, x);
    // Row 1 of the range is row 2 + 1 = 3 of the operand.
    EXPECT_EQ(rows->at(1, 1), x->at(3, 1));
    EXPECT_EQ(dumpText(rows), "x(2:5,:)");
    // A range of length one prints its start index alone.
    EXPECT_EQ(dumpText(std::make_shared<kp::RowSubRangeOp>(2, 3, x)), "x(2,:)");

    auto y = indexGrid(2, 5, "y");
    auto s = kp::makePlus(y, y);
    EXPECT_EQ(dumpText(std::make_shared<kp::RowSubRangeOp>(0, 1, s)), "(y+y)(0,:)");
    auto cols = std::make_shared<kp::ColSubRangeOp>(1, 4, y);
    EXPECT_EQ(cols->shape(), MatrixShape(2, 3));
    EXPECT_EQ(cols->at(1, 2), y->at(1, 3));
    EXPECT_EQ(dumpText(cols), "y(:,1:4)");
    EXPECT_EQ(dumpText(std::make_shared<kp::ColSubRangeOp>(3, 4, y)), "y(:,3)");
    EXPECT_EQ(raisedAt([&] { std::make_shared<kp::ColSubRangeOp>(4, 2, y); }), "MatrixShape:91");
    EXPECT_EQ(std::make_shared<kp::ColSubRangeOp>(-1, -1, y)->shape(), MatrixShape(2, 5));
    EXPECT_FALSE(std::make_shared<kp::ColSubRangeOp>(3, 6, y)->isDimConsistent());
}

TEST(UnitaryOpTest, DiagonalOfColumn) {
    auto v = kp::makeOneColMatrixValue({1.0, 2.0, 3.0});
    auto d = std::make_shared<kp::DiagOp>(v);
    EXPECT_EQ(d->shape(), MatrixShape(3, 3));
    EXPECT_TRUE(d->isDimConsistent());
    EXPECT_EQ(d->at(2, 2), 3.0);
    EXPECT_EQ(d->at(0, 1), 0.0);
    EXPECT_EQ(dumpText(d), "diag([1; 2; 3])");
    // The size follows the operand's row count, so a 3x2 operand still yields a 3x3 node, but an
    // inconsistent one.
    auto bad = std::make_shared<kp::DiagOp>(indexGrid(3, 2));
    EXPECT_EQ(bad->shape(), MatrixShape(3, 3));
    EXPECT_FALSE(bad->isDimConsistent());
}

TEST(UnitaryOpTest, BlockDiagonal) {
    auto x = indexGrid(2, 3, "x");
    // Both directions must hold the same number of blocks. For a 2x3 block, 6x6 would need three
    // down and two across, while 4x6 needs two of each.
    EXPECT_FALSE(std::make_shared<kp::DiagBlockOp>(6, 6, x)->isDimConsistent());
    auto b = std::make_shared<kp::DiagBlockOp>(4, 6, x);
    EXPECT_TRUE(b->isDimConsistent());
    EXPECT_EQ(b->at(0, 3), 0.0);
    // The second block starts at (2, 3), so (3, 5) reads (1, 2) inside it. Element (0, 3) lies
    // beside the first block and is zero.
    EXPECT_EQ(b->at(3, 5), x->at(1, 2));
    EXPECT_EQ(b->at(1, 1), x->at(1, 1));
    EXPECT_EQ(dumpText(b), "diag([x,x])");
    EXPECT_EQ(dumpText(std::make_shared<kp::DiagBlockOp>(2, 3, x)), "x");
}

TEST(UnitaryOpTest, Vectorise) {
    auto x = indexGrid(2, 3, "x");
    auto c = std::make_shared<kp::VecOp>(x, true);
    EXPECT_EQ(c->shape(), MatrixShape(6, 1));
    // Both forms walk the operand column by column: position 3 in a 2-row operand is row 3 mod 2 =
    // 1, column 3 / 2 = 1. The row form uses the same order, so position 5 is (1, 2).
    EXPECT_EQ(c->at(3, 0), x->at(1, 1));
    EXPECT_EQ(dumpText(c), "col(x)");
    auto r = std::make_shared<kp::VecOp>(x, false);
    EXPECT_EQ(r->shape(), MatrixShape(1, 6));
    EXPECT_EQ(r->at(0, 5), x->at(1, 2));
    EXPECT_EQ(dumpText(r), "row(x)");
}

TEST(UnitaryOpTest, SetChildNeedsSameShape) {
    auto x = indexGrid(2, 3, "x");
    auto t = std::make_shared<kp::TransposeOp>(x);
    const int depthBefore = t->depth;
    // A refused replacement must leave the old child in place, so the shape has to be tested
    // before the assignment.
    EXPECT_EQ(raisedAt([&] { t->setChild(indexGrid(3, 2)); }), "UnitaryOp:12");
    EXPECT_EQ(t->child, x);
    auto leaf = filledGrid(2, 3, 1.0, "y");
    t->setChild(leaf);
    EXPECT_EQ(t->child, leaf);
    EXPECT_EQ(t->depth, depthBefore);
}

TEST(UnitaryOpTest, ScalarAndVariableTests) {
    auto s = kp::makeTranspose(kp::makeScalarValue(2.0));
    EXPECT_TRUE(s->isScalar());
    auto v = filledGrid(1, 1, 2.0, "v");
    v->var = true;
    auto tv = kp::makeTranspose(v);
    // A 1x1 shape is not enough to be a scalar: an operand that holds a variable makes the answer
    // false, and the transpose passes this on.
    EXPECT_FALSE(tv->isScalar());
    EXPECT_TRUE(tv->hasVar());
    EXPECT_EQ(dumpText(std::make_shared<kp::DiagOp>(kp::makePlus(v, v))), "diag(v+v)");
}

}  // namespace
