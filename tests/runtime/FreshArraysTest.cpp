#include "runtime/FreshArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

// Element counts on both sides of the size from which huge pages are asked
// for (doubles: 8 bytes each), with and without earlier contents.
struct Case {
    std::size_t before;  // elements held before the call
    std::size_t n;       // elements asked for
};

const Case kCases[] = {
    {0, 0},
    {0, 10},
    {0, kp::kHugePageArrayBytes / sizeof(double) - 1},
    {0, kp::kHugePageArrayBytes / sizeof(double)},
    {0, 3 * kp::kHugePageArrayBytes / sizeof(double) + 7},
    {5, 3 * kp::kHugePageArrayBytes / sizeof(double) + 7},
    {3 * kp::kHugePageArrayBytes / sizeof(double), 4},
};

std::vector<double> counting(std::size_t n) {
    std::vector<double> v(n);
    std::iota(v.begin(), v.end(), 1.0);
    return v;
}

TEST(FreshArrays, ReserveKeepsWhatIsHeldAndMakesRoom) {
    for (const Case& c : kCases) {
        std::vector<double> v = counting(c.before);
        kp::reserveFresh(v, c.n);
        EXPECT_EQ(v, counting(c.before)) << c.before << " then " << c.n;
        EXPECT_GE(v.capacity(), c.n);
        // The new room is ordinary memory: writing all of it is allowed.
        v.resize(v.capacity(), -1.0);
        EXPECT_EQ(std::count(v.begin() + static_cast<std::ptrdiff_t>(c.before), v.end(), -1.0),
                  static_cast<std::ptrdiff_t>(v.size() - c.before));
    }
}

TEST(FreshArrays, AssignAndResizeGiveTheValuesAskedFor) {
    for (const Case& c : kCases) {
        std::vector<double> a = counting(c.before);
        kp::assignFresh(a, c.n, 2.5);
        EXPECT_EQ(a, std::vector<double>(c.n, 2.5)) << c.before << " then " << c.n;

        std::vector<double> r = counting(c.before);
        kp::resizeFresh(r, c.n);
        std::vector<double> expected = counting(c.before);
        expected.resize(c.n);
        EXPECT_EQ(r, expected) << c.before << " then " << c.n;
    }
}

TEST(FreshArrays, AdviceOnAnyRangeLeavesItsContents) {
    // Ranges that hold no whole huge page, start inside one or are not
    // aligned at all: the advice is asked for inside them only.
    std::vector<std::uint8_t> bytes(3 * kp::kHugePageArrayBytes);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7);
    const std::size_t offsets[] = {0, 1, 4095, 4096, (std::size_t{2} << 20) - 1};
    for (const std::size_t offset : offsets) {
        kp::preferHugePages(bytes.data() + offset, bytes.size() - offset);
        kp::preferHugePages(bytes.data() + offset, kp::kHugePageArrayBytes - 1);
    }
    kp::preferHugePages(nullptr, kp::kHugePageArrayBytes);
    std::vector<std::uint8_t> expected(bytes.size());
    for (std::size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<std::uint8_t>(k * 7);
    EXPECT_TRUE(bytes == expected);
}

}  // namespace
