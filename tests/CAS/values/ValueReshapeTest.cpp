// Reshaping, vectorising, sums, uniformity, parameter collection and the
// layout copies; vectorize of every matrix class in both orders.
#include "CAS/values/ValueReshape.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CAS/BinaryOp.h"
#include "CAS/MultiArgOp.h"
#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "tests/CAS/TestValues.h"

namespace {

using kp::ValuePtr;

// The elements are all different and follow 1 + i + 2 * j, so a misplaced one shows up in each
// test that uses this grid.
ValuePtr grid23() {
    // Columns (1, 2), (3, 4), (5, 6).
    return std::make_shared<kp::testing::Grid>(2, 3, std::vector<double>{1, 2, 3, 4, 5, 6});
}

TEST(ValueReshape, KeepsColumnMajorOrder) {
    ValuePtr v = grid23();
    ValuePtr r = kp::valueReshape(v, kp::MatrixShape(3, 2));
    ASSERT_NE(dynamic_cast<trelm::DenseMat<double>*>(r.get()), nullptr);
    ASSERT_EQ(r->rows, 3);
    ASSERT_EQ(r->cols, 2);
    // Written row by row, while the reshape fills column by column: 1, 2, 3 go down the first
    // column and 4, 5, 6 down the second.
    const double want[3][2] = {{1, 4}, {2, 5}, {3, 6}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(r->at(i, j), want[i][j]);
    // Element k in column-major order stays element k, through a node too.
    ValuePtr t = kp::makeTranspose(kp::testing::indexGrid(3, 4));
    ValuePtr col = kp::valueReshape(t, kp::MatrixShape(12, 1));
    // The transpose is 4 x 3, so position k is row k % 4 and column k / 4. For k = 5 that is
    // element (1, 1).
    for (int k = 0; k < 12; ++k) EXPECT_EQ(col->at(k, 0), t->at(k % 4, k / 4));
}

TEST(ValueReshape, ReturnsTheValueForItsOwnShapeAndBroadcastsAOneByOne) {
    ValuePtr v = grid23();
    // Pointer equality: a reshape to the shape the value already has builds nothing new.
    EXPECT_EQ(kp::valueReshape(v, kp::MatrixShape(2, 3)), v);
    // A 1 x 1 value is exempt from the rule that the element counts agree. Its one element fills
    // all 6 places, held once in a OneValueMatrix.
    ValuePtr seven = kp::valueReshape(kp::makeScalarValue(7.0), kp::MatrixShape(2, 3));
    auto* ov = dynamic_cast<trelm::OneValueMatrix*>(seven.get());
    ASSERT_NE(ov, nullptr);
    EXPECT_EQ(ov->value(), 7.0);
    EXPECT_EQ(seven->rows, 2);
    EXPECT_EQ(seven->cols, 3);
}

TEST(ValueReshape, DifferentElementCountsRaise) {
    try {
        // 6 elements cannot fill the 8 places of a 4 x 2 shape.
        kp::valueReshape(grid23(), kp::MatrixShape(4, 2));
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:1470");
    }
}

TEST(ValueVectorize, StacksTheColumnsInOrder) {
    ValuePtr v = grid23();
    ValuePtr s = kp::valueVectorize(v);
    auto* stack = dynamic_cast<kp::ColBlockOp*>(s.get());
    ASSERT_NE(stack, nullptr);
    // One operand for each column of the grid. Their order decides the result, so element k of the
    // stack is k + 1.
    EXPECT_EQ(stack->operands.size(), 3u);
    ASSERT_EQ(s->rows, 6);
    ASSERT_EQ(s->cols, 1);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s->at(k, 0), k + 1.0);
    ValuePtr c = kp::valueVectorize(kp::makeOneColMatrixValue({4, 5}));
    // A value that is already a single column is still wrapped, as a stack of one column range, so
    // the result has the same form for any column count.
    EXPECT_EQ(dynamic_cast<kp::ColBlockOp*>(c.get())->operands.size(), 1u);
    EXPECT_NE(dynamic_cast<kp::ColSubRangeOp*>(dynamic_cast<kp::ColBlockOp*>(c.get())->operands[0].get()), nullptr);
}

TEST(ValueSumAndUniform, ReadEveryElement) {
    EXPECT_EQ(kp::valueSum(kp::makeScalarValue(4.0)), 4.0);
    // Each of the 4 elements is counted, although the matrix is described by a single value: 4 *
    // 1.0 = 4.
    EXPECT_EQ(kp::valueSum(std::make_shared<trelm::OneValueMatrix>(1.0, 2, 2)), 4.0);
    EXPECT_EQ(kp::valueSum(grid23()), 21.0);
    EXPECT_TRUE(kp::isUniformValue(kp::testing::filledGrid(3, 2, 3.0)));
    auto g = kp::testing::filledGrid(3, 2, 3.0);
    // data[4] is element (1, 1) of the 3 x 2 grid. A NaN compares unequal to everything, so one is
    // enough to make the value non-uniform.
    g->data[4] = NAN;
    EXPECT_FALSE(kp::isUniformValue(g));
    g->data[4] = 3.0;
    g->data[0] = NAN;  // x0 itself
    EXPECT_FALSE(kp::isUniformValue(g));
    // With a single element there is no second one to differ from it, so even NaN counts as
    // uniform. The larger grid above, with NaN as its first element, does not.
    EXPECT_TRUE(kp::isUniformValue(kp::makeScalarValue(NAN)));
    EXPECT_FALSE(kp::isUniformValue(grid23()));
}

// A sum, nested transposes and a scalar all leave the set empty, so a caller cannot use it to
// learn which values occur in a tree.
TEST(CollectParams, LeavesTheSetAsItWas) {
    std::set<ValuePtr> params;
    kp::collectParams(kp::makePlus(grid23(), kp::makeTranspose(kp::makeTranspose(grid23()))), params);
    kp::collectParams(kp::makeScalarValue(1.0), params);
    EXPECT_TRUE(params.empty());
}

TEST(LayoutCopies, ConvertBetweenColumnAndRowMajor) {
    const double colMajor[6] = {1, 2, 3, 4, 5, 6};
    double rowMajor[6], back[6];
    // Element (0, 1) of the 2 x 3 matrix moves from position 0 + 1 * 2 = 2 to position 0 * 3 + 1 =
    // 1, so the 3 becomes the second entry.
    kp::colMajorToRowMajor(rowMajor, colMajor, 2, 3);
    EXPECT_EQ(std::vector<double>(rowMajor, rowMajor + 6), (std::vector<double>{1, 3, 5, 2, 4, 6}));
    kp::rowMajorToColMajor(back, rowMajor, 2, 3);
    EXPECT_EQ(std::vector<double>(back, back + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    const double sq[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double out[9], again[9];
    // A square matrix gets its own check, with each element compared at its swapped position:
    // out[1] is sq[3] = 4.
    kp::colMajorToRowMajor(out, sq, 3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(out[i * 3 + j], sq[j * 3 + i]);
    kp::rowMajorToColMajor(again, out, 3, 3);
    EXPECT_EQ(std::vector<double>(again, again + 9), std::vector<double>(sq, sq + 9));
}

// vectorize(true) lists element (i, j) at i + j * m, vectorize(false) at
// i * n + j, for every matrix class.
TEST(MatrixVectorize, ColumnMajorAndRowMajorPositionsForEveryClass) {
    struct Case {
        const char* name;
        trelm::MatrixPtr m;
    };
    const Case cases[] = {
        {"dense", std::make_shared<trelm::DenseMat<double>>(2, 3, std::vector<double>{1, 2, 3, 4, 5, 6})},
        {"coo", std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 1, 1}, std::vector<int>{2, 0, 1},
                                                             std::vector<double>{7, 8, 9})},
        {"csc", std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{0, 1, 2}, std::vector<int>{1, 0, 3},
                                                                std::vector<double>{1, -2, 3})},
        {"diag", std::make_shared<trelm::DiagMatrix>(std::vector<double>{1, 2, 3})},
        {"scale", std::make_shared<trelm::ScaleMatrix>(2.5, 3)},
        {"one value", std::make_shared<trelm::OneValueMatrix>(1.5, 2, 3)},
        {"zero", std::make_shared<trelm::ZeroMat>(3, 2)},
        {"constant column", std::make_shared<trelm::ConsVec>(4.0, 3)},
        {"row permutation",
         std::make_shared<trelm::RowPermutationMatrix>(3, 2, std::vector<trelm::RowEntry>{{1, 2.0}, {0, -1.0}, {1, 3.0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shape is read from each matrix, because the sparse ones are given only index lists.
        // The csc case reaches row 2 and column 3 and so is 3 x 4.
        const int m = c.m->rows, n = c.m->cols;
        trelm::MatrixPtr cm = c.m->vectorize(true), rm = c.m->vectorize(false);
        ASSERT_EQ(cm->rows, m * n);
        ASSERT_EQ(rm->rows, m * n);
        ASSERT_EQ(cm->cols, 1);
        ASSERT_EQ(rm->cols, 1);
        // Visits the positions without a stored entry too, so missing zeros would be noticed. In
        // the csc case the -2 at (1, 0) must be at 1 + 0 * 3 = 1 column-major and at 1 * 4 + 0 = 4
        // row-major.
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(cm->at(i + j * m, 0), c.m->at(i, j));
                EXPECT_EQ(rm->at(i * n + j, 0), c.m->at(i, j));
            }
    }
}

}  // namespace
