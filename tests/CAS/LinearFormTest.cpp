// Linear forms: construction, scaling, the canonical form, queries, columns,
// rows, trace and the printed form, on small worked examples.
#include <gtest/gtest.h>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ZeroMat.h"
#include "runtime/Exception.h"
#include "tests/CAS/linear/LinearTestSupport.h"

namespace {

using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::MatrixShape;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::dense;
using kp::lintest::denseOf;
using kp::lintest::dumpText;

// Supplies variables that are views into one shared storage xm. Index ranges are half-open, so {0,
// 3} covers elements 0, 1 and 2. The four ranges here do not overlap; tests that need further
// variables take indices from 21 up, or reuse the elements of x in another shape.
class LinearForm : public kp::lintest::FormFixture {
protected:
    LinearForm() : FormFixture(30, 9) {}

    Var x{xm, IndexRangeList{{0, 3}}};     // 3 x 1
    Var y{xm, IndexRangeList{{3, 6}}};     // 3 x 1
    Var X{xm, IndexRangeList{{6, 15}}, 3, 3};
    Var M23{xm, IndexRangeList{{15, 21}}, 2, 3};
    // Tests the type of the matrix and not its elements, so a dense matrix filled with zeros does
    // not pass. The null check must come first because the later parts dereference v.
    static bool isZeroMatrixOf(const ValuePtr& v, int r, int c) {
        return v && dynamic_cast<const trelm::ZeroMat*>(v.get()) != nullptr && v->rows == r && v->cols == c;
    }
};

TEST_F(LinearForm, TheEmptyFormIsAZeroOneByOneFormThatPrintsNothing) {
    const Linear f;
    EXPECT_EQ(f.shape(), MatrixShape(1, 1));
    EXPECT_TRUE(f.isZero());
    EXPECT_TRUE(f.isHomogeneous());
    EXPECT_TRUE(f.isWellFormed());
    EXPECT_EQ(f.kindSummary(), 0);
    EXPECT_EQ(dumpText(f), "");
    const ValuePtr c = f.constantValue();
    EXPECT_TRUE(c->isConstantScalar());
    EXPECT_EQ(c->at(0, 0), 0.0);
    EXPECT_FALSE(f.flag);
}

TEST_F(LinearForm, ConstructorsFromVariablesValuesAndScaledCopies) {
    const Linear fx(x);
    ASSERT_EQ(fx.terms.size(), 1u);
    EXPECT_EQ(fx.terms[0].coef, 1.0);
    EXPECT_TRUE(fx.terms[0].var == x);
    // A scalar value goes into the constant and adds no term, while the matrix below becomes a
    // term without a variable.
    const Linear fs(kp::makeScalarValue(2.5));
    EXPECT_TRUE(fs.terms.empty());
    EXPECT_EQ(fs.constant, 2.5);
    const Linear fm(dense(3, 1, 1));
    ASSERT_EQ(fm.terms.size(), 1u);
    EXPECT_FALSE(fm.terms[0].hasVar());
    EXPECT_EQ(fm.shape(), MatrixShape(3, 1));
    // A zero factor gives the empty form whatever the shape of f.
    const Linear big = of({LinTerm(X)}, 1);
    // The result is 1 x 1 although big is 3 x 3. This differs from scale(0.0), which keeps the
    // shape of a larger form by means of a zero matrix.
    const Linear zero(0.0, big);
    EXPECT_TRUE(zero.terms.empty());
    EXPECT_EQ(zero.constant, 0.0);
    // 2 * (X + 1) gives 2 X + 2: the factor reaches the coefficient and the constant alike.
    const Linear twice(2.0, big);
    EXPECT_EQ(twice.constant, 2.0);
    ASSERT_EQ(twice.terms.size(), 1u);
    EXPECT_EQ(twice.terms[0].coef, 2.0);
    EXPECT_EQ(big.terms[0].coef, 1.0);  // the argument is left alone
}

TEST_F(LinearForm, SumsScaleTheCopiedTermsAsStated) {
    Linear f(x);
    Linear g = of({LinTerm(2.0, dense(3, 3, 2), y)}, 4);
    // Even with factor 0 the term of g is appended, so the form goes from one term to two.
    f.addScaledLinear(0.0, g);
    ASSERT_EQ(f.terms.size(), 2u);
    EXPECT_EQ(f.terms[1].coef, 0.0);
    EXPECT_FALSE(f.terms[1].left);  // s == 0 drops the left operand
    EXPECT_EQ(f.constant, 0.0);
    // The factor multiplies what g already has: -2 * 2 = -4 for the coefficient and 0 + -2 * 4 =
    // -8 for the constant.
    f.addScaledLinear(-2.0, g);
    EXPECT_EQ(f.terms[2].coef, -4.0);
    EXPECT_EQ(f.constant, -8.0);
    // -8 + 1 + 3 * 2 = -1; scalar values are folded into the constant and leave the list of terms
    // alone.
    f.addConstantValue(kp::makeScalarValue(1.0)).addScaledValue(3.0, kp::makeScalarValue(2.0));
    EXPECT_EQ(f.constant, -1.0);
    // A 3 x 1 value cannot be folded into the scalar constant, so it becomes a term that keeps the
    // factor as its coefficient.
    f.addScaledValue(3.0, dense(3, 1, 3));
    EXPECT_EQ(f.terms.back().coef, 3.0);
    EXPECT_FALSE(f.terms.back().hasVar());
    // The sum merges x + x into the single term 2 x, whereas addScaledLinear above only appends.
    const Linear s = kp::linearSum(Linear(x), Linear(x));
    ASSERT_EQ(s.terms.size(), 1u);
    EXPECT_EQ(s.terms[0].coef, 2.0);
}

TEST_F(LinearForm, ScalingByZeroKeepsTheShapeOfLargerForms) {
    Linear f = of({LinTerm(M23), LinTerm(dense(2, 3, 4))}, 5);
    // Without a term the form would shrink to 1 x 1, so a 2 x 3 zero matrix takes the place of the
    // scaled terms.
    f.scale(0.0);
    EXPECT_EQ(f.constant, 0.0);
    ASSERT_EQ(f.terms.size(), 1u);
    EXPECT_FALSE(f.terms[0].hasVar());
    EXPECT_TRUE(isZeroMatrixOf(f.terms[0].left, 2, 3));
    EXPECT_EQ(f.shape(), MatrixShape(2, 3));
    EXPECT_TRUE(f.isZero());
    // A 1 x 1 form has no larger shape to preserve, so scaling by zero leaves it without terms.
    Linear small = of({LinTerm(3.0, Var(xm, IndexRangeList{{0, 1}}))}, 2);
    small.scale(0.0);
    EXPECT_TRUE(small.terms.empty());
    EXPECT_EQ(small.constant, 0.0);
}

TEST_F(LinearForm, SimplifyMergesFoldsAndKeepsTheShape) {
    Linear xx = of({LinTerm(x), LinTerm(x)});
    xx.simplify();
    ASSERT_EQ(xx.terms.size(), 1u);
    EXPECT_EQ(xx.terms[0].coef, 2.0);
    EXPECT_TRUE(xx.terms[0].var == x);

    // 2x - 2x: the merged term has coefficient 0 and goes; a 3 x 1 zero
    // matrix keeps the shape.
    Linear cancel = of({LinTerm(2.0, x), LinTerm(-2.0, x)});
    cancel.simplify();
    ASSERT_EQ(cancel.terms.size(), 1u);
    EXPECT_FALSE(cancel.terms[0].hasVar());
    EXPECT_TRUE(isZeroMatrixOf(cancel.terms[0].left, 3, 1));
    EXPECT_EQ(cancel.shape(), MatrixShape(3, 1));
    EXPECT_TRUE(cancel.isZero());

    // 1 x 1 constant terms are folded into the constant: 1 + 2 + 3 = 6.
    Linear scalars = of({LinTerm(kp::makeScalarValue(2.0)), LinTerm(kp::makeScalarValue(3.0))}, 1);
    scalars.simplify();
    EXPECT_TRUE(scalars.terms.empty());
    EXPECT_EQ(scalars.constant, 6.0);
}

TEST_F(LinearForm, MergeLikeTermsReportsOnlyMergesOfVariableTerms) {
    Linear f = of({LinTerm(x), LinTerm(kp::makeScalarValue(5.0)), LinTerm(y)});
    // False does not mean that the form is unchanged. The constant term moves behind both variable
    // terms, and its value 5 ends up in the coefficient.
    EXPECT_FALSE(f.mergeLikeTerms());
    ASSERT_EQ(f.terms.size(), 3u);
    EXPECT_TRUE(f.terms[0].hasVar());
    EXPECT_TRUE(f.terms[1].hasVar());
    EXPECT_FALSE(f.terms[2].hasVar());
    EXPECT_EQ(f.terms[2].coef, 5.0);
    // x and 3 x merge into 4 x, and the two constant matrices become one, which takes the form
    // from four terms to two.
    Linear g = of({LinTerm(x), LinTerm(dense(3, 1, 5)), LinTerm(3.0, x), LinTerm(dense(3, 1, 6))});
    EXPECT_TRUE(g.mergeLikeTerms());
    ASSERT_EQ(g.terms.size(), 2u);
    EXPECT_EQ(g.terms[0].coef, 4.0);
    EXPECT_FALSE(g.terms[1].hasVar());
}

TEST_F(LinearForm, DropZeroTermsKeepsALoneShapeCarryingConstant) {
    // The coefficient is 0, yet this term is the only thing that makes the form 3 x 1, so it has
    // to stay.
    Linear lone = of({LinTerm(0.0, dense(3, 1, 7))});
    lone.dropZeroTerms();
    EXPECT_EQ(lone.terms.size(), 1u);
    // Both a zero coefficient and a zero matrix make a term disposable here, because y still
    // carries the 3 x 1 shape.
    Linear f = of({LinTerm(0.0, x), LinTerm(std::make_shared<trelm::ZeroMat>(3, 1)), LinTerm(y)});
    f.dropZeroTerms();
    ASSERT_EQ(f.terms.size(), 1u);
    EXPECT_TRUE(f.terms[0].var == y);
}

TEST_F(LinearForm, WellFormedMeansEveryTermHasTheFormShapeOrIsOneByOne) {
    // t is 1 x 1 and can be broadcast; c2 is 2 x 1 and clashes with the 3 x 1 variables of the
    // fixture.
    const Var t(xm, IndexRangeList{{21, 22}});
    const Var c2(xm, IndexRangeList{{22, 24}});
    struct Case {
        const char* name;
        Linear form;
        bool wellFormed;
    };
    // The last case fails inside a single term: a 2 x 2 matrix cannot multiply the 3 x 1 variable
    // x.
    const std::vector<Case> cases = {
        {"same shapes", of({LinTerm(x), LinTerm(dense(3, 3, 8), y)}), true},
        {"a broadcast 1 x 1 term", of({LinTerm(x), LinTerm(2.0, t)}), true},
        {"1 x 1 first", of({LinTerm(t), LinTerm(x)}), true},
        // Each of the later terms fits the 1 x 1 first term, but not the
        // form's 3 x 1 shape.
        {"1 x 1 first, then two shapes", of({LinTerm(t), LinTerm(c2), LinTerm(x)}), false},
        {"two shapes", of({LinTerm(x), LinTerm(c2)}), false},
        {"a malformed term", of({LinTerm(1.0, dense(2, 2, 9), x)}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.form.isWellFormed(), c.wellFormed) << c.name;
}

TEST_F(LinearForm, QueriesOfVariablesCoefficientsAndKinds) {
    const ValuePtr A = dense(3, 3, 10);
    const Linear f = of({LinTerm(y), LinTerm(2.0, A, x), LinTerm(dense(3, 1, 11))}, 1);
    // x is listed first although the term with y comes first, so the result does not follow the
    // order of the terms.
    const std::vector<Var> vars = f.variables();
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_TRUE(vars[0] == x);
    EXPECT_TRUE(vars[1] == y);
    const ValuePtr cx = f.coefficientOf(x);
    // The returned coefficient includes the scalar factor 2 as well as the matrix A.
    EXPECT_NEAR(cx->at(1, 2), 2.0 * A->at(1, 2), 1e-15);
    // The range {0, 2} overlaps that of x without being equal to it, so no term matches and the
    // coefficient is zero.
    EXPECT_EQ(f.coefficientOf(Var(xm, IndexRangeList{{0, 2}}))->at(0, 0), 0.0);
    EXPECT_FALSE(f.isHomogeneous());
    EXPECT_TRUE(of({LinTerm(x)}).isHomogeneous());
    const ValuePtr cv = f.constantValue();
    EXPECT_NEAR(cv->at(2, 0), 1.0 + f.terms[2].left->at(2, 0), 1e-15);

    const ValuePtr R = dense(1, 1, 12);
    struct Case {
        const char* name;
        Linear form;
        int summary;
    };
    // The same three elements as x, but shaped 1 x 3 so that a 3 x 3 matrix can stand on the
    // right.
    const Var row(xm, IndexRangeList{{0, 3}}, 1, 3);
    // A 1 x 1 right factor gives the same summary as a plain coefficient, 1, while a 3 x 3 one
    // gives 2. The form with a matrix on the left of one term and on the right of another gives 6.
    const std::vector<Case> cases = {
        {"2 x, x R", of({LinTerm(2.0, x), LinTerm(1.0, nullptr, 0, x, 0, dense(1, 1, 12))}), 1},
        {"2 x, x R (3 x 3 R)", of({LinTerm(2.0, row), LinTerm(1.0, nullptr, 0, row, 0, dense(3, 3, 13))}), 2},
        {"x, y", of({LinTerm(x), LinTerm(y)}), 1},
        {"L x, x R", of({LinTerm(dense(1, 1, 14), x), LinTerm(dense(3, 3, 15), x), LinTerm(1.0, nullptr, 0, X, 0, dense(3, 1, 16))}), 6},
        {"constants only", of({LinTerm(dense(3, 1, 17))}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.form.kindSummary(), c.summary) << c.name;
    // The row passes and the column below does not, though neither has a matrix factor, so the
    // answer depends on the shape of the variable too.
    EXPECT_TRUE(of({LinTerm(2.0, row)}).hasOnlyScalarTerms());
    EXPECT_FALSE(of({LinTerm(x)}).hasOnlyScalarTerms());
}

TEST_F(LinearForm, TraceOfXPlusTwoHasConstantSixAndTheDiagonalTerms) {
    const Linear f = of({LinTerm(X)}, 2);
    const Linear tr = f.trace();
    // The constant 2 stands on each of the three diagonal elements, which makes 3 * 2 = 6.
    EXPECT_EQ(tr.constant, 6.0);
    EXPECT_EQ(tr.shape(), MatrixShape(1, 1));
    std::vector<std::uint64_t> diag;
    for (const LinTerm& t : tr.terms) {
        EXPECT_TRUE(t.var.isScalar());
        EXPECT_EQ(t.coef, 1.0);
        diag.push_back(t.var.firstIndex());
    }
    // Sorted because the order in which trace emits the diagonal terms is not part of what is
    // checked.
    std::sort(diag.begin(), diag.end());
    // X starts at index 6 and has three rows, so one diagonal step is 3 + 1 = 4 elements.
    EXPECT_EQ(diag, (std::vector<std::uint64_t>{6, 10, 14}));
    // A form of one row is its own trace.
    const Linear none = of({}, 4);
    EXPECT_EQ(none.trace().constant, 4.0);
    const Linear rowForm = of({LinTerm(Var(xm, IndexRangeList{{0, 3}}, 1, 3))}, 1);
    const Linear same = rowForm.trace();
    ASSERT_EQ(same.terms.size(), 1u);
    EXPECT_EQ(same.constant, 1.0);
    // A broadcast term counts on every diagonal element.
    const Linear withScalar = of({LinTerm(X), LinTerm(2.0, Var(xm, IndexRangeList{{25, 26}}))});
    // Compared by value, so the check does not depend on how trace arranges or merges its terms.
    const kp::lintest::Mat v = kp::lintest::evalForm(withScalar.trace(), values);
    const std::vector<double>& e = values.at(xm.key);
    EXPECT_NEAR(v.a[0], e[6] + e[10] + e[14] + 3 * 2.0 * e[25], 1e-12);
}

TEST_F(LinearForm, DumpWritesPlusOnlyBeforePositiveParts) {
    struct Case {
        const char* name;
        Linear form;
        const char* text;
    };
    const Var a(Memory("a", 1));
    const Var b(Memory("b", 1));
    // Parts are separated by a space, and a minus sign comes with the number itself. A leading
    // positive part gets no plus, nor does a zero coefficient, hence "a 0*b". Coefficients 1 and
    // -1 are written without the digit.
    const std::vector<Case> cases = {
        {"2 a + b - 3", of({LinTerm(2.0, a), LinTerm(1.0, b)}, -3), "2*a +b -3"},
        {"a - 2 b + 0.5", of({LinTerm(a), LinTerm(-2.0, b)}, 0.5), "a -2*b +0.5"},
        {"-a - b", of({LinTerm(-1.0, a), LinTerm(-1.0, b)}), "-a -b"},
        {"constant only", of({}, 5), "5"},
        {"negative constant only", of({}, -2.5), "-2.5"},
        {"zero coefficient", of({LinTerm(a), LinTerm(0.0, b)}), "a 0*b"},
    };
    for (const Case& c : cases) EXPECT_EQ(dumpText(c.form), c.text) << c.name;
}

TEST_F(LinearForm, MergeByStorageStacksCoefficientsSideBySide) {
    const Var xs(xm, IndexRangeList{{0, 3}});
    // Elements 3 and 4 lie between the two ranges, so they cannot join into one and the merged
    // variable keeps two.
    const Var ys(xm, IndexRangeList{{5, 7}});
    const ValuePtr A = denseOf(2, 3, {1, 2, 3, 4, 5, 6});
    Linear f = of({LinTerm(A, xs), LinTerm(2.0, ys)}, 1);
    // A * xs + 2 * ys becomes one 2 x 5 matrix times a 5 x 1 variable. The factor 2 moves into the
    // matrix as a block 2 * I, which leaves the merged term with coefficient 1.
    f.mergeTermsByMemory();
    ASSERT_EQ(f.terms.size(), 1u);
    const LinTerm& t = f.terms[0];
    EXPECT_EQ(t.coef, 1.0);
    ASSERT_TRUE(t.left);
    ASSERT_EQ(t.left->shape(), MatrixShape(2, 5));
    EXPECT_EQ(t.var.shape(), MatrixShape(5, 1));
    const IndexRangeList r = t.var.ranges();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(f.constant, 1.0);
    // Whichever term the sort put first, its block of columns is its own.
    const bool xFirst = r[0].begin == 0;
    EXPECT_EQ(r[xFirst ? 0 : 1].begin, 0u);
    EXPECT_EQ(r[xFirst ? 0 : 1].end, 3u);
    EXPECT_EQ(r[xFirst ? 1 : 0].begin, 5u);
    EXPECT_EQ(r[xFirst ? 1 : 0].end, 7u);
    const int a0 = xFirst ? 0 : 2, i0 = xFirst ? 3 : 0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t.left->at(i, a0 + j), A->at(i, j));
        for (int j = 0; j < 2; ++j) EXPECT_EQ(t.left->at(i, i0 + j), i == j ? 2.0 : 0.0);
    }
}

TEST_F(LinearForm, ConstantValueRaisesNothingForFiniteConstantsAndSumsConstantTerms) {
    const Linear f = of({LinTerm(x), LinTerm(2.0, denseOf(3, 1, {1, 2, 3})), LinTerm(denseOf(3, 1, {0.5, 0, 0}))}, 1);
    const ValuePtr v = f.constantValue();
    ASSERT_EQ(v->shape(), MatrixShape(3, 1));
    // Coefficient times matrix, plus the second matrix, plus the scalar constant: 2 * 1 + 0.5 + 1
    // = 3.5. The term in x contributes nothing.
    EXPECT_DOUBLE_EQ(v->at(0, 0), 3.5);
    EXPECT_DOUBLE_EQ(v->at(1, 0), 5.0);
    EXPECT_DOUBLE_EQ(v->at(2, 0), 7.0);
}

}  // namespace
