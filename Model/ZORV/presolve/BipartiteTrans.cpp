/*
 * Turns a raw model into one whose constraints each join at most two storages, lying on opposite
 * sides 0 and 1. Storages are grouped by objective piece, constraints with more than two terms are
 * replaced by a hyperplane piece on new storages with two-term equalities, and the graph of groups
 * is coloured with two colours. Where both ends of an edge have the same colour, a group of copies
 * is put between them. The steps share groupOf and depend on their order; postsolve removes the
 * values of storages that were not recorded from the input pieces.
 */
#include "Model/ZORV/presolve/BipartiteTrans.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "CAS/IdAble.h"
#include "CAS/Linear.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

constexpr unsigned kSeed = 17;

// Ids for new storages (key id * 1024 + 7): from the model's variable count
// on, which the id renumbering earlier in the pipeline leaves free.  An id
// whose key the model already uses is passed over, so a new storage never
// aliases an existing one on a model whose ids are not contiguous.  Built
// right after RawModel::updateVarIndex, when the variable index holds
// exactly the model's storages.
class FreshIds {
public:
    explicit FreshIds(const RawModel& model) : next(static_cast<std::int32_t>(model.numVariables())) {
        used.reserve(model.memoryIndices.size());
        for (const auto& entry : model.memoryIndices) used.insert(entry.first.key);
    }

    // The counter only grows and each key handed out is recorded. With 5 variables and the key for
    // id 5 already in use, the first call returns 6 and the next starts looking at 7.
    std::int32_t take() {
        while (used.count(makeValueKey(next, kAuxStorageCode)) != 0) ++next;
        used.insert(makeValueKey(next, kAuxStorageCode));
        return next++;
    }

private:
    std::int32_t next;
    std::unordered_set<valueKey> used;
};

// The equality first - second == 0 of two terms.
Constraint termEquality(LinTerm first, LinTerm second) {
    std::vector<LinTerm> terms;
    terms.push_back(std::move(first));
    terms.push_back(std::move(second));
    return Constraint(std::move(terms), 0, 0.0);
}

// Counts terms and not distinct storages, so three terms on two storages are wide as well.
bool isWide(const Constraint& c) { return c.form.terms.size() > 2; }

}  // namespace

bool BipartiteTrans::check(const Model& model, const SolverParams&) {
    return !isBipartite(dynamic_cast<const RawModel&>(model));
}

int BipartiteTrans::apply(Model& model, SolverParams&) {
    RawModel& m = dynamic_cast<RawModel&>(model);
    // The same object may be applied again, and postsolve must judge by the storages of the latest
    // model only.
    inputMemories.clear();
    groupOf.clear();
    groupPieceStorages(m);
    // The wide constraints must be gone before the partition, because groupEdges and
    // rebindEdgeTerms work on two-term constraints.
    splitWideConstraints(m);
    partition(m);
    // A constraint the normalisation finds empty makes the model infeasible;
    // that verdict is the step's result.
    return normalizeRawModel(m);
}

KPSolution& BipartiteTrans::postsolve(KPSolution& solution) {
    if (!isSolutionUsable(solution.status)) return solution;
    const auto introduced = [this](const auto& entry) { return inputMemories.count(entry.first) == 0; };
    std::erase_if(solution.scalarValues, introduced);
    std::erase_if(solution.vectorValues, introduced);
    return solution;
}

bool BipartiteTrans::isBipartite(const RawModel& model) {
    for (const Var& v : model.allVars())
        if (model.varIndex(v) > 1) return false;
    for (const Constraint& c : model.constraints) {
        pollPresolveDeadline();
        const std::vector<Memory> memories = c.memories();
        if (memories.size() > 2) return false;
        if (memories.size() == 2 && model.memoryIndex(memories[0]) == model.memoryIndex(memories[1])) return false;
    }
    // Plain scalar constraints have to form a prefix of the list: the order plain, other, plain
    // fails at the third constraint.
    bool pastScalars = false;
    for (const Constraint& c : model.constraints) {
        pollPresolveDeadline();
        if (!c.isScalarPlain())
            pastScalars = true;
        else if (pastScalars)
            return false;
    }
    return true;
}

int BipartiteTrans::pieceIndexOf(const Memory& m) const {
    const auto it = groupOf.find(m);
    return it == groupOf.end() ? -1 : it->second;
}

int BipartiteTrans::nextGroup() const {
    int next = 0;
    // One past the highest group in use, and 0 when there are no groups. It is computed anew on
    // each call, so groups added by earlier splits are counted.
    for (const auto& entry : groupOf) next = std::max(next, entry.second + 1);
    return next;
}

void BipartiteTrans::groupPieceStorages(const RawModel& model) {
    for (std::size_t k = 0; k < model.pieces.size(); ++k) {
        pollPresolveDeadline();
        if (model.pieces[k] == nullptr) continue;
        for (const Var& v : model.pieces[k]->vars) {
            const Memory& m = v.memory();
            // The first piece that mentions a storage decides its group: one used by pieces 0 and
            // 2 goes to group 0. Null pieces are skipped but still count in k, so these groups
            // have the number of their piece.
            if (inputMemories.insert(m).second) groupOf[m] = static_cast<int>(k);
        }
    }
}

void BipartiteTrans::splitWideConstraints(RawModel& model) {
    model.updateVarIndex();
    int group = nextGroup();
    FreshIds ids(model);
    partitionScalarConstraints(model.constraints.begin(), model.constraints.end());
    // The equalities are collected apart, because appending to the constraint list while the loop
    // walks it could invalidate the loop's iterators.
    std::vector<Constraint> termEqualities;
    for (Constraint& c : model.constraints) {
        pollPresolveDeadline();
        if (!isWide(c)) continue;
        std::vector<HyperPlaneTerm> plane;
        for (const LinTerm& t : c.form.terms) {
            const Memory y(makeValueKey(ids.take(), kAuxStorageCode), t.rows());
            // The coefficient goes into the equality and the plane sees the bare y. For lo <= 2a +
            // 3b - c <= hi this gives y1 - 2a = 0, y2 - 3b = 0 and y3 + c = 0, with lo <= y1 + y2
            // + y3 <= hi.
            LinTerm negated = t;
            negated.coef *= -1.0;
            termEqualities.push_back(termEquality(LinTerm(1.0, Var(y)), std::move(negated)));
            plane.push_back(HyperPlaneTerm{1.0, Var(y)});
            // The new storages of one constraint share one group, since a single hyperplane piece
            // holds them all.
            groupOf[y] = group;
        }
        // The form's constant is not carried: the normalisation has moved it
        // into the bounds by now.
        model.pieces.push_back(std::make_shared<HyperPlaneIndicator>(Linear(c.lo), std::move(plane), Linear(c.hi)));
        ++group;
    }
    // Removes the originals, which the plane and its equalities now express; keeping them would
    // leave constraints with more than two terms.
    std::erase_if(model.constraints, isWide);
    model.constraints.reserve(model.constraints.size() + termEqualities.size());
    for (Constraint& c : termEqualities) model.constraints.push_back(std::move(c));
    model.updateVarIndex();
}

std::vector<GroupEdge> BipartiteTrans::groupEdges(const RawModel& model) const {
    std::vector<GroupEdge> edges;
    for (const Constraint& c : model.constraints) {
        pollPresolveDeadline();
        if (c.form.terms.size() < 2) continue;
        const int a = pieceIndexOf(c.form.terms[0].memory());
        const int b = pieceIndexOf(c.form.terms[1].memory());
        // A term on a storage without a group has no node to join.
        if (a < 0 || b < 0) continue;
        // Putting the smaller group first makes (3, 1) and (1, 3) the same edge, so that unique
        // can merge them after the sort. An edge from a group to itself is kept: its ends share a
        // colour, so partition splits it.
        edges.push_back(GroupEdge{std::min(a, b), std::max(a, b)});
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    return edges;
}

GroupColouring BipartiteTrans::colourGroups(const std::vector<GroupEdge>& edges) {
    GroupGraph graph;
    graph.build(edges);
    // The fixed seed makes the search repeatable: the same edges start from the same random
    // sequence on each call.
    random.seed(kSeed);
    GroupColouring a;
    graph.multiStartBfs(a, random);
    const int conflictsA = graph.refine(a);
    // Without conflicts nothing can be gained from a second search. Otherwise the colouring with
    // fewer conflicts wins, and a tie stays with the breadth-first one.
    if (conflictsA <= 0) return a;
    // The depth-first search continues the same random sequence.
    GroupColouring b;
    graph.multiStartDfs(b, random);
    const int conflictsB = graph.refine(b);
    return conflictsB < conflictsA ? b : a;
}

void BipartiteTrans::partition(RawModel& model) {
    const std::vector<GroupEdge> edges = groupEdges(model);
    GroupColouring colour = colourGroups(edges);
    for (const GroupEdge& e : edges) {
        const auto u = static_cast<std::size_t>(e.first);
        if (colour[u] != colour[static_cast<std::size_t>(e.second)]) continue;
        const auto w = static_cast<std::size_t>(splitGroupEdge(e.first, e.second, model));
        // A split creates a group number the colouring has not seen, so the vector grows to hold
        // it; numbers skipped in between get colour 0.
        if (colour.size() < w + 1) colour.resize(w + 1, 0);
        // Both ends of the edge had the colour of u. With the opposite colour, w differs from v
        // across the rebound constraints and from u across the copy equalities, so the split adds
        // no new conflict. If u and v are 0, w becomes 1.
        colour[w] = 1 - colour[u];
    }
    for (const Memory& m : model.memorySet()) {
        const int p = pieceIndexOf(m);
        const bool coloured = p >= 0 && static_cast<std::size_t>(p) < colour.size();
        // Storages without a group, or with one beyond the colouring, go to side 0.
        model.setVarIndex(m, coloured ? colour[static_cast<std::size_t>(p)] : 0);
    }
}

// Splits an edge by copying every storage of group u into a new group w. With x in u and y in v,
// 2x + y = 5 becomes 2x' + y = 5 plus x - x' = 0, where x' is in w. Returns w, which the caller
// has to colour.
int BipartiteTrans::splitGroupEdge(int u, int v, RawModel& model) {
    model.updateVarIndex();
    FreshIds ids(model);
    const int w = nextGroup();
    // The storages of group u in storage order, so the copies get their ids
    // in the same order on every run.
    std::vector<Memory> sources;
    for (const auto& [m, group] : groupOf)
        if (group == u) sources.push_back(m);
    std::sort(sources.begin(), sources.end());
    std::unordered_map<Memory, Memory> copies;
    for (const Memory& m : sources) {
        const Memory copy = m.auxCopy(ids.take());
        copies.emplace(m, copy);
        groupOf[copy] = w;
    }
    rebindEdgeTerms(u, v, model, copies);
    for (const Memory& m : sources)
        model.constraints.push_back(termEquality(LinTerm(1.0, Var(m)), LinTerm(-1.0, Var(copies.at(m)))));
    return w;
}

void BipartiteTrans::rebindEdgeTerms(int u, int v, RawModel& model,
                                     const std::unordered_map<Memory, Memory>& copies) const {
    for (Constraint& c : model.constraints) {
        pollPresolveDeadline();
        if (c.form.terms.size() != 2) continue;
        const int a = pieceIndexOf(c.form.terms[0].memory());
        const int b = pieceIndexOf(c.form.terms[1].memory());
        LinTerm* chosen = nullptr;
        // When u equals v this first test matches, so only the first term moves to the copy and
        // the second stays in the group; moving both would leave the constraint inside one group
        // again.
        if (a == u && b == v)
            chosen = &c.form.terms[0];
        else if (a == v && b == u)
            chosen = &c.form.terms[1];
        if (chosen == nullptr || chosen->var.isEmpty()) continue;
        const auto it = copies.find(chosen->var.memory());
        if (it != copies.end()) chosen->rebindMemory(it->first, it->second);
    }
}

std::shared_ptr<ModelTransfer> makeBipartiteTrans() { return std::make_shared<BipartiteTrans>(); }

}  // namespace kp
