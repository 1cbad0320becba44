// The ring of recent values against a plain deque that keeps the newest L.
#include "Model/ZORV/admm/HistoryRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

namespace {

// Each length gets 3 * length + 7 pushes, from 10 for length 1 to 97 for length 30, so the ring
// wraps at least three times. After every push all window sizes from 1 to the count are compared.
TEST(HistoryRing, KeepsTheNewestLValuesAndAnswersWindowsLikeAReferenceDeque) {
    for (const int length : {1, 2, 5, 30}) {
        HistoryRing ring(length);
        std::deque<double> reference;
        for (int k = 0; k < 3 * length + 7; ++k) {
            const double v = std::sin(0.7 * k) * 10.0 + k % 3;
            ring.push(v);
            reference.push_back(v);
            // Trimming after the push keeps the reference at the newest `length` values, the same
            // set the ring must hold.
            if (static_cast<int>(reference.size()) > length) reference.pop_front();
            ASSERT_EQ(ring.count(), static_cast<int>(reference.size()));
            for (int n = 1; n <= ring.count(); ++n) {
                const auto first = reference.end() - n;
                EXPECT_EQ(ring.maxOfLast(n), *std::max_element(first, reference.end()));
                EXPECT_EQ(ring.minOfLast(n), *std::min_element(first, reference.end()));
                // The maximum and minimum are stored values and must match exactly; the mean is a
                // computed sum, whose rounding may depend on the order of addition, so it gets a
                // tolerance.
                EXPECT_NEAR(ring.meanOfLast(n), std::accumulate(first, reference.end(), 0.0) / n, 1e-12);
            }
        }
    }
}

TEST(HistoryRing, TheThirtyFirstPushDropsTheOldest) {
    HistoryRing ring(30);
    for (int k = 1; k <= 30; ++k) ring.push(k);
    EXPECT_EQ(ring.count(), 30);
    EXPECT_EQ(ring.minOfLast(30), 1.0);
    // The ring is full with 1 to 30, so this push replaces the 1 and the minimum moves up to 2.
    ring.push(31);
    EXPECT_EQ(ring.count(), 30);
    EXPECT_EQ(ring.minOfLast(30), 2.0);
    EXPECT_EQ(ring.newest(0), 31.0);
}

TEST(HistoryRing, ALengthOfZeroNeverHoldsAValueAndTheMeanOfNothingIsNaN) {
    HistoryRing ring(0);
    for (int k = 0; k < 5; ++k) ring.push(k);
    EXPECT_EQ(ring.count(), 0);
    EXPECT_TRUE(std::isnan(ring.meanOfLast(3)));
    EXPECT_TRUE(std::isnan(HistoryRing(30).meanOfLast(1)));
    // The mean window is clipped to what is held.
    HistoryRing two(30);
    two.push(1.0);
    two.push(3.0);
    // (1 + 3) / 2 = 2; dividing by the requested 10 would give 0.4.
    EXPECT_EQ(two.meanOfLast(10), 2.0);
}

}  // namespace
