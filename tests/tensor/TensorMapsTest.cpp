/*
 * Checks functions applied to the elements of one tensor: named maps such as exp and huber, the
 * general map and fold with a caller's function, and the totals sum, trace and entryCount. Much of
 * it concerns the implicit zeros of sparse tensors, which a map must transform as well and a fold
 * may pass over in runs. A callback reports failure by returning false, and the whole operation
 * then fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tensor/Tensor.h"
#include "tests/tensor/TensorTestUtil.h"

namespace {

using namespace tensor_test;
using Entries = std::vector<std::pair<uint64_t, double>>;

TEST(TensorMaps, SparseMapStaysSparse) {
    Tensor s = sparse({2, 2}, {2}, {1.0});
    Tensor e = s.exp();
    ASSERT_FALSE(e.isDense());
    // exp(0) is 1, so the three positions that were not stored become entries and the sparse
    // result is full.
    EXPECT_EQ(e.sparse()->nnz(), 4u);
    EXPECT_EQ(elements(e), (std::vector<double>{1, 1, std::exp(1.0), 1}));
    Tensor a = sparse({2, 2}, {2}, {-3.0}).abs();
    EXPECT_EQ(entries(a), (Entries{{2, 3.0}}));
    // Entries mapped to 0 are dropped.
    EXPECT_EQ(sparse({3}, {0, 2}, {1.0, -2.0}).xLogX().sparse()->nnz(), 0u);
}

TEST(TensorMaps, NamedFunctions) {
    Tensor d = dense({4}, {-2, -0.5, 0.5, 4});
    auto at = [](const Tensor& t, int i) { return t.elementAt(i); };
    EXPECT_EQ(at(d.abs(), 0), 2);
    EXPECT_EQ(at(d.negate(), 3), -4);
    EXPECT_EQ(at(d.reciprocal(), 3), 0.25);
    // A NaN made by a map stays in the result, unlike in the element-wise arithmetic, where it
    // becomes 0.
    EXPECT_TRUE(std::isnan(at(d.sqrt(), 0)));
    EXPECT_EQ(at(d.sqrt(), 3), 2);
    EXPECT_DOUBLE_EQ(at(d.log(), 3), std::log(4.0));
    EXPECT_DOUBLE_EQ(at(d.negLog(), 3), -std::log(4.0));
    EXPECT_DOUBLE_EQ(at(d.logistic(), 0), std::log(std::exp(-2.0) + 1));
    // Negative input gives 0 rather than the NaN of its logarithm.
    EXPECT_EQ(at(d.xLogX(), 0), 0);
    EXPECT_DOUBLE_EQ(at(d.xLogX(), 3), 4 * std::log(4.0));
    // Beyond 1 the value is |x| - 0.5, so -2 gives 1.5; within it, it is x * x / 2, so -0.5 gives
    // 0.125.
    EXPECT_EQ(at(d.huber(), 0), 1.5);
    EXPECT_EQ(at(d.huber(), 1), 0.125);
    // This is (1 - x) squared below 1, so -2 gives 9, and 0 from there on, as for 4.
    EXPECT_EQ(at(d.squaredHinge(), 0), 9);
    EXPECT_EQ(at(d.squaredHinge(), 3), 0);
}

TEST(TensorMaps, FailingMapKeepsDefault) {
    auto failNeg = [](double& out, double x) {
        out = x;
        return x >= 0;
    };
    TensorResult r = dense({2}, {1, -1}).map(failNeg);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.value.isZeroDim());
    r = sparse({3}, {1}, {-1}).map(failNeg);
    EXPECT_FALSE(r.ok);
    // The image of the implicit zeros is computed too.
    r = sparse({3}, {1}, {1}).map([](double& out, double x) { out = x; return x != 0; });
    EXPECT_FALSE(r.ok);
    // The only position is stored, so the function never sees a 0 and cannot fail on it.
    r = sparse({1}, {0}, {1}).map([](double& out, double x) { out = x; return x != 0; });
    EXPECT_TRUE(r.ok) << "no implicit zero to map when every position is stored";
}

TEST(TensorMaps, DuplicatedIndicesDoNotOverrunTheMap) {
    // Two entries at index 1 of a [3] tensor: the map of 0 fills the other positions.
    Tensor s = sparse({3}, {1, 1}, {2, 2});
    // Two entries occupy only one position, so two positions are left for the image of 0, not 3 -
    // 2 = 1. The repeated index yields 2 + 1 = 3 once, not a sum.
    TensorResult r = s.map([](double& out, double x) { out = x + 1; return true; });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(elements(r.value), (std::vector<double>{1, 3, 1}));
}

TEST(TensorMaps, SumTraceEntryCount) {
    EXPECT_EQ(Tensor().sum(), 0.0);
    // A zero-dimensional tensor sums to 0 even when it was given a value.
    EXPECT_EQ(dense({}, {5}).sum(), 0.0);
    EXPECT_EQ(dense({2, 2}, {1, 2, 3, 4}).sum(), 10.0);
    EXPECT_EQ(dense({2, 2}, {1, 2, 3, 4}).entryCount(), 4u);
    // Entries that share an index both count, in the sum as well as in entryCount.
    EXPECT_EQ(sparse({5}, {1, 1}, {1, 2}).sum(), 3.0);
    EXPECT_EQ(sparse({5}, {1, 1}, {1, 2}).entryCount(), 2u);
    EXPECT_EQ(dense({2, 3}, {1, 1, 1, 1, 1, 1}).trace(), 0.0);
    EXPECT_EQ(dense({2, 2}, {1, 2, 3, 4}).trace(), 5.0);
    // Index 4 of a 3 x 3 matrix is (1, 1) and counts; index 5 is (1, 2) and does not.
    EXPECT_EQ(sparse({3, 3}, {4, 5}, {2, 7}).trace(), 2.0);
}

TEST(TensorMaps, DenseSumCountsIn64Bits) {
    // A borrowed view reports 2^31 + 1 elements without allocating them: the
    // count must not wrap (only entryCount is asked, the data is never read).
    std::vector<double> one(1, 1.0);
    const int dims[2] = {1 << 16, (1 << 15) + 1};
    DenseTensor view(TensorShape(2, dims), one.data(), false);
    // 65536 * 32769 is 2147549184, which is more than a signed 32-bit integer can hold.
    EXPECT_EQ(Tensor(std::move(view)).entryCount(), (uint64_t(1) << 31) + (uint64_t(1) << 16));
}

TEST(TensorMaps, SparseFoldSkipsZeroRuns) {
    Tensor s = sparse({1000}, {900, 10}, {2, 3});
    int zeroCalls = 0;
    double acc = 1;
    ASSERT_TRUE(s.fold([&](double& a, double x) {
        if (x == 0) ++zeroCalls;
        a += x;
        return true;
    }, acc));
    EXPECT_EQ(acc, 6);
    // The entries at 10 and 900 leave three runs of zeros, and each run costs one call because
    // adding 0 changes nothing.
    EXPECT_EQ(zeroCalls, 3);
    // A step that changes on 0 visits every position.
    int calls = 0;
    acc = 1;
    ASSERT_TRUE(sparse({6}, {2}, {1}).fold([&](double& a, double x) { ++calls; a = a * 2 + x; return true; }, acc));
    EXPECT_EQ(calls, 6);
    // From 1 the steps give 2, 4, then 4 * 2 + 1 = 9 at index 2, then 18, 36 and 72.
    EXPECT_EQ(acc, 72);
    // From 0 the same step leaves the accumulator unchanged on 0, so the
    // leading zeros are skipped.
    calls = 0;
    acc = 0;
    ASSERT_TRUE(sparse({6}, {2}, {1}).fold([&](double& a, double x) { ++calls; a = a * 2 + x; return true; }, acc));
    // One call finds that 0 stays 0 and covers both leading zeros. The entry makes it 1, and the
    // three zeros after it each double the accumulator, to 8.
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(acc, 8);
    // A failing step leaves the accumulator unchanged.
    acc = 5;
    EXPECT_FALSE(dense({3}, {1, -1, 1}).fold([](double& a, double x) { a += x; return x > 0; }, acc));
    EXPECT_EQ(acc, 5);
    EXPECT_TRUE(dense({3}, {1, 2, 3}).fold([](double& a, double x) { a += x; return true; }, acc));
    // The fold continues from the value already in acc: 5 + 1 + 2 + 3.
    EXPECT_EQ(acc, 11);
}

}  // namespace
