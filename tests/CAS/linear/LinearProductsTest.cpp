// Broadcasting, products of forms, the coefficient folds and the dense
// coefficient matrix, on worked examples.
#include <gtest/gtest.h>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "LinearTestSupport.h"
#include "matrices/Dense.h"
#include "matrices/OneValueMatrix.h"
#include "runtime/Exception.h"
#include "tests/CAS/TestValues.h"

namespace {

using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::MatrixShape;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::combine;
using kp::lintest::dense;
using kp::lintest::denseOf;
using kp::lintest::evalForm;
using kp::lintest::expectSameMat;
using kp::lintest::Mat;
using kp::lintest::ofValue;

// Checks the arithmetic of linear forms on small cases over one block of 30 seeded random values.
// Where the value must survive, a test evaluates the form with a plain-loop reference and compares
// it with the result. Broadcasts and products change the form in place, so the expected value has
// to be taken before the call. Term counts, shapes and constants are asserted separately, because
// equal values do not prove that terms were rewritten.
class LinearProducts : public kp::lintest::FormFixture {
protected:
    LinearProducts() : FormFixture(30, 21) {}

    // Ranges are half-open: {0, 6} holds the six elements of a 3 x 2 view, {14, 15} the single
    // element 14. A variable given no shape is a column, so x41 is 4 x 1.
    Var x32{xm, IndexRangeList{{0, 6}}, 3, 2};
    Var x41{xm, IndexRangeList{{6, 10}}};
    Var x22{xm, IndexRangeList{{10, 14}}, 2, 2};
    Var t{xm, IndexRangeList{{14, 15}}};
    Var y22{xm, IndexRangeList{{15, 19}}, 2, 2};
    // Gives null for an operand of another class, so the result is asserted before it is read. The
    // pointer is borrowed and does not keep the operand alive.
    static const trelm::OneValueMatrix* oneValue(const ValuePtr& v) {
        return dynamic_cast<const trelm::OneValueMatrix*>(v.get());
    }
};

TEST_F(LinearProducts, BroadcastTurnsTheConstantIntoAnAllEqualTerm) {
    Linear f = of({LinTerm(x32)}, 2);
    f.broadcastTerms();
    EXPECT_EQ(f.constant, 0.0);
    ASSERT_EQ(f.terms.size(), 2u);
    EXPECT_TRUE(f.terms[0].var == x32);
    const trelm::OneValueMatrix* all = oneValue(f.terms[1].left);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->value(), 2.0);
    EXPECT_EQ(all->shape(), MatrixShape(3, 2));
    EXPECT_EQ(f.terms[1].coef, 1.0);

    // A 1 x 1 form has no larger shape to spread to, so its constant stays a plain number.
    Linear scalar = of({LinTerm(t)}, 2);
    scalar.broadcastTerms();
    EXPECT_EQ(scalar.constant, 2.0);
    EXPECT_EQ(scalar.terms.size(), 1u);

    Linear same = of({LinTerm(dense(4, 4, 1), x41)}, 5);
    same.broadcastTerms();
    EXPECT_EQ(same.terms.size(), 2u);
    EXPECT_EQ(same.terms[0].var.shape(), MatrixShape(4, 1));
    EXPECT_EQ(same.constant, 0.0);
}

TEST_F(LinearProducts, BroadcastRepeatsScalarTermsAndTilesConstants) {
    Linear f = of({LinTerm(x41), LinTerm(3.0, t)});
    const Mat before = evalForm(f, values);
    f.broadcastTerms();
    ASSERT_EQ(f.terms.size(), 2u);
    EXPECT_EQ(f.terms[1].coef, 3.0);
    EXPECT_EQ(f.terms[1].var.shape(), MatrixShape(4, 1));
    // The repeat is done by the view, which lists element 14 four times.
    EXPECT_EQ(f.terms[1].var.elementIndices(), (std::vector<std::int64_t>{14, 14, 14, 14}));
    expectSameMat(evalForm(f, values), before, "scalar term");

    const ValuePtr b = dense(4, 1, 2);
    Linear g = of({LinTerm(Var(xm, IndexRangeList{{16, 28}}, 4, 3)), LinTerm(b)});
    g.broadcastTerms();
    ASSERT_EQ(g.terms[1].left->shape(), MatrixShape(4, 3));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g.terms[1].left->at(i, j), b->at(i, 0));
}

TEST_F(LinearProducts, ReducedProductTermsBroadcastWithoutLosingTheirOperands) {
    // a^T x is 1 x 1 on a 4 x 1 variable: repeating the variable would no
    // longer fit a^T.
    const ValuePtr a = dense(1, 4, 3);
    Linear f = of({LinTerm(a, x41), LinTerm(dense(4, 2, 4))}, 1);
    const Mat before = evalForm(f, values);
    f.broadcastTerms();
    expectSameMat(evalForm(f, values), before, "a^T x");
    // The value check would pass even if nothing had been broadcast, since evalForm spreads 1 x 1
    // terms itself. The shapes show that the reduced product became 4 x 2.
    for (const LinTerm& term : f.terms) {
        EXPECT_EQ(term.shape(), MatrixShape(4, 2));
        EXPECT_TRUE(term.isWellFormed());
    }
}

TEST_F(LinearProducts, ElementwiseProductOfTwoPlusTByAColumn) {
    const ValuePtr v = denseOf(3, 1, {1, -2, 4});
    Linear f = of({LinTerm(t)}, 2);
    // v .* (t + 2) is v t + 2 v, so the constant turns into a term worth (2, -4, 8) and the scalar
    // form takes the 3 x 1 shape of v.
    f.multiplyByValue(v, 1);
    EXPECT_EQ(f.constant, 0.0);
    EXPECT_EQ(f.shape(), MatrixShape(3, 1));
    const double tv = values.at(xm.key)[14];
    const Mat got = evalForm(f, values);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got(i, 0), v->at(i, 0) * tv + 2.0 * v->at(i, 0), 1e-12);
    EXPECT_EQ(f.kindSummary(), 1);
}

TEST_F(LinearProducts, ProductOfFormsWhenOneSideIsConstant) {
    const ValuePtr A = dense(2, 2, 5);
    Linear f = of({LinTerm(x22)}, 1);
    const Linear g = of({LinTerm(A)}, 2);
    const Mat want = combine(evalForm(f, values), 1, evalForm(g, values));
    f.multiplyByLinear(1, g);
    expectSameMat(evalForm(f, values), want, "(x + 1) .* (A + 2)");
    // A .* x + 2 x + A + 2: one variable term after the merge, one constant
    // matrix term and the constant 2.
    EXPECT_EQ(f.variables().size(), 1u);
    Linear h = of({LinTerm(x22)}, 1);
    const Linear k = of({LinTerm(y22)}, 1);
    // x .* y is quadratic and has no linear form, so the call must raise. The explicit catch gives
    // access to the location, and ADD_FAILURE covers a call that returns normally.
    try {
        h.multiplyByLinear(1, k);
        ADD_FAILURE() << "two variable factors were multiplied";
    } catch (const kp::OpMisMatchException& e) {
        EXPECT_EQ(e.location(), "Linear:1364");
    }
}

TEST_F(LinearProducts, CombineTermsKeepsEveryOperand) {
    const ValuePtr A = dense(2, 2, 6);
    // 2 x + 3 A x + 4 is (2 I + 3 A) x + 4, not 5 x + 4.
    const Linear f = of({LinTerm(2.0, x22), LinTerm(3.0, A, x22)}, 4);
    const Linear c = f.combineTerms();
    expectSameMat(evalForm(c, values), evalForm(f, values), "2 x + 3 A x + 4");
    EXPECT_EQ(c.constant, 4.0);
    ASSERT_EQ(c.variables().size(), 1u);
    // Bare terms alone fold into one coefficient.
    const Linear bare = of({LinTerm(2.0, x22), LinTerm(-0.5, x22)}, 1).combineTerms();
    ASSERT_EQ(bare.terms.size(), 1u);
    EXPECT_EQ(bare.terms[0].coef, 1.5);
    EXPECT_EQ(bare.constant, 1.0);
    // Several variables: the constant plus every coefficient value.
    const Var a(xm, IndexRangeList{{20, 21}});
    const Var b(xm, IndexRangeList{{21, 22}});
    // Unlike the single-variable folds above, this one drops the variables, so the result no
    // longer has the form's value: 4 + 2 + 3 = 9.
    const Linear nine = of({LinTerm(2.0, a), LinTerm(3.0, b)}, 4).combineTerms();
    EXPECT_TRUE(nine.terms.empty());
    EXPECT_EQ(nine.constant, 9.0);
}

TEST_F(LinearProducts, AffinePartsSplitCoefficientsFromOffsets) {
    const ValuePtr B = denseOf(2, 2, {1, 2, 3, 4});
    const Linear f = of({LinTerm(2.0, x22), LinTerm(B)}, 1);
    // The form is read as coefPart * x22 + offset. The 2 goes to the first part, B and the 1 to
    // the second, where the constant stays beside the B term.
    const auto [coefPart, offset] = kp::affineParts(f, x22);
    EXPECT_TRUE(coefPart.terms.empty());
    EXPECT_EQ(coefPart.constant, 2.0);
    ASSERT_EQ(offset.terms.size(), 1u);
    EXPECT_EQ(offset.constant, 1.0);
    const Mat o = evalForm(offset, values);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) EXPECT_EQ(o(i, j), B->at(i, j) + 1.0);
    const ValuePtr sum = f.coefficientSum();
    ASSERT_EQ(sum->shape(), MatrixShape(2, 2));
    // B is column-major, so B(1, 0) is 2; the constant 1 and the coefficient 2 bring the entry to
    // 5.
    EXPECT_EQ(sum->at(1, 0), 1.0 + 2.0 + 2.0);
}

TEST_F(LinearProducts, CoefficientMatrixAddsTheConstantOnTheDiagonalOfSquareForms) {
    struct Case {
        const char* name;
        Linear form;
        std::vector<double> want;  // column-major
    };
    // A scalar coefficient fills each position. In the square case the constant then joins the
    // diagonal only, 3 + 1 = 4; in the column case it joins each row, 1 + 2 = 3.
    const std::vector<Case> cases = {
        {"3 x + 1 (2 x 2)", of({LinTerm(3.0, x22)}, 1), {4, 3, 3, 4}},
        {"x + 2 (4 x 1)", of({LinTerm(x41)}, 2), {3, 3, 3, 3}},
        // Neither square nor one row or column: the constant is left out.
        {"x + 1 (3 x 2)", of({LinTerm(x32)}, 1), {1, 1, 1, 1, 1, 1}},
        {"constant only", of({}, 5), {5}},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<trelm::DenseMat<double>> m = c.form.toCoefficientMatrix();
        ASSERT_EQ(m->rows * m->cols, static_cast<int>(c.want.size())) << c.name;
        EXPECT_EQ(m->storage, c.want) << c.name;
    }
}

TEST_F(LinearProducts, CoefficientPatternsTileOverTheShape) {
    const ValuePtr L = denseOf(2, 1, {1, 5});
    const LinTerm term(2.0, L);
    // The buffer must hold rows * cols doubles, here 4 * 3. The 2 x 1 pattern repeats down and
    // across, so each column reads 2, 10, 2, 10.
    std::vector<double> data(12, 0.0);
    term.addCoefficientsTo(MatrixShape(4, 3), data.data());
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(data[static_cast<std::size_t>(i + 4 * j)], 2.0 * L->at(i % 2, 0));
    // Tiles that do not fit raise instead of writing past the data.
    std::vector<double> small(9, 0.0);
    const LinTerm wide(1.0, dense(2, 2, 7));
    EXPECT_EQ(kp::testing::raisedAt([&] { wide.addCoefficientsTo(MatrixShape(3, 3), small.data()); }), "Linear:2571");
    // Still all zero: 3 is not a multiple of 2, and that is detected before the first write.
    EXPECT_EQ(small, std::vector<double>(9, 0.0));
}

}  // namespace
