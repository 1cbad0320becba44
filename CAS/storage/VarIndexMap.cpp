/*
 * Collects storage ranges per block to answer overlap, intersection, difference and containment
 * questions, and translates elements into positions in an auxiliary block or a list of variables.
 * A VarIndexMap is filled either by add, which tidies the list at once, or by append followed by
 * one mergeAll. For auxiliary blocks, makeAuxVarMap groups ranges by block, makeAuxEntrySlices
 * lays the groups end to end, and toAux then maps a variable through the paired lists. Positions
 * are counted from 0 by running offsets that advance by the length of each entry or variable.
 */
#include "CAS/storage/VarIndexMap.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "CAS/storage/AuxMemory.h"

namespace kp {

namespace {

IndexRangeList normalized(const Var& v) { return v.ranges(); }

// Sorting gives up the element order of the views, so the result stands for a set of elements, not
// a sequence. It also has to precede the merge, so that ranges near each other in storage are
// neighbours in the list.
void sortAndMerge(IndexRangeList& r) {
    normalizeRanges(r);
    std::sort(r.begin(), r.end(),
              [](const IndexRange& a, const IndexRange& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
    mergeRanges(r);
}

std::uint64_t totalLength(const IndexRangeList& r) {
    std::uint64_t n = 0;
    for (const IndexRange& x : r) n += x.length();
    return n;
}

// Passes the shape explicitly, which bypasses the special cases of the constructor without a
// shape: no whole-block view for a full range, and no new block when the length is 0.
Var columnOver(const Memory& m, const IndexRangeList& r) {
    return Var(m, r, static_cast<int>(totalLength(r)), 1);
}

// The lookup is built once and then asked for each element of sub, stopping at the first miss. An
// empty sub counts as contained.
bool allIn(const IndexRangeList& sub, const IndexRangeList& base) {
    const RangePositions lookup(base);
    for (const IndexRange& r : sub)
        for (std::uint64_t i = r.begin; i < r.end; ++i)
            if (!lookup.contains(i)) return false;
    return true;
}

// The auxiliary block's name: "aux_x" and the counter plus 1, read before
// the block draws its id.
Memory newAuxMemory(std::uint64_t total) {
    const std::string name = "aux_x" + std::to_string(valueIdCounter + 1);
    return Memory(name, static_cast<int>(total));
}

}  // namespace

// Sorts after each call; for many variables, append with a single mergeAll avoids the repeated
// work.
void VarIndexMap::add(const Var& v) {
    IndexRangeList& list = entries[v.memory()];
    const IndexRangeList r = normalized(v);
    list.insert(list.end(), r.begin(), r.end());
    sortAndMerge(list);
}

const IndexRangeList& VarIndexMap::at(const Memory& m) const { return entries.at(m); }

bool VarIndexMap::overlaps(const Var& v) const {
    const auto it = entries.find(v.memory());
    if (it == entries.end()) return false;
    for (const IndexRange& a : normalized(v))
        for (const IndexRange& b : it->second)
            if (a.begin < b.end && b.begin < a.end) return true;
    return false;
}

// Goes through commonRanges, which gives nothing for an invalid view. An invalid variable
// therefore never intersects here, whereas overlaps compares its ranges regardless.
bool VarIndexMap::intersectsVar(const Var& v) const {
    const auto it = entries.find(v.memory());
    if (it == entries.end()) return false;
    return !v.commonRanges(Var(it->first, it->second)).empty();
}

Var VarIndexMap::intersect(const Var& v) const {
    const auto it = entries.find(v.memory());
    if (it == entries.end()) return Var();
    IndexRangeList common = v.commonRanges(Var(it->first, it->second));
    if (common.empty()) return Var();
    // The result is a column in ascending storage order; neither the shape nor the element order
    // of v survives.
    sortAndMerge(common);
    return columnOver(v.memory(), common);
}

Var VarIndexMap::subtract(const Var& v) const {
    const auto it = entries.find(v.memory());
    // Only here does v keep its shape. Once the block has recorded ranges the result is a column,
    // even if nothing is removed: a 2 x 3 variable comes back as 6 x 1.
    if (it == entries.end() || it->second.empty()) return v;
    IndexRangeList rest = subtractRanges(normalized(v), it->second);
    normalizeRanges(rest);
    if (rest.empty()) return Var();
    return columnOver(v.memory(), rest);
}

std::vector<Var> VarIndexMap::toVars() const {
    std::vector<Var> out;
    for (const auto& [m, r] : entries) out.emplace_back(m, r);
    return out;
}

// Leaves the list unsorted and possibly with repeats until mergeAll runs.
void VarIndexMap::append(const Var& v) {
    IndexRangeList& list = entries[v.memory()];
    const IndexRangeList r = normalized(v);
    list.insert(list.end(), r.begin(), r.end());
}

void VarIndexMap::mergeAll() {
    for (auto& entry : entries) sortAndMerge(entry.second);
}

VarIndexMap buildVarIndexMap(const std::set<Var>& vars) {
    VarIndexMap map;
    for (const Var& v : vars) map.append(v);
    map.mergeAll();
    return map;
}

std::pair<Memory, std::vector<std::pair<Var, Var>>> makeAuxEntrySlices(const std::vector<MemoryRanges>& entries) {
    std::uint64_t total = 0;
    // The total is needed first because the block takes its size when it is built.
    for (const MemoryRanges& e : entries) total += totalLength(e.ranges);
    Memory aux = newAuxMemory(total);
    std::vector<std::pair<Var, Var>> pairs;
    std::uint64_t d = 0;
    for (const MemoryRanges& e : entries) {
        const std::uint64_t n = totalLength(e.ranges);
        // Pairs the k-th source element with the k-th element of the slice. Entries of 3 and 2
        // elements get [0,3) and [3,5) of a block of 5.
        pairs.emplace_back(columnOver(e.memory, e.ranges), columnOver(aux, IndexRangeList{{d, d + n}}));
        d += n;
    }
    return {aux, std::move(pairs)};
}

AuxVarMap makeAuxVarMap(const std::vector<Var>& vars) {
    std::map<Memory, IndexRangeList> grouped;
    for (const Var& v : vars) {
        IndexRangeList r = normalized(v);
        IndexRangeList& list = grouped[v.memory()];
        list.insert(list.end(), r.begin(), r.end());
    }
    std::vector<MemoryRanges> entries;
    for (auto& [m, r] : grouped) {
        sortAndMerge(r);
        entries.push_back(MemoryRanges{m, r});
    }
    auto [aux, pairs] = makeAuxEntrySlices(entries);
    AuxVarMap out{aux, {}};
    for (std::size_t i = 0; i < entries.size(); ++i)
        out.ranges[entries[i].memory] = {entries[i].ranges, pairs[i].second.ranges()};
    return out;
}

bool AuxVarMap::covers(const Var& v) const {
    const auto it = ranges.find(v.memory());
    if (it == ranges.end()) return false;
    return allIn(normalized(v), it->second.first);
}

// The block of v must have an entry, as the lookup raises otherwise; covers tells beforehand. An
// element is turned into its position in the source list, then into the target element at that
// position: with source {[10,13), [20,22)} and target [3,8), element 21 has position 4 and maps to
// 7.
Var AuxVarMap::toAux(const Var& v) const {
    const auto& [source, target] = ranges.at(v.memory());
    const IndexRangeList p = relativeRanges(source, normalized(v));
    const IndexRangeList q = rangeListPositions(target, p);
    return Var(auxiliary, q, v.rows(), v.cols());
}

// Gives each variable its own slice, even where variables share elements, unlike makeAuxVarMap,
// which groups them by block. Shapes 2 x 3 and 4 x 1 get [0,6) and [6,10), as columns.
AuxSlices makeAuxSlices(const std::vector<Var>& vars) {
    AuxSlices out{makeAuxMemory(vars), {}};
    std::uint64_t d = 0;
    for (const Var& v : vars) {
        const std::uint64_t n = static_cast<std::uint64_t>(v.rows()) * static_cast<std::uint64_t>(v.cols());
        out.slices.emplace_back(out.auxiliary, IndexRangeList{{d, d + n}});
        d += n;
    }
    return out;
}

bool contain(const std::vector<Var>& vars, const Var& v) {
    if (!v.hasValidView()) throw std::invalid_argument("contain: Variable 'v' to check is invalid");
    if (vars.empty()) return false;
    // Checks the whole list before searching, so an invalid variable raises even when an earlier
    // one already contains v.
    for (std::size_t i = 0; i < vars.size(); ++i)
        if (!vars[i].hasValidView())
            throw std::invalid_argument("contain: Variable at index " + std::to_string(i) + " in 'vars' vector is invalid");
    // Pools the ranges of the block, so v may be spread over several variables: [0,4) is contained
    // in [0,2) and [2,4) together.
    IndexRangeList all;
    for (const Var& w : vars)
        if (w.memory() == v.memory()) {
            const IndexRangeList r = normalized(w);
            all.insert(all.end(), r.begin(), r.end());
        }
    if (all.empty()) return false;
    return allIn(normalized(v), all);
}

// Here s counts the elements of the entries passed so far: after an entry of 3 elements, position
// 1 of the next becomes 4. Only the first entry for the block is consulted. A block without an
// entry gives an empty list, while a missing element raises.
IndexRangeList varPositions(const std::vector<MemoryRanges>& layout, const Var& v) {
    std::int64_t s = 0;
    for (const MemoryRanges& e : layout) {
        if (e.memory == v.memory()) {
            std::vector<std::int32_t> positions;
            const RangePositions lookup(e.ranges);
            for (const IndexRange& r : normalized(v))
                for (std::uint64_t i = r.begin; i < r.end; ++i) {
                    const std::int32_t p = lookup.positionOf(i);
                    // A missing element has no position; -1 + s would name
                    // an element of another entry.
                    if (p < 0) throw std::out_of_range("varPositions: element " + std::to_string(i) + " is not in the layout");
                    positions.push_back(static_cast<std::int32_t>(p + s));
                }
            return indicesToRanges(positions);
        }
        s += static_cast<std::int64_t>(totalLength(e.ranges));
    }
    return {};
}

IndexRangeList varPositionsInList(const std::vector<Var>& vars, const Var& v) {
    std::vector<std::pair<std::int64_t, IndexRangeList>> candidates;
    std::int64_t s = 0;
    for (const Var& w : vars) {
        if (w.memory() == v.memory()) candidates.emplace_back(s, normalized(w));
        s += static_cast<std::int64_t>(w.rows()) * w.cols();
    }
    std::vector<std::pair<std::int64_t, RangePositions>> lookups;
    for (const auto& [o, ranges] : candidates) lookups.emplace_back(o, RangePositions(ranges));
    std::vector<std::int32_t> positions;
    for (const IndexRange& r : normalized(v))
        for (std::uint64_t i = r.begin; i < r.end; ++i) {
            std::int64_t pos = -1;
            // Several variables may share the block, so they are tried in list order and the first
            // hit wins. For a list of x[0,3), a 2 x 1 variable of another block and x[3,5),
            // element 4 of x misses at offset 0 and is found at offset 5, position 1, giving 6.
            for (const auto& [o, lookup] : lookups) {
                const std::int32_t c = lookup.positionOf(i);
                if (c >= 0) {
                    pos = o + c;
                    break;
                }
            }
            if (pos < 0) throw std::out_of_range("varPositionsInList: element " + std::to_string(i) + " is in no variable of the list");
            positions.push_back(static_cast<std::int32_t>(pos));
        }
    return indicesToRanges(positions);
}

}  // namespace kp
