// The passes that run rule tables over the problem: constraint generation
// from the objective's functions, bound absorption and the problem rules,
// and the bound edits those rules make.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/ProblemRuleTables.h"
#include "CAS/AST/RewriteEngine.h"
#include "CAS/AST/forms/ENodeVarForms.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/values/RoundingTolerance.h"

namespace kp {

namespace {

// A generated constraint that only bounds a variable is not counted: the
// bound rules absorb it.
bool isPlainBound(const ENode* c) { return isVarEqConstant(c) || isVarGeZero(c); }

// The first row whose match holds and whose apply absorbs the node.
bool absorbedByRules(ASTProblem& problem, const VarBoundGenList& rules, const ENode* c) {
    for (const auto& rule : rules)
        if (rule->match(c) && rule->apply(problem, c)) return true;
    return false;
}

}  // namespace

bool ASTProblem::tightenBound(const Var& x, std::int64_t s, double v, bool raiseLower) {
    const Memory& storage = x.memory();
    const auto i = static_cast<std::size_t>(s);
    const double lo = lowerBound(storage, i);
    const double hi = upperBound(storage, i);
    // A bound past the opposite one by a rounding meets it there.
    if (raiseLower && v > lo) {
        if (!exceedsBeyondRounding(v, hi)) setLower(storage, i, std::min(v, hi));
        else infeasible = true;
    } else if (!raiseLower && v < hi) {
        if (!exceedsBeyondRounding(lo, v)) setUpper(storage, i, std::max(v, lo));
        else infeasible = true;
    }
    return true;
}

void ASTProblem::ensureVarBound(const Memory& storage, int count) {
    if (varBounds.count(storage) != 0) return;
    varBounds.emplace(storage, VarBound(static_cast<std::size_t>(std::max(count, 0))));
}

void ASTProblem::generateConstraints() {
    if (objective == nullptr) return;
    applyGenRules(buildGenRules());
}

void ASTProblem::applyGenRules(const GenRuleTable& table) {
    if (objective == nullptr) return;
    // Only the objective is walked; the constraints made here are not.
    const GenList rules = makeRuleObjects(table);
    std::vector<ENode*> made;
    // A node shared by several parents is one function call of the model,
    // so it gives its constraint once.
    for (ENode* n : distinctNodesPreOrder(objective)) {
        for (const auto& rule : rules) {
            if (!rule->match(n)) continue;
            ENode* c = rule->apply(*manager, n);
            made.push_back(c);
            if (!isPlainBound(c)) ++generatedCount;
        }
    }
    constraints.insert(constraints.end(), made.begin(), made.end());
}

void ASTProblem::absorbVarBounds(const VarBoundRuleTable& table) {
    const VarBoundGenList rules = makeRuleObjects(table);
    // The kept constraints close up in one sweep, in their order: erasing
    // each absorbed one on its own would move the rest every time.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < constraints.size(); ++i)
        if (!absorbedByRules(*this, rules, constraints[i])) constraints[kept++] = constraints[i];
    constraints.resize(kept);
    if (objective != nullptr) absorbedByRules(*this, rules, objective);
}

void ASTProblem::simplify() {
    // Each tree is sorted into canonical form by its own simplification.
    // After it every node of the tree is at the rules' fixed point (the
    // rules read only the node and what lies below it), so a tree settled
    // earlier in this run and not rewritten since is passed over.
    const auto run = [this](ENode* root) {
        if (inPassRun && settledTrees.count(root) != 0) return;
        root->simplify();
        if (inPassRun) settledTrees.insert(root);
    };
    if (objective != nullptr) run(objective);
    for (ENode* c : constraints) run(c);
}

void ASTProblem::applyProblemRules() {
    if (objective != nullptr) canonicalize(objective);
    for (ENode* c : constraints) canonicalize(c);
    if (varBounds.empty()) initVarBounds();
    absorbVarBounds(buildVarBoundRules());
    // With every objective variable fixed the bounds already decide the
    // problem; the presolve by bounds takes it from here.
    if (allVarsFixed()) return;
    // The rules hold no state: one set of rule objects serves every tree.
    const ProblemTransList rules = makeRuleObjects(buildProblemRules());
    const RuleDispatch dispatch = makeDispatch(rules);
    // A tree is simplified after its rules have run.  Until the first rule
    // fires (on any tree: a rewrite changes a node in place, and the node
    // may be shared) the trees are as they were, and a settled one needs no
    // simplification.  The rules rewrite only what they match, with the
    // bounds they read fixed during the pass, so a settled tree passed
    // over before a rule fires elsewhere holds nothing a later rule
    // matches.
    bool anyFired = false;
    const auto settle = [&](ENode* root, bool fired) {
        anyFired = anyFired || fired;
        if (inPassRun && !anyFired && settledTrees.count(root) != 0) return;
        root->simplify();
        if (inPassRun) settledTrees.insert(root);
    };
    if (objective != nullptr) {
        bool fired = false;
        objective = applyProblemRuleObjectsToTree(*this, objective, rules, dispatch, &fired);
        settle(objective, fired);
    }
    // A rewrite may append constraints (the huber auxiliary's tie); they
    // wait for the next run of this pass.
    const std::size_t count = constraints.size();
    for (std::size_t i = 0; i < count; ++i) {
        bool fired = false;
        constraints[i] = applyProblemRuleObjectsToTree(*this, constraints[i], rules, dispatch, &fired);
        settle(constraints[i], fired);
    }
}

ENode* ASTProblem::applyProblemRulesTo(ENode* node, const ProblemRuleTable& table) {
    return applyProblemRulesToTree(*this, node, table);
}

}  // namespace kp
