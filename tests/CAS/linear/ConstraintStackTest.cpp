// Stacked forms and constraints, and the equalities generated from matrix
// variables: worked examples, and the stacked value checked block by block
// against the separate forms evaluated by reference loops at random points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/ConstraintStack.h"
#include "LinearTestSupport.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace {

using kp::Constraint;
using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::ValuePtr;
using kp::Value;
using kp::Var;
using kp::lintest::dense;
using kp::lintest::evalForm;
using kp::lintest::Mat;
using kp::lintest::ofValue;

constexpr double kInf = std::numeric_limits<double>::infinity();

class StackedForms : public kp::lintest::FormFixture {
protected:
    // The second block is added in the constructor body because ym is a member of this class and
    // does not exist yet while the base class is being constructed.
    StackedForms() : FormFixture(40, 31) { addBlock(ym, 10, 32); }

    Memory ym{"y", 10};
    // Ranges are half open: {0, 1} is element 0 alone and {2, 5} is three elements. The five views
    // on xm do not overlap, so stacking must treat them as separate variables although they share
    // one memory.
    Var x1{xm, IndexRangeList{{0, 1}}};
    Var x2{xm, IndexRangeList{{1, 2}}};
    Var c3{xm, IndexRangeList{{2, 5}}};       // 3 x 1
    Var x32{xm, IndexRangeList{{5, 11}}, 3, 2};
    Var x22{xm, IndexRangeList{{11, 15}}, 2, 2};
    Var y2{ym, IndexRangeList{{0, 2}}};       // 2 x 1
    Var y22{ym, IndexRangeList{{2, 6}}, 2, 2};
    // Copies the same values that evalForm reads, so a violation and a reference value computed in
    // one test refer to the same point.
    kp::VectorValueMap point() const { return {{xm, values.at(xm.key)}, {ym, values.at(ym.key)}}; }

    // The coefficient matrix of the one term on x, as a reference matrix.
    static Mat coefficientOn(const Linear& f, const Var& x) {
        // Returns the first match, so it suits forms with one term per variable. The coefficient
        // is read through coefficientValue(), which lets the checks compare complete factors such
        // as 2.0 without looking into coef separately.
        for (const LinTerm& t : f.terms)
            if (t.hasVar() && t.var == x) return ofValue(*t.coefficientValue());
        ADD_FAILURE() << "no term on " << x.toString();
        return Mat{};
    }
    static void expectColumn(const Mat& m, const std::vector<double>& want) {
        ASSERT_EQ(m.rows, static_cast<int>(want.size()));
        ASSERT_EQ(m.cols, 1);
        for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m(static_cast<int>(i), 0), want[i]) << i;
    }
    // A 1 x 1 bound is repeated for each row. The caller can then compare bounds row by row
    // whether or not stacking has folded equal ones into a scalar.
    static std::vector<double> elementsOf(const Value& v, int rows) {
        std::vector<double> e;
        for (int i = 0; i < rows; ++i) e.push_back(v.rows == 1 && v.cols == 1 ? v.at(0, 0) : v.at(i, 0));
        return e;
    }
};

TEST_F(StackedForms, TwoScalarConstraintsStackIntoOneTwoRowConstraint) {
    // The second argument gives the sense: 1 is an upper bound, 0 an equality, 2 a lower bound.
    // The rows are x1 + 2 x2 <= 3 and 4 x2 == 5, so x1 gets the column (1, 0), x2 gets (2, 4), and
    // the first row's missing lower side becomes -inf.
    const Constraint upper(of({LinTerm(x1), LinTerm(2.0, x2)}), 1, 3.0);
    const Constraint equal(of({LinTerm(4.0, x2)}), 0, 5.0);
    const Constraint s = kp::stackConstraints({upper, equal});
    ASSERT_EQ(s.rows(), 2);
    ASSERT_EQ(s.cols(), 1);
    ASSERT_EQ(s.form.terms.size(), 2u);
    expectColumn(coefficientOn(s.form, x1), {1.0, 0.0});
    expectColumn(coefficientOn(s.form, x2), {2.0, 4.0});
    EXPECT_EQ(elementsOf(*s.lo, 2), (std::vector<double>{-kInf, 5.0}));
    EXPECT_EQ(elementsOf(*s.hi, 2), (std::vector<double>{3.0, 5.0}));
}

TEST_F(StackedForms, FormsWithoutASharedVariableGetZeroBlocks) {
    // Three rows from c3 and two from the product make five. Each term spans all five, so c3 needs
    // zeros in rows 3 and 4, and y2 needs them in rows 0 to 2.
    const Linear s({Linear(c3), of({LinTerm(dense(2, 2, 1), y2)})});
    ASSERT_EQ(s.rows(), 5);
    ASSERT_EQ(s.terms.size(), 2u);
    const Mat onC = coefficientOn(s, c3), onY = coefficientOn(s, y2);
    ASSERT_EQ(onC.rows, 5);
    ASSERT_EQ(onC.cols, 3);
    ASSERT_EQ(onY.rows, 5);
    ASSERT_EQ(onY.cols, 2);
    for (int j = 0; j < 3; ++j)
        for (int i = 3; i < 5; ++i) EXPECT_EQ(onC(i, j), 0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(onY(i, j), 0.0);
}

TEST_F(StackedForms, ConstantPartsBecomeOneLeadingVariableLessColumn) {
    // The forms are x1 + 3 and x2. The 3 belongs to the first row alone, so it has to become the
    // column (3, 0); kept as the scalar constant of the stacked form it would be added to the
    // second row too.
    const Linear withConstant({of({LinTerm(x1)}, 3.0), Linear(x2)});
    ASSERT_EQ(withConstant.terms.size(), 3u);
    EXPECT_FALSE(withConstant.terms[0].hasVar());
    expectColumn(ofValue(*withConstant.terms[0].coefficientValue()), {3.0, 0.0});
    EXPECT_EQ(withConstant.constant, 0.0);
    expectColumn(coefficientOn(withConstant, x1), {1.0, 0.0});
    expectColumn(coefficientOn(withConstant, x2), {0.0, 1.0});

    // With no constant in either form, no zero column may be added: exactly the two variable terms
    // remain.
    const Linear without({Linear(x1), Linear(x2)});
    ASSERT_EQ(without.terms.size(), 2u);
    for (const LinTerm& t : without.terms) EXPECT_TRUE(t.hasVar());
}

TEST_F(StackedForms, OneFormIsCopiedAndTwoTermsOnOneVariableStayTwoStackedTerms) {
    const Linear f = of({LinTerm(dense(3, 3, 2), c3)}, 1.5);
    // A single form keeps its scalar constant 1.5 instead of getting a constant column. The vector
    // type is spelled out because Linear({f}) could also be read as a copy of f.
    EXPECT_TRUE(Linear(std::vector<Linear>{f}).equals(f));

    // The second term on x1 is handled in a pass of its own.
    const double d = dense(1, 1, 3)->at(0, 0);
    const Linear twice({of({LinTerm(x1), LinTerm(d, x1)}), Linear(x2)});
    int onX1 = 0;
    // Adds 1 for each term on x1. The short-circuit keeps var from being compared on a term that
    // has none.
    for (const LinTerm& t : twice.terms) onX1 += t.hasVar() && t.var == x1;
    EXPECT_EQ(onX1, 2);
    const std::vector<double>& e = values.at(xm.key);
    // The first row is x1 + d x1, so both terms must contribute: with x1 = 2 and d = 0.5 it would
    // be 3. The second row is x2 alone.
    kp::lintest::expectSameMat(evalForm(twice, values), Mat{2, 1, {e[0] * (1.0 + d), e[1]}}, "two terms on x1");
}

// Every stacked form, whatever its terms' kinds, has the value of the
// separate forms one below the other.
TEST_F(StackedForms, StackedValueIsTheSeparateValuesOneBelowTheOther) {
    struct Case {
        std::string name;
        std::vector<Linear> forms;
    };
    // In the first group, 2 x1 has one element but counts in all three rows of its form, so its
    // stacked coefficient has to repeat the 2. In the last group the forms are 3, 1 and 2 rows
    // high, and the third has no variable at all.
    const std::vector<Case> cases = {
        {"columns with constants and broadcast scalars",
         {of({LinTerm(dense(3, 3, 4), c3), LinTerm(2.0, x1)}, 1.0), of({LinTerm(dense(2, 3, 5), c3), LinTerm(dense(2, 2, 6), y2)}),
          of({LinTerm(-1.0, x2)}, 2.0)}},
        {"matrix variables", {of({LinTerm(x32), LinTerm(dense(3, 1, 7))}), of({LinTerm(dense(2, 3, 8), x32), LinTerm(y22)}),
                              of({LinTerm(dense(2, 2, 9), x22), LinTerm(3.0, y22)}, -1.0)}},
        {"element-wise and inner products",
         {of({LinTerm(1.0, dense(3, 1, 10), 1, c3, 0, nullptr)}), of({LinTerm(1.0, dense(3, 1, 11), 2, c3, 0, nullptr), LinTerm(x1)}),
          of({LinTerm(dense(2, 1, 12))})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Linear s(c.forms);
        ASSERT_TRUE(s.isWellFormed());
        const Mat got = evalForm(s, values);
        // The first row of the current block in the stacked value. It grows by each form's height,
        // so after the loop it equals the total, which the final check uses to rule out extra
        // rows.
        int row = 0;
        for (const Linear& f : c.forms) {
            const Mat want = evalForm(f, values);
            ASSERT_EQ(got.cols, want.cols);
            for (int j = 0; j < want.cols; ++j)
                for (int i = 0; i < want.rows; ++i) EXPECT_NEAR(got(row + i, j), want(i, j), 1e-10) << row + i << "," << j;
            row += want.rows;
        }
        EXPECT_EQ(got.rows, row);
    }
}

TEST_F(StackedForms, FormsThatCannotBeStackedRaise) {
    // Rows of different widths, and a right product on a matrix variable,
    // have no row-block form.
    EXPECT_THROW(Linear({Linear(x32), Linear(c3)}), kp::DimConsistentException);
    // Both forms are 2 x 2, so the widths agree and the raise comes from the right factor. Row
    // blocks are gathered in a factor to the left of the variable, where a factor on the right has
    // no place.
    EXPECT_THROW(Linear({of({LinTerm(1.0, nullptr, 0, x22, 0, dense(2, 2, 13))}), Linear(y22)}), kp::DimConsistentException);
    // An empty list has no shape to give the result, so it raises instead of returning an empty
    // constraint.
    EXPECT_THROW((void)kp::stackConstraints({}), kp::DimConsistentException);
}

TEST_F(StackedForms, StackedConstraintViolationIsTheSeparateViolationsInOrder) {
    const std::vector<Constraint> cs = {
        Constraint(-1.0, of({LinTerm(dense(3, 3, 14), c3)}, 0.5), 1.0),
        Constraint(of({LinTerm(2.0, x1), LinTerm(-1.0, x2)}), 2, 0.25),
        Constraint(of({LinTerm(dense(2, 3, 15), c3), LinTerm(y2)}), 0, -0.5),
    };
    const Constraint s = kp::stackConstraints(cs);
    // The scalar map stays empty because both memories hold several elements, even though x1 and
    // x2 view just one each.
    const std::vector<double> got = s.violation({}, point());
    // The three constraints have 3, 1 and 2 rows, so the list holds six values in stacking order.
    // It mixes a ranged, a lower bound and an equality constraint.
    std::vector<double> want;
    for (const Constraint& c : cs)
        for (double v : c.violation({}, point())) want.push_back(v);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-10) << k;
}

TEST_F(StackedForms, BoundsWiderThanTheFormStayInLineWithItsRows) {
    // A one-element form under two-row bounds counts as two rows.
    const Constraint wide(dense(2, 1, 16), Linear(x1), kp::lintest::denseOf(2, 1, {10.0, 10.0}));
    const Constraint s = kp::stackConstraints({wide, Constraint(0.0, Linear(x2), 1.0)});
    ASSERT_EQ(s.rows(), 3);
    // The form must be widened to the two rows of its bounds before stacking, giving 2 + 1 = 3.
    // Otherwise x2 would land in row 1, against the second bound of the first constraint.
    ASSERT_EQ(s.form.rows(), 3);
    const Mat f = evalForm(s.form, values);
    EXPECT_NEAR(f(0, 0), values.at(xm.key)[0], 1e-12);
    EXPECT_NEAR(f(1, 0), values.at(xm.key)[0], 1e-12);
    EXPECT_NEAR(f(2, 0), values.at(xm.key)[1], 1e-12);
}

TEST_F(StackedForms, UniformStackedBoundsBecomeScalarsAgain) {
    // One row and three rows share the upper bound 3 and have no lower bound. As all four stacked
    // entries agree on each side, both bounds are expected back as 1 x 1 values.
    const Constraint s = kp::stackConstraints({Constraint(of({LinTerm(x1)}), 1, 3.0), Constraint(of({LinTerm(c3)}), 1, 3.0)});
    ASSERT_EQ(s.rows(), 4);
    EXPECT_EQ(s.hi->rows * s.hi->cols, 1);
    EXPECT_EQ(s.hi->at(0, 0), 3.0);
    EXPECT_EQ(s.lo->rows * s.lo->cols, 1);
    EXPECT_EQ(s.lo->at(0, 0), -kInf);
}

TEST_F(StackedForms, ConstantsOfTheFormsEndInTheBounds) {
    // Raw constraints still holding constants: 1 + x1 <= 4 and
    // 2 + c3 in [0, 5].
    const std::vector<Constraint> cs = {
        Constraint(kp::makeCheckedScalarValue(-kInf), of({LinTerm(x1)}, 1.0), kp::makeCheckedScalarValue(4.0)),
        Constraint(kp::makeCheckedScalarValue(0.0), of({LinTerm(c3)}, 2.0), kp::makeCheckedScalarValue(5.0)),
    };
    // The constants move across to x1 <= 3 and c3 in [-2, 3], so the stacked lower bound is (-inf,
    // -2, -2, -2) and the upper is 3 throughout. A bound of -inf is unchanged by the shift.
    const Constraint s = kp::stackConstraints(cs);
    for (const LinTerm& t : s.form.terms) EXPECT_TRUE(t.hasVar());
    EXPECT_EQ(s.form.constant, 0.0);
    // The violations of cs are taken with their constants still in the forms. Agreement shows that
    // form and bounds moved by the same amount.
    const std::vector<double> got = s.violation({}, point());
    std::vector<double> want;
    for (const Constraint& c : cs)
        for (double v : c.violation({}, point())) want.push_back(v);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-10) << k;
}

TEST_F(StackedForms, OneConstraintComesBackNormalised) {
    // 1 <= 2 x1 + 1 <= 7 becomes 0 <= 2 x1 <= 6. A single constraint is normalised too, so callers
    // need not treat a list of one specially.
    const Constraint one(kp::makeCheckedScalarValue(1.0), of({LinTerm(2.0, x1)}, 1.0), kp::makeCheckedScalarValue(7.0));
    const Constraint s = kp::stackConstraints({one});
    EXPECT_EQ(s.form.constant, 0.0);
    EXPECT_EQ(s.lo->at(0, 0), 0.0);
    EXPECT_EQ(s.hi->at(0, 0), 6.0);
    EXPECT_EQ(one.form.constant, 1.0);  // the source keeps its form
}

TEST_F(StackedForms, OffDiagonalZerosComeRowByRow) {
    const std::vector<Constraint> got = kp::makeOffDiagonalZeroConstraints(Var(xm, IndexRangeList{{20, 29}}, 3, 3));
    // The expected order goes along the rows, not down the columns: (0, 1) comes before (1, 0).
    // Code that pairs the result with elements by position depends on this.
    const int order[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    const Var X(xm, IndexRangeList{{20, 29}}, 3, 3);
    ASSERT_EQ(got.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        const Constraint& c = got[static_cast<std::size_t>(k)];
        ASSERT_EQ(c.form.terms.size(), 1u) << k;
        EXPECT_EQ(c.form.terms[0].coef, 1.0);
        EXPECT_TRUE(c.form.terms[0].var == X.getAt(order[k][0], order[k][1])) << k;
        EXPECT_TRUE(c.isEquality());
        EXPECT_EQ(c.hi->at(0, 0), 0.0);
    }
    // A 1 x 1 variable has no element off its diagonal, so the answer is an empty list and no
    // exception.
    EXPECT_TRUE(kp::makeOffDiagonalZeroConstraints(x1).empty());
}

TEST_F(StackedForms, SymmetryEqualitiesComeBelowTheDiagonalInOrder) {
    const Var X(xm, IndexRangeList{{20, 29}}, 3, 3);
    const std::vector<Constraint> got = kp::makeSymmetryConstraints(X);
    // Only pairs with i > j appear, so each pair of mirrored elements is tied once. A 3 x 3
    // variable needs 3 * 2 / 2 = 3 equalities.
    const int order[3][2] = {{1, 0}, {2, 0}, {2, 1}};
    ASSERT_EQ(got.size(), 3u);
    const Mat x = kp::lintest::ofVar(X, values);
    for (int k = 0; k < 3; ++k) {
        const int i = order[k][0], j = order[k][1];
        const Constraint& c = got[static_cast<std::size_t>(k)];
        EXPECT_TRUE(c.isEquality());
        EXPECT_EQ(c.lo->at(0, 0), 0.0);
        // Fixes the sign as well: the element below the diagonal minus its mirror. For x(1, 0) =
        // 0.7 and x(0, 1) = 0.2 the form is 0.5, not -0.5.
        EXPECT_NEAR(evalForm(c.form, values).a[0], x(i, j) - x(j, i), 1e-12) << k;
        // For an equality with zero the violation is the absolute value of the form, so the sign
        // checked above no longer matters here.
        const std::vector<double> viol = c.violation({}, point());
        EXPECT_NEAR(viol[0], std::abs(x(i, j) - x(j, i)), 1e-12) << k;
    }
    EXPECT_TRUE(kp::makeSymmetryConstraints(x1).empty());
    // Sixteen elements viewed as 4 x 4 give 4 * 3 / 2 = 6 pairs.
    EXPECT_EQ(kp::makeSymmetryConstraints(Var(xm, IndexRangeList{{20, 36}}, 4, 4)).size(), 6u);
}

}  // namespace
