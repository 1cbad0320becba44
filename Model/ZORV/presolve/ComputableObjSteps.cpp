// What the copy-making children of the computable-objective group share:
// moving the constraints onto the copies and forgetting the copies' values
// after the solve.
#include "Model/ZORV/presolve/ComputableObjSteps.h"

#include <algorithm>

#include "CAS/linear/Constraint.h"
#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"

namespace kp {

namespace {

bool touchesBlock(const Constraint& c, const Memory& m, const IndexRangeList& whole) {
    return std::any_of(c.form.terms.begin(), c.form.terms.end(),
                       [&](const LinTerm& t) { return t.overlapsRanges(m, whole); });
}

bool hasTermOn(const Constraint& c, const Var& x) {
    return std::any_of(c.form.terms.begin(), c.form.terms.end(), [&](const LinTerm& t) { return t.isOnVar(x); });
}

// A source over all of its block hands the whole block over, whatever
// slice of it a term views; a partial source only where it appears as is.
void substituteOne(ConstraintList& constraints, const Var& copy, const Var& source) {
    const Memory& block = source.memory();
    // A source without a view takes the exact-match path below, not this one.
    if (source.view != nullptr && source.view->isWhole()) {
        const IndexRangeList whole{{0, static_cast<std::uint64_t>(block.size)}};
        for (Constraint& c : constraints)
            if (touchesBlock(c, block, whole)) c.form.rebindMemory(block, copy.memory());
        return;
    }
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        if (hasTermOn(c, source)) c.form.replaceVar(source, copy);
    }
}

}  // namespace

// The predicates are evaluated once per piece and stored with each of its variables. A piece over
// two storages yields merged.size() 2, so both entries get alone = false.
PieceUses::PieceUses(const PieceList& pieces) {
    for (const ProximalFunctionPtr& p : pieces) {
        pollPresolveDeadline();
        if (p == nullptr) continue;
        const std::vector<Var> merged = collectMemoryVars(*p);
        const bool quadratic = isAffineOrQuadratic(*p), elementWise = isBatchScalar(*p);
        for (const Var& v : merged)
            uses[v.memory()].push_back(Use{v, quadratic, merged.size() == 1, elementWise});
    }
}

namespace {

thread_local UseIndexScope* innermostScope = nullptr;

}  // namespace

// Scopes form a stack per thread through outer_, so they must end in reverse order of
// construction, on the thread that made them. Only the list's address is kept; the list must
// outlive the scope.
UseIndexScope::UseIndexScope(const PieceList& terms) : terms_(&terms), outer_(innermostScope) {
    innermostScope = this;
}

UseIndexScope::~UseIndexScope() { innermostScope = outer_; }

// Lists are matched by address, not content, and only the innermost scope is asked, so an outer
// scope over the same list is not found. The returned reference points into the scope or into own
// and is valid only while that holder keeps its index.
const PieceUses& PieceUses::of(const PieceList& terms, std::optional<PieceUses>& own) {
    UseIndexScope* scope = innermostScope;
    if (scope != nullptr && scope->terms_ == &terms) {
        if (!scope->uses_) scope->uses_.emplace(terms);
        return *scope->uses_;
    }
    return own.emplace(terms);
}

bool PieceUses::anyVar(const std::function<bool(const Var&)>& pred) const {
    for (const auto& [storage, list] : uses)
        for (const Use& u : list)
            if (pred(u.var)) return true;
    return false;
}

// A storage that no piece uses gives true, as nothing contradicts it; one non-quadratic use of
// exactly x gives false.
bool PieceUses::quadraticIn(const Var& x) const {
    const auto it = uses.find(x.memory());
    if (it == uses.end()) return true;
    return std::none_of(it->second.begin(), it->second.end(),
                        [&](const Use& u) { return !u.affineOrQuadratic && u.var == x; });
}

// Both flags are needed: an element-wise piece that also has a second storage fails through alone.
bool PieceUses::separableIn(const Var& x) const {
    const auto it = uses.find(x.memory());
    if (it == uses.end()) return true;
    return std::none_of(it->second.begin(), it->second.end(),
                        [&](const Use& u) { return u.var == x && !(u.alone && u.elementWise); });
}

std::unordered_map<Memory, std::vector<std::size_t>> constraintsByStorage(const ConstraintList& constraints) {
    std::unordered_map<Memory, std::vector<std::size_t>> out;
    for (std::size_t k = 0; k < constraints.size(); ++k)
        for (const Memory& m : constraints[k].memories()) out[m].push_back(k);
    return out;
}

// Pairs apply in order, so a later pair sees the terms that earlier ones already moved.
void substituteCopies(ConstraintList& constraints, const CopyPairs& pairs) {
    for (const auto& [copy, source] : pairs) substituteOne(constraints, copy, source);
}

// The ties are appended only after the substitution; added earlier, their own source terms would
// be rewritten too, and each would end as copy - copy == 0, with nothing left to link copy and
// source.
void tieCopiesToSources(RawModel& model, const CopyPairs& pairs) {
    substituteCopies(model.constraints, pairs);
    for (const auto& [copy, source] : pairs) model.constraints.emplace_back(copy, source);
}

void dropCopyValues(KPSolution& solution, const std::vector<Var>& copies) {
    for (const Var& y : copies) solution.vectorValues.erase(y.memory());
}

}  // namespace kp
