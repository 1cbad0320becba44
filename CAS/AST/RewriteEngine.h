// The rewrite engine of expression trees: tree walks, rule tables and the
// rule objects the engine runs.
//
// A rule is a pair of function objects, a match test and an apply rewriter;
// a table is an ordered list of rules.  On one node the engine tries the
// rules in table order, applies each matching rule at once (a later rule
// sees what an earlier one left) and repeats until a pass fires nothing.
// On a tree it walks depth first, running the rules on each node and its
// children before and after the node's own children, until a whole walk
// fires nothing.  Nodes are rewritten in place: a node keeps its identity
// (and every parent's pointer to it) while its fields are replaced.
//
// A rewriter's null result means "the expression is zero": the engine turns
// that node into the scalar constant 0, so a tree never holds a null from
// a rewrite.
//
// The tables are meant to reach a fixed point, but nothing in the data
// guarantees it, so both the node-level repetition and the tree-level walks
// stop after about kRewritePassLimit passes with kp::RewriteLimitException
// rather than spin forever.
//
// Single-threaded: two runs must not touch trees of the same manager at
// the same time.  The walks use an explicit stack, so tree depth is bounded
// only by memory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CAS/AST/ENode.h"
#include "runtime/Exception.h"

namespace kp {

class ASTProblem;
class ENodeManager;

inline constexpr int kRewritePassLimit = 10000;

// Raised when a rule table keeps firing: "rewrite rules did not reach a
// fixed point after N passes".  N is kRewritePassLimit for the walks of a
// tree, and kRewritePassLimit plus the number of nodes the manager holds
// when a node-level run starts (a deep chain may legitimately take a pass
// per level or two).
class RewriteLimitException : public util::MyException {
public:
    RewriteLimitException(std::string file, int line, long passes);
    const char* what() const noexcept override;

private:
    std::string text_;
};

// ---- function-object signatures ----
using NodeMatch = std::function<bool(const ENode*)>;
using NodeRewrite = std::function<ENode*(ENodeManager&, ENode*)>;
using VarBoundAbsorb = std::function<bool(ASTProblem&, const ENode*)>;
using ProblemMatch = std::function<bool(ASTProblem&, const ENode*)>;
using ProblemRewrite = std::function<ENode*(ASTProblem&, ENode*)>;

// ---- table rows, one kind per table ----
// Simplification: the rewritten node, the same node changed, or null (zero).
struct RuleEntry {
    NodeMatch match;
    NodeRewrite apply;
};
using RuleTable = std::vector<RuleEntry>;

// Constraint generation: apply returns a new constraint node.
struct GenRuleEntry {
    NodeMatch match;
    NodeRewrite apply;
};
using GenRuleTable = std::vector<GenRuleEntry>;

// Bound absorption: apply returns true when the constraint was absorbed.
struct VarBoundRuleEntry {
    NodeMatch match;
    VarBoundAbsorb apply;
};
using VarBoundRuleTable = std::vector<VarBoundRuleEntry>;

// Problem rules: match and apply see the problem.
struct ProblemRuleEntry {
    ProblemMatch match;
    ProblemRewrite apply;
};
using ProblemRuleTable = std::vector<ProblemRuleEntry>;

// ---- rule objects ----
// Each interface has one concrete class holding copies of the row's two
// function objects; match and apply call them.  An empty function object
// raises std::bad_function_call.
class ENodeTrans {
public:
    virtual ~ENodeTrans() = default;
    virtual bool match(const ENode* node) const = 0;
    virtual ENode* apply(ENodeManager& manager, ENode* node) const = 0;
};

class ENodeTransFun : public ENodeTrans {
public:
    ENodeTransFun(NodeMatch match, NodeRewrite apply);
    bool match(const ENode* node) const override;
    ENode* apply(ENodeManager& manager, ENode* node) const override;

private:
    NodeMatch match_;
    NodeRewrite apply_;
};

class ENodeGen {
public:
    virtual ~ENodeGen() = default;
    virtual bool match(const ENode* node) const = 0;
    virtual ENode* apply(ENodeManager& manager, ENode* node) const = 0;
};

class ENodeGenFun : public ENodeGen {
public:
    ENodeGenFun(NodeMatch match, NodeRewrite apply);
    bool match(const ENode* node) const override;
    ENode* apply(ENodeManager& manager, ENode* node) const override;

private:
    NodeMatch match_;
    NodeRewrite apply_;
};

class ENodeVarBoundGen {
public:
    virtual ~ENodeVarBoundGen() = default;
    virtual bool match(const ENode* node) const = 0;
    virtual bool apply(ASTProblem& problem, const ENode* node) const = 0;
};

class ENodeVarBoundGenFun : public ENodeVarBoundGen {
public:
    ENodeVarBoundGenFun(NodeMatch match, VarBoundAbsorb apply);
    bool match(const ENode* node) const override;
    bool apply(ASTProblem& problem, const ENode* node) const override;

private:
    NodeMatch match_;
    VarBoundAbsorb apply_;
};

class ASTProblemTrans {
public:
    virtual ~ASTProblemTrans() = default;
    virtual bool match(ASTProblem& problem, const ENode* node) const = 0;
    virtual ENode* apply(ASTProblem& problem, ENode* node) const = 0;
};

class ASTProblemTransFun : public ASTProblemTrans {
public:
    ASTProblemTransFun(ProblemMatch match, ProblemRewrite apply);
    bool match(ASTProblem& problem, const ENode* node) const override;
    ENode* apply(ASTProblem& problem, ENode* node) const override;

private:
    ProblemMatch match_;
    ProblemRewrite apply_;
};

using TransList = std::vector<std::shared_ptr<ENodeTrans>>;
using GenList = std::vector<std::shared_ptr<ENodeGen>>;
using VarBoundGenList = std::vector<std::shared_ptr<ENodeVarBoundGen>>;
using ProblemTransList = std::vector<std::shared_ptr<ASTProblemTrans>>;

// One fresh rule object per row, in table order.
TransList makeRuleObjects(const RuleTable& table);
GenList makeRuleObjects(const GenRuleTable& table);
VarBoundGenList makeRuleObjects(const VarBoundRuleTable& table);
ProblemTransList makeRuleObjects(const ProblemRuleTable& table);

// ---- walks ----
// Iterative depth-first walk.  On a node's first visit: enter(node); when
// false the node and its subtree are skipped, else firstEntry then
// secondEntry run on it.  Then its children are visited in list order (the
// list is read again after every step, so rewrites by the callbacks are
// seen), and after the last one exit runs.  The callbacks' results are
// ignored.
using WalkTest = std::function<bool(const ENode*)>;
using WalkStep = std::function<ENode*(ENodeManager&, ENode*)>;
void walkTree(ENodeManager& manager, ENode* root, const WalkTest& enter, const WalkStep& secondEntry,
              const WalkStep& firstEntry, const WalkStep& exit);

// The same with the problem as context.
using ProblemWalkTest = std::function<bool(ASTProblem&, const ENode*)>;
using ProblemWalkStep = std::function<ENode*(ASTProblem&, ENode*)>;
void walkTreeWithProblem(ASTProblem& problem, ENode* root, const ProblemWalkTest& enter,
                         const ProblemWalkStep& secondEntry, const ProblemWalkStep& firstEntry,
                         const ProblemWalkStep& exit);

// The same without a context.
using BareWalkStep = std::function<ENode*(ENode*)>;
void walkTree(ENode* root, const WalkTest& enter, const BareWalkStep& secondEntry, const BareWalkStep& firstEntry,
              const BareWalkStep& exit);

// ---- simplification-style engine ----
// Runs the rules on one node until a pass fires nothing; every rewrite is
// canonicalized.  Returns the node (the final result copied into it with
// ENode::assignFrom) or null when a rewriter gave null.  `fired` tells
// whether any rule matched.
ENode* applyRuleObjects(ENodeManager& manager, ENode* node, const TransList& rules, bool& fired);
// Rewrites the whole tree under root and returns root.  Each walk enters a
// node shared by several parents once.
ENode* applyRuleObjectsToTree(ENodeManager& manager, ENode* root, const TransList& rules);
ENode* applyRulesToNode(ENodeManager& manager, ENode* node, const RuleTable& table, bool& fired);
ENode* applyRulesToTree(ENodeManager& manager, ENode* root, const RuleTable& table);

// ---- problem-rule engine ----
// As above with the problem as context, but nothing is canonicalized and
// the children step runs the rules on the children only.
ENode* applyProblemRuleObjects(ASTProblem& problem, ENode* node, const ProblemTransList& rules, bool& fired);
ENode* applyProblemRuleObjectsToTree(ASTProblem& problem, ENode* root, const ProblemTransList& rules);
ENode* applyProblemRulesToTree(ASTProblem& problem, ENode* root, const ProblemRuleTable& table);

}  // namespace kp
