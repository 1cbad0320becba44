// Variables grouped by block: unions, coverage, held and free parts,
// auxiliary blocks and element positions.
#include "CAS/storage/VarIndexMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using kp::IndexRangeList;
using kp::Memory;
using kp::Var;

// Keeps the pairs in the order written and neither sorts nor joins them, so a test decides exactly
// which half-open ranges [b, e) it passes in.
IndexRangeList R(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> l) {
    IndexRangeList out;
    for (auto [b, e] : l) out.push_back(kp::IndexRange{b, e});
    return out;
}

// Compares range by range, so [0, 2), [2, 4) differs from [0, 4) although both hold the same
// elements. Expected lists must therefore be written in joined form. The size check comes first so
// that b[k] stays in bounds.
bool sameRanges(const IndexRangeList& a, const IndexRangeList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].begin != b[k].begin || a[k].end != b[k].end) return false;
    return true;
}

TEST(VarIndexMap, UnionsMergeOverlappingAndTouchingRanges) {
    Memory a("a", 10);
    EXPECT_TRUE(sameRanges(kp::buildVarIndexMap({Var(a, R({{0, 3}})), Var(a, R({{2, 5}}))}).at(a), R({{0, 5}})));
    EXPECT_TRUE(sameRanges(kp::buildVarIndexMap({Var(a, R({{0, 2}})), Var(a, R({{2, 4}}))}).at(a), R({{0, 4}})));
    // No variable was given, so block a has no entry and at() throws instead of returning an empty
    // list.
    EXPECT_THROW(kp::buildVarIndexMap({}).at(a), std::out_of_range);
}

TEST(VarIndexMap, HeldAndFreePartsOfAVariable) {
    Memory a("a", 10), b("b", 4);
    kp::VarIndexMap map;
    map.add(Var(a, R({{0, 3}})));
    const Var other(b, 2, 2);
    const Var sub = map.subtract(other);
    // The map holds nothing of block b, so the subtraction removes nothing and the 2 x 2 shape
    // survives.
    EXPECT_EQ(sub.rows(), 2);
    EXPECT_EQ(sub.cols(), 2);
    EXPECT_TRUE(map.subtract(Var(a, R({{1, 3}}))).isEmpty());
    const Var part(a, R({{2, 4}, {5, 7}}), 2, 2);  // elements 2, 3, 5, 6
    // The map holds elements 0 to 2, so only element 2 leaves the part. The three left over, 3, 5
    // and 6, no longer fill 2 x 2 and become a 3 x 1 column.
    const Var rest = map.subtract(part);
    EXPECT_EQ(rest.rows(), 3);
    EXPECT_EQ(rest.cols(), 1);
    EXPECT_TRUE(sameRanges(rest.ranges(), R({{3, 4}, {5, 7}})));
    const Var held = map.intersect(part);
    EXPECT_TRUE(sameRanges(held.ranges(), R({{2, 3}})));
    EXPECT_TRUE(map.overlaps(part));
    EXPECT_TRUE(map.intersectsVar(part));
    // The held range [0, 3) ends where [3, 6) begins. Ranges are half-open, so touching is not
    // overlapping.
    EXPECT_FALSE(map.overlaps(Var(a, R({{3, 6}}))));
    EXPECT_FALSE(map.overlaps(other));
    EXPECT_EQ(map.toVars().size(), 1u);
}

// The two ranges of A join to [0, 3) and take auxiliary positions 0 to 2. The single element 4 of
// B follows at position 3, which gives size 4. Each entry pairs the ranges in the source block
// with those in the auxiliary block.
TEST(AuxVarMap, TheWorkedAuxiliaryLayout) {
    Memory a("A", 6), b("B", 6);
    ASSERT_TRUE(a < b);
    // The counter is global, so it is set to a fixed value to make the auxiliary name and id
    // predictable, then put back below. The id part is 41 itself, while the name carries 42.
    const std::int64_t saved = kp::valueIdCounter;
    kp::valueIdCounter = 41;
    const kp::AuxVarMap m = kp::makeAuxVarMap({Var(a, R({{0, 2}})), Var(a, R({{1, 3}})), Var(b, R({{4, 5}}))});
    kp::valueIdCounter = std::max(saved, kp::valueIdCounter);  // later ids stay unique
    EXPECT_EQ(m.auxiliary.name(), "aux_x42");
    EXPECT_EQ(m.auxiliary.idPart(), 41u);
    EXPECT_EQ(m.auxiliary.size, 4);
    EXPECT_TRUE(sameRanges(m.ranges.at(a).first, R({{0, 3}})));
    EXPECT_TRUE(sameRanges(m.ranges.at(a).second, R({{0, 3}})));
    EXPECT_TRUE(sameRanges(m.ranges.at(b).first, R({{4, 5}})));
    EXPECT_TRUE(sameRanges(m.ranges.at(b).second, R({{3, 4}})));
    const Var v(a, R({{1, 3}}), 1, 2);
    ASSERT_TRUE(m.covers(v));
    const Var img = m.toAux(v);
    EXPECT_EQ(img.rows(), 1);
    EXPECT_EQ(img.cols(), 2);
    EXPECT_TRUE(sameRanges(img.ranges(), R({{1, 3}})));
    EXPECT_TRUE(img.memory() == m.auxiliary);
    EXPECT_FALSE(m.covers(Var(a, R({{2, 4}}))));
    EXPECT_TRUE(m.covers(Var(b, R({{4, 5}}))));
}

// Unlike the merged layout above, elements shared by two variables get separate positions here.
// The first variable takes 0 to 3 and the second takes 4 and 5, although both read elements 1 and
// 2 of A. The 2 x 2 shape is flattened to four rows.
TEST(AuxSlices, OneColumnPerVariable) {
    Memory a("A", 6);
    const kp::AuxSlices s = kp::makeAuxSlices({Var(a, R({{0, 4}}), 2, 2), Var(a, R({{1, 3}}))});
    ASSERT_EQ(s.slices.size(), 2u);
    EXPECT_EQ(s.auxiliary.size, 6);
    EXPECT_TRUE(sameRanges(s.slices[1].ranges(), R({{4, 6}})));
    EXPECT_EQ(s.slices[0].rows(), 4);
}

TEST(Contain, ChecksValidityThenCoverage) {
    Memory a("A", 6), b("B", 3);
    const Var v(a, R({{1, 3}}));
    // A valid variable against an empty list is simply not covered, which is no error.
    EXPECT_FALSE(kp::contain({}, v));
    try {
        kp::contain({}, Var());
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "contain: Variable 'v' to check is invalid");
    }
    try {
        kp::contain({Var(a, R({{0, 1}})), Var()}, v);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "contain: Variable at index 1 in 'vars' vector is invalid");
    }
    // Neither range covers [1, 3) alone: the first holds element 1 and the second element 2.
    // Coverage is judged on their union.
    EXPECT_TRUE(kp::contain({Var(a, R({{0, 2}})), Var(a, R({{2, 3}}))}, v));
    EXPECT_FALSE(kp::contain({Var(a, R({{0, 2}}))}, v));
    EXPECT_FALSE(kp::contain({Var(b, R({{0, 3}}))}, v));
}

TEST(VarPositions, CountEarlierEntriesAndVariables) {
    Memory a("A", 6), b("B", 8);
    const std::vector<kp::MemoryRanges> layout = {{a, R({{0, 4}})}, {b, R({{2, 6}})}};
    // The entry for A takes positions 0 to 3, so B's [2, 6) starts at position 4. Element 3 is one
    // past that start and lands on 5.
    EXPECT_TRUE(sameRanges(kp::varPositions(layout, Var(b, R({{3, 5}}))), R({{5, 7}})));
    // A block that no entry names gives an empty list, while a missing element of a listed block
    // throws.
    EXPECT_TRUE(kp::varPositions(layout, Var(Memory("C", 2), 2, 1)).empty());
    // An element the matching entry does not hold has no position.
    EXPECT_THROW(kp::varPositions(layout, Var(b, R({{5, 7}}))), std::out_of_range);
    const std::vector<Var> list = {Var(b, R({{0, 6}}), 2, 3), Var(a, R({{0, 4}}))};
    // List order counts, not block order: the six elements of b come first, so element 1 of a is
    // at 6 + 1 = 7.
    EXPECT_TRUE(sameRanges(kp::varPositionsInList(list, Var(a, R({{1, 3}}))), R({{7, 9}})));
    EXPECT_THROW(kp::varPositionsInList(list, Var(a, R({{3, 5}}))), std::out_of_range);
}

TEST(IndexMaps, FixedValuesAndIndexSetsAreKeyedByBlock) {
    Memory a("A", 4);
    kp::FixedValueMap fixed;
    fixed[a][2] = 1.5;
    kp::IndexSetMap sets;
    sets[a].insert(3);
    EXPECT_EQ(fixed.at(a).at(2), 1.5);
    EXPECT_EQ(sets.at(a).count(3), 1u);
}

}  // namespace
