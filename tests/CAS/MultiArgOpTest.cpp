/*
 * Checks ColBlockOp, which stacks its operands from top to bottom and answers an element read by
 * finding the operand that covers the row. Depth, leaf count and the constant and variable flags
 * are derived from the operands, so update() has to follow a change to the operand list.
 * makeColBlock() refuses operands that do not fit together, while the constructor accepts them.
 */
#include "CAS/MultiArgOp.h"

#include <gtest/gtest.h>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "TestValues.h"
#include "runtime/Exception.h"

namespace {

using kp::MatrixShape;
using kp::testing::dumpText;
using kp::testing::filledGrid;
using kp::testing::indexGrid;

TEST(ColBlockOpTest, StacksOperandsVertically) {
    auto a = indexGrid(2, 3, "a"), b = indexGrid(4, 3, "b");
    auto s = kp::makeColBlock({a, b});
    EXPECT_EQ(s->shape(), MatrixShape(6, 3));
    // Row 3 lies below the two rows of a, so it is row 3 - 2 = 1 of b.
    EXPECT_EQ(s->at(3, 1), b->at(1, 1));
    EXPECT_EQ(s->at(1, 2), a->at(1, 2));
    EXPECT_EQ(s->depth, 2);
    EXPECT_EQ(s->leafCount, 2);
    EXPECT_TRUE(s->constant);
    EXPECT_EQ(s->children().size(), 2u);
    EXPECT_EQ(dumpText(s), "[a; b]");
    EXPECT_EQ(dumpText(kp::makeColBlock({a, kp::makePlus(b, b)})), "[a; (b+b)]");
}

// Every element of a stack of many operands, some without rows, read back
// against the operand and row found by counting rows from the top; rows
// past the end read 0.  The same after an operand is replaced by a taller
// one and update() is called.
TEST(ColBlockOpTest, ReadsEveryRowOfManyOperands) {
    struct Case {
        const char* name;
        std::vector<int> heights;
    };
    const std::vector<Case> cases = {
        {"one row each", std::vector<int>(40, 1)},
        {"mixed with empty ones", {0, 3, 1, 0, 0, 5, 2, 0, 1, 7, 0}},
        {"one tall operand", {12}},
    };
    auto expectReads = [](const kp::ColBlockOp& s, const std::vector<kp::ValuePtr>& ops, const char* name) {
        int total = 0;
        for (const kp::ValuePtr& op : ops) total += op->rows;
        // Two rows past the end are read as well, where the expected value is 0.
        for (int row = 0; row < total + 2; ++row) {
            int k = 0, first = 0;
            // Operands without rows are passed over because their end equals their start. With
            // heights 0, 3, 1, row 3 skips the first two operands and lands on row 0 of the third.
            while (k < static_cast<int>(ops.size()) && row >= first + ops[static_cast<std::size_t>(k)]->rows)
                first += ops[static_cast<std::size_t>(k++)]->rows;
            for (int col = 0; col < 2; ++col) {
                const double want = k < static_cast<int>(ops.size())
                                        ? ops[static_cast<std::size_t>(k)]->at(row - first, col)
                                        : 0.0;
                EXPECT_EQ(s.at(row, col), want) << name << " row " << row << " col " << col;
            }
        }
    };
    for (const Case& c : cases) {
        std::vector<kp::ValuePtr> ops;
        for (std::size_t k = 0; k < c.heights.size(); ++k) {
            const int h = c.heights[k];
            // An operand without rows, as simplification may leave one.
            std::shared_ptr<kp::testing::Grid> g = h > 0 ? indexGrid(h, 2) : filledGrid(1, 2, 7.0);
            // The grid is built with one row and then declared empty. Its fill of 7.0 can show up
            // in the comparison if a lookup stops at this operand.
            if (h == 0) g->rows = 0;
            ops.push_back(g);
        }
        kp::ColBlockOp s(ops);
        expectReads(s, ops, c.name);
        // The first operand grows by three rows, which moves the start of each later one. Row
        // positions kept from before the change would now give wrong elements until update() runs.
        ops.front() = filledGrid(ops.front()->rows + 3, 2, -1.0);
        s.operands.front() = ops.front();
        s.update();
        // The test raises the block's own row count to match the taller operand.
        s.setRows(s.rows + 3);
        expectReads(s, ops, c.name);
    }
}

TEST(ColBlockOpTest, RefusesMismatchedColumnsAndEmptyLists) {
    // The constructor adds up the rows, 2 + 4, and takes the column count from the first operand.
    // Row 5, column 2 then falls in the second operand, which has columns 0 and 1 only.
    auto raw = std::make_shared<kp::ColBlockOp>(std::vector<kp::ValuePtr>{indexGrid(2, 3), indexGrid(4, 2)});
    EXPECT_EQ(raw->shape(), MatrixShape(6, 3));
    EXPECT_FALSE(raw->isDimConsistent());
    EXPECT_NO_THROW(raw->at(5, 2));  // reads stay inside the narrower operand
    try {
        kp::makeColBlock({indexGrid(2, 3), indexGrid(4, 2)});
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:279");
    }
    try {
        kp::makeColBlock({});
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        // An empty list fails on its row count of 0, at the same location as setRows(0) on a plain
        // shape.
        EXPECT_EQ(e.location(), "MatrixShape:84");
    }
}

TEST(ColBlockOpTest, ZeroScalarAndUpdate) {
    kp::ValuePtr z = filledGrid(2, 1, 0.0), one = kp::makeScalarValue(1.0);
    EXPECT_TRUE(kp::makeColBlock({z, z})->isZero());
    EXPECT_FALSE(kp::makeColBlock({z, one})->isZero());
    EXPECT_TRUE(kp::makeColBlock({one})->isScalar());
    EXPECT_FALSE(kp::makeColBlock({one, one})->isScalar());
    auto s = std::static_pointer_cast<kp::ColBlockOp>(kp::makeColBlock({z, one}));
    auto v = filledGrid(1, 1, 2.0);
    // The leaf is turned into a variable by hand so that the flags of the block have something to
    // change to.
    v->constant = false;
    v->var = true;
    s->operands[1] = kp::makePlus(v, v);
    s->update();
    EXPECT_FALSE(s->constant);
    // The sum has depth 2 and the block adds one level. The leaves are z and v, with v counted
    // twice because it occurs twice.
    EXPECT_EQ(s->depth, 3);
    EXPECT_EQ(s->leafCount, 3);
    EXPECT_TRUE(s->hasVar());
}

}  // namespace
