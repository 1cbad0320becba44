// The term shapes the simplification rules look for: norm coefficients,
// negative linear, squared and square-root terms, cancelling sum terms, the
// always-false constraint and the stacking test of shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CAS/AST/NodePatterns.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

// Each table row builds its nodes through the fixture it is handed, so the makers have to be
// public.
class NodePatterns : public NodeTree {
public:
    ENode* mul(const Nodes& list) { return op(kp::kOpElemMulN, list); }
    // Integer arguments and names are kept apart: the Frobenius norm below is written as {-1} with
    // the name "fro".
    ENode* norm(ENode* x, std::vector<int> args, std::vector<std::string> names = {}) {
        ENode* n = fun(kp::kFunNorm, {x}, std::move(args));
        n->strArgs = std::move(names);
        return n;
    }
};

// A term test's answer: whether it holds, and the (coefficient, node) it
// wrote; nullptr node when the case expects nothing written.
struct TermCase {
    const char* name;
    // Returns the term to test and sets expectedNode to the inner node the test should report.
    // Leaving it null skips the check of both outputs.
    std::function<ENode*(NodePatterns&, ENode*& expectedNode)> build;
    // Independent of expectedNode: a row may expect the answer no and still check what was
    // written.
    bool holds;
    // Compared only when expectedNode is set, so the 0 in the other rows is just a filler.
    double coefficient;
};

using TermTest = bool (ENode::*)(double&, ENode*&) const;

// The test is passed as a member pointer, so one loop serves the linear, squared and root term
// tests.
void runTermCases(NodePatterns& f, TermTest test, const std::vector<TermCase>& cases) {
    for (const TermCase& c : cases) {
        ENode* expectedNode = nullptr;
        ENode* n = c.build(f, expectedNode);
        // No row expects 999, so a coefficient that was never written shows up as a mismatch.
        double b = 999;
        ENode* z = nullptr;
        EXPECT_EQ((n->*test)(b, z), c.holds) << c.name;
        if (expectedNode == nullptr) continue;
        EXPECT_EQ(b, c.coefficient) << c.name;
        EXPECT_EQ(z, expectedNode) << c.name;
    }
}

TEST_F(NodePatterns, NormCoefficientReadsANormOrAbsTermAndItsFactor) {
    ENode* x = var("x", {3});
    double k = 0;
    EXPECT_TRUE(norm(x, {2})->normCoefficient(k));
    EXPECT_EQ(k, 1.0);
    EXPECT_TRUE(fun(kp::kFunAbs, {x})->normCoefficient(k));
    EXPECT_EQ(k, 1.0);
    EXPECT_TRUE(mul({num(2), norm(x, {1})})->normCoefficient(k));
    EXPECT_EQ(k, 2.0);
    // A value no earlier call left behind, so the last check proves that both rejected terms leave
    // k alone. The first has a variable as its factor, the second has two numeric factors, which
    // are not multiplied together here.
    k = 7;
    EXPECT_FALSE(mul({x, norm(x, {1})})->normCoefficient(k));
    EXPECT_FALSE(mul({num(2), num(3), norm(x, {1})})->normCoefficient(k));
    EXPECT_EQ(k, 7.0);  // untouched on failure
}

// A norm without integer arguments does not count as order two, and neither does the Frobenius
// norm, whose first integer is -1.
TEST_F(NodePatterns, IsNorm2NeedsOrderTwoAsFirstIntegerArgument) {
    ENode* x = var("x", {3});
    EXPECT_TRUE(norm(x, {2})->isNorm2());
    EXPECT_FALSE(norm(x, {})->isNorm2());
    EXPECT_FALSE(norm(x, {-1}, {"fro"})->isNorm2());
    EXPECT_FALSE(norm(x, {1})->isNorm2());
}

// The number may stand before or after the linear part, and a plain negation counts as the factor
// -1. A positive factor is refused.
TEST_F(NodePatterns, NegLinearTermFindsNegativeMultiplesOfLinearForms) {
    runTermCases(*this, &ENode::negLinearTerm,
                 {
                     {"-x", [](NodePatterns& f, ENode*& e) { return f.op(kp::kOpNeg, {e = f.var("x", {3})}); }, true, -1},
                     {"(-1) .* x", [](NodePatterns& f, ENode*& e) { return f.mul({f.num(-1), e = f.var("x", {3})}); }, true, -1},
                     {"x .* (-3)",
                      [](NodePatterns& f, ENode*& e) { return f.op(kp::kOpElemMul, {e = f.var("x", {3}), f.num(-3)}); },
                      true,
                      -3},
                     {"3 .* x", [](NodePatterns& f, ENode*&) { return f.mul({f.num(3), f.var("x", {3})}); }, false, 0},
                     // Written although the answer is no.
                     {"(-1) .* exp(y)",
                      [](NodePatterns& f, ENode*& e) {
                          // The outputs are filled in before the operand is found not to be
                          // linear, so callers must look at the returned answer before using them.
                          return f.mul({f.num(-1), e = f.fun(kp::kFunExp, {f.var("y", {3})})});
                      },
                      false,
                      -1},
                 });
}

// The reported node is the argument x under the square, not the square itself. The square may be
// written as square, as pow with exponent 2 or as gquad, and may sit inside a sum_for; the factor
// must be negative.
TEST_F(NodePatterns, NegSquaredTermFindsNegativeMultiplesOfSquares) {
    runTermCases(
        *this, &ENode::negSquaredTerm,
        {
            {"(-2) .* square(x)",
             [](NodePatterns& f, ENode*& e) { return f.mul({f.num(-2), f.fun(kp::kFunSquare, {e = f.var("x", {3})})}); },
             true,
             -2},
            {"(-2) .* sum_for(square(x))",
             [](NodePatterns& f, ENode*& e) {
                 // Two levels are looked through here, the sum and the square, before x is
                 // reported.
                 return f.mul({f.num(-2), f.fun(kp::kFunSumFor, {f.fun(kp::kFunSquare, {e = f.var("x", {3})})})});
             },
             true,
             -2},
            {"(-2) .* pow(x, 2)",
             [](NodePatterns& f, ENode*& e) {
                 return f.mul({f.num(-2), f.fun(kp::kFunPower, {e = f.var("x"), f.num(2)})});
             },
             true,
             -2},
            {"gquad(x) .* (-0.5)",
             [](NodePatterns& f, ENode*& e) {
                 return f.op(kp::kOpElemMul, {f.fun(kp::kFunGQuad, {e = f.var("x", {3})}), f.num(-0.5)});
             },
             true,
             -0.5},
            {"2 .* square(x)",
             [](NodePatterns& f, ENode*&) { return f.mul({f.num(2), f.fun(kp::kFunSquare, {f.var("x")})}); },
             false,
             0},
            {"(-2) .* pow(x, 3)",
             [](NodePatterns& f, ENode*&) {
                 // Differs from the accepted pow row only in the exponent, so it shows that the
                 // exponent's value is checked.
                 return f.mul({f.num(-2), f.fun(kp::kFunPower, {f.var("x"), f.num(3)})});
             },
             false,
             0},
        });
}

TEST_F(NodePatterns, NegSqrtVarTermFindsPositiveMultiplesOfScalarRoots) {
    // The rows capture this lambda by reference, which works because runTermCases() calls them
    // before the test body ends.
    auto root = [](NodePatterns& f, ENode* x) { return f.fun(kp::kFunNegRoot, {x, f.num(2)}); };
    // Unlike normCoefficient(), this test multiplies several numeric factors: 2 and 3 give 6, and
    // a bare root gives 1. The root's argument must be a scalar variable, so a vector or a negated
    // variable is refused.
    runTermCases(*this, &ENode::negSqrtVarTerm,
                 {
                     {"negroot(x, 2)", [&](NodePatterns& f, ENode*& e) { return root(f, e = f.var("x")); }, true, 1},
                     {"2 .* 3 .* negroot(x, 2)",
                      [&](NodePatterns& f, ENode*& e) { return f.mul({f.num(2), f.num(3), root(f, e = f.var("x"))}); },
                      true,
                      6},
                     {"vector x", [&](NodePatterns& f, ENode*&) { return root(f, f.var("x", {3})); }, false, 0},
                     {"expression x",
                      [&](NodePatterns& f, ENode*&) { return root(f, f.op(kp::kOpNeg, {f.var("x")})); },
                      false,
                      0},
                     {"(-2) .* negroot(x, 2)",
                      [&](NodePatterns& f, ENode*&) { return f.mul({f.num(-2), root(f, f.var("x"))}); },
                      false,
                      0},
                     {"two roots",
                      [&](NodePatterns& f, ENode*&) { return f.mul({root(f, f.var("x")), root(f, f.var("y"))}); },
                      false,
                      0},
                 });
}

TEST_F(NodePatterns, CancelsPairsTermsThatAddUpToZero) {
    ENode* x = var("x", {3});
    ENode* y = var("y", {3});
    struct Case {
        const char* name;
        ENode* a;
        ENode* b;
        bool want;
    };
    // The rows share the nodes x and y, so equal factors are also the same node. Two zero terms do
    // add up to zero but are not reported as a pair, and a coefficient off by 1e-7 is already too
    // far.
    const std::vector<Case> cases = {
        {"x and (-1) .* x", x, mul({num(-1), x}), true},
        {"2 .* x .* y and (-2) .* x .* y", mul({num(2), x, y}), mul({num(-2), x, y}), true},
        {"(-1) .* x .* y and x .* y", mul({num(-1), x, y}), mul({x, y}), true},
        {"0 .* x twice", mul({num(0), x}), mul({num(0), x}), false},
        {"2 .* x and (-2.0000001) .* x", mul({num(2), x}), mul({num(-2.0000001), x}), false},
        {"x and y", x, y, false},
        {"x and (-1) .* y", x, mul({num(-1), y}), false},
    };
    // Cancelling is symmetric, so each pair is asked in both orders.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->cancels(c.b), c.want) << c.name;
        EXPECT_EQ(c.b->cancels(c.a), c.want) << c.name << " (reversed)";
    }
}

TEST_F(NodePatterns, TheFalseConstraintIsAConstantConstraintThatFails) {
    ENode* f = m.newFalseConstraint();
    ASSERT_EQ(f->exprOP, kp::kOpGeZero);
    // Size checks use ASSERT so that a wrong tree stops the test before a missing child is
    // indexed.
    ASSERT_EQ(f->children.size(), 1u);
    const ENode* s = f->children[0];
    ASSERT_EQ(s->exprOP, kp::kOpSum);
    ASSERT_EQ(s->children.size(), 2u);
    // The constraint reads -1 + (-0.0) >= 0, which no variable can change.
    EXPECT_EQ(s->children[0]->value, -1.0);
    EXPECT_EQ(s->children[1]->value, 0.0);
    // Since -0.0 == 0.0 holds, the comparison above cannot see the sign; only signbit can.
    EXPECT_TRUE(std::signbit(s->children[1]->value));
    // Two calls give two separate nodes.
    EXPECT_NE(m.newFalseConstraint(), f);
}

TEST_F(NodePatterns, ShapesStackWhenTheirSecondDimensionsAgree) {
    struct Case {
        std::vector<int> a, b;
        bool want;
    };
    // Only the second dimension is compared, so {2, 3, 4} stacks with {5, 3}. A scalar goes with a
    // vector as well as with a one-column matrix, yet the vector {3} and the matrix {3, 1} do not
    // agree.
    const std::vector<Case> cases = {
        {{3}, {5}, true},      {{2, 3}, {4, 3}, true}, {{2, 3}, {2, 4}, false}, {{}, {5}, true},
        {{}, {5, 1}, true},    {{}, {5, 2}, false},    {{3}, {3, 1}, false},    {{}, {}, true},
        {{2, 3, 4}, {5, 3}, true}, {{2, 3, 4}, {5, 4}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kp::shapesSecondDimAgree(c.a, c.b), c.want);
        EXPECT_EQ(kp::shapesSecondDimAgree(c.b, c.a), c.want);
    }
}

TEST_F(NodePatterns, NegationFormsAreRecognisedAtEitherEnd) {
    ENode* x = var("x", {3});
    EXPECT_TRUE(kp::isNegation(op(kp::kOpNeg, {x})));
    EXPECT_TRUE(kp::isNegation(mul({num(-1), x})));
    // The factor is compared with a small tolerance: 1e-9 away from -1 still counts as a negation.
    EXPECT_TRUE(kp::isNegation(op(kp::kOpElemMul, {x, num(-1.000000001)})));
    EXPECT_FALSE(kp::isNegation(mul({num(-2), x})));
    // A matrix product with -1 is refused even though the factor fits, because only element-wise
    // products are read.
    EXPECT_FALSE(kp::isNegation(op(kp::kOpMatMul, {num(-1), x})));
}

}  // namespace
