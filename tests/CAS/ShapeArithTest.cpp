/*
 * Checks the shape rules of two-operand expressions and of batched matrix products against
 * hand-written tables. Matrix shapes go through a compatibility test and a result rule picked by
 * an integer operator code, where 0 behaves as the matrix product and 1 and 2 as elementwise
 * operators; shapes of other lengths go through right-aligned broadcasting. A mismatch can show as
 * a false answer, a BroadcastingDimException or a -1 dimension, depending on the function called.
 */
#include "CAS/ShapeArith.h"

#include <gtest/gtest.h>

#include "runtime/Exception.h"

namespace {

using kp::MatrixShape;
using kp::NdShape;

TEST(ShapeArithTest, OperandCompatibility) {
    struct Case {
        MatrixShape l;
        int op;
        MatrixShape r;
        bool ok;
    };
    // A 1x1 operand fits whatever the inner dimensions are, so 1x1 with 4x5 passes under code 0.
    // The last row has equal shapes and still fails, because code 7 is not accepted at all.
    const Case cases[] = {
        {{2, 3}, 0, {3, 5}, true},  {{2, 3}, 0, {4, 5}, false}, {{1, 1}, 0, {4, 5}, true},
        {{3, 1}, 1, {1, 4}, true},  {{3, 2}, 1, {4, 2}, false}, {{3, 1}, 2, {1, 4}, true},
        {{3, 2}, 2, {4, 2}, false}, {{4, 5}, 2, {1, 1}, true},  {{2, 3}, 7, {2, 3}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.l.isOperandCompatible(c.op, c.r), c.ok)
            << c.l.rows << "x" << c.l.cols << " op " << c.op << " " << c.r.rows << "x" << c.r.cols;
}

TEST(ShapeArithTest, ResultShapes) {
    EXPECT_EQ(kp::resultShape({2, 3}, 0, {3, 5}), MatrixShape(2, 5));
    EXPECT_EQ(kp::resultShape({3, 1}, 1, {1, 4}), MatrixShape(3, 4));
    EXPECT_EQ(kp::resultShape({3, 4}, 2, {1, 4}), MatrixShape(3, 4));
    EXPECT_EQ(kp::resultShape({1, 1}, 0, {4, 5}), MatrixShape(4, 5));
    EXPECT_EQ(kp::resultShape({4, 5}, 1, {1, 1}), MatrixShape(4, 5));
    EXPECT_EQ(kp::resultShape({1, 1}, 2, {2, 7}), MatrixShape(2, 7));
    // Code 5 gives 1x1 even though both operands are 4x5, so the result shape cannot be taken from
    // the operands alone.
    EXPECT_EQ(kp::resultShape({4, 5}, 5, {4, 5}), MatrixShape(1, 1));
    try {
        kp::resultShape({3, 2}, 1, {4, 2});
        FAIL() << "no raise";
    } catch (const kp::BroadcastingDimException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:740");
    }
}

TEST(ShapeArithTest, Broadcasting) {
    // Shapes are aligned at their last dimension: 3 meets 1, 1 meets 4, and 5 stands alone, which
    // gives {5, 4, 3}.
    EXPECT_TRUE(kp::shapesBroadcastable({{5, 1, 3}, {4, 1}}));
    EXPECT_FALSE(kp::shapesBroadcastable({{2, 3}, {3, 3}}));
    EXPECT_TRUE(kp::shapesBroadcastable({{2, 3}}));
    EXPECT_TRUE(kp::shapesBroadcastable({}));
    // The 1x1 shape in the middle must not hide the conflict between 2 and 3 in the first
    // dimension.
    EXPECT_FALSE(kp::shapesBroadcastable({{2, 1}, {1, 1}, {3, 1}}));
    EXPECT_EQ(kp::broadcastShapes({{5, 1, 3}, {4, 1}}), (NdShape{5, 4, 3}));
    EXPECT_EQ(kp::broadcastShapes({}), NdShape{});
    EXPECT_EQ(kp::broadcastShapes({{2, 3}}), (NdShape{2, 3}));
    EXPECT_EQ(kp::broadcastShapes({{}, {3}}), (NdShape{3}));
    try {
        kp::broadcastShapes({{2, 3}, {3, 3}});
        FAIL() << "no raise";
    } catch (const kp::BroadcastingDimException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:740");
    }
    NdShape a{2, 3}, b{3, 3};
    // The pair form takes the larger size without a compatibility test: 2 against 3 gives 3, where
    // broadcastShapes raises. It also empties both arguments, so a caller must not read them
    // afterwards.
    EXPECT_EQ(kp::broadcastShapePair(std::move(a), std::move(b)), (NdShape{3, 3}));
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(kp::broadcastShapePair({}, {4}), NdShape{4});
    EXPECT_EQ(kp::broadcastShapePair({1, 3}, {5, 1, 1}), (NdShape{5, 1, 3}));
    EXPECT_TRUE(kp::shapeBroadcastsTo({}, {4, 2}));
    EXPECT_TRUE(kp::shapeBroadcastsTo({3, 1}, {7, 3, 4}));
    EXPECT_FALSE(kp::shapeBroadcastsTo({3, 2}, {4, 2}));
    EXPECT_TRUE(kp::shapeBroadcastsTo({9, 2}, {2}));  // only the shorter length is paired
}

TEST(ShapeArithTest, MatmulCompatibility) {
    struct Case {
        NdShape a, b;
        bool ok;
    };
    const Case cases[] = {
        {{3}, {3}, true},          {{2, 3}, {3}, true},          {{7, 2, 3}, {7, 3, 4}, true},
        {{7, 2, 3}, {6, 3, 4}, false}, {{2, 3}, {4, 5}, false},  {{}, {3}, false},
        {{3}, {3, 4}, true},       {{3}, {5, 3, 4}, true},       {{7, 2, 3}, {3}, true},
        {{1, 2, 3}, {6, 3, 4}, true}, {{2, 3}, {3, 4}, true},    {{4}, {3, 4}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(kp::shapesMatmulCompatible(NdShape(c.a), NdShape(c.b)), c.ok);
}

TEST(ShapeArithTest, MatmulResultShapes) {
    struct Case {
        NdShape a, b, want;
    };
    // A -1 marks batch dimensions that do not broadcast, such as 5 against 7, instead of raising.
    // An empty operand returns the other shape unchanged, although shapesMatmulCompatible refuses
    // it.
    const Case cases[] = {
        {{3}, {3}, {}},
        {{3}, {3, 4}, {4}},
        {{2, 3}, {3}, {2}},
        {{7, 2, 3}, {3, 4}, {7, 2, 4}},
        {{2, 7, 2, 3}, {7, 3, 4}, {2, 7, 2, 4}},
        {{2, 5, 2, 3}, {7, 3, 4}, {2, -1, 2, 4}},
        {{6, 2, 3}, {7, 3, 4}, {-1, 2, 4}},
        {{}, {3, 4}, {3, 4}},
        {{2, 3}, {}, {2, 3}},
        {{3}, {5, 3, 4}, {5, 4}},  // a one-entry left operand has no row dimension
        {{7, 2, 3}, {3}, {7, 2}},  // a one-entry right operand has no column dimension
    };
    for (const auto& c : cases) EXPECT_EQ(kp::matmulResultShape(c.a, c.b), c.want);
    EXPECT_EQ(kp::matmulBatchShape({1, 2, 3}, {6, 3, 4}), (NdShape{6, 2, 4}));
}

}  // namespace
