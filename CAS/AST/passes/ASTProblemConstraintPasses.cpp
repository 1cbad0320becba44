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
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/ExtremumBounds.h"
#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodeHash.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/NodePointerTable.h"
#include "CAS/AST/nodes/ShapeInference.h"
#include "CAS/AST/passes/ASTProblemFeasibility.h"
#include "CAS/AST/passes/ConePatterns.h"
#include "CAS/storage/IndexRange.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/ASTProblem";
constexpr int kUnknownConstraintLine = 1795;

// "Constraint <n>" by the caller's number, "A constraint" for one the passes
// made.
std::string constraintLabel(const ASTProblem& problem, const ENode* c) {
    const int number = problem.constraintNumberOf(c);
    return number >= 0 ? "Constraint " + std::to_string(number) : std::string("A constraint");
}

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

bool hasElements(const ENode* n) {
    return std::all_of(n->shape.begin(), n->shape.end(), [](int d) { return d > 0; });
}

// A variable without a cone attribute, or a slice of one.
bool isPlainVariableReference(const ENode* n) {
    const ENode* v = n;
    if (isExprWith(n, kOpSlice)) {
        if (n->children.size() != 2 || n->children[1] == nullptr || n->children[1]->type != kSliceSpecNode)
            return false;
        v = n->children[0];
    }
    return v != nullptr && v->type == kVarNode && v->attrKind >= kAttrNone && v->attrKind <= kAttrNonpos;
}

// Whether a >= 0 can never meet the simplified copy of -a >= 0.  That
// holds when a is built of variable references, constants, sums, element
// sums and the subtraction of a constant, with at least one reference and
// no node without elements: every element of a then has a variable part
// that is a sum of selected variable elements, fixed by the structure
// alone.  A tree equal to a has the same structure and references
// (compared exactly) and constants near a's, so the same variable part;
// the copy's feasible set is that of -a >= 0, whose variable part is the
// negation, and no such half-space is the copy's.
bool cannotMeetOwnNegation(const ENode* a) {
    bool reference = false;
    NodePointerTable<char> seen;
    std::vector<const ENode*> stack{a};
    while (!stack.empty()) {
        const ENode* n = stack.back();
        stack.pop_back();
        if (n == nullptr) return false;
        if (!seen.insert(n).second) continue;
        if (isConstant(n)) continue;
        if (!hasElements(n)) return false;
        if (isPlainVariableReference(n)) {
            reference = true;
            continue;
        }
        const bool sum = isExprWith(n, kOpAdd) || isExprWith(n, kOpSum);
        const bool single = (isExprWith(n, kOpSumAll) || isExprWith(n, kOpParen) ||
                             (n->type == kFunNode && n->funType == kFunSumFor)) &&
                            n->children.size() == 1;
        const bool lessConstant = isExprWith(n, kOpSub) && n->children.size() == 2 && isConstant(n->children[1]);
        if (!sum && !single && !lessConstant) return false;
        stack.insert(stack.end(), n->children.begin(), n->children.end());
    }
    return reference;
}

// Which constraints' negated copies mergeInequalityPairs must build.
//
// A copy can equal only a constraint whose variable storages are among
// the copied constraint's: simplification never brings in a variable.  The
// storages of a plain constraint (a >= 0 with a as above) stay what they
// are while copies of other constraints are simplified (which rewrites
// shared subtrees in place, keeping their values): its value depends on
// every variable it refers to.  Those of any other constraint may shrink.
// So a plain constraint needs no copy when every other constraint a copy
// is compared with is plain too and refers to a storage the first does
// not; such a copy, as long as the constraint and as costly to simplify,
// is not built.  The marks must be set (kNotCandidate for the constraints
// no copy is compared with) before mayPair is asked.
//
// When every constraint a copy is compared with is plain, no copy is built
// at all.  The copy of a plain a >= 0 has the value of -a, whose variable
// part is minus a sum of selected variable elements; a tree equal to a
// plain tree has the plain tree's variable part, a sum with plus signs, so
// no copy of a plain constraint can meet a plain constraint.  With no copy
// built nothing is simplified, so the trees stay plain up to the
// comparison (the canonical sort only reorders operands).
class PairingStorages {
public:
    explicit PairingStorages(const std::vector<ENode*>& constraints)
        : constraints_(constraints), facts_(constraints.size()) {
        allPlain_ = std::all_of(constraints.begin(), constraints.end(), [](const ENode* c) {
            return c->mark == kNotCandidate || isPlain(c);
        });
    }

    bool mayPair(std::size_t i) {
        if (allPlain_) return false;
        // Looked at afresh: the copy would be made from the tree as it is
        // now, which copies made earlier may have rewritten.
        facts_[i] = factsNow(constraints_[i]);
        const Facts& mine = facts_[i];
        if (!mine.plain) return true;
        // Past this many other constraints looked at, the copy is built
        // without looking further: the test stays linear in the list.
        constexpr std::size_t kLookLimit = 64;
        std::size_t looked = 0;
        for (std::size_t j = 0; j < constraints_.size(); ++j) {
            if (j == i || constraints_[j]->mark == kNotCandidate) continue;
            if (++looked > kLookLimit) return true;
            const Facts& theirs = factsOf(j);
            if (!theirs.plain) return true;
            if (std::includes(mine.storages.begin(), mine.storages.end(), theirs.storages.begin(),
                              theirs.storages.end()))
                return true;
        }
        return false;
    }

private:
    struct Facts {
        bool known = false;
        bool plain = false;
        std::vector<Memory> storages;  // sorted; plain constraints only
    };

    static bool isPlain(const ENode* c) {
        return isExprWith(c, kOpGeZero) && c->attrKind == kAttrNone && c->children.size() == 1 &&
               cannotMeetOwnNegation(c->children[0]);
    }

    static Facts factsNow(const ENode* c) {
        Facts f;
        f.known = true;
        f.plain = isPlain(c);
        if (f.plain) {
            std::set<Memory> found;
            c->collectVarMemories(found);
            f.storages.assign(found.begin(), found.end());
        }
        return f;
    }
    const Facts& factsOf(std::size_t j) {
        if (!facts_[j].known) facts_[j] = factsNow(constraints_[j]);
        return facts_[j];
    }

    const std::vector<ENode*>& constraints_;
    std::vector<Facts> facts_;
    bool allPlain_ = false;
};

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
    for (ENode* c : constraints)
        if (c->type == kExprNode && c->exprOP != kOpGeZero) c->mark = kNotCandidate;
    PairingStorages storages(constraints);
    std::vector<ENode*> negatedCopies;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        ENode* c = constraints[i];
        if (!isExprWith(c, kOpGeZero) || c->children.empty()) continue;
        canonicalize(c);
        if (!storages.mayPair(i)) continue;
        ENode* n = manager->newGeZero(manager->newNeg(c->children[0]));
        // Compared in simplified form, so -(x - y) meets y - x (the
        // simplification sorts the copy first).
        n->simplify();
        n->mark = static_cast<std::int32_t>(i);
        negatedCopies.push_back(n);
    }
    // Only a copy of the same subtree hash can equal a constraint, so each
    // constraint meets just the copies of its bucket, still in list order.
    // Without copies there is nothing to meet.
    NodeHasher hasher;
    std::unordered_map<std::size_t, std::vector<const ENode*>> copiesByHash;
    for (const ENode* s : negatedCopies) copiesByHash[hasher.hash(s)].push_back(s);
    const std::vector<const ENode*> none;
    std::vector<ENode*> equalities;
    if (!negatedCopies.empty())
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
            ENode* cone = makeFunction(*manager, kFunIndicatorPSD, {a});
            // A refusal of the cone names the caller's constraint.
            if (const int number = constraintNumberOf(c); number >= 0) constraintNumbers.emplace(cone, number);
            addObjectiveTerm(cone);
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
                ZORV_RAISE(CPythonGetError, kSource, kUnknownConstraintLine,
                           constraintLabel(*this, c) +
                               " is refused: an equality with a 2-norm is a sphere, which is not convex; only "
                               "norm(x, 2) <= t is taken");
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
            ZORV_RAISE(CPythonGetError, kSource, kUnknownConstraintLine,
                       constraintLabel(*this, c) +
                           " is refused: an equality that is not linear is not a convex set; only linear equalities "
                           "are taken");
        }
        addObjectiveTerm(c);
    }
    constraints.resize(back);
}

void ASTProblem::scalarizeObjective() {
    if (objective == nullptr) return;
    if (isExprWith(objective, kOpAdd) || isExprWith(objective, kOpSum)) {
        bool wrapped = false;
        for (ENode*& child : objective->children) {
            if (isScalar(child)) continue;
            child = manager->newSumAll(child);
            wrapped = true;
        }
        // The sum's shape follows its operands, which are now one number each.
        if (wrapped) inferShape(objective);
        return;
    }
    if (!isScalar(objective)) objective = manager->newSumAll(objective);
}

}  // namespace kp
