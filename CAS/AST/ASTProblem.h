// kp::ASTProblem: one optimisation problem held as expression trees.
//
// An objective node and an ordered list of constraint nodes, all made and
// owned by the run's node manager, a map of per-element variable bounds
// (VarBound), three verdict flags and an objective value.  The problem is
// created empty for one optimize call, filled by the tree builder, and then
// rewritten by a fixed sequence of sixteen passes (runPasses).  The passes
// look for the outcomes that make a solver run unnecessary: infeasible,
// unbounded, or already solved.  The flags only ever go from false to true,
// and a verdict set early does not stop the sequence.
//
// Bound values: a fresh element is (-inf, +inf) and used; a side at or
// beyond -1e30 / 1e30 counts as infinite; an element is fixed when its
// bounds agree within 1e-30.  Values are per storage element, in the
// storage's own layout (each trailing 2-d matrix column by column).
//
// Single-threaded: the problem and its manager belong to one optimize call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "CAS/AST/ENode.h"
#include "CAS/Memory.h"
#include "CAS/storage/Var.h"

struct ApiSolution;

namespace kp {

class ENodeManager;
struct GenRuleEntry;
struct VarBoundRuleEntry;
struct ProblemRuleEntry;

// Bounds and use flags of every element of one variable storage.
struct VarBound {
    VarBound() = default;
    // n elements, unbounded and used.
    explicit VarBound(std::size_t n);

    std::size_t count() const { return lower.size(); }
    // upper >= lower, and at least one side finite.
    bool isBounded(std::size_t i) const;
    bool hasLower(std::size_t i) const;
    bool hasUpper(std::size_t i) const;
    double lowerAt(std::size_t i) const { return lower.at(i); }
    double upperAt(std::size_t i) const { return upper.at(i); }

    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<bool> used;
};

// A side at or beyond this magnitude is no bound.
inline constexpr double kInfiniteBound = 1e30;
// Bounds closer than this fix the element.
inline constexpr double kFixedTolerance = 1e-30;

class ASTProblem {
public:
    // An empty problem: no objective, no constraints, no bounds, no verdict.
    explicit ASTProblem(ENodeManager& manager);

    // Back to the state of a new problem on `manager` (the pass log too).
    void reset(ENodeManager& manager);

    // The sixteen passes, in their fixed order, each run unconditionally.
    // Every pass run appends its name to passesRun.
    void runPasses();
    // The names of the passes in the order runPasses runs them.
    static const std::vector<const char*>& passNames();

    // The passes (no arguments, no result; they work on the fields).
    void initVarBounds();
    void generateConstraints();
    void addVarDomainConstraints();
    void mergeInequalityPairs();
    void simplify();
    void applyProblemRules();
    void checkPairwiseInfeasible();
    void removeImpliedConstraints();
    void markUnusedElements();
    void constraintsToIndicators();
    void scalarizeObjective();
    void detectInfeasibility();
    void checkUnbounded();
    void presolveByBounds();

    // Variables of the objective (empty without one), of all constraints,
    // and of both.
    std::set<Var> collectObjectiveVars() const;
    std::set<Var> collectConstraintVars() const;
    std::set<Var> collectVars() const;

    // Adds a term so that the objective stays one n-ary sum: the term alone
    // when there is no objective, appended to an objective that is already
    // an n-ary sum, else a new sum of the old objective and the term.  The
    // term is remembered as a constraint's (isConstraintTerm).
    void addObjectiveTerm(ENode* term);
    // Whether the node is a term addObjectiveTerm added: a constraint in
    // objective form (an indicator), which keeps its sign when the caller's
    // objective is negated for a maximisation.
    bool isConstraintTerm(const ENode* node) const { return constraintTerms.count(node) != 0; }
    // The caller's number of a constraint node (its place in the model's
    // constraint list), -1 for a node the passes made.
    int constraintNumberOf(const ENode* node) const {
        const auto it = constraintNumbers.find(node);
        return it == constraintNumbers.end() ? -1 : it->second;
    }

    // The bound record of a storage; a storage without one raises
    // std::out_of_range "invalid map<K, T> key".
    VarBound& boundOf(const Memory& storage);
    const VarBound& boundOf(const Memory& storage) const;
    // Element i of a storage's record (out of range as above, and for an
    // element past the record's count).
    double lowerOf(const Memory& storage, std::size_t i) const;
    double upperOf(const Memory& storage, std::size_t i) const;
    void setLower(const Memory& storage, std::size_t i, double v);
    void setUpper(const Memory& storage, std::size_t i, double v);
    bool isFixedAt(const Memory& storage, std::size_t i) const;
    // The same under the names the interface side uses.
    double lowerBound(const Memory& storage, std::size_t i) const { return lowerOf(storage, i); }
    double upperBound(const Memory& storage, std::size_t i) const { return upperOf(storage, i); }
    bool isFixedElement(const Memory& storage, std::size_t i) const { return isFixedAt(storage, i); }

    // Moves one bound of storage element s of x's storage to v when that
    // tightens it (raiseLower: the lower bound up, else the upper bound
    // down); a v past the opposite bound by more than a relative tolerance
    // sets the infeasible verdict, a v within it is clamped onto that
    // bound.  A NaN v changes nothing.  Always true.
    bool tightenBound(const Var& x, std::int64_t s, double v, bool raiseLower);
    // A fresh record of count unbounded, used elements for a storage that
    // has none; an existing record is left as it is.
    void ensureVarBound(const Memory& storage, int count);

    // The drivers of the rule tables (ProblemRuleTables.h): every node of
    // the objective offered to the generation rows; every constraint, then
    // the objective, offered to the bound rows (an absorbed constraint is
    // erased); and the problem rows run over one tree until nothing fires,
    // the node rewritten in place and returned.
    void applyGenRules(const std::vector<GenRuleEntry>& table);
    void absorbVarBounds(const std::vector<VarBoundRuleEntry>& table);
    ENode* applyProblemRulesTo(ENode* node, const std::vector<ProblemRuleEntry>& table);

    // Every element of every objective variable is fixed (true without an
    // objective or without objective variables).
    bool allVarsFixed() const;
    // The objective is null or valid, and every constraint is a valid ">=0"
    // or "==" expression node with no ">=0" below it.
    bool isValid() const;
    // Gives every element the problem does not use a value from its bounds:
    // the midpoint of two finite bounds, the finite one of one, else 0.  The
    // values go into the record's row-major array of the variable that owns
    // the storage; storages of no model variable are skipped.
    void fillUnusedSolution(ApiSolution* solution) const;
    // Drops the objective and constraint trees and frees every node of the
    // manager, once the trees are converted: a model of many rows does not
    // keep them through the solve.  The variable bounds and the flags stay
    // (fillUnusedSolution reads only those and the snapshot).
    void releaseTrees();

    ENodeManager* manager = nullptr;
    ENode* objective = nullptr;
    std::vector<ENode*> constraints;
    std::map<Memory, VarBound> varBounds;
    // Bounds that constraints on slices of a variable (x[i] >= c) state for
    // their elements: the constraints stay rows of the raw model, and the
    // values handed back keep these bounds as they keep varBounds.
    std::map<Memory, VarBound> statedBounds;
    bool infeasible = false;
    bool unbounded = false;
    bool solved = false;
    std::uint64_t generatedCount = 0;
    double objectiveValue = 0.0;
    // The names of the passes run so far, in order.
    std::vector<const char*> passesRun;
    // The terms addObjectiveTerm added to the objective.
    std::unordered_set<const ENode*> constraintTerms;
    // The constraint nodes as read from the model, by their number there.
    std::unordered_map<const ENode*, int> constraintNumbers;
    // Within runPasses only: the trees (objective and constraint roots) that
    // the simplify and problem-rule passes left at the simplification's
    // fixed point and that nothing has rewritten since.  Simplifying such a
    // tree again changes nothing, so those passes pass over it.  Every other
    // pass empties the set first; outside runPasses it stays empty.
    std::unordered_set<const ENode*> settledTrees;
    bool inPassRun = false;
};

}  // namespace kp
