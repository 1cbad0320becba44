// Gram products, transposes and the small sparse product of compressed-column
// matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "matrices/CSC.h"
#include "matrices/MatrixBuild.h"
#include "matrices/COO.h"
#include "matrices/ZeroMat.h"
#include "MatrixTestSupport.h"

namespace {

using trelm::sparse::VecCSC;

// Empty fixture that lets one test body run for both element types; TypeParam is the element type
// of the matrix.
template <class T>
class GramTyped : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(GramTyped, Precisions);

// The Gram matrix the way its definition reads: for every column pair of the
// pattern a merge walk over the two columns, products in T, the sum in
// double from 0, stored when nonzero.  Returns (row, col, value) lists.
template <class T>
mtest::Triplets mergeWalkGram(const VecCSC<T>& A, int tag) {
    mtest::Triplets out;
    const int* cp = A.colPtr();
    const int* ri = A.rowIdx();
    const std::vector<T>& v = A.valueVec;
    for (int i = 0; i < A.cols; ++i) {
        // Here j is the row and i the column of the result. For i = 1 of three columns a lower tag
        // visits j = 1, 2, an upper tag j = 0, 1, and otherwise j runs over 0, 1, 2.
        const int first = trelm::isLowerTag(tag) ? i : 0;
        const int last = !trelm::isLowerTag(tag) && trelm::isUpperTag(tag) ? i + 1 : A.cols;
        for (int j = first; j < last; ++j) {
            double s = 0.0;
            // p walks column j and q column i. The walk finds all common rows just because rows
            // ascend within a column.
            int p = cp[j], q = cp[i];
            while (p < cp[j + 1] && q < cp[i + 1]) {
                // Each product is rounded to T before it is widened and added. Multiplying in
                // double would give other last bits for float and break the exact comparison.
                if (ri[p] == ri[q]) s += static_cast<double>(T(v[p] * v[q])), ++p, ++q;
                else if (ri[p] < ri[q]) ++p;
                else ++q;
            }
            // Applies to the diagonal too, so a column without nonzero values leaves no entry at
            // all.
            if (s != 0.0) {
                out.r.push_back(j);
                out.c.push_back(i);
                // Rounds the sum to T, as a stored value would be, and widens it again to fit the
                // list.
                out.v.push_back(static_cast<double>(static_cast<T>(s)));
            }
        }
    }
    return out;
}

TYPED_TEST(GramTyped, GramEqualsTheMergeWalkDefinitionBitForBit) {
    struct Case { int rows, cols; double density; };
    // Tall, wide, very sparse and completely filled patterns.
    const Case cases[] = {{30, 12, 0.2}, {12, 30, 0.5}, {200, 40, 0.02}, {5, 5, 1.0}};
    for (const Case& c : cases) {
        const mtest::Triplets t = mtest::randomTriplets(c.rows, c.cols, c.density, 21);
        VecCSC<TypeParam> A;
        // The matrix is not grown to the drawn size, so the checks below use A.cols, which may be
        // smaller than c.cols.
        A.setFromTriplets(t.r, t.c, t.v);
        for (int tag : {0, 1, 8, 2, 9}) {
            auto G = std::static_pointer_cast<VecCSC<TypeParam>>(A.gramAtA(tag));
            const mtest::Triplets want = mergeWalkGram(A, tag);
            const trelm::MatrixTriplets got = G->toTriplets();
            // A result that holds one triangle still reports tag 0; the request is visible in the
            // stored entries alone.
            EXPECT_EQ(G->structureTag(), 0);
            EXPECT_EQ(G->rows, A.cols);
            EXPECT_EQ(G->cols, A.cols);
            // Past the merge-walk entries only the explicit zero that records
            // the row count may follow.
            ASSERT_GE(got.rows.size(), want.r.size());
            // k runs over the stored entries and w over the expected ones. Both lists go column by
            // column with ascending rows, so one pass in step is enough.
            std::size_t k = 0, w = 0;
            for (; k < got.rows.size(); ++k) {
                if (w < want.r.size() && got.rows[k] == want.r[w] && got.cols[k] == want.c[w]) {
                    EXPECT_EQ(got.values[k], want.v[w]) << k;
                    ++w;
                } else {
                    // An entry the walk did not produce has to be a zero in the last row.
                    EXPECT_EQ(got.values[k], 0.0);
                    EXPECT_EQ(got.rows[k], A.cols - 1);
                }
            }
            // Reaching the end of the expected list proves that no entry was missing or out of
            // order.
            EXPECT_EQ(w, want.r.size()) << "tag " << tag;
        }
    }
}

TYPED_TEST(GramTyped, GramsMatchThePlainProductOfTheElements) {
    const mtest::Triplets t = mtest::randomTriplets(8, 5, 0.4, 3);
    VecCSC<TypeParam> A;
    A.setFromTriplets(t.r, t.c, t.v);
    const mtest::Ref R = mtest::refOf(A);
    // The reference multiplies the exported elements in its own order, so this comparison needs a
    // tolerance, wider for float.
    const double tol = std::is_same_v<TypeParam, float> ? 1e-5 : 1e-13;
    for (int tag : {0, 1, 9}) {
        mtest::expectNear(mtest::refOf(*A.gramAtA(tag)), mtest::triangleOf(mtest::refGram(R, true), tag), tol, "AtA");
        mtest::expectNear(mtest::refOf(*A.gramAAt(tag)), mtest::triangleOf(mtest::refGram(R, false), tag), tol, "AAt");
    }
}

TEST(Gram, WorkedTwoByTwoStoresTheTriangleOfTheTag) {
    VecCSC<double> A({0, 0, 1}, {0, 1, 1}, {1, 2, 3});  // [[1, 2], [0, 3]]
    struct Case { int tag; std::vector<int> rows; std::vector<double> values; };
    // Rows are listed column by column. Tag 9 keeps row 0 of the first column and rows 0 and 1 of
    // the second; tag 1 keeps rows 0 and 1, then row 1. The value 13 is 2 * 2 + 3 * 3.
    const Case cases[] = {{0, {0, 1, 0, 1}, {1, 2, 2, 13}}, {9, {0, 0, 1}, {1, 2, 13}}, {1, {0, 1, 1}, {1, 2, 13}}};
    for (const Case& c : cases) {
        auto G = std::static_pointer_cast<VecCSC<double>>(A.gramAtA(c.tag));
        EXPECT_EQ(G->rowIdxVec, c.rows) << c.tag;
        EXPECT_EQ(G->valueVec, c.values) << c.tag;
        EXPECT_EQ(G->structureTag(), 0);
    }
}

TEST(Gram, EmptyLastColumnStillGivesTheFullSizeWithAnExplicitZero) {
    VecCSC<double> A({0, 2}, {0, 1}, {1, 1});
    // Columns 0 and 1 each hold a single 1, and the added column 2 has no entries. Its diagonal
    // element is zero, so without the explicit zero at row 2 the result's largest row index would
    // be 1.
    A.growCols(3);
    auto G = std::static_pointer_cast<VecCSC<double>>(A.gramAtA(0));
    EXPECT_EQ(G->rows, 3);
    EXPECT_EQ(G->cols, 3);
    EXPECT_EQ(G->rowIdxVec, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(G->valueVec, (std::vector<double>{1, 1, 0}));
}

TEST(Gram, AllZeroDotProductsGiveAValidZeroMatrix) {
    // Columns 0 and 1 have disjoint rows: the off-diagonal sums are 0 and the
    // diagonal cancels to nothing because every entry is an explicit zero.
    VecCSC<double> A({0, 1}, {0, 1}, {0.0, 0.0});
    // Both the whole product and a triangle must keep the 2 x 2 shape and valid arrays although no
    // sum is nonzero.
    for (int tag : {0, 9}) {
        trelm::MatrixPtr G = A.gramAtA(tag);
        EXPECT_EQ(G->rows, 2);
        EXPECT_EQ(G->cols, 2);
        EXPECT_TRUE(G->isZero());
        EXPECT_TRUE(std::static_pointer_cast<VecCSC<double>>(G)->isWellFormed());
    }
    VecCSC<double> disjoint({0, 1}, {0, 1}, {1.0, 1.0});
    auto D = std::static_pointer_cast<VecCSC<double>>(disjoint.gramAtA(0));
    EXPECT_EQ(D->rowIdxVec, (std::vector<int>{0, 1}));  // no entry at (0, 1) or (1, 0)
}

TEST(Gram, GramOfTheTransposeIsRowsByRows) {
    // The rows are (1, 0, 0) and (0, 3, 2): the second with itself gives 9 + 4 = 13, and the two
    // share no column.
    VecCSC<double> A({0, 1, 1}, {0, 2, 1}, {1, 2, 3});  // 2 x 3
    trelm::MatrixPtr G = A.gramAAt(0);
    EXPECT_EQ(G->rows, 2);
    EXPECT_EQ(G->cols, 2);
    EXPECT_EQ(G->at(1, 1), 13.0);
    EXPECT_EQ(G->at(0, 1), 0.0);
}

TYPED_TEST(GramTyped, TransposeExchangesRowsAndColumnsKeepingExplicitZeros) {
    VecCSC<TypeParam> A;
    // The zero at (2, 0) is the reason for the third row, and it counts in the three stored
    // entries of the transpose.
    A.setFromTriplets({0, 2, 1}, {1, 0, 1}, {4, 0, 5});
    auto T = A.transposed();
    EXPECT_EQ(T->rows, 2);
    EXPECT_EQ(T->cols, 3);
    EXPECT_EQ(T->nnz(), 3);
    EXPECT_EQ(T->at(1, 0), 4.0);
    EXPECT_EQ(T->at(1, 1), 5.0);
    // Transposing in place has to agree with the separate result taken before it.
    A.transposeInPlace();
    EXPECT_EQ(mtest::refOf(A).a, mtest::refOf(*T).a);
}

TEST(CscTimesCsc, WorkedProductSumsMatchingInnerIndices) {
    VecCSC<double> L({0, 1}, {0, 1}, {1, 2});  // [[1, 0], [0, 2]]
    VecCSC<double> R({1, 0}, {0, 1}, {4, 3});  // [[0, 3], [4, 0]]
    // By hand: 1 * 3 = 3 at (0, 1) and 2 * 4 = 8 at (1, 0), listed by columns as {0, 8, 3, 0}.
    trelm::MatrixPtr P = trelm::sparse::cscTimesCsc(L.toTriplets(), R.toTriplets(), 2, 2);
    EXPECT_EQ(P->rows, 2);
    EXPECT_EQ(P->cols, 2);
    EXPECT_EQ(mtest::refOf(*P).a, (std::vector<double>{0, 8, 3, 0}));
}

TEST(CscTimesCsc, RandomProductsMatchThePlainLoop) {
    const mtest::Triplets a = mtest::randomTriplets(6, 4, 0.4, 8), b = mtest::randomTriplets(4, 7, 0.4, 9);
    // MatrixTriplets is filled as values, columns, rows. Swapping the two index lists would still
    // compile and would describe the transpose.
    const trelm::MatrixTriplets la{a.v, a.c, a.r}, rb{b.v, b.c, b.r};
    const mtest::Ref A = mtest::refOfTriplets(6, 4, a.r, a.c, a.v), B = mtest::refOfTriplets(4, 7, b.r, b.c, b.v);
    mtest::Ref want{6, 7, std::vector<double>(42, 0.0)};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 7; ++j)
            for (int k = 0; k < 4; ++k) want.a[i + 6 * j] += A(i, k) * B(k, j);
    mtest::expectNear(mtest::refOf(*trelm::sparse::cscTimesCsc(la, rb, 6, 7)), want, 1e-13, "product");
}

TEST(CscTimesCsc, AnEmptyOperandGivesAZeroMatrixOfTheTargetShape) {
    VecCSC<double> L({0, 1}, {0, 1}, {1, 2});
    const trelm::MatrixTriplets empty;
    // No inner index can match, so the shape has to come from the last two arguments.
    for (bool leftEmpty : {true, false}) {
        trelm::MatrixPtr P = leftEmpty ? trelm::sparse::cscTimesCsc(empty, L.toTriplets(), 3, 2)
                                       : trelm::sparse::cscTimesCsc(L.toTriplets(), empty, 2, 4);
        EXPECT_EQ(P->kind(), trelm::kZeroMatKind);
        EXPECT_EQ(P->rows, leftEmpty ? 3 : 2);
        EXPECT_EQ(P->cols, leftEmpty ? 2 : 4);
    }
}


// The row-by-column walk over the two operands as it reads: a product for
// every left row and right column whose inner indices match, then the
// triplet build.
trelm::MatrixPtr walkedProduct(const trelm::MatrixTriplets& left, const trelm::MatrixTriplets& right, int rows,
                               int cols) {
    std::vector<int> I, J;
    std::vector<double> W;
    // Starting at -1 makes maxI + 1 zero when nothing matches, which leaves the requested shape in
    // force.
    int maxI = -1, maxJ = -1;
    for (std::size_t a = 0; a < left.values.size(); ++a)
        for (std::size_t b = 0; b < right.values.size(); ++b)
            if (left.cols[a] == right.rows[b]) {
                // Repeated result positions are pushed as they come; the triplet build sums them.
                I.push_back(left.rows[a]);
                J.push_back(right.cols[b]);
                W.push_back(right.values[b] * left.values[a]);
                maxI = std::max(maxI, left.rows[a]);
                maxJ = std::max(maxJ, right.cols[b]);
            }
    // The target is a lower bound: one entry at (0, 0) with a 4 x 6 target gives 4 x 6, while an
    // index past the target enlarges the shape.
    return trelm::buildMatrixFromTriplets(I, J, W, std::max(maxI + 1, rows), std::max(maxJ + 1, cols));
}

TEST(CscTimesCsc, StoresWhatTheRowByColumnWalkStores) {
    struct Case {
        const char* name;
        trelm::MatrixTriplets left, right;
        int rows, cols;
    };
    // A block of rows on a few elements laid over a wide variable: the
    // selection has one entry a row.
    trelm::MatrixTriplets block, select;
    for (int i = 0; i < 200; ++i)
        for (int k = 0; k < 3; ++k) {
            // The offsets 0, 7 and 14 stay distinct modulo 40, so a row has no repeated column;
            // row 30 uses 30, 37 and 4.
            block.rows.push_back(i);
            block.cols.push_back((i + 7 * k) % 40);
            block.values.push_back(1.0 + (i + k) % 5);
        }
    for (int k = 0; k < 40; ++k) {
        select.rows.push_back(k);
        // The largest value is 39 * 97 = 3783, so the remainder changes nothing and the 40 columns
        // are distinct. Each block entry thus lands at one place of its own in the product.
        select.cols.push_back((k * 97) % 5000);
        select.values.push_back(1.0);
    }
    const mtest::Triplets a = mtest::randomTriplets(9, 6, 0.5, 21), b = mtest::randomTriplets(6, 8, 0.5, 22);
    // Operands are written as values, columns, rows. The cancelling case computes 1 * 2 - 1 * 2 =
    // 0; the repeated position gives 1.5 * 2 + 1.5 * 5 = 10.5, the same as 1.5 * 7.
    const Case cases[] = {
        {"rows laid over a wide variable", block, select, 200, 5000},
        {"random operands", {a.v, a.c, a.r}, {b.v, b.c, b.r}, 9, 8},
        {"products that cancel to a stored zero", {{1, -1}, {0, 1}, {0, 0}}, {{2, 2}, {0, 0}, {0, 1}}, 1, 1},
        {"a target larger than the entries", {{3}, {0}, {0}}, {{2}, {1}, {0}}, 4, 6},
        // The right operand repeats a position: its build sums the two
        // entries before the walk, which leaves the same value here.
        {"a repeated right position", {{1.5, 2}, {0, 1}, {0, 0}}, {{2, 5, 4}, {3, 3, 1}, {0, 0, 1}}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const trelm::MatrixPtr got = trelm::sparse::cscTimesCsc(c.left, c.right, c.rows, c.cols);
        const trelm::MatrixPtr want = walkedProduct(c.left, c.right, c.rows, c.cols);
        // The class of the result must agree too, not just its elements.
        EXPECT_EQ(got->kind(), want->kind());
        EXPECT_EQ(got->rows, want->rows);
        EXPECT_EQ(got->cols, want->cols);
        const trelm::MatrixTriplets g = got->toTriplets(), w = want->toTriplets();
        EXPECT_EQ(g.rows, w.rows);
        EXPECT_EQ(g.cols, w.cols);
        // Exact equality, so the sums have to round the same way in both computations.
        EXPECT_EQ(g.values, w.values);
    }
}

}  // namespace
