// The read-only questions the presolve steps and the solver core ask of a
// raw model, the model check, the residual norms and the refresh of the
// variable index.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/rawmodel/RawModelPieceTests.h"

namespace kp {

namespace {

const BasicPFun* asBasic(const ProximalFunction& f) { return dynamic_cast<const BasicPFun*>(&f); }

bool isZeroBasic(const ProximalFunction& f) { return isZeroBasicPiece(f); }

std::int64_t elementCount(const Var& v) {
    if (v.isEmpty()) return 0;
    return static_cast<std::int64_t>(v.view->rows()) * v.view->cols();
}

bool isNonEmptyPart(const Var& v) { return v.hasValidView() && elementCount(v) != 0; }

// The elements the constraints' terms reach, per storage: the map
// buildVarIndexMap gives for constraintVars(), without that set of views
// (the union does not depend on order or repeats).
VarIndexMap constraintVarMap(const ConstraintList& constraints) {
    VarIndexMap map;
    for (const Constraint& c : constraints)
        for (const LinTerm& t : c.form.terms) map.append(t.var);
    map.mergeAll();
    return map;
}

// Every element of v lies in the held ranges of its block, read off the
// sorted, merged list by binary search: no remainder is built.  False only
// says that the quick test cannot tell.
bool surelyHeld(const VarIndexMap& map, const Var& v) {
    const auto it = map.entries.find(v.memory());
    if (it == map.entries.end() || it->second.empty()) return false;
    const IndexRangeList& held = it->second;
    for (const IndexRange& r : v.ranges()) {
        if (r.begin >= r.end) continue;
        const auto after = std::upper_bound(held.begin(), held.end(), r.begin,
                                            [](std::uint64_t i, const IndexRange& h) { return i < h.begin; });
        if (after == held.begin() || std::prev(after)->end < r.end) return false;
    }
    return true;
}

bool constraintIsSolverReady(const Constraint& c) {
    if (!c.isWellFormed() || c.form.terms.empty()) return false;
    for (const LinTerm& t : c.form.terms) {
        if (!t.isPlainProduct()) return false;
    }
    return c.hasUniformKind();
}

bool pieceIsSolverReady(const ProximalFunction& f) {
    if (!f.hasDistinctVars()) return false;
    const BasicPFun* b = asBasic(f);
    return b == nullptr || (hasAllParams(*b) && b->isValid());
}

}  // namespace

// ---- collections ----

std::set<Var> RawModel::objectiveVars() const {
    std::set<Var> out;
    for (const ProximalFunctionPtr& p : pieces) out.insert(p->vars.begin(), p->vars.end());
    return out;
}

std::set<Var> RawModel::constraintVars() const {
    std::set<Var> out;
    for (const Constraint& c : constraints) c.collectVars(out);
    return out;
}

std::set<Var> RawModel::allVars() const {
    std::set<Var> out = objectiveVars();
    for (const Constraint& c : constraints) c.collectVars(out);
    return out;
}

std::set<Memory> RawModel::memorySet() const {
    // The storages of allVars(), without building that set of views first.
    // Terms of one storage tend to follow each other (the rows of one
    // block): a storage equivalent to the last one added is not looked up
    // again, which leaves the same set.
    std::set<Memory> out;
    const Memory* last = nullptr;
    const auto add = [&](const Memory& m) {
        if (last != nullptr && !(m < *last) && !(*last < m)) return;
        last = &*out.insert(m).first;
    };
    for (const ProximalFunctionPtr& p : pieces)
        for (const Var& v : p->vars) add(v.memory());
    for (const Constraint& c : constraints)
        for (const LinTerm& t : c.form.terms) add(t.var.memory());
    return out;
}

std::set<Var> RawModel::mergedPieceVars() const {
    std::set<Var> out;
    for (const ProximalFunctionPtr& p : pieces) {
        for (Var& v : collectMemoryVars(*p)) out.insert(std::move(v));
    }
    return out;
}

std::set<ValuePtr> RawModel::constraintParams() const {
    std::set<ValuePtr> out;
    for (const Constraint& c : constraints) c.collectParams(out);
    return out;
}

VarIndexMap RawModel::pieceVarMap() const {
    VarIndexMap map;
    for (const ProximalFunctionPtr& p : pieces) {
        if (isZeroBasic(*p)) continue;
        for (const Var& v : p->vars) {
            IndexRangeList& list = map.entries[v.memory()];
            const IndexRangeList r = v.ranges();
            list.insert(list.end(), r.begin(), r.end());
        }
    }
    for (auto& [memory, list] : map.entries) {
        std::sort(list.begin(), list.end());
        mergeRanges(list);
    }
    return map;
}

std::vector<Var> RawModel::usedVarsPerMemory() const {
    // Straight from the terms and pieces: a set of the variables first would
    // only drop repeats, which the union drops anyway, at the price of many
    // comparisons of views.
    VarIndexMap map;
    for (const Constraint& c : constraints)
        for (const LinTerm& t : c.form.terms) map.append(t.var);
    for (const ProximalFunctionPtr& p : pieces)
        for (const Var& v : p->vars) map.append(v);
    map.mergeAll();
    std::vector<Var> out;
    for (const auto& [memory, ranges] : map.entries) out.emplace_back(memory, ranges);
    return out;
}

std::vector<Var> RawModel::unusedVarParts() const {
    std::vector<Var> out;
    for (const Var& u : usedVarsPerMemory()) {
        const Memory& m = u.memory();
        const IndexRangeList all{IndexRange{0, static_cast<std::uint64_t>(m.size)}};
        IndexRangeList unused = subtractRanges(all, u.ranges());
        if (!unused.empty()) out.emplace_back(m, std::move(unused));
    }
    return out;
}

std::vector<Var> RawModel::freeVarParts() const {
    const VarIndexMap covered = constraintVarMap(constraints);
    std::vector<Var> out;
    for (const Var& v : objectiveVars()) {
        Var part = covered.subtract(v);
        if (isNonEmptyPart(part)) out.push_back(std::move(part));
    }
    return out;
}

// ---- predicates ----

bool RawModel::allEqualityConstraints() const {
    for (const Constraint& c : constraints) {
        pollPresolveDeadline();
        if (!c.isEquality()) return false;
    }
    return true;
}

bool RawModel::constraintVarsCovered() const {
    VarIndexMap objective;
    for (const ProximalFunctionPtr& p : pieces)
        for (const Var& v : p->vars) objective.append(v);
    objective.mergeAll();
    for (const Constraint& c : constraints)
        for (const LinTerm& t : c.form.terms)
            if (!surelyHeld(objective, t.var) && objective.subtract(t.var).hasValidView()) return false;
    return true;
}

bool RawModel::objectiveVarsDisjoint() const {
    VarIndexMap seen;
    for (const ProximalFunctionPtr& p : pieces) {
        pollPresolveDeadline();
        for (const Var& v : p->vars) {
            if (isNonEmptyPart(seen.intersect(v))) return false;
            if (!v.isEmpty()) seen.add(v);
        }
    }
    return true;
}

bool RawModel::hasContiguousVarIds() const {
    const std::set<Var> vars = allVars();
    if (vars.empty()) return true;
    std::set<Memory> blocks;
    std::set<valueKey> ids;
    for (const Var& v : vars) {
        blocks.insert(v.memory());
        ids.insert(v.memory().idPart());
    }
    // Two storages sharing an id under different type codes cannot be
    // numbered densely by id.
    if (blocks.size() > ids.size()) return false;
    const auto count = static_cast<std::int32_t>(blocks.size());
    return static_cast<std::int32_t>(maxIDValue(blocks)) + 1 == count && minIDValue(blocks) == 0;
}

bool RawModel::hasFreeVarPart() const {
    const VarIndexMap covered = constraintVarMap(constraints);
    for (const ProximalFunctionPtr& p : pieces)
        for (const Var& v : p->vars)
            if (covered.subtract(v).hasValidView()) return true;
    return false;
}

bool RawModel::hasImplicitDomainPiece() const {
    for (const ProximalFunctionPtr& p : pieces) {
        if (hasImplicitDomain(*p)) return true;
    }
    return false;
}

bool RawModel::hasImplicitDomainPieceExceptBounds() const {
    for (const ProximalFunctionPtr& p : pieces) {
        if (dynamic_cast<const VarBoundIndicator*>(p.get()) != nullptr) continue;
        if (hasImplicitDomain(*p)) return true;
    }
    return false;
}

bool RawModel::namesAreUnique() const {
    std::set<Memory> seen;
    std::set<std::string> names;
    for (const Var& v : allVars()) {
        const Memory& m = v.memory();
        if (!seen.insert(m).second) continue;
        if (!names.insert(m.name()).second) return false;
    }
    // Parameter leaves would join the same name space; no value class of the
    // library is a parameter, so constraintParams() is empty.
    return true;
}

bool RawModel::isComputable() const {
    if (isMaximize() != 0) return false;
    for (const ProximalFunctionPtr& p : pieces) {
        pollPresolveDeadline();
        if (!pieceIsSolverReady(*p)) return false;
    }
    for (const Constraint& c : constraints) {
        pollPresolveDeadline();
        if (!constraintIsSolverReady(c)) return false;
    }
    for (const Var& v : allVars()) {
        if (!v.hasValidView()) return false;
    }
    for (const ValuePtr& param : constraintParams()) {
        if (!param->valid || !param->isDimConsistent()) return false;
    }
    return namesAreUnique();
}

// ---- others ----

int RawModel::checkConstraintsAgainst(const VarIntervalMap& intervals) {
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        if (!c.tightenByVarBounds(intervals)) return 2;
    }
    return 0;
}

std::pair<double, double> RawModel::residualNorms(const KPSolution& solution) const {
    if (constraints.empty()) return {0.0, 0.0};
    double sum = 0.0;
    double squares = 0.0;
    std::int32_t count = 0;
    for (const Constraint& c : constraints) {
        for (double v : c.violation(solution.scalarValues, solution.vectorValues)) {
            sum += v;
            squares += v * v;
            ++count;
        }
    }
    return {sum, std::sqrt(squares / count)};
}

void RawModel::updateVarIndex() {
    const VarIndexMap used = pieceVarMap();
    for (Constraint& c : constraints) {
        pollPresolveDeadline();
        // Straight from the terms: the set of variables would only drop
        // repeats, which ask the same question again.
        const bool covered = std::all_of(c.form.terms.begin(), c.form.terms.end(),
                                         [&](const LinTerm& t) { return !t.hasVar() || used.overlaps(t.var); });
        c.coverState = covered ? 1 : 2;
    }
    const std::set<Memory> blocks = memorySet();
    if (blocks.empty()) return;
    for (const Memory& m : blocks) memoryIndices.emplace(m, -1);
    for (auto it = memoryIndices.begin(); it != memoryIndices.end();) {
        it = blocks.count(it->first) == 0 ? memoryIndices.erase(it) : std::next(it);
    }
}

}  // namespace kp
