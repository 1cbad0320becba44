/*
 * Checks the scratch record that the TV routines borrow work arrays from. A record owns two pools,
 * one of doubles and one of ints, and each pool keeps a count of arrays allocated and a count in
 * use. A take raises the in-use count and allocates when no earlier array is left to hand out
 * again; a rewind sets the in-use count back to zero but keeps the arrays. The warm-start fields
 * live beside the pools and outlast a rewind.
 */
#include "Model/ZORV/ProximalLib/tv/TVScratch.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct ScratchFixture : testing::Test {
    TVScratch* ws = nullptr;
    void SetUp() override { ws = newTVScratch(7); }
    void TearDown() override { freeTVScratch(ws); }
};

TEST_F(ScratchFixture, NewRecordHasItsLengthEmptyPoolsAndNoWarmStart) {
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->arrayLength, 7);
    EXPECT_EQ(ws->doubleAllocated, 0);
    EXPECT_EQ(ws->doubleInUse, 0);
    EXPECT_EQ(ws->intAllocated, 0);
    EXPECT_EQ(ws->warm, 0);
    EXPECT_EQ(ws->warmLambda, 0.0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ws->in[i] + ws->out[i], 0.0);
    // The warm dual has one entry per neighbouring pair, so length 7 gives 6 entries.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ws->warmDual[i], 0.0);
}

TEST_F(ScratchFixture, TakesAreZeroFilledAndDistinctUntilTheHundredthThenNull) {
    std::set<double*> seen;
    for (int k = 0; k < kTVScratchSlots; ++k) {
        double* d = takeDoubleBuffer(ws);
        ASSERT_NE(d, nullptr) << k;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(d[i], 0.0);
        seen.insert(d);
    }
    EXPECT_EQ(seen.size(), size_t(kTVScratchSlots));
    EXPECT_EQ(takeDoubleBuffer(ws), nullptr);
    // The refused take must leave the count at 100, so that the count still equals the number of
    // arrays handed out.
    EXPECT_EQ(ws->doubleInUse, 100);
    EXPECT_EQ(ws->doubleAllocated, 100);
    // The int pool is separate and still full of room.
    EXPECT_NE(takeIntBuffer(ws), nullptr);
    EXPECT_EQ(ws->intInUse, 1);
}

TEST_F(ScratchFixture, IntPoolRefusesTheHundredAndFirstTakeWithoutCountingIt) {
    for (int k = 0; k < kTVScratchSlots; ++k) ASSERT_NE(takeIntBuffer(ws), nullptr);
    EXPECT_EQ(takeIntBuffer(ws), nullptr);
    EXPECT_EQ(ws->intInUse, 100);
    EXPECT_EQ(ws->intAllocated, 100);
}

TEST_F(ScratchFixture, RewindHandsOutTheSameArraysInOrderWithTheirOldContents) {
    double* a = takeDoubleBuffer(ws);
    double* b = takeDoubleBuffer(ws);
    int* c = takeIntBuffer(ws);
    a[0] = 1.5;
    b[6] = -2;
    c[3] = 9;
    ws->warm = 1;
    rewindTVScratch(ws);
    EXPECT_EQ(ws->doubleInUse, 0);
    EXPECT_EQ(ws->doubleAllocated, 2);
    EXPECT_EQ(takeDoubleBuffer(ws), a);
    EXPECT_EQ(takeDoubleBuffer(ws), b);
    EXPECT_EQ(takeIntBuffer(ws), c);
    EXPECT_EQ(a[0], 1.5);
    EXPECT_EQ(b[6], -2);
    EXPECT_EQ(c[3], 9);
    EXPECT_EQ(ws->warm, 1);  // rewind keeps the warm start
    // A third take after the rewind allocates a new array.
    EXPECT_NE(takeDoubleBuffer(ws), nullptr);
    EXPECT_EQ(ws->doubleAllocated, 3);
}

// Run under the leak checker: every array ever allocated must be freed,
// including those a later, shorter use did not take again.
TEST(TVScratch, ReleaseAfterAShorterReuseFreesEveryArray) {
    TVScratch* ws = newTVScratch(5);
    // After the rewind one double array is taken again, so five double arrays and three int arrays
    // are allocated but not in use. Freeing has to follow the allocated counts, not the in-use
    // counts, to reach them.
    for (int k = 0; k < 6; ++k) takeDoubleBuffer(ws);
    for (int k = 0; k < 3; ++k) takeIntBuffer(ws);
    rewindTVScratch(ws);
    takeDoubleBuffer(ws);
    freeTVScratch(ws);
    freeTVScratch(nullptr);
    SUCCEED();
}

TEST(TVScratch, LengthOneHasAnEmptyWarmDualAndLengthBelowZeroIsRefused) {
    TVScratch* ws = newTVScratch(1);
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->arrayLength, 1);
    // Length 1 has no neighbouring pairs, yet the pointer is still expected to be non-null.
    EXPECT_NE(ws->warmDual, nullptr);
    freeTVScratch(ws);
    EXPECT_EQ(newTVScratch(-1), nullptr);
}

TEST(TVScratch, ArrayOfRecordsHoldsIndependentRecordsOfOneLength) {
    TVScratch** t = newTVScratchArray(4, 3);
    ASSERT_NE(t, nullptr);
    for (int k = 0; k < 3; ++k) {
        ASSERT_NE(t[k], nullptr);
        EXPECT_EQ(t[k]->arrayLength, 4);
    }
    EXPECT_NE(takeDoubleBuffer(t[0]), takeDoubleBuffer(t[1]));
    EXPECT_EQ(t[2]->doubleAllocated, 0);
    freeTVScratchArray(t, 3);
    freeTVScratchArray(nullptr, 3);
    EXPECT_EQ(newTVScratchArray(4, 0), nullptr);
}

}  // namespace
