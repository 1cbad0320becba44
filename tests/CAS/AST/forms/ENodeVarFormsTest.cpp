// Variable forms c .* x + d and the bounds they give on one variable block.
#include <gtest/gtest.h>

#include <vector>

#include "CAS/AST/forms/ENodeVarForms.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using V = std::vector<double>;
using namespace ast_test;

// Tests the recognisers of scaled variables, affine forms and bounds together with the functions
// that extract their parts. Extraction from a tree that does not fit gives empty fields instead of
// raising, so the tests check emptiness alongside the yes-or-no answer. Coefficients and offsets
// may hold one value for the whole block or one per element, and the expected vectors fix which of
// the two comes back.
class VarForms : public NodeTree {
protected:
    // The cast is unchecked, so n must be a variable node, whose data points to a Var.
    static const kp::Var& varIn(const ENode* n) { return *static_cast<const kp::Var*>(n->data); }
};

TEST_F(VarForms, ANarySumOfAConstantAndAScaledVariableIsAVarFormButATwoOperandPlusIsNot) {
    using namespace kp;
    ENode* x = var("x", {3});
    ENode* scaled = op(kOpElemMulN, {num(3), x});
    EXPECT_TRUE(isVarForm(op(kOpSum, {scaled, num(2)})));
    EXPECT_TRUE(isVarForm(op(kOpSum, {num(2), scaled})));
    // Same operands as the accepted sum above; only the operator differs, so recognition depends
    // on the n-ary sum node and not on the mathematical meaning.
    EXPECT_FALSE(isVarForm(op(kOpAdd, {scaled, num(2)})));
    EXPECT_FALSE(isVarForm(op(kOpSum, {scaled, num(2), num(1)})));
    EXPECT_FALSE(isVarForm(op(kOpSum, {x, var("y", {3})})));
    EXPECT_TRUE(isVarForm(op(kOpNeg, {op(kOpSum, {scaled, num(2)})})));
    EXPECT_TRUE(isVarForm(x));
    EXPECT_FALSE(isVarForm(num(2)));
    EXPECT_FALSE(isVarForm(nullptr));
}

TEST_F(VarForms, ScaledVariablesTakeTheirOperandsInTheDocumentedPlaces) {
    using namespace kp;
    ENode* x = var("x", {3});
    struct Case {
        const char* what;
        ENode* node;
        bool scaled;
    };
    // With two operands the constant has to come first, so x .* c is refused, yet with three the
    // variable may lead. A matrix product counts only when its left factor is a single value.
    const std::vector<Case> cases = {
        {"x", x, true},
        {"c .* x, c first", op(kOpElemMulN, {dense({1, 2, 3}, {3}), x}), true},
        {"x .* c, c last", op(kOpElemMulN, {x, dense({1, 2, 3}, {3})}), false},
        {"2 * x", op(kOpMatMul, {num(2), x}), true},
        {"[2] * x (one-element dense)", op(kOpMatMul, {dense({2}, {1}), x}), true},
        {"A * x with A a matrix", op(kOpMatMul, {dense({1, 0, 0, 1}, {2, 2}), var("y", {2})}), false},
        {"x .* 2 .* c", op(kOpElemMulN, {x, num(2), dense({1, 2, 3}, {3})}), true},
        {"x .* x .* 2", op(kOpElemMulN, {x, x, num(2)}), false},
        {"a sparse 3-vector among three operands", op(kOpElemMulN, {x, num(2), sparse({3}, {0}, {1})}), false},
        {"-(2 .* x)", op(kOpNeg, {op(kOpElemMul, {num(2), x})}), true},
        {"x + 1", op(kOpAdd, {x, num(1)}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isScaledVar(c.node), c.scaled) << c.what;
        // Extraction is also called on the refused nodes, which must give no coefficients and an
        // empty variable.
        const ScaledVar s = scaledVar(c.node);
        EXPECT_EQ(s.coefficients.empty(), !c.scaled) << c.what;
        EXPECT_EQ(s.var.isEmpty(), !c.scaled) << c.what;
    }
}

TEST_F(VarForms, ProductsOfSeveralConstantsMultiplyIntoTheCoefficients) {
    using namespace kp;
    ENode* x = var("x", {3});
    // The scalars 2 and 3 spread over the vector: 2 * {1, 2, 3} * 3 = {6, 12, 18}.
    const ScaledVar s = scaledVar(op(kOpElemMulN, {num(2), x, dense({1, 2, 3}, {3}), num(3)}));
    EXPECT_EQ(s.coefficients, (V{6, 12, 18}));
    EXPECT_EQ(s.var, varIn(x));
    const ScaledVar t = scaledVar(op(kOpElemMulN, {dense({1, 2, 3}, {3}), x, dense({2, 2, -1}, {3})}));
    EXPECT_EQ(t.coefficients, (V{2, 4, -3}));
    EXPECT_EQ(scaledVar(op(kOpElemMulN, {dense({1, 2, 3}, {3}), x})).coefficients, (V{1, 2, 3}));
    // A lone scalar factor stays one coefficient although x has three elements.
    EXPECT_EQ(scaledVar(op(kOpMatMul, {num(-4), x})).coefficients, (V{-4}));
}

TEST_F(VarForms, AChainOfNegationsFlipsTheSignOncePerNegation) {
    using namespace kp;
    ENode* x = var("x", {2});
    ENode* n = op(kOpSum, {dense({1, 2}, {2}), op(kOpElemMulN, {num(3), x})});
    // An odd number of negations leaves a minus sign on both parts: offset {1, 2} becomes {-1, -2}
    // and coefficient 3 becomes -3. The depth also rules out one call frame per negation as a
    // workable method.
    for (int i = 0; i < 100001; ++i) n = op(kOpNeg, {n});
    ASSERT_TRUE(isVarForm(n));
    const AffineVarForm f = affineVarForm(n);
    EXPECT_EQ(f.offset, (V{-1, -2}));
    EXPECT_EQ(f.coefficients, (V{-3}));
    EXPECT_EQ(f.var, varIn(x));
    ENode* even = op(kOpNeg, {n});
    EXPECT_EQ(scaledVar(op(kOpNeg, {op(kOpNeg, {op(kOpElemMulN, {num(3), x})})})).coefficients, (V{3}));
    EXPECT_EQ(affineVarForm(even).offset, (V{1, 2}));
}

TEST_F(VarForms, AnAffineFormOfABareVariableHasOneZeroOffsetPerElement) {
    using namespace kp;
    ENode* x = var("x", {2, 3});
    const AffineVarForm f = affineVarForm(x);
    // The parentheses matter: V(6, 0.0) is six zeros, one per element of the 2 x 3 variable, while
    // braces would make a vector of the two values 6 and 0.
    EXPECT_EQ(f.offset, V(6, 0.0));
    EXPECT_EQ(f.coefficients, (V{1}));
    const AffineVarForm g = affineVarForm(op(kOpElemMulN, {num(2), x}));
    EXPECT_EQ(g.offset, V(6, 0.0));
    EXPECT_EQ(g.coefficients, (V{2}));
    const AffineVarForm none = affineVarForm(op(kOpAdd, {x, num(1)}));
    EXPECT_TRUE(none.offset.empty() && none.coefficients.empty() && none.var.isEmpty());
    // The constructor takes coefficients, var, offset; the fields are offset,
    // var, coefficients.
    const AffineVarForm made(V{2}, varIn(x), V{5});
    EXPECT_EQ(made.coefficients, (V{2}));
    EXPECT_EQ(made.offset, (V{5}));
}

TEST_F(VarForms, AGreaterEqualBoundMovesTheOffsetToTheRightHandSide) {
    using namespace kp;
    ENode* x = var("x", {3});
    // (2 .* x + 1) >= 0  gives  2 .* x >= -1
    ENode* c = op(kOpGeZero, {op(kOpSum, {op(kOpElemMulN, {num(2), x}), num(1)})});
    ASSERT_TRUE(isVarGeZero(c));
    const BoundForm b = geBoundForm(c);
    EXPECT_EQ(b.rhs, (V{-1}));
    EXPECT_EQ(b.var, varIn(x));
    EXPECT_EQ(b.coefficients, (V{2}));
    const VarGeParts p = varGeParts(c);  // (m, x, a)
    EXPECT_EQ(p.rhs, (V{-1}));
    EXPECT_EQ(p.coefficients, (V{2}));
    // Cone constraints and non-forms give nothing.
    c->attrKind = kAttrPSD;
    EXPECT_FALSE(isVarGeZero(c));
    EXPECT_TRUE(geBoundForm(c).rhs.empty());
    EXPECT_TRUE(geBoundForm(op(kOpGeZero, {op(kOpAdd, {x, num(1)})})).var.isEmpty());
}

TEST_F(VarForms, AnEqualityBoundSpreadsAOneValueSideOverTheOther) {
    using namespace kp;
    ENode* x = var("x", {3});
    struct Case {
        const char* what;
        ENode* node;
        V rhs, coefficients;
    };
    ENode* form = op(kOpSum, {op(kOpElemMulN, {num(2), x}), num(1)});  // 2 .* x + 1
    // The right-hand side is the constant minus the offset. 7 - 1 stays the single value 6, but
    // {1, 2, 3} - 1 gives {0, 1, 2} and 4 - {1, 2, 3} gives {3, 2, 1}. A bare x has one zero
    // offset per element, which is why x == 5 gives three fives and not one.
    const std::vector<Case> cases = {
        {"x == 5", op(kOpEq, {x, num(5)}), {5, 5, 5}, {1}},
        {"5 == x", op(kOpEq, {num(5), x}), {5, 5, 5}, {1}},
        {"2 .* x + 1 == 7", op(kOpEq, {form, num(7)}), {6}, {2}},
        {"2 .* x + 1 == [1, 2, 3]", op(kOpEq, {form, dense({1, 2, 3}, {3})}), {0, 1, 2}, {2}},
        {"[1, 2, 3] + 2 .* x == 4",
         op(kOpEq, {op(kOpSum, {dense({1, 2, 3}, {3}), op(kOpElemMulN, {num(2), x})}), num(4)}), {3, 2, 1}, {2}},
        {"x == [4, 5, 6]", op(kOpEq, {x, dense({4, 5, 6}, {3})}), {4, 5, 6}, {1}},
        {"[1, 2] + 2 .* x == [1, 2, 3] does not bound x element-wise",
         op(kOpEq, {op(kOpSum, {dense({1, 2}, {2}), op(kOpElemMulN, {num(2), x})}), dense({1, 2, 3}, {3})}), {}, {}},
    };
    for (const Case& c : cases) {
        // Holds for the last case too: recognition looks at the form only, and the clash of two
        // offsets with three constants shows up just in the empty bound.
        ASSERT_TRUE(isVarEqConstant(c.node)) << c.what;
        const BoundForm b = eqBoundForm(c.node);
        EXPECT_EQ(b.rhs, c.rhs) << c.what;
        EXPECT_EQ(b.coefficients, c.coefficients) << c.what;
        EXPECT_EQ(b.var.isEmpty(), c.rhs.empty()) << c.what;
        const VarEqParts p = varEqParts(c.node);  // (a, r, x)
        EXPECT_EQ(p.a, c.coefficients) << c.what;
        EXPECT_EQ(p.r, c.rhs) << c.what;
    }
    EXPECT_FALSE(isVarEqConstant(op(kOpEq, {x, var("y", {3})})));
    EXPECT_TRUE(eqBoundForm(op(kOpEq, {x, var("y", {3})})).rhs.empty());
    // The same x == 5 that was accepted above is refused once the node is marked as a cone
    // constraint.
    ENode* psd = op(kOpEq, {x, num(5)});
    psd->attrKind = kAttrNSD;
    EXPECT_FALSE(isVarEqConstant(psd));
}

}  // namespace
