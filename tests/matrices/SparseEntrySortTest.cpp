// sortSparseEntries against one comparison sort of the whole list, on lists
// that take each of its paths: short lists, runs of one major index short
// and long (many entries on one position among them), and a major index far
// beyond the list's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "matrices/SparseEntry.h"

namespace sparse_entry_sort_test {

struct Case {
    const char* name;
    int entries, majors, minors;
    int hugeMajor;  // one entry gets this major index when positive
};

// Entries drawn from a fixed linear congruential sequence; values from a
// few levels, so that one position holds equal and different values.
std::vector<trelm::SparseEntry> drawn(const Case& c) {
    std::vector<trelm::SparseEntry> out;
    std::uint64_t state = 99;
    const auto next = [&state](int bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    };
    for (int k = 0; k < c.entries; ++k) {
        const double value = 0.25 * (next(9) - 4);
        out.push_back(trelm::SparseEntry{value, next(c.minors), next(c.majors)});
    }
    if (c.hugeMajor > 0) out.front().major = c.hugeMajor;
    return out;
}

TEST(SparseEntrySort, GivesTheOrderOfOneComparisonSort) {
    const Case cases[] = {
        {"short list", 40, 5, 5, 0},
        {"short runs", 5000, 2000, 3000, 0},
        {"long runs, few positions", 20000, 10, 20, 0},
        {"long runs, many positions", 50000, 100, 5000, 0},
        {"long runs, minor beyond four times the list", 4000, 4, 100000, 0},
        {"major beyond four times the list", 3000, 50, 50, 1000000},
    };
    for (const Case& c : cases) {
        std::vector<trelm::SparseEntry> got = drawn(c), want = got;
        std::sort(want.begin(), want.end());
        trelm::sortSparseEntries(got);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k].major, want[k].major) << c.name << " at " << k;
            ASSERT_EQ(got[k].minor, want[k].minor) << c.name << " at " << k;
            ASSERT_EQ(got[k].value, want[k].value) << c.name << " at " << k;
        }
    }
}

}  // namespace sparse_entry_sort_test
