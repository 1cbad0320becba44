/*
 * Pins down lists of half-open index ranges [begin, end), in which the order of the ranges carries
 * meaning. Table cases pass literal lists to the kp functions and compare results range by range,
 * so both the elements and the way they are cut into ranges are checked. Position maps, set
 * operations and the overlap test are also compared with slow models built inside the tests. Two
 * helpers support this: one prints a list for failure messages, the other turns a list into a set
 * of indices.
 */
#include "CAS/storage/IndexRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using kp::IndexRange;
using kp::IndexRangeList;
using kp::kMissingIndex;

// Renders {{0, 2}, {5, 6}} as "[0,2) [5,6)", and a list without ranges as "{}", so that a failure
// message is never blank.
std::string show(const IndexRangeList& l) {
    std::string s;
    for (const IndexRange& r : l) {
        if (!s.empty()) s += " ";
        s += "[" + std::to_string(r.begin) + "," + std::to_string(r.end) + ")";
    }
    return s.empty() ? "{}" : s;
}

// Order and repeats are lost here: {{3, 4}, {3, 4}} gives the set {3}. A check that must notice
// repeats has to compare the length of the expanded list too.
std::set<std::uint64_t> asSet(const IndexRangeList& l) {
    std::set<std::uint64_t> s;
    for (auto i : kp::expandRanges(l)) s.insert(i);
    return s;
}

TEST(IndexRange, NormalizeJoinsTouchingDropsEmptyKeepsOrder) {
    struct Case { const char* what; IndexRangeList in, out; };
    // A range is joined only to its neighbour in the list, and only when it begins where that one
    // ends. In the first case {2, 2} vanishes, then {0, 2} and {2, 5} become {0, 5}. Overlapping
    // ranges must stay apart because each lists its elements again: {0, 5} and {3, 8} stand for
    // ten elements, while {0, 8} would stand for eight.
    const Case cases[] = {
        {"touching through an empty range", {{0, 2}, {2, 2}, {2, 5}, {7, 9}}, {{0, 5}, {7, 9}}},
        {"touching out of order is not sorted", {{4, 6}, {1, 4}}, {{4, 6}, {1, 4}}},
        {"only empty ranges", {{3, 3}, {8, 8}}, {}},
        {"empty list", {}, {}},
        {"overlapping stays overlapping", {{0, 5}, {3, 8}}, {{0, 5}, {3, 8}}},
        {"nested stays nested", {{0, 10}, {2, 3}}, {{0, 10}, {2, 3}}},
        {"chain of touching", {{1, 2}, {2, 3}, {3, 4}, {4, 4}, {4, 6}}, {{1, 6}}},
        {"duplicates stay", {{3, 4}, {3, 4}}, {{3, 4}, {3, 4}}},
    };
    for (const Case& c : cases) {
        // The function changes its argument in place, so it gets a copy of the constant case.
        IndexRangeList l = c.in;
        kp::normalizeRanges(l);
        EXPECT_EQ(l, c.out) << c.what << ": " << show(l);
    }
}

TEST(IndexRange, MergeJoinsOverlappingAndTouchingOfSortedList) {
    struct Case { const char* what; IndexRangeList in, out; };
    // Merging treats the list as a set, unlike normalizing. In the first case {0, 3} takes in {2,
    // 5} and becomes {0, 5}, which touches {5, 6} and ends as {0, 6}. In the nested case the end
    // must stay 10 after {2, 4}, since otherwise {6, 12} would no longer be reached and {0, 12}
    // could not result.
    const Case cases[] = {
        {"overlap then touch", {{0, 3}, {2, 5}, {5, 6}, {8, 9}}, {{0, 6}, {8, 9}}},
        {"nested", {{0, 10}, {2, 4}, {6, 12}}, {{0, 12}}},
        {"gap kept", {{0, 1}, {2, 3}}, {{0, 1}, {2, 3}}},
        {"empty range not removed", {{0, 1}, {5, 5}}, {{0, 1}, {5, 5}}},
        {"empty list", {}, {}},
    };
    for (const Case& c : cases) {
        IndexRangeList l = c.in;
        kp::mergeRanges(l);
        EXPECT_EQ(l, c.out) << c.what << ": " << show(l);
    }
}

TEST(IndexRange, IndicesToRangesKeepInputOrder) {
    struct Case { std::vector<std::int32_t> in; IndexRangeList out; };
    // A range grows while each value is one more than the value before it. A repeated 3 or a step
    // down from 5 to 4 therefore starts a new range. In the last case -1 turns into kMissingIndex
    // as the begin, and the 0 that follows continues the run, so the end is 1.
    const Case cases[] = {
        {{1, 2, 3, 5}, {{1, 4}, {5, 6}}},
        {{3, 3}, {{3, 4}, {3, 4}}},
        {{5, 4}, {{5, 6}, {4, 5}}},
        {{}, {}},
        {{-1, 0}, {{kMissingIndex, 1}}},
    };
    for (const Case& c : cases) {
        // Both functions are held to the same table, so a change to one must be matched in the
        // other.
        EXPECT_EQ(kp::indicesToRanges(c.in), c.out) << show(c.out);
        EXPECT_EQ(kp::rangesFromIndices(c.in), c.out) << show(c.out);
    }
}

TEST(IndexRange, PositionsAndIndices) {
    // The list holds eight elements: positions 0 to 2 are the indices 10 to 12, and positions 3 to
    // 7 are 20 to 24. Position 8 is the first one past the end, and the index 25 is outside
    // because ends are exclusive.
    const IndexRangeList l = {{10, 13}, {20, 25}};
    EXPECT_EQ(kp::rangesIndexAt(l, 0), 10u);
    EXPECT_EQ(kp::rangesIndexAt(l, 3), 20u);
    EXPECT_EQ(kp::rangesIndexAt(l, 7), 24u);
    EXPECT_EQ(kp::rangesIndexAt(l, 8), kMissingIndex);
    EXPECT_EQ(kp::rangesIndexAt({}, 0), kMissingIndex);
    EXPECT_EQ(kp::rangesPositionOf(l, 21), 4);
    EXPECT_EQ(kp::rangesPositionOf(l, 10), 0);
    EXPECT_EQ(kp::rangesPositionOf(l, 15), -1);
    EXPECT_EQ(kp::rangesPositionOf(l, 25), -1);
    EXPECT_TRUE(kp::rangesContain(l, 12));
    EXPECT_FALSE(kp::rangesContain(l, 13));
    // The first range that holds the index wins.
    EXPECT_EQ(kp::rangesPositionOf({{0, 4}, {2, 3}}, 2), 2);
    EXPECT_EQ(kp::expandRanges(l), (std::vector<std::uint64_t>{10, 11, 12, 20, 21, 22, 23, 24}));
}

TEST(IndexRange, SubRangesByPosition) {
    const IndexRangeList l = {{10, 13}, {20, 25}};
    // Here a and b are positions in the list, not indices. Positions 2 to 5 take 12 from the first
    // range and 20 and 21 from the second. An end beyond the list is cut off, so 6 to 100 leaves
    // 23 and 24.
    struct Case { std::uint64_t a, b; IndexRangeList out; };
    const Case cases[] = {
        {2, 5, {{12, 13}, {20, 22}}},
        {3, 3, {}},
        {6, 100, {{23, 25}}},
        {0, 8, {{10, 13}, {20, 25}}},
        {3, 8, {{20, 25}}},
        {0, 3, {{10, 13}}},
        {8, 9, {}},
        {5, 3, {}},  // inverted positions select nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(kp::subRanges(l, c.a, c.b), c.out) << c.a << ".." << c.b;
}

TEST(IndexRange, PositionMapsBothWays) {
    const IndexRangeList base = {{10, 13}, {20, 25}};
    // Positions run on across the gap in the base: 11 and 12 sit at 1 and 2, 20 and 21 at 3 and 4,
    // so two ranges of indices become the single range {1, 5}.
    EXPECT_EQ(kp::relativeRanges(base, {{11, 13}, {20, 22}}), (IndexRangeList{{1, 5}}));
    // The order of the second list is kept, so position 5 for index 22 comes before position 0 for
    // index 10.
    EXPECT_EQ(kp::relativeRanges(base, {{22, 23}, {10, 11}}), (IndexRangeList{{5, 6}, {0, 1}}));
    EXPECT_EQ(kp::rangeListPositions(base, {{1, 5}}), (IndexRangeList{{11, 13}, {20, 22}}));
    // A position past the end is the missing range.
    EXPECT_EQ(kp::rangeListPositions(base, {{9, 10}}), (IndexRangeList{{kMissingIndex, 0}}));
    // Round trip: positions of a sub list map back onto it.
    const IndexRangeList sub = {{12, 13}, {21, 24}};
    // The sub list maps to the positions {2, 3} and {4, 7}, and these map back to the same ranges.
    EXPECT_EQ(kp::rangeListPositions(base, kp::relativeRanges(base, sub)), sub);
}

// Positions of sub's indices within base against a walk over base's
// elements in list order (the first one equal to the index), for ordered
// bases with gaps and empty ranges, and for unordered and overlapping ones.
TEST(IndexRange, RelativePositionsMatchAWalkOverTheBase) {
    struct Case {
        const char* name;
        IndexRangeList base, sub;
    };
    IndexRangeList many, manySub;
    // Range k starts at 3k and holds one element for even k and two for odd k, so a gap follows
    // each range. The sub list covers them all, then jumps back to 5, which lies in a gap, and to
    // 6, where range 2 starts.
    for (std::uint64_t k = 0; k < 300; ++k) many.push_back({3 * k, 3 * k + 1 + k % 2});
    manySub = {{0, 900}, {5, 7}};
    const Case cases[] = {
        {"ordered with gaps", {{2, 5}, {9, 9}, {9, 12}, {40, 41}}, {{0, 45}}},
        {"many short ranges", many, manySub},
        {"unordered", {{20, 25}, {10, 13}}, {{9, 26}}},
        {"overlapping", {{10, 15}, {12, 18}}, {{11, 17}}},
        {"index outside", {{10, 12}}, {{5, 6}, {11, 12}, {30, 31}}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> positions;
        for (const IndexRange& r : c.sub)
            for (std::uint64_t i = r.begin; i < r.end; ++i) {
                // The counter p runs over the elements of all base ranges, so empty ranges add
                // nothing to it, and at stays -1 for an index that the base does not hold.
                std::int64_t at = -1, p = 0;
                for (const IndexRange& b : c.base) {
                    for (std::uint64_t e = b.begin; e < b.end && at < 0; ++e, ++p)
                        if (e == i) at = p;
                    if (at >= 0) break;
                }
                positions.push_back(at);
            }
        // Neighbouring positions that rise by one are packed into one range.
        IndexRangeList want;
        for (std::size_t k = 0; k < positions.size();) {
            std::size_t j = k + 1;
            while (j < positions.size() && positions[j] == positions[j - 1] + 1) ++j;
            // A lone -1 becomes the largest unsigned value with the end 0, which is the form of
            // the missing range. A -1 directly before position 0 joins its run: in the first case
            // the positions for the indices 1 to 4 are -1, 0, 1, 2, giving a range that begins at
            // the missing index and ends at 3.
            want.push_back({static_cast<std::uint64_t>(positions[k]), static_cast<std::uint64_t>(positions[j - 1] + 1)});
            k = j;
        }
        EXPECT_EQ(kp::relativeRanges(c.base, c.sub), want) << c.name;
    }
}

// Intersection, difference and overlap against a brute-force element model,
// over cases that touch, overlap, nest, repeat and contain empty ranges.
TEST(IndexRange, SetAlgebraTable) {
    struct Case {
        const char* what;
        IndexRangeList a, b;
        IndexRangeList inter, minus;
        bool overlap;
    };
    // The inputs may be unsorted, but the expected results are sorted, with touching pieces joined
    // where the cut leaves none between them: {2, 4} and {4, 6} within {0, 10} intersect to {2,
    // 6}. Overlap is not the same as a non-empty intersection: the empty range {3, 3} overlaps {0,
    // 10} because its begin lies inside, while {10, 10} does not.
    const Case cases[] = {
        {"nested and partial", {{0, 10}}, {{2, 4}, {6, 12}}, {{2, 4}, {6, 10}}, {{0, 2}, {4, 6}}, true},
        {"empty second list", {{0, 10}}, {}, {}, {{0, 10}}, false},
        {"empty first list", {}, {{0, 10}}, {}, {}, false},
        {"a inside b", {{5, 6}}, {{0, 10}}, {{5, 6}}, {}, true},
        {"touching only", {{0, 5}}, {{5, 9}}, {}, {{0, 5}}, false},
        {"overlap by one", {{0, 5}}, {{4, 9}}, {{4, 5}}, {{0, 4}}, true},
        {"b cuts the middle", {{0, 10}}, {{3, 7}}, {{3, 7}}, {{0, 3}, {7, 10}}, true},
        {"equal ranges", {{2, 8}}, {{2, 8}}, {{2, 8}}, {}, true},
        {"unsorted inputs", {{20, 30}, {0, 10}}, {{25, 40}, {5, 6}}, {{5, 6}, {25, 30}},
         {{0, 5}, {6, 10}, {20, 25}}, true},
        {"a splits into touching pieces", {{0, 4}, {4, 8}}, {{3, 5}}, {{3, 5}}, {{0, 3}, {5, 8}}, true},
        {"b covers several a", {{1, 2}, {3, 4}, {5, 6}}, {{0, 10}}, {{1, 2}, {3, 4}, {5, 6}}, {}, true},
        {"disjoint interleaved", {{0, 2}, {4, 6}}, {{2, 4}, {6, 8}}, {}, {{0, 2}, {4, 6}}, false},
        {"empty range inside b", {{3, 3}}, {{0, 10}}, {}, {}, true},
        {"empty range at b's end", {{10, 10}}, {{0, 10}}, {}, {}, false},
        {"b subtracts touching pair", {{0, 10}}, {{2, 4}, {4, 6}}, {{2, 6}}, {{0, 2}, {6, 10}}, true},
    };
    for (const Case& c : cases) {
        const IndexRangeList inter = kp::intersectRanges(c.a, c.b);
        const IndexRangeList minus = kp::subtractRanges(c.a, c.b);
        EXPECT_EQ(inter, c.inter) << c.what << ": " << show(inter);
        EXPECT_EQ(minus, c.minus) << c.what << ": " << show(minus);
        EXPECT_EQ(kp::rangesOverlap(c.a, c.b), c.overlap) << c.what;
        // Overlap must not depend on the order of the arguments, though the difference does.
        EXPECT_EQ(kp::rangesOverlap(c.b, c.a), c.overlap) << c.what << " (swapped)";

        // Element model: the results hold exactly the set intersection and
        // difference, with no repeated element.
        const auto sa = asSet(c.a), sb = asSet(c.b);
        std::set<std::uint64_t> wantInter, wantMinus;
        // The standard set algorithms need sorted input, which iterating over a std::set provides.
        std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(),
                              std::inserter(wantInter, wantInter.begin()));
        std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(),
                            std::inserter(wantMinus, wantMinus.begin()));
        EXPECT_EQ(asSet(inter), wantInter) << c.what;
        EXPECT_EQ(asSet(minus), wantMinus) << c.what;
        // The sets built above hide repeats, so only this length shows an element that is listed
        // twice.
        EXPECT_EQ(kp::expandRanges(minus).size(), wantMinus.size()) << c.what;
    }
}

TEST(IndexRange, OverlapOfUnsortedListsMatchesPairTest) {
    // Unsorted lists take the pairwise path; sorted ones the sweep.  Both
    // must agree with the definition on every pair of small ranges.
    std::vector<IndexRange> all;
    // This gives 20 ranges, five of them empty, so the loops below go through 8000 triples.
    for (std::uint64_t b = 0; b < 5; ++b)
        for (std::uint64_t e = b; e < 6; ++e) all.push_back({b, e});
    for (const IndexRange& p : all)
        for (const IndexRange& q : all)
            for (const IndexRange& r : all) {
                // Two ranges overlap when the begin of one lies inside the other. By this rule {2,
                // 2} overlaps {0, 5}, but neither {0, 2} nor itself.
                const bool pq = (q.begin <= p.begin && p.begin < q.end) || (p.begin <= q.begin && q.begin < p.end);
                const bool pr = (r.begin <= p.begin && p.begin < r.end) || (p.begin <= r.begin && r.begin < p.end);
                const IndexRangeList a = {p};
                const IndexRangeList b1 = {q, r};
                // When q and r begin at different indices, one of b1 and b2 is out of order, so
                // both sorted and unsorted lists are tried.
                const IndexRangeList b2 = {r, q};
                ASSERT_EQ(kp::rangesOverlap(a, b1), pq || pr);
                ASSERT_EQ(kp::rangesOverlap(a, b2), pq || pr);
                ASSERT_EQ(kp::rangesOverlap(b1, a), pq || pr);
            }
}

TEST(IndexRange, IntersectSetLooksUpEveryIndex) {
    // The list holds 3, 4, 5 and 10. The false cases use the exclusive ends 6 and 11 and values
    // from the gap, which must not match.
    const IndexRangeList l = {{3, 6}, {10, 11}};
    EXPECT_TRUE(kp::rangesIntersectSet(l, std::unordered_set<std::int32_t>{10}));
    EXPECT_TRUE(kp::rangesIntersectSet(l, std::unordered_set<std::int32_t>{1, 5}));
    EXPECT_FALSE(kp::rangesIntersectSet(l, std::unordered_set<std::int32_t>{6, 9, 11}));
    EXPECT_FALSE(kp::rangesIntersectSet({}, std::unordered_set<std::int32_t>{0}));
    // With a map only the keys count, so the mapped value 0 has no influence.
    EXPECT_TRUE(kp::rangesIntersectSet(l, std::unordered_map<std::int32_t, int>{{4, 0}}));
    EXPECT_FALSE(kp::rangesIntersectSet(l, std::unordered_map<std::int32_t, int>{{7, 0}}));
}

TEST(IndexRange, CopyAcrossAndScatter) {
    std::vector<double> src(10);
    // Each value names its own index, so the output shows where an element came from, and the -1
    // below marks places that were not written.
    for (int i = 0; i < 10; ++i) src[i] = 100 + i;
    std::vector<double> out(10, -1.0);
    // dst indices 1,2,7 take src indices 4,8,9.
    kp::copyAcrossRanges(out.data(), {{1, 3}, {7, 8}}, src.data(), {{4, 5}, {8, 10}});
    EXPECT_EQ(out, (std::vector<double>{-1, 104, 108, -1, -1, -1, -1, 109, -1, -1}));

    // A short source list stops the copy instead of reading before src.
    std::vector<double> out2(4, -1.0);
    kp::copyAcrossRanges(out2.data(), {{0, 4}}, src.data(), {{5, 7}});
    EXPECT_EQ(out2, (std::vector<double>{105, 106, -1, -1}));

    std::vector<double> out3(6, 0.0);
    const double vals[] = {1, 2, 3};
    // Values are taken in list order, not in index order: 1 goes to index 4, then 2 and 3 go to
    // the indices 0 and 1.
    kp::scatterToRanges(out3.data(), {{4, 5}, {0, 2}}, vals);
    EXPECT_EQ(out3, (std::vector<double>{2, 3, 0, 0, 1, 0}));
}

}  // namespace
