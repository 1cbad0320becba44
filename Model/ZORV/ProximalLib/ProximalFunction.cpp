/*
 * Holds the shared part of every objective term: weight and text output, the descriptive record,
 * and bookkeeping over the ordered variable list. Queries derive offsets, sizes and storage
 * coverage from that list on each call, with nothing cached, so they follow later edits. The
 * editing methods change the list or the storage its variables are bound to, and do not call
 * normalizeVar.
 */
#include "Model/ZORV/ProximalLib/ProximalFunction.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "CAS/storage/IndexRange.h"

namespace kp {

ProximalFunction::~ProximalFunction() = default;
BatchScalarProxFun::~BatchScalarProxFun() = default;

std::ostream& ProximalFunction::dump(std::ostream& os, const DumpOptions* mode) const {
    // Written as a negated equality so that a NaN weight, unequal to everything, is still printed.
    if (!(weight == 1.0)) os << weight << "*";
    return print(os, mode);
}

bool ProximalFunction::isConvex() const { return weight >= 0.0; }

void ProximalFunction::setMeta(FunctionMeta&& m) {
    // Without this guard, moving the entries onto themselves could leave them empty.
    if (&m == &meta) return;
    meta.label = m.label;
    meta.tag1 = m.tag1;
    meta.tag2 = m.tag2;
    meta.param1 = m.param1;
    meta.param2 = m.param2;
    meta.entries = std::move(m.entries);
}

void ProximalFunction::normalizeVar() {}

Var ProximalFunction::getVar() {
    if (vars.empty()) vars.emplace_back();
    return vars.front();
}

Var ProximalFunction::firstVar() const { return vars.empty() ? Var() : vars.front(); }

int ProximalFunction::varSize() const { return varElementCount(*this); }

namespace {

// Storage id part of a variable's block, truncated to 32 bits (-1 for a
// variable without storage, whose id part is all ones).
std::int32_t memoryIdOf(const Var& v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.memory().idPart()));
}

int elementCount(const Var& v) { return v.rows() * v.cols(); }

}  // namespace

// With a 2 x 3 variable followed by a 4 x 1 one on another storage, the second starts at 6. If
// several variables share the storage, the first one's offset is returned.
int ProximalFunction::varOffset(int memoryId) const {
    int offset = 0;
    for (const Var& v : vars) {
        if (memoryIdOf(v) == memoryId) return offset;
        offset += elementCount(v);
    }
    return -1;
}

bool ProximalFunction::coversWholeMemory() const {
    if (vars.empty()) return false;
    Memory tracked = defaultMemory();
    IndexRangeList all;
    for (const Var& v : vars) {
        if (tracked.isValid() && v.memory() != tracked) return false;
        // The first variable with a valid storage sets the one that all later variables must
        // match.
        if (!tracked.isValid()) tracked = v.memory();
        const IndexRangeList r = v.ranges();
        all.insert(all.end(), r.begin(), r.end());
    }
    normalizeRanges(all);
    const auto size = static_cast<std::uint64_t>(vars.front().memory().size);
    // Full coverage means that the ranges collapse to exactly one, running from 0 to the storage
    // size; a gap would leave two or more.
    return all.size() == 1 && all[0].begin == 0 && all[0].end == size;
}

bool ProximalFunction::hasDistinctVars() const {
    std::set<Var> seen;
    for (const Var& v : vars)
        if (!seen.insert(v).second) return false;
    return true;
}

void ProximalFunction::setVars(const std::vector<Var>& list) {
    if (&list == &vars) return;
    vars = list;
}

void ProximalFunction::replaceVar(const Var& from, const Var& to) {
    for (Var& v : vars)
        if (v == from) v = to;
}

void ProximalFunction::rebindMemory(const Memory& from, const Memory& to) {
    for (Var& v : vars)
        if (v.view && v.view->memory == from) v.view->setMemory(to);
}

void ProximalFunction::remapMemories(const std::unordered_map<Memory, Memory>& map) {
    // Iterates over a copy of the list because rebindMemory works on vars itself during the loop.
    const std::vector<Var> snapshot = vars;
    for (const Var& v : snapshot) {
        const auto it = map.find(v.memory());
        if (it != map.end()) rebindMemory(it->first, it->second);
    }
}

bool ProximalFunction::usesAnyElementOf(const std::map<Memory, std::set<int>>& used) const {
    const Var first = firstVar();
    const auto it = used.find(first.memory());
    if (it == used.end()) return false;
    // Ranges are half-open: one from 4 to 7 tests the indices 4, 5 and 6. The first hit ends the
    // search.
    for (const IndexRange& r : first.ranges())
        for (std::uint64_t i = r.begin; i < r.end; ++i)
            if (it->second.count(static_cast<int>(i)) != 0) return true;
    return false;
}

int varElementCount(const ProximalFunction& f) {
    int n = 0;
    for (const Var& v : f.vars) n += elementCount(v);
    return n;
}

int maxVarRows(const std::vector<Var>& list) {
    int m = 0;
    for (const Var& v : list) m = std::max(m, v.rows());
    return m;
}

std::vector<Var> collectMemoryVars(const ProximalFunction& f) {
    std::map<Memory, IndexRangeList> perMemory;
    for (const Var& v : f.vars) {
        IndexRangeList& list = perMemory[v.memory()];
        // Kept in a local so that begin() and end() refer to the same list.
        const IndexRangeList r = v.ranges();
        list.insert(list.end(), r.begin(), r.end());
    }
    std::vector<Var> out;
    out.reserve(perMemory.size());
    for (auto& [memory, list] : perMemory) {
        // Sorting by start brings overlapping ranges next to each other for the merge: 3 to 6 and
        // 0 to 4 become 0 to 6. The result follows the map's storage order, not the order of the
        // function's variables, so it does not describe the layout of the operators' point.
        std::sort(list.begin(), list.end(),
                  [](const IndexRange& x, const IndexRange& y) { return x.begin < y.begin; });
        mergeRanges(list);
        out.emplace_back(memory, list);
    }
    return out;
}

}  // namespace kp
