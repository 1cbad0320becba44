// The three states of an interval through every operation: an absent (or
// otherwise invalid) interval stays "unknown", the empty interval stays
// "never", and a NaN end is read as "not known" rather than as a point or as
// an interval that can never be met.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CAS/values/IntervalArith.h"
#include "CAS/values/IntervalBounds.h"
#include "IntervalTestSupport.h"

namespace {

using kp::IntervalBounds;
using kp::MatrixShape;
using kp::testing::bound;
using kp::testing::elem;
using kp::testing::kInf;
using kp::testing::kNaN;
using kp::testing::scalarInterval;

bool isAbsent(const IntervalBounds& I) { return !I.lower && !I.upper; }

TEST(CornerProduct, CountsAnExactZeroFactorAsZeroAgainstAnything) {
    struct Case {
        double p, q, want;
    };
    const Case cases[] = {
        {0.0, kInf, 0.0}, {-kInf, 0.0, 0.0}, {-0.0, kInf, 0.0}, {0.0, kNaN, 0.0},
        {-2.0, kInf, -kInf}, {-kInf, -kInf, kInf}, {-3.0, 4.0, -12.0},
    };
    for (const Case& c : cases) EXPECT_EQ(kp::cornerProduct(c.p, c.q), c.want) << c.p << " * " << c.q;
    EXPECT_TRUE(std::isnan(kp::cornerProduct(kNaN, 2.0)));
}

// Intervals about which nothing is known: absent, half absent, bounds whose
// shapes do not fit together, a bound flagged invalid.
std::vector<IntervalBounds> unknownIntervals() {
    auto flagged = bound(1, 1, {0});
    flagged->valid = false;
    return {
        {},
        {nullptr, bound(2, 1, {0, 1})},
        {bound(1, 1, {1}), nullptr},
        {bound(2, 3, std::vector<double>(6, 1.0)), bound(3, 2, std::vector<double>(6, 0.0))},
        {flagged, bound(1, 1, {1})},
    };
}

TEST(UnknownIntervals, AreNeverTakenForEmptyOnes) {
    for (const IntervalBounds& u : unknownIntervals()) {
        EXPECT_TRUE(kp::isUnknownInterval(u));
        EXPECT_FALSE(kp::isEmptyInterval(u));
        EXPECT_FALSE(kp::isNonNegativeInterval(u));
    }
    // The record the library builds for "never" is empty, and known.
    const IntervalBounds never = kp::emptyInterval(MatrixShape(2, 1));
    EXPECT_FALSE(kp::isUnknownInterval(never));
    EXPECT_TRUE(kp::isEmptyInterval(never));
}

TEST(UnknownIntervals, StayUnknownThroughProductsAndReciprocals) {
    const IntervalBounds known = scalarInterval(1, 2);
    const IntervalBounds never = kp::emptyInterval(MatrixShape(1, 1));
    for (const IntervalBounds& u : unknownIntervals()) {
        EXPECT_TRUE(isAbsent(kp::multiplyIntervals(u, known)));
        EXPECT_TRUE(isAbsent(kp::multiplyIntervals(known, u)));
        // Unknown wins over empty: an invalid record says nothing of its shape.
        EXPECT_TRUE(isAbsent(kp::multiplyIntervals(u, never)));
        EXPECT_TRUE(isAbsent(kp::reciprocalInterval(u)));
    }
    // The empty interval, in contrast, makes the product empty.
    EXPECT_TRUE(kp::isEmptyInterval(kp::multiplyIntervals(never, known)));
    EXPECT_TRUE(kp::isEmptyInterval(kp::multiplyIntervals(known, never)));
}

TEST(UnknownIntervals, GiveTheWidestMagnitudeRange) {
    for (const IntervalBounds& u : unknownIntervals()) {
        const MatrixShape shape = kp::intervalShape(u);
        const auto [mn, mx] = kp::absInterval(u);
        ASSERT_EQ(mn.rows(), shape.rows);
        ASSERT_EQ(mx.cols(), shape.cols);
        EXPECT_TRUE((mn.array() == 0).all());
        EXPECT_TRUE((mx.array() == kInf).all());
    }
}

TEST(UnknownIntervals, AreLeftAsTheyAreByTheInPlaceOperations) {
    using Op = std::function<void(IntervalBounds&)>;
    const std::pair<const char*, Op> ops[] = {
        {"scale", [](IntervalBounds& I) { kp::scaleInterval(I, 3); }},
        {"negate", [](IntervalBounds& I) { kp::negateInterval(I); }},
        {"add scaled", [](IntervalBounds& I) { kp::addScaledInterval(I, 1, scalarInterval(0, 1)); }},
        {"transpose", [](IntervalBounds& I) { kp::transposeInterval(I); }},
        {"reshape", [](IntervalBounds& I) { kp::reshapeInterval(I, MatrixShape(1, 1)); }},
        {">= 0", [](IntervalBounds& I) { kp::intervalOfNonNegative(I); }},
        {"== 0", [](IntervalBounds& I) { kp::intervalOfEqualsZero(I); }},
    };
    for (const auto& [name, op] : ops) {
        for (const IntervalBounds& u : unknownIntervals()) {
            IntervalBounds I = u;
            op(I);
            EXPECT_EQ(I.lower, u.lower) << name;
            EXPECT_EQ(I.upper, u.upper) << name;
            EXPECT_FALSE(kp::isEmptyInterval(I)) << name;
        }
    }
    // A known interval added to an unknown one is left alone too.
    IntervalBounds I = scalarInterval(1, 2);
    const IntervalBounds before = I;
    kp::addScaledInterval(I, 1, IntervalBounds{});
    EXPECT_EQ(I.lower, before.lower);
    EXPECT_EQ(I.upper, before.upper);
}

TEST(EmptyIntervals, TurnIntoTruthIntervalsThatNeverHold) {
    for (auto op : {kp::intervalOfNonNegative, kp::intervalOfEqualsZero}) {
        IntervalBounds I = kp::emptyInterval(MatrixShape(1, 1));
        op(I);
        EXPECT_TRUE(kp::isEmptyInterval(I));
        EXPECT_EQ(elem(I.lower, 0, 0), 1);
        EXPECT_EQ(elem(I.upper, 0, 0), 0);
    }
}

TEST(NaNEnds, AreNotTakenForAPointFactor) {
    // [NaN, NaN] would pass a point test written as "no difference above the
    // tolerance", and the product would then hand back [1, 2] unscaled.
    const IntervalBounds nanPoint = scalarInterval(kNaN, kNaN);
    EXPECT_FALSE(kp::isPointInterval(nanPoint));
    const IntervalBounds r = kp::multiplyIntervals(nanPoint, kp::testing::gridInterval(2, 1, {1, 1}, {2, 2}));
    ASSERT_EQ(kp::intervalShape(r), MatrixShape(2, 1));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::isnan(elem(r.lower, i, 0)));
        EXPECT_TRUE(std::isnan(elem(r.upper, i, 0)));
    }
}

TEST(NaNEnds, FromScalingAnUnboundedIntervalByZeroLeaveTheTestOpen) {
    // 0 * x with x unbounded: the scaled ends are 0 * -inf and 0 * inf.
    IntervalBounds I = kp::unboundedInterval(MatrixShape(2, 1));
    kp::scaleInterval(I, 0.0);
    ASSERT_TRUE(std::isnan(elem(I.lower, 0, 0)));
    EXPECT_FALSE(kp::isEmptyInterval(I));
    EXPECT_FALSE(kp::isPointInterval(I));
    EXPECT_FALSE(kp::isNonNegativeInterval(I));
    IntervalBounds ge = I, eq = I;
    kp::intervalOfNonNegative(ge);
    kp::intervalOfEqualsZero(eq);
    for (const IntervalBounds* t : {&ge, &eq}) {
        EXPECT_FALSE(kp::isEmptyInterval(*t));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(elem(t->lower, i, 0), 0);
            EXPECT_EQ(elem(t->upper, i, 0), 1);
        }
    }
}

}  // namespace
