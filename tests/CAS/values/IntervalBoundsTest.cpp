// Interval bounds: constructors, validity, the element tests and the linear
// operations.
#include "CAS/values/IntervalBounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CAS/UnitaryOp.h"
#include "IntervalTestSupport.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace {

using kp::IntervalBounds;
using kp::MatrixShape;
using kp::ValuePtr;
using kp::testing::bound;
using kp::testing::elem;
using kp::testing::gridInterval;
using kp::testing::kInf;
using kp::testing::kNaN;
using kp::testing::sameNumber;
using kp::testing::scalarInterval;

// A grid that reports its shape as inconsistent with its operands.
class InconsistentGrid : public kp::testing::Grid {
public:
    // The four zeros fit the 2 x 2 shape, so the override below is the only reason for isValid to
    // reject this grid.
    InconsistentGrid() : Grid(2, 2, {0, 0, 0, 0}) {}
    bool isDimConsistent() const override { return false; }
};

// Every element of both bounds over `shape` equals (lo, hi).
void expectFilled(const IntervalBounds& I, const MatrixShape& shape, double lo, double hi) {
    ASSERT_TRUE(I.lower && I.upper);
    for (const ValuePtr& b : {I.lower, I.upper}) {
        EXPECT_EQ(b->rows, shape.rows);
        EXPECT_EQ(b->cols, shape.cols);
    }
    for (int j = 0; j < shape.cols; ++j)
        for (int i = 0; i < shape.rows; ++i) {
            EXPECT_TRUE(sameNumber(I.lower->at(i, j), lo)) << "lower(" << i << "," << j << ") " << I.lower->at(i, j);
            EXPECT_TRUE(sameNumber(I.upper->at(i, j), hi)) << "upper(" << i << "," << j << ") " << I.upper->at(i, j);
        }
}

TEST(IntervalConstructors, FillNewWritableDenseMatricesOfTheShape) {
    struct Case {
        const char* name;
        std::function<IntervalBounds(MatrixShape)> make;
        double lo, hi;
    };
    const Case cases[] = {
        {"unbounded", [](MatrixShape s) { return kp::unboundedInterval(s); }, -kInf, kInf},
        {"point", [](MatrixShape s) { return kp::pointInterval(s, 2.5); }, 2.5, 2.5},
        {"empty", [](MatrixShape s) { return kp::emptyInterval(s); }, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MatrixShape shape(2, 3);
        IntervalBounds I = c.make(shape);
        expectFilled(I, shape, c.lo, c.hi);
        // The bounds are writable, so two ends sharing one matrix would change together when
        // either is written in place. Even the point interval, whose ends are equal, needs two
        // matrices.
        EXPECT_NE(I.lower, I.upper);
        for (const ValuePtr& b : {I.lower, I.upper}) {
            EXPECT_NE(dynamic_cast<trelm::DenseMat<double>*>(b.get()), nullptr);
            EXPECT_TRUE(b->writable);
            EXPECT_TRUE(b->constant);
        }
        // Validity concerns the bound objects and their shapes, not the order of the ends, so the
        // empty interval [1, 0] passes as well.
        EXPECT_TRUE(IntervalBounds::isValid(I));
    }
    EXPECT_TRUE(kp::isEmptyInterval(kp::emptyInterval(MatrixShape(2, 3))));
}

TEST(IntervalValidity, NeedsBothUsableBoundsOfMatchingOrScalarShapes) {
    auto g23 = [] { return kp::testing::indexGrid(2, 3); };
    auto invalidFlag = kp::testing::indexGrid(2, 3);
    // Only the flag differs from the grids g23 makes, so the row using this grid is invalid for
    // that reason alone.
    invalidFlag->valid = false;
    struct Case {
        const char* name;
        IntervalBounds I;
        bool valid;
    };
    // The last row pairs 2 x 3 with 3 x 2: both hold six elements, but an equal count does not
    // make two bounds match.
    const Case cases[] = {
        {"same shapes", {g23(), g23()}, true},
        {"scalar lower", {bound(1, 1, {0}), g23()}, true},
        {"scalar upper", {g23(), bound(1, 1, {9})}, true},
        {"absent", {}, false},
        {"no lower", {nullptr, g23()}, false},
        {"no upper", {g23(), nullptr}, false},
        {"valid flag clear", {invalidFlag, g23()}, false},
        {"inconsistent node", {std::make_shared<InconsistentGrid>(), std::make_shared<InconsistentGrid>()}, false},
        {"transposed shapes", {g23(), kp::testing::indexGrid(3, 2)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IntervalBounds::isValid(c.I), c.valid) << c.name;
}

TEST(IntervalShape, IsLowersUnlessLowerIsScalar) {
    EXPECT_EQ(kp::intervalShape({bound(2, 3, std::vector<double>(6)), bound(1, 1, {0})}), MatrixShape(2, 3));
    EXPECT_EQ(kp::intervalShape({bound(1, 1, {0}), bound(3, 2, std::vector<double>(6))}), MatrixShape(3, 2));
    // A missing lower is passed over like a scalar one, so a shape can be asked even of a record
    // that isValid rejects.
    EXPECT_EQ(kp::intervalShape({nullptr, bound(3, 2, std::vector<double>(6))}), MatrixShape(3, 2));
    EXPECT_EQ(kp::intervalShape({}), MatrixShape(1, 1));
}

// The five tests over one interval.
struct TestAnswers {
    // The tables fill this struct by position and every field is a bool, so reordering the fields
    // would change the meaning of the rows without a compile error.
    bool empty, point, pointAtZero, nonNegative, unboundedBelow;
};

void expectAnswers(const IntervalBounds& I, const TestAnswers& want) {
    EXPECT_EQ(kp::isEmptyInterval(I), want.empty);
    EXPECT_EQ(kp::isPointInterval(I), want.point);
    EXPECT_EQ(kp::isPointIntervalAt(I, 0.0), want.pointAtZero);
    EXPECT_EQ(kp::isNonNegativeInterval(I), want.nonNegative);
    EXPECT_EQ(kp::hasUnboundedBelow(I), want.unboundedBelow);
}

TEST(IntervalTests, AnswerEachScalarCaseWithinTheTolerance) {
    struct Case {
        double lo, hi;
        TestAnswers want;
    };
    // The ends are compared with a tolerance of 1e-30. In [5e-31, 0] the lower exceeds the upper
    // by less than that, so the interval is a point; in [3e-30, 0] the excess is larger and it is
    // empty. The sign test has similar slack: -1e-31 passes, -1e-29 does not. The test for a point
    // at 0 is stricter, since [5e-31, 0] is a point but not one at 0.
    const Case cases[] = {
        {1, 2, {false, false, false, true, false}},
        {5e-31, 0, {false, true, false, true, false}},   // lower above upper, within 1e-30
        {3e-30, 0, {true, false, false, false, false}},  // beyond it
        {0, 0, {false, true, true, true, false}},
        {-0.0, 0, {false, true, true, true, false}},
        {4, 4, {false, true, false, true, false}},
        {-1e-31, 1, {false, false, false, true, false}},
        {-1e-29, 1, {false, false, false, false, false}},
        {-kInf, 0, {false, false, false, false, true}},
        {-1e30, 0, {false, false, false, false, false}},  // large, but a number
        {-kInf, kInf, {false, false, false, false, true}},
        {1, 0, {true, false, false, false, false}},
        // A NaN end says nothing: not empty, not a point, not non-negative.
        {kNaN, 1, {false, false, false, false, false}},
        {kNaN, kNaN, {false, false, false, false, false}},
        {kInf, kInf, {false, false, false, true, false}},  // inf - inf is NaN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << "]");
        expectAnswers(scalarInterval(c.lo, c.hi), c.want);
    }
}

TEST(IntervalTests, ReadEveryElementIncludingABroadcastBound) {
    // Only element (1, 2) is empty; only (0, 1) is unbounded below.
    const IntervalBounds I = gridInterval(2, 3, {0, 0, -kInf, 0, 0, 5}, {1, 1, 1, 1, 1, 4});
    EXPECT_TRUE(kp::isEmptyInterval(I));
    EXPECT_TRUE(kp::hasUnboundedBelow(I));
    EXPECT_FALSE(kp::isNonNegativeInterval(I));
    // A 1 x 1 lower stands for every element of the 2 x 2 upper.
    const IntervalBounds P = {bound(1, 1, {3}), bound(2, 2, {3, 3, 3, 3})};
    EXPECT_TRUE(kp::isPointInterval(P));
    EXPECT_TRUE(kp::isPointIntervalAt(P, 3));
    EXPECT_FALSE(kp::isPointIntervalAt(P, 3 + 1e-15));
    // Index 2 of the upper is element (0, 1), where the broadcast lower 3 lies above 2. That one
    // element makes the interval empty, although the other three are exact points.
    const IntervalBounds Q = {bound(1, 1, {3}), bound(2, 2, {3, 3, 2, 3})};
    EXPECT_TRUE(kp::isEmptyInterval(Q));
    EXPECT_FALSE(kp::isPointInterval(Q));
}

TEST(IntervalTests, AnAbsentIntervalIsUnknownWhileTheEmptyIntervalIsEmpty) {
    const TestAnswers none{false, false, false, false, false};
    const IntervalBounds unknown[] = {
        {},
        {nullptr, bound(1, 1, {0})},
        {bound(1, 1, {1}), nullptr},
        {bound(2, 3, std::vector<double>(6, 1.0)), bound(3, 2, std::vector<double>(6, 0.0))},
    };
    // The last record has ones over zeros and would look empty if only its numbers were compared.
    // A record with invalid bounds has to answer false to all five tests, whatever it holds.
    for (const IntervalBounds& I : unknown) expectAnswers(I, none);
    // The same numbers in a valid record do make an empty interval.
    expectAnswers(kp::emptyInterval(MatrixShape(2, 3)), {true, false, false, false, false});
    expectAnswers(scalarInterval(1, 0), {true, false, false, false, false});
}

// Elements of the two bounds of a 1 x 1 interval.
std::pair<double, double> ends(const IntervalBounds& I) { return {elem(I.lower, 0, 0), elem(I.upper, 0, 0)}; }

TEST(ScaleInterval, ScalesTheEndsAndSwapsThemForANegativeFactor) {
    struct Case {
        double a, lo, hi, wantLo, wantHi;
    };
    // In the first row the new lower is -2 * 3 = -6, taken from the old upper, and the new upper
    // is -2 * 1 = -2. A factor of 0 gets no special treatment: finite ends become 0, infinite ones
    // NaN.
    const Case cases[] = {
        {-2, 1, 3, -6, -2},
        {3, 1, 3, 3, 9},
        {-1, -kInf, 2, -2, kInf},
        {0.5, -4, kInf, -2, kInf},
        {0, -kInf, kInf, kNaN, kNaN},  // multiplied through: 0 * inf
        {0, -1, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " * [" << c.lo << ", " << c.hi << "]");
        IntervalBounds I = scalarInterval(c.lo, c.hi);
        kp::scaleInterval(I, c.a);
        const auto [lo, hi] = ends(I);
        EXPECT_TRUE(sameNumber(lo, c.wantLo)) << lo;
        EXPECT_TRUE(sameNumber(hi, c.wantHi)) << hi;
    }
}

TEST(ScaleInterval, LeavesTheIntervalAloneForANaNFactor) {
    IntervalBounds I = scalarInterval(1, 3);
    // The copy holds the same bound pointers, so the checks below compare identity: a NaN factor
    // must not even put equal new bounds in place.
    const IntervalBounds before = I;
    kp::scaleInterval(I, kNaN);
    EXPECT_EQ(I.lower, before.lower);
    EXPECT_EQ(I.upper, before.upper);
}

TEST(CopyValuePair, SharesTheBoundsUntilTheCopyIsScaled) {
    const IntervalBounds I = gridInterval(2, 1, {1, 2}, {3, 4});
    IntervalBounds C = kp::copyValuePair(I);
    EXPECT_EQ(C.lower, I.lower);
    EXPECT_EQ(C.upper, I.upper);
    kp::scaleInterval(C, -2);
    EXPECT_NE(C.lower, I.lower);
    EXPECT_EQ(elem(C.lower, 1, 0), -8);
    EXPECT_EQ(elem(C.upper, 1, 0), -4);
    EXPECT_EQ(I.lower->at(1, 0), 2);
    EXPECT_EQ(I.upper->at(1, 0), 4);
}

TEST(NegateInterval, MirrorsTheInterval) {
    IntervalBounds I = gridInterval(2, 1, {1, -kInf}, {3, 2});
    kp::negateInterval(I);
    EXPECT_EQ(elem(I.lower, 0, 0), -3);
    EXPECT_EQ(elem(I.upper, 0, 0), -1);
    EXPECT_EQ(elem(I.lower, 1, 0), -2);
    EXPECT_EQ(elem(I.upper, 1, 0), kInf);
}

TEST(AddScaledInterval, AddsTheMatchingEndsOfTheScaledOther) {
    struct Case {
        double lo, hi, x, olo, ohi, wantLo, wantHi;
    };
    // A negative x swaps the ends of the other interval. In the last row the lower is -1 + -3 * 4
    // = -13 and the upper is 1 + -3 * -inf = inf.
    const Case cases[] = {
        {0, 0, -1, 1, 2, -2, -1},
        {1, 1, 2, 1, 2, 3, 5},
        {-1, 1, 0.5, -kInf, 4, -kInf, 3},
        {-1, 1, -3, -kInf, 4, -13, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << "] + " << c.x << " * [" << c.olo << ", "
                                          << c.ohi << "]");
        IntervalBounds I = scalarInterval(c.lo, c.hi);
        kp::addScaledInterval(I, c.x, scalarInterval(c.olo, c.ohi));
        const auto [lo, hi] = ends(I);
        EXPECT_EQ(lo, c.wantLo);
        EXPECT_EQ(hi, c.wantHi);
    }
}

TEST(AddScaledInterval, IgnoresAZeroOrNaNFactor) {
    // A zero factor leaves even the bound pointers alone, unlike scaleInterval, which multiplies
    // by 0. NaN equals nothing, so a comparison with 0 would not catch it.
    for (double x : {0.0, -0.0, kNaN}) {
        IntervalBounds I = scalarInterval(1, 2);
        const IntervalBounds before = I;
        kp::addScaledInterval(I, x, scalarInterval(5, 6));
        EXPECT_EQ(I.lower, before.lower);
        EXPECT_EQ(I.upper, before.upper);
    }
}

TEST(AddScaledInterval, BroadcastsAScalarIntervalAndRaisesOnShapesThatDoNotMeet) {
    IntervalBounds I = gridInterval(2, 2, {0, 1, 2, 3}, {10, 11, 12, 13});
    // This adds [-2, 2] to each element: (1, 1) goes from [3, 13] to [1, 15].
    kp::addScaledInterval(I, 2, scalarInterval(-1, 1));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(elem(I.lower, i, j), i + 2 * j - 2);
            EXPECT_EQ(elem(I.upper, i, j), 10 + i + 2 * j + 2);
        }
    IntervalBounds J = gridInterval(2, 2, {0, 0, 0, 0}, {1, 1, 1, 1});
    // Neither 3 x 1 nor 2 x 2 is a scalar shape, so no broadcast can bring the two together.
    const IntervalBounds other = gridInterval(3, 1, {0, 0, 0}, {1, 1, 1});
    EXPECT_NE(kp::testing::raisedAt([&] { kp::addScaledInterval(J, 1, other); }), "no raise");
}

TEST(TransposeInterval, TransposesBothBounds) {
    IntervalBounds I = {kp::testing::indexGrid(2, 3), kp::makeConstantTimes(2.0, kp::testing::indexGrid(2, 3))};
    kp::transposeInterval(I);
    ASSERT_EQ(kp::intervalShape(I), MatrixShape(3, 2));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // Element (i, j) of the result is (j, i) of the source. For (2, 1) that is source (1,
            // 2): 12 in the lower and 24 in the upper.
            EXPECT_EQ(I.lower->at(i, j), 10.0 * j + i);
            EXPECT_EQ(I.upper->at(i, j), 2 * (10.0 * j + i));
        }
}

TEST(ReshapeInterval, MovesElementsInRowMajorOrder) {
    // Element (i, j) is 10 i + j in the lower, 100 more in the upper.
    auto up = kp::testing::indexGrid(2, 3);
    for (double& x : up->data) x += 100;
    IntervalBounds I = {kp::testing::indexGrid(2, 3), up};
    kp::reshapeInterval(I, MatrixShape(3, 2));
    ASSERT_EQ(I.lower->rows, 3);
    ASSERT_EQ(I.lower->cols, 2);
    ASSERT_NE(dynamic_cast<trelm::DenseMat<double>*>(I.upper.get()), nullptr);
    EXPECT_EQ(I.lower->at(1, 0), 2);   // source (0, 2)
    EXPECT_EQ(I.lower->at(1, 1), 10);  // source (1, 0)
    for (int k = 0; k < 6; ++k) {
        // The index k counts row by row in both shapes: k = 4 is source (1, 1), value 11, and
        // target (2, 0). The grids store column by column, so copying in storage order would
        // misplace elements.
        const double src = 10.0 * (k / 3) + k % 3;  // row-major element k of the 2 x 3 source
        EXPECT_EQ(I.lower->at(k / 2, k % 2), src) << k;
        EXPECT_EQ(I.upper->at(k / 2, k % 2), src + 100) << k;
    }
}

TEST(ReshapeInterval, ReadsAScalarLowerForEveryElement) {
    // The element count has to come from the interval's 2 x 2 shape, not from the 1 x 1 lower, or
    // the 4 x 1 target would be taken for a mismatch.
    IntervalBounds I = {bound(1, 1, {-7}), bound(2, 2, {1, 2, 3, 4})};
    kp::reshapeInterval(I, MatrixShape(4, 1));
    ASSERT_EQ(I.lower->rows, 4);
    // The upper is given column by column, so its rows are (1, 3) and (2, 4).
    const double upperRowMajor[] = {1, 3, 2, 4};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(I.lower->at(k, 0), -7);
        EXPECT_EQ(I.upper->at(k, 0), upperRowMajor[k]);
    }
}

TEST(ReshapeInterval, AnElementCountThatDiffersGivesAnUnboundedIntervalOfTheTarget) {
    // The grids fail the test on any read outside their 2 x 2 shape.
    for (MatrixShape target : {MatrixShape(3, 3), MatrixShape(1, 3), MatrixShape(5, 1)}) {
        IntervalBounds I = gridInterval(2, 2, {1, 2, 3, 4}, {5, 6, 7, 8});
        kp::reshapeInterval(I, target);
        // Unbounded ends hold whatever the elements are, so a mismatch loses the bounds without
        // claiming a false one.
        expectFilled(I, target, -kInf, kInf);
    }
}

}  // namespace
