// Affine forms of expression trees: the worked cases, and random affine
// trees whose forms are evaluated at random points and compared with a
// plain row-major evaluation of the same tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CAS/AST/forms/ENodeElementForms.h"
#include "CAS/AST/forms/ENodeToLinear.h"
#include "tests/CAS/AST/FormTreeFixture.h"

namespace {

using namespace ast_test;

// Builds expression trees from the inherited node makers, converts them with linearize() or with
// toLinear() under a window, and evaluates the resulting form at the variable values held in
// point. The result is compared either with the same tree evaluated directly or with numbers
// worked out by hand. Trees that have no linear form must instead raise a given exception type at
// a given location. The random tests use hasConvolution to prove that their trees really contained
// convolutions.
class ToLinear : public FormTree {
protected:
    static bool hasConvolution(const ENode* n) {
        // The range test relies on the six convolution and correlation kinds having consecutive
        // codes, so a new function code placed between them would be counted as a convolution too.
        if (n->type == kp::kFunNode && n->funType >= kp::kFunConv2dSame && n->funType <= kp::kFunCorr2dFull) return true;
        for (const ENode* c : n->children)
            if (hasConvolution(c)) return true;
        return false;
    }
};

TEST_F(ToLinear, RandomAffineTreesOverVectorAndMatrixVariablesEvaluateLikeTheTree) {
    const std::vector<std::pair<int, int>> shapes = {{1, 1}, {3, 1}, {1, 4}, {2, 3}, {3, 3}};
    for (int trial = 0; trial < 60; ++trial) {
        // The five shapes take turns, so 60 trials give each one 12 trees; trial 7, for example,
        // uses index 7 % 5 = 2, a 1 x 4 tree.
        const auto [r, c] = shapes[static_cast<std::size_t>(trial) % shapes.size()];
        const ENode* tree = affine(r, c, 4, false);
        try {
            // A raise inside the conversion is caught here so that the failure carries the trial
            // number and the text of the random tree, without which the case could not be
            // identified.
            expectFormMatchesTree(tree, "trial " + std::to_string(trial));
        } catch (const util::MyException& e) {
            ADD_FAILURE() << "trial " << trial << " raised at " << e.location() << ": " << text(tree);
        }
        // Stops at the first failing tree, whether it mismatched or raised, so the log shows one
        // tree and not a long run of them.
        if (HasFailure()) break;
    }
}

TEST_F(ToLinear, SumOfAllElementsCountsTheConstantOncePerElement) {
    using namespace kp;
    ENode* x = variable(2, 3);
    // The scalar 1 is added to a 2 x 3 operand, so summing must count it six times even though it
    // is written as a single value.
    ENode* total = op(kOpSumAll, {op(kOpAdd, {x, num(1.0)})});
    const Linear f = total->linearize();
    EXPECT_EQ(f.rows(), 1);
    EXPECT_EQ(f.cols(), 1);
    expectFormMatchesTree(total, "sum(x + 1)");
    // With each variable at zero only the constant part of the form is left: 6 elements times 1.0
    // gives 6.0, where counting the constant once would give 1.0. The assign keeps each vector's
    // length, which the evaluation still needs to match the variable.
    Values zero = point;
    for (auto& [key, v] : zero) v.assign(v.size(), 0.0);
    EXPECT_NEAR(lintest::evalForm(f, zero).a[0], 6.0, 1e-12);
}

TEST_F(ToLinear, LeavesAndScalingsGiveTheirDocumentedForms) {
    using namespace kp;
    ENode* x = variable(2, 2);
    const Linear c = num(2.5)->linearize();
    EXPECT_TRUE(c.terms.empty());
    EXPECT_EQ(c.constant, 2.5);
    const Linear whole = x->linearize();
    // The fatal size check comes before terms[0] is read, since indexing an empty vector is
    // undefined.
    ASSERT_EQ(whole.terms.size(), 1u);
    EXPECT_EQ(whole.terms[0].var.rows(), 2);
    EXPECT_EQ(whole.terms[0].var.cols(), 2);
    EXPECT_EQ(whole.terms[0].coef, 1.0);
    const Linear neg = op(kOpNeg, {x})->linearize();
    ASSERT_EQ(neg.terms.size(), 1u);
    EXPECT_EQ(neg.terms[0].coef, -1.0);
    // Division by a constant becomes a coefficient of 1 / 4 = 0.25, which a double holds exactly,
    // so plain equality is enough.
    const Linear quarter = op(kOpDiv, {x, num(4.0)})->linearize();
    ASSERT_EQ(quarter.terms.size(), 1u);
    EXPECT_EQ(quarter.terms[0].coef, 0.25);
}

TEST_F(ToLinear, PlusReadsTwoOperandsWhileSumReadsThemAll) {
    using namespace kp;
    ENode* x = variable(1, 1);
    ENode* plus = op(kOpAdd, {x, num(1.0)});
    // The child is appended straight to the node, so the two-operand plus carries three children.
    // At x = 0 it must still give 0 + 1 = 1, while the n-ary sum over the same operands gives 0 +
    // 1 + 100 = 101.
    plus->children.push_back(num(100.0));  // a third child the rule does not read
    ENode* sum = op(kOpSum, {x, num(1.0), num(100.0)});
    Values zero = point;
    for (auto& [key, v] : zero) v.assign(v.size(), 0.0);
    EXPECT_NEAR(lintest::evalForm(plus->linearize(), zero).a[0], 1.0, 1e-12);
    EXPECT_NEAR(lintest::evalForm(sum->linearize(), zero).a[0], 101.0, 1e-12);
}

TEST_F(ToLinear, TransposeOverAWindowReadsTheOperandOverTheSwappedWindow) {
    using namespace kp;
    ENode* x = variable(5, 2);  // x^T is 2 x 5
    ENode* t = op(kOpTranspose, {x});
    // Window ranges are half-open and are given in the coordinates of the transposed result: rows
    // 0 to 1 and columns 2 to 4, hence a 2 x 3 form.
    SliceRange w;
    w.push(0, 2);
    w.push(2, 5);
    const Linear f = t->toLinear(w);
    EXPECT_EQ(f.rows(), 2);
    EXPECT_EQ(f.cols(), 3);
    // Element (i, j) of the window is x^T(i, 2 + j) = x(2 + j, i).
    const Mat got = lintest::evalForm(f, point);
    // The tree values are row-major with two columns, so x(2 + j, i) sits at (2 + j) * 2 + i; for
    // i = 1, j = 2 that is index 9, the last of the ten.
    const Nd xv = eval(x);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got(i, j), xv.a[static_cast<std::size_t>((2 + j) * 2 + i)], 1e-12) << i << "," << j;
}

TEST_F(ToLinear, ConstantFactorsOfAnNaryProductMultiplyIntoOneValue) {
    using namespace kp;
    ENode* x = variable(2, 2);
    ENode* c = constant(2, 2);
    ENode* d = constant(2, 2);
    // The variable stands between the two constants, so the constant factors are not neighbours
    // and have to be gathered across it.
    expectFormMatchesTree(op(kOpElemMulN, {c, x, d}), "c .* x .* d");
    // The scalar factors combine to 3 * -2 = -6, so the sign of the second one must survive the
    // gathering.
    expectFormMatchesTree(op(kOpElemMulN, {num(3.0), x, num(-2.0)}), "3 .* x .* -2");
}

TEST_F(ToLinear, AOneDimensionalVectorActsAsARowOnTheLeftAndAColumnOnTheRight) {
    using namespace kp;
    // A column count of -1 asks for a one-dimensional variable, which has no row or column
    // orientation of its own; its side of the product decides that.
    ENode* x = variable(4, -1);  // x@[4]
    ENode* a = dense({1, -2, 3, 0.5}, {4});
    const Linear left = op(kOpMatMul, {a, x})->linearize();
    EXPECT_EQ(left.rows(), 1);
    EXPECT_EQ(left.cols(), 1);
    // Taking the first entry of point works because x is the only variable in this test; a second
    // one created earlier could be picked up instead.
    const std::vector<double>& xs = point.begin()->second;
    const double want = 1 * xs[0] - 2 * xs[1] + 3 * xs[2] + 0.5 * xs[3];
    EXPECT_NEAR(lintest::evalForm(left, point).a[0], want, 1e-12);
    // A 2 x 4 matrix times the vector: a column of two.
    ENode* A = dense({1, 0, 0, 2, 0, 1, 1, 0}, {2, 4});
    const Mat col = lintest::evalForm(op(kOpMatMul, {A, x})->linearize(), point);
    ASSERT_EQ(col.rows, 2);
    ASSERT_EQ(col.cols, 1);
    EXPECT_NEAR(col(0, 0), xs[0] + 2 * xs[3], 1e-12);
    EXPECT_NEAR(col(1, 0), xs[1] + xs[2], 1e-12);
}

TEST_F(ToLinear, AWindowOnAMatrixProductOrConcatSelectsFromTheWholeResult) {
    using namespace kp;
    ENode* A = constant(3, 2);
    ENode* x = variable(2, 2);
    SliceRange w;
    // Selects rows 1 and 2 and column 1, so both trees below shrink from 3 x 2 to 2 x 1.
    w.push(1, 3);
    w.push(1, 2);
    expectFormMatchesTree(slice(op(kOpMatMul, {A, x}), w), "(A * x)[1:3, 1]");
    // Row 0 of the stack is y, so the window misses y altogether, and rows 1 and 2 of the whole
    // are rows 0 and 1 of x * B. The row offset of each part has to be subtracted before the part
    // is read.
    expectFormMatchesTree(slice(concat(0, {variable(1, 2), op(kOpMatMul, {x, constant(2, 2)})}), w), "[y; x * B][1:3, 1]");
}

TEST_F(ToLinear, ConcatStacksOrJoinsByItsAxis) {
    using namespace kp;
    // Axis 0 adds up the rows, 2 + 1 = 3, and needs equal column counts; axis 1 further down adds
    // up the columns, 1 + 3 + 2 = 6, and needs equal row counts.
    ENode* stacked = concat(0, {variable(2, 3), variable(1, 3)});
    const Linear f = stacked->linearize();
    EXPECT_EQ(f.rows(), 3);
    EXPECT_EQ(f.cols(), 3);
    expectFormMatchesTree(stacked, "[x; y]");
    ENode* joined = concat(1, {variable(2, 1), variable(2, 3), constant(2, 2)});
    const Linear g = joined->linearize();
    EXPECT_EQ(g.rows(), 2);
    EXPECT_EQ(g.cols(), 6);
    expectFormMatchesTree(joined, "[x, y, C]");
}

TEST_F(ToLinear, ReshapeReadsItsOperandInRowMajorOrder) {
    using namespace kp;
    struct Case {
        const char* what;
        int rows, cols;  // operand (cols < 0: one-dimensional)
        Shape to;
    };
    // Each case keeps the element count. In the first one operand element (1, 0) has flat index 3,
    // which lands at row 3 / 2 = 1, column 3 % 2 = 1 of the 3 x 2 result.
    const std::vector<Case> cases = {
        {"2 x 3 variable to 3 x 2", 2, 3, {3, 2}},
        {"2 x 3 variable to 1 x 6", 2, 3, {1, 6}},
        {"vector of 6 to 6 x 1", 6, -1, {6, 1}},
        {"vector of 6 to 2 x 3", 6, -1, {2, 3}},
        {"3 x 1 variable to 1 x 3", 3, 1, {1, 3}},
    };
    for (const Case& c : cases) {
        ENode* x = variable(c.rows, c.cols);
        ENode* r = reshape(x, c.to);
        expectFormMatchesTree(r, c.what);
        // Repeats the case with a negation below the reshape, so the operand is an operator node
        // and not a bare variable.
        expectFormMatchesTree(reshape(op(kOpNeg, {x}), c.to), std::string("-") + c.what);
    }
}

TEST_F(ToLinear, DiagAndTraceOfALinearArgument) {
    using namespace kp;
    ENode* x = variable(3, 3);
    const Nd xv = eval(x);
    const Mat d = lintest::evalForm(fun(kFunDiag, {x})->linearize(), point);
    ASSERT_EQ(d.rows, 3);
    ASSERT_EQ(d.cols, 1);
    // Diagonal element i of a row-major 3 x 3 matrix is at i * 3 + i = i * 4, that is 0, 4 and 8;
    // the trace check adds the same three.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d(i, 0), xv.a[static_cast<std::size_t>(i * 4)], 1e-12);
    const Mat t = lintest::evalForm(fun(kFunTrace, {x})->linearize(), point);
    EXPECT_NEAR(t.a[0], xv.a[0] + xv.a[4] + xv.a[8], 1e-12);
    ENode* v = variable(3, 1);
    const Nd vv = eval(v);
    // The same function works the other way round for a column: a 3 x 1 argument gives a 3 x 3
    // matrix with zeros off the diagonal.
    const Mat square = lintest::evalForm(fun(kFunDiag, {v})->linearize(), point);
    ASSERT_EQ(square.rows, 3);
    ASSERT_EQ(square.cols, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(square(i, j), i == j ? vv.a[static_cast<std::size_t>(i)] : 0.0, 1e-12);
}

TEST_F(ToLinear, RandomAffineTreesWithConvolutionsEvaluateLikeTheTensorKernels) {
    // Must be set before the first tree is generated. GoogleTest builds a new fixture object for
    // each test, so the setting does not reach the others.
    withConvolutions = true;
    const std::vector<std::pair<int, int>> shapes = {{3, 3}, {2, 4}, {4, 1}, {1, 1}, {3, 2}};
    int convolutions = 0;
    for (int trial = 0; trial < 50; ++trial) {
        const auto [r, c] = shapes[static_cast<std::size_t>(trial) % shapes.size()];
        // Even trials ask for a convolution outright and odd ones take whatever the affine
        // generator gives, so a full run has 25 trees from the first source alone.
        const ENode* tree = trial % 2 == 0 ? convolution(r, c, 3) : affine(r, c, 4, false);
        convolutions += hasConvolution(tree) ? 1 : 0;
        try {
            expectFormMatchesTree(tree, "trial " + std::to_string(trial));
        } catch (const util::MyException& e) {
            ADD_FAILURE() << "trial " << trial << " raised at " << e.location() << ": " << text(tree);
        }
        if (HasFailure()) break;
    }
    // Guards against a generator that quietly stops producing convolutions. An early break can
    // also leave the count below 25, so read the first reported failure before this one.
    EXPECT_GE(convolutions, 25);
}

TEST_F(ToLinear, EachConvolutionKindMatchesItsTensorKernelAlsoUnderAWindow) {
    using namespace kp;
    struct Case {
        int kind;
        Shape result;
    };
    // X is 4 x 5 and the kernel 2 x 3 throughout.
    const std::vector<Case> cases = {
        {kFunConv2dSame, {4, 5}}, {kFunConv2dValid, {3, 3}}, {kFunConv2dFull, {5, 7}},
        {kFunCorr2dSame, {4, 5}}, {kFunCorr2dValid, {3, 3}}, {kFunCorr2dFull, {5, 7}},
    };
    for (const Case& c : cases) {
        // The operand 2 .* X + C has a coefficient and a constant part, so the kernel has to be
        // applied to both.
        ENode* x = op(kOpSum, {op(kOpElemMul, {num(2.0), variable(4, 5)}), constant(4, 5)});
        ENode* conv = fun(c.kind, {x, constant(2, 3)});
        conv->shape = c.result;
        const std::string what = "kind " + std::to_string(c.kind);
        const Linear f = conv->linearize();
        EXPECT_EQ(f.rows(), c.result[0]) << what;
        EXPECT_EQ(f.cols(), c.result[1]) << what;
        expectFormMatchesTree(conv, what);
        // Rows 1 to 2 and columns 0 to 1 fit even the smallest result, 3 x 3, so one window serves
        // each kind.
        SliceRange w;
        w.push(1, 3);
        w.push(0, 2);
        expectFormMatchesTree(slice(conv, w), what + " [1:3, 0:2]");
    }
}

TEST_F(ToLinear, AConvolutionNeedsALinearOperandFollowedByAConstantKernel) {
    using namespace kp;
    ENode* x = variable(3, 3);
    ENode* k = constant(2, 2);
    struct Case {
        const char* what;
        ENode* node;
    };
    // Each case breaks one condition: operand order, constant kernel, operand count, or linearity
    // of the first operand. They share one expected location, so the label is what tells them
    // apart on failure.
    const std::vector<Case> cases = {
        {"kernel first", fun(kFunConv2dSame, {k, x})},
        {"a variable kernel", fun(kFunCorr2dFull, {x, variable(2, 2)})},
        {"three operands", fun(kFunConv2dValid, {x, k, k})},
        {"a non-linear operand", fun(kFunCorr2dSame, {fun(kFunAbs, {x}), k})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raisedAt<OpMisMatchException>([&] { c.node->linearize(); }), "ENode:1830") << c.what;
}

TEST_F(ToLinear, AOneElementOperandRepeatsOverAWindow) {
    using namespace kp;
    ENode* x = variable(3, 4);
    ENode* s = variable(1, 1);
    ENode* t = var("t", {});  // no dims at all
    // Values are looked up by the variable's memory key, so t is given its single value by hand
    // under that key before any form is evaluated.
    point[static_cast<const Var*>(t->data)->memory().key] = {0.75};
    ENode* c = dense({-1.5}, {1, 1});
    // The window starts at row 1, column 2, which lies outside a 1 x 1 operand, so its single
    // element must be repeated and not indexed with the window.
    SliceRange w;
    w.push(1, 3);
    w.push(2, 4);
    struct Case {
        const char* what;
        ENode* node;
    };
    const std::vector<Case> cases = {
        {"x + s", op(kOpAdd, {x, s})},
        {"s - x", op(kOpSub, {s, x})},
        {"sum(t, x, 1)", op(kOpSum, {t, x, num(1.0)})},
        {"c .* x", op(kOpElemMul, {c, x})},
        {"x .* c", op(kOpElemMul, {x, c})},
        {"2 .* x .* c", op(kOpElemMulN, {num(2.0), x, c})},
    };
    for (const Case& k : cases) {
        expectFormMatchesTree(slice(k.node, w), std::string(k.what) + " [1:3, 2:4]");
        // The reshape runs over 12 flat indices, and each of them must read element 0 of the
        // one-element operand.
        expectFormMatchesTree(reshape(k.node, {4, 3}), std::string("reshape of ") + k.what);
    }
}

TEST_F(ToLinear, NodesWithoutARuleRaiseAtTheConversionLine) {
    using namespace kp;
    ENode* x = variable(2, 1);
    struct Case {
        const char* what;
        ENode* node;
    };
    // Diag does have a linear form for a linear argument, so the third case raises only because of
    // the abs beneath it.
    const std::vector<Case> cases = {
        {"abs(x)", fun(kFunAbs, {x})},
        {"log_det(x)", fun(kFunLogDet, {x})},
        {"diag of a non-linear argument", fun(kFunDiag, {fun(kFunAbs, {x})})},
        {">= 0", op(kOpGeZero, {x})},
        {"==", op(kOpEq, {x, num(1)})},
        {"a parameter", bare(kParamNode, {2, 1})},
        {"a slice leaf", m.newSliceSpec(SliceRange())},
        {"a shape leaf", bare(kShapeArgNode, {2})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raisedAt<OpMisMatchException>([&] { c.node->linearize(); }), "ENode:1830") << c.what;
}

TEST_F(ToLinear, AHundredThousandDeepChainConverts) {
    using namespace kp;
    ENode* x = variable(1, 1);
    ENode* n = x;
    // Deep enough that a conversion using one call frame per level would risk running out of
    // stack.
    constexpr int kDepth = 100000;
    for (int i = 0; i < kDepth; ++i) n = i % 2 == 0 ? m.newNeg(n) : op(kOpParen, {n});
    // 50000 negations: the sign is back to +.
    ENode* top = op(kOpAdd, {n, num(1.0)});
    const Mat got = lintest::evalForm(top->linearize(), point);
    EXPECT_NEAR(got.a[0], point.begin()->second[0] + 1.0, 1e-12);
}

TEST_F(ToLinear, ElementFormsFollowRunsAndJumpsOfFlatIndices) {
    using namespace kp;
    ENode* x = variable(2, 3);
    const Nd xv = eval(x);
    // In a 2 x 3 operand, 0 to 3 is one run that passes from row 0 into row 1, and flat index 5 is
    // element (1, 2). Form k must belong to idx[k], in the order given and not sorted.
    const std::vector<int> idx = {0, 1, 2, 3, 5, 4, 1};  // crosses a row end, then jumps back
    const std::vector<Linear> forms = perElementForms(x, idx);
    ASSERT_EQ(forms.size(), idx.size());
    for (std::size_t k = 0; k < idx.size(); ++k) {
        EXPECT_EQ(forms[k].rows(), 1);
        EXPECT_EQ(forms[k].cols(), 1);
        EXPECT_NEAR(lintest::evalForm(forms[k], point).a[0], xv.a[static_cast<std::size_t>(idx[k])], 1e-12) << k;
    }
}

TEST_F(ToLinear, DifferenceOfFormsSubtractsTheSecond) {
    using namespace kp;
    ENode* x = variable(2, 1);
    ENode* y = variable(2, 1);
    // Operand order matters: swapping the arguments would give y - x and flip the sign of both
    // elements.
    const Mat got = lintest::evalForm(linearDifference(x->linearize(), y->linearize()), point);
    const Nd xv = eval(x), yv = eval(y);
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(got(i, 0), xv.a[static_cast<std::size_t>(i)] - yv.a[static_cast<std::size_t>(i)], 1e-12);
}

}  // namespace
