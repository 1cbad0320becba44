// The passes that reshape the constraint list and the objective: domain
// constraints of the variables, pairs of opposite inequalities merged into
// equalities, unused variable elements, non-linear constraints turned into
// cone indicators or objective terms, and the element sum around
// non-scalar objective terms.  Afterwards the constraint list holds only
// linear element-wise constraints and everything else is a term of the
// objective.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ASTProblemFeasibility.h"
#include "CAS/AST/ConePatterns.h"
#include "CAS/AST/ENodeHash.h"
#include "CAS/AST/ENodeLinearity.h"
#include "CAS/AST/ENodeManager.h"
#include "CAS/AST/ENodeOrder.h"
#include "CAS/AST/ExtremumBounds.h"
#include "CAS/AST/ENodePredicates.h"
#include "CAS/AST/ShapeInference.h"
#include "CAS/IndexRange.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/ASTProblem";
constexpr int kUnknownConstraintLine = 1795;

// Scratch marks of mergeInequalityPairs.
constexpr int kUntouched = 0;
constexpr int kNotCandidate = 1;
constexpr int kMerged = -1;

bool isExprWith(const ENode* n, int op) { return n != nullptr && n->type == kExprNode && n->exprOP == op; }

bool isConstraintForm(const ENode* c) { return isExprWith(c, kOpGeZero) || isExprWith(c, kOpEq); }

bool isPlainLinearConstraint(const ENode* c) {
    return isConstraintForm(c) && c->attrKind >= kAttrNone && c->attrKind <= kAttrNonpos && !c->children.empty() &&
           isLinear(c->children[0]);
}

// The two-ended exchange: kept entries end up at the front (their order may
// change), the others at the back.  Returns the first position of the back.
std::size_t partitionKeeping(std::vector<ENode*>& list, const std::function<bool(const ENode*)>& keep) {
    std::size_t front = 0, back = list.size();
    while (true) {
        while (front < back && keep(list[front])) ++front;
        while (front < back && !keep(list[back - 1])) --back;
        if (front >= back) return front;
        std::swap(list[front], list[back - 1]);
        ++front;
        --back;
    }
}

// A variable node over the whole storage of model variable `index`.
ENode* wholeVariableNode(ENodeManager& manager, CModelSnapshot& snapshot, const CEntity& entry) {
    const Memory& storage = snapshot.varMemories[entry.index];
    EntityDesc desc = entry.toDesc();
    return manager.newVarNode(desc, Var(storage));
}

ENode* makeFunction(ENodeManager& manager, int kind, const std::vector<ENode*>& children) {
    ENode* f = manager.newNode(kFunNode);
    f->funType = kind;
    for (ENode* c : children) f->appendChildren({c});
    return f;
}

}  // namespace

void ASTProblem::addVarDomainConstraints() {
    if (manager == nullptr || manager->snapshot == nullptr) return;
    CModelSnapshot& snapshot = *manager->snapshot;
    for (const auto& [index, entry] : snapshot.vars) {
        const int k = entry.attributeKind;
        if (k != kAttrNonneg && k != kAttrNonpos && k != kAttrPSD && k != kAttrNSD) continue;
        ENode* x = wholeVariableNode(*manager, snapshot, entry);
        const bool negated = k == kAttrNonpos || k == kAttrNSD;
        ENode* c = manager->newGeZero(negated ? manager->newNeg(x) : x);
        // Both cones become "the argument is PSD": -x PSD is x NSD.
        if (k == kAttrPSD || k == kAttrNSD) c->attrKind = kAttrPSD;
        constraints.push_back(c);
        // A variable that occurs nowhere else still needs a bound record
        // for the bound rules to write its domain into.
        const Memory& storage = snapshot.varMemories[index];
        if (!varBounds.empty()) ensureVarBound(storage, static_cast<int>(storage.size));
    }
}

void ASTProblem::mergeInequalityPairs() {
    for (ENode* c : constraints) c->mark = kUntouched;
    std::vector<ENode*> negatedCopies;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        ENode* c = constraints[i];
        if (c->type == kExprNode && c->exprOP != kOpGeZero) {
            c->mark = kNotCandidate;
            continue;
        }
        if (!isExprWith(c, kOpGeZero) || c->children.empty()) continue;
        canonicalize(c);
        ENode* n = manager->newGeZero(manager->newNeg(c->children[0]));
        // Compared in simplified form, so -(x - y) meets y - x (the
        // simplification sorts the copy first).
        n->simplify();
        n->mark = static_cast<std::int32_t>(i);
        negatedCopies.push_back(n);
    }
    // Only a copy of the same subtree hash can equal a constraint, so each
    // constraint meets just the copies of its bucket, still in list order.
    NodeHasher hasher;
    std::unordered_map<std::size_t, std::vector<const ENode*>> copiesByHash;
    for (const ENode* s : negatedCopies) copiesByHash[hasher.hash(s)].push_back(s);
    const std::vector<const ENode*> none;
    std::vector<ENode*> equalities;
    for (ENode* r : constraints) {
        if (r->mark != kUntouched) continue;
        const auto bucket = copiesByHash.find(hasher.hash(r));
        for (const ENode* s : bucket != copiesByHash.end() ? bucket->second : none) {
            if (!equals(r, s)) continue;
            equalities.push_back(manager->newEq(r->children[0], manager->newScalar(0.0)));
            r->mark = kMerged;
            constraints[static_cast<std::size_t>(s->mark)]->mark = kMerged;
        }
    }
    std::erase_if(constraints, [](const ENode* c) { return c->mark == kMerged; });
    constraints.insert(constraints.end(), equalities.begin(), equalities.end());
    const std::size_t back = partitionKeeping(constraints, isConstraintForm);
    for (std::size_t i = back; i < constraints.size(); ++i) addObjectiveTerm(constraints[i]);
    constraints.resize(back);
}

void ASTProblem::markUnusedElements() {
    std::map<Memory, IndexRangeList> usedRanges;
    for (const Var& v : collectVars()) {
        IndexRangeList& list = usedRanges[v.memory()];
        const IndexRangeList r = v.ranges();
        list.insert(list.end(), r.begin(), r.end());
    }
    for (auto& [storage, list] : usedRanges) {
        std::sort(list.begin(), list.end());
        mergeRanges(list);
    }
    for (auto& [storage, bound] : varBounds) {
        std::vector<bool> used(bound.count(), false);
        auto it = usedRanges.find(storage);
        if (it != usedRanges.end())
            for (const IndexRange& r : it->second)
                for (std::uint64_t k = r.begin; k < r.end && k < used.size(); ++k) used[k] = true;
        // Only clears: a flag cleared earlier stays cleared.
        for (std::size_t k = 0; k < used.size(); ++k)
            if (!used[k]) bound.used[k] = false;
    }
}

void ASTProblem::constraintsToIndicators() {
    // An equality the solver takes in no form is refused, unless it holds
    // nowhere: then the problem is infeasible, whatever the form.
    auto dropWhenNeverHolding = [this](const ENode* c) {
        if (!constraintNeverHolds(*this, c)) return false;
        infeasible = true;
        return true;
    };
    const std::size_t back = partitionKeeping(constraints, isPlainLinearConstraint);
    for (std::size_t i = back; i < constraints.size(); ++i) {
        ENode* c = constraints[i];
        const bool geZero = isExprWith(c, kOpGeZero);
        const bool linearArgument = geZero && c->children.size() == 1 && isLinear(c->children[0]);
        if (linearArgument && (c->attrKind == kAttrPSD || c->attrKind == kAttrNSD)) {
            ENode* a = c->children[0];
            if (c->attrKind == kAttrNSD) a = manager->newNeg(a);
            addObjectiveTerm(makeFunction(*manager, kFunIndicatorPSD, {a}));
            continue;
        }
        if (c->type == kFunNode) {
            addObjectiveTerm(c);
            continue;
        }
        if (hasL2NormTerm(c)) {
            // norm(x) == t is the sphere, not the cone: relaxing it to
            // norm(x) <= t would solve another problem.
            if (c->children.size() == 2) {
                if (dropWhenNeverHolding(c)) continue;
                ZORV_RAISE(CPythonGetError, kSource, kUnknownConstraintLine);
            }
            const ConeParts cone = secondOrderConeOf(*manager, c);
            addObjectiveTerm(cone.found() ? makeFunction(*manager, kFunIndicatorSOC, {cone.x, cone.t}) : c);
            continue;
        }
        if (isQuadraticBallCandidate(c)) {
            std::vector<ENode*> cones = quadraticCones(*manager, c);
            if (cones.empty()) addObjectiveTerm(c);
            for (ENode* w : cones) addObjectiveTerm(w);
            continue;
        }
        if (!geZero) {
            if (dropWhenNeverHolding(c)) continue;
            refuseNonConvexExtremumBound(c);
            ZORV_RAISE(CPythonGetError, kSource, kUnknownConstraintLine);
        }
        addObjectiveTerm(c);
    }
    constraints.resize(back);
}

void ASTProblem::scalarizeObjective() {
    if (objective == nullptr) return;
    if (isExprWith(objective, kOpAdd) || isExprWith(objective, kOpSum)) {
        for (ENode*& child : objective->children)
            if (!isScalar(child)) child = manager->newSumAll(child);
        return;
    }
    if (!isScalar(objective)) objective = manager->newSumAll(objective);
}

}  // namespace kp
