// The rewrite engine: the order of the walk callbacks in all three walk
// forms, the node-level repetition (later rules see earlier results, null
// means zero, a different result is copied into the node), the tree-level
// runs, the problem-rule variant, the rule objects and the pass limit that
// stops a table which never settles.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/RewriteEngine.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

// Builds small expression trees through the fixture's manager m, runs walks or rule tables over
// them, and checks both the resulting nodes and the order or number of callbacks. Labelled trees
// serve the walk tests, where the names end up in a log; the rule tests build theirs from var,
// num, op and fun. Match and rewrite lambdas double as probes by writing to captured locals, so
// those locals must outlive the run that calls them. Tree-level rewriting happens in place, which
// is why the tests keep node pointers from before a run and read the outcome through them.
class RewriteEngine : public NodeTree {
public:
    // a(b(d), c) with named leaves; the walk tests read the names back.
    ENode* labelled(const std::string& name, const Nodes& children = {}) {
        // Every labelled node is a sum expression, leaves included, so the nodes of a walk tree
        // differ only in name and children.
        ENode* n = m.newNode(kp::kExprNode);
        n->exprOP = kp::kOpSum;
        n->name = name;
        n->children = children;
        return n;
    }
    ENode* sampleTree() { return labelled("a", {labelled("b", {labelled("d")}), labelled("c")}); }
};

// A space follows every entry, the last one too, so expected strings must end in a space; an empty
// log gives an empty string.
std::string joined(const std::vector<std::string>& log) {
    std::string s;
    for (const auto& e : log) s += e + " ";
    return s;
}

// "+" marks the enter test, "-" the exit callback, and 1 and 2 the two entry callbacks. For the
// leaf d this reads "+d 1d 2d -d", and b exits only after d has.
const char* kWalkOrder = "+a 1a 2a +b 1b 2b +d 1d 2d -d -b +c 1c 2c -c -a ";

TEST_F(RewriteEngine, AllThreeWalkFormsVisitInTheSameDepthFirstOrder) {
    kp::ASTProblem problem(m);
    ENode* root = sampleTree();
    for (int form = 0; form < 3; ++form) {
        std::vector<std::string> log;
        // Logs before it answers, so the expected string also pins that the enter test runs ahead
        // of both entry callbacks on a node.
        auto enter = [&](const ENode* n) {
            log.push_back("+" + n->name);
            return true;
        };
        auto step = [&](const char* tag) {
            // The tag is captured by value because the returned lambda outlives this call's
            // parameter; the log is captured by reference so that all the callbacks append to one
            // list.
            return [&log, tag](ENode* n) {
                log.push_back(tag + n->name);
                return n;
            };
        };
        if (form == 0) {
            // The callback tagged 2 is passed before the one tagged 1, yet 1 is expected first on
            // each node: the later of the two entry arguments runs first. Swapping them here would
            // break the match with kWalkOrder.
            kp::walkTree(
                m, root, enter, [&](kp::ENodeManager&, ENode* n) { return step("2")(n); },
                [&](kp::ENodeManager&, ENode* n) { return step("1")(n); },
                [&](kp::ENodeManager&, ENode* n) { return step("-")(n); });
        } else if (form == 1) {
            kp::walkTreeWithProblem(
                problem, root, [&](kp::ASTProblem&, const ENode* n) { return enter(n); },
                [&](kp::ASTProblem&, ENode* n) { return step("2")(n); },
                [&](kp::ASTProblem&, ENode* n) { return step("1")(n); },
                [&](kp::ASTProblem&, ENode* n) { return step("-")(n); });
        } else {
            kp::walkTree(root, enter, step("2"), step("1"), step("-"));
        }
        EXPECT_EQ(joined(log), kWalkOrder) << "walk form " << form;
    }
}

TEST_F(RewriteEngine, AFailedEnterTestSkipsTheSubtreeAndNullSlotsAreSkipped) {
    ENode* root = sampleTree();
    // The slot stays in the child list and holds null, so the child count is still 2 and the walk
    // has to cope with the gap itself.
    root->children[1] = nullptr;  // c's slot
    std::vector<std::string> log;
    auto step = [&](const char* tag) {
        return [&log, tag](ENode* n) {
            log.push_back(tag + n->name);
            return n;
        };
    };
    // Rejecting b drops its callbacks, its exit and all of d below it. The null check precedes the
    // name read, so the test also holds if it is handed the empty slot.
    kp::walkTree(
        root, [](const ENode* n) { return n != nullptr && n->name != "b"; }, step("2"), step("1"), step("-"));
    EXPECT_EQ(joined(log), "1a 2a -a ");
}

TEST_F(RewriteEngine, TheWalkSeesChildrenAddedByAnEntryCallback) {
    ENode* root = labelled("a");
    std::vector<std::string> log;
    kp::walkTree(
        root, [](const ENode* n) { return n != nullptr; },
        [&](ENode* n) {
            // The child is added during a's entry, so it is visited only if the walk reads the
            // child list after the entry callbacks. The name check keeps "late" from growing a
            // child of its own, which would go on without end.
            if (n->name == "a") n->children.push_back(labelled("late"));
            return n;
        },
        [](ENode* n) { return n; },
        [&](ENode* n) {
            log.push_back(n->name);
            return n;
        });
    EXPECT_EQ(joined(log), "late a ");
}

TEST_F(RewriteEngine, AWalkOverAVeryDeepChainDoesNotRecurse) {
    ENode* root = labelled("leaf");
    // Each round wraps the previous root in a new parent, giving a single path of 50000 wrappers
    // above the leaf, hence 50001 exits. A walk using one call frame per level would risk
    // exhausting the stack here.
    for (int i = 0; i < 50000; ++i) root = labelled("", {root});
    int exits = 0;
    kp::walkTree(
        root, [](const ENode*) { return true; }, [](ENode* n) { return n; }, [](ENode* n) { return n; },
        [&](ENode* n) {
            ++exits;
            return n;
        });
    EXPECT_EQ(exits, 50001);
}

// ---- node level ----

kp::RuleEntry rule(kp::NodeMatch match, kp::NodeRewrite apply) { return {std::move(match), std::move(apply)}; }

TEST_F(RewriteEngine, ALaterRuleSeesWhatAnEarlierRuleOfTheSamePassLeft) {
    ENode* x = var("x", {3});
    ENode* node = op(kp::kOpAdd, {x, var("y", {3})});
    // Starts at a value that differs from the expected operator, so the final check fails if the
    // second rule is never asked.
    int secondSaw = -1;
    kp::RuleTable table = {
        rule([](const ENode* n) { return n->exprOP == kp::kOpAdd; },
             [](kp::ENodeManager&, ENode* n) {
                 // The operator changes in place and the same pointer is returned. The run still
                 // has to report it as fired, so a rewrite is not recognised by comparing
                 // pointers.
                 n->exprOP = kp::kOpSum;
                 return n;
             }),
        rule([&](const ENode* n) {
                 // Recorded on each try and overwritten by later passes; always answering false
                 // keeps this rule from affecting the node.
                 secondSaw = n->exprOP;
                 return false;
             },
             [](kp::ENodeManager&, ENode* n) { return n; })};
    bool fired = false;
    EXPECT_EQ(kp::applyRulesToNode(m, node, table, fired), node);
    EXPECT_TRUE(fired);
    EXPECT_EQ(node->exprOP, kp::kOpSum);
    EXPECT_EQ(secondSaw, kp::kOpSum);
}

// ---- scopes and dispatch ----

TEST_F(RewriteEngine, ScopesHoldTheirKindsOnly) {
    using kp::NodeScope;
    ENode* x = var("x", {3});
    ENode* sum = op(kp::kOpSum, {x, num(1)});
    ENode* add = op(kp::kOpAdd, {x, num(1)});
    ENode* sq = fun(kp::kFunSquare, {x});
    ENode* odd = bare(kp::kExprNode);
    // Separates the two operator scopes: anyExpr must hold a node with this code, while a scope
    // listing operators must not.
    odd->exprOP = 99;  // an operator code outside the known ones
    struct Case {
        const char* name;
        NodeScope scope;
        std::vector<const ENode*> held, notHeld;
    };
    // Null is tried only against the widest and the empty scope: it has a kind of its own that
    // "every node" holds and "none" does not.
    const std::vector<Case> cases = {
        {"every node", NodeScope(), {x, sum, add, sq, odd, nullptr}, {}},
        {"none", NodeScope::none(), {}, {x, sum, add, sq, odd, nullptr}},
        {"sums", NodeScope::exprOps({kp::kOpAdd, kp::kOpSum}), {sum, add}, {x, sq, odd}},
        {"every operator", NodeScope::anyExpr(), {sum, add, odd}, {x, sq}},
        {"squares or variables", NodeScope::funKinds({kp::kFunSquare}) | NodeScope::leaves({kp::kVarNode}), {x, sq},
         {sum, add, odd}},
        {"every function", NodeScope::anyFun(), {sq}, {x, sum, odd}},
    };
    for (const Case& c : cases) {
        for (const ENode* n : c.held) EXPECT_TRUE(c.scope.holds(NodeScope::kindOf(n))) << c.name;
        for (const ENode* n : c.notHeld) EXPECT_FALSE(c.scope.holds(NodeScope::kindOf(n))) << c.name;
    }
}

// A rule is asked only on nodes of its scope, and after a rewrite that
// changes the node's kind the pass goes on with the later rules of the new
// kind, in table order, as the whole table would.
TEST_F(RewriteEngine, RulesAreTriedOnlyWithinTheirScopeAndInTableOrder) {
    using kp::NodeScope;
    std::vector<std::string> log;
    const auto logged = [&](std::string name, bool result) {
        // Name and result are copied into the matcher, since it is stored in the table and called
        // long after logged has returned.
        return [&log, name, result](const ENode*) {
            log.push_back(name);
            return result;
        };
    };
    const auto keep = [](kp::ENodeManager&, ENode* n) { return n; };
    // Row positions matter below, as the dispatch lists refer to them: square is 0, plus 1, add
    // only 2, sum only 3 and any 4. The last row gives no scope and is therefore tried on every
    // kind.
    kp::RuleTable table = {
        {logged("square", false), keep, NodeScope::funKinds({kp::kFunSquare})},
        {[&](const ENode* n) {
             log.push_back("plus");
             return n->exprOP == kp::kOpAdd;
         },
         [](kp::ENodeManager&, ENode* n) {
             n->exprOP = kp::kOpSum;
             return n;
         },
         NodeScope::exprOps({kp::kOpAdd})},
        {logged("add only", false), keep, NodeScope::exprOps({kp::kOpAdd})},
        {logged("sum only", false), keep, NodeScope::exprOps({kp::kOpSum})},
        {logged("any", false), keep},
    };
    ENode* node = op(kp::kOpAdd, {var("x", {3}), var("y", {3})});
    bool fired = false;
    kp::applyRulesToNode(m, node, table, fired);
    EXPECT_TRUE(fired);
    EXPECT_EQ(node->exprOP, kp::kOpSum);
    // The first pass: "plus" fires, "add only" is passed over since the node
    // is a sum now; the second pass sees a sum from the start.
    EXPECT_EQ(joined(log), "plus sum only any sum only any ");

    const kp::RuleDispatch dispatch = kp::makeDispatch(kp::makeRuleObjects(table));
    EXPECT_EQ(dispatch.ruleCount(), 5u);
    // The node is a sum by now, so its list holds the sum row and the unscoped row in ascending
    // order, without the two add rows.
    EXPECT_EQ(dispatch.rulesFor(NodeScope::kindOf(node)), (std::vector<std::uint16_t>{3, 4}));
    // A square function node gets row 0 and again the unscoped row 4, showing that the unscoped
    // row is merged into the list of each kind.
    EXPECT_EQ(dispatch.rulesFor(NodeScope::kindOf(fun(kp::kFunSquare, {var("z")}))), (std::vector<std::uint16_t>{0, 4}));
}

TEST_F(RewriteEngine, AnEmptyTableLeavesTheNodeAndClearsFired) {
    ENode* node = op(kp::kOpSum, {var("x"), num(2)});
    // Set to true beforehand so that the check below proves the call resets the flag instead of
    // leaving it alone.
    bool fired = true;
    EXPECT_EQ(kp::applyRulesToNode(m, node, {}, fired), node);
    EXPECT_FALSE(fired);
    EXPECT_EQ(node->children[0]->type, kp::kVarNode);  // not even sorted
}

// (u.T).T -> u: the rewritten node object stays in its parent's slot and
// keeps its id.
kp::RuleTable doubleTransposeTable() {
    // The match tests for children before it looks at the first one, and the rewrite returns the
    // grandchild, a node that already exists elsewhere in the tree. That makes it the case where
    // the result differs from the node being rewritten.
    return {rule(
        [](const ENode* n) {
            return n->type == kp::kExprNode && n->exprOP == kp::kOpTranspose && !n->children.empty() &&
                   n->children[0]->type == kp::kExprNode && n->children[0]->exprOP == kp::kOpTranspose;
        },
        [](kp::ENodeManager&, ENode* n) { return n->children[0]->children[0]; })};
}

TEST_F(RewriteEngine, ADifferentResultIsCopiedIntoTheNodeWhichKeepsItsId) {
    ENode* x = var("x", {2, 3});
    ENode* tt = op(kp::kOpTranspose, {op(kp::kOpTranspose, {x})});
    ENode* parent = op(kp::kOpSumAll, {tt});
    const int id = tt->id;
    kp::applyRulesToTree(m, parent, doubleTransposeTable());
    // The parent still points at tt, not at x: what x holds was copied over, so pointers to tt
    // held elsewhere stay valid and now see a variable.
    ASSERT_EQ(parent->children[0], tt);
    EXPECT_EQ(tt->id, id);
    EXPECT_EQ(tt->type, kp::kVarNode);
    EXPECT_EQ(tt->data, x->data);
    EXPECT_EQ(tt->shape, (std::vector<int>{2, 3}));
}

kp::RuleTable zeroSumAllTable() {
    // Once the node has become a scalar constant the match no longer holds, so the rule fires once
    // per node and the run settles.
    return {rule([](const ENode* n) { return n->type == kp::kExprNode && n->exprOP == kp::kOpSumAll; },
                 [](kp::ENodeManager&, ENode*) -> ENode* { return nullptr; })};
}

TEST_F(RewriteEngine, ANullResultMakesTheNodeTheScalarZeroAtEveryLevel) {
    ENode* x = var("x", {3});
    bool fired = false;
    ENode* lone = op(kp::kOpSumAll, {x});
    // At node level the null comes back to the caller and the flag is what tells that a rule
    // fired. Turning the node into a zero is left to the tree-level run, as the next check shows.
    EXPECT_EQ(kp::applyRulesToNode(m, lone, zeroSumAllTable(), fired), nullptr);
    EXPECT_TRUE(fired);

    ENode* root = op(kp::kOpSumAll, {x});
    EXPECT_EQ(kp::applyRulesToTree(m, root, zeroSumAllTable()), root);
    EXPECT_EQ(root->type, kp::kScalarConstNode);
    EXPECT_EQ(root->value, 0.0);
    EXPECT_TRUE(root->children.empty());

    ENode* inner = op(kp::kOpSumAll, {x});
    ENode* sum = op(kp::kOpSum, {var("y"), inner});
    kp::applyRulesToTree(m, sum, zeroSumAllTable());
    ASSERT_EQ(sum->children.size(), 2u);
    // The zero is written into inner itself, and sorting then moves that same object ahead of y,
    // so the slot changes but the pointer does not.
    EXPECT_EQ(sum->children[0], inner);  // canonical order: the constant first
    EXPECT_EQ(inner->type, kp::kScalarConstNode);
    EXPECT_TRUE(inner->children.empty());
}

TEST_F(RewriteEngine, ATreeWhereNoRuleMatchesIsOnlyCanonicalized) {
    ENode* x = var("x", {3});
    ENode* root = op(kp::kOpSum, {x, num(2)});
    int calls = 0;
    kp::RuleTable table = {rule(
        [&](const ENode*) {
            // Counting inside the match measures tries, not rewrites; since it never matches, any
            // change to the tree comes from canonicalizing alone.
            ++calls;
            return false;
        },
        [](kp::ENodeManager&, ENode* n) { return n; })};
    kp::applyRulesToTree(m, root, table);
    EXPECT_EQ(root->children[0]->type, kp::kScalarConstNode);
    // Sorting reorders the child pointers and leaves the variable's node object as it was.
    EXPECT_EQ(root->children[1], x);
    // A single walk visits the root 3 times and each leaf 5 times, then the
    // root once more; with nothing rewritten in between, a node on which no
    // rule matched is not tried again: each of the 3 nodes once.
    EXPECT_EQ(calls, 3);
}

TEST_F(RewriteEngine, RewritesDeepInTheTreeAreAllReached) {
    // sumall over a chain of double transposes: every pair disappears.
    ENode* x = var("x", {2, 3});
    ENode* chain = x;
    // Six transposes make three pairs. Removing one pair leaves four, then two, then none, so a
    // rewritten node has to be tried again until the variable surfaces.
    for (int i = 0; i < 6; ++i) chain = op(kp::kOpTranspose, {chain});
    ENode* root = op(kp::kOpSumAll, {chain});
    kp::applyRulesToTree(m, root, doubleTransposeTable());
    EXPECT_EQ(root->children[0]->type, kp::kVarNode);
    // Compared by data and not by pointer, because the slot keeps the outermost transpose object
    // with the variable's contents copied into it.
    EXPECT_EQ(root->children[0]->data, x->data);
}

// ---- pass limit ----

TEST_F(RewriteEngine, ATableThatNeverSettlesOnANodeStopsWithAClearError) {
    ENode* node = op(kp::kOpAdd, {var("x"), var("y")});
    auto flip = [](int from, int to) {
        return rule([from](const ENode* n) { return n->exprOP == from; },
                    [to](kp::ENodeManager&, ENode* n) {
                        n->exprOP = to;
                        return n;
                    });
    };
    // Within one pass the first rule turns the add into a sum and the second turns it back, so
    // each pass ends where it began with both rules fired. Neither creates a node, so the
    // manager's node count stays put during the run.
    kp::RuleTable table = {flip(kp::kOpAdd, kp::kOpSum), flip(kp::kOpSum, kp::kOpAdd)};
    bool fired = false;
    // The limit grows with the nodes the manager holds: 3 here.
    ASSERT_EQ(m.nodes.size(), 3u);
    try {
        kp::applyRulesToNode(m, node, table, fired);
        // Without this, a run that returned normally would pass the test, since the message check
        // sits in the handler.
        FAIL() << "no error";
    } catch (const kp::RewriteLimitException& e) {
        EXPECT_STREQ(e.what(), "rewrite rules did not reach a fixed point after 10003 passes");
    }
}

TEST_F(RewriteEngine, ATableThatKeepsAWalkChangedStopsWithTheSameError) {
    // Fires once on every other try: each node-level run settles, but every
    // walk reports a change.
    ENode* root = op(kp::kOpSum, {var("x"), var("y")});
    int tries = 0;
    // The counter is shared by all nodes. A node's first try is even and fires, its second is odd
    // and ends the node's run, so the next node starts on an even count again and reports a change
    // too.
    kp::RuleTable table = {rule([&](const ENode*) { return (tries++ % 2) == 0; },
                                [](kp::ENodeManager&, ENode* n) { return n; })};
    EXPECT_THROW(kp::applyRulesToTree(m, root, table), kp::RewriteLimitException);
}

// ---- problem rules ----

TEST_F(RewriteEngine, ProblemRulesSeeTheProblemAndDoNotCanonicalize) {
    kp::ASTProblem problem(m);
    ENode* x = var("x", {3});
    ENode* inner = op(kp::kOpSumAll, {x});
    ENode* root = op(kp::kOpSum, {x, inner, num(2)});
    std::vector<const kp::ASTProblem*> seen;
    kp::ProblemRuleTable table = {{[&](kp::ASTProblem& p, const ENode* n) {
                                       // Keeps the address of the problem that arrives, so the
                                       // loop at the end can tell the caller's own object from a
                                       // copy.
                                       seen.push_back(&p);
                                       return n->type == kp::kExprNode && n->exprOP == kp::kOpSumAll;
                                   },
                                   [](kp::ASTProblem&, ENode*) -> ENode* { return nullptr; }}};
    EXPECT_EQ(kp::applyProblemRulesToTree(problem, root, table), root);
    ASSERT_EQ(root->children.size(), 3u);
    // Canonical order would put the constant 2 first, so x in front shows that no sorting took
    // place, even though a rewrite happened in this tree.
    EXPECT_EQ(root->children[0], x);  // order as built
    EXPECT_EQ(inner->type, kp::kScalarConstNode);
    EXPECT_TRUE(inner->children.empty());
    // Guards the loop below, which would pass without checking anything if the rule had never been
    // asked.
    ASSERT_FALSE(seen.empty());
    for (const auto* p : seen) EXPECT_EQ(p, &problem);
}

// The problem engine sorts nothing between walks, so only the rewrite
// itself can tell it to try again a node on which no rule matched before:
// the root matches only once a rewrite deep below it has run, after the
// root's own visit.
TEST_F(RewriteEngine, ARewriteBelowANodeTriedEarlierMakesItTriedAgain) {
    kp::ASTProblem problem(m);
    ENode* y = var("y", {3});
    ENode* deep = op(kp::kOpSumAll, {y});
    ENode* root = op(kp::kOpSum, {var("x"), op(kp::kOpSumAll, {deep})});
    // The single-child check comes before the child is read, and the child's own condition is
    // passed in, so both rules share the shape "sumall of something" and differ only in what they
    // want inside.
    auto isSumAllOf = [](const ENode* n, auto&& child) {
        return n->type == kp::kExprNode && n->exprOP == kp::kOpSumAll && n->children.size() == 1 &&
               child(n->children[0]);
    };
    int rootTries = 0;
    // The first rule turns sumall(y) into zero. Only then does the root have a child of the form
    // sumall(constant), which the second rule needs. On the root's first try that inner node is
    // still an expression, so the answer is false.
    kp::ProblemRuleTable table = {
        {[&](kp::ASTProblem&, const ENode* n) { return isSumAllOf(n, [&](const ENode* c) { return c == y; }); },
         [](kp::ASTProblem&, ENode*) -> ENode* { return nullptr; }},
        {[&](kp::ASTProblem&, const ENode* n) {
             // Leaves before counting, so rootTries counts tries on the root alone and is not
             // raised by the nodes below it.
             if (n != root) return false;
             ++rootTries;
             for (const ENode* c : n->children)
                 if (isSumAllOf(c, [](const ENode* g) { return g->type == kp::kScalarConstNode; })) return true;
             return false;
         },
         [](kp::ASTProblem&, ENode*) -> ENode* { return nullptr; }}};
    kp::applyProblemRulesToTree(problem, root, table);
    EXPECT_EQ(deep->type, kp::kScalarConstNode);
    // One failed try before the deep rewrite and one successful try after it are the least that
    // can lead to the final zero; further tries are allowed.
    EXPECT_GE(rootTries, 2);
    EXPECT_EQ(root->type, kp::kScalarConstNode);
}

TEST_F(RewriteEngine, ProblemRuleRepetitionHasThePassLimitToo) {
    kp::ASTProblem problem(m);
    ENode* node = op(kp::kOpSum, {var("x")});
    // The rule returns the node untouched, yet a match alone counts as firing, so the repetition
    // has no natural end. The rule objects are built by hand because the node-level call takes
    // these and not the table.
    kp::ProblemTransList rules = kp::makeRuleObjects(kp::ProblemRuleTable{
        {[](kp::ASTProblem&, const ENode*) { return true; }, [](kp::ASTProblem&, ENode* n) { return n; }}});
    bool fired = false;
    EXPECT_THROW(kp::applyProblemRuleObjects(problem, node, rules, fired), kp::RewriteLimitException);
}

// ---- rule objects ----

TEST_F(RewriteEngine, RuleObjectsCallTheirRowsAndAnEmptyRowRaisesBadFunctionCall) {
    kp::ASTProblem problem(m);
    ENode* x = var("x");
    ENode* made = num(7);
    // The second row is left empty on purpose: building its rule object succeeds, and the
    // exception comes only when the missing function is called.
    auto gens = kp::makeRuleObjects(kp::GenRuleTable{
        {[](const ENode* n) { return n->type == kp::kVarNode; }, [&](kp::ENodeManager&, ENode*) { return made; }},
        {}});
    ASSERT_EQ(gens.size(), 2u);
    EXPECT_TRUE(gens[0]->match(x));
    EXPECT_FALSE(gens[0]->match(made));
    EXPECT_EQ(gens[0]->apply(m, x), made);
    EXPECT_THROW(gens[1]->match(x), std::bad_function_call);

    auto bounds = kp::makeRuleObjects(kp::VarBoundRuleTable{
        {[](const ENode*) { return true; },
         [&](kp::ASTProblem& p, const ENode* n) { return &p == &problem && n == x; }}});
    EXPECT_TRUE(bounds[0]->apply(problem, x));
    EXPECT_FALSE(bounds[0]->apply(problem, made));

    auto trans = kp::makeRuleObjects(kp::RuleTable{{}});
    // Here the rewrite half of an empty row is called, where the generator case above called the
    // match half.
    EXPECT_THROW(trans[0]->apply(m, x), std::bad_function_call);
}

}  // namespace
