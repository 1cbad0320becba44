// Affinity of expression trees: linear, quadratic and separable nodes, on
// small trees with the answer worked out by hand, on chains far deeper than
// any call stack, and on shared sub-trees that a walk per path could not
// finish.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CAS/AST/forms/ENodeLinearity.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

// The tests build expression trees with the inherited helpers and ask whether each is linear,
// quadratic or separable. Small trees go through a table of expected answers, while long chains
// and heavily shared nodes check that the walk neither recurses per node nor repeats work. Free
// functions answer single questions; a NodeAnalysis object serves several questions about the same
// nodes. The three properties are separate answers: a vector 2 * x is linear and separable yet not
// quadratic. The strict form of linearity differs from the plain one at concatenations.
class Affinity : public NodeTree {};

// One row of the table: a builder that gets the fixture, then the expected answers in the order
// linear, quadratic, separable.
struct Case {
    const char* what;
    std::function<ENode*(Affinity&)> make;
    bool linear, quadratic, separable;
};

TEST_F(Affinity, EachRuleGivesTheWorkedAnswer) {
    using namespace kp;
    // Quadratic is a property of scalar results here. The linear rows with vector values, such as
    // x / 4, answer false for it, while the linear scalar trace(diag(x)) answers true. In the same
    // way x .* y is quadratic over scalars but not over vectors of three.
    const std::vector<Case> cases = {
        {"2 * x (matrix-product code)", [](Affinity& t) { return t.op(kOpMatMul, {t.num(2), t.var("x", {3})}); }, true,
         false, true},
        {"x / 4", [](Affinity& t) { return t.op(kOpDiv, {t.var("x", {3}), t.num(4)}); }, true, false, true},
        {"x / y", [](Affinity& t) { return t.op(kOpDiv, {t.var("x"), t.var("y")}); }, false, false, true},
        {"x .* y, vectors", [](Affinity& t) { return t.op(kOpElemMulN, {t.var("x", {3}), t.var("y", {3})}); }, false,
         false, true},
        {"concat(x, exp(x)) looks at its first operand only",
         [](Affinity& t) {
             // The exp in second place does not spoil the answer, because plain linearity stops at
             // the first operand. The strict variant, tested further down, refuses this kind of
             // tree.
             ENode* x = t.var("x", {2});
             ENode* c = t.op(kOpConcat, {});
             c->intArgs = {0};
             c->appendChildren({x, t.fun(kFunExp, {x})});
             return c;
         },
         true, false, true},
        {"a slice of x",
         [](Affinity& t) {
             kp::SliceRange r;
             // Ranges are half-open, so this keeps elements 0 and 1 of the four. The range travels
             // as the second operand, wrapped in a node of its own.
             r.push(0, 2);
             return t.op(kOpSlice, {t.var("x", {4}), t.m.newSliceSpec(r)});
         },
         true, false, true},
        {"sum_for(x .* x) is not quadratic (code 13)",
         [](Affinity& t) {
             ENode* x = t.var("x", {3});
             // The value equals x' * x, yet this form counts as neither linear nor quadratic. The
             // inner product has to be written as a matrix product, as in the next row.
             return t.op(kOpSumAll, {t.op(kOpElemMulN, {x, x})});
         },
         false, false, true},
        {"x' * x with x a vector",
         [](Affinity& t) {
             // The explicit 3 x 1 shape makes the transpose 1 x 3, so the product is a scalar.
             ENode* x = t.var("x", {3, 1});
             return t.op(kOpMatMul, {t.op(kOpTranspose, {x}), x});
         },
         false, true, true},
        {"x .* x .* x",
         [](Affinity& t) {
             ENode* x = t.var("x");
             return t.op(kOpElemMulN, {x, x, x});
         },
         false, false, true},
        {"3 .* x .* y over scalars",
         [](Affinity& t) { return t.op(kOpElemMulN, {t.num(3), t.var("x"), t.var("y")}); }, false, true, true},
        {"(x .* y) / 2 over scalars",
         [](Affinity& t) { return t.op(kOpDiv, {t.op(kOpElemMulN, {t.var("x"), t.var("y")}), t.num(2)}); }, false,
         true, true},
        {"x .* (y .* y): one product of a quadratic factor is not enough",
         [](Affinity& t) {
             // The inner product already has degree two, so a further variable factor gives degree
             // three. The next row replaces that factor by the number 2 and stays quadratic.
             ENode* y = t.var("y");
             return t.op(kOpElemMulN, {t.var("x"), t.op(kOpElemMulN, {y, y})});
         },
         false, false, true},
        {"2 .* (x .* y): a constant times a quadratic",
         [](Affinity& t) { return t.op(kOpElemMulN, {t.num(2), t.op(kOpElemMulN, {t.var("x"), t.var("y")})}); },
         false, true, true},
        {"sum_for(x) function, trace and diag follow their argument",
         [](Affinity& t) { return t.fun(kFunTrace, {t.fun(kFunDiag, {t.var("x", {3})})}); }, true, true, true},
        {"exp(x) on a vector is separable only",
         [](Affinity& t) { return t.fun(kFunExp, {t.var("x", {3})}); }, false, false, true},
        {"norm(x) is a scalar, so separable",
         [](Affinity& t) { return t.m.newNorm(t.var("x", {3}), 2); }, false, false, true},
        {"TV1D(x) is a scalar, so separable",
         [](Affinity& t) { return t.fun(kFunTV1D, {t.var("x", {4}), t.num(1)}, {1}); }, false, false, true},
        {"-(exp(x)) on a vector", [](Affinity& t) { return t.op(kOpNeg, {t.fun(kFunExp, {t.var("x", {3})})}); },
         false, false, true},
        {"x .* exp(y): leading operand linear, last separable",
         [](Affinity& t) { return t.op(kOpElemMulN, {t.var("x", {3}), t.fun(kFunExp, {t.var("y", {3})})}); },
         false, false, true},
        {"exp(y) .* x: the last operand decides, the leading one must be linear",
         [](Affinity& t) { return t.op(kOpElemMulN, {t.fun(kFunExp, {t.var("y", {3})}), t.var("x", {3})}); },
         false, false, false},
        {"x .* exp(y) with the two-operand code needs a constant lead",
         [](Affinity& t) { return t.op(kOpElemMul, {t.var("x", {3}), t.fun(kFunExp, {t.var("y", {3})})}); },
         false, false, false},
        {"x >= 0 is neither", [](Affinity& t) { return t.op(kOpGeZero, {t.var("x", {3})}); }, false, false, false},
        {"a parameter leaf", [](Affinity& t) { return t.bare(kp::kParamNode, {3}); }, false, false, false},
        {"a convolution of a constant kernel and a variable",
         [](Affinity& t) {
             return t.fun(kFunConv2dSame, {t.dense({1, 0, 0, 1}, {2, 2}), t.var("X", {4, 4})});
         },
         true, false, true},
        {"a convolution of two variables",
         [](Affinity& t) { return t.fun(kFunConv2dSame, {t.var("K", {2, 2}), t.var("X", {4, 4})}); }, false, false,
         false},
        {"an empty n-ary sum is linear", [](Affinity& t) { return t.m.newEmptySum(); }, true, true, true},
    };
    for (const Case& c : cases) {
        ENode* n = c.make(*this);
        EXPECT_EQ(kp::isLinear(n), c.linear) << c.what;
        EXPECT_EQ(kp::isQuadratic(n), c.quadratic) << c.what;
        EXPECT_EQ(kp::isSeparable(n), c.separable) << c.what;
    }
}

TEST_F(Affinity, StrictLinearityLooksAtEveryOperandOfAConcatenation) {
    using namespace kp;
    ENode* x = var("x", {2});
    // Builds a concatenation from the given parts, created empty and filled afterwards.
    auto joined = [&](const Nodes& parts) {
        ENode* c = op(kOpConcat, {});
        c->intArgs = {0};
        c->appendChildren(parts);
        return c;
    };
    // The concatenation sits below a negation, so the strict answer has to be carried up from a
    // child and cannot come from looking at the root alone.
    ENode* loose = op(kOpNeg, {joined({x, fun(kFunExp, {x})})});
    // One object gives both answers for the same node, true and then false, so the two kinds of
    // linearity must not share a stored result.
    NodeAnalysis a;
    EXPECT_TRUE(a.isLinear(loose));
    EXPECT_FALSE(a.isStrictlyLinear(loose));
    ENode* tight = op(kOpNeg, {joined({x, op(kOpMatMul, {num(2), x})})});
    EXPECT_TRUE(a.isStrictlyLinear(tight));
    // Elsewhere the two answers agree.
    EXPECT_FALSE(a.isStrictlyLinear(op(kOpElemMulN, {x, x})));
    EXPECT_TRUE(a.isStrictlyLinear(op(kOpSum, {x, num(1)})));
}

TEST_F(Affinity, OperatorsWithoutTheirOperandsAreNotLinear) {
    using namespace kp;
    EXPECT_FALSE(isLinear(bare(kExprNode)));  // "( )" with no operand
    // A division or product with a single operand must give false without reading the second one.
    ENode* div = op(kOpDiv, {var("x")});
    EXPECT_FALSE(isLinear(div));
    ENode* mul = op(kOpMatMul, {var("x")});
    EXPECT_FALSE(isLinear(mul));
    // A null node is a permitted question, and each of the three functions answers false.
    EXPECT_FALSE(isLinear(nullptr));
    EXPECT_FALSE(isQuadratic(nullptr));
    EXPECT_FALSE(isSeparable(nullptr));
}

TEST_F(Affinity, AChainOfAHundredThousandNodesIsAnswered) {
    using namespace kp;
    // -(-(...(x .* y)...)) over scalars: quadratic, not linear.
    ENode* x = var("x");
    ENode* chain = op(kOpElemMulN, {x, var("y")});
    // Parentheses and negations alternate, 50000 of each, and neither changes the degree of x .*
    // y. A recursive walk would need one stack frame for each level.
    for (int i = 0; i < 100000; ++i) chain = op(i % 2 ? kOpNeg : kOpParen, {chain});
    EXPECT_FALSE(isLinear(chain));
    EXPECT_TRUE(isQuadratic(chain));
    EXPECT_TRUE(isSeparable(chain));

    // ((exp(v) + v) + v) + ... over a vector: separable, neither linear nor
    // quadratic.
    ENode* v = var("v", {3});
    ENode* sum = fun(kFunExp, {v});
    // The chain grows through the first operand, while the same v is the second operand at every
    // level.
    for (int i = 0; i < 100000; ++i) sum = op(kOpAdd, {sum, v});
    EXPECT_FALSE(isLinear(sum));
    EXPECT_FALSE(isQuadratic(sum));
    EXPECT_TRUE(isSeparable(sum));

    ENode* affine = v;
    // Subtracting a number at every level leaves the tree affine, so the answer stays true at full
    // depth.
    for (int i = 0; i < 100000; ++i) affine = op(kOpSub, {affine, num(1)});
    EXPECT_TRUE(isLinear(affine));
}

TEST_F(Affinity, SharedSubtreesAreAnsweredOnce) {
    using namespace kp;
    // s_{k+1} = s_k + s_k: 2^200 paths, 201 distinct nodes.
    ENode* s = var("x");
    // Both operands are the same pointer. A walk that followed each path would double its work at
    // every level, so the answers must be kept per node.
    for (int i = 0; i < 200; ++i) s = op(kOpAdd, {s, s});
    EXPECT_TRUE(isLinear(s));
    EXPECT_TRUE(isQuadratic(s));
    // The same doubling on top of a product: adding a quadratic to itself 200 times keeps degree
    // two, so it is still quadratic and still not linear.
    ENode* q = op(kOpElemMulN, {var("a"), var("b")});
    for (int i = 0; i < 200; ++i) q = op(kOpSum, {q, q});
    EXPECT_FALSE(isLinear(q));
    EXPECT_TRUE(isQuadratic(q));
}

TEST_F(Affinity, OneAnalysisKeepsItsAnswersAcrossQuestions) {
    using namespace kp;
    ENode* x = var("x", {3});
    ENode* t = fun(kFunExp, {x});
    // The exp lies at the very bottom, so it decides the answer at all 1000 levels above it.
    for (int i = 0; i < 1000; ++i) t = op(kOpAdd, {t, x});
    NodeAnalysis a;
    // Asking at every level of a chain costs one visit per node overall.
    ENode* n = t;
    int levels = 0;
    // Walks from the root down the first operands. It ends at exp(x), which is a function node and
    // not an expression node.
    while (n->type == kExprNode) {
        EXPECT_FALSE(a.isLinear(n));
        EXPECT_TRUE(a.isSeparable(n));
        n = n->children[0];
        ++levels;
    }
    // Shows that the loop really passed through every addition; with no iterations the
    // expectations inside it would hold trivially.
    EXPECT_EQ(levels, 1000);
}

}  // namespace
