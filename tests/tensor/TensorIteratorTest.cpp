/*
 * Checks how tensors are walked position by position when broadcast to a larger shape.
 * TensorIterator walks one operand, BroadcastIterator merges several and hands their values to a
 * callback, and TensorSlicer cuts a tensor into slices of its trailing axes. The positions helper
 * drives a TensorIterator to its end, and its output is compared with hand-computed lists or
 * between the sparse and dense forms of the same data. A target must be accepted by setTarget
 * before the walk over it starts.
 */
#include "tensor/TensorIterator.h"

#include <gtest/gtest.h>

#include <vector>

#include "tensor/Tensor.h"
#include "tensor/TensorSlicer.h"
#include "tests/tensor/TensorTestUtil.h"

namespace {

using namespace tensor_test;

std::vector<int64_t> positions(const Tensor& t, const TensorShape& target, bool onlyNonZeros,
                               std::vector<double>* values = nullptr) {
    TensorIterator it(t, onlyNonZeros);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(it.setTarget(target));
    std::vector<int64_t> out;
    while (it.next()) {
        out.push_back(it.index());
        if (values) values->push_back(it.value());
    }
    EXPECT_FALSE(it.next()) << "an exhausted iterator stays exhausted";
    return out;
}

TEST(TensorIterator, SparseBroadcastRepeatsBlocks) {
    using V = std::vector<int64_t>;
    // A repeated leading axis copies the whole row, so 0 and 2 come again at 3 and 5. In the next
    // case a repeated trailing axis widens each entry instead: entry 2 of [3, 1] fills positions 4
    // and 5 of [3, 2].
    EXPECT_EQ(positions(sparse({1, 3}, {0, 2}, {1, 2}), TensorShape(2, 3), true), (V{0, 2, 3, 5}));
    EXPECT_EQ(positions(sparse({3, 1}, {0, 2}, {1, 2}), TensorShape(3, 2), true), (V{0, 1, 4, 5}));
    EXPECT_EQ(positions(sparse({1, 1}, {0}, {7}), TensorShape(2, 2), true), (V{0, 1, 2, 3}));
    // Entries out of order are sorted first; a missing leading axis repeats too.
    std::vector<double> vals;
    EXPECT_EQ(positions(sparse({3}, {2, 0}, {5, 4}), TensorShape(2, 3), true, &vals), (V{0, 2, 3, 5}));
    EXPECT_EQ(vals, (std::vector<double>{4, 5, 4, 5}));
}

TEST(TensorIterator, StoredZerosAndAllPositions) {
    using V = std::vector<int64_t>;
    Tensor s = sparse({4}, {1, 2}, {0.0, 3.0});
    // The entry stored at index 1 holds 0.0, so a walk over non-zeros passes it by just like a
    // position that is not stored.
    EXPECT_EQ(positions(s, TensorShape(4), true), (V{2}));
    std::vector<double> vals;
    EXPECT_EQ(positions(s, TensorShape(2, 4), false, &vals), (V{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(vals, (std::vector<double>{0, 0, 3, 0, 0, 0, 3, 0}));
    Tensor d = dense({2}, {0, 5});
    EXPECT_EQ(positions(d, TensorShape(3, 2), true), (V{1, 3, 5}));
    EXPECT_EQ(positions(d, TensorShape(3, 2), false), (V{0, 1, 2, 3, 4, 5}));
    TensorIterator it(d, true);
    // An extent of 2 cannot stretch to 3, and setTarget reports that instead of starting a walk.
    EXPECT_FALSE(it.setTarget(TensorShape(3)));
}

// Every broadcast of a random sparse tensor must visit exactly the positions
// a dense expansion holds, in increasing order, with their values.
TEST(TensorIterator, SparseMatchesDenseExpansion) {
    std::mt19937 rng(7);
    struct Case { std::vector<int> src, target; };
    // Repeated axes lie at the front, in the middle and at the end. For [2, 1, 3] to [2, 4, 3],
    // source position 1 must appear at 1, 4, 7 and 10 before the second block begins.
    const std::vector<Case> cases = {
        {{1, 4, 1}, {3, 4, 5}}, {{2, 1, 3}, {2, 4, 3}}, {{1, 1, 3}, {2, 2, 3}}, {{3, 1}, {2, 3, 4}},
        {{1}, {3, 2}},          {{2, 1, 1, 2}, {2, 3, 2, 2}}, {{5}, {5}}, {{}, {2, 2}},
    };
    for (const Case& c : cases)
        for (int rep = 0; rep < 5; ++rep) {
            Tensor s = randomTensor(rng, c.src, 0.5, true);
            Tensor d = randomTensor(rng, c.src, 0.0, false);
            // The dense operand is expanded from s itself, so any difference between the two walks
            // comes from the iterators and not from the data.
            d = Tensor(DenseTensor(*s.sparse()));
            const TensorShape target(static_cast<int>(c.target.size()), c.target.data());
            for (bool nz : {true, false}) {
                std::vector<double> sv, dv;
                const auto sp = positions(s, target, nz, &sv);
                const auto dp = positions(d, target, nz, &dv);
                ASSERT_EQ(sp, dp) << "source " << s.shape().toString() << " target " << target.toString();
                ASSERT_EQ(sv, dv);
            }
        }
}

TEST(TensorIterator, CollectSliceSkipsEmptySlices) {
    Tensor s = sparse({3, 2, 2}, {9, 1, 10}, {3, 1, 2});
    TensorIterator it(s, true);
    // collectSlice starts from the current entry, so next() has to be called once beforehand.
    ASSERT_TRUE(it.next());
    std::vector<uint64_t> idx;
    std::vector<double> val;
    uint64_t slice = 99;
    // In order, the entries are 1, 9 and 10. With 4 elements to a slice, index 1 lies in slice 0,
    // while 9 and 10 are offsets 1 and 2 of slice 2; slice 1 holds nothing and is passed over.
    EXPECT_TRUE(it.collectSlice(idx, val, 4, slice));
    EXPECT_EQ(slice, 0u);
    EXPECT_EQ(idx, (std::vector<uint64_t>{1}));
    // The return value says whether entries remain after this slice. False still comes with a
    // filled slice, so a loop must use idx and val before it stops. Both lists are replaced on
    // each call.
    EXPECT_FALSE(it.collectSlice(idx, val, 4, slice));
    EXPECT_EQ(slice, 2u);
    EXPECT_EQ(idx, (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(val, (std::vector<double>{3, 2}));
}

TEST(BroadcastIterator, MergesOperands) {
    Tensor d = dense({3}, {1, 0, 2});
    Tensor s = sparse({3}, {1}, {4});
    BroadcastIterator bi;
    ASSERT_TRUE(bi.addOperand(d, true));
    ASSERT_TRUE(bi.addOperand(s, true));
    std::vector<std::vector<double>> calls;
    EXPECT_TRUE(bi.forEach([&](uint64_t i, const double* v, const TensorShape&) {
        calls.push_back({double(i), v[0], v[1]});
        return true;
    }));
    // A position is visited when either operand is non-zero there, and the other one supplies 0:
    // position 1 pairs the 0 of d with the 4 of s.
    EXPECT_EQ(calls, (std::vector<std::vector<double>>{{0, 1, 0}, {1, 0, 4}, {2, 2, 0}}));

    Tensor z1 = dense({2}, {0, 0});
    Tensor z2 = sparse({2, 2}, {}, {});
    BroadcastIterator zero;
    ASSERT_TRUE(zero.addOperand(z1, true));
    ASSERT_TRUE(zero.addOperand(z2, true));
    EXPECT_EQ(zero.shape(), TensorShape(2, 2));
    int n = 0;
    // A walk that finds nothing to hand over still counts as completed and returns true.
    EXPECT_TRUE(zero.forEach([&](uint64_t, const double*, const TensorShape&) { return ++n, true; }));
    EXPECT_EQ(n, 0);

    Tensor bad = dense({3}, {1, 2, 3});
    // A shape that does not fit is refused, and the operands added earlier stay in place.
    EXPECT_FALSE(zero.addOperand(bad, true));
    EXPECT_EQ(zero.operandCount(), 2u);

    // A callback returning false stops the walk.
    BroadcastIterator one;
    one.addOperand(d, false);
    n = 0;
    EXPECT_FALSE(one.forEach([&](uint64_t, const double*, const TensorShape&) { return ++n < 2; }));
    EXPECT_EQ(n, 2);
}

TEST(TensorSlicer, DenseGivesEverySliceSparseOnlyHeldOnes) {
    Tensor s = sparse({3, 2, 2}, {9, 1, 10}, {3, 1, 2});
    Tensor d(DenseTensor(*s.sparse()));
    for (bool isSparse : {true, false}) {
        // The second argument is the number of trailing axes in a slice, so [3, 2, 2] gives three
        // slices of [2, 2].
        TensorSlicer slicer(isSparse ? s : d, 2);
        EXPECT_EQ(slicer.sliceShape(), TensorShape(2, 2));
        std::vector<uint64_t> numbers;
        std::vector<std::vector<double>> slices;
        Tensor out;
        while (slicer.next(out)) {
            EXPECT_EQ(out.isDense(), !isSparse);
            EXPECT_EQ(out.shape(), TensorShape(2, 2));
            numbers.push_back(slicer.sliceNumber());
            slices.push_back(elements(out));
        }
        if (isSparse) {
            EXPECT_EQ(numbers, (std::vector<uint64_t>{0, 2}));
            // The second slice delivered is number 2 here, with 9 - 8 = 1 holding 3 and 10 - 8 = 2
            // holding 2. The dense walk delivers the empty slice 1 in that place.
            EXPECT_EQ(slices[1], (std::vector<double>{0, 3, 2, 0}));
        } else {
            EXPECT_EQ(numbers, (std::vector<uint64_t>{0, 1, 2}));
            EXPECT_EQ(slices[1], (std::vector<double>{0, 0, 0, 0}));
        }
    }
}

}  // namespace
