// Structural rewrites of the raw model: the uses of variable elements moved
// from one storage to another, storages renumbered, fixed values substituted
// and constraint forms re-expressed, without changing what the model means.
//
// Each rewrite returns its status (0, or 2 when a constraint turned out to be
// infeasible) so that a presolve step can hand it on instead of solving a
// model already known to be infeasible.
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "CAS/linear/LinearCoefTable.h"

#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

const Memory& mappedMemory(const std::unordered_map<Memory, Memory>& map, const Memory& m) {
    const auto it = map.find(m);
    if (it == map.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

std::set<Var> validVarsOf(const Constraint& c) {
    std::set<Var> vars;
    for (const LinTerm& t : c.form.terms) {
        if (t.var.hasValidView()) vars.insert(t.var);
    }
    return vars;
}

IndexRangeList shiftRanges(IndexRangeList r, std::uint64_t offset) {
    for (IndexRange& e : r) {
        e.begin += offset;
        e.end += offset;
    }
    return r;
}

std::uint64_t elementCount(const Var& v) {
    return static_cast<std::uint64_t>(v.rows()) * static_cast<std::uint64_t>(v.cols());
}

bool sharesElements(const Var& a, const Var& b) {
    return a.memory() == b.memory() && rangesOverlap(a.ranges(), b.ranges());
}

// Normalises a constraint after one of its variables was replaced; 2 when
// its bounds contradict.
int renormalize(Constraint& c) {
    c.normalize();
    return c.isInfeasible() ? 2 : 0;
}

// The constraints failing `keep` are replaced, at the end of the list, by
// their scalar constraints.
void scalarizeUnless(ConstraintList& constraints, const std::function<bool(const Constraint&)>& keep) {
    const auto rest = partitionConstraints(constraints.begin(), constraints.end(), keep);
    ConstraintList taken(std::make_move_iterator(rest), std::make_move_iterator(constraints.end()));
    constraints.erase(rest, constraints.end());
    for (const Constraint& c : taken) {
        for (Constraint& s : c.toScalarConstraints()) constraints.push_back(std::move(s));
    }
}

bool sameConstraintList(const ConstraintList& a, const ConstraintList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Moves, in one scalar constraint, every element shared with a variable of
// the list onto the auxiliary storage at that element's position in the list,
// one list variable and one constraint variable at a time.
Constraint moveOntoAuxByPairs(Constraint s, const std::vector<Var>& list, const std::vector<std::uint64_t>& offsets,
                              const Memory& aux) {
    for (const Var& w : validVarsOf(s)) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!sharesElements(w, list[i])) continue;
            const IndexRangeList shared = intersectRanges(w.ranges(), list[i].ranges());
            const IndexRangeList at = shiftRanges(relativeRanges(list[i].ranges(), shared), offsets[i]);
            s = s.moveVarEntries(Var(list[i].memory(), shared), Var(aux, at));
        }
    }
    return s;
}

// Where the elements of one variable of the list go on the auxiliary
// storage: its ranges (when they ascend without overlapping) with the count
// of elements ahead of each, so that a lookup costs a binary search instead
// of a walk over every range of the variable.
struct ListedVar {
    Memory memory;
    IndexRangeList ranges;
    std::vector<std::uint64_t> before;
    std::uint64_t offset = 0;

    // The range holding element `index`, or null.
    const IndexRange* rangeOf(std::uint64_t index) const {
        const auto past = std::upper_bound(ranges.begin(), ranges.end(), index,
                                           [](std::uint64_t i, const IndexRange& r) { return i < r.begin; });
        if (past == ranges.begin()) return nullptr;
        const IndexRange& r = *(past - 1);
        return index < r.end ? &r : nullptr;
    }
    // As rangesOverlap: a range of `other` begins inside one of these, or
    // one of these begins inside it.
    bool overlaps(const IndexRangeList& other) const {
        for (const IndexRange& r : other) {
            if (rangeOf(r.begin) != nullptr) return true;
            const auto next = std::lower_bound(ranges.begin(), ranges.end(), r.begin,
                                               [](const IndexRange& q, std::uint64_t i) { return q.begin < i; });
            if (next != ranges.end() && next->begin < r.end) return true;
        }
        return false;
    }
    std::uint64_t auxIndexOf(std::uint64_t index) const {
        const IndexRange* r = rangeOf(index);
        return offset + before[static_cast<std::size_t>(r - ranges.data())] + (index - r->begin);
    }
};

// Every range well formed and each ending at or before the next begins.
bool ascendingDisjoint(const IndexRangeList& ranges) {
    for (std::size_t k = 0; k < ranges.size(); ++k)
        if (ranges[k].begin > ranges[k].end || (k > 0 && ranges[k - 1].end > ranges[k].begin)) return false;
    return true;
}

// The list's variables looked up by element; `usable` is false when a
// variable's ranges are out of order or overlap, which the pairwise moves
// handle instead.
struct ListIndex {
    std::vector<ListedVar> vars;
    bool usable = true;

    ListIndex(const std::vector<Var>& list, const std::vector<std::uint64_t>& offsets) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            ListedVar v{list[i].memory(), list[i].ranges(), {}, offsets[i]};
            usable = usable && ascendingDisjoint(v.ranges);
            std::uint64_t sum = 0;
            for (const IndexRange& r : v.ranges) {
                v.before.push_back(sum);
                sum += r.length();
            }
            vars.push_back(std::move(v));
        }
    }
    bool shares(const Var& w, std::size_t i) const {
        return w.memory() == vars[i].memory && vars[i].overlaps(w.ranges());
    }
};

bool inRanges(const IndexRangeList& ranges, std::uint64_t index) {
    for (const IndexRange& r : ranges)
        if (r.begin <= index && index < r.end) return true;
    return false;
}

// Whether two entries of the table are on one element.
bool repeatsAnElement(const LinearCoefTable& table) {
    std::vector<std::pair<Memory, int>> keys;
    keys.reserve(table.entries.size());
    for (const LinearCoefEntry& e : table.entries) keys.emplace_back(e.memory, e.index);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// moveOntoAuxByPairs in one rebuild of the form: each entry goes where the
// first (constraint variable, list variable) pair holding its element sends
// it.  The one rebuild gives the form of the rebuilds pair by pair when a
// single pair moves or no element has two entries (otherwise the sums of
// repeated entries could be taken in another order, and the pairwise moves
// are kept).
Constraint moveOntoAux(Constraint s, const std::vector<Var>& list, const std::vector<std::uint64_t>& offsets,
                       const ListIndex& index, const Memory& aux) {
    if (!index.usable) return moveOntoAuxByPairs(std::move(s), list, offsets, aux);
    std::vector<std::pair<IndexRangeList, std::size_t>> pairs;
    for (const Var& w : validVarsOf(s))
        for (std::size_t i = 0; i < list.size(); ++i)
            if (index.shares(w, i)) pairs.emplace_back(w.ranges(), i);
    if (pairs.empty()) return s;
    LinearCoefTable table = s.form.toTriplets();
    if (s.rows() != 1 || s.cols() != 1 || (pairs.size() > 1 && repeatsAnElement(table)))
        return moveOntoAuxByPairs(std::move(s), list, offsets, aux);
    for (LinearCoefEntry& e : table.entries) {
        const auto at = static_cast<std::uint64_t>(e.index);
        for (const auto& [ranges, i] : pairs) {
            const ListedVar& v = index.vars[i];
            if (!(e.memory == v.memory) || v.rangeOf(at) == nullptr || !inRanges(ranges, at)) continue;
            e.memory = aux;
            e.index = static_cast<int>(v.auxIndexOf(at));
            break;
        }
    }
    Constraint out(s.lo, linearFromTriplets(table), s.hi);
    out.coverState = s.coverState;
    return out;
}

// One pass over the partial overlaps of redirectConstraintsToAux: the
// constraints touching the list are scalarised and their shared elements
// moved.  False when no constraint variable overlaps the list.
bool redirectPartialOverlaps(ConstraintList& constraints, const std::set<Var>& constraintVars,
                             const std::vector<Var>& list, const Memory& aux) {
    std::vector<std::uint64_t> offsets;
    std::uint64_t offset = 0;
    for (const Var& v : list) {
        offsets.push_back(offset);
        offset += elementCount(v);
    }
    const ListIndex index(list, offsets);
    const auto touchesList = [&](const Var& w) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (index.usable ? index.shares(w, i) : sharesElements(w, list[i])) return true;
        return false;
    };
    bool overlap = false;
    for (const Var& y : constraintVars) overlap = overlap || touchesList(y);
    if (!overlap) return false;
    ConstraintList next;
    for (const Constraint& q : constraints) {
        kp::checkCallDeadline("during the presolve steps");
        bool touches = false;
        for (const Var& w : validVarsOf(q)) touches = touches || touchesList(w);
        if (!touches) {
            next.push_back(q);
            continue;
        }
        for (Constraint& s : q.toScalarConstraints()) {
            kp::checkCallDeadline("during the presolve steps");
            next.push_back(moveOntoAux(std::move(s), list, offsets, index, aux));
        }
    }
    const bool changed = !sameConstraintList(next, constraints);
    constraints = std::move(next);
    return changed;
}

}  // namespace

int RawModel::renumberMemories(const std::unordered_map<Memory, Memory>& map) {
    updateVarIndex();
    VarIndex renumbered;
    for (const auto& [memory, index] : memoryIndices) renumbered[mappedMemory(map, memory)] = index;
    memoryIndices = std::move(renumbered);
    for (ProximalFunctionPtr& p : pieces) {
        pollPresolveDeadline();
        ProximalFunctionPtr c = p->clone();
        c->remapMemories(map);
        p = std::move(c);
    }
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        for (LinTerm& t : c.form.terms) {
            const Memory from = t.var.memory();
            t.rebindMemory(from, mappedMemory(map, from));
        }
    }
    return 0;
}

int RawModel::redirectConstraintsToAux(const std::vector<Var>& vars, const Memory& aux) {
    for (;;) {
        for (Constraint& c : constraints) {
            for (const Var& x : validVarsOf(c)) {
                if (!contain(vars, x)) continue;
                const Var onAux(aux, varPositionsInList(vars, x), x.rows(), x.cols());
                c.form.replaceVar(x, onAux);
                if (renormalize(c) != 0) return 2;
            }
        }
        if (!redirectPartialOverlaps(constraints, constraintVars(), vars, aux)) return 0;
    }
}

int RawModel::applyAuxVarMap(const AuxVarMap& map) {
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        bool replaced = false;
        for (const Var& x : validVarsOf(c)) {
            if (!map.covers(x)) continue;
            c.form.replaceVar(x, map.toAux(x));
            replaced = true;
        }
        if (!replaced) continue;
        c.form.mergeTermsByMemory();
        if (renormalize(c) != 0) return 2;
    }
    VarIndexMap sources;
    for (const auto& [memory, ranges] : map.ranges) sources.entries[memory] = ranges.first;
    scalarizeUnless(constraints, [&](const Constraint& c) {
        if (c.isScalarPlain()) return true;
        for (const LinTerm& t : c.form.terms) {
            if (t.overlapsIndexMap(sources)) return false;
        }
        return true;
    });
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        c.form.substituteVar(map);
    }
    for (ProximalFunctionPtr& p : pieces) {
        const std::vector<Var> vars = p->vars;
        for (const Var& v : vars) {
            if (!map.covers(v)) continue;
            ProximalFunctionPtr c = p->clone();
            c->replaceVar(v, map.toAux(v));
            p = std::move(c);
        }
    }
    return normalizeRawModel(*this);
}

int RawModel::removeUnusedVarParts(const Var& part, const Memory& target) {
    const IndexRangeList kept = part.ranges();
    const Memory& source = part.memory();
    const auto onTarget = [&](const Var& x) {
        return Var(target, relativeRanges(kept, x.ranges()), x.rows(), x.cols());
    };
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        for (const Var& x : validVarsOf(c)) {
            if (x.memory() != source) continue;
            c.form.replaceVar(x, onTarget(x));
            if (renormalize(c) != 0) return 2;
        }
    }
    for (ProximalFunctionPtr& p : pieces) {
        pollPresolveDeadline();
        const std::vector<Var> vars = p->vars;
        for (const Var& x : vars) {
            if (x.isEmpty() || x.memory() != source) continue;
            ProximalFunctionPtr c = p->clone();
            c->replaceVar(x, onTarget(x));
            p = std::move(c);
        }
    }
    return normalizeRawModel(*this);
}

int RawModel::toAvaForm() {
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        c.broadcastBounds();
    }
    return 0;
}

int RawModel::toAxForm() {
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        c.form.toAxForm();
    }
    return 0;
}

int RawModel::substituteFixedValues(const FixedIndexSets& fixedElements, const FixedValueMap& fixedValues) {
    const auto touchesFixed = [&](const Constraint& c) {
        for (const LinTerm& t : c.form.terms) {
            if (t.hitsIndexSet(fixedElements)) return true;
        }
        return false;
    };
    scalarizeUnless(constraints, [&](const Constraint& c) { return c.isScalarPlain() || !touchesFixed(c); });
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        if (touchesFixed(c) && !c.moveConstantToBounds(fixedValues)) return 2;
    }
    return normalizeRawModel(*this);
}

}  // namespace kp
