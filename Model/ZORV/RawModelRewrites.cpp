// Structural rewrites of the raw model: the uses of variable elements moved
// from one storage to another, storages renumbered, fixed values substituted
// and constraint forms re-expressed, without changing what the model means.
//
// Each rewrite returns its status (0, or 2 when a constraint turned out to be
// infeasible) so that a presolve step can hand it on instead of solving a
// model already known to be infeasible.
#include <stdexcept>
#include <utility>

#include "Model/ZORV/RawModel.h"
#include "Model/ZORV/PresolveDeadline.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

// Insists on a complete map: a storage without an entry throws instead of silently keeping its old
// key. renumberMemories() therefore needs an entry for every indexed storage and for the storage
// of every constraint term.
const Memory& mappedMemory(const std::unordered_map<Memory, Memory>& map, const Memory& m) {
    const auto it = map.find(m);
    if (it == map.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

// Returns a set of its own, so callers can replace variables in the constraint while they walk it,
// and a variable used by several terms is visited once.
std::set<Var> validVarsOf(const Constraint& c) {
    std::set<Var> vars;
    for (const LinTerm& t : c.form.terms) {
        if (t.var.hasValidView()) vars.insert(t.var);
    }
    return vars;
}

// Both ends move by the same amount, so lengths and gaps stay: begin 2, end 5 with offset 10
// becomes begin 12, end 15.
IndexRangeList shiftRanges(IndexRangeList r, std::uint64_t offset) {
    for (IndexRange& e : r) {
        e.begin += offset;
        e.end += offset;
    }
    return r;
}

// The casts come before the multiplication, so the product is formed in 64 bits.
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
    // The failing constraints are moved out before the erase, and the loop below walks this
    // separate list, because push_back on the constraints may invalidate iterators into them.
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
// the list onto the auxiliary storage at that element's position in the list.
Constraint moveOntoAux(Constraint s, const std::vector<Var>& list, const std::vector<std::uint64_t>& offsets,
                       const Memory& aux) {
    // The set is taken before the first move, so the walk is unaffected when s is reassigned
    // below.
    for (const Var& w : validVarsOf(s)) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!sharesElements(w, list[i])) continue;
            const IndexRangeList shared = intersectRanges(w.ranges(), list[i].ranges());
            // Storage indices become positions inside list[i], then positions on the auxiliary
            // storage. With list variables of 4 and 3 elements the offsets are 0 and 4, so
            // position 2 of the second variable lands on auxiliary position 6.
            const IndexRangeList at = shiftRanges(relativeRanges(list[i].ranges(), shared), offsets[i]);
            s = s.moveVarEntries(Var(list[i].memory(), shared), Var(aux, at));
        }
    }
    return s;
}

// One pass over the partial overlaps of redirectConstraintsToAux: the
// constraints touching the list are scalarised and their shared elements
// moved.  False when no constraint variable overlaps the list.
bool redirectPartialOverlaps(ConstraintList& constraints, const std::set<Var>& constraintVars,
                             const std::vector<Var>& list, const Memory& aux) {
    bool overlap = false;
    for (const Var& v : list) {
        for (const Var& y : constraintVars) overlap = overlap || sharesElements(v, y);
    }
    if (!overlap) return false;
    // Running sums of the element counts: sizes 4, 3 and 2 give offsets 0, 4 and 7. The order of
    // the list thus fixes the layout of the auxiliary storage.
    std::vector<std::uint64_t> offsets;
    std::uint64_t offset = 0;
    for (const Var& v : list) {
        offsets.push_back(offset);
        offset += elementCount(v);
    }
    ConstraintList next;
    for (const Constraint& q : constraints) {
        kp::checkCallDeadline("during the presolve steps");
        bool touches = false;
        for (const Var& w : validVarsOf(q)) {
            for (const Var& v : list) touches = touches || sharesElements(w, v);
        }
        if (!touches) {
            next.push_back(q);
            continue;
        }
        for (Constraint& s : q.toScalarConstraints()) {
            // Checked again for each scalar, since a single constraint can expand into many.
            kp::checkCallDeadline("during the presolve steps");
            next.push_back(moveOntoAux(std::move(s), list, offsets, aux));
        }
    }
    // Compared before the move empties next. The result drives the loop in
    // redirectConstraintsToAux(): a pass that changes nothing must report false, or an overlap
    // that cannot be moved would be retried forever.
    const bool changed = !sameConstraintList(next, constraints);
    constraints = std::move(next);
    return changed;
}

}  // namespace

int RawModel::renumberMemories(const std::unordered_map<Memory, Memory>& map) {
    updateVarIndex();
    VarIndex renumbered;
    // Each index is carried over under its new key. The map has to be one-to-one on the indexed
    // storages, as two of them sharing a target would leave only one index entry.
    for (const auto& [memory, index] : memoryIndices) renumbered[mappedMemory(map, memory)] = index;
    memoryIndices = std::move(renumbered);
    for (ProximalFunctionPtr& p : pieces) {
        pollPresolveDeadline();
        // The remapping is done on a clone that then takes the slot, so the piece object held
        // before is not the one being changed.
        ProximalFunctionPtr c = p->clone();
        c->remapMemories(map);
        p = std::move(c);
    }
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        for (LinTerm& t : c.form.terms) {
            // Held by value, because rebindMemory() changes the very variable this storage is read
            // from.
            const Memory from = t.var.memory();
            t.rebindMemory(from, mappedMemory(map, from));
        }
    }
    return 0;
}

int RawModel::redirectConstraintsToAux(const std::vector<Var>& vars, const Memory& aux) {
    // Variables contained whole in the list are replaced first, keeping their constraints in
    // matrix form; only the remaining partial overlaps are scalarised. That pass may leave new
    // variables to match, so both steps repeat until nothing overlaps or nothing changes.
    for (;;) {
        for (Constraint& c : constraints) {
            for (const Var& x : validVarsOf(c)) {
                if (!contain(vars, x)) continue;
                // The replacement keeps the rows and columns of x, so the shape of the surrounding
                // term still fits.
                const Var onAux(aux, varPositionsInList(vars, x), x.rows(), x.cols());
                c.form.replaceVar(x, onAux);
                // An early 2 does not roll back: constraints handled before this one stay
                // rewritten.
                if (renormalize(c) != 0) return 2;
            }
        }
        if (!redirectPartialOverlaps(constraints, constraintVars(), vars, aux)) return 0;
    }
}

// Works from coarse to fine: covered variables are replaced whole, constraints still touching a
// source are split into scalars, and the elements left are then substituted one constraint at a
// time. The objective pieces follow, and normalisation comes last because it has to see the final
// forms.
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
        // Different source variables may now sit on the same auxiliary storage, so their terms are
        // merged before the bounds are judged.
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
        // A copy of the list, since p is reassigned inside the loop and a reference would point
        // into the replaced piece.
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

// Compacts a storage to the elements of part: each view on it is re-expressed by its positions
// within the kept ranges. If elements 2, 3, 4, 8 and 9 are kept, element 8 becomes position 3 on
// the target.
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
            // The variables of a piece are not filtered by validVarsOf() as those of constraints
            // are, so empty views are skipped here.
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
    // A matrix constraint may mix fixed and free elements, so one that touches a fixed element is
    // split first; scalar and untouched constraints stay as they are.
    scalarizeUnless(constraints, [&](const Constraint& c) { return c.isScalarPlain() || !touchesFixed(c); });
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        // Tested again because a split can yield scalars without any fixed element. The order of
        // the operands matters: moveConstantToBounds() runs only on constraints that are touched,
        // and its false means infeasible.
        if (touchesFixed(c) && !c.moveConstantToBounds(fixedValues)) return 2;
    }
    return normalizeRawModel(*this);
}

}  // namespace kp
