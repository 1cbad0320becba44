#include "CAS/AST/RewriteEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/NodePointerTable.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/AST/RewriteEngine";

[[noreturn]] void raisePassLimit(int line, long passes) {
    throw RewriteLimitException(util::sourceFileText(kSource), line, passes);
}

// The zero a null rewrite stands for.  The children go too: a constant leaf
// with children would not pass the tree checks.
void becomeZero(ENode* node) {
    node->children.clear();
    node->setConstant(0.0);
}

struct WalkEntry {
    ENode* node;
    long last;  // index of the child visited last; -1 before the first visit
};

// The one walk all three public forms share; Enter and Step are callables
// on the node alone.
template <class Enter, class First, class Second, class Exit>
void walk(ENode* root, Enter&& enter, First&& firstEntry, Second&& secondEntry, Exit&& exit) {
    std::vector<WalkEntry> stack;
    stack.push_back({root, -1});
    while (!stack.empty()) {
        ENode* node = stack.back().node;
        if (stack.back().last == -1) {
            if (!enter(node)) {
                stack.pop_back();
                continue;
            }
            firstEntry(node);
            secondEntry(node);
        }
        const long k = ++stack.back().last;
        if (k < static_cast<long>(node->children.size())) {
            stack.push_back({node->children[static_cast<std::size_t>(k)], -1});
            continue;
        }
        exit(node);
        stack.pop_back();
    }
}

// The first id a rewrite can give a node it makes; the problem engine does
// not canonicalize and needs none.
std::int32_t nextNodeId(const ENodeManager& m) { return m.nextId; }
std::int32_t nextNodeId(const ASTProblem&) { return -1; }

// Passes allowed on one node: the fixed limit, plus the nodes that exist
// when the run starts, since a legitimate run may consume a deep chain a
// level or two per pass.
long passLimit(const ENodeManager& m) { return kRewritePassLimit + static_cast<long>(m.nodes.size()); }
long passLimit(const ASTProblem& p) { return p.manager ? passLimit(*p.manager) : kRewritePassLimit; }

bool matches(const ENodeTrans& rule, ENodeManager&, const ENode* node) { return rule.match(node); }
ENode* rewrite(const ENodeTrans& rule, ENodeManager& m, ENode* node) { return rule.apply(m, node); }
bool matches(const ASTProblemTrans& rule, ASTProblem& p, const ENode* node) { return rule.match(p, node); }
ENode* rewrite(const ASTProblemTrans& rule, ASTProblem& p, ENode* node) { return rule.apply(p, node); }

// Node visits between two looks at the call's deadline within a walk.
constexpr std::uint64_t kNodesBetweenDeadlineLooks = 64;

// Node level, shared by both engines.  Only the rules whose scope holds
// the current node's kind are tried, in table order; after a rewrite the
// pass goes on with the later rules of the rewritten node's kind, so the
// rules fire as a walk through the whole table would fire them.
template <class Ctx, class Rule>
ENode* runOnNode(Ctx& ctx, ENode* node, const std::vector<std::shared_ptr<Rule>>& rules,
                 const RuleDispatch& dispatch, bool& fired, bool canonical) {
    fired = false;
    ENode* current = node;
    if (rules.empty()) return node;
    const long limit = passLimit(ctx);
    for (long pass = 0;; ++pass) {
        if (pass >= limit) raisePassLimit(82, limit);
        bool passFired = false;
        int kind = NodeScope::kindOf(current);
        const std::vector<std::uint16_t>* list = &dispatch.rulesFor(kind);
#ifdef ZORV_CHECK_RULE_SCOPES
        std::size_t unchecked = 0;
        const auto checkSkipped = [&](std::size_t upTo) {
            for (; unchecked < upTo; ++unchecked)
                if (!rules[unchecked]->scope().holds(kind) && matches(*rules[unchecked], ctx, current)) {
                    std::fprintf(stderr, "rule %zu matches a node of kind %d outside its scope: %s\n", unchecked + 1,
                                 kind, current->toString().c_str());
                    std::abort();
                }
        };
#endif
        for (std::size_t at = 0; at < list->size();) {
            const std::uint16_t r = (*list)[at];
#ifdef ZORV_CHECK_RULE_SCOPES
            checkSkipped(r);
            unchecked = r + 1u;
#endif
            const Rule& rule = *rules[r];
            if (!matches(rule, ctx, current)) {
                ++at;
                continue;
            }
            fired = passFired = true;
            const std::int32_t firstNew = nextNodeId(ctx);
            current = rewrite(rule, ctx, current);
            if (current == nullptr) return nullptr;
            // The tree below was canonical: only the rewritten node and
            // what the rewrite built need sorting.
            if (canonical) canonicalizeFrom(current, firstNew);
            const int now = NodeScope::kindOf(current);
            if (now == kind) {
                ++at;
                continue;
            }
            kind = now;
            list = &dispatch.rulesFor(kind);
            at = static_cast<std::size_t>(std::upper_bound(list->begin(), list->end(), r) - list->begin());
        }
#ifdef ZORV_CHECK_RULE_SCOPES
        checkSkipped(rules.size());
#endif
        if (!passFired) break;
    }
    if (current != node) node->assignFrom(*current);
    return node;
}

// Tree level, shared by both engines.  Walk is a callable that runs one
// walk over root with the two step callables.
template <class Ctx, class Rule>
class TreeRun {
public:
    TreeRun(Ctx& ctx, const std::vector<std::shared_ptr<Rule>>& rules, const RuleDispatch& dispatch, bool canonical)
        : ctx_(ctx), rules_(rules), dispatch_(dispatch), canonical_(canonical) {}

    // Whether any rule fired anywhere during run.
    bool anyFired() const { return anyFired_; }

    ENode* run(ENode* root) {
        // Each walk starts by sorting the tree (the first one included), so
        // the tree is canonical before any rule sees it.
        for (int walks = 0;; ++walks) {
            if (walks >= kRewritePassLimit) raisePassLimit(108, kRewritePassLimit);
            checkCallDeadline("while simplifying the problem");
            changed_ = false;
            if (canonical_) {
                canonicalize(root);
                ++epoch_;
            }
            // A node shared by several parents is entered once per walk:
            // the rules on it do not depend on the parent, and a graph of
            // shared nodes can have exponentially many paths.
            entered_.clear();
            walk(
                root, [this](const ENode* n) { return n != nullptr && entered_.insert(n).second; },
                [this](ENode* n) { atNodeAndChildren(n); }, [this](ENode* n) { atNode(n); },
                [this](ENode* n) { atNodeAndChildren(n); });
            if (!changed_) break;
        }
        ENode* r = rulesOn(root);
        if (r == nullptr) becomeZero(root);
        return root;
    }

private:
    // The rules on one node.  A rule's match reads only the tree (and the
    // problem the rewrites change), so a node on which no rule matched
    // still matches none as long as no rewrite has run since: the walk
    // visits a node several times, and those visits are skipped.
    ENode* rulesOn(ENode* node) {
        // One walk over a long tree can outlast the call's time limit: the
        // clock is read every kNodesBetweenDeadlineLooks nodes of a walk.
        if (++visits_ % kNodesBetweenDeadlineLooks == 0) checkCallDeadline("while simplifying the problem");
        if (const std::uint64_t* q = quiet_.find(node); q != nullptr && *q == epoch_) {
            fired_ = false;
            return node;
        }
        ENode* r = runOnNode(ctx_, node, rules_, dispatch_, fired_, canonical_);
        if (fired_) {
            ++epoch_;
            anyFired_ = true;
        } else {
            quiet_[node] = epoch_;
        }
        return r;
    }

    // Counted: the rules on the node itself.
    void atNode(ENode* node) {
        ENode* r = rulesOn(node);
        if (fired_) changed_ = true;
        if (r == nullptr) becomeZero(node);
    }

    // The node first (not counted; the simplification engine only), then
    // each child slot (counted).
    void atNodeAndChildren(ENode* node) {
        if (canonical_) rulesOn(node);
        for (std::size_t i = 0; i < node->children.size(); ++i) {
            ENode* child = node->children[i];
            if (child == nullptr) continue;
            ENode* r = rulesOn(child);
            if (fired_) changed_ = true;
            if (r == nullptr)
                becomeZero(child);
            else if (r != child)
                node->children[i] = r;
        }
    }

    Ctx& ctx_;
    const std::vector<std::shared_ptr<Rule>>& rules_;
    const RuleDispatch& dispatch_;
    bool canonical_;
    bool fired_ = false;
    bool changed_ = false;
    bool anyFired_ = false;
    std::uint64_t visits_ = 0;
    // Rewrites so far (and canonical sorts), and the count at which each
    // node was last found to match no rule.
    std::uint64_t epoch_ = 0;
    NodePointerTable<std::uint64_t> quiet_;
    // The nodes entered in the current walk.
    NodePointerTable<char> entered_;
};

template <class List, class Table, class Fun>
List wrapRows(const Table& table) {
    List out;
    out.reserve(table.size());
    for (const auto& row : table) out.push_back(std::make_shared<Fun>(row.match, row.apply));
    return out;
}

// The same for the rows that carry a scope.
template <class List, class Table, class Fun>
List wrapScopedRows(const Table& table) {
    List out;
    out.reserve(table.size());
    for (const auto& row : table) out.push_back(std::make_shared<Fun>(row.match, row.apply, row.scope));
    return out;
}

template <class List>
RuleDispatch dispatchOf(const List& rules) {
    std::vector<NodeScope> scopes;
    scopes.reserve(rules.size());
    for (const auto& rule : rules) scopes.push_back(rule->scope());
    return RuleDispatch(scopes);
}

}  // namespace

RewriteLimitException::RewriteLimitException(std::string file, int line, long passes)
    : util::MyException(std::move(file), line, 1),
      text_("rewrite rules did not reach a fixed point after " + std::to_string(passes) + " passes") {}

const char* RewriteLimitException::what() const noexcept { return text_.c_str(); }

RuleDispatch::RuleDispatch(const std::vector<NodeScope>& scopes) : count_(scopes.size()) {
    if (scopes.size() > 0xFFFF) throw std::length_error("a rule table of more than 65535 rules");
    for (int k = 0; k < NodeScope::kKindCount; ++k)
        for (std::size_t r = 0; r < scopes.size(); ++r)
            if (scopes[r].holds(k)) byKind_[static_cast<std::size_t>(k)].push_back(static_cast<std::uint16_t>(r));
}

// ---- rule objects ----
ENodeTransFun::ENodeTransFun(NodeMatch match, NodeRewrite apply, NodeScope scope)
    : match_(std::move(match)), apply_(std::move(apply)), scope_(scope) {}
bool ENodeTransFun::match(const ENode* node) const { return match_(node); }
ENode* ENodeTransFun::apply(ENodeManager& manager, ENode* node) const { return apply_(manager, node); }

ENodeGenFun::ENodeGenFun(NodeMatch match, NodeRewrite apply) : match_(std::move(match)), apply_(std::move(apply)) {}
bool ENodeGenFun::match(const ENode* node) const { return match_(node); }
ENode* ENodeGenFun::apply(ENodeManager& manager, ENode* node) const { return apply_(manager, node); }

ENodeVarBoundGenFun::ENodeVarBoundGenFun(NodeMatch match, VarBoundAbsorb apply)
    : match_(std::move(match)), apply_(std::move(apply)) {}
bool ENodeVarBoundGenFun::match(const ENode* node) const { return match_(node); }
bool ENodeVarBoundGenFun::apply(ASTProblem& problem, const ENode* node) const { return apply_(problem, node); }

ASTProblemTransFun::ASTProblemTransFun(ProblemMatch match, ProblemRewrite apply, NodeScope scope)
    : match_(std::move(match)), apply_(std::move(apply)), scope_(scope) {}
bool ASTProblemTransFun::match(ASTProblem& problem, const ENode* node) const { return match_(problem, node); }
ENode* ASTProblemTransFun::apply(ASTProblem& problem, ENode* node) const { return apply_(problem, node); }

TransList makeRuleObjects(const RuleTable& table) { return wrapScopedRows<TransList, RuleTable, ENodeTransFun>(table); }
GenList makeRuleObjects(const GenRuleTable& table) { return wrapRows<GenList, GenRuleTable, ENodeGenFun>(table); }
VarBoundGenList makeRuleObjects(const VarBoundRuleTable& table) {
    return wrapRows<VarBoundGenList, VarBoundRuleTable, ENodeVarBoundGenFun>(table);
}
ProblemTransList makeRuleObjects(const ProblemRuleTable& table) {
    return wrapScopedRows<ProblemTransList, ProblemRuleTable, ASTProblemTransFun>(table);
}

RuleDispatch makeDispatch(const TransList& rules) { return dispatchOf(rules); }
RuleDispatch makeDispatch(const ProblemTransList& rules) { return dispatchOf(rules); }

// ---- walks ----
void walkTree(ENodeManager& manager, ENode* root, const WalkTest& enter, const WalkStep& secondEntry,
              const WalkStep& firstEntry, const WalkStep& exit) {
    walk(
        root, [&](const ENode* n) { return enter(n); }, [&](ENode* n) { firstEntry(manager, n); },
        [&](ENode* n) { secondEntry(manager, n); }, [&](ENode* n) { exit(manager, n); });
}

void walkTreeWithProblem(ASTProblem& problem, ENode* root, const ProblemWalkTest& enter,
                         const ProblemWalkStep& secondEntry, const ProblemWalkStep& firstEntry,
                         const ProblemWalkStep& exit) {
    walk(
        root, [&](const ENode* n) { return enter(problem, n); }, [&](ENode* n) { firstEntry(problem, n); },
        [&](ENode* n) { secondEntry(problem, n); }, [&](ENode* n) { exit(problem, n); });
}

void walkTree(ENode* root, const WalkTest& enter, const BareWalkStep& secondEntry, const BareWalkStep& firstEntry,
              const BareWalkStep& exit) {
    walk(
        root, [&](const ENode* n) { return enter(n); }, [&](ENode* n) { firstEntry(n); },
        [&](ENode* n) { secondEntry(n); }, [&](ENode* n) { exit(n); });
}

// ---- engines ----
ENode* applyRuleObjects(ENodeManager& manager, ENode* node, const TransList& rules, bool& fired) {
    return runOnNode(manager, node, rules, makeDispatch(rules), fired, true);
}

ENode* applyRuleObjects(ENodeManager& manager, ENode* node, const TransList& rules, const RuleDispatch& dispatch,
                        bool& fired) {
    return runOnNode(manager, node, rules, dispatch, fired, true);
}

ENode* applyRuleObjectsToTree(ENodeManager& manager, ENode* root, const TransList& rules) {
    return applyRuleObjectsToTree(manager, root, rules, makeDispatch(rules));
}

ENode* applyRuleObjectsToTree(ENodeManager& manager, ENode* root, const TransList& rules,
                              const RuleDispatch& dispatch) {
    return TreeRun<ENodeManager, ENodeTrans>(manager, rules, dispatch, true).run(root);
}

ENode* applyRulesToNode(ENodeManager& manager, ENode* node, const RuleTable& table, bool& fired) {
    return applyRuleObjects(manager, node, makeRuleObjects(table), fired);
}

ENode* applyRulesToTree(ENodeManager& manager, ENode* root, const RuleTable& table) {
    return applyRuleObjectsToTree(manager, root, makeRuleObjects(table));
}

ENode* applyProblemRuleObjects(ASTProblem& problem, ENode* node, const ProblemTransList& rules, bool& fired) {
    return runOnNode(problem, node, rules, makeDispatch(rules), fired, false);
}

ENode* applyProblemRuleObjectsToTree(ASTProblem& problem, ENode* root, const ProblemTransList& rules) {
    return applyProblemRuleObjectsToTree(problem, root, rules, makeDispatch(rules));
}

ENode* applyProblemRuleObjectsToTree(ASTProblem& problem, ENode* root, const ProblemTransList& rules,
                                     const RuleDispatch& dispatch, bool* fired) {
    TreeRun<ASTProblem, ASTProblemTrans> run(problem, rules, dispatch, false);
    ENode* r = run.run(root);
    if (fired != nullptr) *fired = run.anyFired();
    return r;
}

ENode* applyProblemRulesToTree(ASTProblem& problem, ENode* root, const ProblemRuleTable& table) {
    return applyProblemRuleObjectsToTree(problem, root, makeRuleObjects(table));
}

}  // namespace kp
