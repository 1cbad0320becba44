// Scaled sums a A + b B: the class the operands and factors lead to, the
// triangle kernels of two dense operands, and the element-path thresholds.
#include "matrices/ScaledSum.h"

#include <gtest/gtest.h>

#include <limits>

#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "MatrixTestSupport.h"

namespace {

// Checks trelm::scaledMatrixSum, called as (a, A, b, B, tag), for both the class it returns and
// the elements it computes. Operands come from seeded random vectors or short literal lists, so
// equal seeds give equal matrices. The expected elements are formed in double by combined() from
// what the operands read back through at(), so a float operand contributes its already rounded
// values. The tests go from zero factors through dense operands to sparse ones, where the number
// of listed elements decides the result's class.
template <class T>
std::shared_ptr<trelm::DenseMat<T>> dense(int rows, int cols, unsigned seed) {
    const std::vector<double> v = mtest::randomVector(rows * cols, seed);
    return std::make_shared<trelm::DenseMat<T>>(rows, cols, std::vector<T>(v.begin(), v.end()));
}

// Adds the two column-major references slot by slot. The loop runs over A's elements without
// comparing shapes, so both matrices must have the same size. Passing one matrix twice with a
// factor of 0 gives the reference for a plain scaled copy.
mtest::Ref combined(double a, const trelm::Matrix& A, double b, const trelm::Matrix& B) {
    mtest::Ref r = mtest::refOf(A);
    const mtest::Ref q = mtest::refOf(B);
    for (std::size_t k = 0; k < r.a.size(); ++k) r.a[k] = a * r.a[k] + b * q.a[k];
    return r;
}

TEST(ScaledSum, ZeroFactorsShortCutToAOneValueMatrixOrAScaledCopy) {
    auto A = dense<double>(3, 2, 1);
    // The shape follows from the largest indices, row 2 and column 1, which makes B 3 x 2 like A.
    auto B = std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 2}, std::vector<int>{1, 0},
                                                          std::vector<double>{1.5, -2});
    trelm::MatrixPtr none = trelm::scaledMatrixSum(0, *A, 0, *B, 0);
    ASSERT_NE(std::dynamic_pointer_cast<trelm::OneValueMatrix>(none), nullptr);
    EXPECT_EQ(none->rows, 3);
    EXPECT_EQ(none->cols, 2);
    EXPECT_TRUE(none->isZero());
    trelm::MatrixPtr onlyB = trelm::scaledMatrixSum(0, *A, 2, *B, 0);
    EXPECT_EQ(onlyB->kind(), trelm::kCOOKind);
    EXPECT_EQ(mtest::refOf(*onlyB).a, combined(0, *B, 2, *B).a);
    trelm::MatrixPtr onlyA = trelm::scaledMatrixSum(3, *A, 0, *B, 0);
    EXPECT_EQ(onlyA->kind(), trelm::kDenseKind);
    EXPECT_EQ(mtest::refOf(*onlyA).a, combined(3, *A, 0, *A).a);
}

TEST(ScaledSum, ANaNFactorIsNotZero) {
    auto A = dense<double>(2, 2, 2), B = dense<double>(2, 2, 3);
    // Were NaN taken for a zero factor, the sum would shrink to 0.5 B, whose elements are finite.
    trelm::MatrixPtr c = trelm::scaledMatrixSum(std::numeric_limits<double>::quiet_NaN(), *A, 0.5, *B, 0);
    EXPECT_TRUE(std::isnan(c->at(1, 1)));
}

TEST(ScaledSum, TwoDenseOperandsFillTheTriangleOfTheTag) {
    auto A = dense<double>(3, 3, 4), B = dense<double>(3, 3, 5);
    // The reference is computed in full once; triangleOf then zeroes what lies outside each tag's
    // triangle, so the result must hold zeros there.
    const mtest::Ref full = combined(2, *A, -1, *B);
    for (int tag : {9, 8, 0}) {
        trelm::MatrixPtr c = trelm::scaledMatrixSum(2, *A, -1, *B, tag);
        EXPECT_EQ(c->structureTag(), 0);
        mtest::expectNear(mtest::refOf(*c), mtest::triangleOf(full, tag), 1e-15, "tag " + std::to_string(tag));
    }
}

TEST(ScaledSum, MixedPrecisionDenseOperandsGiveADoubleResult) {
    auto Af = dense<float>(2, 3, 6);
    auto Bd = dense<double>(2, 3, 7);
    auto Bf = dense<float>(2, 3, 8);
    // Both orders are tried, and 1.5 goes with whichever operand comes first.
    for (const auto& [A, B] : {std::pair<trelm::MatrixPtr, trelm::MatrixPtr>{Af, Bd}, {Bd, Af}}) {
        trelm::MatrixPtr c = trelm::scaledMatrixSum(1.5, *A, 0.5, *B, 0);
        EXPECT_NE(std::dynamic_pointer_cast<trelm::DenseMat<double>>(c), nullptr);
        mtest::expectNear(mtest::refOf(*c), combined(1.5, *A, 0.5, *B), 1e-15, "mixed");
    }
    // Two float operands keep float storage, whose rounding needs the looser 1e-6.
    trelm::MatrixPtr ff = trelm::scaledMatrixSum(1.5, *Af, 0.5, *Bf, 0);
    EXPECT_NE(std::dynamic_pointer_cast<trelm::DenseMat<float>>(ff), nullptr);
    mtest::expectNear(mtest::refOf(*ff), combined(1.5, *Af, 0.5, *Bf), 1e-6, "float");
}

TEST(ScaledSum, ADenseOperandIsUpdatedInACopyOfItsClass) {
    auto A = dense<double>(3, 3, 9);
    auto D = trelm::makeDiagMatrix({1, 2, 3});
    for (bool denseFirst : {true, false}) {
        // The factor 2 stays with A in either order, so one reference serves both calls.
        trelm::MatrixPtr c = denseFirst ? trelm::scaledMatrixSum(2, *A, 3, *D, 0) : trelm::scaledMatrixSum(3, *D, 2, *A, 0);
        EXPECT_NE(std::dynamic_pointer_cast<trelm::DenseMat<double>>(c), nullptr);
        mtest::expectNear(mtest::refOf(*c), combined(2, *A, 3, *D), 1e-15, "dense + diag");
    }
    EXPECT_EQ(mtest::refOf(*A).a, mtest::refOf(*dense<double>(3, 3, 9)).a);  // the operand is untouched
}

TEST(ScaledSum, ElementPathChoosesCOOVecCSCOrDenseByTheListedCount) {
    struct Case { int listed, kind; };
    const Case cases[] = {{40, trelm::kCOOKind}, {500, trelm::kCSCKind}, {1000, trelm::kDenseKind}};
    for (const Case& c : cases) {
        // Two 100 x 100 compressed-column operands listing c.listed elements.
        const int half = c.listed / 2;
        std::vector<int> r, col;
        std::vector<double> v;
        for (int k = 0; k < half; ++k) {
            r.push_back(k % 100);
            // The column moves on by 7 after each 100 entries: k = 249 lands on (49, 14), and no
            // position repeats.
            col.push_back(k / 100 * 7 % 100);
            v.push_back(1.0 + k);
        }
        trelm::sparse::VecCSC<double> A(r, col, v), B(r, col, v);
        // With 20 entries the lists reach only row 19 and column 0, so both operands are grown to
        // the full 100 x 100.
        A.growRows(100), A.growCols(100), B.growRows(100), B.growCols(100);
        const std::int64_t listed = A.nnz() + B.nnz();
        ASSERT_NEAR(static_cast<double>(listed), c.listed, 2);
        // A and B hold the same elements, so each sum is v - 0.5 v and nothing cancels; 1000
        // listed elements cover just 500 positions.
        trelm::MatrixPtr s = trelm::scaledMatrixSum(1, A, -0.5, B, 0);
        EXPECT_EQ(s->kind(), c.kind) << c.listed;
        EXPECT_EQ(s->rows, 100);
        EXPECT_EQ(s->cols, 100);
        mtest::expectNear(mtest::refOf(*s), combined(1, A, -0.5, B), 1e-15, "element path");
    }
}

TEST(ScaledSum, CancellingElementsVanishFromACOOAndStayInAVecCSC) {
    trelm::sparse::COO<double> A(std::vector<int>{0, 5}, std::vector<int>{1, 5}, std::vector<double>{2, 1});
    trelm::MatrixPtr c = trelm::scaledMatrixSum(1, A, -1, A, 0);
    auto coo = std::dynamic_pointer_cast<trelm::sparse::COO<double>>(c);
    ASSERT_NE(coo, nullptr);
    EXPECT_TRUE(coo->entries.empty());
    EXPECT_EQ(c->rows, 6);
    std::vector<int> r(30), col(30);
    std::vector<double> v(30, 1.0);
    // 3 and 40 share no factor, so the 30 entries fall in 30 different columns.
    for (int k = 0; k < 30; ++k) r[k] = k, col[k] = 3 * k % 40;
    trelm::sparse::VecCSC<double> S(r, col, v);
    S.growRows(40), S.growCols(40);
    auto csc = std::dynamic_pointer_cast<trelm::sparse::VecCSC<double>>(trelm::scaledMatrixSum(1, S, -1, S, 0));
    ASSERT_NE(csc, nullptr);
    // The cancelled positions remain as stored zeros, so nnz() says nothing about the values here,
    // while isZero() looks at them.
    EXPECT_GE(csc->nnz(), 30);
    EXPECT_TRUE(csc->isZero());
}

}  // namespace
