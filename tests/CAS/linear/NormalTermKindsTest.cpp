// Solver normal forms: one term kind, plain products, stacked columns and
// whole-block variables, each checked to keep the form's value.
#include <gtest/gtest.h>

#include "CAS/Linear.h"
#include "CAS/UnitaryOp.h"
#include "LinearTestSupport.h"

namespace {

using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::Var;
using kp::lintest::dense;
using kp::lintest::denseOf;
using kp::lintest::evalForm;
using kp::lintest::expectSameMat;
using kp::lintest::Values;

// Rewrites terms and forms into the plain shape "matrix times column variable" and checks that the
// numbers stay the same. Each value test evaluates or sums the original first, since the rewrites
// work in place, then compares after the call. Some rewrites act on a single term, which is put
// back into a form for evaluation; others act on the whole form. Those that stack columns change
// the shape, so their results are compared element by element in column-major order.
class NormalTermKinds : public ::testing::Test {
protected:
    // Members initialise in declaration order, and the views and the value map need xm first. X22
    // and X34 share elements 12 to 15, but no test puts both in one form.
    Memory xm{"x", 24};
    Var x{xm, IndexRangeList{{0, 3}}};
    Var y{xm, IndexRangeList{{3, 6}}};
    Var X32{xm, IndexRangeList{{6, 12}}, 3, 2};
    Var X22{xm, IndexRangeList{{12, 16}}, 2, 2};
    Var X34{xm, IndexRangeList{{12, 24}}, 3, 4};
    Values values{{xm.key, kp::lintest::randomValues(24, 5)}};

    // A variable term passes if it has no right operand and its left operation is a matrix
    // product. Terms without a variable are not checked.
    static bool allPlain(const Linear& f) {
        for (const LinTerm& t : f.terms)
            if (t.hasVar() && (t.right || t.leftOp != kp::kTermMatrixProduct)) return false;
        return true;
    }
};

TEST_F(NormalTermKinds, PlainTermsAreLeftAsTheyAre) {
    Linear f;
    f.addVarTerm(2.0, x);
    f.terms.emplace_back(1.0, dense(3, 3, 1), y);
    const std::string before = kp::lintest::dumpText(f);
    f.normalizeTermKinds();
    // Comparing dumps is stricter than comparing values: a rewrite that kept the value but printed
    // differently would fail.
    EXPECT_EQ(kp::lintest::dumpText(f), before);
}

TEST_F(NormalTermKinds, MixedKindsAreRebuiltIntoPlainProducts) {
    Linear f;
    f.terms.emplace_back(1.0, dense(3, 3, 2), x);
    f.terms.emplace_back(1.0, dense(3, 1, 3), kp::kTermDotProduct, y, 0, nullptr);
    // Confirms the starting point is mixed: an elementwise term alone gives 4, as the next test
    // shows, and the matrix product beside it makes this 6.
    ASSERT_EQ(f.kindSummary(), 6);
    const auto before = evalForm(f, values);
    f.normalizeTermKinds();
    EXPECT_TRUE(allPlain(f));
    expectSameMat(evalForm(f, values), before, "mixed");
}

TEST_F(NormalTermKinds, AnElementwiseMatrixFormBecomesOneColumnOfPlainProducts) {
    Linear f;
    f.terms.emplace_back(1.0, dense(3, 2, 4), kp::kTermDotProduct, X32, 0, nullptr);
    ASSERT_EQ(f.kindSummary(), 4);
    const auto before = evalForm(f, values);
    f.normalizeTermKinds();
    EXPECT_EQ(f.rows(), 6);
    EXPECT_EQ(f.cols(), 1);
    EXPECT_TRUE(allPlain(f));
    const auto after = evalForm(f, values);
    // Element (i, j) of the 3 x 2 result lands in row i + 3 j, so (1, 1) becomes row 4. Both
    // arrays are column-major, which lets one index serve both.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(after.a[k], before.a[k], 1e-12) << k;
}

TEST_F(NormalTermKinds, InnerAndElementwiseTermsBecomeMatrixProducts) {
    LinTerm inner(2.0, denseOf(2, 2, {1, 2, 3, 4}), kp::kTermInnerProduct, X22, 0, nullptr);
    Linear fi;
    fi.terms.push_back(inner);
    const auto wantInner = evalForm(fi, values);
    inner.toPlainProduct();
    EXPECT_EQ(inner.leftOp, kp::kTermMatrixProduct);
    EXPECT_EQ(inner.var.rows(), 4);
    EXPECT_EQ(inner.var.cols(), 1);
    ASSERT_TRUE(inner.left);
    EXPECT_EQ(inner.left->rows, 1);
    // The operand is A flattened by columns into the row 1, 2, 3, 4. The factor 2 stays in the
    // term's coefficient and is not multiplied in.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(inner.left->at(0, k), k + 1.0);
    fi.terms = {inner};
    expectSameMat(evalForm(fi, values), wantInner, "inner");

    LinTerm dot(1.0, denseOf(3, 1, {1, -2, 5}), kp::kTermDotProduct, x, 0, nullptr);
    Linear fd;
    fd.terms.push_back(dot);
    const auto wantDot = evalForm(fd, values);
    // v .* x equals diag(v) x, which is why the 3 x 1 operand has to grow to 3 x 3.
    dot.toPlainProduct();
    EXPECT_EQ(dot.leftOp, kp::kTermMatrixProduct);
    ASSERT_TRUE(dot.left);
    EXPECT_EQ(dot.left->rows, 3);
    EXPECT_EQ(dot.left->cols, 3);
    fd.terms = {dot};
    expectSameMat(evalForm(fd, values), wantDot, "dot");
}

// <A, X^T> for a stored 2 x 3 block X and a 3 x 2 A, against a plain loop
// over the stored elements: sum A(i, j) * X(j, i).  Both rewrites of an inner
// product into a row times a column must read X^T, not X, in column order.
TEST_F(NormalTermKinds, AnInnerProductOverATransposedViewReadsTheTransposedElements) {
    struct Case {
        const char* name;
        IndexRangeList ranges;  // X stored column-major over these, 2 x 3
        bool split;             // splitInnerProduct instead of toPlainProduct
    };
    const Case cases[] = {
        {"one range, plain product", {{6, 12}}, false},
        {"one range, split", {{6, 12}}, true},
        {"scattered ranges, plain product", {{20, 22}, {2, 4}, {9, 11}}, false},
    };
    const std::vector<double> a = {1, -2, 5, 0.5, 3, -4};  // A, 3 x 2, column-major
    const std::vector<double>& v = values.at(xm.key);
    for (const Case& c : cases) {
        std::vector<std::int64_t> stored;
        // Storage order follows the order of the ranges, not ascending indices: the scattered case
        // gives 20, 21, 2, 3, 9, 10.
        for (const auto& r : c.ranges)
            for (std::uint64_t k = r.begin; k < r.end; ++k) stored.push_back(static_cast<std::int64_t>(k));
        double want = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) want += a[i + 3 * j] * v[stored[j + 2 * i]];  // A(i,j) X(j,i)

        Var xt(xm, c.ranges, 2, 3);
        xt.view->transpose();
        ASSERT_EQ(xt.shape(), kp::MatrixShape(3, 2)) << c.name;
        LinTerm t(1.5, denseOf(3, 2, a), kp::kTermInnerProduct, xt, 0, nullptr);
        if (c.split) {
            const std::vector<LinTerm> parts = t.splitInnerProduct(true);
            ASSERT_EQ(parts.size(), 1u) << c.name;
            t = parts[0];
        } else {
            t.toPlainProduct();
        }
        ASSERT_TRUE(t.left) << c.name;
        ASSERT_EQ(t.var.shape(), kp::MatrixShape(6, 1)) << c.name;
        // For the range {6, 12}, X^T in column order is 6, 8, 10, 7, 9, 11. Reading X without the
        // transpose would give 6 to 11 in sequence and pair the wrong elements with A.
        const std::vector<std::int64_t> idx = t.var.elementIndices();
        ASSERT_EQ(idx.size(), 6u) << c.name;
        double got = 0.0;
        for (int k = 0; k < 6; ++k) got += t.coef * t.left->at(0, k) * v[static_cast<std::size_t>(idx[k])];
        EXPECT_NEAR(got, 1.5 * want, 1e-12) << c.name;
    }
}

TEST_F(NormalTermKinds, StackingColumnsGivesABlockDiagonalOperand) {
    LinTerm t(1.0, dense(2, 3, 6), X34);
    Linear f;
    f.terms.push_back(t);
    const auto before = evalForm(f, values);  // 2 x 4
    // Stacking the columns of L X gives one copy of L per column of X: four 2 x 3 blocks on the
    // diagonal, hence 8 x 12 against a 12 x 1 variable.
    f.rowTermsToColumns();
    ASSERT_EQ(f.terms.size(), 1u);
    const LinTerm& s = f.terms[0];
    ASSERT_TRUE(s.left);
    EXPECT_EQ(s.left->rows, 8);
    EXPECT_EQ(s.left->cols, 12);
    EXPECT_EQ(s.var.rows(), 12);
    EXPECT_EQ(s.var.cols(), 1);
    const auto after = evalForm(f, values);  // 8 x 1, column after column
    ASSERT_EQ(after.rows, 8);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_NEAR(after.a[k], before.a[k], 1e-12) << k;
}

TEST_F(NormalTermKinds, WholeMemoryFormMovesTheSelectionIntoTheOperand) {
    Memory m5{"m", 5};
    Values v5{{m5.key, {0.5, 1.0, -2.0, 4.0, 3.0}}};
    LinTerm whole(2.0, Var(m5, 5, 1));
    whole.toWholeMemory();
    // The variable already covers the block in order, so no selection matrix is needed and the
    // operand stays empty.
    EXPECT_FALSE(whole.left);
    EXPECT_EQ(whole.var.rows(), 5);

    LinTerm pick(1.0, denseOf(2, 2, {1, 2, 3, 4}), Var(m5, IndexRangeList{{3, 4}, {1, 2}}));
    Linear f;
    f.terms.push_back(pick);
    // The variable reads elements 3 and 1, that is (4, 1), so the value is (1 * 4 + 3 * 1, 2 * 4 +
    // 4 * 1) = (7, 12).
    const auto before = evalForm(f, v5);
    f.toAxForm();
    const LinTerm& t = f.terms[0];
    EXPECT_EQ(t.var.rows(), 5);
    EXPECT_EQ(t.var.cols(), 1);
    EXPECT_EQ(t.var.elementIndices(), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    ASSERT_TRUE(t.left);
    EXPECT_EQ(t.left->rows, 2);
    EXPECT_EQ(t.left->cols, 5);
    // L * P with P selecting elements 3 and 1: columns 3 and 1 carry L.
    const double want[2][5] = {{0, 3, 0, 1, 0}, {0, 4, 0, 2, 0}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 5; ++j) EXPECT_EQ(t.left->at(i, j), want[i][j]) << i << "," << j;
    expectSameMat(evalForm(f, v5), before, "whole");
}

}  // namespace
