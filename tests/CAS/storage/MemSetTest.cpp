/*
 * Checks views that lay a matrix shape over ranges of a memory block. The ranges list the elements
 * column by column in stored order, while the transposed flag and viewKind change how logical rows
 * and columns map onto them. The tests run from construction and validity through element access
 * and selection to printing, comparison and a change of block, and a fixture with scattered ranges
 * supplies indices that can be worked out by hand. Failures take two forms: an exception, or a
 * returned view that is not valid.
 */
#include "CAS/storage/MemSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "runtime/Exception.h"

namespace {

using kp::IndexRangeList;
using kp::Memory;
using kp::MemLogicalVew;
using kp::MemSet;

std::string dumpOf(const MemSet& v) {
    std::ostringstream os;
    v.dump(os, nullptr);
    return os.str();
}

// This form shows the block and its ranges, while the text from dumpOf also carries shape, kind
// and transposition.
std::string nameOf(const MemSet& v) {
    std::ostringstream os;
    v.printName(os);
    return os.str();
}

// Only E is caught, so an exception of an unrelated type escapes and fails the test. This checks
// the type together with the text, and the marker returned at the end cannot equal an expected
// message.
template <class E>
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<nothing raised>";
}

// A 3 x 2 view over scattered storage of a 20-element block: stored element
// (i, j) is element i + 3j of the list 4, 5, 9, 12, 13, 14.
class ScatteredView : public ::testing::Test {
protected:
    // The block must be declared before the view, because members are initialised in declaration
    // order and the view is built from x.
    Memory x{"x", 20};
    // The ranges hold 2 + 1 + 3 = 6 elements, exactly what a 3 x 2 shape needs.
    MemLogicalVew v{x, IndexRangeList{{4, 6}, {9, 10}, {12, 15}}, 3, 2};
    const std::uint64_t storage[6] = {4, 5, 9, 12, 13, 14};
    // Column-major lookup: at(1, 1) reads storage[1 + 3], which is 13.
    std::uint64_t at(int i, int j) const { return storage[i + 3 * j]; }
};

TEST(MemSet, ConstructorNormalisesAndZeroShape) {
    Memory x("x", 10);
    MemLogicalVew a(x, IndexRangeList{{2, 4}, {4, 6}}, 4, 1);
    EXPECT_EQ(a.ranges(), (IndexRangeList{{2, 6}}));
    // The empty range goes away and the other two keep their unsorted order, since the order
    // decides which element sits at which matrix position.
    MemLogicalVew b(x, IndexRangeList{{3, 3}, {5, 7}, {1, 2}}, 3, 1);
    EXPECT_EQ(b.ranges(), (IndexRangeList{{5, 7}, {1, 2}}));
    EXPECT_TRUE(b.isValid());
    EXPECT_EQ(b.viewClass, 3);
    EXPECT_EQ(b.transposed, 0);
    EXPECT_EQ(b.viewKind, 0);

    // A zero in one dimension sets both to zero, and such a view is not valid although its range
    // lies inside the block.
    MemLogicalVew zero(x, IndexRangeList{{0, 2}}, 2, 0);
    EXPECT_EQ(zero.viewRows(), 0);
    EXPECT_EQ(zero.viewCols(), 0);
    EXPECT_FALSE(zero.isValid());
    MemLogicalVew zeroEmpty(x, IndexRangeList{}, 0, 3);
    EXPECT_FALSE(zeroEmpty.isValid());
    EXPECT_EQ(zeroEmpty.firstIndex(), kp::kMissingIndex);
}

TEST(MemSet, WholeAndValidity) {
    Memory x("x", 6);
    // Being whole depends on order as well as on coverage. The first list joins into {0, 6}, while
    // the second holds the same six elements but begins with 3.
    EXPECT_TRUE(MemLogicalVew(x, IndexRangeList{{0, 3}, {3, 6}}, 6, 1).isWhole());
    EXPECT_FALSE(MemLogicalVew(x, IndexRangeList{{3, 6}, {0, 3}}, 6, 1).isWhole());
    EXPECT_FALSE(MemLogicalVew(x, IndexRangeList{{0, 5}}, 5, 1).isWhole());

    MemLogicalVew whole(x);
    EXPECT_TRUE(whole.isWhole());
    EXPECT_EQ(whole.viewRows(), 6);
    EXPECT_EQ(whole.viewCols(), 1);
    EXPECT_TRUE(whole.isValid());

    struct Case { const char* what; MemLogicalVew v; bool valid; };
    // A valid view needs a valid block, ranges that stay inside it, and a total length equal to
    // rows times columns. The range {1, 5} has four elements for 2 x 2, while {1, 4} has only
    // three. Repeats are counted as often as they occur, so {0, 3} and {1, 2} fill a 4 x 1 shape.
    const Case cases[] = {
        {"fits", MemLogicalVew(x, IndexRangeList{{1, 5}}, 2, 2), true},
        {"length differs from shape", MemLogicalVew(x, IndexRangeList{{1, 4}}, 2, 2), false},
        {"range past the block", MemLogicalVew(x, IndexRangeList{{3, 7}}, 4, 1), false},
        {"block not valid", MemLogicalVew(kp::defaultMemory(), IndexRangeList{{0, 1}}, 1, 1), false},
        {"missing range", MemLogicalVew(x, IndexRangeList{{kp::kMissingIndex, 0}}, 1, 1), false},
        {"overlapping ranges count twice", MemLogicalVew(x, IndexRangeList{{0, 3}, {1, 2}}, 4, 1), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.isValid(), c.valid) << c.what;
}

TEST(MemSet, LogicalShapeOfKindsAndTransposition) {
    Memory x("x", 6);
    MemLogicalVew v(x, IndexRangeList{{0, 6}}, 2, 3);
    EXPECT_EQ(v.rows(), 2);
    EXPECT_EQ(v.cols(), 3);
    // For a matrix view the result 1 matches the new flag. For the row and column views below, the
    // result is the new kind.
    EXPECT_EQ(v.transpose(), 1);
    EXPECT_EQ(v.rows(), 3);
    EXPECT_EQ(v.cols(), 2);
    // Kind 1 lays all six elements out as one row, whatever the shape of the matrix beneath.
    v.viewKind = 1;
    EXPECT_EQ(v.rows(), 1);
    EXPECT_EQ(v.cols(), 6);
    EXPECT_EQ(v.transpose(), 2);  // row view becomes a column view; the flag stays
    EXPECT_EQ(v.transposed, 1);
    EXPECT_EQ(v.rows(), 6);
    EXPECT_EQ(v.cols(), 1);
    EXPECT_EQ(v.transpose(), 1);
    // A kind outside 0 to 2 has the logical shape 1 x 1, and transposing it answers 2, just as for
    // kind 1.
    v.viewKind = 5;
    EXPECT_EQ(v.rows(), 1);
    EXPECT_EQ(v.cols(), 1);
    EXPECT_EQ(v.transpose(), 2);
}

TEST(MemSet, GetAtOfTransposedMatrixView) {
    Memory x("x", 6);
    MemLogicalVew v(x, IndexRangeList{{0, 6}}, 2, 3);
    v.transpose();
    // The logical pair is swapped before the lookup, and 1 + 2 * 2 = 5 is the element number in a
    // matrix with two stored rows.
    auto e = v.getAt(2, 1);  // stored element (1, 2), number 5
    EXPECT_EQ(e->ranges(), (IndexRangeList{{5, 6}}));
    EXPECT_EQ(e->transposed, 1);
    EXPECT_EQ(e->viewKind, 0);
    EXPECT_EQ(e->rows(), 1);
    EXPECT_EQ(e->cols(), 1);
}

TEST_F(ScatteredView, GetAtMatchesDirectIndexForEveryKind) {
    // For every kind and flag, the logical element (i, j) is the element of
    // the logical matrix read column by column.
    for (int kind = 0; kind <= 2; ++kind)
        for (int t = 0; t <= 1; ++t) {
            MemLogicalVew w = v;
            w.viewKind = kind;
            w.transposed = t;
            // The limits come from the logical shape, so a row view runs over i = 0 and j = 0 to
            // 5, and a column view the other way round.
            for (int i = 0; i < w.rows(); ++i)
                for (int j = 0; j < w.cols(); ++j) {
                    // The logical (possibly transposed) matrix is R x C.
                    const int R = t ? 2 : 3;
                    // A row or column view has one running number n, which splits into row n % R
                    // and column n / R of the logical matrix. With t = 1, kind 1 and j = 4, R is
                    // 2, so the logical element is (0, 2), stored as (2, 0), which is index 9.
                    int li = i, lj = j;
                    if (kind == 1) { li = j % R; lj = j / R; }
                    if (kind == 2) { li = i % R; lj = i / R; }
                    const std::uint64_t want = t ? at(lj, li) : at(li, lj);
                    auto e = w.getAt(i, j);
                    ASSERT_EQ(e->ranges(), (IndexRangeList{{want, want + 1}}))
                        << "kind " << kind << " t " << t << " (" << i << ", " << j << ")";
                    EXPECT_EQ(e->viewKind, kind);
                    EXPECT_EQ(e->transposed, t);
                }
        }
}

TEST_F(ScatteredView, StoredSelectionsMatchDirectIndex) {
    EXPECT_EQ(v.flatIndex(2, 1), 14u);
    EXPECT_EQ(v.element(1, 1)->ranges(), (IndexRangeList{{13, 14}}));

    // A row picks every third element of the list, here the positions 1 and 4, so it breaks up
    // into single ranges.
    auto r1 = v.row(1);
    EXPECT_EQ(r1->ranges(), (IndexRangeList{{5, 6}, {13, 14}}));
    EXPECT_EQ(r1->viewRows(), 1);
    EXPECT_EQ(r1->viewCols(), 2);

    auto c1 = v.col(1);
    EXPECT_EQ(c1->ranges(), (IndexRangeList{{12, 15}}));
    EXPECT_EQ(c1->viewRows(), 3);
    EXPECT_EQ(c1->viewCols(), 1);
    EXPECT_TRUE(c1->isValid());

    // The positions are 1, 2, 4 and 5, thus the indices 5, 9, 13 and 14. Only 13 and 14 are
    // neighbours and join.
    auto rr = v.rowRange(1, 3);  // rows 1..2 of both columns
    EXPECT_EQ(rr->ranges(), (IndexRangeList{{5, 6}, {9, 10}, {13, 15}}));
    EXPECT_EQ(rr->viewRows(), 2);
    EXPECT_EQ(rr->viewCols(), 2);
    EXPECT_TRUE(rr->isValid());

    auto cr = v.colRange(0, 2);
    EXPECT_EQ(cr->ranges(), v.ranges());
    EXPECT_EQ(cr->viewCols(), 2);

    // Rows come in the order asked for, within each column: the positions 2, 0, 5, 3 give 9, 4,
    // 14, 12. Sorting the ranges would undo the requested row order.
    auto rs = v.rowsAt({2, 0});
    EXPECT_EQ(rs->ranges(), (IndexRangeList{{9, 10}, {4, 5}, {14, 15}, {12, 13}}));
    EXPECT_EQ(rs->viewRows(), 2);
    EXPECT_EQ(rs->viewCols(), 2);

    // A column may be asked for twice. The nine elements then match the 3 x 3 shape, so the view
    // stays valid despite the repeat.
    auto cs = v.colsAt({1, 0, 1});
    EXPECT_EQ(cs->ranges(), (IndexRangeList{{12, 15}, {4, 6}, {9, 10}, {12, 15}}));
    EXPECT_EQ(cs->viewCols(), 3);
    EXPECT_TRUE(cs->isValid());

    auto b = v.block(1, 3, 0, 2);
    EXPECT_EQ(b->ranges(), rr->ranges());
    EXPECT_EQ(b->viewRows(), 2);
    EXPECT_EQ(b->viewCols(), 2);

    // Every selection is a fresh untransposed matrix view on the same block.
    for (const auto& s : {r1, c1, rr, cr, rs, cs, b}) {
        EXPECT_TRUE(s->memory == x);
        EXPECT_EQ(s->transposed, 0);
        EXPECT_EQ(s->viewKind, 0);
    }
}

TEST_F(ScatteredView, OutOfRangeSelections) {
    // A column past the end does not raise: the result has no ranges but keeps the 3 x 1 shape,
    // and that mismatch makes it invalid.
    auto c5 = v.col(5);
    EXPECT_TRUE(c5->ranges().empty());
    EXPECT_EQ(c5->viewRows(), 3);
    EXPECT_FALSE(c5->isValid());
    try {
        v.element(0, 5);
        // Without this line the test would pass quietly if nothing were raised.
        FAIL() << "nothing raised";
    } catch (const kp::OUT_BOUNDARY_Exception& e) {
        // The location text is part of what is checked, so changing it in the code breaks this
        // test.
        EXPECT_EQ(e.location(), "Memory:1216");
    }
    EXPECT_THROW(v.element(-1, 0), kp::OUT_BOUNDARY_Exception);
    EXPECT_THROW(v.row(3), kp::OUT_BOUNDARY_Exception);
    EXPECT_THROW(v.rowsAt({0, 7}), kp::OUT_BOUNDARY_Exception);
    EXPECT_THROW(v.block(0, 2, 1, 3), kp::OUT_BOUNDARY_Exception);
    // Row and column ranges that run past the shape come back as invalid views, so a caller has to
    // test isValid() and cannot rely on an exception.
    EXPECT_FALSE(v.colRange(1, 3)->isValid());
    EXPECT_FALSE(v.rowRange(2, 4)->isValid());
}

TEST_F(ScatteredView, BoundsMessages) {
    using std::out_of_range;
    using std::runtime_error;
    // The messages quote the logical limits as half-open intervals, and their exact wording is
    // fixed here.
    EXPECT_EQ(messageOf<out_of_range>([&] { v.getAt(-1, 0); }), "MemSet::getAt: Row index -1 out of bounds [0, 3)");
    EXPECT_EQ(messageOf<out_of_range>([&] { v.getAt(0, 2); }), "MemSet::getAt: Column index 2 out of bounds [0, 2)");
    EXPECT_EQ(messageOf<out_of_range>([&] { v.rowAt(3); }), "MemSet::rowAt: Row index 3 out of bounds [0, 3)");
    EXPECT_EQ(messageOf<out_of_range>([&] { v.colAt(-2); }), "MemSet::colAt: Column index -2 out of bounds [0, 2)");

    // Five elements cannot fill 3 x 2. The index (0, 0) would be in bounds, so the error can only
    // come from the validity check.
    MemLogicalVew bad(x, IndexRangeList{{0, 5}}, 3, 2);
    EXPECT_EQ(messageOf<runtime_error>([&] { bad.getAt(0, 0); }), "MemSet::getAt: Invalid MemSet");
    EXPECT_EQ(messageOf<runtime_error>([&] { bad.rowAt(0); }), "MemSet::rowAt: Invalid MemSet");
    EXPECT_EQ(messageOf<runtime_error>([&] { bad.colAt(0); }), "MemSet::colAt: Invalid MemSet");
}

TEST_F(ScatteredView, RowAtAndColAtFollowTransposition) {
    EXPECT_EQ(v.rowAt(2)->ranges(), v.row(2)->ranges());
    EXPECT_EQ(v.colAt(1)->ranges(), v.col(1)->ranges());
    MemLogicalVew t = v;
    t.transpose();  // logical 2 x 3
    auto r = t.rowAt(1);  // logical row 1 = stored column 1
    EXPECT_EQ(r->ranges(), (IndexRangeList{{12, 15}}));
    // The selection keeps the flag, so the three elements of a stored column read as a 1 x 3 row.
    EXPECT_EQ(r->transposed, 1);
    EXPECT_EQ(r->rows(), 1);
    EXPECT_EQ(r->cols(), 3);
    auto c = t.colAt(2);  // logical column 2 = stored row 2
    EXPECT_EQ(c->ranges(), (IndexRangeList{{9, 10}, {14, 15}}));
    EXPECT_EQ(c->rows(), 2);
    EXPECT_EQ(c->cols(), 1);
    // The limit is the logical row count 2, although the stored matrix does have a row 2.
    EXPECT_THROW(t.rowAt(2), std::out_of_range);
}

TEST(MemSet, PrintedForms) {
    Memory x("x", 10);
    // A range of one element prints as a bare number and longer ones as [begin, end). A view of
    // the whole block prints the name alone.
    EXPECT_EQ(nameOf(MemLogicalVew(x, IndexRangeList{{3, 4}, {5, 8}}, 4, 1)), "x.at([3, [5, 8)])");
    EXPECT_EQ(nameOf(MemLogicalVew(x, IndexRangeList{{0, 10}}, 10, 1)), "x");

    Memory y("y", 6);
    MemLogicalVew m(y, IndexRangeList{{0, 6}}, 2, 3);
    EXPECT_EQ(dumpOf(m), "y@[2*3]");
    // The printed shape is the stored one, so transposing adds ^T and leaves 2*3 as it is.
    m.transpose();
    EXPECT_EQ(dumpOf(m), "y@[2*3]^T");

    Memory s("s", 1);
    MemLogicalVew one(s, IndexRangeList{{0, 1}}, 1, 1);
    EXPECT_EQ(dumpOf(one), "s");
    one.transpose();
    EXPECT_EQ(dumpOf(one), "s");  // a 1 x 1 view shows no transposition

    MemLogicalVew part(y, IndexRangeList{{1, 3}}, 2, 1);
    EXPECT_EQ(dumpOf(part), "y.at([[1, 3)])@[2*1]");
    // Row and column kinds wrap the name instead of showing a shape, and the transposition mark
    // stays inside the brackets.
    part.viewKind = 2;
    EXPECT_EQ(dumpOf(part), "col(y.at([[1, 3)]))");
    part.viewKind = 1;
    part.transposed = 1;
    EXPECT_EQ(dumpOf(part), "row(y.at([[1, 3)])^T)");

    // An unnamed block prints the id it got when it was made. Setting the counter back to 0 before
    // printing shows that the number comes from the block and not from the counter.
    kp::valueIdCounter = 8;
    Memory anon("", 1);
    kp::valueIdCounter = 0;
    EXPECT_EQ(dumpOf(MemLogicalVew(anon)), "$8");
}

TEST(MemSet, SameElementsAndEquals) {
    Memory x("x", 6);
    Memory y("y", 6);
    // Each of the others differs from a in one respect at most: b in shape, d in block, e in range
    // order, and c in nothing.
    MemLogicalVew a(x, IndexRangeList{{0, 2}, {4, 6}}, 2, 2);
    MemLogicalVew b(x, IndexRangeList{{0, 2}, {4, 6}}, 4, 1);
    MemLogicalVew c(x, IndexRangeList{{0, 2}, {4, 6}}, 2, 2);
    MemLogicalVew d(y, IndexRangeList{{0, 2}, {4, 6}}, 2, 2);
    MemLogicalVew e(x, IndexRangeList{{4, 6}, {0, 2}}, 2, 2);

    EXPECT_TRUE(a.equals(b));  // shape is not compared by equals
    EXPECT_TRUE(a.equals(d));  // nor the block
    EXPECT_FALSE(a.sameElements(b));
    EXPECT_TRUE(a.sameElements(c));
    EXPECT_FALSE(a.sameElements(d));
    EXPECT_FALSE(a.sameElements(e));

    MemLogicalVew ct = c;
    ct.transpose();
    // The transposed 2 x 2 view has the same shape, but its off-diagonal elements change places,
    // so the flag has to count.
    EXPECT_FALSE(a.sameElements(ct));

    // 1 x 1 views ignore the flag.
    auto s1 = a.element(1, 1);
    auto s2 = a.element(1, 1);
    s2->transpose();
    EXPECT_TRUE(s1->sameElements(*s2));

    auto cl = a.clone();
    EXPECT_TRUE(cl->sameElements(a));
    EXPECT_EQ(cl->viewRows(), 2);
    // Equal content is not enough for a clone: it must be a separate object, which the comparison
    // of addresses shows.
    EXPECT_NE(cl.get(), static_cast<const MemSet*>(&a));
}

TEST(MemSet, SetMemory) {
    Memory x("x", 6);
    Memory same("z", 6);
    Memory other("w", 4);
    MemLogicalVew v(x, IndexRangeList{{0, 6}}, 6, 1);
    // With a valid block in place, the new one must have the same size. A refusal returns false
    // and leaves the view on x.
    EXPECT_FALSE(v.setMemory(other));
    EXPECT_TRUE(v.memory == x);
    EXPECT_TRUE(v.setMemory(same));
    EXPECT_TRUE(v.memory == same);
    EXPECT_EQ(v.memory.name(), "z");

    // The default memory is not valid, so there is no size to match, and a block of 4 is accepted
    // although the range reaches 6.
    MemLogicalVew loose(kp::defaultMemory(), IndexRangeList{{0, 6}}, 6, 1);
    EXPECT_TRUE(loose.setMemory(other));  // no valid block yet: any size goes
    EXPECT_TRUE(loose.memory == other);
}

}  // namespace
