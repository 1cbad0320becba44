// Variables: construction, copies, equality, order, hashing, selections,
// rewrites, printing, names and id range queries.
#include "CAS/storage/Var.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

using kp::IndexRange;
using kp::IndexRangeList;
using kp::Memory;
using kp::Var;

// Turns a braced list into a vector, since EXPECT_EQ cannot compare against a bare braced list.
std::vector<std::int64_t> indices(std::initializer_list<std::int64_t> l) { return l; }

// A variable built from a block alone is an untransposed column over all its elements, here 6 x 1.
TEST(Var, WholeBlockView) {
    const Memory x("x", 6);
    const Var v(x);
    ASSERT_TRUE(v.view);
    EXPECT_EQ(v.view->viewClass, kp::MemLogicalVew::kViewClass);
    EXPECT_EQ(v.view->transposed, 0);
    EXPECT_EQ(v.view->viewKind, 0);
    EXPECT_EQ(v.rows(), 6);
    EXPECT_EQ(v.cols(), 1);
    EXPECT_TRUE(v.view->isWhole());
    EXPECT_TRUE(v.hasValidView());
    EXPECT_EQ(v.memory(), x);
    EXPECT_EQ(v.firstIndex(), 0u);
    EXPECT_EQ(v.toString(), "x@[6*1]");
}

// The whole view of a block of size 0 still lists the range [0, 0). The range list constructor,
// tested next, instead ends up with no ranges at all.
TEST(Var, WholeViewOfAnEmptyBlockKeepsTheEmptyRange) {
    const Memory none("e", 0);
    const auto view = kp::makeWholeView(none);
    EXPECT_EQ(view->ranges(), (IndexRangeList{{0, 0}}));
    EXPECT_EQ(view->rows(), 0);
}

// A list without ranges and a list of only empty ranges behave alike. The variable does not refer
// to x afterwards: it sits on a fresh block named after the id it took, with a view that is
// present but invalid.
TEST(Var, EmptyRangeListGivesAnInvalidVariableOverANewBlock) {
    const Memory x("x", 6);
    for (const IndexRangeList& list : {IndexRangeList{}, IndexRangeList{{2, 2}, {5, 5}}}) {
        // Read again on each pass, because every such construction takes one id from the global
        // counter.
        const std::int64_t before = kp::valueIdCounter;
        const Var v(x, list);
        EXPECT_EQ(kp::valueIdCounter, before + 1);  // the new block's id
        ASSERT_TRUE(v.view);
        EXPECT_FALSE(v.hasValidView());
        EXPECT_EQ(v.rows(), 0);
        EXPECT_EQ(v.cols(), 0);
        EXPECT_EQ(v.memory().baseName, "_" + std::to_string(before));
        EXPECT_NE(v.memory(), x);
        EXPECT_TRUE(v.view->ranges().empty());
    }
}

// The touching ranges [0, 4) and [4, 6) are joined to [0, 6), so the result cannot be told apart
// from a view built on the block alone.
TEST(Var, RangeListCoveringTheBlockIsTheWholeView) {
    const Memory x("x", 6);
    const Var whole(x);
    const Var joined(x, IndexRangeList{{0, 4}, {4, 6}});
    EXPECT_TRUE(joined.view->isWhole());
    EXPECT_EQ(joined.shape(), whole.shape());
    EXPECT_TRUE(joined.view->equals(*whole.view));
    EXPECT_TRUE(joined == whole);
}

// Ranges keep the order given, because that order is the order of the elements. [5, 7) and [7, 9)
// would touch, but [1, 2) stands between them, so they are not joined. The lengths 2 + 1 + 2 give
// five rows, and a range of one element prints as a bare index.
TEST(Var, RangeListGivesAColumnOfItsLength) {
    const Memory x("x", 10);
    const Var v(x, IndexRangeList{{5, 7}, {1, 2}, {7, 9}});
    EXPECT_EQ(v.rows(), 5);
    EXPECT_EQ(v.cols(), 1);
    EXPECT_EQ(v.ranges(), (IndexRangeList{{5, 7}, {1, 2}, {7, 9}}));
    EXPECT_EQ(v.elementIndices(), indices({5, 6, 1, 7, 8}));
    EXPECT_TRUE(v.hasValidView());
    EXPECT_EQ(v.toString(), "x.at([[5, 7), 1, [7, 9)])@[5*1]");
}

TEST(Var, ShapedConstructors) {
    const Memory x("x", 6);
    const Var a(x, 2, 3);
    EXPECT_EQ(a.shape(), kp::MatrixShape(2, 3));
    EXPECT_TRUE(a.hasValidView());
    const Var b(x, IndexRangeList{{0, 6}}, kp::MatrixShape(3, 2));
    EXPECT_EQ(b.shape(), kp::MatrixShape(3, 2));
    // Four elements cannot fill 2 x 3, which needs six. The constructor does not throw; the
    // mismatch shows only through hasValidView.
    const Var mismatched(x, IndexRangeList{{0, 4}}, 2, 3);
    EXPECT_FALSE(mismatched.hasValidView());
    // One zero extent collapses the whole shape to 0 x 0, so the 3 columns are not kept.
    const Var zero(x, IndexRangeList{{0, 4}}, 0, 3);
    EXPECT_EQ(zero.rows(), 0);
    EXPECT_EQ(zero.cols(), 0);
}

// The key is stored as given, with id part 77, while the block's own id comes from the counter.
// The two need not agree. The size follows from the shape, 2 * 2 = 4.
TEST(Var, KeyNameShapeConstructorTakesANewBlockWithTheGivenKey) {
    const std::int64_t before = kp::valueIdCounter;
    const kp::valueKey key = kp::makeValueKey(77, kp::kMultiVarCode);
    const Var v(key, "w", kp::MatrixShape(2, 2));
    EXPECT_EQ(kp::valueIdCounter, before + 1);
    EXPECT_EQ(v.memory().key, key);
    EXPECT_EQ(v.memory().id, static_cast<std::int32_t>(before));
    EXPECT_EQ(v.memory().size, 4);
    EXPECT_EQ(v.memory().name(), "w");
    EXPECT_EQ(v.shape(), kp::MatrixShape(2, 2));
    EXPECT_TRUE(v.view->isWhole());
}

// Copy construction and assignment both clone the view, so transposing through one variable must
// not show in another. Copying from an empty variable, which has no view to clone, has to work
// too.
TEST(Var, CopiesOwnTheirViews) {
    const Memory x("x", 6);
    Var a(x, 2, 3);
    Var b(a);
    EXPECT_NE(a.view.get(), b.view.get());
    b.view->transpose();
    EXPECT_EQ(a.shape(), kp::MatrixShape(2, 3));
    EXPECT_EQ(b.shape(), kp::MatrixShape(3, 2));

    Var c;
    c = a;
    EXPECT_NE(c.view.get(), a.view.get());
    EXPECT_TRUE(c == a);
    c = Var();
    EXPECT_TRUE(c.isEmpty());
    const Var fromEmpty(c);
    EXPECT_TRUE(fromEmpty.isEmpty());

    // Only the view-pointer constructor adopts.
    auto shared = kp::makeWholeView(x);
    // Taken before the move, since the smart pointer no longer holds the view afterwards.
    kp::MemSet* raw = shared.get();
    const Var adopted(std::move(shared));
    EXPECT_EQ(adopted.view.get(), raw);
}

// Equality needs a valid view on both sides, so an empty or invalid variable is unequal even to
// itself. Code that searches by == will not find such a variable.
TEST(Var, Equality) {
    const Memory x("x", 6);
    const Var empty1, empty2;
    EXPECT_FALSE(empty1 == empty2);
    EXPECT_TRUE(empty1 != empty2);

    const Var invalid(x, IndexRangeList{{0, 4}}, 2, 3);
    EXPECT_FALSE(invalid == invalid);
    EXPECT_TRUE(invalid != invalid);

    const Var a(x, 2, 3), b(x, 2, 3), c(x, 3, 2);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a == c);

    // Same key, other name: the same storage.
    Memory renamed = x;
    // Only the name changes here. The key stays, and the key is what equality looks at.
    renamed.baseName = "y";
    EXPECT_TRUE(Var(renamed, 2, 3) == a);
}

// Each pair below ties on the earlier criteria, so that only the one under test can decide.
TEST(Var, OrderByKeyThenFirstIndexThenShapeThenRanges) {
    const Memory x("x", 10);
    const Var first(x, IndexRangeList{{0, 2}});
    const Var later(x, IndexRangeList{{3, 5}});
    EXPECT_TRUE(first < later);
    EXPECT_FALSE(later < first);

    // Same first index: the shape decides.
    const Var tall(x, IndexRangeList{{0, 6}}, 3, 2);
    // With the first index tied at 0, 2 x 3 comes before 3 x 2.
    const Var wide(x, IndexRangeList{{0, 6}}, 2, 3);
    EXPECT_TRUE(wide < tall);
    EXPECT_FALSE(tall < wide);

    // Same key, first index and shape: the range lists decide.
    const Var r1(x, IndexRangeList{{0, 1}, {4, 5}, {8, 9}});
    // The second ranges decide, 4 against 5. The third ranges, 8 against 7, would give the
    // opposite answer, so this also shows that comparison stops at the first difference.
    const Var r2(x, IndexRangeList{{0, 1}, {5, 6}, {7, 8}});
    EXPECT_TRUE(r1 < r2);
    EXPECT_FALSE(r2 < r1);
    EXPECT_EQ(kp::hashVar(r1), kp::hashVar(r2));  // later ranges are not hashed
    EXPECT_FALSE(r1 < r1);
}

// A view's list changed in place so that normalising it would join or drop
// ranges orders as its normalised list, against lists of every kind.
TEST(Var, RangeListsOrderAsTheirNormalisedForms) {
    const Memory x("x", 12);
    // Builds a valid 5 x 1 view and then overwrites its stored list, because a list passed to the
    // constructor would be joined at once. The cast relies on the range list constructor creating
    // a MemLogicalVew.
    auto withStored = [&x](IndexRangeList stored) {
        Var v(x, IndexRangeList{{0, 5}}, 5, 1);
        static_cast<kp::MemLogicalVew&>(*v.view).rangeList = std::move(stored);
        return v;
    };
    struct Case {
        const char* name;
        Var a, b;
        bool less, greater;
    };
    // All cases share the key, first index 0 and shape 5 x 1, so the lists alone decide. In "two
    // stored lists" the raw first ranges [0, 1) and [0, 3) would put a first, but the normalised
    // lists are [0, 3), [8, 10) and [0, 3), [7, 9), so b comes first.
    const Case cases[] = {
        {"touching equals joined", withStored({{0, 2}, {2, 3}, {7, 9}}), Var(x, IndexRangeList{{0, 3}, {7, 9}}, 5, 1),
         false, false},
        {"empty range dropped", withStored({{0, 3}, {5, 5}, {7, 9}}), Var(x, IndexRangeList{{0, 3}, {7, 9}}, 5, 1),
         false, false},
        {"joined list before a later end", withStored({{0, 2}, {2, 3}, {7, 9}}),
         Var(x, IndexRangeList{{0, 3}, {7, 10}}, 5, 1), true, false},
        {"two stored lists", withStored({{0, 1}, {1, 3}, {8, 10}}), withStored({{0, 3}, {6, 6}, {7, 9}}), false,
         true},
        {"plain lists", Var(x, IndexRangeList{{0, 3}, {7, 9}}, 5, 1), Var(x, IndexRangeList{{0, 3}, {8, 10}}, 5, 1),
         true, false},
    };
    // Both directions are checked, since two false results are what mark the lists as equivalent
    // in the order.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less) << c.name;
        EXPECT_EQ(c.b < c.a, c.greater) << c.name;
    }
}

TEST(Var, RangePrefixOrdersFirst) {
    // Two 2 x 1 views starting at 0 whose lists differ in length only: the
    // shape is forced equal through the shaped constructor.
    const Memory x("x", 10);
    // Two elements do not fill 2 x 2, yet the order still works: unlike equality, it does not ask
    // for a valid view.
    const Var shortList(x, IndexRangeList{{0, 1}, {3, 4}}, 2, 2);
    const Var longList(x, IndexRangeList{{0, 1}, {3, 4}, {6, 8}}, 2, 2);
    EXPECT_TRUE(shortList < longList);
    EXPECT_FALSE(longList < shortList);
}

// Ordering by id alone would put big first, as it was created first. The assertion on the ids
// makes sure that the type code is what reverses this.
TEST(Var, TypeCodeOrdersBeforeIds) {
    const Memory big("b", 4);    // code 6, smaller id
    const Memory one("s", 1);    // code 5, larger id
    ASSERT_LT(big.id, one.id);
    EXPECT_TRUE(Var(one) < Var(big));
    EXPECT_FALSE(Var(big) < Var(one));

    // The default block (code 10) orders after every storage.
    const Var onDefault(kp::defaultMemory(), IndexRangeList{{0, 1}}, 1, 1);
    EXPECT_TRUE(Var(big) < onDefault);
    EXPECT_FALSE(onDefault < Var(big));
}

// Order and equality disagree on purpose here: neither variable is less than the other, yet they
// are unequal. Ordered containers therefore treat a variable and its transpose as one key.
TEST(Var, TranspositionTakesNoPartInOrderAndHash) {
    const Memory x("x", 4);
    const Var plain(x, 2, 2);
    Var flipped(x, 2, 2);
    flipped.view->transpose();
    EXPECT_FALSE(plain < flipped);
    EXPECT_FALSE(flipped < plain);
    EXPECT_EQ(kp::hashVar(plain), kp::hashVar(flipped));
    EXPECT_TRUE(plain != flipped);

    std::set<Var> set;
    set.insert(flipped);
    // Dropped, because the set already holds an equivalent element.
    set.insert(plain);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set.begin()->view->transposed, 1);  // the first one stays
}

// Hash maps need equal variables to hash equal, so that b finds the value stored under a. The
// inequalities vary the block, then the shape, then the range list.
TEST(Var, EqualVariablesHashEqualAndKeyHashMaps) {
    const Memory x("x", 6), y("y", 6);
    const Var a(x, 2, 3), b(x, 2, 3);
    EXPECT_EQ(kp::hashVar(a), kp::hashVar(b));
    EXPECT_EQ(std::hash<Var>()(a), kp::VarHash()(b));
    EXPECT_NE(kp::hashVar(a), kp::hashVar(Var(y, 2, 3)));
    EXPECT_NE(kp::hashVar(a), kp::hashVar(Var(x, 3, 2)));
    EXPECT_NE(kp::hashVar(a), kp::hashVar(Var(x, IndexRangeList{{1, 3}})));

    std::unordered_map<Var, double, kp::VarHash> map;
    map[a] = 1.5;
    EXPECT_EQ(map.count(b), 1u);
    EXPECT_EQ(map.at(b), 1.5);
}

// Pins exact values, so any change to the hash formula shows up here. The block is given an
// explicit key, because one drawn from the global counter would depend on which tests ran before.
TEST(Var, HashFollowsTheKeyFirstIndexAndShapeFormula) {
    // Reference values worked out independently from the formula (golden-ratio
    // seed, FNV-1a of the first index and of the two 32-bit extents).
    const Memory m(kp::makeValueKey(12, kp::kMultiVarCode), "h", 10, 1);
    EXPECT_EQ(kp::hashVar(Var(m, IndexRangeList{{3, 5}, {7, 9}}, 2, 2)), 0xadcab39a1b14799aULL);
    EXPECT_EQ(kp::hashVar(Var()), 0xb6c4b8f2d193fe0cULL);
}

// With no view, memory() returns a reference to the shared default block. Order and hash read its
// key, which is why an empty variable sorts after x and two empty ones are equivalent.
TEST(Var, EmptyVariablesOrderHashAndPrintWithoutAView) {
    const Memory x("x", 3);
    const Var empty, other;
    EXPECT_FALSE(empty < other);
    EXPECT_FALSE(other < empty);
    EXPECT_TRUE(Var(x) < empty);  // reads as the default block
    EXPECT_FALSE(empty < Var(x));
    EXPECT_EQ(kp::hashVar(empty), kp::hashVar(other));
    EXPECT_EQ(empty.toString(), "");
    EXPECT_EQ(empty.memory().key, kp::kNoStorageKey);
    EXPECT_EQ(&empty.memory(), &kp::defaultMemory());
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_FALSE(empty.isScalar());
    EXPECT_FALSE(empty.hasValidView());
    EXPECT_TRUE(empty.elementIndices().empty());
    EXPECT_TRUE(empty.broadcastTo(kp::MatrixShape(2, 2)).isEmpty());
    Var flat;
    // Both calls must accept a missing view and leave the variable empty.
    flat.flattenToColumn();
    flat.normalizeView();
    EXPECT_TRUE(flat.isEmpty());
    std::set<Var> set{empty, Var(x)};
    EXPECT_EQ(set.size(), 2u);
}

// Storage runs down the columns: in a 2 x 3 view, element (r, c) is r + 2 * c. Column 1 is
// therefore 2, 3, row 1 is 1, 3, 5, and (1, 2) is 1 + 4 = 5.
TEST(Var, SelectionsInLogicalCoordinates) {
    const Memory x("x", 6);
    const Var v(x, 2, 3);
    EXPECT_EQ(v.colAt(1).elementIndices(), indices({2, 3}));
    EXPECT_EQ(v.colAt(1).shape(), kp::MatrixShape(2, 1));
    EXPECT_EQ(v.rowAt(1).elementIndices(), indices({1, 3, 5}));
    EXPECT_EQ(v.rowAt(1).shape(), kp::MatrixShape(1, 3));
    EXPECT_EQ(v.getAt(1, 2).elementIndices(), indices({5}));
    EXPECT_TRUE(v.getAt(1, 2).isScalar());
    EXPECT_EQ(v.getAt(1, 2).toString(), "x.at([5])");

    // After the transpose, callers use the swapped coordinates while storage stays as it was.
    // Logical row 2 is stored column 2 (4, 5), and logical column 0 is stored row 0 (0, 2, 4).
    Var t(x, 2, 3);
    t.view->transpose();  // logical 3 x 2
    EXPECT_EQ(t.getAt(2, 1).elementIndices(), indices({5}));  // stored (1, 2)
    EXPECT_EQ(t.rowAt(2).elementIndices(), indices({4, 5}));
    EXPECT_EQ(t.colAt(0).elementIndices(), indices({0, 2, 4}));
}

// The exception type tells the cases apart: a bad index on a valid view raises out_of_range, while
// an invalid or missing view raises runtime_error.
TEST(Var, SelectionFailures) {
    const Memory x("x", 6);
    const Var v(x, 3, 2);
    try {
        v.getAt(-1, 0);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "MemSet::getAt: Row index -1 out of bounds [0, 3)");
    }
    EXPECT_THROW(v.colAt(2), std::out_of_range);
    EXPECT_THROW(v.rowAt(3), std::out_of_range);

    const Var invalid(x, IndexRangeList{{0, 4}}, 3, 2);
    // Column 0 lies within the two columns, so the error comes from the view, whose four elements
    // do not fill 3 x 2.
    EXPECT_THROW(invalid.colAt(0), std::runtime_error);

    const Var empty;
    try {
        empty.colAt(0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "MemSet::colAt: Invalid MemSet");
    }
    EXPECT_THROW(empty.rowAt(0), std::runtime_error);
    EXPECT_THROW(empty.getAt(0, 0), std::runtime_error);
}

// Symmetry is judged on storage indices, not on values. In the plain 2 x 2 view, (1, 0) is element
// 1 and (0, 1) is element 2, so it fails even if the values happen to match.
TEST(Var, Symmetry) {
    const Memory s("s", 4);
    EXPECT_TRUE(Var(s, IndexRangeList{{2, 3}}).isSymmetric());
    const Memory x("x", 6);
    EXPECT_FALSE(Var(x, 2, 3).isSymmetric());
    EXPECT_FALSE(Var(s, 2, 2).isSymmetric());
    // (0, 1) and (1, 0) are both storage element 1.
    const Var shared(s, IndexRangeList{{0, 2}, {1, 2}, {3, 4}}, 2, 2);
    ASSERT_TRUE(shared.hasValidView());
    EXPECT_TRUE(shared.isSymmetric());
    EXPECT_FALSE(Var(s, IndexRangeList{{0, 4}}, 2, 3).isSymmetric());  // invalid
}

// Each value is its storage index plus 10, so the results show which elements were read. The
// output goes down the logical columns: the transposed view starts with stored row 0, elements 2,
// 4 and 6, hence 12, 14, 16.
TEST(Var, GatherValuesInLogicalOrder) {
    const Memory x("x", 8);
    const std::vector<double> values{10, 11, 12, 13, 14, 15, 16, 17};
    const Var v(x, IndexRangeList{{2, 8}}, 2, 3);
    EXPECT_EQ(v.gatherValues(values), (std::vector<double>{12, 13, 14, 15, 16, 17}));

    Var t(x, IndexRangeList{{2, 8}}, 2, 3);
    t.view->transpose();  // logical 3 x 2: rows are the stored columns
    EXPECT_EQ(t.gatherValues(values), (std::vector<double>{12, 14, 16, 13, 15, 17}));

    // The view reads up to element 7, and an array of three values must raise rather than be read
    // past its end.
    const std::vector<double> tooShort{1, 2, 3};
    EXPECT_THROW(v.gatherValues(tooShort), std::out_of_range);
}

// Ranges are compared only within one block. The same indices in y have nothing in common with x,
// and an empty variable shares nothing either.
TEST(Var, CommonRanges) {
    const Memory x("x", 10), y("y", 10);
    const Var a(x, IndexRangeList{{0, 5}}), b(x, IndexRangeList{{3, 8}});
    EXPECT_EQ(a.commonRanges(b), (IndexRangeList{{3, 5}}));
    EXPECT_TRUE(a.commonRanges(Var(y, IndexRangeList{{3, 8}})).empty());
    EXPECT_TRUE(a.commonRanges(Var()).empty());
}

// The key comes from the copy index, not from the counter: 3079 is 3 * 1024 + 7. The counter still
// advances by one for the new block. The copy has storage of its own with one slot per element, so
// its view is whole.
TEST(Var, CopyVariableKey3079) {
    const Memory x("x", 4);
    const Var v(x, 2, 2);
    const std::int64_t before = kp::valueIdCounter;
    const Var c = v.makeCopyVar(3);
    EXPECT_EQ(kp::valueIdCounter, before + 1);
    EXPECT_EQ(c.memory().key, 3079u);
    EXPECT_TRUE(c.memory().isCopy);
    EXPECT_EQ(c.memory().size, 4);
    EXPECT_EQ(c.memory().name(), "x_copy3");
    EXPECT_EQ(c.shape(), kp::MatrixShape(2, 2));
    EXPECT_TRUE(c.view->isWhole());
    EXPECT_TRUE(c.hasValidView());

    // A negative index is sign-extended into the id part.
    const Var n = v.makeCopyVar(-1);
    EXPECT_EQ(n.memory().key, 0xFFFFFFFFFFFFFC07ULL);
}

// Broadcasting allocates nothing: the new view lists element 3 six times over the same block. A
// valid view may therefore name an element more than once, and its element count can exceed the
// number of distinct elements.
TEST(Var, BroadcastScalarRepeatsItsElement) {
    const Memory x("x", 5);
    const Var s(x, IndexRangeList{{3, 4}});
    const Var b = s.broadcastTo(kp::MatrixShape(2, 3));
    EXPECT_EQ(b.shape(), kp::MatrixShape(2, 3));
    EXPECT_EQ(b.elementIndices(), indices({3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(b.memory(), x);
    EXPECT_TRUE(b.hasValidView());
}

// Each column is repeated downwards first, then the group of columns is repeated across. Elements
// 4, 5 become 4, 5, 4, 5 for one column of four, and that column appears twice.
TEST(Var, BroadcastColumnRepeatsDownAndAcross) {
    const Memory x("x", 8);
    const Var col(x, IndexRangeList{{4, 6}});
    const Var b = col.broadcastTo(kp::MatrixShape(4, 2));
    EXPECT_EQ(b.shape(), kp::MatrixShape(4, 2));
    EXPECT_EQ(b.elementIndices(), indices({4, 5, 4, 5, 4, 5, 4, 5}));

    const Var m(x, IndexRangeList{{0, 4}}, 2, 2);  // columns {0,1} and {2,3}
    EXPECT_EQ(m.broadcastTo(kp::MatrixShape(4, 4)).elementIndices(),
              indices({0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3}));
}

// The transpose is worked into the range list, so the flag must be cleared, or the elements would
// be reordered twice. Logical column 0 is stored row 0 (0, 2, 4), followed by stored row 1 (1, 3,
// 5).
TEST(Var, FlattenToColumnListsTheElementsInLogicalColumnOrder) {
    const Memory x("x", 6);
    Var t(x, 2, 3);
    t.view->transpose();  // logical 3 x 2: column j is the stored row j
    t.flattenToColumn();
    EXPECT_EQ(t.shape(), kp::MatrixShape(6, 1));
    EXPECT_EQ(t.view->transposed, 0);
    EXPECT_EQ(t.elementIndices(), indices({0, 2, 4, 1, 3, 5}));

    Var plain(x, 2, 3);
    plain.flattenToColumn();
    EXPECT_EQ(plain.elementIndices(), indices({0, 1, 2, 3, 4, 5}));

    Var column(x, IndexRangeList{{1, 4}});
    // A plain column needs no work, and the unchanged pointer shows that its view is kept rather
    // than rebuilt.
    auto* before = column.view.get();
    column.flattenToColumn();
    EXPECT_EQ(column.view.get(), before);
}

TEST(Var, NormalizeViewLeavesLogicalViews) {
    const Memory x("x", 6);
    Var v(x, IndexRangeList{{0, 6}}, 6, 1);
    auto* before = v.view.get();
    v.normalizeView();
    EXPECT_EQ(v.view.get(), before);
}

// A transposed view prints its stored shape, 2*3, followed by ^T, not the logical 3 x 2. A block
// without a name prints as $ and its id, and a one-element variable carries no shape.
TEST(Var, PrintedForms) {
    const Memory x("x", 6);
    Var t(x, 2, 3);
    t.view->transpose();
    EXPECT_EQ(t.toString(), "x@[2*3]^T");
    const Memory one("", 1);
    EXPECT_EQ(Var(one).toString(), "$" + std::to_string(one.id));
    std::ostringstream os;
    kp::DumpOptions shortForm{true};
    Var(x, 2, 3).dump(os, &shortForm);
    EXPECT_EQ(os.str(), "x@[2*3]");
}

// A plain name starts with a letter, an underscore or a $ that something follows, then continues
// with ASCII letters, digits and underscores. A name enclosed in parentheses is accepted whatever
// is inside, even unbalanced as in "(a+b)*2)" or with non-ASCII bytes.
TEST(Var, VariableNames) {
    struct Case { const char* name; bool valid; };
    const Case cases[] = {
        {"a", true},       {"_b1", true},     {"$1_a", true},   {"Xy_9", true},
        {"1a", false},     {"a-b", false},    {"$", false},     {"$a-", false},
        {"a b", false},    {"x\xC3\xA9", false}, {"$\xC3\xA9", false},
        {"()", true},      {"(a+b)*2)", true}, {"(\xC3\xA9 - 1)", true},
        {"(a", false},     {"a)", false},
    };
    for (const Case& c : cases) EXPECT_EQ(kp::isValidVariableName(c.name), c.valid) << c.name;
    // An empty name is an error and throws, whereas a malformed one only returns false.
    try {
        kp::isValidVariableName("");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "isValidVariableName: Variable name cannot be empty");
    }
}

// The set is ordered by type code first, so its first and last elements need not hold the smallest
// and largest id. Here id 9 has code 5 and sorts before id 7, so each id has to be looked at.
TEST(Var, IdRangeOfABlockSet) {
    std::set<Memory> blocks;
    blocks.insert(Memory(kp::makeValueKey(7, kp::kMultiVarCode), 3));
    EXPECT_EQ(kp::maxIDValue(blocks), 7u);
    EXPECT_EQ(kp::minIDValue(blocks), 7u);
    // Code 5 orders before code 6, but ids are compared on their own.
    blocks.insert(Memory(kp::makeValueKey(9, kp::kSingleVarCode), 1));
    blocks.insert(Memory(kp::makeValueKey(2, kp::kAuxStorageCode), 2));
    EXPECT_EQ(kp::maxIDValue(blocks), 9u);
    EXPECT_EQ(kp::minIDValue(blocks), 2u);

    // An empty set has no id to return, so both queries throw, each naming itself in the message.
    try {
        kp::maxIDValue({});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "maxIDValue: empty set");
    }
    try {
        kp::minIDValue({});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "minIDValue: empty set");
    }
}

}  // namespace
