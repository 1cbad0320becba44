// Constants of the caller's model turned into matrix values, whole and
// through a window.
#include <gtest/gtest.h>

#include <vector>

#include "CAS/AST/CModelHelper.h"
#include "matrices/Matrix.h"
#include "tests/CAS/AST/AstTestSupport.h"

namespace {

using namespace ast_test;

// Builds matrix values from the dense and sparse constants of a small model, whole or cut by a
// SliceRange, and compares them element by element. Each test adds its constants to model, marks
// them reachable and then passes snapshot() to the builder. The snapshot is taken at the first
// call and kept, so constants must be added and reached before it. Windows larger than the
// constant have to raise DimConsistentException.
class ConstantBuilders : public ::testing::Test {
protected:
    kp::CModelSnapshot& snapshot() {
        if (!snap) snap = std::make_unique<kp::CModelSnapshot>(model.get());
        return *snap;
    }
    // Element (i, j), read through the matrix interface (the builders must
    // hand out matrices).
    static double at(const std::shared_ptr<kp::Value>& v, int i, int j) {
        const auto m = std::dynamic_pointer_cast<trelm::Matrix>(v);
        EXPECT_NE(m, nullptr);
        return m ? m->at(i, j) : -999;
    }
    Model model = newModel();
    std::unique_ptr<kp::CModelSnapshot> snap;
};

TEST_F(ConstantBuilders, DenseConstantKeepsItsElementsWholeAndWindowed) {
    const int d = addDense(model.get(), {2, 3}, {1, 2, 3, 4, 5, 6});  // row-major
    reach(model.get(), d, ZORV_KIND_D);
    const auto whole = kp::buildDenseConstant(model.get(), d, snapshot(), {});
    ASSERT_EQ(whole->rows, 2);
    ASSERT_EQ(whole->cols, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(at(whole, i, j), 1 + 3 * i + j);

    // A stop of -1 takes the single index given as start and drops that dimension, so this picks
    // column 1 of both rows: 2 and 5.
    kp::SliceRange column;  // [:, 1]
    column.push(0, 2);
    column.push(1, -1);
    const auto col = kp::buildDenseConstant(model.get(), d, snapshot(), column);
    // Only the element count is fixed, not whether the values stand in a row or a column; the last
    // one is therefore read at (rows - 1, cols - 1).
    ASSERT_EQ(col->rows * col->cols, 2);
    EXPECT_EQ(at(col, 0, 0), 2);
    EXPECT_EQ(at(col, col->rows - 1, col->cols - 1), 5);
}

TEST_F(ConstantBuilders, SparseConstantTakesTheWindowsShapeBeyondItsLastEntry) {
    // Entries only in row 0: the matrix must still have three rows.
    const int s = addSparse(model.get(), {3, 4}, {1, 2}, {2.5, -1});
    reach(model.get(), s, ZORV_KIND_S);
    const auto whole = kp::buildSparseConstant(model.get(), s, snapshot(), {});
    ASSERT_EQ(whole->rows, 3);
    ASSERT_EQ(whole->cols, 4);
    EXPECT_EQ(at(whole, 0, 1), 2.5);
    EXPECT_EQ(at(whole, 0, 2), -1);
    EXPECT_EQ(at(whole, 2, 3), 0);

    kp::SliceRange right;  // [:, 2:4]
    right.push(0, 3);
    right.push(2, 4);
    const auto part = kp::buildSparseConstant(model.get(), s, snapshot(), right);
    ASSERT_EQ(part->rows, 3);
    ASSERT_EQ(part->cols, 2);
    // Stored index 2 is element (0, 2) of the 3 by 4 matrix; the window starts at column 2 and
    // shifts it to (0, 0).
    EXPECT_EQ(at(part, 0, 0), -1);
    EXPECT_EQ(at(part, 1, 1), 0);
}

TEST_F(ConstantBuilders, WindowsThatDoNotFitAreRefused) {
    const int d = addDense(model.get(), {2, 3}, {1, 2, 3, 4, 5, 6});
    const int s = addSparse(model.get(), {2, 3}, {0}, {1});
    reach(model.get(), d, ZORV_KIND_D);
    reach(model.get(), s, ZORV_KIND_S);
    kp::SliceRange tooFar;
    tooFar.push(0, 5);
    tooFar.push(0, 3);
    EXPECT_EQ(raisedAt<kp::DimConsistentException>(
                  [&] { kp::buildDenseConstant(model.get(), d, snapshot(), tooFar); }),
              "CModelHelper:212");
    EXPECT_EQ(raisedAt<kp::DimConsistentException>(
                  [&] { kp::buildSparseConstant(model.get(), s, snapshot(), tooFar); }),
              "CModelHelper:232");
}

}  // namespace
