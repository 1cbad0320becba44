#include "CAS/AST/ASTProblem.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/passes/ASTProblemFeasibility.h"
#include "Sdk/ApiModel.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The wording callers have always seen for a storage without a record.
[[noreturn]] void missingRecord() { throw std::out_of_range("invalid map<K, T> key"); }

using Pass = void (ASTProblem::*)();
struct PassRow {
    const char* name;
    Pass run;
};

// Later passes rely on what earlier ones leave: the bound map before the
// rules that read it, constraints in ">=0" / "==" form after the merge,
// simplified trees before the feasibility tests, a scalar objective before
// the bounds of the objective are taken.
const PassRow kPasses[] = {
    {"initVarBounds", &ASTProblem::initVarBounds},
    {"generateConstraints", &ASTProblem::generateConstraints},
    {"addVarDomainConstraints", &ASTProblem::addVarDomainConstraints},
    {"mergeInequalityPairs", &ASTProblem::mergeInequalityPairs},
    {"simplify", &ASTProblem::simplify},
    {"applyProblemRules", &ASTProblem::applyProblemRules},
    {"simplify", &ASTProblem::simplify},
    {"applyProblemRules", &ASTProblem::applyProblemRules},
    {"checkPairwiseInfeasible", &ASTProblem::checkPairwiseInfeasible},
    {"removeImpliedConstraints", &ASTProblem::removeImpliedConstraints},
    {"markUnusedElements", &ASTProblem::markUnusedElements},
    {"constraintsToIndicators", &ASTProblem::constraintsToIndicators},
    {"scalarizeObjective", &ASTProblem::scalarizeObjective},
    {"detectInfeasibility", &ASTProblem::detectInfeasibility},
    {"checkUnbounded", &ASTProblem::checkUnbounded},
    {"presolveByBounds", &ASTProblem::presolveByBounds},
};

bool isConstraintForm(const ENode* c) {
    return c != nullptr && c->type == kExprNode && (c->exprOP == kOpGeZero || c->exprOP == kOpEq);
}

// The value an unused element takes from its bounds.
double restingValue(double lower, double upper) {
    const bool hasLower = lower > -kInfiniteBound;
    const bool hasUpper = upper < kInfiniteBound;
    if (hasLower && hasUpper) return (lower + upper) / 2.0;
    if (hasUpper) return upper;
    if (hasLower) return lower;
    return 0.0;
}

// For every storage element, its position in the variable's row-major
// array (the record's layout).
std::vector<std::size_t> rowMajorPositions(const std::vector<int>& dims, std::size_t n) {
    std::vector<double> positions(n);
    std::iota(positions.begin(), positions.end(), 0.0);
    const std::vector<double> atStorage = rowMajorToStorage(dims, positions);
    std::vector<std::size_t> out(n);
    for (std::size_t s = 0; s < n; ++s) out[s] = static_cast<std::size_t>(atStorage[s]);
    return out;
}

// From the removal of implied constraints to the unboundedness test the
// passes change neither the variable bounds nor a tree below its root, and
// they ask for the bounds of the same constraints: the intervals are kept
// across them.  Only the objective's root is changed in place there (terms
// appended, its operands wrapped), so its interval is dropped before each
// of them.  Any other pass closes the window.
void keepBoundsFor(const ASTProblem& problem, Pass pass, std::optional<KeptBounds>& kept) {
    const bool inWindow = pass == &ASTProblem::removeImpliedConstraints || pass == &ASTProblem::markUnusedElements ||
                          pass == &ASTProblem::constraintsToIndicators || pass == &ASTProblem::scalarizeObjective ||
                          pass == &ASTProblem::detectInfeasibility || pass == &ASTProblem::checkUnbounded;
    if (!inWindow) {
        kept.reset();
        return;
    }
    if (!kept) kept.emplace(problem);
    if (problem.objective != nullptr) kept->forget(problem.objective);
}

}  // namespace

VarBound::VarBound(std::size_t n) : lower(n, -kInf), upper(n, kInf), used(n, true) {}

bool VarBound::isBounded(std::size_t i) const {
    const double lo = lower.at(i), up = upper.at(i);
    return up >= lo && (up < kInfiniteBound || lo > -kInfiniteBound);
}

bool VarBound::hasLower(std::size_t i) const { return isBounded(i) && lower[i] > -kInfiniteBound; }

bool VarBound::hasUpper(std::size_t i) const { return isBounded(i) && upper[i] < kInfiniteBound; }

ASTProblem::ASTProblem(ENodeManager& m) : manager(&m) {}

void ASTProblem::reset(ENodeManager& m) {
    manager = &m;
    objective = nullptr;
    constraints.clear();
    varBounds.clear();
    infeasible = unbounded = solved = false;
    generatedCount = 0;
    objectiveValue = 0.0;
    passesRun.clear();
    constraintTerms.clear();
    constraintNumbers.clear();
    settledTrees.clear();
    inPassRun = false;
}

void ASTProblem::runPasses() {
    // The settled trees are known only along this run: trees handed in, or
    // edited between two calls, are simplified as they are.
    struct Run {
        ASTProblem& p;
        explicit Run(ASTProblem& q) : p(q) {
            p.settledTrees.clear();
            p.inPassRun = true;
        }
        ~Run() {
            p.inPassRun = false;
            p.settledTrees.clear();
        }
    } run(*this);
    std::optional<KeptBounds> kept;
    for (const PassRow& p : kPasses) {
        checkCallDeadline("during the problem passes");
        passesRun.push_back(p.name);
        // Only the simplify and problem-rule passes keep track of the trees
        // they leave settled; any other pass may rewrite them.
        if (p.run != &ASTProblem::simplify && p.run != &ASTProblem::applyProblemRules) settledTrees.clear();
        keepBoundsFor(*this, p.run, kept);
        (this->*p.run)();
    }
}


const std::vector<const char*>& ASTProblem::passNames() {
    static const std::vector<const char*> names = [] {
        std::vector<const char*> out;
        for (const PassRow& p : kPasses) out.push_back(p.name);
        return out;
    }();
    return names;
}

void ASTProblem::initVarBounds() {
    // NaN data is judged on the problem as the caller stated it: the rule
    // passes fold constants into coefficients and bounds (a NaN lower bound
    // is dropped by the bound merge, a NaN parameter disappears into a
    // quadratic's data), where the infeasibility pass could no longer see it.
    if (problemHasNaN(*this)) infeasible = true;
    if (!infeasible) refuseInfiniteWeights(objective);
    std::set<Memory> storages;
    if (objective != nullptr) objective->collectVarMemories(storages);
    for (const ENode* c : constraints)
        if (c != nullptr) c->collectVarMemories(storages);
    varBounds.clear();
    for (const Memory& m : storages)
        varBounds.emplace(m, VarBound(static_cast<std::size_t>(std::max<std::int64_t>(m.size, 0))));
}

std::set<Var> ASTProblem::collectObjectiveVars() const {
    std::set<Var> out;
    if (objective != nullptr) objective->collectVars(out);
    return out;
}

std::set<Var> ASTProblem::collectConstraintVars() const {
    std::set<Var> out;
    for (const ENode* c : constraints)
        if (c != nullptr) c->collectVars(out);
    return out;
}

std::set<Var> ASTProblem::collectVars() const {
    std::set<Var> out = collectObjectiveVars();
    std::set<Var> more = collectConstraintVars();
    out.insert(more.begin(), more.end());
    return out;
}

void ASTProblem::addObjectiveTerm(ENode* term) {
    constraintTerms.insert(term);
    if (objective == nullptr) {
        objective = term;
        return;
    }
    if (objective->type != kExprNode || objective->exprOP != kOpSum) {
        ENode* sum = manager->newEmptySum();
        sum->appendChildren({objective});
        objective = sum;
    }
    objective->appendChildren({term});
}

VarBound& ASTProblem::boundOf(const Memory& storage) {
    auto it = varBounds.find(storage);
    if (it == varBounds.end()) missingRecord();
    return it->second;
}

const VarBound& ASTProblem::boundOf(const Memory& storage) const {
    auto it = varBounds.find(storage);
    if (it == varBounds.end()) missingRecord();
    return it->second;
}

double ASTProblem::lowerOf(const Memory& storage, std::size_t i) const { return boundOf(storage).lower.at(i); }

double ASTProblem::upperOf(const Memory& storage, std::size_t i) const { return boundOf(storage).upper.at(i); }

void ASTProblem::setLower(const Memory& storage, std::size_t i, double v) { boundOf(storage).lower.at(i) = v; }

void ASTProblem::setUpper(const Memory& storage, std::size_t i, double v) { boundOf(storage).upper.at(i) = v; }

bool ASTProblem::isFixedAt(const Memory& storage, std::size_t i) const {
    const VarBound& b = boundOf(storage);
    const double lo = b.lower.at(i), up = b.upper.at(i);
    return up >= lo - kFixedTolerance && up <= lo + kFixedTolerance;
}

bool ASTProblem::allVarsFixed() const {
    for (const Var& v : collectObjectiveVars()) {
        const Memory& storage = v.memory();
        for (std::int64_t i : v.elementIndices())
            if (!isFixedAt(storage, static_cast<std::size_t>(i))) return false;
    }
    return true;
}

bool ASTProblem::isValid() const {
    if (objective != nullptr && !ENode::isValid(objective)) return false;
    for (const ENode* c : constraints) {
        if (c == nullptr || !ENode::isValid(c) || !isConstraintForm(c)) return false;
        if (hasNestedGeZero(c)) return false;
    }
    return true;
}

void ASTProblem::releaseTrees() {
    objective = nullptr;
    std::vector<ENode*>().swap(constraints);
    std::unordered_set<const ENode*>().swap(constraintTerms);
    std::unordered_map<const ENode*, int>().swap(constraintNumbers);
    if (manager != nullptr) manager->releaseNodes();
}

void ASTProblem::fillUnusedSolution(ApiSolution* solution) const {
    if (solution == nullptr || !solution->slots || manager == nullptr || manager->snapshot == nullptr) return;
    const CModelSnapshot& snapshot = *manager->snapshot;
    // Slots follow the variables in increasing model index.
    std::map<valueKey, int> indexOfKey;
    std::vector<int> indices;
    for (const auto& [index, storage] : snapshot.varMemories) {
        indexOfKey[storage.key] = index;
        indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
    std::vector<std::vector<double>>& arrays = *solution->slots;
    for (const auto& [storage, b] : varBounds) {
        // A storage no model variable owns (an auxiliary of the passes)
        // has no array to fill.
        auto key = indexOfKey.find(storage.key);
        if (key == indexOfKey.end()) continue;
        const auto slot = static_cast<std::size_t>(std::lower_bound(indices.begin(), indices.end(), key->second) -
                                                   indices.begin());
        if (slot >= arrays.size()) continue;
        std::vector<double>& array = arrays[slot];
        auto entry = snapshot.vars.find(key->second);
        const std::vector<int> dims = entry == snapshot.vars.end() ? std::vector<int>{} : entry->second.dims;
        const std::vector<std::size_t> at = rowMajorPositions(dims, b.count());
        for (std::size_t i = 0; i < b.count(); ++i) {
            if (b.used[i] || at[i] >= array.size()) continue;
            array[at[i]] = restingValue(b.lower[i], b.upper[i]);
        }
    }
}

}  // namespace kp
