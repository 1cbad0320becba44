// Compressed-column matrices: building from triplets and arrays, the shape
// rules, explicit zeros, exports, products and the zero matrix without
// stored entries.
#include "matrices/CSC.h"

#include <gtest/gtest.h>

#include <limits>

#include "CAS/IdAble.h"
#include "matrices/Dense.h"
#include "MatrixTestSupport.h"
#include "ProductChecks.h"

namespace {

using trelm::sparse::VecCSC;

// Empty fixture that runs a test body once for float and once for double storage.
template <class T>
class CSCTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CSCTyped, Precisions);

// Values come in as double and are stored as T. The shape follows the largest indices, so a caller
// that needs a fixed size grows the result afterwards.
template <class T>
VecCSC<T> fromTriplets(const std::vector<int>& r, const std::vector<int>& c, const std::vector<double>& v) {
    VecCSC<T> m;
    m.setFromTriplets(r, c, v);
    return m;
}

TYPED_TEST(CSCTyped, TripletsAreSortedSummedAndShapedByTheirLargestIndices) {
    // The two entries at (0, 2) add to 3. Column 1 is empty, which is why the pointers {0, 1, 1,
    // 2} repeat a value.
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({0, 0, 3}, {2, 2, 0}, {1.0, 2.0, 5.0});
    EXPECT_EQ(m.rows, 4);
    EXPECT_EQ(m.cols, 3);
    EXPECT_EQ(m.colPtrVec, (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(m.rowIdxVec, (std::vector<int>{3, 0}));
    EXPECT_EQ(m.valueVec, (std::vector<TypeParam>{5, 3}));
    EXPECT_EQ(m.colPtr(), m.colPtrVec.data());
    EXPECT_EQ(m.kind(), trelm::kCSCKind);
    EXPECT_TRUE(m.isWellFormed());
    EXPECT_TRUE(m.isDimConsistent());
}

TYPED_TEST(CSCTyped, CancellingDuplicatesKeepAnExplicitZero) {
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({1, 1, 0}, {0, 0, 1}, {2.0, -2.0, 4.0});
    // nnz() and colNnz() count stored entries, the cancelled one included, while rowNnz() counts
    // nonzero values.
    EXPECT_EQ(m.nnz(), 2);
    EXPECT_EQ(m.colNnz(0), 1);
    EXPECT_EQ(m.rowNnz(1), 0);
    std::vector<int> cp, ri;
    std::vector<double> v;
    // This export leaves the explicit zero out, so column 0 becomes empty; toTriplets() below
    // keeps it.
    m.toCSC(cp, ri, v, 0);
    EXPECT_EQ(cp, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(ri, (std::vector<int>{0}));
    const trelm::MatrixTriplets t = m.toTriplets();
    EXPECT_EQ(t.values, (std::vector<double>{0, 4}));
}

TYPED_TEST(CSCTyped, NoStoredEntryIsAValidZeroMatrix) {
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({}, {}, {});
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.cols, 1);
    EXPECT_EQ(m.nnz(), 0);
    EXPECT_TRUE(m.isWellFormed());
    EXPECT_TRUE(m.isDimConsistent());
    EXPECT_TRUE(m.isZero());
    // Extra columns need no stored entry, just more column pointers.
    m.growCols(3);
    EXPECT_EQ(m.cols, 3);
    EXPECT_EQ(m.nnz(), 0);
    m.growRows(4);  // the row count is recorded by an explicit zero
    EXPECT_EQ(m.rows, 4);
    EXPECT_EQ(m.nnz(), 1);
    EXPECT_TRUE(m.isZero());
}

TEST(CSC, MissingColumnPointersStillRaise) {
    VecCSC<double> m;
    // A default object has no column pointers at all; a single pointer, tried next, describes no
    // column and raises at another check.
    mtest::expectDimRaise([&] { m.syncArrays(); }, "MatrixShape:84");
    m.colPtrVec = {0};
    mtest::expectDimRaise([&] { m.syncArrays(); }, "MatrixShape:91");
}

TEST(CSC, ColumnVectorRecordsItsLengthWithAnExplicitZero) {
    // The arguments are length, rows and values. The largest given row is 1, so a zero at row 4 is
    // stored to make the length 5.
    VecCSC<double> v(5, {1}, {2.0});
    EXPECT_EQ(v.rows, 5);
    EXPECT_EQ(v.cols, 1);
    EXPECT_EQ(v.nnz(), 2);
    EXPECT_EQ(v.rowIdxVec, (std::vector<int>{1, 4}));
    EXPECT_EQ(v.valueVec, (std::vector<double>{2.0, 0.0}));
}

TEST(CSC, GrowRowsAndColsFollowTheStorageRules) {
    VecCSC<double> m({0, 1}, {0, 1}, {1, 1});
    // The matrix already has two rows, so nothing may be stored here.
    m.growRows(2);
    EXPECT_EQ(m.nnz(), 2);
    // The zero goes into the last column at row 2, raising the final pointer from 2 to 3; growing
    // the columns afterwards repeats that pointer.
    m.growRows(3);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.rowIdxVec.back(), 2);
    EXPECT_EQ(m.colPtrVec, (std::vector<int>{0, 1, 3}));
    m.growCols(4);
    EXPECT_EQ(m.colPtrVec, (std::vector<int>{0, 1, 3, 3, 3}));
    EXPECT_EQ(m.cols, 4);
}

TEST(CSC, AssignCSCKeepsTheGivenShape) {
    auto m = trelm::sparse::makeEmptyVecCSC();
    const int cp[] = {0, 1, 1};
    const int ri[] = {0};
    const double v[] = {3.0};
    // The one entry sits in row 0, so the four rows come from the argument and not from the data.
    m->assignCSC(4, 2, cp, ri, v);
    EXPECT_EQ(m->rows, 4);
    EXPECT_EQ(m->cols, 2);
    EXPECT_EQ(m->at(0, 0), 3.0);
}

TYPED_TEST(CSCTyped, SetArraysTakingTheVectorsOverMatchesTheCopyingOne) {
    const std::vector<int> cp{0, 2, 2, 3}, ri{0, 4, 1};
    // 0.1 and 1/3 have no exact binary form, so a difference in how the two overloads narrow to
    // float would show.
    const std::vector<double> v{0.1, -2.0, 1.0 / 3.0};
    VecCSC<TypeParam> copied, moved;
    copied.setArrays(cp, ri, v);
    // The moved overload gets its own copies because the contents of a vector are not to be relied
    // on after the move.
    std::vector<int> cp2 = cp, ri2 = ri;
    std::vector<double> v2 = v;
    moved.setArrays(std::move(cp2), std::move(ri2), std::move(v2));
    EXPECT_EQ(moved.colPtrVec, copied.colPtrVec);
    EXPECT_EQ(moved.rowIdxVec, copied.rowIdxVec);
    EXPECT_EQ(moved.valueVec, copied.valueVec);  // rounded alike in single precision
    EXPECT_EQ(moved.rows, 5);
    EXPECT_EQ(moved.cols, 3);
    EXPECT_EQ(moved.at(1, 2), copied.at(1, 2));
}

TYPED_TEST(CSCTyped, VectorizePutsEntriesAtTheirLinearPositions) {
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({0, 1}, {0, 0}, {1, 2});
    m.growCols(3);
    // The entry at (1, 0) of this 2 x 3 matrix goes to 1 + 0 * 2 = 1 by columns and to 1 * 3 + 0 =
    // 3 by rows; the zero at 5 marks the length 6.
    struct Case { bool colMajor; int second; };
    for (const Case c : {Case{true, 1}, Case{false, 3}}) {
        auto v = std::static_pointer_cast<VecCSC<double>>(m.vectorize(c.colMajor));
        EXPECT_EQ(v->rows, 6);
        EXPECT_EQ(v->rowIdxVec, (std::vector<int>{0, c.second, 5}));
        EXPECT_EQ(v->valueVec, (std::vector<double>{1, 2, 0}));
    }
    VecCSC<TypeParam> col = fromTriplets<TypeParam>({2}, {0}, {1});
    trelm::MatrixPtr same = col.vectorize(false);
    EXPECT_EQ(same->id, col.id);  // a one-column matrix is its own vector
}

TEST(CSC, VectorizeBeyondTheIntRangeRaisesInsteadOfWrapping) {
    // The vector types are spelled out because a bare {0} could also initialise the int length of
    // the column vector constructor.
    VecCSC<double> m(std::vector<int>{0}, std::vector<int>{0}, std::vector<double>{1.0});
    // 70000 * 70000 = 4.9e9 elements do not fit an int, though very little is stored.
    m.growRows(70000);
    m.growCols(70000);
    mtest::expectDimRaise([&] { m.vectorize(true); }, "MatrixShape:84");
}

TEST(CSC, UpperTagStopsTheColumnWalkBelowTheDiagonal) {
    // Column 2 holds rows 0, 2 and 5, and column 0 holds row 1. Tag 2 keeps rows 0 and 2 of column
    // 2; tag 1 keeps row 1, then rows 2 and 5. Both keep the diagonal.
    VecCSC<double> m({0, 2, 5, 1}, {2, 2, 2, 0}, {1, 2, 3, 4});
    std::vector<int> cp, ri;
    std::vector<double> v;
    m.toCSC(cp, ri, v, 2);
    EXPECT_EQ(cp, (std::vector<int>{0, 0, 0, 2}));
    EXPECT_EQ(ri, (std::vector<int>{0, 2}));
    m.toCSC(cp, ri, v, 1);
    EXPECT_EQ(ri, (std::vector<int>{1, 2, 5}));
}

TYPED_TEST(CSCTyped, ProductsMatchAPlainLoopAndHonourYReady) {
    const mtest::Triplets t = mtest::randomTriplets(9, 6, 0.3, 5);
    VecCSC<TypeParam> m = fromTriplets<TypeParam>(t.r, t.c, t.v);
    m.growRows(9);
    m.growCols(6);
    mtest::checkProducts(m, mtest::YReadyRule{true, true}, "csc");
}

TYPED_TEST(CSCTyped, ZeroFactorsClearOrKeepNaNAsStated) {
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({0, 1}, {0, 1}, {1, 2});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x = {1, 1}, y = {nan, nan};
    // A factor 0 on y must overwrite it: multiplying would keep the NaN, since 0 * NaN is NaN.
    m.multiplyDouble(x.data(), 1.0, 0.0, y.data(), false);
    EXPECT_EQ(y, (std::vector<double>{1, 2}));
    y = {nan, 5};
    // With factor 1 the old y counts, so its NaN has to survive.
    m.multiplyDouble(x.data(), 1.0, 1.0, y.data(), false);
    EXPECT_TRUE(std::isnan(y[0]));
    std::vector<double> xn = {nan, nan};
    y = {1, 2};
    // A factor 0 on the product must keep the NaN in x out of the result, leaving 3 * y.
    m.multiplyDouble(xn.data(), 0.0, 3.0, y.data(), false);
    EXPECT_EQ(y, (std::vector<double>{3, 6}));
}

TYPED_TEST(CSCTyped, UpdatesAddStoredEntries) {
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({0, 1, 1}, {0, 0, 1}, {1, 2, 3});
    trelm::DenseMat<double> B(3, 3);
    for (double& e : B.storage) e = 1;
    // Inside the corner (1, 0) becomes 0.5 * 1 + 2 * 2 = 4.5; the third row and column are just
    // halved.
    m.addToDense(2.0, 0.5, B);
    EXPECT_EQ(B.storage, (std::vector<double>{2.5, 4.5, 0.5, 0.5, 6.5, 0.5, 0.5, 0.5, 0.5}));
    trelm::DenseMat<double> small(1, 2);
    mtest::expectDimRaise([&] { m.addToDense(1, 1, small); }, "DenseData:1");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> y = {nan, nan};
    // The NaN start shows that y is overwritten by row 1. The column call then gives 2 * {2, 3} -
    // {1, 2} = {3, 4}.
    m.axpyRow(1, 1.0, 0.0, y.data());
    EXPECT_EQ(y, (std::vector<double>{2, 3}));
    m.axpyCol(0, -1.0, 2.0, y.data());
    EXPECT_EQ(y, (std::vector<double>{3, 4}));
}

TYPED_TEST(CSCTyped, ScalingAndCountingWalkTheStoredEntries) {
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({0, 1, 1}, {0, 0, 1}, {1, 2, 3});
    const double rowsV[] = {10, 1}, colsV[] = {1, 2};
    // Doubling gives {2, 4, 6}, the row factors {20, 4, 6} and the column factors {20, 4, 12}.
    m.scale(2.0);
    m.scaleRows(1.0, rowsV);
    m.scaleCols(1.0, colsV);
    EXPECT_EQ(m.valueVec, (std::vector<TypeParam>{20, 4, 12}));
    EXPECT_FALSE(m.atMostOneNonzeroPerRow());
    EXPECT_EQ(m.rowNnz(1), 2);
}

TYPED_TEST(CSCTyped, CloneKeepsTheIdAndOwnsItsArrays) {
    VecCSC<TypeParam> m = fromTriplets<TypeParam>({0, 1}, {0, 1}, {1, 2});
    const std::int64_t before = kp::valueIdCounter;
    auto c = std::static_pointer_cast<VecCSC<TypeParam>>(m.clone());
    EXPECT_EQ(kp::valueIdCounter, before);
    EXPECT_EQ(c->id, m.id);
    // The clone's pointer must lead into its own vector; one copied from the source would dangle
    // once the source is gone.
    EXPECT_EQ(c->colPtr(), c->colPtrVec.data());
    EXPECT_NE(c->colPtr(), m.colPtr());
}

TEST(CSC, IsWellFormedCatchesBrokenArrays) {
    VecCSC<double> m({0, 1}, {0, 0}, {1, 2});
    EXPECT_TRUE(m.isWellFormed());
    // The arrays are edited directly, without syncArrays(), so the check has to read them as they
    // stand.
    m.rowIdxVec = {1, 0};  // rows not ascending
    EXPECT_FALSE(m.isWellFormed());
    EXPECT_FALSE(m.isDimConsistent());
    // Restores the rows first, so that the length mismatch alone makes the next check fail.
    m.rowIdxVec = {0, 1};
    m.valueVec.push_back(3);  // lengths disagree
    EXPECT_FALSE(m.isWellFormed());
}

TEST(CSC, PrintsAsTheElementTable) {
    VecCSC<double> m(std::vector<int>{1}, std::vector<int>{0}, std::vector<double>{2.0});
    std::ostringstream os;
    m.dump(os, nullptr);
    EXPECT_EQ(os.str(), "[\n       0\n       2\n]");
}

}  // namespace

namespace {
TEST(CSC, CopyOfTheUnfilledDefaultStateDoesNotRaise) {
    // syncArrays() raises for an object in this state, so copying has to get through without that
    // check and leave the pointer null.
    VecCSC<double> fresh;
    VecCSC<double> copy(fresh);
    EXPECT_EQ(copy.colPtr(), nullptr);
    EXPECT_EQ(copy.id, fresh.id);
}
}  // namespace
