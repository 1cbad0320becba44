#include "matrices/SparseEntry.h"

#include <algorithm>

namespace trelm {

void sortSparseEntries(std::vector<SparseEntry>& entries) {
    const std::size_t n = entries.size();
    if (n < 64) {
        std::sort(entries.begin(), entries.end());
        return;
    }
    int maxMajor = 0;
    for (const SparseEntry& e : entries) maxMajor = std::max(maxMajor, e.major);
    // A few huge indices would make the count array larger than the list.
    if (static_cast<std::size_t>(maxMajor) > 4 * n) {
        std::sort(entries.begin(), entries.end());
        return;
    }
    std::vector<std::size_t> start(static_cast<std::size_t>(maxMajor) + 2, 0);
    for (const SparseEntry& e : entries) ++start[e.major + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<SparseEntry> sorted(n);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (const SparseEntry& e : entries) sorted[next[e.major]++] = e;
    for (std::size_t m = 0; m + 1 < start.size(); ++m)
        if (start[m + 1] - start[m] > 1) std::sort(sorted.begin() + start[m], sorted.begin() + start[m + 1]);
    entries.swap(sorted);
}

}  // namespace trelm
