// Coordinate matrices: normalisation, shape, exports, products and the
// pair-wise Gram products.
#include "matrices/COO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "CAS/IdAble.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "MatrixTestSupport.h"
#include "ProductChecks.h"

namespace {

using trelm::sparse::COO;

// A stored entry in a form gtest can compare inside a vector. Values are compared exactly, so a
// sum taken in another order can fail the test in its last bit.
struct Entry {
    int row, col;
    double value;
    bool operator==(const Entry& o) const { return row == o.row && col == o.col && value == o.value; }
};

// Keeps the stored order, so comparing the result checks the sorting as well as the values. In a
// SparseEntry of this class major is the row and minor the column.
std::vector<Entry> entriesOf(const COO<double>& m) {
    std::vector<Entry> out;
    for (const trelm::SparseEntry& e : m.entries) out.push_back({e.major, e.minor, e.value});
    return out;
}

TEST(COO, WorkedListsAreMergedSortedRowMajorAndShapedByTheirIndices) {
    // Position (2, 1) occurs twice and adds to 1.5 + 2.5 = 4; the largest indices 2 and 3 give 3
    // rows and 4 columns.
    COO<double> m({2, 0, 2}, {1, 3, 1}, {1.5, 4.0, 2.5});
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.cols, 4);
    EXPECT_EQ(entriesOf(m), (std::vector<Entry>{{0, 3, 4.0}, {2, 1, 4.0}}));
    EXPECT_EQ(m.kind(), trelm::kCOOKind);
}

// Long lists (shuffled, sorted already, with repeated positions whose values
// must add in ascending order) against a reference merge written here: one
// comparison sort by (row, col, value), then sums over each position.
TEST(COO, LongListsMergeAsOneComparisonSortWould) {
    struct Case {
        const char* name;
        int rows, cols, count;
        bool presorted;
    };
    // The first case draws 3000 entries for 40 * 30 = 1200 positions, so repeats are certain.
    const Case cases[] = {
        {"shuffled with repeats", 40, 30, 3000, false},
        {"sorted already", 200, 200, 500, true},
        {"one long row", 1, 5000, 4000, false},
    };
    for (const Case& c : cases) {
        std::vector<int> r, col;
        std::vector<double> v;
        // The fixed start gives each case the same list on every run.
        unsigned x = 12345;
        // Unsigned arithmetic wraps without undefined behaviour; the shift drops the low bits,
        // which repeat with short periods in such a generator.
        auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8); };
        for (int k = 0; k < c.count; ++k) {
            r.push_back(static_cast<int>(next() % static_cast<unsigned>(c.rows)));
            col.push_back(static_cast<int>(next() % static_cast<unsigned>(c.cols)));
            // Numerators from -1000 to 1000 over 7 are mostly inexact in binary, so the order in
            // which repeats are added can show in the result.
            v.push_back(static_cast<double>(static_cast<int>(next() % 2001u) - 1000) / 7.0);
        }
        std::vector<std::tuple<int, int, double>> ref;
        for (int k = 0; k < c.count; ++k) ref.emplace_back(r[k], col[k], v[k]);
        std::sort(ref.begin(), ref.end());
        if (c.presorted) {
            // Writes the sorted order back into the input, repeats included; the reference itself
            // is the same for both kinds of case.
            for (int k = 0; k < c.count; ++k) std::tie(r[k], col[k], v[k]) = ref[static_cast<std::size_t>(k)];
        }
        std::vector<Entry> want;
        for (const auto& [i, j, a] : ref) {
            // Sorting has made equal positions adjacent, with their values ascending, so looking
            // at the last entry is enough to merge them.
            if (!want.empty() && want.back().row == i && want.back().col == j)
                want.back().value = a + want.back().value;
            else
                want.push_back({i, j, a});
        }
        // Drops a position whose sum is zero, and equally a value that was drawn as zero.
        want.erase(std::remove_if(want.begin(), want.end(), [](const Entry& e) { return e.value == 0.0; }),
                   want.end());
        EXPECT_EQ(entriesOf(COO<double>(r, col, v)), want) << c.name;
    }
}

TEST(COO, CancellationRemovesTheEntryButNotTheShape) {
    // The sum 2 - 2 leaves no entry, yet the shape still comes from the given indices: row 1 means
    // two rows.
    COO<double> m({1, 1}, {0, 0}, {2.0, -2.0});
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 1);
    EXPECT_TRUE(m.entries.empty());
    // Given as value, column, row. This constructor takes its shape from what is left after
    // merging, so the cancelled pair at (4, 3) yields 1 x 1 and not 5 x 4.
    COO<double> moved(std::vector<trelm::SparseEntry>{{2.0, 3, 4}, {-2.0, 3, 4}});
    EXPECT_EQ(moved.rows, 1);
    EXPECT_EQ(moved.cols, 1);
    EXPECT_TRUE(moved.entries.empty());
}

TEST(COO, ASingleZeroEntryStays) {
    // A lone zero survives construction, unlike a cancelled sum. nnz() counts nonzero values here
    // while rowNnz() counts stored entries, so they differ.
    COO<double> m({0}, {0}, {0.0});
    EXPECT_EQ(m.nnz(), 0);
    EXPECT_EQ(m.rowNnz(0), 1);
    EXPECT_EQ(m.toTriplets().values, (std::vector<double>{0.0}));
}

TEST(COO, EmptyListsGiveAOneByOneWithoutEntriesThatStillVectorizes) {
    COO<double> m({}, {}, {});
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.cols, 1);
    m.growRows(3);
    m.growCols(2);
    trelm::MatrixPtr v = m.vectorize(true);
    EXPECT_EQ(v->rows, 6);
    EXPECT_TRUE(v->isZero());
}

TEST(COO, GrowingChangesOnlyTheShape) {
    COO<double> m({2, 0, 2}, {1, 3, 1}, {1.5, 4.0, 2.5});
    m.growRows(5);
    EXPECT_EQ(m.rows, 5);
    // Two of the three triplets share position (2, 1), which leaves two entries.
    EXPECT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.vectorize(true)->rows, 20);
}

TEST(COO, VectorizeUsesColumnOrRowMajorPositions) {
    // Element (1, 2) is the last one in either order: 1 * 3 + 2 = 5 by rows and 1 + 2 * 2 = 5 by
    // columns, so no extra zero is needed to mark the length.
    COO<double> m({1}, {2}, {5.0});  // 2 x 3
    auto rowMajor = std::static_pointer_cast<trelm::sparse::VecCSC<double>>(m.vectorize(false));
    EXPECT_EQ(rowMajor->rows, 6);
    EXPECT_EQ(rowMajor->rowIdxVec, (std::vector<int>{5}));
    auto colMajor = std::static_pointer_cast<trelm::sparse::VecCSC<double>>(m.vectorize(true));
    EXPECT_EQ(colMajor->rowIdxVec, (std::vector<int>{5}));
    // Here (0, 1) of a 2 x 3 matrix goes to 0 + 1 * 2 = 2, short of the last position 5.
    COO<double> n({0}, {1}, {2.0});
    n.growRows(2);
    n.growCols(3);
    auto nv = std::static_pointer_cast<trelm::sparse::VecCSC<double>>(n.vectorize(true));
    EXPECT_EQ(nv->rowIdxVec, (std::vector<int>{2, 5}));  // ends with the explicit zero
}

TEST(COO, VectorizeBeyondTheIntRangeRaises) {
    // A single entry makes the shape 70000 x 70000, whose 4.9e9 elements exceed the int maximum of
    // 2147483647, without needing much memory.
    COO<double> m({69999}, {69999}, {1.0});
    mtest::expectDimRaise([&] { m.vectorize(true); }, "MatrixShape:84");
}

TEST(COO, ToCSCCountingSortKeepsZeroValuesAndTheTriangle) {
    COO<double> m({0, 1, 1}, {1, 0, 1}, {7, 8, 3});
    // The zero is written after construction because merging would have removed it.
    m.entries.back().value = 0.0;  // (1, 1) becomes a stored zero
    std::vector<int> cp, ri;
    std::vector<double> v;
    m.toCSC(cp, ri, v, 1);
    EXPECT_EQ(cp, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ri, (std::vector<int>{1, 1}));
    EXPECT_EQ(v, (std::vector<double>{8, 0}));
    // The same vectors are passed again, so toCSC has to replace their contents and not append to
    // them.
    m.toCSC(cp, ri, v, 0);
    EXPECT_EQ(cp, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(ri, (std::vector<int>{1, 0, 1}));
}

TEST(COO, ProductsMatchAPlainLoopAndHonourYReady) {
    const mtest::Triplets t = mtest::randomTriplets(7, 5, 0.3, 4);
    COO<double> m(t.r, t.c, t.v);
    m.growRows(7);
    m.growCols(5);
    mtest::checkProducts(m, mtest::YReadyRule{true, true}, "coo");
}

// The product by rows sums each row's run of entries at once; a row whose
// entries are split into two runs (the list edited by hand) still gets both.
TEST(COO, ProductsAddEveryRunOfARowsEntries) {
    COO<double> m({0, 0, 1, 2}, {0, 2, 1, 0}, {1.0, 2.0, 3.0, 4.0});
    // Appending directly bypasses the constructor's sorting and merging, which is what splits row
    // 0 into two runs.
    m.entries.push_back({5.0, 1, 0});  // row 0, column 1, after row 2
    const std::vector<double> x = {1.0, 10.0, 100.0};
    std::vector<double> y = {0.5, 0.5, 0.5};
    m.multiplyDouble(x.data(), 2.0, 1.0, y.data(), false);
    // Row 0: 1 * 1 + 2 * 100 + 5 * 10; row 1: 3 * 10; row 2: 4 * 1.
    EXPECT_EQ(y, (std::vector<double>{0.5 + 2.0 * 251.0, 0.5 + 60.0, 0.5 + 8.0}));
}

TEST(COO, UpdatesCountsAndScalingFollowTheEntries) {
    COO<double> m({0, 1, 1}, {0, 0, 1}, {1, 2, 3});
    trelm::DenseMat<float> B(2, 3);
    m.addToDense(2.0, 1.0, B);
    EXPECT_EQ(B.storage, (std::vector<float>{2, 4, 0, 6, 0, 0}));
    trelm::DenseMat<double> small(2, 1);
    mtest::expectDimRaise([&] { m.addToDense(1, 1, small); }, "DenseData:1");
    std::vector<double> y = {1, 1};
    // The factor 0 discards the old y, leaving row 1 of [[1, 0], [2, 3]]. The column call below
    // then gives 2 * {2, 3} + {1, 2} = {5, 8}.
    m.axpyRow(1, 1.0, 0.0, y.data());
    EXPECT_EQ(y, (std::vector<double>{2, 3}));
    m.axpyCol(0, 1.0, 2.0, y.data());
    EXPECT_EQ(y, (std::vector<double>{5, 8}));
    EXPECT_FALSE(m.atMostOneNonzeroPerRow());
    EXPECT_EQ(m.colNnz(0), 2);
    const double w[] = {2, 3};
    // Rows are multiplied by 2 and 3, then columns by 0.5 * 2 and 0.5 * 3, so the entry 3 at (1,
    // 1) becomes 3 * 3 * 1.5 = 13.5.
    m.scaleRows(1.0, w);
    m.scaleCols(0.5, w);
    EXPECT_EQ(entriesOf(m), (std::vector<Entry>{{0, 0, 2}, {1, 0, 6}, {1, 1, 13.5}}));
}

TEST(COO, GramOfTheWorkedTwoByTwoIsPairWise) {
    // The matrix is [[1, 2], [0, 3]]; the last element of its AtA is 2 * 2 + 3 * 3 = 13.
    COO<double> m({0, 0, 1}, {0, 1, 1}, {1, 2, 3});
    auto g = std::static_pointer_cast<COO<double>>(m.gramAtA(0));
    EXPECT_EQ(mtest::refOf(*g).a, (std::vector<double>{1, 2, 2, 13}));
    EXPECT_EQ(g->structureTag(), 0);
    auto up = std::static_pointer_cast<COO<double>>(m.gramAtA(9));
    EXPECT_EQ(entriesOf(*up), (std::vector<Entry>{{0, 0, 1}, {0, 1, 2}, {1, 1, 13}}));
    auto low = std::static_pointer_cast<COO<double>>(m.gramAAt(1));
    // Looks at the side of the diagonal alone; the next test compares AAt values.
    for (const Entry& e : entriesOf(*low)) EXPECT_GE(e.row, e.col);
}

TEST(COO, GramsMatchThePlainProductAndKeepTheOperandSize) {
    const mtest::Triplets t = mtest::randomTriplets(6, 4, 0.4, 13);
    COO<double> m(t.r, t.c, t.v);
    m.growRows(6);
    m.growCols(4);
    const mtest::Ref R = mtest::refOf(m);
    for (int tag : {0, 8, 2}) {
        mtest::expectNear(mtest::refOf(*m.gramAtA(tag)), mtest::triangleOf(mtest::refGram(R, true), tag), 1e-13, "AtA");
        mtest::expectNear(mtest::refOf(*m.gramAAt(tag)), mtest::triangleOf(mtest::refGram(R, false), tag), 1e-13, "AAt");
    }
}

TEST(COO, CloneKeepsTheIdAndSimplifyNormalisesAgain) {
    COO<double> m({0, 1}, {0, 1}, {1, 2});
    // An unchanged counter shows that cloning draws no new id, not even one that is later
    // overwritten by the source's.
    const std::int64_t before = kp::valueIdCounter;
    auto c = std::static_pointer_cast<COO<double>>(m.clone());
    EXPECT_EQ(kp::valueIdCounter, before);
    EXPECT_EQ(c->id, m.id);
    // Scaling by zero leaves the entries in place as stored zeros until simplify() removes them.
    c->scale(0.0);
    EXPECT_EQ(c->entries.size(), 2u);
    c->simplify();
    EXPECT_TRUE(c->entries.empty());
    EXPECT_EQ(m.entries.size(), 2u);
}

}  // namespace
