/*
 * Exercises how dense, sparse and builder storage hold, borrow, copy and hand over their arrays,
 * and how the Tensor handle switches between a dense and a sparse part. Conversions, sorting and
 * lookups are checked on small hand-made index lists, including unsorted and repeated ones.
 * Ownership is checked by comparing data pointers, or by writing to one tensor and reading
 * another. The last part covers the entry points that validate arrays supplied by a caller, and
 * the builder's capacity rules.
 */
#include "tensor/Tensor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A result that has not succeeded still carries a readable value, a dense 0 without dimensions.
// The default sparse tensor stores one explicit entry at index 0, so its nnz is 1 and not 0.
TEST(TensorStorage, DefaultsAndFreshResult) {
    Tensor t;
    ASSERT_TRUE(t.isDense());
    EXPECT_TRUE(t.isZeroDim());
    EXPECT_EQ(t.numel(), 1u);
    EXPECT_EQ(t.dense()->data()[0], 0.0);
    TensorResult r;
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.value.isDense());
    EXPECT_TRUE(r.value.isZeroDim());
    EXPECT_EQ(r.value.firstValue(), 0.0);
    SparseTensor s;
    EXPECT_EQ(s.nnz(), 1u);
    EXPECT_TRUE(s.isSorted());
    EXPECT_EQ(s.indexAt(0), 0u);
}

TEST(TensorStorage, DenseSparseRoundTrip) {
    // NaN compares unequal to 0, so it counts as a stored entry: indices 1 and 3 remain. It needs
    // isnan on the way back because NaN is not equal to itself.
    double v[4] = {0, 3, 0, kNaN};
    DenseTensor d(TensorShape(2, 2), v, true);
    SparseTensor s(d);
    ASSERT_EQ(s.nnz(), 2u);
    EXPECT_EQ(s.indexAt(0), 1u);
    EXPECT_EQ(s.indexAt(1), 3u);
    EXPECT_TRUE(s.isSorted());
    DenseTensor back(s);
    EXPECT_EQ(back.data()[0], 0.0);
    EXPECT_EQ(back.data()[1], 3.0);
    EXPECT_EQ(back.data()[2], 0.0);
    EXPECT_TRUE(std::isnan(back.data()[3]));

    double z[3] = {0, 0, 0};
    EXPECT_EQ(SparseTensor(DenseTensor(TensorShape(3), z, false)).nnz(), 0u);
}

TEST(TensorStorage, SortKeepsValuesWithIndices) {
    // Index 5 occurs twice, with values 1 and 3, so both the pairing of values with indices and
    // the rule for repeats can be observed.
    uint64_t idx[3] = {5, 2, 5};
    double val[3] = {1.0, 2.0, 3.0};
    SparseTensor s(TensorShape(10), 3, idx, val, true);
    EXPECT_FALSE(s.isSorted());
    // Converted before sorting, index 5 holds the later entry.
    EXPECT_EQ(DenseTensor(s).data()[5], 3.0);
    EXPECT_EQ(s.elementAt(5), 3.0);
    s.sortIndices();
    EXPECT_TRUE(s.isSorted());
    EXPECT_EQ(s.indexAt(0), 2u);
    EXPECT_EQ(s.valueAt(0), 2.0);
    EXPECT_EQ(s.indexAt(1), 5u);
    EXPECT_EQ(s.indexAt(2), 5u);
    // Only the sum is checked, 1 + 3, because the sort need not keep equal indices in their
    // earlier order.
    EXPECT_EQ(s.valueAt(1) + s.valueAt(2), 4.0);
    EXPECT_EQ(s.elementAt(2), 2.0);
    EXPECT_EQ(s.elementAt(5), s.valueAt(2)) << "the later of equal indices";
    EXPECT_EQ(s.elementAt(3), 0.0);
    EXPECT_EQ(s.elementAt(0), 0.0);
    EXPECT_EQ(s.elementAt(9), 0.0);
    // The first stored index not below 3 is the 5 at position 1. Nothing reaches 6, so the answer
    // is the entry count, 3.
    EXPECT_EQ(s.lowerBound(3, 0), 1u);
    EXPECT_EQ(s.lowerBound(6, 0), 3u);
    EXPECT_EQ(idx[0], 5u) << "a copied tensor must not reorder the caller's arrays";

    // A larger reversed list exercises the heap sort.
    std::vector<uint64_t> big(100);
    std::vector<double> bv(100);
    // Each value equals its index, so a value separated from its index by the sort would show.
    for (int i = 0; i < 100; ++i) big[i] = 99 - i, bv[i] = 99 - i;
    SparseTensor b(TensorShape(100), 100, big.data(), bv.data(), false);
    b.sortIndices();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(b.indexAt(i), uint64_t(i));
        ASSERT_EQ(b.valueAt(i), double(i));
    }
}

TEST(TensorStorage, AllocateRefusesExistingData) {
    double v[2] = {1, 2};
    DenseTensor d(TensorShape(2), v, false);
    EXPECT_FALSE(d.owns());
    // Memory already present, even if only borrowed, is not replaced; the pointer stays v.
    EXPECT_FALSE(d.allocate());
    EXPECT_EQ(d.data(), v);
    // A tensor built from a shape alone has no data until allocate() succeeds, so fill() and at()
    // come after it.
    DenseTensor e{TensorShape(3)};
    EXPECT_EQ(e.data(), nullptr);
    EXPECT_TRUE(e.allocate());
    e.fill(2.5);
    EXPECT_EQ(*e.at(2), 2.5);
    SparseTensor s{TensorShape(4)};
    EXPECT_TRUE(s.allocate(2));
    EXPECT_EQ(s.nnz(), 2u);
    // A second allocation is refused and must not alter the entry count either.
    EXPECT_FALSE(s.allocate(3));
    EXPECT_EQ(s.nnz(), 2u);
}

TEST(TensorStorage, BuilderGrowth) {
    SparseBuilder b;
    // One slot is kept free: 7 entries fit in a capacity of 8, and the eighth push doubles it to
    // 16.
    for (int i = 0; i < 7; ++i) b.push(i, i);
    EXPECT_EQ(b.capacity(), 8u);
    b.push(7, 7);
    EXPECT_EQ(b.capacity(), 16u);
    uint64_t idx[2] = {0, 2};
    double val[2] = {1, 2};
    // The shift is added to each appended index, so 0 and 2 arrive as 100 and 102.
    b.appendShifted(100, SparseTensor(TensorShape(3), 2, idx, val, false));
    EXPECT_EQ(b.count(), 10u);
    SparseTensor s(TensorShape(200), std::move(b));
    EXPECT_EQ(s.nnz(), 10u);
    EXPECT_EQ(s.indexAt(9), 102u);
    // The indices do ascend here, yet a tensor taken from a builder is not marked as sorted;
    // callers that need the mark must sort.
    EXPECT_FALSE(s.isSorted());
    // The move takes the arrays along and leaves the builder empty.
    EXPECT_EQ(b.count(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
    b.push(1, 1.0);  // an emptied builder grows again
    EXPECT_EQ(b.count(), 1u);
}

TEST(TensorStorage, HandleParts) {
    Tensor t;
    uint64_t idx[1] = {1};
    double val[1] = {4};
    t.setSparse(SparseTensor(TensorShape(3), 1, idx, val, true));
    EXPECT_FALSE(t.isDense());
    EXPECT_EQ(t.dense(), nullptr);
    // For sparse storage this is the first stored value, not element 0, which is an unstored 0
    // here.
    EXPECT_EQ(t.firstValue(), 4.0);
    EXPECT_EQ(t.elementAt(1), 4.0);
    t.toggleType();
    ASSERT_TRUE(t.isDense());
    EXPECT_EQ(t.sparse(), nullptr);
    EXPECT_EQ(t.dense()->data()[1], 4.0);
    Tensor c = t.clone();
    // Writing through the clone must not reach t, so the two may not share their array.
    c.dense()->data()[1] = 9;
    EXPECT_EQ(t.dense()->data()[1], 4.0);
    Tensor m(std::move(c));
    EXPECT_EQ(m.elementAt(1), 9.0);
    Tensor e(SparseTensor(TensorShape(1, 1)));
    // Without stored entries the first value falls back to 0.
    EXPECT_EQ(e.firstValue(), 0.0);
    t = std::move(e);  // a sparse source replaces the dense part
    EXPECT_FALSE(t.isDense());
    EXPECT_EQ(t.dimsVector(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(t.isMatrix());
}

TEST(TensorStorage, ViewBorrows) {
    double v[6] = {0, 1, 2, 3, 4, 5};
    // The temporary extent vector lives only until the end of this statement, whereas v is
    // borrowed and must outlive both t and the view.
    Tensor t = makeDenseTensor(1, std::vector<int>{6}.data(), v, false);
    Tensor view = t.viewAs(TensorShape(2, 3));
    EXPECT_EQ(view.dense()->data(), v);
    EXPECT_FALSE(view.dense()->owns());
    EXPECT_EQ(view.shape(), TensorShape(2, 3));
}

TEST(TensorStorage, CallerDataIsChecked) {
    // Indices are signed so that a negative one can be expressed and refused. The extents 65536
    // four times multiply to 2^64, which would wrap to 0 in 64 bits. A shape without dimensions
    // has the single index 0, and an extent of 0 has none. For {6, 6} the range error is reported
    // rather than the repeat.
    struct Case { std::vector<int> dims; std::vector<int64_t> idx; TensorInputCheck expect; };
    const std::vector<Case> cases = {
        {{2, 3}, {0, 5}, TensorInputCheck::Ok},
        {{2, 3}, {6}, TensorInputCheck::IndexOutOfRange},
        {{2, 3}, {-1}, TensorInputCheck::IndexOutOfRange},
        {{2, -3}, {0}, TensorInputCheck::NegativeSize},
        {{65536, 65536, 65536, 65536}, {0}, TensorInputCheck::TooManyElements},
        {{}, {0}, TensorInputCheck::Ok},
        {{}, {1}, TensorInputCheck::IndexOutOfRange},
        {{0}, {0}, TensorInputCheck::IndexOutOfRange},
        {{2, 3}, {5, 0, 3}, TensorInputCheck::Ok},
        {{2, 3}, {4, 4}, TensorInputCheck::RepeatedIndex},
        {{2, 3}, {1, 5, 0, 5}, TensorInputCheck::RepeatedIndex},
        {{2, 3}, {6, 6}, TensorInputCheck::IndexOutOfRange},
    };
    for (const Case& c : cases) {
        Tensor t;
        std::vector<double> vals(c.idx.size(), 1.0);
        EXPECT_EQ(makeSparseFromCaller(t, int(c.dims.size()), c.dims.data(), int64_t(c.idx.size()), c.idx.data(),
                                       vals.data()),
                  c.expect);
        // A new Tensor is dense, so a sparse handle afterwards proves that the call replaced it.
        EXPECT_EQ(t.isDense(), c.expect != TensorInputCheck::Ok) << "the handle changes only on success";
    }
    Tensor t;
    const int d[2] = {2, 2};
    const int64_t one[1] = {0};
    const double v1[1] = {1};
    // A negative entry count and a negative number of dimensions share one code.
    EXPECT_EQ(makeSparseFromCaller(t, 2, d, -1, one, v1), TensorInputCheck::NegativeSize);
    EXPECT_EQ(makeSparseFromCaller(t, -1, d, 1, one, v1), TensorInputCheck::NegativeSize);
    EXPECT_EQ(makeSparseFromCaller(t, 2, d, 1, nullptr, v1), TensorInputCheck::NullPointer);
    const double dv[4] = {1, 2, 3, 4};
    ASSERT_EQ(makeDenseFromCaller(t, 2, d, dv), TensorInputCheck::Ok);
    EXPECT_EQ(t.elementAt(3), 4.0);
    // The caller's array is copied, not borrowed.
    EXPECT_NE(t.dense()->data(), dv);
    EXPECT_EQ(makeDenseFromCaller(t, 2, nullptr, dv), TensorInputCheck::NullPointer);
    const int neg[1] = {-2};
    EXPECT_EQ(makeDenseFromCaller(t, 1, neg, dv), TensorInputCheck::NegativeSize);
}

// Against a brute-force pair search over random index lists, sorted and not.
TEST(TensorStorage, RepeatedIndicesAreFoundInAnyOrder) {
    std::mt19937 rng(5);
    for (int rep = 0; rep < 200; ++rep) {
        std::uniform_int_distribution<int64_t> pick(0, 40);
        // Lengths run from 0 to 11, so empty and one-element lists, which cannot hold a repeat,
        // are covered too.
        std::vector<int64_t> idx(static_cast<size_t>(rep % 12));
        for (int64_t& i : idx) i = pick(rng);
        if (rep % 3 == 0) std::sort(idx.begin(), idx.end());
        bool expect = false;
        for (size_t a = 0; a < idx.size(); ++a)
            for (size_t b = a + 1; b < idx.size(); ++b) expect |= idx[a] == idx[b];
        const std::vector<int64_t> copy = idx;
        EXPECT_EQ(hasRepeatedIndex(int64_t(idx.size()), idx.data()), expect);
        EXPECT_EQ(idx, copy) << "the caller's indices are not reordered";
    }
}

TEST(TensorStorage, BuilderRoomAndTruncationKeepTheEntries) {
    SparseBuilder b;
    b.reserve(100);
    EXPECT_EQ(b.capacity(), 101u) << "room for 100 entries and the free slot";
    for (uint64_t k = 0; k < 3; ++k) b.push(10 * k, double(k) + 0.5);
    b.reserve(50);
    EXPECT_EQ(b.capacity(), 101u) << "never smaller";
    // Three entries plus the free slot make 4; the next push has to grow the array again without
    // losing them.
    b.shrinkToFit();
    EXPECT_EQ(b.capacity(), 4u);
    b.push(30, 3.5);
    SparseTensor t(TensorShape(40), std::move(b));
    ASSERT_EQ(t.nnz(), 4u);
    // A limit above the entry count is ignored; a lower one keeps the first entries in stored
    // order.
    t.truncate(9);
    EXPECT_EQ(t.nnz(), 4u) << "nothing to drop";
    t.truncate(2);
    ASSERT_EQ(t.nnz(), 2u);
    EXPECT_EQ(t.indexAt(1), 10u);
    EXPECT_EQ(t.valueAt(1), 1.5);
    t.truncate(0);
    EXPECT_EQ(t.nnz(), 0u);
}

}  // namespace
