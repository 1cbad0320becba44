// The plain matrix of the graph-form road, its block grids and segmented
// vectors, checked against dense Eigen matrices assembled independently
// from the same data.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "Model/ZORV/bipartite/BlockMatrix.h"
#include "Model/ZORV/graphform/LAMatrix.h"
#include "Model/ZORV/graphform/SegmentedVector.h"

using kp::BlockMatrix;
using kp::Matrix;
using kp::MatrixBlock;
using kp::SegmentedVector;
using Dense = Eigen::MatrixXd;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A matrix together with the dense matrix it stands for.
struct Sample {
    std::string name;
    Matrix m;
    Dense ref;
};

// Values are assigned and not summed, so a repeated position would keep its last value; the caller
// here passes distinct ones.
Dense denseOfTriplets(int rows, int cols, const std::vector<int>& r, const std::vector<int>& c,
                      const std::vector<double>& v) {
    Dense d = Dense::Zero(rows, cols);
    for (std::size_t k = 0; k < v.size(); ++k) d(r[k], c[k]) = v[k];
    return d;
}

// The count must not exceed rows x cols, or the search for a free position never ends. A fixed
// seed makes the sample repeatable.
Sample tripletSample(const std::string& name, int rows, int cols, int count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> ri(0, rows - 1), ci(0, cols - 1);
    std::uniform_real_distribution<double> val(-2.0, 2.0);
    std::vector<int> r, c;
    std::vector<double> v;
    // Distinct positions, so the reference needs no rule for duplicates.
    Dense seen = Dense::Zero(rows, cols);
    while (int(v.size()) < count) {
        const int i = ri(gen), j = ci(gen);
        if (seen(i, j) != 0.0) continue;
        // A mark is kept instead of the value, so a position would count as taken even if its
        // drawn value were 0.
        seen(i, j) = 1.0;
        r.push_back(i);
        c.push_back(j);
        v.push_back(val(gen));
    }
    return {name, Matrix::fromTriplets(rows, cols, r, c, v), denseOfTriplets(rows, cols, r, c, v)};
}

// One sample of every kind.
std::vector<Sample> everyKind() {
    std::vector<Sample> out;
    out.push_back({"empty", Matrix(kp::Empty, 3, 4), Dense::Zero(3, 4)});
    // Five times the number of triplets decides the storage: 5 x 5 = 25 is below 6 x 5 = 30, so
    // this one is compressed, while the next has 12 x 5 = 60 against 20 and is dense.
    out.push_back(tripletSample("csc", 6, 5, 5, 1));
    out.push_back(tripletSample("dense", 4, 5, 12, 2));
    out.push_back({"diagonal", Matrix::diagonal({1.5, -2.0, 0.0, 3.0}), Eigen::Vector4d(1.5, -2.0, 0.0, 3.0).asDiagonal()});
    out.push_back({"scaled identity", Matrix::scaledIdentity(4, -0.5), -0.5 * Dense::Identity(4, 4)});
    return out;
}

// Reads every position through at(), so a comparison with the reference also covers positions that
// have no stored entry.
Dense denseOf(const Matrix& m) {
    Dense d(m.numRows(), m.numCols());
    for (int i = 0; i < m.numRows(); ++i)
        for (int j = 0; j < m.numCols(); ++j) d(i, j) = m.at(i, j);
    return d;
}

// The indices are those of the whole grid, so at() has to find the block and apply its factor and
// transposition.
Dense denseOf(const BlockMatrix& g) {
    Dense d(g.numRows(), g.numCols());
    for (int i = 0; i < g.numRows(); ++i)
        for (int j = 0; j < g.numCols(); ++j) d(i, j) = g.at(i, j);
    return d;
}

Eigen::VectorXd randomVector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    Eigen::VectorXd v(n);
    for (int i = 0; i < n; ++i) v[i] = val(gen);
    return v;
}

}  // namespace

TEST(PlainMatrix, EveryKindReadsMultipliesAndWritesAsItsDenseReference) {
    for (const Sample& s : everyKind()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(denseOf(s.m), s.ref);

        // The products are checked through a grid of one block that holds the matrix.
        const BlockMatrix g = BlockMatrix::fromMatrix(std::make_shared<Matrix>(s.m));
        const Eigen::VectorXd x = randomVector(s.m.numCols(), 7), xt = randomVector(s.m.numRows(), 8);
        // Starting from ones shows that the product is added to the target and does not replace
        // it: y must become 1 + 2 A x, and yt must become 1 - A' xt.
        Eigen::VectorXd y = Eigen::VectorXd::Ones(s.m.numRows()), yt = Eigen::VectorXd::Ones(s.m.numCols());
        g.multiplyAdd(2.0, x.data(), y.data());
        g.multiplyAdd(-1.0, xt.data(), yt.data(), true);
        EXPECT_LT((y - (Eigen::VectorXd::Ones(s.m.numRows()) + 2.0 * s.ref * x)).norm(), 1e-12);
        EXPECT_LT((yt - (Eigen::VectorXd::Ones(s.m.numCols()) - s.ref.transpose() * xt)).norm(), 1e-12);

        // Into a larger buffer: the region only, in both layouts, both precisions.
        const int ld = int(std::max(s.m.numRows(), s.m.numCols())) + 2;
        for (bool colMajor : {true, false}) {
            // The fill value 99 exposes stray writes. For the 6 x 5 sample ld is 8, so 30 of the
            // 64 cells are written and the other 34 must keep it.
            std::vector<double> out(std::size_t(ld) * ld, 99.0);
            std::vector<float> outF(std::size_t(ld) * ld, 99.0f);
            s.m.writeScaled(3.0, out.data(), ld, colMajor, false);
            s.m.writeScaledFloat(3.0, outF.data(), ld, colMajor, false);
            std::vector<double> expected(out.size(), 99.0);
            // With ld 8, element (2, 1) belongs at index 10 in column-major order and at 17 in
            // row-major order.
            for (int i = 0; i < s.m.numRows(); ++i)
                for (int j = 0; j < s.m.numCols(); ++j)
                    expected[colMajor ? std::size_t(j) * ld + i : std::size_t(i) * ld + j] = 3.0 * s.ref(i, j);
            EXPECT_EQ(out, expected);
            // The float result must equal the double product rounded once, so scaling in float
            // precision first could miss it.
            for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(outF[k], float(expected[k])) << k;
        }
    }
}

TEST(PlainMatrix, RowAndColumnScalingMatchDiagonalProducts) {
    for (const Sample& s : everyKind()) {
        SCOPED_TRACE(s.name);
        const Eigen::VectorXd dr = randomVector(s.m.numRows(), 3), dc = randomVector(s.m.numCols(), 4);
        // Scaling works in place, so it is done on copies and the sample stays usable for the
        // second product.
        Matrix rows = s.m, cols = s.m;
        rows.scaleRows(dr.data());
        cols.scaleCols(dc.data());
        EXPECT_LT((denseOf(rows) - dr.asDiagonal() * s.ref).norm(), 1e-14);
        EXPECT_LT((denseOf(cols) - s.ref * dc.asDiagonal()).norm(), 1e-14);
    }
    Matrix id = Matrix::scaledIdentity(3, 2.0);
    const double d[] = {1, 2, 3};
    id.scaleRows(d);
    // A scaled identity holds one common factor and cannot express different row factors, so it
    // has to turn into a diagonal: 2 times {1, 2, 3} gives {2, 4, 6}.
    EXPECT_EQ(id.kind, kp::Diagonal);
    EXPECT_EQ(id.diagValues, (std::vector<double>{2, 4, 6}));
}

TEST(PlainMatrix, TripletsGrowTheShapeAndPickTheStorageByDensity) {
    // The stated shape is only a minimum: the entry at (2, 3) stretches 1 x 1 to 3 x 4.
    const Matrix grown = Matrix::fromTriplets(1, 1, {0, 2}, {0, 3}, {1.0, 5.0});
    EXPECT_EQ(grown.numRows(), 3);
    EXPECT_EQ(grown.numCols(), 4);
    EXPECT_EQ(grown.kind, kp::Csc);  // 2 x 5 < 12
    EXPECT_EQ(grown.at(2, 3), 5.0);

    // Explicit zeros count towards the density. Three triplets, two of them zero, give 3 x 5 = 15,
    // which just reaches the area, so equality already selects dense storage.
    const Matrix dense = Matrix::fromTriplets(3, 5, {0, 1, 2}, {0, 4, 2}, {0.0, 0.0, 7.0});
    EXPECT_EQ(dense.kind, kp::DenseRowMajor);  // 3 x 5 >= 15
    EXPECT_EQ(dense.denseValues.size(), 15u);
    EXPECT_EQ(dense.at(2, 2), 7.0);

    // Without triplets there is nothing to grow for, and the stated shape stands.
    const Matrix unchanged = Matrix::fromTriplets(2, 3, {}, {}, {});
    EXPECT_EQ(unchanged.numRows(), 2);
    EXPECT_EQ(unchanged.numCols(), 3);
    EXPECT_EQ(unchanged.nnz(), 0);
}

TEST(PlainMatrix, DuplicatePositionsStayInCompressedStorageAndTheLastWinsInDense) {
    // Dense storage has one place per position, so -1, the later triplet, replaces 4.
    const Matrix dense = Matrix::fromTriplets(1, 2, {0, 0}, {1, 1}, {4.0, -1.0});
    EXPECT_EQ(dense.kind, kp::DenseRowMajor);
    EXPECT_EQ(dense.at(0, 1), -1.0);

    // The triplets of column 2 are sorted to (1, 9), (3, -1), (3, 4). Both entries of row 3 are
    // kept, so nnz counts three.
    const Matrix csc = Matrix::fromTriplets(4, 4, {3, 1, 3}, {2, 2, 2}, {4.0, 9.0, -1.0});
    ASSERT_EQ(csc.kind, kp::Csc);
    EXPECT_EQ(csc.nnz(), 3);
    EXPECT_EQ(csc.at(3, 2), -1.0);  // entries ordered by (row, value): the smaller answers
    EXPECT_EQ(csc.rowIndex, (std::vector<std::int32_t>{1, 3, 3}));
    // A dense write lets the later entry in storage order stand.
    std::vector<double> out(16, 0.0);
    csc.writeScaled(1.0, out.data(), 4, true, false);
    // Index 11 is row 3 of column 2. The write passes -1 first and 4 after it, so with duplicates
    // the written value differs from what at() answers.
    EXPECT_EQ(out[2 * 4 + 3], 4.0);
}

TEST(PlainMatrix, CountsAndNonzeroTestsTreatNaNAsNonzero) {
    // nnz counts stored elements, not non-zero values: the diagonal {0, 2} counts 2 and a dense 2
    // x 2 of zeros counts 4, while isZero looks at the values. An identity with factor 0 counts
    // none.
    struct Case {
        const char* name;
        Matrix m;
        int nnz;
        bool zero;
        bool col0Other;  // column 0 holds a non-zero outside row 0
        bool row1Other;  // row 1 holds a non-zero outside column 1
    };
    // In the NaN case the NaN sits at (1, 0), which is outside row 0 for column 0 and outside
    // column 1 for row 1, so both probes are true. The stored 0.0 at (4, 5) adds to nnz only.
    const std::vector<Case> cases = {
        {"empty", Matrix(kp::Empty, 2, 2), 0, true, false, false},
        {"identity scale 0", Matrix::scaledIdentity(3, 0.0), 0, true, false, false},
        {"identity scale 1", Matrix::scaledIdentity(3, 1.0), 3, false, false, false},
        {"diagonal", Matrix::diagonal({0.0, 2.0}), 2, false, false, false},
        {"csc NaN below", Matrix::fromTriplets(6, 6, {1, 4}, {0, 5}, {kNaN, 0.0}), 2, false, true, true},
        {"dense off diagonal", Matrix::fromTriplets(2, 2, {1, 1}, {0, 1}, {3.0, 1.0}), 4, false, true, true},
        {"dense zeros", Matrix::fromTriplets(2, 2, {1}, {1}, {0.0}), 4, true, false, false},
        {"no rows", Matrix(kp::DenseRowMajor, 0, 3), 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m.nnz(), c.nnz);
        EXPECT_EQ(c.m.isZero(), c.zero);
        // The probes address row 1 and column 1, so a shape without them, such as 0 x 3, is left
        // out.
        if (c.m.numRows() > 1 && c.m.numCols() > 1) {
            EXPECT_EQ(c.m.columnHasOtherNonzero(0, 0), c.col0Other);
            EXPECT_EQ(c.m.rowHasOtherNonzero(1, 1), c.row1Other);
        }
    }
}

TEST(PlainMatrix, AZeroFactorZeroesExactlyTheRegionOrNothing) {
    const Matrix m = Matrix::fromTriplets(2, 2, {0, 1}, {0, 1}, {1.0, 2.0});
    for (bool colMajor : {true, false}) {
        std::vector<double> skipped(12, 5.0), zeroed(12, 5.0);
        // The last argument decides what a zero factor does: true leaves the buffer as it was,
        // false writes zeros over the region.
        m.writeScaled(0.0, skipped.data(), 4, colMajor, true);
        m.writeScaled(0.0, zeroed.data(), 4, colMajor, false);
        EXPECT_EQ(skipped, std::vector<double>(12, 5.0));
        // With a stride of 4 the 2 x 2 region covers indices 0, 1, 4 and 5. It is square, so the
        // same test serves both layouts.
        for (int k = 0; k < 12; ++k) EXPECT_EQ(zeroed[k], (k % 4 < 2 && k / 4 < 2) ? 0.0 : 5.0) << k;
    }
}

namespace {

// A 2 x 3 grid of every kind of block, with transpositions, factors and a
// zero block, and its dense reference.
struct GridSample {
    BlockMatrix grid;
    Dense ref;
};

// The block rows are 3 and 2 high and the block columns 4, 2 and 2 wide, which makes 5 x 8
// elements. The reference is put together from plain Eigen blocks and never reads the grid.
GridSample mixedGrid() {
    const Sample csc = tripletSample("csc", 3, 4, 3, 11);    // 3 x 4
    const Sample dense = tripletSample("dense", 2, 3, 6, 12);  // 2 x 3, shown transposed: 3 x 2
    auto share = [](const Matrix& m) { return std::make_shared<Matrix>(m); };
    BlockMatrix g(2, 3);
    g.block(0, 0) = MatrixBlock{share(csc.m), 2.0, false};
    g.block(0, 1) = MatrixBlock{share(dense.m), -1.0, true};
    // The matrix holds a 9, but the factor 0 must hide it, so the reference keeps zeros here.
    g.block(0, 2) = MatrixBlock{share(Matrix::fromTriplets(3, 2, {0}, {1}, {9.0})), 0.0, false};  // zero block
    // Stored as 4 x 2 and shown as 2 x 4: the 1 at (3, 1) appears at (1, 3) of the block as 0.5,
    // which is element (4, 3) of the grid.
    g.block(1, 0) = MatrixBlock{share(Matrix::fromTriplets(4, 2, {3, 0}, {1, 0}, {1.0, 2.0})), 0.5, true};
    g.block(1, 1) = MatrixBlock{share(Matrix::diagonal({3.0, -4.0})), 1.0, false};
    // The factors multiply to 2 x 1.5 = 3, and transposing an identity changes nothing.
    g.block(1, 2) = MatrixBlock{share(Matrix::scaledIdentity(2, 1.5)), 2.0, true};
    Dense ref = Dense::Zero(5, 8);
    ref.block(0, 0, 3, 4) = 2.0 * csc.ref;
    ref.block(0, 4, 3, 2) = -dense.ref.transpose();
    Dense b10 = Dense::Zero(4, 2);
    b10(3, 1) = 1.0;
    b10(0, 0) = 2.0;
    ref.block(3, 0, 2, 4) = 0.5 * b10.transpose();
    ref.block(3, 4, 2, 2) = Eigen::Vector2d(3.0, -4.0).asDiagonal();
    ref.block(3, 6, 2, 2) = 3.0 * Dense::Identity(2, 2);
    return {g, ref};
}

}  // namespace

TEST(BlockGrid, AMixedGridReadsMultipliesAndWritesAsItsDenseReference) {
    const GridSample s = mixedGrid();
    ASSERT_EQ(s.grid.numRows(), 5);
    ASSERT_EQ(s.grid.numCols(), 8);
    EXPECT_EQ(denseOf(s.grid), s.ref);

    const Eigen::VectorXd x = randomVector(8, 1), xt = randomVector(5, 2);
    Eigen::VectorXd y = Eigen::VectorXd::Zero(5), yt = Eigen::VectorXd::Zero(8);
    s.grid.multiplyAdd(1.0, x.data(), y.data());
    s.grid.multiplyAdd(1.0, xt.data(), yt.data(), true);
    EXPECT_LT((y - s.ref * x).norm(), 1e-12);
    EXPECT_LT((yt - s.ref.transpose() * xt).norm(), 1e-12);

    // Block by block into one column-major array, as the dense export does.
    std::vector<double> out(40, 7.0);
    int c0 = 0;
    for (int bc = 0; bc < s.grid.blockCols; ++bc) {
        int r0 = 0;
        for (int br = 0; br < s.grid.blockRows; ++br) {
            // The target has 5 rows per column, so block (1, 1), which starts at row 3 and column
            // 4, begins at index 3 + 5 x 4 = 23.
            s.grid.block(br, bc).writeTo(out.data() + r0 + 5 * c0, 5, true, false);
            r0 += s.grid.block(br, bc).height();
        }
        // Blocks in one block column have equal widths, so the top one gives the step to the next
        // column.
        c0 += s.grid.block(0, bc).width();
    }
    EXPECT_EQ(Eigen::Map<Dense>(out.data(), 5, 8), s.ref);

    const BlockMatrix t = s.grid.transpose();
    EXPECT_EQ(denseOf(t), s.ref.transpose());
    EXPECT_EQ(denseOf(s.grid.scaled(-3.0)), -3.0 * s.ref);
}

TEST(BlockGrid, ScalingADeepCopyLeavesTheSourceAndItsSharedMatricesAlone) {
    const GridSample s = mixedGrid();
    const Eigen::VectorXd dr = randomVector(5, 5), dc = randomVector(8, 6);
    // Scaling changes the stored matrices in place, and blocks reach them through shared pointers,
    // so without a deep copy the source grid would change as well.
    BlockMatrix copy = s.grid.deepCopy();
    copy.scaleRows(dr.data());
    copy.scaleCols(dc.data());
    EXPECT_LT((denseOf(copy) - dr.asDiagonal() * s.ref * dc.asDiagonal()).norm(), 1e-13);
    EXPECT_EQ(denseOf(s.grid), s.ref);

    // A zero factor swaps each matrix for an empty one of the shape shown. The transposed 2 x 3
    // block becomes an upright 3 x 2, so the block heights and widths stay the same.
    const BlockMatrix zero = s.grid.scaled(0.0);
    EXPECT_EQ(zero.blockRowHeights(), s.grid.blockRowHeights());
    EXPECT_EQ(zero.blockColWidths(), s.grid.blockColWidths());
    for (const MatrixBlock& b : zero.blocks) {
        EXPECT_EQ(b.scale, 0.0);
        EXPECT_FALSE(b.transposed);
        EXPECT_EQ(b.matrix->kind, kp::Empty);
    }
}

TEST(BlockGrid, StackingDropsGridsWithoutRowsOrColumns) {
    const auto A = std::make_shared<Matrix>(Matrix::fromTriplets(2, 3, {0, 1}, {2, 0}, {1.0, -1.0}));
    const auto Q = std::make_shared<Matrix>(Matrix::diagonal({2.0, 3.0, 4.0}));
    // The six grids are given row by row. The middle pair has no rows and is dropped, which leaves
    // 2 x 2 blocks with 3 + 2 rows and 3 + 3 columns.
    const BlockMatrix g = BlockMatrix::stack3x2(BlockMatrix::identity(3), BlockMatrix::fromMatrix(Q).transpose().scaled(-1.0),
                                                BlockMatrix::zeros(0, 3), BlockMatrix::zeros(0, 3),
                                                BlockMatrix::zeros(2, 3), BlockMatrix::fromMatrix(A));
    EXPECT_EQ(g.blockRows, 2);
    EXPECT_EQ(g.blockCols, 2);
    Dense ref = Dense::Zero(5, 6);
    ref.block(0, 0, 3, 3) = Dense::Identity(3, 3);
    ref.block(0, 3, 3, 3) = -Dense(Eigen::Vector3d(2, 3, 4).asDiagonal());
    ref.block(3, 3, 2, 3) = denseOf(*A);
    EXPECT_EQ(denseOf(g), ref);

    // Row 4 lies past the first block row of 3, so it is local row 4 - 3 = 1 of block row 1.
    EXPECT_EQ(g.locateRow(4), std::make_pair(1, 1));
    // The grid has columns 0 to 5, so 6 is one past the end and gets the pair of -1.
    EXPECT_EQ(g.locateCol(6), std::make_pair(-1, -1));
    // A grid without blocks answers (0, 0) and not the pair of -1.
    EXPECT_EQ(BlockMatrix(0, 0).locateRow(3), std::make_pair(0, 0));
    EXPECT_TRUE(BlockMatrix::stack({{BlockMatrix::zeros(0, 2)}, {BlockMatrix::zeros(3, 0)}}).isEmpty());
    EXPECT_EQ(denseOf(BlockMatrix::hconcat(BlockMatrix::zeros(2, 0), BlockMatrix::fromMatrix(A))), denseOf(*A));
}

TEST(BlockGrid, GridsWhoseBlockBoundariesDifferStillJoinToTheRightMatrix) {
    const GridSample s = mixedGrid();  // block rows of 3 and 2
    const auto tall = std::make_shared<Matrix>(Matrix::fromTriplets(5, 2, {0, 4, 2}, {0, 1, 1}, {1.0, -2.0, 3.0}));
    // Both grids have 5 rows, but one is cut into 3 and 2 and the other is a single block. Only
    // the elements are checked, so the way the joined grid is cut stays open.
    const BlockMatrix side = BlockMatrix::hconcat(s.grid, BlockMatrix::fromMatrix(tall));
    Dense ref(5, 10);
    ref << s.ref, denseOf(*tall);
    EXPECT_EQ(denseOf(side), ref);

    // The same for columns: a single block of 8 under block columns of 4, 2 and 2.
    const BlockMatrix wide = BlockMatrix::fromMatrix(std::make_shared<Matrix>(Matrix::fromTriplets(1, 8, {0}, {7}, {4.0})));
    const BlockMatrix below = BlockMatrix::stack({{s.grid}, {wide}});
    Dense refBelow(6, 8);
    refBelow << s.ref, denseOf(*wide.blocks[0].matrix);
    EXPECT_EQ(denseOf(below), refBelow);
}

TEST(BlockGrid, DiagonalTestsAgreeWithTheElementsWhicheverScanTheDensityPicks) {
    auto grid = [](Matrix m) { return BlockMatrix::fromMatrix(std::make_shared<Matrix>(std::move(m))); };
    // Tall needs at least as many rows as columns, wide the reverse, and both need a diagonal
    // without zeros. A square identity passes both, diag(1, 0) neither, and the 0 x 0 grid counts
    // as diagonal only.
    struct Case {
        const char* name;
        BlockMatrix g;
        bool diagonal, tall, wide;
    };
    const Matrix tallDense = Matrix::fromTriplets(3, 2, {0, 1, 2, 2}, {0, 1, 0, 1}, {1, 1, 1, 1});
    // Sparse enough for the column scan: 12 x 2 with 2 stored entries on the diagonal.
    const Matrix tallSparse = Matrix::fromTriplets(12, 2, {0, 1}, {0, 1}, {2.0, -1.0});
    // Stacking two identities of size 2 puts a 1 at (2, 0), off the diagonal, whereas zeros beside
    // an identity leave a 2 x 5 diagonal.
    std::vector<Case> cases = {
        {"3x2 with a full last row, dense", grid(tallDense), false, false, false},
        {"3x2 with a full last row, transposed", grid(tallDense).transpose(), false, false, false},
        {"tall sparse diagonal", grid(tallSparse), true, true, false},
        {"wide sparse diagonal", grid(tallSparse).transpose(), true, false, true},
        {"identity", BlockMatrix::identity(3), true, true, true},
        {"singular diagonal", grid(Matrix::diagonal({1.0, 0.0})), true, false, false},
        {"NaN off the diagonal", grid(Matrix::fromTriplets(2, 2, {0, 1}, {1, 0}, {kNaN, 0.0})), false, false, false},
        {"stacked identities", BlockMatrix::stack({{BlockMatrix::identity(2)}, {BlockMatrix::identity(2)}}), false,
         false, false},
        {"identity beside a zero block", BlockMatrix::hconcat(BlockMatrix::identity(2), BlockMatrix::zeros(2, 3)),
         true, false, true},
        {"empty", BlockMatrix::zeros(0, 0), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dense d = denseOf(c.g);
        bool offZero = true;
        for (int i = 0; i < d.rows(); ++i)
            for (int j = 0; j < d.cols(); ++j)
                if (i != j && !(d(i, j) == 0.0)) offZero = false;
        EXPECT_EQ(c.g.isDiagonal(), offZero);
        // The answer is held against both the elements and the table, so a wrong table entry shows
        // up too.
        EXPECT_EQ(c.g.isDiagonal(), c.diagonal);
        EXPECT_EQ(c.g.isTallNonsingularDiagonal(), c.tall);
        EXPECT_EQ(c.g.isWideNonsingularDiagonal(), c.wide);
    }
}

TEST(BlockGrid, OnlyAPlainDenseBlockPrefersRowMajorOrder) {
    auto dense = std::make_shared<Matrix>(Matrix::fromTriplets(2, 2, {0}, {1}, {1.0}));
    // A factor alone keeps the row-major preference; transposing the block or joining it to
    // another one ends it.
    BlockMatrix one = BlockMatrix::fromMatrix(dense).scaled(2.0);
    EXPECT_FALSE(one.prefersColumnMajor());
    EXPECT_TRUE(one.transpose().prefersColumnMajor());
    EXPECT_TRUE(BlockMatrix::identity(2).prefersColumnMajor());
    EXPECT_TRUE(BlockMatrix::hconcat(one, one).prefersColumnMajor());
}

TEST(BlockGrid, ADenseEnoughGridStoresMoreThanOneElementInTen) {
    auto csc = std::make_shared<Matrix>(Matrix::fromTriplets(10, 10, {0, 5}, {0, 5}, {1.0, 1.0}));
    EXPECT_TRUE(BlockMatrix::fromMatrix(csc).scaled(1.0).isDenseEnough() == false);  // 20 > 100 is false
    auto more = std::make_shared<Matrix>(Matrix::fromTriplets(10, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1},
                                                              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0},
                                                              std::vector<double>(11, 1.0)));
    // Eleven stored entries give 11 x 10 = 110, above the 100 elements; ten would only equal it
    // and fail. The factor 0 below leaves nothing stored.
    EXPECT_TRUE(BlockMatrix::fromMatrix(more).isDenseEnough());
    EXPECT_FALSE(BlockMatrix::fromMatrix(more).scaled(0.0).isDenseEnough());
}

TEST(BlockGrid, GridsAndVectorsPrintOneRowPerLine) {
    std::ostringstream id, vec, none;
    id << BlockMatrix::identity(2);
    // Grid elements are right-aligned to a width of 8, and the bracket or a space comes before
    // each row. Vector elements below get no padding.
    EXPECT_EQ(id.str(), "[       1       0\n        0       1\n]");
    const double v[] = {1.0, 2.0};
    vec << SegmentedVector::fromArray(2, v);
    EXPECT_EQ(vec.str(), "[1\n 2\n]");
    // A grid whose only block was never set prints like an empty vector.
    none << BlockMatrix(1, 1) << SegmentedVector();
    EXPECT_EQ(none.str(), "[][]");
}

TEST(SegmentedVectors, SegmentsReadInOrderAndZeroIsJudgedOnStoredValues) {
    const double data[] = {4.0, 0.0};
    const SegmentedVector v = SegmentedVector::concat(SegmentedVector::zeros(3), SegmentedVector::fromArray(2, data),
                                                      SegmentedVector::constant(2, -1.0));
    EXPECT_EQ(v.size(), 7);
    EXPECT_EQ(v.values(), (std::vector<double>{0, 0, 0, 4, 0, -1, -1}));
    // The valid indices are 0 to 6; reading one past the end answers 0.
    EXPECT_EQ(v.at(7), 0.0);
    EXPECT_FALSE(v.isZero());

    // Negative zero compares equal to zero and so counts as zero, while a NaN does not. A vector
    // without segments is zero as well.
    const double zeros[] = {0.0, -0.0};
    const double nan[] = {kNaN};
    EXPECT_TRUE(SegmentedVector::concat(SegmentedVector::zeros(2), SegmentedVector::fromArray(2, zeros)).isZero());
    EXPECT_FALSE(SegmentedVector::fromArray(1, nan).isZero());
    EXPECT_TRUE(SegmentedVector().isZero());
}
