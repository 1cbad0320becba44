// Coefficient tables: the entries of every term kind against a brute-force
// evaluation, normalisation, the split by storage, the rebuilding of forms
// and form equality.
#include <gtest/gtest.h>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/LinearCoefTable.h"
#include "LinearTestSupport.h"
#include "matrices/COO.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"
#include "tests/CAS/TestValues.h"

namespace {

using kp::IndexRangeList;
using kp::Linear;
using kp::LinearCoefEntry;
using kp::LinearCoefTable;
using kp::LinTerm;
using kp::MatrixShape;
using kp::Memory;
using kp::MemoryCoefBlock;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::dense;
using kp::lintest::denseOf;
using kp::lintest::evalForm;
using kp::lintest::evalTable;
using kp::lintest::expectSameMat;

// Every view below reads the one storage block x and takes its own slice of it, and values holds
// random numbers under that block's key. A test builds a term or a table from the views, then
// evaluates it against those numbers.
class LinearCoefTables : public ::testing::Test {
protected:
    Memory xm{"x", 40};
    // Initialised from xm.key, so it has to stay declared after xm: members are built in
    // declaration order.
    kp::lintest::Values values{{xm.key, kp::lintest::randomValues(40, 11)}};
    // Storage 0..5 by columns: element (r, c) reads index r + 2 * c, so (1, 2) reads 5.
    Var x23{xm, IndexRangeList{{0, 6}}, 2, 3};
    Var t{xm, IndexRangeList{{6, 7}}};
    // 3 x 2 over storage 10..15, stored as 2 x 3 and transposed.
    Var x32T() const {
        // A new Var is built for each call because transpose changes the view in place.
        Var v(xm, IndexRangeList{{10, 16}}, 2, 3);
        v.view->transpose();
        return v;
    }
    Var col() const { return x23.colAt(2); }  // storage 4, 5
    Var bcast() const { return Var(xm, IndexRangeList{{20, 21}}).broadcastTo(MatrixShape(2, 3)); }
    static ValuePtr sparse() {
        // The entries are 1.5 at (0, 2) and -2 at (1, 0). The indices reach row 1 and column 2,
        // which gives the 2 x 3 left factor that the 3 x 2 x^T needs.
        return std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{0, 1}, std::vector<int>{2, 0},
                                                            std::vector<double>{1.5, -2});
    }
    // Builds an entry directly. Pushed onto a table's entries it bypasses addEntry, which drops
    // zeros, so a test can plant an explicit zero.
    static LinearCoefEntry entry(int r, int c, const Memory& m, int i, double v) { return LinearCoefEntry{r, c, m, i, v}; }
};

TEST_F(LinearCoefTables, TermTablesOfEveryKindHoldTheTermValue) {
    struct Case {
        const char* name;
        LinTerm term;
        // Kind expected after canonicalize: 0 constant, 1 bare or left factor only, 2 right factor
        // only, 3 both factors, 4 element by element, 5 inner product.
        int kind;
    };
    // The integer after the left value selects how it meets the variable: 0 is the matrix product,
    // 1 the element-wise product, 2 the inner product. The non-square x^T cases catch a table that
    // mixes up the stored shape and the logical one.
    const std::vector<Case> cases = {
        {"constant", LinTerm(2.0, dense(2, 3, 1)), 0},
        {"bare x", LinTerm(1.5, x23), 1},
        {"bare transposed x", LinTerm(-1.0, x32T()), 1},
        {"L x", LinTerm(2.0, dense(4, 2, 2), x23), 1},
        {"L x^T", LinTerm(1.0, dense(2, 3, 3), x32T()), 1},
        {"sparse L x^T", LinTerm(1.0, sparse(), x32T()), 1},
        {"L on a scalar", LinTerm(3.0, dense(2, 2, 4), t), 1},
        {"L column", LinTerm(1.0, dense(3, 2, 5), col()), 1},
        {"x R", LinTerm(2.0, nullptr, 0, x23, 0, dense(3, 4, 6)), 2},
        {"x^T R", LinTerm(1.0, nullptr, 0, x32T(), 0, dense(2, 2, 7)), 2},
        {"L x R", LinTerm(0.5, dense(3, 2, 8), 0, x23, 0, dense(3, 2, 9)), 3},
        {"L x^T R", LinTerm(1.0, dense(2, 3, 10), 0, x32T(), 0, dense(2, 3, 11)), 3},
        {"L .* x", LinTerm(2.0, dense(2, 3, 12), 1, x23, 0, nullptr), 4},
        {"L .* x^T", LinTerm(1.0, dense(3, 2, 13), 1, x32T(), 0, nullptr), 4},
        {"<L, x>", LinTerm(1.0, dense(2, 3, 14), 2, x23, 0, nullptr), 5},
        {"<L, x^T>", LinTerm(-1.0, dense(3, 2, 15), 2, x32T(), 0, nullptr), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and canonicalize changes the term, so it works on a copy. The kind
        // is read only afterwards.
        LinTerm term = c.term;
        term.canonicalize();
        ASSERT_EQ(term.kind(), c.kind);
        const LinearCoefTable table = term.toTriplets();
        EXPECT_EQ(table.rows, term.rows());
        EXPECT_EQ(table.cols, term.cols());
        // Two routes to one value: the table's entries summed at each element, and the term
        // evaluated directly. An entry with a wrong place, index or weight makes them differ.
        expectSameMat(evalTable(table, values), kp::lintest::evalTerm(term, values), c.name);
    }
}

TEST_F(LinearCoefTables, ElementsOfATransposedNonSquareVariableGoInLogicalOrder) {
    // x^T is 3 x 2; its element (1, 0) is stored element (0, 1) of the 2 x 3
    // block, storage index 12, not the next stored element 11.
    const LinearCoefTable table = Linear(x32T()).toTriplets();
    ASSERT_EQ(table.entries.size(), 6u);
    // x^T(r, c) is stored element (c, r) of a block that starts at 10 and runs by columns of two,
    // hence 10 + c + 2 * r. The last element (2, 1) reads 10 + 1 + 4 = 15.
    for (const LinearCoefEntry& e : table.entries) EXPECT_EQ(e.index, 10 + e.col + 2 * e.row) << e.row << "," << e.col;
}

TEST_F(LinearCoefTables, TablesOfTheEmptyFormAndOfAConstant) {
    // A form without terms still has a shape, 1 x 1, but it contributes no entry at all, not even
    // a zero one.
    const LinearCoefTable empty = Linear().toTriplets();
    EXPECT_EQ(empty.rows, 1);
    EXPECT_EQ(empty.cols, 1);
    EXPECT_TRUE(empty.entries.empty());
    // A constant is listed as an entry on a storage of its own, with key 0 and index 0, so code
    // that walks a table can treat constants and variables alike.
    Linear three;
    three.constant = 3;
    const LinearCoefTable c = three.toTriplets();
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].row, 0);
    EXPECT_EQ(c.entries[0].col, 0);
    EXPECT_TRUE(kp::sameKey(c.entries[0].memory.key, 0));
    EXPECT_EQ(c.entries[0].index, 0);
    EXPECT_EQ(c.entries[0].value, 3.0);
    EXPECT_EQ(kp::constantMemory().size, 1);
    // The function hands out a reference to one shared object, so the address must be the same on
    // both calls.
    EXPECT_EQ(&kp::constantMemory(), &kp::constantMemory());
}

TEST_F(LinearCoefTables, TableOfXPlusOneListsTheConstantFirstAtEveryElement) {
    // Four storage elements seen as 2 x 2, plus a scalar 1 that applies to every element: 4
    // variable entries and 4 constant ones make the 8 expected.
    const Var x(xm, IndexRangeList{{0, 4}}, 2, 2);
    Linear f(x);
    f.constant = 1;
    const LinearCoefTable table = f.toTriplets();
    ASSERT_EQ(table.entries.size(), 8u);
    // Elements are visited by rows while storage runs by columns, so the second element (0, 1)
    // reads index 2 and the third, (1, 0), reads index 1.
    const int wantIndex[4] = {0, 2, 1, 3};  // (0,0), (0,1), (1,0), (1,1)
    for (int k = 0; k < 4; ++k) {
        // Each element owns two neighbouring entries, the constant at 2k and the variable at 2k +
        // 1. For k = 2 these are entries 4 and 5, both at (1, 0).
        const LinearCoefEntry& c = table.entries[static_cast<std::size_t>(2 * k)];
        const LinearCoefEntry& v = table.entries[static_cast<std::size_t>(2 * k + 1)];
        EXPECT_EQ(c.row, k / 2);
        EXPECT_EQ(c.col, k % 2);
        EXPECT_TRUE(kp::sameKey(c.memory.key, 0));
        EXPECT_EQ(c.value, 1.0);
        EXPECT_EQ(v.row, k / 2);
        EXPECT_EQ(v.col, k % 2);
        EXPECT_TRUE(v.memory == xm);
        EXPECT_EQ(v.index, wantIndex[k]);
        EXPECT_EQ(v.value, 1.0);
    }
}

TEST_F(LinearCoefTables, NormaliseDropsZerosSortsAndSumsButKeepsZeroSums) {
    LinearCoefTable t;
    t.rows = 2;
    t.cols = 1;
    t.addEntry(1, 0, xm, 3, 2.0);
    t.addEntry(0, 0, xm, 5, 0.0);  // not appended
    // Pushed directly, since addEntry would discard the zero. It shares its place with the next
    // entry, so normalize has to remove it or absorb it.
    t.entries.push_back(entry(0, 0, xm, 4, 0.0));
    t.addEntry(0, 0, xm, 4, 1.0);
    t.addEntry(1, 0, xm, 3, -2.0);
    t.addEntry(0, 0, kp::constantMemory(), 0, 7.0);
    t.addEntry(0, 0, xm, 1, 1.0);
    ASSERT_EQ(t.entries.size(), 6u);
    // Six entries become four. The explicit zero at index 4 disappears beside the 1.0 there, and
    // the two entries at (1, 0) merge into one. The order is by element, then storage with the
    // constant first, then index: constant, 1, 4, and last the merged entry of row 1.
    t.normalize();
    ASSERT_EQ(t.entries.size(), 4u);
    EXPECT_TRUE(kp::sameKey(t.entries[0].memory.key, 0));
    EXPECT_EQ(t.entries[1].index, 1);
    EXPECT_EQ(t.entries[2].index, 4);
    EXPECT_EQ(t.entries[3].row, 1);
    // A normalised table can therefore still hold zero values, and code that reads one must not
    // take an entry as proof of a nonzero coefficient.
    EXPECT_EQ(t.entries[3].value, 0.0);  // 2 - 2, a merged sum
}

TEST_F(LinearCoefTables, SplitByMemoryGivesOneNormalisedBlockPerStorage) {
    Memory ym("y", 5);
    LinearCoefTable t;
    t.rows = 2;
    t.cols = 2;
    // y is added first yet its block is expected last, so the blocks follow the sorted order of
    // the entries and not the order of insertion.
    t.addEntry(1, 1, ym, 2, 1.0);
    t.addEntry(0, 0, xm, 3, 2.0);
    t.addEntry(0, 0, kp::constantMemory(), 0, 4.0);
    t.addEntry(0, 0, xm, 3, 1.0);
    t.addEntry(1, 0, xm, 0, 1.0);
    const std::vector<MemoryCoefBlock> blocks = kp::splitByMemory(t);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(kp::sameKey(blocks[0].memory.key, 0));
    EXPECT_FALSE(blocks[0].isOnVariable());
    EXPECT_TRUE(blocks[1].memory == xm);
    EXPECT_TRUE(blocks[1].isOnVariable());
    ASSERT_EQ(blocks[1].items.size(), 2u);
    // The two entries at (0, 0) on index 3 are merged inside the block: 2 + 1 = 3.
    EXPECT_EQ(blocks[1].items[0].value, 3.0);
    EXPECT_EQ(blocks[1].items[1].row, 1);
    EXPECT_TRUE(blocks[2].memory == ym);
    // A block keeps the shape of the whole table, although y has a single entry at (1, 1).
    EXPECT_EQ(blocks[2].rows, 2);
    MemoryCoefBlock scaled = blocks[1];
    // With a scale of 0 both items, 3 and 1, come to nothing. normalize must drop them, so that
    // the block rebuilds to a form without terms.
    scaled.scale = 0.0;
    scaled.normalize();
    EXPECT_TRUE(scaled.items.empty());
    EXPECT_TRUE(scaled.toLinear().terms.empty());
}

TEST_F(LinearCoefTables, OneByOneTablesRebuildAsADenseRowTimesAColumn) {
    LinearCoefTable t;
    // Rows and columns are left at their defaults, which describe a 1 x 1 table. Index 3 appears
    // twice and sums to 2 + 3 = 5, so the form is [5 -1] times the column of storage 3 and 5.
    t.addEntry(0, 0, xm, 3, 2.0);
    t.addEntry(0, 0, xm, 3, 3.0);
    t.addEntry(0, 0, xm, 5, -1.0);
    const Linear f = kp::linearFromTriplets(t);
    ASSERT_EQ(f.terms.size(), 1u);
    const LinTerm& term = f.terms[0];
    ASSERT_TRUE(term.left);
    ASSERT_EQ(term.left->shape(), MatrixShape(1, 2));
    // The row must be stored dense; another matrix class with equal values would not pass.
    EXPECT_NE(dynamic_cast<const trelm::DenseMat<double>*>(term.left.get()), nullptr);
    EXPECT_EQ(term.left->at(0, 0), 5.0);
    EXPECT_EQ(term.left->at(0, 1), -1.0);
    EXPECT_EQ(term.var.shape(), MatrixShape(2, 1));
    const IndexRangeList r = term.var.ranges();
    // Ranges are half-open, and index 4 is not used, so 3 and 5 stay two separate ranges instead
    // of one that would pull in an extra element.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].begin, 3u);
    EXPECT_EQ(r[0].end, 4u);
    EXPECT_EQ(r[1].begin, 5u);
    EXPECT_EQ(r[1].end, 6u);

    // Both pairs cancel, 1 - 1 on x and 2 - 2 on the constant. Normalising keeps such zero sums,
    // so the rebuild itself has to leave them out.
    LinearCoefTable cancel;
    cancel.addEntry(0, 0, xm, 2, 1.0);
    cancel.addEntry(0, 0, xm, 2, -1.0);
    cancel.addEntry(0, 0, kp::constantMemory(), 0, 2.0);
    cancel.addEntry(0, 0, kp::constantMemory(), 0, -2.0);
    const Linear none = kp::linearFromTriplets(cancel);
    EXPECT_TRUE(none.terms.empty());
    EXPECT_EQ(none.constant, 0.0);
}

TEST_F(LinearCoefTables, ATableWithoutEntriesRebuildsToAZeroFormOfItsShape) {
    LinearCoefTable t;
    t.rows = 3;
    t.cols = 2;
    t.entries.push_back(entry(1, 1, xm, 2, 0.0));  // a merged zero sum
    const Linear f = kp::linearFromTriplets(t);
    // A form without terms is 1 x 1, so the rebuild cannot just return the empty form here: the 3
    // x 2 shape has to survive although no coefficient does.
    EXPECT_EQ(f.shape(), MatrixShape(3, 2));
    EXPECT_TRUE(f.isZero());
    // A default table is 1 x 1 already, so there the form without terms is enough.
    EXPECT_TRUE(kp::linearFromTriplets(LinearCoefTable{}).terms.empty());
}

TEST_F(LinearCoefTables, TwoItemsOnOneElementRebuildThroughTwoLayers) {
    LinearCoefTable t;
    t.rows = 2;
    t.cols = 1;
    t.addEntry(0, 0, xm, 4, 1.0);
    t.addEntry(0, 0, xm, 7, 2.0);
    t.addEntry(1, 0, xm, 5, 3.0);
    const Linear f = kp::linearFromTriplets(t);
    // One view puts one storage element at each position, and (0, 0) needs both 4 and 7. The
    // second item therefore goes into a second term.
    ASSERT_EQ(f.terms.size(), 2u);
    expectSameMat(evalForm(f, values), evalTable(t, values), "layers");
    // Layer 0 reads storage 4 and 5; layer 1 reads 7 at (0, 0) and nothing
    // at (1, 0).
    const std::vector<double>& e = values.at(xm.key);
    // The loop finds the layers by the storage they read and not by their position in the form.
    // The flags make the test fail if either layer never turns up.
    bool sawFirst = false, sawSecond = false;
    for (const LinTerm& term : f.terms) {
        const std::vector<std::int64_t> idx = term.var.elementIndices();
        const kp::lintest::Mat v = kp::lintest::evalTerm(term, values);
        if (idx == std::vector<std::int64_t>{4, 5}) {
            sawFirst = true;
            EXPECT_NEAR(v(0, 0), e[4], 1e-15);
            EXPECT_NEAR(v(1, 0), 3 * e[5], 1e-15);
        } else if (!idx.empty() && idx[0] == 7) {
            sawSecond = true;
            EXPECT_NEAR(v(0, 0), 2 * e[7], 1e-15);
            EXPECT_EQ(v(1, 0), 0.0);
        }
    }
    EXPECT_TRUE(sawFirst);
    EXPECT_TRUE(sawSecond);
}

TEST_F(LinearCoefTables, BlockItemsOutsideTheShapeRaiseInsteadOfWritingPastIt) {
    MemoryCoefBlock onVar;
    onVar.memory = xm;
    onVar.rows = 2;
    onVar.cols = 2;
    // Item fields are row, column, storage index and value. The second item sits at row 2 of a
    // block with rows 0 and 1.
    onVar.items = {{0, 0, 1, 1.0}, {2, 1, 3, 1.0}};
    EXPECT_EQ(kp::testing::raisedAt([&] { onVar.toLinear(); }), "Linear:2448");
    MemoryCoefBlock constant = onVar;
    constant.memory = kp::constantMemory();
    // The constant block inherits the 2 x 2 shape from the copy, so column 5 is outside it. The
    // same check has to fire for constants as for variables.
    constant.items = {{0, 5, 0, 1.0}};
    EXPECT_EQ(kp::testing::raisedAt([&] { constant.toLinear(); }), "Linear:2448");
    // The last valid place is accepted, and the value ends up in the left matrix of a single
    // constant term.
    constant.items = {{1, 1, 0, 1.0}};
    const Linear ok = constant.toLinear();
    ASSERT_EQ(ok.terms.size(), 1u);
    EXPECT_EQ(ok.terms[0].left->at(1, 1), 1.0);
}

TEST_F(LinearCoefTables, EqualityByTermsOrByTablesWithinTolerance) {
    // x + x and 2 x have different term lists, so only their summed tables can show them equal: 1
    // + 1 = 2 at each element.
    Linear xx(std::vector<LinTerm>{LinTerm(x23), LinTerm(x23)});
    const Linear two(std::vector<LinTerm>{LinTerm(2.0, x23)});
    EXPECT_TRUE(xx.equals(two));
    EXPECT_TRUE(two.equals(two));
    const ValuePtr A = denseOf(2, 2, {1, 2, 3, 4});
    const Var x22(xm, IndexRangeList{{0, 4}}, 2, 2);
    const Linear a(std::vector<LinTerm>{LinTerm(A, x22)});
    // One coefficient is off by 1e-7, which still counts as equal; the 1e-5 in the next form does
    // not. The tolerance lies between the two.
    const Linear near(std::vector<LinTerm>{LinTerm(denseOf(2, 2, {1, 2 + 1e-7, 3, 4}), x22)});
    const Linear far(std::vector<LinTerm>{LinTerm(denseOf(2, 2, {1, 2 + 1e-5, 3, 4}), x22)});
    EXPECT_TRUE(a.equals(near));
    EXPECT_FALSE(a.equals(far));
    // The matrix and shape agree but the storage is 4..7 instead of 0..3, so the forms differ.
    EXPECT_FALSE(a.equals(Linear(std::vector<LinTerm>{LinTerm(A, Var(xm, IndexRangeList{{4, 8}}, 2, 2))})));
    // Compares single terms: separately built terms match when their parts do. The scale counts,
    // and so does the operation, since A x and A .* x are both valid 2 x 2 terms with the same
    // parts.
    EXPECT_TRUE(LinTerm(A, x22).quickEquals(LinTerm(A, x22)));
    EXPECT_FALSE(LinTerm(A, x22).quickEquals(LinTerm(2.0, A, x22)));
    EXPECT_FALSE(LinTerm(A, x22).quickEquals(LinTerm(1.0, A, 1, x22, 0, nullptr)));
}

}  // namespace
