// Conversion of values into matrices: the class chosen, the elements kept,
// the ids of copies and the row-structure test.
#include "matrices/ToMatrix.h"

#include <gtest/gtest.h>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "CAS/values/Simplify.h"
#include "MatrixTestSupport.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/DiagMatrix.h"
#include "matrices/ElementSearch.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"

namespace {

using kp::ValuePtr;
using trelm::MatrixPtr;

// A constant column-major grid that is not a matrix.
class Grid : public kp::Value {
public:
    Grid(int r, int c, std::vector<double> d) : data(std::move(d)) {
        setRows(r);
        setCols(c);
        constant = true;
    }
    // Element (i, j) lies at i + j * rows, so in a 3 x 2 grid (1, 1) is data[4]. The checked
    // vector read throws past the end of the data, but a row index that is too large with a small
    // j would read the next column unnoticed.
    double at(int i, int j) const override { return data.at(static_cast<std::size_t>(i + j * rows)); }
    bool isDimConsistent() const override { return true; }
    std::vector<double> data;
};

// Places d[k] at k + k * n, which for n = 3 gives positions 0, 4 and 8. The zeros around them are
// stored like other elements, so the conversion has to find the diagonal structure from the
// values.
std::shared_ptr<Grid> diagGrid(std::vector<double> d) {
    const int n = static_cast<int>(d.size());
    std::vector<double> a(static_cast<std::size_t>(n * n), 0.0);
    for (int k = 0; k < n; ++k) a[static_cast<std::size_t>(k + k * n)] = d[k];
    return std::make_shared<Grid>(n, n, a);
}

// A 100 x 100 grid with `count` nonzeros spread off the diagonal.
std::shared_ptr<Grid> scattered(int count) {
    std::vector<double> a(10000, 0.0);
    // 37 shares no factor with 9999, so the positions are distinct for a count up to 9999 and the
    // values 1 + k are never zero. The grid therefore holds exactly `count` nonzeros, which the
    // density limit tested below depends on.
    for (int k = 0; k < count; ++k) a[static_cast<std::size_t>((k * 37 + 1) % 9999)] = 1.0 + k;
    return std::make_shared<Grid>(100, 100, a);
}

// Compares exactly, so callers need values that the target precision can hold, as the small whole
// numbers of the class test do even in float. A shape mismatch returns from this helper before an
// element is read outside the smaller matrix, but the calling test goes on.
void expectSameElements(const kp::Value& got, const kp::Value& want) {
    ASSERT_EQ(got.rows, want.rows);
    ASSERT_EQ(got.cols, want.cols);
    for (int j = 0; j < want.cols; ++j)
        for (int i = 0; i < want.rows; ++i) EXPECT_EQ(got.at(i, j), kp::readOperand(want, i, j)) << i << "," << j;
}

TEST(ToMatrix, PicksTheCheapestClassForTheElements) {
    struct Case {
        const char* name;
        ValuePtr v;
        int kind;
    };
    // The expected classes pin the limits. 499 of 10000 elements is 4.99 percent and gives CSC,
    // while 500 is exactly 5 percent and gives dense. A zero on the diagonal rules out the
    // diagonal class, and the 3 x 3 grid with 2 nonzeros is then too full for a sparse one.
    const Case cases[] = {
        {"identity", diagGrid({1, 1, 1}), trelm::kScaleMatrixKind},
        {"diagonal 1 2 3", diagGrid({1, 2, 3}), trelm::kDiagKind},
        {"diagonal 1 0 2", diagGrid({1, 0, 2}), trelm::kDenseKind},
        {"scalar 5", kp::makeScalarValue(5.0), trelm::kScaleMatrixKind},
        {"scalar 0", kp::makeScalarValue(0.0), trelm::kZeroMatKind},
        {"499 of 100 x 100", scattered(499), trelm::kCSCKind},
        {"500 of 100 x 100", scattered(500), trelm::kDenseKind},
        {"zero grid", std::make_shared<Grid>(2, 3, std::vector<double>(6, 0.0)), trelm::kZeroMatKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both precisions must choose the same class, since the choice depends on the elements and
        // not on how they are stored.
        for (bool dbl : {true, false}) {
            MatrixPtr m = trelm::toMatrix(c.v, dbl);
            EXPECT_EQ(m->kind(), c.kind);
            expectSameElements(*m, *c.v);
        }
    }
}

TEST(ToMatrix, ASparseOperandWithAnEmptyLastRowAndColumnKeepsItsShapeInsideAProduct) {
    std::vector<double> a(10000, 0.0);
    // Positions 5 and 101 are (5, 0) and (1, 1). A shape taken from the largest indices would be 6
    // x 2, so the conversion must carry over the operand's own 100 x 100.
    a[5] = 2.0;
    a[101] = -1.0;
    auto g = std::make_shared<Grid>(100, 100, a);
    MatrixPtr m = trelm::toMatrix(g, true);
    EXPECT_EQ(m->kind(), trelm::kCSCKind);
    EXPECT_EQ(m->rows, 100);
    EXPECT_EQ(m->cols, 100);
    auto d = std::make_shared<trelm::DenseMat<double>>(100, 2, mtest::randomVector(200, 3));
    // The sparse operand stands once on the right of a 2 x 100 matrix and once on the left of a
    // 100 x 2 one. A lost row or column would break the inner dimension in one of the two
    // products.
    for (bool matrixLeft : {true, false}) {
        ValuePtr prod = matrixLeft ? ValuePtr(std::make_shared<kp::TimesOp>(std::make_shared<trelm::DenseMat<double>>(2, 100, mtest::randomVector(200, 4)), g))
                                   : ValuePtr(std::make_shared<kp::TimesOp>(g, d));
        MatrixPtr p = trelm::toMatrix(prod, true);
        expectSameElements(*p, *prod);
    }
}

TEST(ToMatrix, EveryRowOfASparseMatrixConvertsToTheElementsOfThatRow) {
    // 3 x 100, with an explicit zero at (1, 7) and a full last column: each
    // row read from the arrays must give the matrix's own element reads.
    const std::vector<int> r{0, 1, 1, 0, 0, 1, 2};
    const std::vector<int> c{3, 7, 10, 10, 99, 99, 99};
    // Each value is exact in float as well, so both runs can compare elements for equality.
    const std::vector<double> v{1.5, 0.0, -2.0, 4.0, 0.25, -8.0, 3.0};
    for (bool floatMatrix : {false, true}) {
        SCOPED_TRACE(floatMatrix ? "float" : "double");
        std::shared_ptr<trelm::sparse::CSCData> A;
        if (floatMatrix)
            A = std::make_shared<trelm::sparse::VecCSC<float>>(r, c, v);
        else
            A = std::make_shared<trelm::sparse::VecCSC<double>>(r, c, v);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const ValuePtr row = kp::makeRowSubRange(i, i + 1, A);
            // Double precision is asked for even when the source holds floats, so the cast below
            // expects COO<double> in both runs.
            MatrixPtr m = trelm::toMatrix(row, true);
            // A row keeps its entries only, no pointer per column.
            const auto* coo = dynamic_cast<const trelm::sparse::COO<double>*>(m.get());
            ASSERT_NE(coo, nullptr);
            // Row 0 has columns 3, 10 and 99. Row 1 has 10 and 99, as its explicit zero at column
            // 7 is not kept, and row 2 has column 99 alone.
            EXPECT_EQ(coo->entries.size(), static_cast<std::size_t>(i == 0 ? 3 : i == 1 ? 2 : 1));
            EXPECT_EQ(m->nnz(), i == 0 ? 3 : i == 1 ? 2 : 1);
            ASSERT_EQ(m->rows, 1);
            ASSERT_EQ(m->cols, 100);
            for (int j = 0; j < 100; ++j) EXPECT_EQ(m->at(0, j), A->at(i, j)) << j;
        }
    }
}

TEST(ToMatrix, RowsReadInTurnFromTwoSparseMatricesEachGiveTheirOwnElements) {
    // Rows of A and B alternately, and A's again after B's: a row order kept
    // from one matrix must never answer for the other.
    auto A = std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{0, 2, 1, 2}, std::vector<int>{0, 0, 3, 5},
                                                            std::vector<double>{1.0, 2.0, 3.0, 4.0});
    // Same shape and same number of entries as A, so neither can tell the two apart. Row 0 holds 1
    // at column 0 in A, but -2 at column 2 and -4 at column 5 in B.
    auto B = std::make_shared<trelm::sparse::VecCSC<double>>(std::vector<int>{2, 0, 1, 0}, std::vector<int>{1, 2, 4, 5},
                                                            std::vector<double>{-1.0, -2.0, -3.0, -4.0});
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 3; ++i)
            for (const auto& M : {A, B}) {
                SCOPED_TRACE(i);
                MatrixPtr m = trelm::toMatrix(kp::makeRowSubRange(i, i + 1, M), true);
                ASSERT_EQ(m->cols, 6);
                for (int j = 0; j < 6; ++j) EXPECT_EQ(m->at(0, j), M->at(i, j)) << j;
            }
}

TEST(ToMatrix, EveryRowOfACoordinateMatrixConvertsToTheElementsOfThatRowWithoutElementSearch) {
    // Entries as normalised, and as a list out of order with a position
    // given twice (the element read finds the first listed one) and an
    // explicit zero: each row read from the entries must give the matrix's
    // own element reads, and reading every row must not search the entries.
    struct Case {
        const char* name;
        std::vector<trelm::SparseEntry> entries;  // (value, col, row)
    };
    const Case cases[] = {
        {"normalised", {{1.5, 3, 0}, {4.0, 10, 0}, {0.25, 99, 0}, {-2.0, 10, 1}, {-8.0, 99, 1}, {3.0, 99, 2}}},
        {"out of order, repeated, zero",
         {{3.0, 99, 2}, {4.0, 10, 0}, {-8.0, 99, 1}, {7.0, 10, 0}, {0.0, 7, 1}, {1.5, 3, 0}, {-2.0, 10, 1}, {0.25, 99, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The single entry given here is only a start. Assigning the list below keeps its order,
        // repeats and zero as written, and the two grow calls then set a 4 x 100 shape whose row 3
        // has no entry.
        auto A = std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0}, std::vector<int>{0},
                                                             std::vector<double>{1.0});
        A->entries = c.entries;
        A->growRows(4);
        A->growCols(100);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const std::uint64_t before = trelm::sparse::elementSearchCount();
            MatrixPtr m = trelm::toMatrix(kp::makeRowSubRange(i, i + 1, A), true);
            // The count keeps running across tests, so only its change matters. It is compared
            // before the element reads below, which may search themselves.
            EXPECT_EQ(trelm::sparse::elementSearchCount(), before);
            ASSERT_EQ(m->rows, 1);
            ASSERT_EQ(m->cols, 100);
            // In the second list (0, 10) appears as 4 and then 7. It counts once and the first
            // value stands, so row 0 still has 3 entries, and the zero at (1, 7) is left out of
            // row 1.
            EXPECT_EQ(m->nnz(), i == 0 ? 3 : i == 1 ? 2 : i == 2 ? 1 : 0);
            for (int j = 0; j < 100; ++j) EXPECT_EQ(m->at(0, j), A->at(i, j)) << j;
        }
    }
}

TEST(ToMatrix, CopiesAMatrixAndScalesACopyOfAConstantTimesOperand) {
    auto d = std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{1, 2, 3, 4});
    MatrixPtr c = trelm::toMatrix(d, true);
    EXPECT_NE(c, d);
    // An unscaled copy is a new object that still stands for the same value, so it keeps the
    // source's key.
    EXPECT_EQ(c->key(), d->key());
    c->scale(3.0);
    // Column-major data puts 4 at (1, 1). Reading 12 here would mean that the copy and its source
    // share storage.
    EXPECT_EQ(d->at(1, 1), 4.0);
    ValuePtr twice = kp::makeConstantTimes(2.0, d);
    MatrixPtr s = trelm::toMatrix(twice, true);
    expectSameElements(*s, *twice);
    EXPECT_EQ(d->at(0, 1), 3.0);
    // The scaled copy is another value: it must not share the source's key.
    EXPECT_NE(s->key(), d->key());
    EXPECT_FALSE(kp::valueEquals(s, d));
    EXPECT_EQ(trelm::toMatrix(nullptr, true), nullptr);
}

TEST(ToMatrix, ProductsOfNodesAndMatricesConvertElementByElement) {
    auto a = std::make_shared<Grid>(3, 2, mtest::randomVector(6, 1));
    auto b = std::make_shared<trelm::DenseMat<double>>(2, 4, mtest::randomVector(8, 2));
    auto diag = std::make_shared<trelm::DiagMatrix>(std::vector<double>{1, -2, 3});
    // The shapes are a 3 x 2, b 2 x 4 and diag 3 x 3, so each product is defined. The list covers
    // node times matrix, diagonal times node, scaled and doubly transposed factors, a scaled
    // product and a plain transpose.
    const ValuePtr values[] = {
        std::make_shared<kp::TimesOp>(a, b),
        std::make_shared<kp::TimesOp>(diag, a),
        std::make_shared<kp::TimesOp>(kp::makeConstantTimes(2.0, a), kp::makeTranspose(kp::makeTranspose(b))),
        kp::makeConstantTimes(-1.5, std::make_shared<kp::TimesOp>(diag, a)),
        kp::makeTranspose(b),
    };
    for (const ValuePtr& v : values)
        for (bool dbl : {true, false}) {
            MatrixPtr m = trelm::toMatrix(v, dbl);
            ASSERT_EQ(m->rows, v->rows);
            // The converted product may sum or round in another way than the element read, hence a
            // tolerance instead of equality, wider for float.
            for (int j = 0; j < v->cols; ++j)
                for (int i = 0; i < v->rows; ++i) EXPECT_NEAR(m->at(i, j), v->at(i, j), dbl ? 1e-14 : 1e-6);
        }
}

TEST(EvalAsMatrix, SharesAMatrixAndConvertsAnythingElse) {
    auto d = std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{1, 2, 3, 4});
    EXPECT_EQ(trelm::evalAsMatrix(d, true), d);
    // Two transposes cancel, so the very same object must come back and not an equal copy.
    EXPECT_EQ(trelm::evalAsMatrix(kp::makeTranspose(kp::makeTranspose(d)), true), d);
    MatrixPtr t = trelm::evalAsMatrix(kp::makeTranspose(d), true);
    // The transpose is read at (0, 1), which is d(1, 0), the second stored element.
    EXPECT_EQ(t->at(0, 1), 2.0);
}

TEST(ValueAtMostOneNonzeroPerRow, AnswersForMatricesScaledValuesAndNodes) {
    auto perm = std::make_shared<Grid>(2, 2, std::vector<double>{0, 1, 1, 0});
    auto full = std::make_shared<Grid>(2, 2, std::vector<double>{1, 1, 1, 1});
    EXPECT_TRUE(trelm::valueAtMostOneNonzeroPerRow(perm));
    EXPECT_FALSE(trelm::valueAtMostOneNonzeroPerRow(full));
    // A factor of zero clears each element, so the answer is true although the operand alone fails
    // the test.
    EXPECT_TRUE(trelm::valueAtMostOneNonzeroPerRow(kp::makeConstantTimes(0.0, full)));
    EXPECT_FALSE(trelm::valueAtMostOneNonzeroPerRow(kp::makeConstantTimes(2.0, full)));
    EXPECT_TRUE(trelm::valueAtMostOneNonzeroPerRow(std::make_shared<trelm::DiagMatrix>(std::vector<double>{1, 2})));
}

}  // namespace
