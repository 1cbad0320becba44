/*
 * Checks how a slicing window over an n-dimensional shape turns into element numbers, in two
 * orders. One result lists row-major numbers. The other gives storage ranges, where the last two
 * dimensions form matrices stored column by column and the leading ones stay row-major. Small
 * windows are compared with literal results, and full-rank windows without repeats with a nested
 * loop over a direct index formula, after which the row-major numbers are mapped to storage to tie
 * both results together.
 */
#include "CAS/storage/SliceIndices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using kp::IndexRangeList;
using kp::SliceRange;
using Shape = std::vector<int>;

// A negative stop selects the single index start. Otherwise the indices run from start up to but
// not including stop, and repeat lists selected elements again.
struct Dim { int start, stop, step, repeat; };

// The first entry belongs to the outermost dimension, and a window may have fewer entries than the
// shape has dimensions.
SliceRange win(std::initializer_list<Dim> dims) {
    SliceRange w;
    for (const Dim& d : dims) w.push(d.start, d.stop, d.step, d.repeat);
    return w;
}

TEST(SliceIndices, ShapeArithmetic) {
    // The size is the product of the dimensions. An empty shape is a scalar with one element,
    // while a zero or negative dimension and an overflowing product all give 0.
    EXPECT_EQ(kp::shapeSize({3, 4}), 12u);
    EXPECT_EQ(kp::shapeSize({3, 0}), 0u);
    EXPECT_EQ(kp::shapeSize({3, -2}), 0u);
    EXPECT_EQ(kp::shapeSize({}), 1u);
    EXPECT_EQ(kp::shapeSize({1 << 30, 1 << 30, 1 << 30}), 0u);  // 2^90 overflows

    // Each stride is the product of the later dimensions: 3 * 4 = 12, then 4, then 1. A zero
    // dimension therefore clears only the strides before it.
    EXPECT_EQ(kp::rowMajorStrides({2, 3, 4}), (std::vector<std::uint64_t>{12, 4, 1}));
    EXPECT_EQ(kp::rowMajorStrides({2, 0, 4}), (std::vector<std::uint64_t>{0, 4, 1}));
    EXPECT_TRUE(kp::rowMajorStrides({}).empty());

    // The sum is 1 * 12 + 2 * 4 + 3 = 23. Indices left out at the end count as 0, and one negative
    // index makes the whole result 0.
    EXPECT_EQ(kp::flatIndexOf({2, 3, 4}, {1, 2, 3}), 23u);
    EXPECT_EQ(kp::flatIndexOf({2, 3, 4}, {1}), 12u);
    EXPECT_EQ(kp::flatIndexOf({2, 3, 4}, {1, -1}), 0u);
    EXPECT_EQ(kp::unravelIndex({2, 3, 4}, 23), (Shape{1, 2, 3}));
    EXPECT_EQ(kp::unravelIndex({2, 3, 4}, 13), (Shape{1, 0, 1}));
    for (int f = 0; f < 24; ++f) EXPECT_EQ(kp::flatIndexOf({2, 3, 4}, kp::unravelIndex({2, 3, 4}, f)), unsigned(f));

    // Only a two-dimensional shape keeps its index as row and column. Other ranks use the flat
    // number as the row with column 0, and a negative index or a zero dimension leads to (0, 0).
    EXPECT_EQ(kp::toMatrixIndex({3, 4}, {2, 1}), std::make_pair(2, 1));
    EXPECT_EQ(kp::toMatrixIndex({2, 3, 4}, {1, 2, 3}), std::make_pair(23, 0));
    EXPECT_EQ(kp::toMatrixIndex({5}, {4}), std::make_pair(4, 0));
    EXPECT_EQ(kp::toMatrixIndex({2, 3, 4}, {1, -2, 3}), std::make_pair(0, 0));
    EXPECT_EQ(kp::toMatrixIndex({2, 0, 4}, {1, 0, 0}), std::make_pair(0, 0));
}

TEST(SliceIndices, RowMajorIndices) {
    struct Case { Shape shape; SliceRange w; std::vector<int> out; };
    // In the second case rows 0 and 2 of column 1 give 0 * 4 + 1 = 1 and 2 * 4 + 1 = 9. A repeat
    // on the last dimension doubles each element in place, so column 2 of a 2 x 3 shape gives 2,
    // 2, 5, 5.
    const Case cases[] = {
        {{3, 4}, win({{1, -1, 1, 1}}), {4, 5, 6, 7}},
        {{3, 4}, win({{0, 3, 2, 1}, {1, 2, 1, 1}}), {1, 9}},
        {{3}, win({{0, 2, 1, 2}}), {0, 1, 0, 1}},
        {{2, 3}, SliceRange{}, {0, 1, 2, 3, 4, 5}},
        {{2, 3}, win({{0, 2, 1, 1}, {2, -1, 1, 2}}), {2, 2, 5, 5}},
        {{1, 3}, win({{0, 2, 1, 1}, {0, 3, 2, 1}}), {0, 2, 0, 2}},  // broadcast leading dimension
        {{2, 3}, win({{0, 2, 1, 1}, {0, 3, 0, 1}}), {}},             // a zero step selects nothing
        {{}, win({{0, 3, 1, 1}}), {0, 0, 0}},                        // a scalar seen through a window
        {{}, SliceRange{}, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(kp::sliceIndices(c.shape, c.w), c.out) << c.w.toString();
}

TEST(SliceIndices, StorageRangesOfWorkedCases) {
    struct Case { Shape shape; SliceRange w; IndexRangeList out; };
    // In the first case column 1 starts at storage index 3, so rows 0 and 2 are 3 and 5. With the
    // rows of a 2 x 3 shape repeated, each column is listed twice: 0 1, 0 1, 2 3, 2 3, 4 5, 4 5.
    // Joining what touches gives {0, 2}, {0, 4}, {2, 6}, {4, 6}.
    const Case cases[] = {
        {{3, 4}, win({{0, 3, 2, 1}, {1, 2, 1, 1}}), {{3, 4}, {5, 6}}},
        {{2, 3, 4}, win({{1, -1, 1, 1}}), {{12, 24}}},
        {{5}, win({{1, 4, 1, 2}}), {{1, 4}, {1, 4}}},
        {{5}, win({{1, 4, 2, 1}}), {{1, 2}, {3, 4}}},
        {{2, 3}, win({{0, 2, 1, 2}, {0, 3, 1, 1}}), {{0, 2}, {0, 4}, {2, 6}, {4, 6}}},
        {{3, 4}, SliceRange{}, {{0, 12}}},
        {{3, 0}, SliceRange{}, {{0, 0}}},  // not normalised
        {{}, SliceRange{}, {{0, 1}}},
        {{3, 4}, win({{1, 3, 1, 1}}), {{1, 3}, {4, 6}, {7, 9}, {10, 12}}},  // rows 1-2 of every column
        {{1, 4}, win({{0, 1, 1, 1}, {1, 3, 1, 1}}), {{1, 3}}},
        {{3, 1}, win({{0, 3, 2, 1}, {0, 1, 1, 1}}), {{0, 1}, {2, 3}}},
        {{2, 3}, win({{0, 2, 1, 1}, {1, 3, 1, 2}}), {{2, 6}, {2, 6}}},
        {{}, win({{0, 3, 1, 1}}), {{0, 1}, {0, 1}, {0, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(kp::sliceToRanges(c.shape, c.w), c.out) << c.w.toString();
}

// The storage layout computed directly: leading dimensions row-major over
// the full shape, each trailing matrix column by column.
std::uint64_t storageIndex(const Shape& shape, const Shape& idx) {
    const std::size_t n = shape.size();
    std::uint64_t s = 0;
    for (std::size_t k = 0; k + 2 < n; ++k) {
        std::uint64_t stride = 1;
        for (std::size_t m = k + 1; m < n; ++m) stride *= static_cast<std::uint64_t>(shape[m]);
        s += static_cast<std::uint64_t>(idx[k]) * stride;
    }
    return s + static_cast<std::uint64_t>(idx[n - 2]) + static_cast<std::uint64_t>(idx[n - 1]) * shape[n - 2];
}

// The repeat is ignored, so this model fits only windows whose repeats are 1. The step must be
// positive, or the loop would not end.
std::vector<int> selected(const SliceRange& w, std::size_t d) {
    if (w.stop[d] < 0) return {w.start[d]};
    std::vector<int> v;
    for (int c = w.start[d]; c < w.stop[d]; c += w.step[d]) v.push_back(c);
    return v;
}

// Storage indices of a full-rank window without repeats, in storage order:
// leading selections nested in order, then the matrix columns, then rows.
std::vector<std::uint64_t> expectedStorage(const Shape& shape, const SliceRange& w) {
    const std::size_t n = shape.size();
    std::vector<std::uint64_t> out;
    Shape idx(n, 0);
    // The lambda calls itself, so it needs a std::function that it can capture by reference. All
    // levels write into the same idx, each setting its own dimension before going deeper.
    std::function<void(std::size_t)> lead = [&](std::size_t d) {
        if (d + 2 == n) {
            // Columns form the outer loop because the elements of one column lie next to each
            // other in storage.
            for (int c : selected(w, n - 1))
                for (int r : selected(w, n - 2)) {
                    idx[n - 2] = r;
                    idx[n - 1] = c;
                    out.push_back(storageIndex(shape, idx));
                }
            return;
        }
        for (int i : selected(w, d)) {
            idx[d] = i;
            lead(d + 1);
        }
    };
    lead(0);
    return out;
}

TEST(SliceIndices, NdStorageLayoutAgainstDirectIndex) {
    struct Case { Shape shape; SliceRange w; };
    const Case cases[] = {
        {{3, 4, 5}, win({{0, 3, 1, 1}, {0, 4, 1, 1}, {0, 5, 1, 1}})},
        {{3, 4, 5}, win({{1, 3, 1, 1}, {1, 4, 2, 1}, {0, 5, 2, 1}})},
        {{3, 4, 5}, win({{2, -1, 1, 1}, {0, 4, 1, 1}, {3, -1, 1, 1}})},
        {{3, 4, 5}, win({{0, 3, 2, 1}, {2, -1, 1, 1}, {1, 4, 1, 1}})},
        {{3, 4, 5}, win({{1, 2, 1, 1}, {3, 4, 1, 1}, {4, 5, 1, 1}})},
        {{2, 3, 4, 5}, win({{0, 2, 1, 1}, {0, 3, 1, 1}, {0, 4, 1, 1}, {0, 5, 1, 1}})},
        {{2, 3, 4, 5}, win({{1, -1, 1, 1}, {0, 3, 2, 1}, {1, -1, 1, 1}, {0, 5, 2, 1}})},
        {{2, 3, 4, 5}, win({{0, 2, 1, 1}, {2, -1, 1, 1}, {1, 4, 2, 1}, {2, 4, 1, 1}})},
        {{2, 3, 4, 5}, win({{1, 2, 1, 1}, {1, 3, 1, 1}, {0, 4, 3, 1}, {4, -1, 1, 1}})},
        {{3, 2, 2, 3}, win({{0, 3, 2, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {0, 3, 1, 1}})},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint64_t> want = expectedStorage(c.shape, c.w);
        const IndexRangeList got = kp::sliceToRanges(c.shape, c.w);
        // Expanding the ranges compares the elements and their order, but not where the ranges are
        // cut.
        EXPECT_EQ(kp::expandRanges(got), want) << c.w.toString();

        // The same elements reached through the row-major numbers.
        std::vector<std::uint64_t> viaRowMajor;
        for (int f : kp::sliceIndices(c.shape, c.w))
            viaRowMajor.push_back(storageIndex(c.shape, kp::unravelIndex(c.shape, f)));
        std::vector<std::uint64_t> sortedWant = want;
        // The two results visit the elements in different orders, row by row and column by column,
        // so only the sorted lists can be equal.
        std::sort(viaRowMajor.begin(), viaRowMajor.end());
        std::sort(sortedWant.begin(), sortedWant.end());
        EXPECT_EQ(viaRowMajor, sortedWant) << c.w.toString();
    }
}

// The first dimension has the stride 3 * 4 * 5 = 60, so index 1 covers 60 to 120. A second index
// of 2 adds 2 * 20 and leaves the one matrix from 100 to 120.
TEST(SliceIndices, NdWindowsShorterThanTheShapeTakeWholeBlocks) {
    // One leading index of a 4-d entity: its 3 x 4 x 5 block is contiguous.
    EXPECT_EQ(kp::sliceToRanges({2, 3, 4, 5}, win({{1, -1, 1, 1}})), (IndexRangeList{{60, 120}}));
    // Two leading indices: one matrix.
    EXPECT_EQ(kp::sliceToRanges({2, 3, 4, 5}, win({{1, -1, 1, 1}, {2, -1, 1, 1}})), (IndexRangeList{{100, 120}}));
    // Leading selection of two matrices of a 3-d entity, joined.
    EXPECT_EQ(kp::sliceToRanges({3, 4, 5}, win({{1, 3, 1, 1}})), (IndexRangeList{{20, 60}}));
    // In row-major numbers the block starts at 1 * 12 + 2 * 4 = 20 and spans the whole last
    // dimension.
    EXPECT_EQ(kp::sliceIndices({2, 3, 4}, win({{1, -1, 1, 1}, {2, -1, 1, 1}})), (std::vector<int>{20, 21, 22, 23}));
}

TEST(SliceIndices, RepeatsInLeadingAndBroadcastDimensions) {
    // A repeated leading dimension lists its matrices again.
    EXPECT_EQ(kp::sliceToRanges({2, 3, 4}, win({{1, 2, 1, 2}, {0, 3, 1, 1}, {0, 4, 1, 1}})),
              (IndexRangeList{{12, 24}, {12, 24}}));
    // A broadcast leading dimension (size 1) repeats its one matrix per index.
    EXPECT_EQ(kp::sliceToRanges({1, 2, 3}, win({{0, 3, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 1}})),
              (IndexRangeList{{0, 6}, {0, 6}, {0, 6}}));
    // The column repeat tiles the whole selection; the row repeat each column.
    EXPECT_EQ(kp::expandRanges(kp::sliceToRanges({2, 2}, win({{0, 2, 1, 1}, {0, 2, 1, 2}}))),
              (std::vector<std::uint64_t>{0, 1, 2, 3, 0, 1, 2, 3}));
    // Column 0 holds 0 and 1, column 1 holds 2 and 3. The row repeat doubles each column before
    // moving to the next, while the column repeat above starts over only after both columns.
    EXPECT_EQ(kp::expandRanges(kp::sliceToRanges({2, 2}, win({{0, 2, 1, 2}, {0, 2, 1, 1}}))),
              (std::vector<std::uint64_t>{0, 1, 0, 1, 2, 3, 2, 3}));
    // A one-dimensional window on a matrix repeats every element in place.
    EXPECT_EQ(kp::expandRanges(kp::sliceToRanges({2, 2}, win({{0, 2, 1, 2}}))),
              (std::vector<std::uint64_t>{0, 0, 1, 1, 2, 2, 3, 3}));
}

}  // namespace
