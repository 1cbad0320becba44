/*
 * Checks the operations that move or select elements without computing new values: reshape, slice,
 * transpose and reversal, plus the cursor that walks the positions of a slice. Many inputs hold
 * their own flat index as value, so a result shows where each element was read from. Slices and
 * transposes run on a dense and a sparse form of the same data, and elements() reads both back as
 * dense for comparison, while entries() exposes the stored sparse order. The cursor is tested
 * alone, first on a hand-worked slice, then against a plain walk over random ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tensor/SliceCursor.h"
#include "tensor/Tensor.h"
#include "tests/tensor/TensorTestUtil.h"

namespace {

using namespace tensor_test;
using Entries = std::vector<std::pair<uint64_t, double>>;

std::vector<double> iota(int n) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) v[i] = i;
    return v;
}

// The flat index survives a reshape: entry 4 is (1, 1) in [2, 3] and (2, 0) in [3, 2]. A shape
// with another element count is refused and the old shape stays.
TEST(TensorRearrange, ReshapeKeepsData) {
    Tensor t = dense({2, 3}, iota(6));
    const double* before = t.dense()->data();
    EXPECT_TRUE(t.reshape(TensorShape(3, 2)));
    EXPECT_TRUE(t.reshape(TensorShape(6)));
    EXPECT_EQ(t.dense()->data(), before);
    EXPECT_FALSE(t.reshape(TensorShape(4)));
    EXPECT_EQ(t.shape(), TensorShape(6));
    Tensor s = sparse({2, 3}, {4}, {1});
    EXPECT_TRUE(s.reshape(TensorShape(3, 2)));
    EXPECT_EQ(s.sparse()->indexAt(0), 4u);
}

TEST(TensorRearrange, SliceDenseAndSparse) {
    // A stop of -1 takes the single coordinate start and drops the axis, so 1:-1:1 gives [3] and
    // not [1, 3]. A stop past the extent is clamped: 3:100:5 on 4 rows selects row 3 alone. A
    // start past the extent with an ordinary stop gives zero rows, not an error.
    struct Case { int start, stop, step; std::vector<int> shape; std::vector<double> values; };
    const std::vector<Case> cases = {
        {0, 4, 2, {2, 3}, {0, 1, 2, 6, 7, 8}},
        {1, -1, 1, {3}, {3, 4, 5}},
        {3, 100, 5, {1, 3}, {9, 10, 11}},
        {5, 9, 1, {0, 3}, {}},
    };
    for (const Case& c : cases) {
        Tensor d = dense({4, 3}, iota(12));
        Tensor s = d.clone();
        s.toggleType();
        for (const Tensor* t : {&d, &s}) {
            TensorResult r = t->slice(1, &c.start, &c.stop, &c.step);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.value.isDense(), t->isDense());
            EXPECT_EQ(r.value.dimsVector(), c.shape);
            // Element 0 of the source is a stored 0 only in the dense form.
            EXPECT_EQ(elements(r.value), c.values) << c.start << ":" << c.stop << ":" << c.step;
        }
    }
    const int start = 0, stop = 4, zero = 0;
    EXPECT_FALSE(dense({4, 3}, iota(12)).slice(1, &start, &stop, &zero).ok);
    const int far = 4, drop = -1, one = 1;
    EXPECT_FALSE(dense({4, 3}, iota(12)).slice(1, &far, &drop, &one).ok) << "dropped axis beyond its extent";
}

TEST(TensorRearrange, SparseSliceGathersOnlySlicePositions) {
    // Index 6 is (2, 0) on selected row 2 and becomes (1, 0) = 3 in the [2, 3] result. Index 4 is
    // (1, 1), on a row the step skips.
    Tensor s = sparse({4, 3}, {6, 4}, {60, 40});
    const int start = 0, stop = 4, step = 2;
    TensorResult r = s.slice(1, &start, &stop, &step);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.dimsVector(), (std::vector<int>{2, 3}));
    EXPECT_EQ(entries(r.value), (Entries{{3, 60}}));
    // A stored 0 on a slice position is left out.
    r = sparse({4, 3}, {0, 1}, {0.0, 5}).slice(1, &start, &stop, &step);
    EXPECT_EQ(entries(r.value), (Entries{{1, 5}}));
    // Strided slices on both axes of a larger random tensor agree with the dense form.
    std::mt19937 rng(3);
    Tensor big = randomTensor(rng, {7, 9, 5}, 0.2, true);
    Tensor bigDense(DenseTensor(*big.sparse()));
    // Axis 0 selects 1, 3, 5 and axis 1 selects 2, 5, 8; the last axis is fixed at 0 and dropped,
    // hence [3, 3].
    const int starts[3] = {1, 2, 0}, stops[3] = {7, 9, -1}, steps[3] = {2, 3, 1};
    TensorResult rs = big.slice(3, starts, stops, steps), rd = bigDense.slice(3, starts, stops, steps);
    ASSERT_TRUE(rs.ok && rd.ok);
    EXPECT_EQ(rs.value.dimsVector(), (std::vector<int>{3, 3}));
    EXPECT_EQ(elements(rs.value), elements(rd.value));
    // Strictly rising indices show that the result is ordered although the source entries were
    // shuffled.
    const auto e = entries(rs.value);
    for (size_t k = 1; k < e.size(); ++k) EXPECT_LT(e[k - 1].first, e[k].first);
}

TEST(TensorRearrange, SliceOfZeroDimIsCopy) {
    Tensor t = dense({}, {4.5});
    TensorResult r = t.slice(0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.value.isZeroDim());
    EXPECT_EQ(r.value.firstValue(), 4.5);
}

TEST(TensorRearrange, Transpose) {
    Tensor t = dense({2, 3}, iota(6));
    Tensor tt = t.transpose();
    EXPECT_EQ(tt.dimsVector(), (std::vector<int>{3, 2}));
    EXPECT_EQ(elements(tt), (std::vector<double>{0, 3, 1, 4, 2, 5}));
    Tensor s = t.clone();
    s.toggleType();
    Tensor st = s.transpose();
    EXPECT_FALSE(st.isDense());
    EXPECT_EQ(elements(st), elements(tt));
    // (i, j, k) -> (k, j, i) in both forms.
    Tensor c = dense({2, 3, 4}, iota(24));
    Tensor cs = c.clone();
    cs.toggleType();
    Tensor ct = c.transpose(), cst = cs.transpose();
    EXPECT_EQ(ct.dimsVector(), (std::vector<int>{4, 3, 2}));
    // Source strides are 12, 4, 1 and result strides 6, 2, 1: (1, 0, 2) is read at 14 and lands at
    // 13.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(ct.elementAt(k * 6 + j * 2 + i), i * 12 + j * 4 + k);
                EXPECT_EQ(cst.elementAt(k * 6 + j * 2 + i), i * 12 + j * 4 + k);
            }
}

TEST(TensorRearrange, Reversal) {
    // Index i moves to 4 - i, so 10 goes from 1 to 3. The entry order is reversed too, which keeps
    // a sorted tensor sorted.
    Tensor s = sparse({5}, {1, 3}, {10, 30});
    s.sparse()->sortIndices();
    s.reverseElements();
    EXPECT_EQ(entries(s), (Entries{{1, 30}, {3, 10}}));
    EXPECT_TRUE(s.sparse()->isSorted());
    Tensor d = dense({2, 2}, {1, 2, 3, 4});
    d.reverseElements();
    EXPECT_EQ(elements(d), (std::vector<double>{4, 3, 2, 1}));
}

TEST(SliceCursor, WalksAndSeeks) {
    const TensorShape shape(4, 5);
    // Rows 1 and 3 with columns 0, 2 and 4: the rows begin at flat 5 and 15.
    const int starts[2] = {1, 0}, stops[2] = {4, 5}, steps[2] = {2, 2};
    SliceCursor c(shape, 2, starts, stops, steps);
    std::vector<uint64_t> src, res;
    while (c.next()) src.push_back(c.sourceIndex()), res.push_back(c.resultIndex());
    EXPECT_EQ(src, (std::vector<uint64_t>{5, 7, 9, 15, 17, 19}));
    EXPECT_EQ(res, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    SliceCursor s(shape, 2, starts, stops, steps);
    ASSERT_TRUE(s.next());
    EXPECT_TRUE(s.seekAfter(7));
    EXPECT_EQ(s.sourceIndex(), 9u);
    // The given index need not lie on the slice: 10 leads to 15. A seek may also go backwards, as
    // the call with 0 does.
    EXPECT_TRUE(s.seekAfter(10));
    EXPECT_EQ(s.sourceIndex(), 15u);
    EXPECT_TRUE(s.seekAfter(0));
    EXPECT_EQ(s.sourceIndex(), 5u);
    EXPECT_FALSE(s.seekAfter(19));
    // Against a brute-force walk, for every index of random slices.
    std::mt19937 rng(9);
    for (int rep = 0; rep < 40; ++rep) {
        const TensorShape sh({int(rng() % 4) + 1, int(rng() % 5) + 1, int(rng() % 4) + 1});
        int st[3], sp[3], stp[3];
        for (int k = 0; k < 3; ++k) {
            st[k] = int(rng() % sh.dim(k));
            // A stop at or below start makes the slice empty; one above the extent tests clamping.
            sp[k] = rng() % 4 == 0 ? -1 : int(rng() % (sh.dim(k) + 2));
            stp[k] = int(rng() % 3) + 1;
        }
        std::vector<uint64_t> all;
        SliceCursor walk(sh, 3, st, sp, stp);
        while (walk.next()) all.push_back(walk.sourceIndex());
        for (uint64_t a = 0; a < sh.numel(); ++a) {
            SliceCursor seek(sh, 3, st, sp, stp);
            // An empty slice has no position to seek from, so the remaining indices are skipped.
            if (!seek.next()) break;
            // The binary search relies on the walk yielding source indices in ascending order.
            const auto want = std::upper_bound(all.begin(), all.end(), a);
            const bool found = seek.seekAfter(a);
            ASSERT_EQ(found, want != all.end()) << sh.toString() << " after " << a;
            if (found) { ASSERT_EQ(seek.sourceIndex(), *want) << sh.toString() << " after " << a; }
        }
    }
    // Null arrays keep the whole axis.
    SliceCursor whole(shape, 2, nullptr, nullptr, nullptr);
    int n = 0;
    while (whole.next()) ++n;
    EXPECT_EQ(n, 20);
}

}  // namespace
