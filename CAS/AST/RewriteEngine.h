// The rewrite engine of expression trees: tree walks, rule tables and the
// rule objects the engine runs.
//
// A rule is a pair of function objects, a match test and an apply rewriter,
// with the scope of node kinds its match can hold on (NodeScope); a table
// is an ordered list of rules.  On one node the engine tries the rules
// whose scope holds the node's kind, in table order, applies each matching
// rule at once (a later rule sees what an earlier one left) and repeats
// until a pass fires nothing.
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

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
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

// ---- rule scopes ----
// The node kinds a rule's match can hold on: leaf types, the operator codes
// of expression nodes and the kinds of function nodes (with one slot each
// for an operator or kind outside the known codes, and for a node type
// outside the known types).  A match must be false on every node outside
// its rule's scope; the engine then tries on a node only the rules whose
// scope holds its kind, in table order, which fires exactly the rules the
// full table would.  The default scope is every node.  With
// ZORV_CHECK_RULE_SCOPES defined when RewriteEngine.cpp is compiled, the
// engine asks the rules outside a node's scope too and aborts, naming the
// rule, when one of them matches.
class NodeScope {
public:
    // Kinds are numbered 0..kKindCount-1 (kindOf).
    static constexpr int kKindCount = 68;

    constexpr NodeScope() = default;
    static constexpr NodeScope none() { return NodeScope(0, 0, 0); }
    // Leaves of these ENodeType codes (0-6).
    static constexpr NodeScope leaves(std::initializer_list<int> types) {
        NodeScope s = none();
        for (int t : types) s.leaves_ |= std::uint32_t{1} << t;
        return s;
    }
    // Expression nodes with these operator codes; every expression node.
    static constexpr NodeScope exprOps(std::initializer_list<int> ops) {
        NodeScope s = none();
        for (int op : ops) s.ops_ |= std::uint32_t{1} << op;
        return s;
    }
    static constexpr NodeScope anyExpr() { return NodeScope(0, kAllOps, 0); }
    // Function nodes of these kinds; every function node.
    static constexpr NodeScope funKinds(std::initializer_list<int> kinds) {
        NodeScope s = none();
        for (int f : kinds) s.funs_ |= std::uint64_t{1} << f;
        return s;
    }
    static constexpr NodeScope anyFun() { return NodeScope(0, 0, kAllFuns); }

    constexpr NodeScope operator|(NodeScope o) const {
        return NodeScope(leaves_ | o.leaves_, ops_ | o.ops_, funs_ | o.funs_);
    }
    // Whether the scope holds kind k (a number from kindOf).
    constexpr bool holds(int k) const {
        if (k < kLeafKinds) return (leaves_ >> k) & 1u;
        if (k < kFunBase) return (ops_ >> (k - kLeafKinds)) & 1u;
        if (k < kOtherKind) return (funs_ >> (k - kFunBase)) & 1u;
        return (leaves_ >> kOtherLeafBit) & 1u;
    }
    // The kind of a node; a null node is of the "other type" kind.
    static int kindOf(const ENode* n) {
        if (n == nullptr) return kOtherKind;
        const int t = n->type;
        if (t >= 0 && t < kLeafKinds) return t;
        if (t == kExprNode) {
            const int op = n->exprOP;
            return kLeafKinds + (op >= 0 && op < kExprOpCount ? op : kExprOpCount);
        }
        if (t == kFunNode) {
            const int f = n->funType;
            return kFunBase + (f >= 0 && f < kFunTypeCount ? f : kFunTypeCount);
        }
        return kOtherKind;
    }

private:
    static constexpr int kLeafKinds = 7;                         // ENodeType 0-6
    static constexpr int kFunBase = kLeafKinds + kExprOpCount + 1;  // after the operators and their "other"
    static constexpr int kOtherKind = kFunBase + kFunTypeCount + 1;
    static constexpr int kOtherLeafBit = kLeafKinds;
    static constexpr std::uint32_t kAllLeaves = (std::uint32_t{1} << (kLeafKinds + 1)) - 1;
    static constexpr std::uint32_t kAllOps = (std::uint32_t{1} << (kExprOpCount + 1)) - 1;
    static constexpr std::uint64_t kAllFuns = (std::uint64_t{1} << (kFunTypeCount + 1)) - 1;
    static_assert(kOtherKind + 1 == kKindCount);

    constexpr NodeScope(std::uint32_t leaves, std::uint32_t ops, std::uint64_t funs)
        : leaves_(leaves), ops_(ops), funs_(funs) {}

    std::uint32_t leaves_ = kAllLeaves;
    std::uint32_t ops_ = kAllOps;
    std::uint64_t funs_ = kAllFuns;
};

// For each node kind, the positions (in table order) of the rules whose
// scope holds it.  Made once per rule list; the engine reads it per node.
class RuleDispatch {
public:
    RuleDispatch() = default;
    explicit RuleDispatch(const std::vector<NodeScope>& scopes);
    const std::vector<std::uint16_t>& rulesFor(int kind) const { return byKind_[static_cast<std::size_t>(kind)]; }
    std::size_t ruleCount() const { return count_; }

private:
    std::array<std::vector<std::uint16_t>, NodeScope::kKindCount> byKind_;
    std::size_t count_ = 0;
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
    NodeScope scope{};  // where match can hold; every node by default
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
    NodeScope scope{};
};
using ProblemRuleTable = std::vector<ProblemRuleEntry>;

// ---- rule objects ----
// Each interface has one concrete class holding copies of the row's two
// function objects; match and apply call them.  An empty function object
// raises std::bad_function_call.
// The simplification and problem rules also tell their scope (every node
// unless the row names one).
class ENodeTrans {
public:
    virtual ~ENodeTrans() = default;
    virtual bool match(const ENode* node) const = 0;
    virtual ENode* apply(ENodeManager& manager, ENode* node) const = 0;
    virtual NodeScope scope() const { return NodeScope(); }
};

class ENodeTransFun : public ENodeTrans {
public:
    ENodeTransFun(NodeMatch match, NodeRewrite apply, NodeScope scope = NodeScope());
    bool match(const ENode* node) const override;
    ENode* apply(ENodeManager& manager, ENode* node) const override;
    NodeScope scope() const override { return scope_; }

private:
    NodeMatch match_;
    NodeRewrite apply_;
    NodeScope scope_;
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
    virtual NodeScope scope() const { return NodeScope(); }
};

class ASTProblemTransFun : public ASTProblemTrans {
public:
    ASTProblemTransFun(ProblemMatch match, ProblemRewrite apply, NodeScope scope = NodeScope());
    bool match(ASTProblem& problem, const ENode* node) const override;
    ENode* apply(ASTProblem& problem, ENode* node) const override;
    NodeScope scope() const override { return scope_; }

private:
    ProblemMatch match_;
    ProblemRewrite apply_;
    NodeScope scope_;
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

// The dispatch of a list's scopes.
RuleDispatch makeDispatch(const TransList& rules);
RuleDispatch makeDispatch(const ProblemTransList& rules);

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
// The forms taking a dispatch use one made by makeDispatch(rules) once for
// many runs; the others make it per call.
ENode* applyRuleObjects(ENodeManager& manager, ENode* node, const TransList& rules, bool& fired);
ENode* applyRuleObjects(ENodeManager& manager, ENode* node, const TransList& rules, const RuleDispatch& dispatch,
                        bool& fired);
// Rewrites the whole tree under root and returns root.  Each walk enters a
// node shared by several parents once.
ENode* applyRuleObjectsToTree(ENodeManager& manager, ENode* root, const TransList& rules);
ENode* applyRuleObjectsToTree(ENodeManager& manager, ENode* root, const TransList& rules,
                              const RuleDispatch& dispatch);
ENode* applyRulesToNode(ENodeManager& manager, ENode* node, const RuleTable& table, bool& fired);
ENode* applyRulesToTree(ENodeManager& manager, ENode* root, const RuleTable& table);

// ---- problem-rule engine ----
// As above with the problem as context, but nothing is canonicalized and
// the children step runs the rules on the children only.
ENode* applyProblemRuleObjects(ASTProblem& problem, ENode* node, const ProblemTransList& rules, bool& fired);
ENode* applyProblemRuleObjectsToTree(ASTProblem& problem, ENode* root, const ProblemTransList& rules);
// `fired`, when given, tells whether any rule fired on the tree.
ENode* applyProblemRuleObjectsToTree(ASTProblem& problem, ENode* root, const ProblemTransList& rules,
                                     const RuleDispatch& dispatch, bool* fired = nullptr);
ENode* applyProblemRulesToTree(ASTProblem& problem, ENode* root, const ProblemRuleTable& table);

}  // namespace kp
