#include "matrices/SparseEntry.h"

#include <algorithm>

namespace trelm {

namespace {

// `from` sorted stably by key(e), each key below `keys`, into `to`.
template <class Key>
void countingSort(const std::vector<SparseEntry>& from, std::size_t keys, Key key, std::vector<SparseEntry>& to) {
    std::vector<std::size_t> next(keys + 1, 0);
    for (const SparseEntry& e : from) ++next[static_cast<std::size_t>(key(e)) + 1];
    for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
    to.resize(from.size());
    for (const SparseEntry& e : from) to[next[static_cast<std::size_t>(key(e))]++] = e;
}

// Each run of one position (major and minor) put in value order.
void sortRunsByValue(std::vector<SparseEntry>& entries) {
    const auto byValue = [](const SparseEntry& a, const SparseEntry& b) { return a.value < b.value; };
    std::size_t begin = 0;
    while (begin < entries.size()) {
        std::size_t end = begin + 1;
        while (end < entries.size() && entries[end].major == entries[begin].major &&
               entries[end].minor == entries[begin].minor)
            ++end;
        if (end - begin > 1) std::sort(entries.begin() + begin, entries.begin() + end, byValue);
        begin = end;
    }
}

// Runs of one major index at least this long on average are sorted by a
// second counting pass over the minor index instead of comparisons (a Gram
// matrix's products: hundreds to a row).
constexpr std::size_t kLongRuns = 32;

}  // namespace

void sortSparseEntries(std::vector<SparseEntry>& entries) {
    const std::size_t n = entries.size();
    if (n < 64) {
        std::sort(entries.begin(), entries.end());
        return;
    }
    int maxMajor = 0, maxMinor = 0;
    for (const SparseEntry& e : entries) {
        maxMajor = std::max(maxMajor, e.major);
        maxMinor = std::max(maxMinor, e.minor);
    }
    // A few huge indices would make the count array larger than the list.
    if (static_cast<std::size_t>(maxMajor) > 4 * n) {
        std::sort(entries.begin(), entries.end());
        return;
    }
    const std::size_t majors = static_cast<std::size_t>(maxMajor) + 1, minors = static_cast<std::size_t>(maxMinor) + 1;
    std::vector<SparseEntry> sorted;
    if (n >= kLongRuns * majors && minors <= 4 * n) {
        // By minor, then stably by major: (major, minor) order with each
        // position's entries adjacent, then their values ordered.
        std::vector<SparseEntry> byMinor;
        countingSort(entries, minors, [](const SparseEntry& e) { return e.minor; }, byMinor);
        countingSort(byMinor, majors, [](const SparseEntry& e) { return e.major; }, sorted);
        sortRunsByValue(sorted);
        entries.swap(sorted);
        return;
    }
    std::vector<std::size_t> start(majors + 1, 0);
    for (const SparseEntry& e : entries) ++start[e.major + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    sorted.resize(n);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (const SparseEntry& e : entries) sorted[next[e.major]++] = e;
    for (std::size_t m = 0; m + 1 < start.size(); ++m)
        if (start[m + 1] - start[m] > 1) std::sort(sorted.begin() + start[m], sorted.begin() + start[m + 1]);
    entries.swap(sorted);
}

}  // namespace trelm
