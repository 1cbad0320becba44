// Building matrices from element lists and stacking: the class thresholds
// in their own arithmetic, shapes, and inputs without any stored element.
#include <gtest/gtest.h>

#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/ConsVec.h"
#include "matrices/Dense.h"
#include "matrices/MatrixBuild.h"
#include "matrices/MatrixStack.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "MatrixTestSupport.h"

namespace {

using trelm::buildMatrixFromTriplets;

// n distinct positions along the diagonal, `stride` apart.
mtest::Triplets diagonalPositions(int n, int stride = 1) {
    // The values run 1, 2, ..., n, so no entry is zero. With stride 1 the box from the origin to
    // the last entry is n x n and holds a share of 1/n: 29 entries fill 29 of 841 places, about
    // 3.4 %.
    mtest::Triplets t;
    for (int k = 0; k < n; ++k) {
        t.r.push_back(k * stride);
        t.c.push_back(k * stride);
        t.v.push_back(k + 1.0);
    }
    return t;
}

// The class depends on the box from the origin to the largest row and column, not on the target
// shape. One entry at (0, 0) fills its 1 x 1 box and is dense even in 1000 x 1000, while one at
// (99, 99) fills 1 of 10000 places. Below the density limit the count decides: 29 entries stay a
// coordinate list, 30 become compressed columns.
TEST(BuildFromTriplets, ClassFollowsTheDensityOfTheDataBoundingBox) {
    struct Case {
        std::string name;
        mtest::Triplets t;
        int rows, cols, kind;
    };
    mtest::Triplets fiveInBox = diagonalPositions(5);
    // Moving the last entry from (4, 4) to (9, 9) puts the case right on the limit, 5 of 100
    // places, and the expected dense class shows that the limit itself counts as dense.
    fiveInBox.r.back() = 9;  // bounding box 10 x 10, 5 elements: exactly 5 %
    fiveInBox.c.back() = 9;
    const Case cases[] = {
        {"one at the origin", {{0}, {0}, {1.0}}, 1000, 1000, trelm::kDenseKind},
        {"one far out", {{99}, {99}, {1.0}}, 1000, 1000, trelm::kCOOKind},
        {"29 sparse", diagonalPositions(29), 1000, 1000, trelm::kCOOKind},
        {"30 sparse", diagonalPositions(30), 1000, 1000, trelm::kCSCKind},
        {"5 in a 10x10 box", fiveInBox, 10, 10, trelm::kDenseKind},
        {"nothing", {}, 3, 4, trelm::kZeroMatKind},
    };
    for (const Case& c : cases) {
        // The target shape has to come back unchanged even where the entries reach only a small
        // corner of it, and the elements are compared exactly, without a tolerance.
        trelm::MatrixPtr m = buildMatrixFromTriplets(c.t.r, c.t.c, c.t.v, c.rows, c.cols);
        EXPECT_EQ(m->kind(), c.kind) << c.name;
        EXPECT_EQ(m->rows, c.rows) << c.name;
        EXPECT_EQ(m->cols, c.cols) << c.name;
        EXPECT_EQ(mtest::refOf(*m).a, mtest::refOfTriplets(c.rows, c.cols, c.t.r, c.t.c, c.t.v).a) << c.name;
    }
}

TEST(BuildFromTriplets, CancellingDuplicatesVanishFromACOOAndStayInAVecCSC) {
    // The diagonal entries sit at multiples of 20, so nothing else falls on (2, 3), where 1.5 and
    // -1.5 add up to exactly 0. The 12 listed entries are below the 30 that lead to compressed
    // columns.
    mtest::Triplets few = diagonalPositions(10, 20);
    few.r.insert(few.r.end(), {2, 2});
    few.c.insert(few.c.end(), {3, 3});
    few.v.insert(few.v.end(), {1.5, -1.5});
    auto coo = std::dynamic_pointer_cast<trelm::sparse::COO<double>>(buildMatrixFromTriplets(few.r, few.c, few.v, 500, 500));
    ASSERT_NE(coo, nullptr);
    // Twelve entries went in. The pair at (2, 3) merges to 0 and is dropped, which leaves the ten
    // diagonal ones.
    EXPECT_EQ(coo->entries.size(), 10u);
    // The same pair among 42 listed entries takes the compressed-column way. There the two still
    // merge into one element, but the resulting 0 keeps its place in column 3.
    mtest::Triplets many = diagonalPositions(40, 20);
    many.r.insert(many.r.end(), {2, 2});
    many.c.insert(many.c.end(), {3, 3});
    many.v.insert(many.v.end(), {1.5, -1.5});
    auto csc = std::dynamic_pointer_cast<trelm::sparse::VecCSC<double>>(buildMatrixFromTriplets(many.r, many.c, many.v, 500, 500));
    ASSERT_NE(csc, nullptr);
    EXPECT_EQ(csc->colNnz(3), 1);  // (2, 3) is an explicit zero
    EXPECT_EQ(csc->at(2, 3), 0.0);
}

TEST(BuildFromTriplets, TargetBelowOneRaisesBeforeAnyBufferIsSized) {
    // The single entry at (0, 0) is harmless by itself, so the row count of 0 is what has to
    // raise. The expected location text is the same one the test of an oversized stack uses.
    mtest::expectDimRaise([] { buildMatrixFromTriplets({0}, {0}, {1.0}, 0, 5); }, "MatrixShape:84");
}

// This entry point measures density against the full shape, and the limit is strict: 10 of 100
// places stay compressed, 11 of 100 turn dense. There is no coordinate class for few elements
// here, as the ten stored ones show.
TEST(BuildFromCSCArrays, DenseOnlyAboveTenPercentOfTheShape) {
    // Column pointers need one slot more than there are columns: column j occupies positions cp[j]
    // up to, but not including, cp[j + 1].
    std::vector<int> cp(11, 0), ri;
    std::vector<double> v;
    for (int j = 0; j < 10; ++j) {
        ri.push_back(j);
        v.push_back(1.0 + j);
        cp[j + 1] = j + 1;
    }
    trelm::MatrixPtr ten = trelm::buildMatrixFromCSCArrays(10, 10, cp, ri, v);
    EXPECT_EQ(ten->kind(), trelm::kCSCKind);
    ri.push_back(9);
    // Column 9 now owns positions 9 and 10. Its old row index 9 is overwritten with 0 so that the
    // rows stay ascending, which also moves the old value 10.0 from (9, 9) to (0, 9) and leaves
    // -1.0 at (9, 9).
    ri[9] = 0;  // column 9 holds rows 0 and 9
    v.push_back(-1.0);
    cp[10] = 11;
    trelm::MatrixPtr eleven = trelm::buildMatrixFromCSCArrays(10, 10, cp, ri, v);
    EXPECT_EQ(eleven->kind(), trelm::kDenseKind);
    EXPECT_EQ(eleven->at(9, 9), -1.0);
    EXPECT_EQ(eleven->at(0, 9), 10.0);
    EXPECT_EQ(ten->rows, 10);
    // The index and value vectors were edited after the first build. Reading the old 10.0 here
    // shows that the first matrix does not follow its input vectors.
    EXPECT_EQ(ten->at(9, 9), 10.0);
}

TEST(BuildFromCSCArrays, NoStoredElementGivesAZeroMatrixOfTheShape) {
    // Three columns need four pointers, all 0 when nothing is stored. The shape can then come only
    // from the two counts passed in.
    trelm::MatrixPtr m = trelm::buildMatrixFromCSCArrays(4, 3, {0, 0, 0, 0}, {}, {});
    EXPECT_EQ(m->kind(), trelm::kZeroMatKind);
    EXPECT_EQ(m->rows, 4);
    EXPECT_EQ(m->cols, 3);
}

TEST(Stacking, SideBySideAndOneAboveTheOther) {
    // Dense data is laid out column by column, so this is the 2 x 3 matrix with rows 1 3 5 and 2 4
    // 6. Side by side, the new column's values simply follow the old ones.
    auto a = std::make_shared<trelm::DenseMat<double>>(2, 3, std::vector<double>{1, 2, 3, 4, 5, 6});
    auto col = trelm::makeConsVec(7.0, 2);
    trelm::MatrixPtr h = trelm::hstackMatrices({a, col});
    EXPECT_EQ(h->rows, 2);
    EXPECT_EQ(h->cols, 4);
    EXPECT_EQ(mtest::refOf(*h).a, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 7}));
    // A coordinate matrix built from lists takes its shape from the largest indices, so the single
    // entry at (0, 2) makes a 1 x 3 row that fits under the three columns.
    auto row = std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0}, std::vector<int>{2},
                                                            std::vector<double>{9.0});
    trelm::MatrixPtr v = trelm::vstackMatrices({a, row});
    EXPECT_EQ(v->rows, 3);
    EXPECT_EQ(v->cols, 3);
    // Stacking downwards interleaves the data: each column of the result is the two values of the
    // upper block followed by one of the row, here 0, 0 and 9.
    EXPECT_EQ(mtest::refOf(*v).a, (std::vector<double>{1, 2, 0, 3, 4, 0, 5, 6, 9}));
    // Without a block there is no shape to give, so the result is a null pointer and not an empty
    // matrix. Callers have to test for it before using the result.
    EXPECT_EQ(trelm::hstackMatrices({}), nullptr);
    EXPECT_EQ(trelm::vstackMatrices({}), nullptr);
}

TEST(Stacking, RandomBlocksMatchTheirReference) {
    std::vector<trelm::MatrixPtr> blocks;
    for (unsigned s = 0; s < 4; ++s) {
        // Fixed seeds, 50 to 53, give four different blocks that are the same on every run.
        const mtest::Triplets t = mtest::randomTriplets(6, 3, 0.3, 50 + s);
        blocks.push_back(buildMatrixFromTriplets(t.r, t.c, t.v, 6, 3));
    }
    const mtest::Ref h = mtest::refOf(*trelm::hstackMatrices(blocks));
    const mtest::Ref v = mtest::refOf(*trelm::vstackMatrices(blocks));
    for (int b = 0; b < 4; ++b) {
        const mtest::Ref r = mtest::refOf(*blocks[b]);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 6; ++i) {
                // Block b starts at column 3 * b of the wide stack and at row 6 * b of the tall
                // one. Element (1, 2) of block 2 is therefore (1, 8) in the first and (13, 2) in
                // the second.
                EXPECT_EQ(h(i, j + 3 * b), r(i, j));
                EXPECT_EQ(v(i + 6 * b, j), r(i, j));
            }
    }
}

// Stacks of sparse compressed-column or coordinate blocks and zero blocks
// against the triplet build of all their stored entries with the row
// offsets added: the same class, shape and arrays.
TEST(Stacking, SparseBlocksGiveTheTripletBuildOfTheirEntries) {
    // One stack to build. The height 0 is a marker for a zero block and not a height, because a
    // matrix needs at least one row.
    struct Case {
        std::string name;
        std::vector<int> heights;  // 0: a zero block of 5 rows
        int cols;
        double density;
        bool coordinate;
    };
    const Case cases[] = {
        {"two sparse blocks", {60, 60}, 50, 0.02, false},
        {"zero block between", {40, 0, 70}, 30, 0.03, false},
        {"many thin blocks", {1, 3, 1, 2, 9, 1, 1, 4, 30, 2}, 80, 0.04, false},
        {"last columns empty", {50, 50}, 200, 0.005, false},
        {"two coordinate blocks", {60, 60}, 50, 0.02, true},
        {"coordinate blocks around a zero block", {40, 0, 70}, 30, 0.03, true},
        {"few coordinate entries", {3, 4}, 10, 0.1, true},
        {"dense coordinate stack", {6, 6}, 6, 0.5, true},
    };
    for (const Case& c : cases) {
        std::vector<trelm::MatrixPtr> blocks;
        mtest::Triplets all;
        // Row of the stack at which the next block starts. Heights {40, 0, 70} give the starts 0,
        // 40 and 45 and a total of 115, as the marker stands for 5 rows. Zero blocks must advance
        // it too, or every later entry would land too high.
        int row0 = 0;
        for (std::size_t b = 0; b < c.heights.size(); ++b) {
            if (c.heights[b] == 0) {
                blocks.push_back(trelm::makeZeroMat(5, c.cols));
                row0 += 5;
                continue;
            }
            mtest::Triplets t = mtest::randomTriplets(c.heights[b], c.cols, c.density, 70 + static_cast<unsigned>(b));
            if (!t.v.empty()) t.v.front() = 0.0;  // an explicit zero stays stored
            trelm::MatrixPtr m;
            if (c.coordinate)
                m = std::make_shared<trelm::sparse::COO<double>>(t.r, t.c, t.v);
            else
                m = std::make_shared<trelm::sparse::VecCSC<double>>(t.r, t.c, t.v);
            // The entry lists fix only the smallest shape that holds them, and random entries need
            // not touch the last row or column. Growing to the nominal size keeps the block in
            // step with row0 and the common column count.
            m->growRows(c.heights[b]);
            m->growCols(c.cols);
            blocks.push_back(m);
            // What the block stores, the entry its growth may add included.
            mtest::Triplets stored;
            // The entries are read back from the block rather than taken from t, because only what
            // is really stored, in its stored order, may serve as input of the reference build.
            m->appendTriplets(stored.r, stored.c, stored.v);
            for (std::size_t k = 0; k < stored.r.size(); ++k) {
                all.r.push_back(stored.r[k] + row0);
                all.c.push_back(stored.c[k]);
                all.v.push_back(stored.v[k]);
            }
            row0 += c.heights[b];
        }
        trelm::MatrixPtr want = buildMatrixFromTriplets(all.r, all.c, all.v, row0, c.cols);
        want->growRows(row0);
        want->growCols(c.cols);
        trelm::MatrixPtr got = trelm::vstackMatrices(blocks);
        // A different class makes the comparisons below meaningless, so this one stops the test
        // while the others only record a failure.
        ASSERT_EQ(got->kind(), want->kind()) << c.name;
        EXPECT_EQ(got->rows, want->rows) << c.name;
        EXPECT_EQ(got->cols, want->cols) << c.name;
        mtest::Triplets gotEntries, wantEntries;
        got->appendTriplets(gotEntries.r, gotEntries.c, gotEntries.v);
        want->appendTriplets(wantEntries.r, wantEntries.c, wantEntries.v);
        // The lists are compared as they come, without sorting, so the storage order has to agree
        // as well as the positions and values.
        EXPECT_EQ(gotEntries.r, wantEntries.r) << c.name;
        EXPECT_EQ(gotEntries.c, wantEntries.c) << c.name;
        EXPECT_EQ(gotEntries.v, wantEntries.v) << c.name;
        const auto* g = dynamic_cast<const trelm::sparse::VecCSC<double>*>(got.get());
        const auto* w = dynamic_cast<const trelm::sparse::VecCSC<double>*>(want.get());
        // Only compressed columns have column pointers. For a coordinate, dense or zero result the
        // comparison of the entry lists was the last check.
        if (w == nullptr) continue;
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->colPtrVec, w->colPtrVec) << c.name;
    }
}

// Class, shape, stored entries and (compressed-column) column pointers of
// two matrices agree.
void expectSameStoredMatrix(const trelm::MatrixPtr& got, const trelm::MatrixPtr& want, const std::string& what) {
    // A fatal assertion leaves just the function it stands in, so after a mismatch here the caller
    // goes on with its next case. It also needs a function that returns void.
    ASSERT_EQ(got->kind(), want->kind()) << what;
    EXPECT_EQ(got->rows, want->rows) << what;
    EXPECT_EQ(got->cols, want->cols) << what;
    mtest::Triplets g, w;
    got->appendTriplets(g.r, g.c, g.v);
    want->appendTriplets(w.r, w.c, w.v);
    EXPECT_EQ(g.r, w.r) << what;
    EXPECT_EQ(g.c, w.c) << what;
    EXPECT_EQ(g.v, w.v) << what;
    const auto* gc = dynamic_cast<const trelm::sparse::VecCSC<double>*>(got.get());
    const auto* wc = dynamic_cast<const trelm::sparse::VecCSC<double>*>(want.get());
    if (wc == nullptr) return;
    ASSERT_NE(gc, nullptr) << what;
    EXPECT_EQ(gc->colPtrVec, wc->colPtrVec) << what;
}

// Builds a random block of exactly rows x cols in either sparse class. The same seed gives the
// same entries, so a failing case can be repeated.
trelm::MatrixPtr sparseBlock(int rows, int cols, double density, unsigned seed, bool coordinate) {
    mtest::Triplets t = mtest::randomTriplets(rows, cols, density, seed);
    // A density of 0 yields empty lists, as in the case where nothing is stored, and front() on an
    // empty vector is undefined.
    if (!t.v.empty()) t.v.front() = 0.0;  // an explicit zero in a compressed-column block
    trelm::MatrixPtr m;
    if (coordinate)
        m = std::make_shared<trelm::sparse::COO<double>>(t.r, t.c, t.v);
    else
        m = std::make_shared<trelm::sparse::VecCSC<double>>(t.r, t.c, t.v);
    // The constructors see only the entries, so the wanted shape has to be set afterwards. Blocks
    // set side by side could otherwise differ in height.
    m->growRows(rows);
    m->growCols(cols);
    return m;
}

// The side-by-side stack written straight into its final arrays gives the
// matrix of the blocks' own toCSC arrays placed one after the other.
TEST(Stacking, SideBySideMixedBlocksGiveTheMatrixOfTheirConcatenatedColumns) {
    struct Case {
        std::string name;
        std::vector<trelm::MatrixPtr> blocks;
    };
    const int n = 40;
    const Case cases[] = {
        {"coordinate and compressed", {sparseBlock(n, 30, 0.03, 1, true), sparseBlock(n, 25, 0.03, 2, false)}},
        {"with a scaled identity and a zero block",
         {sparseBlock(n, 30, 0.02, 3, false), std::make_shared<trelm::ScaleMatrix>(-1.0, n), trelm::makeZeroMat(n, 7),
          sparseBlock(n, 12, 0.05, 4, true)}},
        {"with a dense block",
         {sparseBlock(n, 50, 0.02, 5, true),
          std::make_shared<trelm::DenseMat<double>>(n, 1, std::vector<double>(static_cast<std::size_t>(n), 0.5))}},
        {"dense result", {sparseBlock(n, 3, 0.6, 6, true), sparseBlock(n, 2, 0.6, 7, false)}},
        {"empty coordinate block", {std::make_shared<trelm::sparse::COO<double>>(std::vector<trelm::SparseEntry>{}),
                                    sparseBlock(1, 60, 0.6, 8, false)}},
        {"nothing stored", {trelm::makeZeroMat(n, 3), sparseBlock(n, 4, 0.0, 9, true)}},
    };
    for (const Case& c : cases) {
        // The leading 0 is the start of the first column. Each block then adds one end position
        // per column, which leaves cols + 1 pointers at the end.
        std::vector<int> colPtr{0}, rowIdx, cs, rs;
        std::vector<double> values, vs;
        int cols = 0;
        for (const trelm::MatrixPtr& m : c.blocks) {
            // The three work vectors are reused for every block, so this relies on toCSC replacing
            // their contents. Were it to append, earlier blocks would be copied again.
            m->toCSC(cs, rs, vs, trelm::kGeneralTag);
            const int base = colPtr.back();
            // The block's own leading 0 is skipped, since the last pointer so far already marks
            // that spot, and the rest are shifted by the elements placed before. {0, 2, 3}
            // followed by a block with {0, 1, 4} gives {0, 2, 3, 4, 7}.
            for (std::size_t k = 1; k < cs.size(); ++k) colPtr.push_back(base + cs[k]);
            rowIdx.insert(rowIdx.end(), rs.begin(), rs.end());
            values.insert(values.end(), vs.begin(), vs.end());
            cols += m->cols;
        }
        // All blocks of a case share one height, so the first one stands for all. In the case that
        // starts with an empty coordinate block, that block's own row count is used.
        const int rows = c.blocks.front()->rows;
        // The expected matrix comes from the compressed-array builder, so a side-by-side stack has
        // to follow that builder's limit of ten percent of the shape and not the triplet rule for
        // bounding boxes.
        expectSameStoredMatrix(trelm::hstackMatrices(c.blocks),
                               trelm::buildMatrixFromCSCArrays(rows, cols, colPtr, rowIdx, values), c.name);
    }
}

// Stacking with factors gives the stack of the blocks' scaled copies, along
// each way a stack is built, one above the other and side by side.
TEST(Stacking, ScaledBlocksGiveTheStackOfTheirScaledCopies) {
    // Blocks and factors run in parallel, one factor to a block. The list includes 0.0, where the
    // stack has to store just what scale(0.0) leaves in a copy, and 1.0, which changes nothing.
    struct Case {
        std::string name;
        std::vector<trelm::MatrixPtr> blocks;
        std::vector<double> factors;
    };
    // Shared by both halves of the test: its 20 columns fit the downward stack and its 3 rows the
    // side-by-side one.
    auto dense = std::make_shared<trelm::DenseMat<double>>(3, 20, std::vector<double>(60, 1.25));
    const Case cases[] = {
        {"coordinate blocks", {sparseBlock(60, 40, 0.03, 11, true), sparseBlock(50, 40, 0.03, 12, true)}, {-1.0, 2.5}},
        {"few coordinate entries", {sparseBlock(4, 10, 0.1, 13, true), sparseBlock(3, 10, 0.1, 14, true)}, {3.0, -0.5}},
        {"compressed blocks around a zero block",
         {sparseBlock(60, 40, 0.03, 15, false), trelm::makeZeroMat(5, 40), sparseBlock(70, 40, 0.02, 16, false)},
         {0.0, 7.0, -1.0}},
        {"coordinate over compressed", {sparseBlock(30, 20, 0.05, 17, true), sparseBlock(30, 20, 0.05, 18, false)},
         {-2.0, 1.0}},
        {"with a dense block", {sparseBlock(30, 20, 0.05, 19, true), dense}, {1.0, -4.0}},
    };
    for (const Case& c : cases) {
        std::vector<trelm::MatrixPtr> scaled;
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            // The copy is what gets scaled. Scaling the block itself would apply the factor twice
            // in the comparison below, once here and once in the stack.
            trelm::MatrixPtr m = c.blocks[b]->clone();
            m->scale(c.factors[b]);
            scaled.push_back(m);
        }
        expectSameStoredMatrix(trelm::vstackMatrices(c.blocks, c.factors), trelm::vstackMatrices(scaled), c.name);
    }
    const Case sideBySide[] = {
        {"coordinate and compressed",
         {sparseBlock(40, 30, 0.03, 21, true), sparseBlock(40, 25, 0.03, 22, false), trelm::makeZeroMat(40, 3)},
         {-1.5, 0.0, 2.0}},
        {"with a scaled identity and a dense block",
         {std::make_shared<trelm::ScaleMatrix>(2.0, 3), sparseBlock(3, 20, 0.2, 23, true), dense}, {-1.0, 0.5, 3.0}},
    };
    for (const Case& c : sideBySide) {
        std::vector<trelm::MatrixPtr> scaled;
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            trelm::MatrixPtr m = c.blocks[b]->clone();
            m->scale(c.factors[b]);
            scaled.push_back(m);
        }
        expectSameStoredMatrix(trelm::hstackMatrices(c.blocks, c.factors), trelm::hstackMatrices(scaled), c.name);
    }
    // This block was stacked with the factors -4.0 and 3.0. Had either stack scaled it in place,
    // the element would no longer be 1.25; after the first alone it would read -5.
    EXPECT_EQ(dense->at(0, 0), 1.25);  // the blocks themselves are left alone
    // Two blocks with a single factor: a factor list of the wrong length has to raise instead of
    // leaving a block without its factor.
    mtest::expectDimRaise([&] { trelm::vstackMatrices({dense, dense}, {1.0}); }, "MatrixStack:21");
}

TEST(Stacking, BlocksWithoutStoredElementsGiveAZeroMatrixOfTheStackedShape) {
    // Unlike an empty list of blocks, blocks that store nothing still carry a shape: the columns
    // add to 3 + 1 here, and the rows to 2 + 1 in the stack below.
    trelm::MatrixPtr h = trelm::hstackMatrices({trelm::makeZeroMat(2, 3), trelm::makeZeroMat(2, 1)});
    EXPECT_EQ(h->kind(), trelm::kZeroMatKind);
    EXPECT_EQ(h->rows, 2);
    EXPECT_EQ(h->cols, 4);
    trelm::MatrixPtr v = trelm::vstackMatrices({trelm::makeZeroMat(2, 3), trelm::makeZeroMat(1, 3)});
    EXPECT_EQ(v->kind(), trelm::kZeroMatKind);
    EXPECT_EQ(v->rows, 3);
    EXPECT_EQ(v->cols, 3);
}

TEST(Stacking, StackedRowCountBeyondTheIntRangeRaises) {
    // Each block's row count of 2^30 fits an int, but three of them make 3221225472, above the
    // largest 32-bit int, 2147483647. The three pointers share one matrix.
    std::vector<trelm::MatrixPtr> tall(3, trelm::makeZeroMat(1 << 30, 1));
    mtest::expectDimRaise([&] { trelm::vstackMatrices(tall); }, "MatrixShape:84");
}

}  // namespace

namespace {
TEST(BuildFromTriplets, CompressedColumnResultEqualsTheBuildFromTheInputLists) {
    // Repeated positions with values of mixed sizes, so that the order of
    // summation shows in the last bits, and a pair that cancels exactly.
    mtest::Triplets t = mtest::randomTriplets(300, 200, 0.01, 61);
    // The count is taken before the loop because the loop appends to the same lists. With
    // t.r.size() as the bound it would go on to repeat its own additions.
    const std::size_t n = t.r.size();
    for (std::size_t k = 0; k < n; k += 3) {
        t.r.push_back(t.r[k]);
        t.c.push_back(t.c[k]);
        t.v.push_back(t.v[k] * 1e-9 + 1.0 / 3.0);
    }
    t.r.insert(t.r.end(), {7, 7});
    t.c.insert(t.c.end(), {150, 150});
    t.v.insert(t.v.end(), {0.25, -0.25});
    auto built = std::dynamic_pointer_cast<trelm::sparse::VecCSC<double>>(
        trelm::buildMatrixFromTriplets(t.r, t.c, t.v, 300, 200));
    ASSERT_NE(built, nullptr);
    // The reference goes straight through the class's constructor, without the builder's choice of
    // class. Growth then gives it the shape that the builder was told.
    trelm::sparse::VecCSC<double> direct(t.r, t.c, t.v);
    direct.growRows(300);
    direct.growCols(200);
    EXPECT_EQ(built->colPtrVec, direct.colPtrVec);
    EXPECT_EQ(built->rowIdxVec, direct.rowIdxVec);
    // Exact equality is intended. Floating-point sums depend on the order of their terms, so a
    // builder that merged repeated positions in another order could fail here by a last bit.
    EXPECT_EQ(built->valueVec, direct.valueVec);
    EXPECT_EQ(built->at(7, 150), 0.0);
}
TEST(BuildFromSortedColumns, GivesTheMatrixOfTheRowMajorRecordsOfTheSameEntries) {
    // The expected class is stated in each case as well as compared between the two builders, so a
    // change that moved both the same way would still be noticed.
    struct Case {
        const char* name;
        int rows, cols;
        double density;
        int lastCol;  // entries only in columns up to this one
        int kind;
    };
    const Case cases[] = {
        {"compressed columns", 300, 200, 0.01, 199, trelm::kCSCKind},
        {"compressed, empty columns at the end", 300, 200, 0.02, 120, trelm::kCSCKind},
        {"few entries", 300, 200, 0.0004, 199, trelm::kCOOKind},
        {"dense bounding box", 20, 10, 0.5, 9, trelm::kDenseKind},
        {"nothing", 30, 40, 0.0, 39, trelm::kZeroMatKind},
    };
    for (const Case& c : cases) {
        // Column by column, rows ascending: the order compressed columns hold.
        mtest::Triplets t = mtest::randomTriplets(c.rows, c.lastCol + 1, c.density, 17);
        std::vector<int> colPtr(static_cast<std::size_t>(c.cols) + 1, 0);
        // Counts go one slot to the right so that the running sum below turns them into starts.
        // Entries in columns 0, 0 and 2 of three give {0, 2, 0, 1} and then {0, 2, 2, 3}; an empty
        // column repeats the pointer before it.
        for (const int j : t.c) ++colPtr[static_cast<std::size_t>(j) + 1];
        for (int j = 0; j < c.cols; ++j) colPtr[static_cast<std::size_t>(j) + 1] += colPtr[static_cast<std::size_t>(j)];
        std::vector<trelm::SparseEntry> recs;
        // The record's order is value, column, row. Column and row are both ints, so swapping them
        // would compile and give the transposed matrix.
        for (std::size_t k = 0; k < t.v.size(); ++k) recs.push_back(trelm::SparseEntry{t.v[k], t.c[k], t.r[k]});
        // The records were gathered column by column, while the builder called next expects them
        // row by row.
        trelm::sortSparseEntries(recs);
        const trelm::MatrixPtr want = trelm::buildMatrixFromRowMajorRecords(recs, c.rows, c.cols);
        const trelm::MatrixPtr got = trelm::buildMatrixFromSortedColumns(colPtr, t.r, t.v, c.rows, c.cols);
        EXPECT_EQ(got->kind(), c.kind) << c.name;
        EXPECT_EQ(got->kind(), want->kind()) << c.name;
        EXPECT_EQ(got->rows, c.rows) << c.name;
        EXPECT_EQ(got->cols, c.cols) << c.name;
        EXPECT_EQ(mtest::refOf(*got).a, mtest::refOf(*want).a) << c.name;
        const auto* g = dynamic_cast<const trelm::sparse::VecCSC<double>*>(got.get());
        const auto* w = dynamic_cast<const trelm::sparse::VecCSC<double>*>(want.get());
        // Either both results are compressed columns or neither is. This makes the single null
        // test below enough before both pointers are used.
        ASSERT_EQ(g == nullptr, w == nullptr) << c.name;
        if (g == nullptr) continue;
        EXPECT_EQ(g->colPtrVec, w->colPtrVec) << c.name;
        EXPECT_EQ(g->rowIdxVec, w->rowIdxVec) << c.name;
        EXPECT_EQ(g->valueVec, w->valueVec) << c.name;
    }
}
}  // namespace
