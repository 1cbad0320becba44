/*
 * Works on lists of half-open index ranges. Most functions read a list in its given order, where
 * the position of an index is the number of indices listed before it, so order and repeats carry
 * meaning. compressRuns builds lists from flat values, and RangePositions speeds up repeated
 * position lookups. intersectRanges and subtractRanges treat lists as sets instead: they sort
 * their own copies and return ascending ranges.
 */
#include "CAS/storage/IndexRange.h"

#include <algorithm>

namespace kp {

namespace {

// A negative value wraps: -1 becomes the largest 64-bit index.
std::uint64_t widen(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// Runs of +1 steps of a sequence of signed values, one range per run.
template <class Seq>
IndexRangeList compressRuns(const Seq& values) {
    // Order and repeats survive: 3, 4, 5, 9, 5 gives [3, 6), [9, 10), [5, 6), and 5, 5 gives [5,
    // 6) twice.
    IndexRangeList out;
    std::size_t k = 0;
    while (k < values.size()) {
        std::int64_t first = values[k];
        std::int64_t last = first;
        std::size_t j = k + 1;
        // Compared in 64 bits, so last + 1 cannot overflow for 32-bit input.
        while (j < values.size() && static_cast<std::int64_t>(values[j]) == last + 1) {
            last = values[j];
            ++j;
        }
        out.push_back({widen(first), widen(last + 1)});
        k = j;
    }
    return out;
}

}  // namespace

// Drops empty ranges and joins a range to the one before it when they touch, without sorting, so
// the sequence of indices stays the same: [0, 2), [2, 2), [2, 5), [1, 2) becomes [0, 5), [1, 2).
// It works in place, as kept never passes k.
void normalizeRanges(IndexRangeList& ranges) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const IndexRange r = ranges[k];
        if (r.begin == r.end) continue;
        if (kept > 0 && ranges[kept - 1].end == r.begin) {
            ranges[kept - 1].end = r.end;
        } else {
            ranges[kept++] = r;
        }
    }
    ranges.resize(kept);
}

// Expects the list sorted by begin, and joins overlapping as well as touching ranges: [0, 5), [2,
// 3), [5, 7), [9, 10) becomes [0, 7), [9, 10).
void mergeRanges(IndexRangeList& ranges) {
    if (ranges.empty()) return;
    std::size_t cur = 0;
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        if (ranges[cur].end < ranges[k].begin) {
            ranges[++cur] = ranges[k];
        } else {
            // The maximum matters for a nested range: [2, 3) must not shorten [0, 5).
            ranges[cur].end = std::max(ranges[cur].end, ranges[k].end);
        }
    }
    ranges.resize(cur + 1);
}

// One [i, i + 1) per index with adjacent ones merged is exactly the runs of
// +1 steps; building the runs straight away keeps the list (and its
// capacity) at their number, not at the number of indices.
IndexRangeList rangesFromIndices(const std::vector<std::int32_t>& indices) { return compressRuns(indices); }

IndexRangeList indicesToRanges(const std::vector<std::int32_t>& indices) {
    return compressRuns(indices);
}

std::vector<std::uint64_t> expandRanges(const IndexRangeList& ranges) {
    std::vector<std::uint64_t> out;
    for (const IndexRange& r : ranges)
        for (std::uint64_t i = r.begin; i < r.end; ++i) out.push_back(i);
    return out;
}

// In [10, 13), [20, 22) position 3 skips the first three indices and gives 20; position 5 is past
// the end and gives kMissingIndex. Empty ranges are passed over, as they add no length.
std::uint64_t rangesIndexAt(const IndexRangeList& ranges, std::uint64_t position) {
    std::uint64_t before = 0;
    for (const IndexRange& r : ranges) {
        const std::uint64_t len = r.length();
        if (before + len > position) return r.begin + (position - before);
        before += len;
    }
    return kMissingIndex;
}

// The inverse of rangesIndexAt: in [10, 13), [20, 22) index 21 has position 3 + 1 = 4. An index
// listed twice gives its first position.
std::int32_t rangesPositionOf(const IndexRangeList& ranges, std::uint64_t index) {
    std::uint32_t sum = 0;  // the position is a 32-bit count
    for (const IndexRange& r : ranges) {
        if (r.begin <= index && index < r.end)
            return static_cast<std::int32_t>(sum + static_cast<std::uint32_t>(index - r.begin));
        sum += static_cast<std::uint32_t>(r.length());
    }
    return -1;
}

bool rangesContain(const IndexRangeList& ranges, std::uint64_t index) {
    for (const IndexRange& r : ranges)
        if (r.begin <= index && index < r.end) return true;
    return false;
}

// Selects the positions [a, b) of the list. For [10, 13), [20, 25) with a = 2 and b = 5 the first
// range covers positions 0 to 2 and gives [12, 13), the second starts at position 3 and gives [20,
// 22). A b past the end is clipped to it.
IndexRangeList subRanges(const IndexRangeList& ranges, std::uint64_t a, std::uint64_t b) {
    IndexRangeList out;
    std::uint64_t s = 0;
    for (const IndexRange& r : ranges) {
        const std::uint64_t len = r.length();
        const std::uint64_t e = s + len;
        if (e >= a) {
            const std::uint64_t from = s < a ? r.begin + (a - s) : r.begin;
            // b - s cannot wrap, because the loop ends as soon as s reaches b.
            const std::uint64_t to = b < e ? r.begin + (b - s) : r.end;
            // An inverted piece (b below a) selects nothing.
            if (from < to) out.push_back({from, to});
        }
        s += len;
        if (s >= b) break;
    }
    return out;
}

// Looks up positions in base and returns the indices found there, in the order of the positions:
// base [10, 13), [20, 22) with positions [2, 4) gives [12, 13), [20, 21).
IndexRangeList rangeListPositions(const IndexRangeList& base, const IndexRangeList& positions) {
    IndexRangeList out;
    for (const IndexRange& p : positions)
        for (std::uint64_t k = p.begin; k < p.end; ++k) {
            const std::uint64_t x = rangesIndexAt(base, k);
            out.push_back({x, x + 1});  // kMissingIndex + 1 wraps to 0
        }
    normalizeRanges(out);
    return out;
}


// Stores each non-empty range with the number of positions before it in list order, so sorting by
// begin does not lose the original positions. Inverted or overlapping ranges rule out the binary
// search, and lookups then scan the list.
RangePositions::RangePositions(const IndexRangeList& ranges) : ranges_(ranges) {
    std::uint32_t sum = 0;
    sorted_.reserve(ranges.size());
    for (const IndexRange& r : ranges) {
        if (r.begin > r.end) {
            disjoint_ = false;
            break;
        }
        if (!r.empty()) sorted_.push_back({r, sum});
        sum += static_cast<std::uint32_t>(r.length());
    }
    const auto byBegin = [](const Placed& a, const Placed& b) { return a.range.begin < b.range.begin; };
    if (disjoint_ && !std::is_sorted(sorted_.begin(), sorted_.end(), byBegin))
        std::sort(sorted_.begin(), sorted_.end(), byBegin);
    // Once sorted by begin, comparing neighbours is enough to prove that no two ranges overlap.
    for (std::size_t k = 1; k < sorted_.size() && disjoint_; ++k)
        disjoint_ = sorted_[k - 1].range.end <= sorted_[k].range.begin;
    if (!disjoint_) sorted_.clear();
}

std::int32_t RangePositions::positionOf(std::uint64_t index) const {
    if (!disjoint_) return rangesPositionOf(ranges_, index);
    // As the ranges are disjoint, the last one that begins at or before the index is the sole
    // candidate. For [20, 22), [10, 13) index 11 falls in the second range, which has 2 positions
    // before it, and gives 3.
    const auto past = std::upper_bound(sorted_.begin(), sorted_.end(), index,
                                       [](std::uint64_t i, const Placed& p) { return i < p.range.begin; });
    if (past == sorted_.begin()) return -1;
    const Placed& p = *(past - 1);
    if (index >= p.range.end) return -1;
    return static_cast<std::int32_t>(p.before + static_cast<std::uint32_t>(index - p.range.begin));
}

// Undoes rangeListPositions: with base [10, 13), [20, 22) the indices [12, 13), [20, 21) have
// positions 2 and 3, which join into [2, 4). An index that is not in base enters the runs as -1.
IndexRangeList relativeRanges(const IndexRangeList& base, const IndexRangeList& sub) {
    std::vector<std::int32_t> positions;
    const RangePositions lookup(base);
    for (const IndexRange& r : sub)
        for (std::uint64_t i = r.begin; i < r.end; ++i) positions.push_back(lookup.positionOf(i));
    return compressRuns(positions);
}

// Walks both sorted lists together and steps past the range that ends first, since the other may
// still meet the next one: [0, 5), [8, 12) with [3, 9) gives [3, 5), [8, 9).
IndexRangeList intersectRanges(IndexRangeList a, IndexRangeList b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    IndexRangeList out;
    std::size_t p = 0, q = 0;
    while (p < a.size() && q < b.size()) {
        const IndexRange& x = a[p];
        const IndexRange& y = b[q];
        if (x.end <= y.begin) {
            ++p;
        } else if (y.end <= x.begin) {
            ++q;
        } else {
            // An empty range inside another adds a {0, 0} that normalizeRanges drops again.
            if (x.empty() || y.empty())
                out.push_back({0, 0});
            else
                out.push_back({std::max(x.begin, y.begin), std::min(x.end, y.end)});
            if (x.end <= y.end)
                ++p;
            else
                ++q;
        }
    }
    normalizeRanges(out);
    return out;
}

// Removes b from a piece by piece: [0, 10) without [2, 4), [6, 7) leaves [0, 2), [4, 6), [7, 10).
IndexRangeList subtractRanges(IndexRangeList a, IndexRangeList b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    IndexRangeList out;
    std::size_t p = 0, q = 0;
    while (p < a.size() && q < b.size()) {
        IndexRange& x = a[p];  // cut in place as it is consumed
        const IndexRange& y = b[q];
        if (x.end <= y.begin) {
            out.push_back(x);
            ++p;
        } else if (y.end <= x.begin) {
            ++q;
        } else {
            // The part of x before y cannot meet a later range of b either, as b is sorted, so it
            // is final.
            if (x.begin < y.begin) {
                out.push_back({x.begin, y.begin});
                x.begin = y.begin;
            }
            if (x.empty() || x.end <= y.end) {
                ++p;
            } else {
                // The rest of x beyond y stays current and is tested against the next range of b.
                x.begin = y.end;
                ++q;
            }
        }
    }
    // Includes the remainder of a range that was cut in the loop, here [7, 10) in the example
    // above.
    for (; p < a.size(); ++p) out.push_back(a[p]);
    normalizeRanges(out);
    return out;
}

namespace {

bool isSortedByBegin(const IndexRangeList& l) {
    for (std::size_t k = 1; k < l.size(); ++k)
        if (l[k].begin < l[k - 1].begin) return false;
    return true;
}

// Two ranges overlap when one begins inside the other. An empty range counts if its begin lies
// there: [4, 4) overlaps [3, 9).
bool pairOverlaps(const IndexRange& p, const IndexRange& q) {
    return (q.begin <= p.begin && p.begin < q.end) || (p.begin <= q.begin && q.begin < p.end);
}

// Both lists sorted by begin: sweep the begins in order.  A range overlaps
// a range of the other list that began strictly earlier when it begins
// before that range's end; ranges of both lists beginning at the same index
// overlap when one of them is not empty.
bool sortedOverlap(const IndexRangeList& a, const IndexRangeList& b) {
    std::size_t i = 0, j = 0;
    bool seenA = false, seenB = false;
    std::uint64_t maxEndA = 0, maxEndB = 0;
    while (i < a.size() || j < b.size()) {
        std::uint64_t v;
        // Picks the smaller of the two next begins, so ranges of both lists that start together
        // are handled in one step.
        if (j == b.size() || (i < a.size() && a[i].begin <= b[j].begin))
            v = a[i].begin;
        else
            v = b[j].begin;
        bool groupA = false, groupB = false;
        std::uint64_t groupEndA = 0, groupEndB = 0;
        for (; i < a.size() && a[i].begin == v; ++i) {
            groupA = true;
            groupEndA = std::max(groupEndA, a[i].end);
        }
        for (; j < b.size() && b[j].begin == v; ++j) {
            groupB = true;
            groupEndB = std::max(groupEndB, b[j].end);
        }
        // Tested before the maxima take in the current group, so they hold ends of strictly
        // earlier ranges. For [0, 2), [5, 8) and [2, 5), [7, 9) the touching begins 2 and 5 pass,
        // and 7 < 8 reports the overlap.
        if (groupA && seenB && v < maxEndB) return true;
        if (groupB && seenA && v < maxEndA) return true;
        if (groupA && groupB && (v < groupEndA || v < groupEndB)) return true;
        if (groupA) {
            // The largest end is kept, since a long early range can reach past later ones.
            maxEndA = seenA ? std::max(maxEndA, groupEndA) : groupEndA;
            seenA = true;
        }
        if (groupB) {
            maxEndB = seenB ? std::max(maxEndB, groupEndB) : groupEndB;
            seenB = true;
        }
    }
    return false;
}

}  // namespace

bool rangesOverlap(const IndexRangeList& a, const IndexRangeList& b) {
    if (a.empty() || b.empty()) return false;
    // Sorted lists need a single pass; others are compared pair by pair.
    if (isSortedByBegin(a) && isSortedByBegin(b)) return sortedOverlap(a, b);
    for (const IndexRange& p : a)
        for (const IndexRange& q : b)
            if (pairOverlaps(p, q)) return true;
    return false;
}

bool rangesIntersectSet(const IndexRangeList& ranges, const std::unordered_set<std::int32_t>& set) {
    for (const IndexRange& r : ranges)
        for (std::uint64_t i = r.begin; i < r.end; ++i)
            if (set.count(static_cast<std::int32_t>(i)) != 0) return true;
    return false;
}

// The k-th index of dst receives the value at the k-th index of srcList. With dst [0, 3) and
// srcList [5, 6), [8, 9), out[0] takes src[5] and out[1] takes src[8]; then the source runs out
// and out[2] keeps its value.
void copyAcrossRanges(double* out, const IndexRangeList& dst, const double* src,
                      const IndexRangeList& srcList) {
    std::int32_t k = 0;
    for (const IndexRange& r : dst)
        for (std::uint64_t d = r.begin; d < r.end; ++d, ++k) {
            const std::uint64_t s = rangesIndexAt(srcList, static_cast<std::uint64_t>(std::int64_t(k)));
            if (s == kMissingIndex) return;
            out[d] = src[s];
        }
}

// src is dense and read from 0, so it must hold as many values as the ranges have indices, and out
// must reach the largest end. An index listed twice keeps the later value.
void scatterToRanges(double* out, const IndexRangeList& ranges, const double* src) {
    std::uint64_t k = 0;
    for (const IndexRange& r : ranges)
        for (std::uint64_t x = r.begin; x < r.end; ++x) out[x] = src[k++];
}

}  // namespace kp
