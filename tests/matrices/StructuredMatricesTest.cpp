// Scaled-identity, diagonal and row-permutation matrices: the worked
// examples, printing, the structure tests and the conversion to a
// row-permutation matrix.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "CAS/BinaryOp.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/RowPermutationMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "MatrixTestSupport.h"

namespace {

using trelm::RowEntry;

// Pins the behaviour of the compact matrix classes on small examples that can be worked by hand,
// with dump() output captured as a string for exact comparison. A recurring theme is how each
// class treats a stored zero, since the counts, the compressed-column export and the triplet
// export do not agree on it. Later tests cover the conversion to a row permutation and
// isScaledIdentity, on plain matrices and on an unevaluated product. The last test checks that
// sizes too large for an int raise an exception.
std::string dumped(const trelm::Matrix& m) {
    std::ostringstream os;
    m.dump(os, nullptr);
    return os.str();
}

TEST(ScaleMatrix, ZeroFactorIsAZeroMatrixThatStillAppendsItsDiagonal) {
    trelm::ScaleMatrix s(0.0, 3);
    EXPECT_TRUE(s.isZero());
    EXPECT_EQ(s.nnz(), 0);
    EXPECT_EQ(s.rowNnz(1), 0);
    EXPECT_FALSE(s.isInvertible());
    std::vector<int> cp, ri;
    std::vector<double> v;
    s.toCSC(cp, ri, v, 0);
    // Three columns need four pointers, and all stay 0 because the zero diagonal is left out of
    // this export.
    EXPECT_EQ(cp, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(v.empty());
    // The triplets still list all three diagonal positions, so their length is 3 where nnz() is 0.
    EXPECT_EQ(s.toTriplets().values, (std::vector<double>{0, 0, 0}));
}

TEST(ScaleMatrix, GrowsSquareWithTheSameFactorAndPrintsItsShape) {
    trelm::ScaleMatrix s(4.0, 2);
    // Growing one dimension moves the other too: 2 x 2 becomes 3 x 3, and the new diagonal element
    // takes the factor 4.
    s.growCols(3);
    EXPECT_EQ(s.rows, 3);
    EXPECT_EQ(s.cols, 3);
    EXPECT_EQ(s.at(2, 2), 4.0);
    EXPECT_EQ(dumped(s), "4@[3 * 3]");
    // A 1 x 1 matrix prints as the bare number, without the shape suffix.
    EXPECT_EQ(dumped(trelm::ScaleMatrix(2.5, 1)), "2.5");
    EXPECT_EQ(s.vectorize(true)->kind(), trelm::kCOOKind);
    EXPECT_EQ(s.rowEntry(1).col, 1);
}

TEST(DiagMatrix, StoredZerosCountAndGrowingAppendsZeros) {
    trelm::DiagMatrix d({2, 0, 3});
    EXPECT_EQ(d.nnz(), 3);
    // nnz() counts the three stored slots, but rowNnz() looks at the value, so the row counts add
    // up to 2 and not 3.
    EXPECT_EQ(d.rowNnz(1), 0);
    EXPECT_FALSE(d.isInvertible());
    std::vector<int> cp, ri;
    std::vector<double> v;
    d.toCSC(cp, ri, v, 9);
    // Unlike the zero ScaleMatrix above, the diagonal keeps its stored zero in the compressed
    // columns.
    EXPECT_EQ(v, (std::vector<double>{2, 0, 3}));
    d.growRows(5);
    EXPECT_EQ(d.diag(), (std::vector<double>{2, 0, 3, 0, 0}));
    EXPECT_EQ(d.cols, 5);
    EXPECT_TRUE(trelm::DiagMatrix({1, -1}).isInvertible());
    // The location string is compared exactly, so a raise from another place fails the test even
    // with the same exception type.
    mtest::expectDimRaise([] { trelm::DiagMatrix empty({}); }, "MatrixShape:84");
    EXPECT_EQ(dumped(trelm::DiagMatrix({1, 2})), "[\n       1       0\n       0       2\n]");
}

TEST(RowPermutation, WorkedThreeByTwoExportsCountsAndGram) {
    // Each pair is (column, value) for one row, so this is [[0, 5], [0, 0], [0, -2]], with row 1
    // holding a stored zero in column 0.
    auto m = trelm::makeRowPermutationMatrix(3, 2, {{1, 5}, {0, 0}, {1, -2}});
    EXPECT_EQ(m->colNnz(1), 2);
    // The stored zero of row 1 counts here and in rowNnz(1), though toCSC drops it below.
    EXPECT_EQ(m->colNnz(0), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m->rowNnz(i), 1);
    std::vector<int> cp, ri;
    std::vector<double> v;
    m->toCSC(cp, ri, v, 0);
    EXPECT_EQ(cp, (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(ri, (std::vector<int>{0, 2}));
    EXPECT_EQ(v, (std::vector<double>{5, -2}));
    // With tag 1 the 5 at (0, 1), above the diagonal, is dropped and the -2 at (2, 1), below it,
    // stays.
    m->toCSC(cp, ri, v, 1);
    EXPECT_EQ(cp, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(ri, (std::vector<int>{2}));
    EXPECT_EQ(v, (std::vector<double>{-2}));
    auto g = std::dynamic_pointer_cast<trelm::DiagMatrix>(m->gramAtA(0));
    ASSERT_NE(g, nullptr);
    // One entry per row means two different columns never meet in a product, so the Gram matrix is
    // diagonal; column 1 gives 25 + 4 = 29.
    EXPECT_EQ(g->diag(), (std::vector<double>{0, 29}));
    EXPECT_FALSE(m->isInvertible());
}

TEST(RowPermutation, InvertibleExactlyWhenTheNonzerosHitEveryColumnOnce) {
    EXPECT_TRUE(trelm::makeRowPermutationMatrix(3, 3, {{2, 1}, {0, 4}, {1, -1}})->isInvertible());
    // Column 2 is hit twice and column 0 not at all.
    EXPECT_FALSE(trelm::makeRowPermutationMatrix(3, 3, {{2, 1}, {2, 4}, {1, -1}})->isInvertible());
    // The columns are each hit once, but the value in row 1 is 0.
    EXPECT_FALSE(trelm::makeRowPermutationMatrix(2, 2, {{0, 1}, {1, 0}})->isInvertible());
}

TEST(RowPermutation, TransposedProductsHonourYReadyAndZeroFactors) {
    auto m = trelm::makeRowPermutationMatrix(2, 2, {{1, 2}, {0, 3}});
    const double x[] = {1, 1};
    std::vector<double> y = {10, 20};
    // The matrix is [[0, 2], [3, 0]], so the transposed product is {3, 2}. With yReady set, b is
    // ignored and y becomes {13, 22}; applying 0.5 would give {8, 12}.
    m->multiplyTransDouble(x, 1.0, 0.5, y.data(), true);
    EXPECT_EQ(y, (std::vector<double>{13, 22}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    y = {nan, nan};
    // A b of 0 must overwrite y, because 0 * NaN is still NaN.
    m->multiplyTransDouble(x, 1.0, 0.0, y.data(), false);
    EXPECT_EQ(y, (std::vector<double>{3, 2}));
    y = {nan, nan};
    m->multiplyDouble(x, 1.0, 0.0, y.data(), false);  // y unread when b is 0
    EXPECT_EQ(y, (std::vector<double>{2, 3}));
}

TEST(RowPermutation, VectorizeStoresTheNonzerosAtTheirPositions) {
    auto m = trelm::makeRowPermutationMatrix(2, 3, {{2, 1}, {0, 7}});
    // Stacking by columns puts (i, j) at i + 2 j, so the 1 at (0, 2) lands on 4 and the 7 at (1,
    // 0) on 1. Stacking by rows uses 3 i + j, which gives 2 and 3.
    auto c = std::static_pointer_cast<trelm::sparse::VecCSC<double>>(m->vectorize(true));
    auto r = std::static_pointer_cast<trelm::sparse::VecCSC<double>>(m->vectorize(false));
    EXPECT_EQ(c->at(1, 0), 7.0);
    EXPECT_EQ(c->at(4, 0), 1.0);
    EXPECT_EQ(r->at(2, 0), 1.0);
    EXPECT_EQ(r->at(3, 0), 7.0);
    EXPECT_EQ(c->rows, 6);
}

TEST(RowPermutation, GrowRowsAppendsEmptyRowsOnColumnZero) {
    auto m = trelm::makeRowPermutationMatrix(1, 2, {{1, 4}});
    m->growRows(3);
    EXPECT_EQ(m->rows, 3);
    EXPECT_EQ(m->rowEntry(2).col, 0);
    EXPECT_EQ(m->rowEntry(2).value, 0.0);
    // The appended rows count as stored entries, so nnz() is 3 with a single nonzero value.
    EXPECT_EQ(m->nnz(), 3);
}

TEST(RowPermutation, ConversionKeepsTheFirstNonzeroOfEveryRow) {
    auto d = std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{0, 4, 3, 5});  // [[0,3],[4,5]]
    // Row 1 keeps its 4 and loses the 5, so the conversion does not preserve a matrix with several
    // nonzeros in a row.
    auto p = std::dynamic_pointer_cast<trelm::RowPermutationMatrix>(trelm::toRowPermutationMatrix(d));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->rowEntry(0).col, 1);
    EXPECT_EQ(p->rowEntry(0).value, 3.0);
    EXPECT_EQ(p->rowEntry(1).col, 0);
    EXPECT_EQ(p->rowEntry(1).value, 4.0);
    trelm::MatrixPtr s = std::make_shared<trelm::ScaleMatrix>(2.0, 3);
    EXPECT_EQ(trelm::toRowPermutationMatrix(s), s);  // already row-permutation-able
}

TEST(IsScaledIdentity, DecidesByStructureFirstThenByElements) {
    struct Case {
        std::string name;
        trelm::MatrixPtr m;
        bool want;
    };
    // The structure can outweigh the values: "moved row" holds only zeros yet is refused because
    // row 0 points at column 1, while the dense zero square is accepted.
    const Case cases[] = {
        {"1x1 constant", std::make_shared<trelm::DenseMat<double>>(1, 1, std::vector<double>{7}), true},
        {"scale", std::make_shared<trelm::ScaleMatrix>(3.0, 4), true},
        {"equal diagonal", trelm::makeDiagMatrix({2, 2, 2}), true},
        {"unequal diagonal", trelm::makeDiagMatrix({2, 3}), false},
        {"zero square", std::make_shared<trelm::DenseMat<double>>(3, 3), true},
        {"identity rows", trelm::makeRowPermutationMatrix(2, 2, {{0, 5}, {1, 5}}), true},
        {"moved row", trelm::makeRowPermutationMatrix(2, 2, {{1, 0}, {1, 0}}), false},
        {"not square", std::make_shared<trelm::DenseMat<double>>(2, 3), false},
        {"dense 2I", std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{2, 0, 0, 2}), true},
        {"dense off-diagonal", std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{2, 1, 0, 2}), false},
        {"sparse 2I", std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{0, 1}, std::vector<int>{0, 1},
                                                                       std::vector<double>{2, 2}),
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(trelm::isScaledIdentity(*c.m), c.want) << c.name;
}

TEST(IsScaledIdentity, JudgesALazyProductOfMatricesByItsValue) {
    using Dense = trelm::DenseMat<double>;
    // Row 0 of perm picks row 1 of back, which picks column 0, and the other rows return likewise.
    // In perm times perm, row 0 ends on column 2.
    const auto perm = trelm::makeRowPermutationMatrix(3, 3, {{1, 1}, {2, 1}, {0, 1}});
    const auto back = trelm::makeRowPermutationMatrix(3, 3, {{2, 1}, {0, 1}, {1, 1}});
    // Stored by columns, this is [[1, 0], [1, 1]]. Times [[3, 0], [-3, 3]] it gives 3 I, since the
    // lower left element is 3 - 3 = 0.
    const auto upper = std::make_shared<Dense>(2, 2, std::vector<double>{1, 1, 0, 1});
    struct Case {
        std::string name;
        kp::ValuePtr left, right;
        bool want;
    };
    const Case cases[] = {
        {"permutation times its inverse", perm, back, true},
        {"permutation times itself", perm, perm, false},
        {"upper times its inverse, scaled",
         upper, std::make_shared<Dense>(2, 2, std::vector<double>{3, -3, 0, 3}), true},
        {"upper times the identity", upper, std::make_shared<Dense>(2, 2, std::vector<double>{1, 0, 0, 1}), false},
        {"unequal diagonal", trelm::makeDiagMatrix({2, 3}), trelm::makeDiagMatrix({1, 1}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trelm::isScaledIdentity(*std::make_shared<kp::TimesOp>(c.left, c.right)), c.want) << c.name;
}

}  // namespace

namespace {
TEST(StructuredMatrices, VectorizedLengthBeyondTheIntRangeRaisesInsteadOfWrapping) {
    const int n = 50000;  // n * n = 2.5e9 > 2^31 - 1
    // Reduced to 32 bits, 2.5e9 would become -1794967296, so the length has to be checked before
    // it is used as an int. The row permutation may send all its rows to column 0.
    const std::vector<trelm::MatrixPtr> cases = {
        std::make_shared<trelm::ScaleMatrix>(1.0, n),
        trelm::makeDiagMatrix(std::vector<double>(n, 1.0)),
        trelm::makeRowPermutationMatrix(n, n, std::vector<trelm::RowEntry>(n, trelm::RowEntry{0, 1.0})),
        std::make_shared<trelm::OneValueMatrix>(1.0, n, n),
        trelm::makeZeroMat(n, n),
    };
    for (const trelm::MatrixPtr& m : cases) {
        mtest::expectDimRaise([&] { m->vectorize(true); }, "MatrixShape:84");
    }
    std::vector<int> cp, ri;
    std::vector<double> v;
    // Index 3 is the OneValueMatrix, whose n * n elements are all nonzero, so its compressed
    // export overflows an int as well. Reordering the list changes what this line tests.
    mtest::expectDimRaise([&] { cases[3]->toCSC(cp, ri, v, 0); }, "MatrixShape:84");
}
}  // namespace
