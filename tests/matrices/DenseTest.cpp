// Dense matrices: layout, counts, exports, updates, the CBLAS products and
// the syrk Gram products with their triangle tags, in both precisions.
#include "matrices/Dense.h"

#include <gtest/gtest.h>

#include <limits>

#include "CAS/IdAble.h"
#include "matrices/CSC.h"
#include "matrices/MatrixSizes.h"
#include "MatrixTestSupport.h"
#include "ProductChecks.h"

namespace {

using trelm::DenseMat;

template <class T>
std::shared_ptr<DenseMat<T>> denseOf(int rows, int cols, const std::vector<double>& colMajor) {
    // The elements are given as doubles in column-major order and converted to T one by one.
    return std::make_shared<DenseMat<T>>(rows, cols, std::vector<T>(colMajor.begin(), colMajor.end()));
}

template <class T>
std::shared_ptr<DenseMat<T>> randomDense(int rows, int cols, unsigned seed) {
    return denseOf<T>(rows, cols, mtest::randomVector(rows * cols, seed));
}

template <class T>
class DenseTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DenseTyped, Precisions);

TYPED_TEST(DenseTyped, ElementsAreColumnMajorWithLeadingDimensionRows) {
    auto m = denseOf<TypeParam>(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(m->ld, 2);
    EXPECT_EQ(m->kind(), trelm::kDenseKind);
    EXPECT_EQ(m->isDouble(), (std::is_same_v<TypeParam, double>));
    EXPECT_EQ(m->at(1, 0), 2.0);
    EXPECT_EQ(m->at(0, 2), 5.0);
    m->set(1, 2, 9.0);
    // Element (i, j) sits at i + j * ld, so (1,2) is at 1 + 2 * 2 = 5.
    EXPECT_EQ(m->storage[1 + 2 * 2], TypeParam(9));
    // Both accessors give the address of the one storage block whatever its element type, so
    // isDouble must decide which of them may be read through. The casts to void* let the addresses
    // be compared across types.
    EXPECT_EQ(static_cast<const void*>(m->floatData()), static_cast<const void*>(m->storage.data()));
    EXPECT_EQ(static_cast<const void*>(m->doubleData()), static_cast<const void*>(m->storage.data()));
}

TYPED_TEST(DenseTyped, ProductsMatchAPlainLoopWhateverTheVectorPrecision) {
    // One single element, one tall and one wide shape, so that a mix-up of rows and columns cannot
    // go unnoticed.
    for (auto dims : {std::pair{1, 1}, std::pair{7, 3}, std::pair{4, 9}}) {
        auto m = randomDense<TypeParam>(dims.first, dims.second, 3);
        // Dense products always apply b, as BLAS applies beta.
        mtest::checkProducts(*m, mtest::YReadyRule{false, false}, "dense");
    }
}

TYPED_TEST(DenseTyped, GramProductsMatchAPlainLoopAndRecordTheirTriangle) {
    auto m = randomDense<TypeParam>(5, 3, 7);
    const mtest::Ref A = mtest::refOf(*m);
    struct Case { int tag, resultTag; };
    // The result tag keeps only which triangle was computed: upper tags such as 2 become 9, lower
    // tags such as 1 become 8, and 10, which is neither, gives a general matrix with tag 0.
    const Case cases[] = {{0, 0}, {9, 9}, {2, 9}, {1, 8}, {8, 8}, {10, 0}};
    const double tol = std::is_same_v<TypeParam, float> ? 1e-5 : 1e-13;
    for (const Case& c : cases)
        for (bool atA : {true, false}) {
            trelm::MatrixPtr g = atA ? m->gramAtA(c.tag) : m->gramAAt(c.tag);
            EXPECT_EQ(g->structureTag(), c.resultTag) << c.tag;
            EXPECT_EQ(g->kind(), trelm::kDenseKind);
            // The reference is cut to the same triangle, because a tagged result holds zeros on
            // the other side.
            const mtest::Ref want = mtest::triangleOf(mtest::refGram(A, atA), c.resultTag);
            mtest::expectNear(mtest::refOf(*g), want, tol, "gram tag " + std::to_string(c.tag));
        }
}

TYPED_TEST(DenseTyped, GramOfTheWorkedTwoByTwoStoresEachTriangle) {
    // A^T A is [[1, 2], [2, 13]], with 13 = 2 * 2 + 3 * 3. A tagged result keeps the 2 on its own
    // side of the diagonal and has 0 on the other; tag 0 mirrors it to both.
    auto m = denseOf<TypeParam>(2, 2, {1, 0, 2, 3});  // [[1, 2], [0, 3]]
    struct Case { int tag; double a01, a10; int resultTag; };
    const Case cases[] = {{0, 2, 2, 0}, {9, 2, 0, 9}, {8, 0, 2, 8}};
    for (const Case& c : cases) {
        trelm::MatrixPtr g = m->gramAtA(c.tag);
        EXPECT_EQ(g->at(0, 0), 1.0);
        EXPECT_EQ(g->at(1, 1), 13.0);
        EXPECT_EQ(g->at(0, 1), c.a01) << c.tag;
        EXPECT_EQ(g->at(1, 0), c.a10) << c.tag;
        EXPECT_EQ(g->structureTag(), c.resultTag);
    }
}

TYPED_TEST(DenseTyped, GramOfThreeByTwoWithTagsZeroNineOneGivesTagsZeroNineEight) {
    auto m = denseOf<TypeParam>(3, 2, {1, 2, 3, 4, 5, 6});
    trelm::MatrixPtr g0 = m->gramAtA(0), g9 = m->gramAtA(9), g1 = m->gramAtA(1);
    EXPECT_EQ(g0->structureTag(), 0);
    EXPECT_EQ(g0->at(1, 0), g0->at(0, 1));
    // The columns are (1, 2, 3) and (4, 5, 6), so the off-diagonal element is 4 + 10 + 18 = 32.
    EXPECT_EQ(g0->at(0, 1), 32.0);
    EXPECT_EQ(g9->structureTag(), 9);
    EXPECT_EQ(g9->at(1, 0), 0.0);
    EXPECT_EQ(g1->structureTag(), 8);
    EXPECT_EQ(g1->at(0, 1), 0.0);
    EXPECT_EQ(g1->at(1, 0), 32.0);
    // Only the tagged triangle is exported.
    const trelm::MatrixTriplets t = g1->toTriplets();
    for (std::size_t k = 0; k < t.rows.size(); ++k) EXPECT_GE(t.rows[k], t.cols[k]);
    // Of the 4 elements, the lower triangle holds the two diagonal ones and the 32 below them.
    EXPECT_EQ(t.rows.size(), 3u);
}

TYPED_TEST(DenseTyped, CountsTakeNaNAsNonzeroAndNegativeZeroAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // By columns, NaN is at (0,0), -0.0 at (1,0), 0 at (0,1) and 4 at (1,1). NaN and 4 are the two
    // counted nonzeros, one in each row.
    auto m = denseOf<TypeParam>(2, 2, {nan, -0.0, 0.0, 4});
    EXPECT_EQ(m->nnz(), 2);
    EXPECT_EQ(m->rowNnz(0), 1);
    EXPECT_EQ(m->colNnz(0), 1);
    EXPECT_TRUE(m->atMostOneNonzeroPerRow());
    // This gives row 0 a second nonzero beside the NaN, which ends the one-per-row property.
    m->set(0, 1, 1.0);
    EXPECT_FALSE(m->atMostOneNonzeroPerRow());
}

TYPED_TEST(DenseTyped, VectorizeGivesASparseColumnInEitherOrder) {
    auto m = denseOf<TypeParam>(2, 2, {0, 7, 8, 0});  // (1,0) = 7, (0,1) = 8
    for (bool colMajor : {true, false}) {
        trelm::MatrixPtr v = m->vectorize(colMajor);
        EXPECT_EQ(v->kind(), trelm::kCSCKind);
        EXPECT_EQ(v->rows, 4);
        EXPECT_EQ(v->cols, 1);
        // By columns, (i, j) goes to i + j * rows, so the 7 at (1,0) lands at 1 and the 8 at 2. By
        // rows it goes to i * cols + j, and the two change places.
        EXPECT_EQ(v->at(colMajor ? 1 : 2, 0), 7.0);
        EXPECT_EQ(v->at(colMajor ? 2 : 1, 0), 8.0);
    }
}

TYPED_TEST(DenseTyped, VectorizeOfAnAllZeroMatrixIsAZeroColumnOfItsLength) {
    auto m = std::make_shared<DenseMat<TypeParam>>(3, 2);
    trelm::MatrixPtr v = m->vectorize(true);
    // The length must come from the shape, 3 * 2 = 6, as there is no nonzero entry to derive it
    // from.
    EXPECT_EQ(v->rows, 6);
    EXPECT_EQ(v->cols, 1);
    EXPECT_TRUE(v->isZero());
    // The cast names double for both test types: the sparse column is double even when the dense
    // matrix is float.
    EXPECT_TRUE(std::static_pointer_cast<trelm::sparse::VecCSC<double>>(v)->isWellFormed());
}

TYPED_TEST(DenseTyped, ToCSCKeepsTheTriangleOfTheTagArgument) {
    auto m = denseOf<TypeParam>(3, 3, {1, 2, 0, 2, 5, 6, 0, 6, 9});
    std::vector<int> cp, ri;
    std::vector<double> v;
    // The upper triangle keeps 1, 2 and 2 entries in the three columns, which add up to the
    // pointers 0, 1, 3, 5. The zero at (0,2) is not exported.
    m->toCSC(cp, ri, v, 9);
    EXPECT_EQ(cp, (std::vector<int>{0, 1, 3, 5}));
    EXPECT_EQ(ri, (std::vector<int>{0, 0, 1, 1, 2}));
    EXPECT_EQ(v, (std::vector<double>{1, 2, 5, 6, 9}));
    // The same vectors are passed again without clearing, so toCSC must replace their contents.
    m->toCSC(cp, ri, v, 0);
    EXPECT_EQ(cp, (std::vector<int>{0, 2, 5, 7}));
    EXPECT_EQ(ri, (std::vector<int>{0, 1, 0, 1, 2, 1, 2}));
}

TYPED_TEST(DenseTyped, AddToDenseWithZeroFactorOverwritesASameShapeTarget) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto a = denseOf<TypeParam>(2, 2, {1, 2, 3, 4});
    // The NaN fill shows that b = 0 means the old target is not used at all, since 0 * NaN would
    // stay NaN.
    auto B = std::make_shared<DenseMat<double>>(kp::MatrixShape(2, 2), nan);
    a->addToDense(2.0, 0.0, *B);
    EXPECT_EQ(B->storage, (std::vector<double>{2, 4, 6, 8}));
}

TYPED_TEST(DenseTyped, AddToDenseIntoALargerTargetScalesItAllAndAddsTheCorner) {
    auto a = denseOf<TypeParam>(2, 1, {1, 2});
    auto B = std::make_shared<DenseMat<float>>(3, 2);
    for (float& e : B->storage) e = 1.0f;
    a->addToDense(3.0, 2.0, *B);
    // Every 1 is first doubled to 2, then 3 * 1 and 3 * 2 are added in the top left corner, giving
    // 5 and 8.
    EXPECT_EQ(B->storage, (std::vector<float>{5, 8, 2, 2, 2, 2}));
}

TYPED_TEST(DenseTyped, AddToDenseIntoASmallerTargetRaisesTheDimensionException) {
    auto a = denseOf<TypeParam>(3, 2, {1, 2, 3, 4, 5, 6});
    // The target has more elements in total, 8 against 6, but one row too few. Each dimension must
    // fit by itself.
    auto B = std::make_shared<DenseMat<double>>(2, 4);
    mtest::expectDimRaise([&] { a->addToDense(1.0, 1.0, *B); }, "DenseData:1");
}

TYPED_TEST(DenseTyped, AxpyWithZeroFactorIgnoresTheOldVector) {
    auto m = denseOf<TypeParam>(2, 3, {1, 2, 3, 4, 5, 6});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> y(2, nan);
    // Column 1 is (3, 4), doubled to (6, 8); the NaN must not get through the zero factor.
    m->axpyCol(1, 2.0, 0.0, y.data());
    EXPECT_EQ(y, (std::vector<double>{6, 8}));
    std::vector<double> z = {1, 1, 1};
    // Row 1 is (2, 4, 6), and adding 3 * 1 to each gives (5, 7, 9).
    m->axpyRow(1, 1.0, 3.0, z.data());
    EXPECT_EQ(z, (std::vector<double>{5, 7, 9}));
}

TYPED_TEST(DenseTyped, ScalingAndRowColumnScalingMultiplyTheStorage) {
    auto m = denseOf<TypeParam>(2, 2, {1, 2, 3, 4});
    m->scale(2.0);
    const double rowsV[] = {1, 10}, colsV[] = {1, 0.5};
    m->scaleRows(1.0, rowsV);
    m->scaleCols(2.0, colsV);
    // The storage goes from 1, 2, 3, 4 to 2, 4, 6, 8, then row 1 times 10 gives 2, 40, 6, 80. The
    // column factors are 2 * 1 and 2 * 0.5, so only the first column doubles.
    EXPECT_EQ(mtest::refOf(*m).a, (std::vector<double>{4, 80, 6, 80}));
}

TYPED_TEST(DenseTyped, CloneKeepsIdTagAndCopiesTheStorage) {
    auto m = denseOf<TypeParam>(2, 2, {1, 2, 3, 4});
    m->setStructureTag(9);
    const std::int64_t before = kp::valueIdCounter;
    auto c = std::static_pointer_cast<DenseMat<TypeParam>>(m->clone());
    EXPECT_EQ(kp::valueIdCounter, before);
    EXPECT_EQ(c->id, m->id);
    EXPECT_EQ(c->structureTag(), 9);
    EXPECT_NE(c->data, m->data);
    // data is a raw pointer into storage, so a clone must point it at its own vector. A plain
    // member copy would leave it aimed at the source's elements.
    EXPECT_EQ(c->data, c->storage.data());
    c->set(0, 0, 7);
    EXPECT_EQ(m->at(0, 0), 1.0);
    m->growRows(5);
    // growRows leaves a dense matrix at its size.
    EXPECT_EQ(m->rows, 2);
}

TEST(Dense, FillFromTripletsAddsRepeatedPositions) {
    trelm::DenseMat<double> m(2, 2);
    m.storage = {9, 9, 9, 9};
    // Assigning a vector may move its buffer, so data is set again before the matrix is used.
    m.data = m.storage.data();
    m.fillFromTriplets({0, 1, 0}, {1, 0, 1}, {1.5, 2, 2.5});
    // The two entries at (0,1) add to 1.5 + 2.5 = 4 at offset 2, and the old 9s are cleared first
    // rather than added to.
    EXPECT_EQ(m.storage, (std::vector<double>{0, 2, 4, 0}));
}

TEST(Dense, ShapeBelowOneRaisesBeforeStorageIsSized) {
    mtest::expectDimRaise([] { trelm::DenseMat<double> m(0, 3); }, "MatrixShape:84");
    mtest::expectDimRaise([] { trelm::DenseMat<float> m(3, -1); }, "MatrixShape:91");
}

TEST(Dense, SizesAreFormedInSixtyFourBits) {
    // The true count is above the 32-bit range, so the factors must be widened before they are
    // multiplied.
    EXPECT_EQ(trelm::elementCount(70000, 70000), 4900000000LL);
    // The element count, about 4.6e18, still fits in 64 bits, but multiplying it by 2^40 does not,
    // and that must throw rather than wrap to a small size.
    EXPECT_THROW(trelm::denseBufferSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
                                        std::size_t(1) << 40),
                 std::length_error);
    EXPECT_EQ(trelm::blasDimension(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
    // 2^31 is one more than the largest int, the first value that must be refused.
    mtest::expectDimRaise([] { trelm::blasDimension(std::int64_t(1) << 31); }, "MatrixShape:84");
}

TEST(Dense, LeadingDimensionBeyondTheBlasRangeRaisesBeforeTheCall) {
    trelm::DenseMat<double> m(2, 2);
    m.ld = std::int64_t(1) << 32;  // a view whose ld does not fit CBLAS's int
    std::vector<double> x(2, 1.0), y(2, 0.0);
    // Cut to 32 bits, 2^32 would become 0, so the check has to look at the wide value. It must
    // also come before the CBLAS call, as the storage holds only 4 elements.
    mtest::expectDimRaise([&] { m.multiplyDouble(x.data(), 1.0, 0.0, y.data(), false); }, "MatrixShape:84");
    mtest::expectDimRaise([&] { m.gramAtA(0); }, "MatrixShape:84");
}

TEST(Dense, PrintsAsTheElementTable) {
    trelm::DenseMat<double> m(2, 2, std::vector<double>{1, 2, 3, 4});
    std::ostringstream os;
    m.dump(os, nullptr);
    // The storage runs down the columns while the table prints rows, so the first line shows 1 and
    // 3. Each number is right-aligned in 8 characters.
    EXPECT_EQ(os.str(), "[\n       1       3\n       2       4\n]");
}

}  // namespace
