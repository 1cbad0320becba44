// Index ranges of variable storage and their algebra.
//
// Which elements of a storage block a view, term or function touches is a
// list of half-open ranges [begin, end) of storage indices.  The elements of
// a list are numbered by position: position 0 is the begin of the first
// range, and positions run through each range in turn, in list order.
//
// All indices, positions and bounds are unsigned 64-bit and compared
// unsigned.  kMissingIndex (2^64 - 1) marks an index that could not be found;
// a range that could not be found is [kMissingIndex, 0).
//
// Two list shapes are used:
//  - normalised: no empty range, and no range beginning where the range
//    before it ends (touching ranges joined).  Normalising neither sorts nor
//    merges overlapping ranges.
//  - sorted: ordered by begin, then end.
#pragma once

#include <compare>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kp {

struct IndexRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    // Element count, in unsigned arithmetic ([kMissingIndex, 0) has one).
    std::uint64_t length() const { return end - begin; }
    bool empty() const { return begin == end; }

    friend bool operator==(const IndexRange&, const IndexRange&) = default;
    friend auto operator<=>(const IndexRange&, const IndexRange&) = default;
};

using IndexRangeList = std::vector<IndexRange>;

inline constexpr std::uint64_t kMissingIndex = ~std::uint64_t(0);

// Drops empty ranges and joins touching neighbours, in place; keeps order.
void normalizeRanges(IndexRangeList& ranges);
// For a sorted list: joins overlapping or touching neighbours, in place.
// Empty ranges are not removed.
void mergeRanges(IndexRangeList& ranges);

// [i, i + 1) per index in list order, then normalised.
IndexRangeList rangesFromIndices(const std::vector<std::int32_t>& indices);
// Every maximal run of +1 steps becomes one range [first, last + 1);
// input order is kept (3, 3 gives [3, 4) twice).
IndexRangeList indicesToRanges(const std::vector<std::int32_t>& indices);
// Every index of every range, in order.
std::vector<std::uint64_t> expandRanges(const IndexRangeList& ranges);

// Storage index at a position; kMissingIndex past the end.
std::uint64_t rangesIndexAt(const IndexRangeList& ranges, std::uint64_t position);
// Position of a storage index (first range holding it); -1 when absent.
std::int32_t rangesPositionOf(const IndexRangeList& ranges, std::uint64_t index);
bool rangesContain(const IndexRangeList& ranges, std::uint64_t index);

// rangesPositionOf and rangesContain for many indices against one list:
// a binary search where no two ranges overlap (in whatever order they
// come), else the first-range scan.
class RangePositions {
public:
    explicit RangePositions(const IndexRangeList& ranges);
    std::int32_t positionOf(std::uint64_t index) const;
    bool contains(std::uint64_t index) const { return positionOf(index) >= 0; }

private:
    struct Placed {
        IndexRange range;
        std::uint32_t before;  // the (32-bit) length of the ranges ahead of it in the list
    };
    const IndexRangeList& ranges_;
    std::vector<Placed> sorted_;  // by begin; empty when ranges overlap
    bool disjoint_ = true;
};

// The storage ranges covering positions [a, b), in list order.
IndexRangeList subRanges(const IndexRangeList& ranges, std::uint64_t a, std::uint64_t b);
// The storage indices at the given positions of base, one range per
// position, then normalised.  A position past the end gives [kMissingIndex, 0).
IndexRangeList rangeListPositions(const IndexRangeList& base, const IndexRangeList& positions);
// The positions within base of the indices of sub (-1 when absent),
// compressed into ranges of consecutive positions.
IndexRangeList relativeRanges(const IndexRangeList& base, const IndexRangeList& sub);

// Both lists are sorted first; the results are normalised.
IndexRangeList intersectRanges(IndexRangeList a, IndexRangeList b);
IndexRangeList subtractRanges(IndexRangeList a, IndexRangeList b);

// True when a range of one list begins inside a range of the other (an
// empty range inside a range of the other list counts).  Empty lists
// overlap nothing.
bool rangesOverlap(const IndexRangeList& a, const IndexRangeList& b);

// True when the set holds some index of the list (indices looked up as
// their 32-bit values).
bool rangesIntersectSet(const IndexRangeList& ranges, const std::unordered_set<std::int32_t>& set);
template <class V>
bool rangesIntersectSet(const IndexRangeList& ranges, const std::unordered_map<std::int32_t, V>& map) {
    for (const IndexRange& r : ranges)
        for (std::uint64_t i = r.begin; i < r.end; ++i)
            if (map.count(static_cast<std::int32_t>(i)) != 0) return true;
    return false;
}

// out[d] = src[s] for the k-th index d of dst and the k-th index s of srcList.
// Copying stops where srcList runs out of elements.
void copyAcrossRanges(double* out, const IndexRangeList& dst, const double* src,
                      const IndexRangeList& srcList);
// out[x] = src[k] for the k-th index x of the list.
void scatterToRanges(double* out, const IndexRangeList& ranges, const double* src);

}  // namespace kp
