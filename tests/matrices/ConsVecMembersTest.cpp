// The constant column: every member answers from its one value, and the
// matrix base constructor's defaults, as a constant column shows them.
#include "matrices/ConsVec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(ConsVecMembers, ZeroValuesAreStillCountedAndExported) {
    const auto c = trelm::makeConsVec(0.0, 3);
    // The count is the number of rows, whatever the value: a zero column of 3 rows still reports
    // 3.
    EXPECT_EQ(c->nnz(), 3);
    // Each list starts with a 9, so the checks also show that appendTriplets adds after what is
    // there and clears nothing.
    std::vector<int> r{9}, col{9};
    std::vector<double> v{9.0};
    c->appendTriplets(r, col, v);
    EXPECT_EQ(r, (std::vector<int>{9, 0, 1, 2}));
    EXPECT_EQ(col, (std::vector<int>{9, 0, 0, 0}));
    EXPECT_EQ(v, (std::vector<double>{9.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(c->rowNnz(2), 1);
    EXPECT_EQ(c->colNnz(0), 3);
}

TEST(ConsVecMembers, ProductsUseTheOneValue) {
    const auto c = trelm::makeConsVec(3.0, 3);
    const double x1[] = {1.0};
    std::vector<double> y{1, 1, 1};
    // Each y becomes a * value * x + b * y, here 2 * 3 * 1 + 1 * 1 = 7.
    c->multiplyDouble(x1, 2.0, 1.0, y.data(), false);
    EXPECT_EQ(y, (std::vector<double>{7, 7, 7}));
    const double x3[] = {1, 1, 1};
    std::vector<double> z{1, 5, 5};
    // The transposed product has one result, as the matrix has one column: 2 * 3 * (1 + 1 + 1) + 1
    // * 1 = 19. The 5s lie past that result and must not be written.
    c->multiplyTransDouble(x3, 2.0, 1.0, z.data(), false);
    EXPECT_EQ(z[0], 19.0);
    EXPECT_EQ(z[1], 5.0);
    const float xf1[] = {1.0f}, xf3[] = {1, 1, 1};
    std::vector<float> yf{1, 1, 1}, zf{1, 5, 5};
    c->multiplyFloat(xf1, 2.0f, 1.0f, yf.data(), true);
    c->multiplyTransFloat(xf3, 2.0f, 1.0f, zf.data(), true);
    EXPECT_EQ(yf, (std::vector<float>{7, 7, 7}));
    EXPECT_EQ(zf[0], 19.0f);
    std::vector<double> row{4.0};
    // A row of a column holds one element, so only row[0] is updated: 6 + 2 = 8.
    c->axpyRow(1, 2.0, 0.5, row.data());
    EXPECT_EQ(row[0], 2.0 * 3.0 + 0.5 * 4.0);
}

TEST(ConsVecMembers, ElementsScalingAndGrowth) {
    auto c = trelm::makeConsVec(1.5, 2);
    EXPECT_EQ(c->at(0, 0), 1.5);
    EXPECT_EQ(c->at(7, 3), 1.5);  // the indices are not read
    c->scale(-2.0);
    EXPECT_EQ(c->at(1, 0), -3.0);
    c->growRows(5);
    EXPECT_EQ(c->rows, 5);
    // Growth never shrinks, so asking for 3 rows after 5 changes nothing, and nnz follows the
    // grown row count.
    c->growRows(3);
    EXPECT_EQ(c->rows, 5);
    EXPECT_EQ(c->cols, 1);
    EXPECT_EQ(c->nnz(), 5);
}

TEST(ConsVecMembers, OnlyANonZeroOneByOneIsInvertible) {
    EXPECT_FALSE(trelm::makeConsVec(0.0, 1)->isInvertible());
    EXPECT_TRUE(trelm::makeConsVec(0.5, 1)->isInvertible());
    EXPECT_FALSE(trelm::makeConsVec(0.5, 2)->isInvertible());
    // NaN compares unequal to zero, so a 1x1 NaN column counts as invertible.
    EXPECT_TRUE(trelm::makeConsVec(std::numeric_limits<double>::quiet_NaN(), 1)->isInvertible());
}

TEST(ConsVecMembers, CloneAndVectorizeCopyTheValueAndId) {
    const auto c = trelm::makeConsVec(2.0, 4);
    for (const trelm::MatrixPtr& m : {c->clone(), c->vectorize(true)}) {
        EXPECT_EQ(m->id, c->id);
        EXPECT_EQ(m->rows, 4);
        EXPECT_EQ(m->at(3, 0), 2.0);
        EXPECT_NE(m.get(), c.get());
    }
}

TEST(MatrixBase, ConstructionSetsFlagsKindTagAndConsecutiveIds) {
    const trelm::ConsVec first(1.0, 3);
    const trelm::ConsVec second(1.0, 1);
    // This holds only while no other value is constructed between the two.
    EXPECT_EQ(second.id, first.id + 1);
    EXPECT_TRUE(first.valid);
    EXPECT_TRUE(first.constant);
    EXPECT_TRUE(first.writable);
    EXPECT_EQ(first.depth, 1);
    EXPECT_EQ(first.leafCount, 1);
    EXPECT_EQ(first.kind(), trelm::kConsVecKind);
    EXPECT_EQ(first.structureTag(), trelm::kGeneralTag);
    // The key code follows the shape and not the class: the 1x1 column is coded as a scalar value,
    // the 3x1 one as a matrix value.
    EXPECT_EQ(kp::keyTypeCode(second.key()), kp::kScalarValueCode);
    EXPECT_EQ(kp::keyTypeCode(first.key()), kp::kMatrixValueCode);
}

}  // namespace
