#include "CAS/BroadcastSlice.h"

#include <gtest/gtest.h>

#include "runtime/Exception.h"

namespace {

using kp::SliceRange;
using Shape = std::vector<int>;

struct Dim { int start, stop, step, repeat; };

SliceRange win(std::initializer_list<Dim> dims) {
    SliceRange w;
    for (const Dim& d : dims) w.push(d.start, d.stop, d.step, d.repeat);
    return w;
}

std::string raiseLine(const Shape& shape, const SliceRange& w) {
    try {
        kp::broadcastSlice(shape, w);
    } catch (const kp::DimConsistentException& e) {
        return e.location();
    }
    return "<nothing raised>";
}

TEST(SliceRange, ToStringPrintsStepNotStop) {
    struct Case { SliceRange w; const char* text; };
    const Case cases[] = {
        {win({{0, -1, 1, 1}, {2, 8, 2, 1}}), "[0, 2:2]"},
        {win({{0, 3, 1, 1}, {4, -1, 1, 1}}), "[0:3, 4]"},
        {win({{1, 9, 3, 2}}), "[1:3:2]"},
        {win({{1, 9, 1, 2}}), "[1:1:2]"},
        {win({{-2, -3, 1, 1}}), "[-2:-3]"},
        {win({{5, 0, 1, 1}}), "[5:0]"},
        {SliceRange{}, "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.w.toString(), c.text);
}

TEST(SliceRange, EqualityAndOrder) {
    const SliceRange a = win({{0, 3, 1, 1}});
    SliceRange b = a;
    EXPECT_TRUE(a == b);
    b.repeat[0] = 2;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b);  // start and stop tie, step ties, repeat decides
    EXPECT_TRUE(win({{0, 3, 1, 1}}) < win({{0, 3, 1, 1}, {0, 1, 1, 1}}));  // a prefix orders first
    EXPECT_TRUE(win({{0, 9, 9, 9}}) < win({{1, 0, 1, 1}}));                // start decides first
    EXPECT_FALSE(a < a);
}

TEST(SliceRange, Transpose) {
    const SliceRange w = win({{1, 4, 1, 2}, {0, 6, 2, 3}, {5, -1, 1, 1}});
    const SliceRange t = kp::transposeSliceRange(w);
    EXPECT_EQ(t.start, (Shape{0, 1, 5}));
    EXPECT_EQ(t.stop, (Shape{6, 4, -1}));
    EXPECT_EQ(t.step, (Shape{2, 1, 1}));
    EXPECT_EQ(t.repeat, w.repeat);
    const SliceRange one = win({{1, 4, 2, 1}});
    EXPECT_EQ(kp::transposeSliceRange(one), one);
}

TEST(SliceRange, AlignToAndWithin) {
    // Longer than the shape: the last dimensions are kept.
    const SliceRange w = win({{0, 1, 1, 3}, {1, 4, 1, 1}, {2, 5, 1, 1}});
    EXPECT_EQ(w.alignTo({6, 7}), win({{1, 4, 1, 1}, {2, 5, 1, 1}}));
    // A dimension of size 1 becomes the dropped index 0.
    EXPECT_EQ(w.alignTo({6, 1}), win({{1, 4, 1, 1}, {0, -1, 1, 1}}));
    EXPECT_EQ(w.alignTo({1, 6, 7}), win({{0, -1, 1, 1}, {1, 4, 1, 1}, {2, 5, 1, 1}}));
    EXPECT_EQ(SliceRange{}.alignTo({3}), SliceRange{});
    // Shorter than the shape: applies to the leading dimensions.
    EXPECT_EQ(win({{2, -1, 1, 1}}).alignTo({4, 5}), win({{2, -1, 1, 1}}));

    EXPECT_TRUE(win({{0, 4, 1, 1}, {4, 5, 1, 1}}).isWithin({4, 5}));
    EXPECT_FALSE(win({{0, 5, 1, 1}}).isWithin({4, 5}));
    EXPECT_FALSE(win({{0, 4, 1, 1}, {5, -1, 1, 1}}).isWithin({4, 5}));
    EXPECT_TRUE(win({{7, 9, 1, 1}}).isWithin({1, 5}));  // size-1 dimensions always fit
    EXPECT_TRUE(win({{9, 9, 1, 1}}).isWithin({}));
    // A longer window is compared on its last dimensions.
    EXPECT_TRUE(win({{0, 1, 1, 3}, {1, 3, 1, 1}}).isWithin({3}));
    EXPECT_FALSE(win({{0, 1, 1, 3}, {1, 4, 1, 1}}).isWithin({3}));
}

TEST(SliceRange, ResultShape) {
    struct Case { Shape shape; SliceRange w; int rows, cols; };
    const Case cases[] = {
        {{4, 5}, win({{2, -1, 1, 1}}), 1, 5},
        {{4, 5}, win({{0, 4, 2, 1}}), 2, 5},
        {{4, 5}, SliceRange{}, 4, 5},
        {{6}, win({{0, 1, 5, 1}}), 1, 1},
        {{6}, win({{1, 6, 2, 4}}), 3, 1},  // repeats are not counted
        {{}, win({{0, 3, 1, 1}}), 1, 1},
        {{4, 5}, win({{0, 4, 1, 1}, {3, -1, 1, 1}}), 4, 1},
        {{2, 3, 4}, win({{1, -1, 1, 1}}), 3, 4},
        {{2, 3, 4}, win({{0, 2, 1, 1}}), 3, 4},  // more than two sizes: the last two
        {{1, 5}, SliceRange{}, 1, 5},             // a leading 1 marks a row
        {{4, 5}, win({{0, 4, 0, 1}}), 5, 1},      // a zero step selects nothing
    };
    for (const Case& c : cases) {
        const kp::MatrixShape m = c.w.resultShape(c.shape);
        EXPECT_EQ(m.rows, c.rows) << c.w.toString();
        EXPECT_EQ(m.cols, c.cols) << c.w.toString();
    }
}

TEST(SliceRange, BroadcastSliceShapes) {
    struct Case { Shape shape; SliceRange w; Shape out; };
    const Case cases[] = {
        {{4, 5}, win({{1, 4, 2, 1}}), {2, 5}},
        {{4, 5}, win({{1, 4, 2, 3}}), {6, 5}},
        {{4, 5}, win({{1, -1, 1, 1}}), {5}},
        {{4, 5}, win({{1, -1, 1, 2}}), {2, 5}},
        {{4, 5}, win({{3, 3, 1, 1}, {0, 5, 1, 1}}), {}},  // 2-d on 2-d: empty instead of raising
        {{4, 5}, win({{0, 4, 1, 1}, {1, 5, 3, 2}}), {4, 4}},
        {{4, 5}, win({{0, 4, -1, 1}, {1, 5, 1, 1}}), {4}},  // a negative size is omitted
        {{5}, win({{0, 1, 1, 3}, {0, 5, 1, 1}}), {3, 5}},
        {{5}, win({{0, -1, 1, 1}, {1, 4, 1, 1}}), {3}},
        {{5}, win({{2, 5, 2, 1}}), {2}},
        {{5}, win({{2, -1, 1, 1}}), {}},
        {{2, 4, 5}, win({{1, 2, 1, 1}, {0, 4, 2, 1}}), {1, 2, 5}},
        {{2, 4, 5}, win({{1, -1, 1, 1}}), {4, 5}},
        {{}, win({{0, 3, 1, 1}}), {}},
        {{3, 4}, SliceRange{}, {3, 4}},
        {{4, 5}, win({{0, 4, 0, 1}}), {0, 5}},  // a zero step counts nothing
    };
    for (const Case& c : cases) EXPECT_EQ(kp::broadcastSlice(c.shape, c.w), c.out) << c.w.toString();

    // The shortest of the four lists decides how many dimensions are read.
    SliceRange ragged = win({{1, 4, 2, 1}, {0, 2, 1, 1}});
    ragged.repeat.pop_back();
    EXPECT_EQ(kp::broadcastSlice({4, 5}, ragged), (Shape{2, 5}));
    SliceRange noRepeat = ragged;
    noRepeat.repeat.clear();
    EXPECT_EQ(kp::broadcastSlice({4, 5}, noRepeat), (Shape{4, 5}));
}

TEST(SliceRange, BroadcastSliceRaisePositions) {
    struct Case { Shape shape; SliceRange w; const char* where; };
    const Case cases[] = {
        {{5}, win({{0, 2, 1, 3}, {0, 5, 1, 1}}), "BroadcastSlice:636"},   // broadcast dim with stop > 1
        {{5}, win({{1, 1, 1, 3}, {0, 5, 1, 1}}), "BroadcastSlice:636"},   // broadcast dim selecting nothing
        {{5}, win({{0, 1, 1, 1}, {3, 2, 1, 1}}), "BroadcastSlice:675"},   // aligned dim after a broadcast one
        {{2, 4, 5}, win({{3, 3, 1, 1}, {0, 5, 1, 1}}), "BroadcastSlice:724"},
        {{4, 5}, win({{2, 2, 1, 1}}), "BroadcastSlice:775"},
        {{5}, win({{4, 1, 1, 1}}), "BroadcastSlice:883"},
    };
    for (const Case& c : cases) EXPECT_EQ(raiseLine(c.shape, c.w), c.where) << c.w.toString();
}

TEST(SliceRange, ComposeSlices) {
    // Indices 2, 4, 6 of a 10-vector, then the 2nd and 3rd of them.
    EXPECT_EQ(kp::composeSlices({10}, win({{2, 8, 2, 1}}), win({{1, 3, 1, 1}})), win({{4, 8, 2, 1}}));
    // A single index of the intermediate part.
    EXPECT_EQ(kp::composeSlices({10}, win({{2, 8, 2, 1}}), win({{2, -1, 1, 3}})), win({{6, -1, 1, 3}}));
    // S dropped dimension 0 of a 4 x 5 matrix: W applies to the columns.
    EXPECT_EQ(kp::composeSlices({4, 5}, win({{1, -1, 1, 1}}), win({{1, 4, 2, 1}})),
              win({{1, -1, 1, 1}, {1, 4, 2, 1}}));
    // W longer than what S kept: the extra leading dimension broadcasts.
    EXPECT_EQ(kp::composeSlices({4, 5}, win({{1, -1, 1, 1}}), win({{0, 1, 1, 2}, {0, 5, 1, 1}})),
              win({{0, 1, 1, 2}, {1, -1, 1, 1}, {0, 5, 1, 1}}));
    // S kept one index of a dimension and W tiles it.
    EXPECT_EQ(kp::composeSlices({4, 5}, win({{2, 3, 1, 1}, {0, 5, 1, 1}}), win({{0, 3, 1, 1}, {1, 3, 1, 1}})),
              win({{2, 3, 1, 3}, {1, 3, 1, 1}}));
    // W shorter than the kept dimensions: the rest of S follows unchanged.
    EXPECT_EQ(kp::composeSlices({6, 5}, win({{0, 6, 2, 2}}), win({{1, 2, 1, 1}})),
              win({{2, 4, 2, 1}, {0, 5, 1, 1}}));
}

TEST(SliceRange, MatrixSlicesOf) {
    const std::vector<SliceRange> w = kp::matrixSlicesOf({2, 3, 4, 5});
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0], win({{0, -1, 1, 1}, {0, -1, 1, 1}, {0, 4, 1, 1}, {0, 5, 1, 1}}));
    EXPECT_EQ(w[1], win({{0, -1, 1, 1}, {1, -1, 1, 1}, {0, 4, 1, 1}, {0, 5, 1, 1}}));
    EXPECT_EQ(w[3], win({{1, -1, 1, 1}, {0, -1, 1, 1}, {0, 4, 1, 1}, {0, 5, 1, 1}}));
    EXPECT_EQ(w[5].start, (Shape{1, 2, 0, 0}));
    EXPECT_EQ(kp::matrixSlicesOf({4, 5}), std::vector<SliceRange>{SliceRange{}});
    EXPECT_EQ(kp::matrixSlicesOf({}), std::vector<SliceRange>{SliceRange{}});
    EXPECT_TRUE(kp::matrixSlicesOf({2, 0, 4, 5}).empty());
    EXPECT_EQ(kp::matrixSlicesOf({3, 2, 2}).size(), 3u);
}

// The part of a smaller operand that a window of the entity it broadcasts
// over reads, and which way that part runs in the window's matrix.
TEST(SliceRange, BroadcastOperandWindowAndAxes) {
    const Shape x = {2, 3, 4};
    const SliceRange matrix1 = win({{1, -1, 1, 1}, {0, 3, 1, 1}, {0, 4, 1, 1}});  // X[1, :, :], 3 x 4
    const SliceRange column = win({{0, -1, 1, 1}, {0, 3, 1, 1}, {2, -1, 1, 1}});  // X[0, :, 2], a [3]
    const SliceRange drop = win({{0, -1, 1, 1}, {0, -1, 1, 1}, {0, 4, 1, 1}});   // X[0, 0, :], a row
    struct Case {
        const char* what;
        Shape own;
        SliceRange window;
        SliceRange read;
        bool rows, cols;
    };
    const Case cases[] = {
        {"[4] along the columns", {4}, matrix1, win({{0, 4, 1, 1}}), false, true},
        {"[3, 4] is the whole matrix", {3, 4}, matrix1, win({{0, 3, 1, 1}, {0, 4, 1, 1}}), true, true},
        {"[3, 1] down the rows", {3, 1}, matrix1, win({{0, 3, 1, 1}, {0, -1, 1, 1}}), true, false},
        {"[1, 3, 1] down the rows", {1, 3, 1}, matrix1, win({{0, -1, 1, 1}, {0, 3, 1, 1}, {0, -1, 1, 1}}), true,
         false},
        {"[2, 1, 4] takes the leading index", {2, 1, 4}, matrix1,
         win({{1, -1, 1, 1}, {0, -1, 1, 1}, {0, 4, 1, 1}}), false, true},
        {"[2, 3, 1] takes the leading index", {2, 3, 1}, matrix1,
         win({{1, -1, 1, 1}, {0, 3, 1, 1}, {0, -1, 1, 1}}), true, false},
        {"[2, 1, 1] is one element", {2, 1, 1}, matrix1, win({{1, -1, 1, 1}, {0, -1, 1, 1}, {0, -1, 1, 1}}),
         false, false},
        {"[4] under a column of X", {4}, column, win({{2, -1, 1, 1}}), false, false},
        {"[3, 1] under a column of X", {3, 1}, column, win({{0, 3, 1, 1}, {0, -1, 1, 1}}), false, true},
        {"[4] under a row of X", {4}, drop, win({{0, 4, 1, 1}}), false, true},
        {"X's own shape keeps the window", x, matrix1, matrix1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kp::broadcastOperandWindow(x, c.window, c.own), c.read);
        const kp::BroadcastAxes axes = kp::broadcastAxesOf(x, c.window, c.own);
        EXPECT_TRUE(axes.known);
        EXPECT_EQ(axes.rows, c.rows);
        EXPECT_EQ(axes.cols, c.cols);
    }
    // The whole of a matrix: a [3] runs along the columns, a [2, 1] down
    // the rows; an empty window reads the operand whole.
    EXPECT_EQ(kp::broadcastOperandWindow({2, 3}, SliceRange{}, {3}), SliceRange{});
    EXPECT_TRUE(kp::broadcastAxesOf({2, 3}, SliceRange{}, {3}).cols);
    EXPECT_FALSE(kp::broadcastAxesOf({2, 3}, SliceRange{}, {3}).rows);
    EXPECT_TRUE(kp::broadcastAxesOf({2, 3}, SliceRange{}, {2, 1}).rows);
    // Three axes of several indices are no matrix; an operand that does
    // not broadcast is not laid out either.
    EXPECT_FALSE(kp::broadcastAxesOf(x, SliceRange{}, {4}).known);
    EXPECT_FALSE(kp::broadcastAxesOf(x, matrix1, {5}).known);
}

TEST(SliceRange, AdvanceIndex) {
    const Shape shape = {2, 3};
    SliceRange w = win({{0, -1, 1, 1}, {1, -1, 1, 1}});
    kp::advanceIndex(w, shape);
    EXPECT_EQ(w.start, (Shape{0, 2}));
    kp::advanceIndex(w, shape);
    EXPECT_EQ(w.start, (Shape{1, 0}));
    w.start = {1, 2};
    kp::advanceIndex(w, shape);
    EXPECT_EQ(w.start, (Shape{2, 0}));  // dimension 0 never wraps
    EXPECT_EQ(w.stop, (Shape{-1, -1}));

    // Walking a 2 x 2 x 3 shape visits every element in row-major order.
    SliceRange e = win({{0, -1, 1, 1}, {0, -1, 1, 1}, {0, -1, 1, 1}});
    std::vector<Shape> seen{e.start};
    for (int k = 1; k < 12; ++k) {
        kp::advanceIndex(e, {2, 2, 3});
        seen.push_back(e.start);
    }
    EXPECT_EQ(seen[3], (Shape{0, 1, 0}));
    EXPECT_EQ(seen[6], (Shape{1, 0, 0}));
    EXPECT_EQ(seen[11], (Shape{1, 1, 2}));

    SliceRange wrong = win({{0, -1, 1, 1}});
    kp::advanceIndex(wrong, {2, 3});  // rank mismatch: left alone
    EXPECT_EQ(wrong.start, (Shape{0}));
}

}  // namespace
