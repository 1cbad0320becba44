// Well-formedness of trees: each of the eleven node checks refusing its own
// malformed tree (silently), the report for a tensor constant at the top,
// and the shape rules of the consistency check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CAS/AST/nodes/ENodeValidity.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

// Trees with one deliberate defect, and close relatives without it, are put to the validity code
// at three levels: isValid for a whole tree, firstFailingCheck for the number of the check that
// refuses it, and the functions of buildNodeChecks for a single node. Check numbers start at 1 and
// 0 means that the tree passes, so check k is element k - 1 of the list. validWithOutput wraps
// isValid in a capture of both standard streams, which lets the tests demand silence or an exact
// report. The order of the checks is part of what is tested, so moving one changes the expected
// numbers.
class Validity : public NodeTree {
protected:
    // isValid with what it wrote to the two standard streams.
    bool validWithOutput(const ENode* root, std::string& out, std::string& err) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both captures must be running before this call and both must be ended after it, because
        // the test library allows one capture per stream at a time. An early return in between
        // would break the next call.
        const bool ok = ENode::isValid(root);
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return ok;
    }
};

// The tree comes from a function that is handed the fixture, so a row can use its builders without
// capturing anything, and each tree is built only when its row is reached.
struct Case {
    int check;  // the check that must fail first; 0 for a tree that passes
    const char* name;
    std::function<ENode*(Validity&)> make;
};

TEST_F(Validity, EachCheckRefusesItsOwnMalformedTreeWithoutAMessage) {
    using namespace kp;
    // Rows 1 to 11 have one defect each, so the expected number is unambiguous. Three of the rows
    // with 0 are near misses of earlier ones: a divisor of 1e-7 instead of 1e-9, a last argument
    // of 3 instead of 0 for kFunTV1D, and a reshape of 6 elements to 3 x 2 instead of 4 x 2.
    const std::vector<Case> cases = {
        {1, "checkNotNull",
         [](Validity& t) {
             ENode* s = t.bare(kExprNode);
             s->exprOP = kOpAdd;
             s->children = {t.var("x"), nullptr};
             return s;
         }},
        {2, "checkNoParameter", [](Validity& t) { return t.op(kOpAdd, {t.var("x"), t.bare(kParamNode)}); }},
        {3, "checkPositiveDims",
         [](Validity& t) {
             // The node is built well formed and only its own shape is spoiled afterwards, so the
             // child stays valid and a single node is at fault.
             ENode* n = t.op(kOpNeg, {t.var("x", {3})});
             n->shape = {3, 0};
             return n;
         }},
        {4, "checkLeafHasNoChildren",
         [](Validity& t) {
             // The faulty node is the constant below the root, not the variable hung under it, so
             // the check has to be reached by walking down.
             ENode* c = t.num(1);
             c->children = {t.var("x")};
             return t.op(kOpAdd, {c, t.var("y")});
         }},
        {5, "checkHasPayload", [](Validity& t) { return t.op(kOpNeg, {t.bare(kVarNode)}); }},
        {6, "checkOperandCount",
         [](Validity& t) { return t.op(kOpConcat, {t.var("x", {2}), t.var("y", {2})}); }},  // no axis
        {7, "checkNonZeroDivisor", [](Validity& t) { return t.op(kOpDiv, {t.var("x"), t.num(1e-9)}); }},
        {8, "checkRegisteredConstant",
         [](Validity& t) { return t.op(kOpAdd, {t.var("x"), t.sparse({2}, {0}, {1})}); }},
        {9, "checkSumForOperands",
         [](Validity& t) { return t.fun(kFunSumFor, {t.op(kOpGeZero, {t.var("x", {3})})}); }},
        {10, "checkShapeConsistency",
         [](Validity& t) { return t.fun(kFunTV1D, {t.var("x", {10}), t.var("w", {1})}, {0}); }},
        {11, "checkReshape",
         [](Validity& t) { return t.op(kOpReshape, {t.var("x", {2, 3}), t.bare(kShapeArgNode, {4, 2})}); }},
        {0, "", [](Validity& t) { return t.op(kOpDiv, {t.var("x"), t.num(1e-7)}); }},
        {0, "", [](Validity& t) { return t.fun(kFunTV1D, {t.var("x", {10}), t.var("w", {1})}, {3}); }},
        {0, "", [](Validity& t) { return t.op(kOpReshape, {t.var("x", {2, 3}), t.bare(kShapeArgNode, {3, 2})}); }},
        {0, "",
         [](Validity& t) {
             // sum_for(abs(x)) + norm(A * x - b)
             ENode* x = t.var("x", {3});
             // The shapes run from [3, 3] times [3] to [3], then minus a constant of [3], and the
             // norm reduces that to a scalar which can be added to the other scalar term.
             ENode* ax = t.op(kOpMatMul, {t.dense({1, 0, 0, 0, 2, 0, 0, 0, 3}, {3, 3}), x});
             ENode* r = t.op(kOpSub, {ax, t.dense({1, 1, 1}, {3})});
             return t.op(kOpAdd, {t.fun(kFunSumFor, {t.fun(kFunAbs, {x})}), t.m.newNorm(r, 2)});
         }},
    };
    for (const Case& c : cases) {
        ENode* root = c.make(*this);
        EXPECT_EQ(kp::firstFailingCheck(root), c.check) << c.name;
        // For a passing row this asks for the name of number 0, which is the empty string that the
        // row carries.
        EXPECT_STREQ(kp::nodeCheckName(c.check), c.name);
        std::string out, err;
        EXPECT_EQ(validWithOutput(root, out, err), c.check == 0) << c.name;
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(err, "") << c.name;
        // Passing trees have no faulty node to look for, and the fault of row 1 is a null child,
        // which is no node that the loop below could ask for its text.
        if (c.check <= 1) continue;
        // Node by node, the named check is the only one that stops a node.
        const std::vector<kp::NodeCheck> checks = kp::buildNodeChecks();
        int stopped = 0;
        for (const ENode* n : root->nodeSet()) {
            // k ends as the index of the first check that refuses this node, or as the size of the
            // list if none does. For the divisor row the division node stops at index 6, and 6 + 1
            // gives check 7.
            std::size_t k = 0;
            while (k < checks.size() && checks[k](n)) ++k;
            if (k == checks.size()) continue;
            EXPECT_EQ(static_cast<int>(k) + 1, c.check) << c.name << " at " << n->toString();
            ++stopped;
        }
        // The fault must stay with one node: if a parent were refused because of its child, the
        // count would rise above 1.
        EXPECT_EQ(stopped, 1) << c.name;
    }
}

TEST_F(Validity, EachCheckIsAFunctionOfOneNode) {
    using namespace kp;
    const std::vector<NodeCheck> checks = buildNodeChecks();
    // This has to be an assertion that ends the test, because the lines below index into the list
    // and a shorter one would be read past its end.
    ASSERT_EQ(checks.size(), 11u);
    // The checks are called directly here, without a walk before them, so each must refuse null by
    // itself before it reads a field.
    for (const NodeCheck& check : checks) EXPECT_FALSE(check(nullptr));
    EXPECT_FALSE(checks[1](bare(kParamNode)));
    EXPECT_FALSE(checks[2](bare(kExprNode, {2, 0})));
    // A node without dims is a scalar and has no extent that could be zero or negative, so it
    // passes.
    EXPECT_TRUE(checks[2](bare(kExprNode, {})));
    // A one-element tensor holding 0 is refused as a divisor just like the number 0.
    EXPECT_FALSE(checks[6](op(kOpDiv, {var("x"), dense({0}, {1})})));
    EXPECT_TRUE(checks[7](dense({1, 2}, {2})));
    // The same check that lets the dense constant through refuses this sparse one, so the two
    // kinds are not interchangeable in a hand-built tree.
    EXPECT_FALSE(checks[7](sparse({2}, {0}, {1})));
    ENode* udf = bare(kFunNode);
    udf->funType = kFunUdf;
    EXPECT_FALSE(checks[4](udf));
    EXPECT_STREQ(nodeCheckName(0), "");
    // 12 is one past the last check, and the lookup answers with an empty name instead of reading
    // beyond its table.
    EXPECT_STREQ(nodeCheckName(12), "");
}

TEST_F(Validity, ATensorConstantAtTheTopIsReportedOnStandardOutput) {
    std::string out, err;
    EXPECT_FALSE(validWithOutput(dense({1, 2, 3.5, 4}, {2, 2}), out, err));
    // The report is compared as a whole, so the comma and space after the last value belong to the
    // format. The shape also appears in two forms, with a comma in the node text and with a star
    // on its own line.
    EXPECT_EQ(out,
              "[ERROR] Objective or subexpression is a tensor (not a scalar)!\n"
              "  Node: D@[2,2]\n"
              "  Shape: @[2*2]\n"
              "  Values: 1, 2, 3.5, 4, \n"
              "  The objective must be a scalar. Please check your model export or objective construction.\n");
    EXPECT_EQ(err, "");
    EXPECT_TRUE(validWithOutput(num(3), out, err));
    EXPECT_EQ(out, "");
    // Null is refused without a report, unlike the tensor above, so a caller cannot rely on output
    // to learn of each failure.
    EXPECT_FALSE(validWithOutput(nullptr, out, err));
    EXPECT_EQ(out, "");
}

TEST_F(Validity, ShapeConsistencyFollowsTheRuleOfEachOperatorAndFunction) {
    using namespace kp;
    struct ShapeCase {
        const char* what;
        std::function<ENode*(Validity&)> make;
        bool passes;
    };
    // Replacing the shape after the node is built makes the stored shape disagree with what the
    // operands imply, which is the state that the stale rows need.
    auto withShape = [](ENode* n, std::vector<int> s) {
        n->shape = std::move(s);
        return n;
    };
    // Each row states one rule through its outcome, often beside a counterpart that fails.
    // Division is one-sided: [3] over a scalar passes, but a scalar over [3] does not. For the
    // one-element sums, [1] with [1, 1] still has one element and may be stored without dims,
    // while [1] with [2] has two and may not.
    const std::vector<ShapeCase> cases = {
        {"[3, 1] + [1, 4] is [3, 4]", [](Validity& t) { return t.op(kOpSum, {t.var("a", {3, 1}), t.var("b", {1, 4})}); },
         true},
        {"a sum whose own shape is stale",
         [&](Validity& t) { return withShape(t.op(kOpSum, {t.var("a", {3}), t.var("b", {3})}), {4}); }, false},
        {"[3] + [4] do not broadcast", [](Validity& t) { return t.op(kOpSum, {t.var("a", {3}), t.var("b", {4})}); },
         false},
        // The element sum of a one-element operand folds to the operand,
        // which keeps its dims of extent 1 under a sum of no dims.
        {"a one-element sum of [1] and [1, 1]",
         [&](Validity& t) { return withShape(t.op(kOpSum, {t.var("a", {1}), t.var("b", {1, 1})}), {}); }, true},
        {"a one-element sum of [1] and [2]",
         [&](Validity& t) { return withShape(t.op(kOpSum, {t.var("a", {1}), t.var("b", {2})}), {}); }, false},
        {"[3] / scalar", [](Validity& t) { return t.op(kOpDiv, {t.var("a", {3}), t.num(2)}); }, true},
        {"scalar / [3]", [](Validity& t) { return t.op(kOpDiv, {t.num(2), t.var("a", {3})}); }, false},
        {"[2, 3] * [3, 4]", [](Validity& t) { return t.op(kOpMatMul, {t.var("A", {2, 3}), t.var("B", {3, 4})}); },
         true},
        {"[2, 3] * [2, 3]",
         [&](Validity& t) { return withShape(t.op(kOpMatMul, {t.var("A", {2, 3}), t.var("B", {2, 3})}), {2, 3}); },
         false},
        {"norm of a matrix", [](Validity& t) { return t.m.newNorm(t.var("A", {2, 3}), 2); }, true},
        {"in_range with scalar bounds",
         [](Validity& t) { return t.fun(kFunInRange, {t.var("x", {3}), t.num(0), t.num(1)}); }, true},
        {"in_range with two operands", [](Validity& t) { return t.fun(kFunInRange, {t.var("x", {3}), t.num(0)}); },
         false},
        {"in_range with a bound of another shape",
         [](Validity& t) { return t.fun(kFunInRange, {t.var("x", {3}), t.num(0), t.var("u", {1, 3})}); }, false},
        {"in_range with bounds that broadcast over x",
         [](Validity& t) {
             // Dims are matched from the right: {4} meets the last dim of {2, 3, 4}, and {1, 3, 1}
             // stretches its ones to 2 and 4. The refused bound {1, 3} over {3} would add a dim
             // that x does not have.
             return t.fun(kFunInRange, {t.var("x", {2, 3, 4}), t.var("l", {4}), t.var("u", {1, 3, 1})});
         },
         true},
        {"in_range with a bound larger than x",
         [](Validity& t) { return t.fun(kFunInRange, {t.var("x", {4}), t.num(0), t.var("u", {2, 3, 4})}); },
         false},
        {"trace of a square", [](Validity& t) { return t.fun(kFunTrace, {t.var("A", {3, 3})}); }, true},
        // trace and diag of a matrix that is not square read its main
        // diagonal, as the kernels do; a stack of matrices is refused.
        {"trace of a rectangle", [](Validity& t) { return t.fun(kFunTrace, {t.var("A", {3, 2})}); }, true},
        {"trace of a stack", [](Validity& t) { return t.fun(kFunTrace, {t.var("A", {2, 2, 2})}); }, false},
        {"a cone over a vector and a scalar",
         [](Validity& t) { return t.fun(kFunIndicatorSOC, {t.var("x", {3}), t.var("s")}); }, true},
        {"a cone over a scalar", [](Validity& t) { return t.fun(kFunIndicatorSOC, {t.var("x"), t.var("s")}); },
         false},
        {"a cone with a vector bound",
         [](Validity& t) { return t.fun(kFunIndicatorSOC, {t.var("x", {3}), t.var("s", {3})}); }, false},
        {"KL_div of equal shapes", [](Validity& t) { return t.fun(kFunKLDiv, {t.var("x", {3}), t.var("y", {3})}); },
         true},
        {"TV2D over a matrix", [](Validity& t) { return t.fun(kFunTV2D, {t.var("X", {3, 3})}); }, true},
        {"TV2D over a vector", [](Validity& t) { return t.fun(kFunTV2D, {t.var("x", {3})}); }, false},
        {"diag of a vector", [](Validity& t) { return t.fun(kFunDiag, {t.var("x", {3})}); }, true},
        {"diag of a rectangle", [](Validity& t) { return t.fun(kFunDiag, {t.var("A", {2, 3})}); }, true},
        {"a convolution of two matrices",
         [](Validity& t) { return t.fun(kFunConv2dValid, {t.var("X", {5, 5}), t.dense({1, 1, 1, 1}, {2, 2})}); },
         true},
        {"a convolution of a vector", [](Validity& t) { return t.fun(kFunConv2dFull, {t.var("x", {5}), t.num(1)}); },
         false},
        {"a function kind with a rule but no operand",
         [](Validity& t) {
             // The kind is set but the list of children is empty, so the rule for it must look at
             // the operand count before it reads the first operand.
             ENode* n = t.bare(kFunNode);
             n->funType = kFunDiag;
             return n;
         },
         false},
    };
    // Index 9 is check 10, the shape consistency check. Inserting a check before it would make
    // this test ask a different one.
    const NodeCheck shapes = buildNodeChecks()[9];
    // Only the top node of each tree is asked, since the check is called directly and does not
    // walk into the operands.
    for (const ShapeCase& c : cases) EXPECT_EQ(shapes(c.make(*this)), c.passes) << c.what;
}

TEST_F(Validity, ADeepTreeIsCheckedWithoutRecursion) {
    using namespace kp;
    ENode* n = var("x");
    // A recursive walk would need 100000 nested calls for this chain.
    for (int i = 0; i < 100000; ++i) n = op(kOpNeg, {n});
    EXPECT_TRUE(ENode::isValid(n));
    ENode* bad = op(kOpDiv, {var("y"), num(0)});
    // Each sum has the same long chain as its second child. A walk that visited shared nodes again
    // for each parent would make about 100000 times 100000 visits, so finishing in reasonable time
    // depends on visiting a shared node once.
    for (int i = 0; i < 100000; ++i) bad = op(kOpSum, {bad, n});
    // The zero divisor lies below all the sums, and its number must come back unchanged from that
    // depth.
    EXPECT_EQ(firstFailingCheck(bad), 7);
}

}  // namespace
