// Interval product, reciprocal, absolute value and truth intervals: the
// worked cases, the reads within each operand's extent, infinite ends, and
// a containment check over random intervals and random points inside them.
#include "CAS/values/IntervalArith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "IntervalTestUtil.h"
#include "matrices/Dense.h"

namespace {

using kp::IntervalBounds;
using kp::MatrixShape;
using kp::testing::boundAt;
using kp::testing::elements;
using kp::testing::gridInterval;
using kp::testing::kInf;
using kp::testing::kNaN;
using kp::testing::scalarInterval;
using Pairs = std::vector<std::pair<double, double>>;

// A grid that counts its element reads.
class CountingGrid : public kp::testing::Grid {
public:
    using Grid::Grid;
    // Counts the read and then defers to Grid, so the values match an ordinary grid of the same
    // data. A test that inspects `reads` must do so before it reads the elements itself.
    double at(int i, int j) const override {
        ++reads;
        return Grid::at(i, j);
    }
    // Mutable because at() is const and still has to count.
    mutable int reads = 0;
};

// The pointer form of dynamic_cast yields null on a mismatch, so another storage type, or an empty
// pointer, gives false rather than an exception.
bool isDenseDouble(const kp::ValuePtr& v) { return dynamic_cast<trelm::DenseMat<double>*>(v.get()) != nullptr; }

// v lies in [lo, hi]; +-1e30 stand for infinite ends, as the library writes
// them where an operation makes a bound unbounded, and a NaN end (0 times an
// infinite end after scaling by 0) is not known and so excludes nothing.
bool contains(double lo, double hi, double v) {
    // The NaN test has to stand on its own, since `lo <= v` is false for a NaN lo. IEEE -inf
    // passes through the plain comparison, but -1e30 needs its own clause: v = -1e31 is below it
    // and yet inside an interval that is unbounded below. Only the matching sign counts, so a
    // lower end of +1e30 is an ordinary number.
    const bool aboveLo = std::isnan(lo) || lo <= v || lo == -kp::kIntervalInfinity;
    const bool belowHi = std::isnan(hi) || v <= hi || hi == kp::kIntervalInfinity;
    return aboveLo && belowHi;
}

// The outcome t (1 the test holds at the point, 0 it fails) agrees with the
// truth interval [lo, hi]: the empty truth interval [1, 0] says the test
// never holds, so only 0 agrees with it; otherwise t must lie in [lo, hi].
::testing::AssertionResult truthAgrees(const IntervalBounds& r, int i, int j, double t, const char* op) {
    const double lo = boundAt(r.lower, i, j), hi = boundAt(r.upper, i, j);
    // Without this case the empty truth interval would reject both outcomes, since 1 <= t <= 0
    // holds for no t. A NaN end gets no allowance here, unlike in contains(): the comparisons fail
    // and so does the assertion.
    const bool never = lo == 1.0 && hi == 0.0;
    if (never ? t == 0.0 : (lo <= t && t <= hi)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << op << " at (" << i << ", " << j << "): outcome " << t
                                         << " against the truth interval [" << lo << ", " << hi << "]";
}

::testing::AssertionResult elementContains(const IntervalBounds& r, int i, int j, double v, const char* op) {
    // Looks up both ends at (i, j) and leaves the decision to contains(), so NaN ends and +-1e30
    // ends are accepted by its rules.
    const double lo = boundAt(r.lower, i, j), hi = boundAt(r.upper, i, j);
    if (contains(lo, hi, v)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << op << " at (" << i << ", " << j << "): " << v << " not in [" << lo
                                         << ", " << hi << "]";
}

// With mixed signs either end may come from any of the four corners. For [-1, 2] .* [-3, 4] the
// corners are 3, -4, -6 and 8, so the result is [-6, 8], and the lower end is 2 * -3 rather than
// the product of the two lower ends. A corner of 0 times an infinity counts as 0, which keeps [0,
// 0] .* [-inf, inf] at [0, 0].
TEST(IntervalProduct, TakesTheSmallestAndLargestCornerProduct) {
    struct Case {
        const char* name;
        double alo, ahi, blo, bhi, lo, hi;
    };
    const Case cases[] = {
        {"[1, 2] .* [-3, 5]", 1, 2, -3, 5, -6, 10},
        {"[-1, 2] .* [-3, 4]", -1, 2, -3, 4, -6, 8},
        {"[-2, -1] .* [3, 4]", -2, -1, 3, 4, -8, -3},
        {"[0, 1] .* [-inf, inf]", 0, 1, -kInf, kInf, -kInf, kInf},
        {"[0, 0] .* [-inf, inf] as 2x1", 0, 0, -kInf, kInf, 0, 0},
        {"[-inf, -1] .* [-inf, -2]", -kInf, -1, -kInf, -2, 2, kInf},
        {"[2, inf] .* [-3, 0]", 2, kInf, -3, 0, -kInf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both operands 2 x 1, so no point shortcut applies.
        IntervalBounds a = gridInterval(2, 1, {c.alo, c.alo}, {c.ahi, c.ahi});
        IntervalBounds b = gridInterval(2, 1, {c.blo, c.blo}, {c.bhi, c.bhi});
        IntervalBounds r = kp::multiplyIntervals(a, b);
        ASSERT_TRUE(r.isValid());
        EXPECT_TRUE(isDenseDouble(r.lower));
        // The comparison is exact: the finite ends are small whole numbers, and equal infinities
        // compare equal. A NaN end would fail it.
        EXPECT_EQ(elements(r), (Pairs{{c.lo, c.hi}, {c.lo, c.hi}}));
        // The same with 1 x 1 non-point operands.
        if (c.alo != c.ahi && c.blo != c.bhi) {
            // The condition leaves out the [0, 0] case, which at 1 x 1 would be a point and no
            // longer exercise the corner rule.
            EXPECT_EQ(elements(kp::multiplyIntervals(scalarInterval(c.alo, c.ahi), scalarInterval(c.blo, c.bhi))),
                      (Pairs{{c.lo, c.hi}}));
        }
    }
}

TEST(IntervalProduct, OneByOnePointScalesTheOtherWithoutReadingIt) {
    auto lo = std::make_shared<CountingGrid>(2, 3, std::vector<double>{1, 2, 3, 4, 5, 6});
    auto hi = std::make_shared<CountingGrid>(2, 3, std::vector<double>{2, 3, 4, 5, 6, 7});
    const IntervalBounds b{lo, hi};
    for (bool pointFirst : {true, false}) {
        SCOPED_TRACE(pointFirst ? "point on the left" : "point on the right");
        // Both passes share the same two grids, so the counts must start from 0 each time.
        lo->reads = hi->reads = 0;
        IntervalBounds r = pointFirst ? kp::multiplyIntervals(scalarInterval(2, 2), b)
                                      : kp::multiplyIntervals(b, scalarInterval(2, 2));
        // This check has to come before elements(r) below, which reads the result's bounds and may
        // reach these grids through them.
        EXPECT_EQ(lo->reads + hi->reads, 0);
        ASSERT_EQ(kp::intervalShape(r), MatrixShape(2, 3));
        // Scaling by the point 2 doubles both ends, so the first element [1, 2] becomes [2, 4] and
        // the last, [6, 7], becomes [12, 14].
        EXPECT_EQ(elements(r), (Pairs{{2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 12}, {12, 14}}));
    }
    // A negative point swaps the bounds.
    EXPECT_EQ(elements(kp::multiplyIntervals(scalarInterval(-1, -1), b)).front(), (std::pair<double, double>{-2, -1}));
}

TEST(IntervalProduct, ZeroPointTimesAnUnboundedIntervalIsZero) {
    // 0 times any real number is 0; scaling the infinite ends through would
    // give NaN bounds that contain nothing.
    IntervalBounds r = kp::multiplyIntervals(scalarInterval(0, 0), kp::unboundedInterval(MatrixShape(2, 3)));
    ASSERT_EQ(kp::intervalShape(r), MatrixShape(2, 3));
    for (auto [l, h] : elements(r)) {
        // A NaN end fails this comparison, while -0.0 equals 0.0 and passes, so the sign of the
        // zero is left open.
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(h, 0.0);
    }
}

TEST(IntervalProduct, InfinitePointGivesEndsThatAreRightOrNotKnown) {
    // inf * [0, 1] and inf * [-1, 1]: each end is the corner-rule end or NaN
    // (not known), never a finite number or an infinity of the wrong sign.
    const Pairs want{{0, kInf}, {-kInf, kInf}};
    // The two elements are [0, 1] and [-1, 1]. By the corner rule, with 0 * inf taken as 0, the
    // first gives [0, inf] and the second [-inf, inf].
    const Pairs got = elements(kp::multiplyIntervals(scalarInterval(kInf, kInf), gridInterval(1, 2, {0, -1}, {1, 1})));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        // NaN must be asked for by name, as it compares unequal to everything. The size check
        // above keeps the index within both lists.
        EXPECT_TRUE(std::isnan(got[k].first) || got[k].first == want[k].first) << k;
        EXPECT_TRUE(std::isnan(got[k].second) || got[k].second == want[k].second) << k;
    }
}

TEST(IntervalProduct, NotKnownFactorGivesANotKnownProduct) {
    // Scaling [-inf, inf] by 0 leaves NaN ends: the element is 0 (or, read
    // as not known, anything), so the product must not claim the other
    // operand's range.
    IntervalBounds notKnown = scalarInterval(-kInf, kInf);
    // Works in place, so `notKnown` itself holds the NaN ends from here on; the plain product 0 *
    // inf is NaN in IEEE arithmetic.
    kp::scaleInterval(notKnown, 0.0);
    // One element is positive and the other negative, so a product that merely repeated this
    // operand's range, [1, 2] or [-3, -1], would fail on 0 as well as on +-1e6.
    const IntervalBounds b = gridInterval(2, 1, {1, -3}, {2, -1});
    for (const IntervalBounds& r : {kp::multiplyIntervals(notKnown, b), kp::multiplyIntervals(b, notKnown),
                                    kp::multiplyIntervals(scalarInterval(kNaN, kNaN), b)}) {
        ASSERT_EQ(kp::intervalShape(r), MatrixShape(2, 1));
        for (int i = 0; i < 2; ++i)
            for (double v : {-1e6, 0.0, 1e6}) EXPECT_TRUE(elementContains(r, i, 0, v, "product")) << v;
    }
}

TEST(IntervalProduct, OneByOneNonPointUsesTheCornerRuleOverTheOtherShape) {
    // The grid's elements are, column by column, [-1, 1], [0, 2], [3, 5] and [-4, -3]. For the
    // last, the corners with [1, 2] are -4, -8, -3 and -6, which gives [-8, -3].
    IntervalBounds r = kp::multiplyIntervals(scalarInterval(1, 2), gridInterval(2, 2, {-1, 0, 3, -4}, {1, 2, 5, -3}));
    ASSERT_EQ(kp::intervalShape(r), MatrixShape(2, 2));
    EXPECT_TRUE(isDenseDouble(r.lower));
    EXPECT_EQ(elements(r), (Pairs{{-2, 2}, {0, 4}, {3, 10}, {-8, -3}}));
}

TEST(IntervalProduct, EmptyOperandGivesTheEmptyIntervalOfTheResultShape) {
    // Emptiness has to be recognised before any corner is taken. Applied to the ends [1, 0] and
    // [-inf, inf], the corner rule would give [-inf, inf] and turn an interval with no points into
    // one with every point. The 1 x 1 empty operand must also spread to the 2 x 3 shape of the
    // other.
    const IntervalBounds unbounded = kp::unboundedInterval(MatrixShape(2, 3));
    const IntervalBounds emptyScalar = kp::emptyInterval(MatrixShape(1, 1));
    for (const IntervalBounds& r : {kp::multiplyIntervals(emptyScalar, unbounded),
                                    kp::multiplyIntervals(unbounded, emptyScalar),
                                    kp::multiplyIntervals(kp::emptyInterval(MatrixShape(2, 3)), unbounded)}) {
        EXPECT_TRUE(kp::isEmptyInterval(r));
        EXPECT_EQ(kp::intervalShape(r), MatrixShape(2, 3));
        EXPECT_EQ(elements(r), Pairs(6, {1.0, 0.0}));
    }
}

TEST(IntervalProduct, ColumnTimesRowReadsEachWithinItsOwnExtent) {
    // Grids fail the test on any read outside their shape.
    const IntervalBounds col = gridInterval(3, 1, {1, -2, 0}, {2, -1, 3});
    // The columns cover a positive interval, one across 0, one with an infinite lower end and the
    // point 0. Together with the rows [1, 2], [-2, -1] and [0, 3] this reaches the 0 times
    // infinity corner at (2, 2).
    const IntervalBounds row = gridInterval(1, 4, {1, -1, -kInf, 0}, {1, 2, 5, 0});
    for (bool colFirst : {true, false}) {
        SCOPED_TRACE(colFirst ? "3x1 .* 1x4" : "1x4 .* 3x1");
        IntervalBounds r = colFirst ? kp::multiplyIntervals(col, row) : kp::multiplyIntervals(row, col);
        ASSERT_EQ(kp::intervalShape(r), MatrixShape(3, 4));
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) {
                // Brute force over the corners, 0 times anything being 0.
                double lo = kInf, hi = -kInf;
                // Each operand is indexed with 0 along its dimension of length 1; only the other
                // index moves. The starting ends are reversed infinities, so the first corner
                // replaces both.
                for (double p : {boundAt(col.lower, i, 0), boundAt(col.upper, i, 0)})
                    for (double q : {boundAt(row.lower, 0, j), boundAt(row.upper, 0, j)}) {
                        // Plain 0 * inf would be NaN, and std::min(lo, NaN) returns lo, so that
                        // corner would drop out unnoticed instead of counting as 0.
                        const double v = (p == 0 || q == 0) ? 0.0 : p * q;
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                EXPECT_EQ(boundAt(r.lower, i, j), lo) << i << "," << j;
                EXPECT_EQ(boundAt(r.upper, i, j), hi) << i << "," << j;
            }
        }
    }
}

// For a product, two lengths along a dimension must be equal or one of them 1. Here 2 meets 3 both
// ways, and the outcome is an interval marked unknown, not an exception.
TEST(IntervalProduct, ShapesThatDoNotBroadcastGiveUnknown) {
    const IntervalBounds a = gridInterval(2, 3, std::vector<double>(6, 0), std::vector<double>(6, 1));
    const IntervalBounds b = gridInterval(3, 2, std::vector<double>(6, 0), std::vector<double>(6, 1));
    EXPECT_TRUE(kp::isUnknownInterval(kp::multiplyIntervals(a, b)));
}

// Where the interval keeps clear of 0 the ends trade places: [2, 4] gives [1/4, 1/2]. With 0 at
// one end only the side next to it is unbounded, so [-2, 0] gives [-1e30, -0.5]. With 0 strictly
// inside, as the point itself, or possible because an end is NaN, both sides are unbounded. An
// infinite end turns into 0.
TEST(IntervalReciprocal, UsesTheFiniteInfinityWhereZeroIsInOrAtTheEnd) {
    struct Case {
        const char* name;
        double lo, hi, wantLo, wantHi;
    };
    const double big = kp::kIntervalInfinity;
    const Case cases[] = {
        {"[2, 4]", 2, 4, 0.25, 0.5},
        {"[-4, -2]", -4, -2, -0.5, -0.25},
        {"[-2, 0]", -2, 0, -big, -0.5},
        {"[0, 4]", 0, 4, 0.25, big},
        {"[-1, 1]", -1, 1, -big, big},
        {"[0, 0]", 0, 0, -big, big},
        {"[-inf, inf]", -kInf, kInf, -big, big},
        {"[2, inf]", 2, kInf, 0, 0.5},
        {"[-inf, -2]", -kInf, -2, -0.5, 0},
        {"[NaN, 1]", kNaN, 1, -big, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalBounds r = kp::reciprocalInterval(gridInterval(1, 2, {c.lo, c.lo}, {c.hi, c.hi}));
        ASSERT_EQ(kp::intervalShape(r), MatrixShape(1, 2));
        EXPECT_TRUE(isDenseDouble(r.lower));
        // Exact equality works because 0.25 and 0.5 have exact binary forms.
        EXPECT_EQ(elements(r), (Pairs{{c.wantLo, c.wantHi}, {c.wantLo, c.wantHi}}));
    }
}

TEST(IntervalInfinities, IeeeFromTheStartAndThroughProductsFiniteFromTheReciprocal) {
    const IntervalBounds unbounded = kp::unboundedInterval(MatrixShape(2, 2));
    EXPECT_TRUE(kp::hasUnboundedBelow(unbounded));
    // Products carry the IEEE ends through.
    IntervalBounds product = kp::multiplyIntervals(gridInterval(2, 2, {1, 1, 1, 1}, {2, 2, 2, 2}), unbounded);
    // Factors in [1, 2] are positive, so neither infinite end changes sign or meets a 0.
    EXPECT_TRUE(kp::hasUnboundedBelow(product));
    EXPECT_EQ(elements(product), Pairs(4, {-kInf, kInf}));
    // The reciprocal makes its unbounded ends +-1e30, which do not count as
    // unbounded below.
    IntervalBounds r = kp::reciprocalInterval(unbounded);
    // Written out as 1e30 instead of kIntervalInfinity, so a change to that constant shows up
    // here.
    EXPECT_EQ(elements(r), Pairs(4, {-1e30, 1e30}));
    EXPECT_FALSE(kp::hasUnboundedBelow(r));
}

// An interval that contains 0 has smallest magnitude 0; otherwise it is the end nearer to 0. The
// largest is the greater of the two ends' magnitudes. So [-3, 2] gives 0 and 3, while [-5, -2]
// gives 2 and 5.
TEST(IntervalAbs, GivesTheSmallestAndLargestMagnitude) {
    struct Case {
        const char* name;
        double lo, hi, wantMin, wantMax;
    };
    const Case cases[] = {
        {"[-3, 2]", -3, 2, 0, 3}, {"[2, 5]", 2, 5, 2, 5},       {"[-5, -2]", -5, -2, 2, 5},
        {"[0, 0]", 0, 0, 0, 0},   {"[-inf, 1]", -kInf, 1, 0, kInf}, {"[-inf, -1]", -kInf, -1, 1, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result is a pair of matrices, smallest magnitudes first, rather than an
        // IntervalBounds, hence the direct element access below.
        auto [mn, mx] = kp::absInterval(scalarInterval(c.lo, c.hi));
        ASSERT_EQ(mn.rows(), 1);
        ASSERT_EQ(mn.cols(), 1);
        EXPECT_EQ(mn(0, 0), c.wantMin);
        EXPECT_EQ(mx(0, 0), c.wantMax);
    }
}

// The single lower bound -1 serves all six elements. The first is [-1, -0.5], with magnitudes from
// 0.5 to 1. The others reach 0 or beyond, so their minimum is 0 and their maximum is the larger of
// 1 and the upper end.
TEST(IntervalAbs, TakesTheLargerShapeOfTheTwoBounds) {
    IntervalBounds I{kp::testing::filledGrid(1, 1, -1), std::make_shared<kp::testing::Grid>(
                                                            2, 3, std::vector<double>{-0.5, 0, 1, 2, 3, 4})};
    auto [mn, mx] = kp::absInterval(I);
    ASSERT_EQ(mn.rows(), 2);
    ASSERT_EQ(mn.cols(), 3);
    const double wantMax[] = {1, 1, 1, 2, 3, 4};
    for (int k = 0; k < 6; ++k) {
        // k runs down the columns of the 2 x 3 result: k = 3 is row 1, column 1.
        EXPECT_EQ(mn(k % 2, k / 2), k == 0 ? 0.5 : 0.0);
        EXPECT_EQ(mx(k % 2, k / 2), wantMax[k]);
    }
}

enum class TruthTest { NonNegative, EqualsZero };

// Overwrites the interval it is given with its truth interval, so callers that still need the
// original must keep a copy.
void applyTest(TruthTest t, IntervalBounds& I) {
    if (t == TruthTest::NonNegative) kp::intervalOfNonNegative(I);
    else kp::intervalOfEqualsZero(I);
}

// A truth interval is [1, 1] when the test holds throughout, [0, 1] when it may hold and [1, 0]
// when it cannot. For >= 0, a non-negative lower end gives the first and a negative upper end the
// last; the crossed interval [3, 2] also gives "never". For == 0, ends as small as 5e-31 count as
// 0, which is why [-2, -1e-31] may still hold.
TEST(TruthIntervals, OneByOneIntervalsBecomeWritableScalars) {
    struct Case {
        const char* name;
        TruthTest test;
        double lo, hi, wantLo, wantHi;
    };
    const Case cases[] = {
        {">= 0 of [2, 5]", TruthTest::NonNegative, 2, 5, 1, 1},
        {">= 0 of [-1, 3]", TruthTest::NonNegative, -1, 3, 0, 1},
        {">= 0 of [0, 0]", TruthTest::NonNegative, 0, 0, 1, 1},
        {">= 0 of [-3, -1]", TruthTest::NonNegative, -3, -1, 1, 0},
        {">= 0 of [3, 2]", TruthTest::NonNegative, 3, 2, 1, 0},
        {">= 0 of [-inf, inf]", TruthTest::NonNegative, -kInf, kInf, 0, 1},
        // A NaN end says nothing about the element: the test may hold.
        {">= 0 of [NaN, 1]", TruthTest::NonNegative, kNaN, 1, 0, 1},
        {"== 0 of [0, 0]", TruthTest::EqualsZero, 0, 0, 1, 1},
        {"== 0 of [5e-31, 5e-31]", TruthTest::EqualsZero, 5e-31, 5e-31, 1, 1},
        {"== 0 of [-2, -1e-31]", TruthTest::EqualsZero, -2, -1e-31, 0, 1},
        {"== 0 of [1, 2]", TruthTest::EqualsZero, 1, 2, 1, 0},
        {"== 0 of [-2, -1]", TruthTest::EqualsZero, -2, -1, 1, 0},
        {"== 0 of [-inf, inf]", TruthTest::EqualsZero, -kInf, kInf, 0, 1},
        {"== 0 of [NaN, NaN]", TruthTest::EqualsZero, kNaN, kNaN, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalBounds I = scalarInterval(c.lo, c.hi);
        // Keeps hold of the bounds as they were before the test, so that a test that wrote into
        // them instead of putting new ones in place would be noticed below.
        const IntervalBounds source = I;
        applyTest(c.test, I);
        for (const kp::ValuePtr& v : {I.lower, I.upper}) {
            // ASSERT rather than EXPECT, so a bound of the wrong type ends the test here.
            ASSERT_NE(dynamic_cast<kp::ScalarValue*>(v.get()), nullptr);
            EXPECT_TRUE(v->writable);
        }
        EXPECT_EQ(elements(I), (Pairs{{c.wantLo, c.wantHi}}));
        // The source bounds, which other intervals may share, are untouched.
        EXPECT_TRUE(std::isnan(c.lo) ? std::isnan(source.lower->at(0, 0)) : source.lower->at(0, 0) == c.lo);
    }
}

// "Never" needs a miss beyond the rounding of what was summed into the end
// compared; "always" stays exact.
TEST(TruthIntervals, NeverHoldsOnlyBeyondARoundingOfTheTermsSummed) {
    struct Case {
        const char* name;
        TruthTest test;
        // loScale and hiScale give the size of the terms that were summed into each end; the
        // larger they are, the larger the rounding error that end may carry.
        double lo, hi, loScale, hiScale, wantLo, wantHi;
    };
    // Doubles near 1e9 are about 1.2e-7 apart, so an end of -1e-7 summed from such terms may
    // really be 0, and the answer is [0, 1]. With scale 0 the same end is a true miss and gives
    // [1, 0]. Each end has its own scale: in [-3e9, -1] the deciding upper end has scale 1, so the
    // 3e9 below does not excuse it. The leeway only ever softens "never": a lower end of -1e-12
    // still rules out "always".
    const Case cases[] = {
        {">= 0 of [-1e-7, -1e-7] summed from terms of 1e9", TruthTest::NonNegative, -1e-7, -1e-7, 1e9, 1e9, 0, 1},
        {">= 0 of [-1e-7, -1e-7] summed from terms of its size", TruthTest::NonNegative, -1e-7, -1e-7, 0, 0, 1, 0},
        {">= 0 of [-3e9, -1] with the lower end's terms of 3e9", TruthTest::NonNegative, -3e9, -1, 3e9, 1, 1, 0},
        {">= 0 of [-3, -1] from terms of 3", TruthTest::NonNegative, -3, -1, 3, 3, 1, 0},
        {">= 0 of [-1e-12, 5] is no 'always'", TruthTest::NonNegative, -1e-12, 5, 0, 0, 0, 1},
        {">= 0 of [1, 1 - 1e-15], crossed by a rounding", TruthTest::NonNegative, 1, 1 - 1e-15, 0, 0, 1, 1},
        {">= 0 of [1, 0.5], crossed by more", TruthTest::NonNegative, 1, 0.5, 0, 0, 1, 0},
        {"== 0 of [1e-7, 1e-7] summed from terms of 1e9", TruthTest::EqualsZero, 1e-7, 1e-7, 1e9, 1e9, 0, 1},
        {"== 0 of [1e-7, 1e-7] summed from terms of its size", TruthTest::EqualsZero, 1e-7, 1e-7, 0, 0, 1, 0},
        {"== 0 of [-1e-12, 1e-12] is no 'always'", TruthTest::EqualsZero, -1e-12, 1e-12, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalBounds I = scalarInterval(c.lo, c.hi);
        // One scale entry per element, here 1 x 1 to match the interval.
        const kp::TermScale scale{Eigen::MatrixXd::Constant(1, 1, c.loScale), Eigen::MatrixXd::Constant(1, 1, c.hiScale)};
        if (c.test == TruthTest::NonNegative)
            kp::intervalOfNonNegativeScaled(I, scale);
        else
            kp::intervalOfEqualsZeroScaled(I, scale);
        EXPECT_EQ(elements(I), (Pairs{{c.wantLo, c.wantHi}}));
    }
}

// A 1 x 1 lower bound applies to every row of a 2 x 1 upper bound, and both results take the
// larger shape. In the third case this makes the second element [-1, -2], which is crossed and so
// gives "never", [1, 0].
TEST(TruthIntervals, MatrixIntervalsBecomeNewDenseMatrices) {
    struct Case {
        const char* name;
        TruthTest test;
        IntervalBounds I;
        Pairs want;
    };
    const Case cases[] = {
        {">= 0 of [-1; 2] to [3; 4]", TruthTest::NonNegative, gridInterval(2, 1, {-1, 2}, {3, 4}), {{0, 1}, {1, 1}}},
        {"== 0 of [-1; 2] to [3; 4]", TruthTest::EqualsZero, gridInterval(2, 1, {-1, 2}, {3, 4}), {{0, 1}, {1, 0}}},
        {">= 0 of -1 to [3; -2]", TruthTest::NonNegative,
         IntervalBounds{kp::testing::filledGrid(1, 1, -1), std::make_shared<kp::testing::Grid>(2, 1, std::vector<double>{3, -2})},
         {{0, 1}, {1, 0}}},
        {"== 0 of 0 to [0; 1]", TruthTest::EqualsZero,
         IntervalBounds{kp::testing::filledGrid(1, 1, 0), std::make_shared<kp::testing::Grid>(2, 1, std::vector<double>{0, 1})},
         {{1, 1}, {0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case keeps its own bounds, so the pointer comparison below can tell that the lower
        // bound was replaced.
        IntervalBounds I = c.I;
        applyTest(c.test, I);
        ASSERT_TRUE(isDenseDouble(I.lower));
        ASSERT_TRUE(isDenseDouble(I.upper));
        EXPECT_EQ(I.lower->shape(), MatrixShape(2, 1));
        EXPECT_EQ(I.upper->shape(), MatrixShape(2, 1));
        EXPECT_NE(I.lower.get(), c.I.lower.get());
        EXPECT_EQ(elements(I), c.want);
    }
}

// ---- containment over random intervals --------------------------------

// One random interval: per-element ends (column-major) and, for some, one
// lower bound shared by every element and stored 1 x 1.
struct Box {
    int rows = 1, cols = 1;
    std::vector<double> lo, hi;
    // When set, every entry of `lo` holds the same value, so element lookups need no special case.
    bool scalarLower = false;

    // Column-major: in a 2 x 3 box, element (1, 2) is at 1 + 2 * 2 = 5.
    double loAt(int i, int j) const { return lo[static_cast<std::size_t>(i + j * rows)]; }
    double hiAt(int i, int j) const { return hi[static_cast<std::size_t>(i + j * rows)]; }
    IntervalBounds bounds() const {
        // lo[0] can stand for the whole lower bound only because box() wrote the shared value into
        // every entry.
        kp::ValuePtr lower = scalarLower ? kp::ValuePtr(kp::testing::filledGrid(1, 1, lo[0]))
                                         : kp::ValuePtr(std::make_shared<kp::testing::Grid>(rows, cols, lo));
        return IntervalBounds{lower, std::make_shared<kp::testing::Grid>(rows, cols, hi)};
    }
};

class RandomIntervals {
public:
    // A fixed seed makes a failure repeatable. The standard fixes the sequence of mt19937 but not
    // the algorithms of the distributions, so another standard library may draw other intervals.
    explicit RandomIntervals(unsigned seed) : gen_(seed) {}

    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen_); }
    // Gives 0 to n - 1, since uniform_int_distribution includes both its limits; n must be at
    // least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

    // An element interval of one of eleven kinds: across 0, positive,
    // negative, a point, 0 at one end, the point 0, infinite at one or both
    // ends, and not known (NaN ends, as 0 times an infinite end leaves).
    std::pair<double, double> interval() {
        const double a = uniform(-9, 9), b = uniform(-9, 9);
        const double l = std::min(a, b), h = std::max(a, b);
        // pick(11) gives 0 to 10, so the default branch is reached by 9 alone. In the branches
        // with two draws the ranges do not overlap, which keeps the lower end at or below the
        // upper without sorting.
        switch (pick(11)) {
            case 10: return {kNaN, kNaN};
            case 0: return {-uniform(0.1, 9), uniform(0.1, 9)};
            case 1: return {uniform(0.5, 2), uniform(2, 9)};
            case 2: return {-uniform(2, 9), -uniform(0.5, 2)};
            case 3: return {a, a};
            case 4: return {-uniform(0.1, 9), 0.0};
            case 5: return {0.0, uniform(0.1, 9)};
            case 6: return {0.0, 0.0};
            case 7: return {-kInf, h};
            case 8: return {l, kInf};
            default: return {-kInf, kInf};
        }
    }

    Box box(int rows, int cols) {
        Box B;
        B.rows = rows;
        B.cols = cols;
        // A 1 x 1 box has nothing to share, and the short circuit then also skips the draw.
        B.scalarLower = rows * cols > 1 && pick(4) == 0;
        const double shared = pick(2) ? -kInf : uniform(-5, 0);
        for (int k = 0; k < rows * cols; ++k) {
            auto [l, h] = interval();
            if (B.scalarLower) {
                // Replacing the lower end can leave it above the upper one: an element [-8, -6]
                // with shared = -3 would become [-3, -6], so the upper end is raised to -3. A NaN
                // upper end stays NaN, which is how a box comes to have just one NaN end.
                l = shared;
                h = std::isnan(h) ? h : std::max(h, shared);
            }
            B.lo.push_back(l);
            B.hi.push_back(h);
        }
        return B;
    }

    // A point of [l, h], sometimes an end, finite even for infinite ends.
    double pointIn(double l, double h) {
        // A NaN end is not known; the other end still holds.
        if (std::isnan(l)) l = -kInf;
        if (std::isnan(h)) h = kInf;
        // The case of two infinite ends must come first; the next lines measure from the other end
        // and would return an infinity. NaN ends have already become infinite, so they take these
        // same paths.
        if (l == -kInf && h == kInf) return uniform(-100, 100);
        if (l == -kInf) return h - (pick(4) == 0 ? 0.0 : uniform(0, 100));
        if (h == kInf) return l + (pick(4) == 0 ? 0.0 : uniform(0, 100));
        switch (pick(6)) {
            case 0: return l;
            case 1: return h;
            // The rounded sum can land just past h, so it is clamped. std::clamp needs l <= h,
            // which box() guarantees.
            default: return std::clamp(l + uniform(0, 1) * (h - l), l, h);
        }
    }

    // One point per element of the box.
    std::vector<double> points(const Box& B) {
        std::vector<double> x;
        // Same column-major order as the box, one point for each k.
        for (int k = 0; k < B.rows * B.cols; ++k) x.push_back(pointIn(B.lo[k], B.hi[k]));
        return x;
    }

private:
    std::mt19937 gen_;
};

// The two operand shapes of a product. They must broadcast, since the product test works out the
// expected shape from them without checking.
struct ShapePair {
    MatrixShape a, b;
};

class IntervalContainment : public ::testing::TestWithParam<ShapePair> {
protected:
    // GetParam() can be used here because the parameter is set before the fixture is built. Every
    // test gets a new fixture, so its draws start from the seed again and do not depend on which
    // tests ran before.
    RandomIntervals rnd{20261216u + static_cast<unsigned>(GetParam().a.rows * 97 + GetParam().b.cols)};
};

TEST_P(IntervalContainment, ProductHoldsEveryProductOfPointsInside) {
    const ShapePair s = GetParam();
    for (int trial = 0; trial < 150; ++trial) {
        const Box A = rnd.box(s.a.rows, s.a.cols), B = rnd.box(s.b.rows, s.b.cols);
        const IntervalBounds r = kp::multiplyIntervals(A.bounds(), B.bounds());
        // For shapes that broadcast, the lengths along a dimension are equal or one is 1, so the
        // larger is the result's length.
        const MatrixShape shape(std::max(s.a.rows, s.b.rows), std::max(s.a.cols, s.b.cols));
        ASSERT_EQ(kp::intervalShape(r), shape);
        for (int n = 0; n < 4; ++n) {
            const std::vector<double> x = rnd.points(A), y = rnd.points(B);
            for (int i = 0; i < shape.rows; ++i)
                for (int j = 0; j < shape.cols; ++j) {
                    // A dimension of length 1 is read at 0 throughout. For 3 x 1 times 1 x 4,
                    // element (2, 3) multiplies x[2] by y[3].
                    const int ai = s.a.rows == 1 ? 0 : i, aj = s.a.cols == 1 ? 0 : j;
                    const int bi = s.b.rows == 1 ? 0 : i, bj = s.b.cols == 1 ? 0 : j;
                    // The points are finite, so 0 * inf cannot occur here. No tolerance is needed
                    // against a corner product: rounding keeps order, so a rounded product of
                    // inner points does not pass the rounded corner.
                    const double v = x[ai + aj * s.a.rows] * y[bi + bj * s.b.rows];
                    ASSERT_TRUE(elementContains(r, i, j, v, "product"));
                }
        }
    }
}

TEST_P(IntervalContainment, ReciprocalAbsAndTruthIntervalsHoldTheirValues) {
    // Only the first shape is used here; the second merely feeds the seed.
    const MatrixShape s = GetParam().a;
    for (int trial = 0; trial < 150; ++trial) {
        const Box A = rnd.box(s.rows, s.cols);
        const IntervalBounds I = A.bounds();
        const IntervalBounds rec = kp::reciprocalInterval(I);
        const auto [absMin, absMax] = kp::absInterval(I);
        // The truth functions work in place, so each gets its own copy and `I` stays as the
        // source.
        IntervalBounds nonNeg = I, zero = I;
        kp::intervalOfNonNegative(nonNeg);
        kp::intervalOfEqualsZero(zero);
        // The reciprocal writes its unbounded ends as +-1e30, never as IEEE
        // infinities.
        for (auto [l, h] : elements(rec)) ASSERT_TRUE(std::isfinite(l) && std::isfinite(h));
        for (int n = 0; n < 4; ++n) {
            const std::vector<double> x = rnd.points(A);
            for (int i = 0; i < s.rows; ++i)
                for (int j = 0; j < s.cols; ++j) {
                    const double v = x[i + j * s.rows];
                    // 0 has no reciprocal, so such points are left out.
                    if (v != 0.0) {
                        ASSERT_TRUE(elementContains(rec, i, j, 1.0 / v, "reciprocal"));
                    }
                    // absMin and absMax are plain matrices, so contains() is called directly
                    // rather than through elementContains().
                    ASSERT_TRUE(contains(absMin(i, j), absMax(i, j), std::fabs(v))) << "abs of " << v;
                    ASSERT_TRUE(truthAgrees(nonNeg, i, j, v >= 0 ? 1.0 : 0.0, ">= 0"));
                    ASSERT_TRUE(truthAgrees(zero, i, j, v == 0 ? 1.0 : 0.0, "== 0"));
                }
        }
    }
}

TEST_P(IntervalContainment, LinearOperationsHoldTheirValues) {
    const MatrixShape s = GetParam().a;
    // 0 turns infinite ends into NaN, 1 leaves the interval alone, and the negative factors make
    // the ends swap. The pick(5) below must match the number of entries.
    const double factors[] = {0.0, 1.0, -1.0, 2.5, -0.75};
    for (int trial = 0; trial < 150; ++trial) {
        const Box A = rnd.box(s.rows, s.cols), O = rnd.box(s.rows, s.cols);
        const double c = factors[rnd.pick(5)];
        // Each operation changes its interval in place, so each one starts from bounds built
        // afresh.
        IntervalBounds scaled = A.bounds(), negated = A.bounds(), sum = A.bounds(), flipped = A.bounds(),
                       reshaped = A.bounds();
        kp::scaleInterval(scaled, c);
        kp::negateInterval(negated);
        kp::addScaledInterval(sum, c, O.bounds());
        kp::transposeInterval(flipped);
        kp::reshapeInterval(reshaped, MatrixShape(s.cols, s.rows));
        ASSERT_EQ(kp::intervalShape(flipped), MatrixShape(s.cols, s.rows));
        for (int n = 0; n < 4; ++n) {
            const std::vector<double> x = rnd.points(A), y = rnd.points(O);
            for (int i = 0; i < s.rows; ++i)
                for (int j = 0; j < s.cols; ++j) {
                    const double v = x[i + j * s.rows];
                    const int k = i * s.cols + j;  // row-major position
                    ASSERT_TRUE(elementContains(scaled, i, j, c * v, "scale"));
                    ASSERT_TRUE(elementContains(negated, i, j, -v, "negate"));
                    // c == 0 leaves the sum as it was.
                    const double added = c == 0.0 ? v : v + c * y[i + j * s.rows];
                    ASSERT_TRUE(elementContains(sum, i, j, added, "add scaled"));
                    // Element (i, j) moves to (j, i), hence the swapped indices.
                    ASSERT_TRUE(elementContains(flipped, j, i, v, "transpose"));
                    // The reshape keeps the row-major order of the elements, though the box is
                    // stored column-major. The new shape has s.rows columns, so k is split by
                    // that: in a 2 x 3 box, element (1, 0) has k = 3 and lands at (1, 1) of the 3
                    // x 2 result. A transpose would put it at (0, 1).
                    ASSERT_TRUE(elementContains(reshaped, k / s.rows, k % s.rows, v, "reshape"));
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, IntervalContainment,
                         ::testing::Values(ShapePair{{1, 1}, {1, 1}}, ShapePair{{1, 1}, {2, 3}},
                                           ShapePair{{2, 3}, {1, 1}}, ShapePair{{2, 3}, {2, 3}},
                                           ShapePair{{3, 1}, {1, 4}}, ShapePair{{1, 4}, {3, 1}}),
                         [](const ::testing::TestParamInfo<ShapePair>& info) {
                             // Builds names such as 2x3_times_1x1. GoogleTest needs them to be
                             // unique and made of letters, digits and underscores, so a pair added
                             // to the list must not repeat an existing one.
                             const ShapePair& p = info.param;
                             return std::to_string(p.a.rows) + "x" + std::to_string(p.a.cols) + "_times_" +
                                    std::to_string(p.b.rows) + "x" + std::to_string(p.b.cols);
                         });

}  // namespace
