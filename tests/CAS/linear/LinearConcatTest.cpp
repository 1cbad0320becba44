// Joining, assembling, diagonals, element sums and coefficient rows of
// linear forms, each checked against a plain evaluation of the operands at
// random element values.
#include <gtest/gtest.h>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "LinearTestSupport.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace {

using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::MemoryRanges;
using kp::Var;
using kp::lintest::dense;
using kp::lintest::evalForm;
using kp::lintest::Mat;

// The views on x take disjoint slices, 0..1, 2..4, 5..13 and 14..19, and element(k) reads from 20
// on. With random values in each, a block that lands in the wrong place changes the evaluated
// result.
class FormTables : public ::testing::Test {
protected:
    Memory xm{"x", 40};
    Memory ym{"y", 10};
    // Reads both keys, so it must stay below xm and ym in declaration order.
    kp::lintest::Values values{{xm.key, kp::lintest::randomValues(40, 3)}, {ym.key, kp::lintest::randomValues(10, 4)}};
    Var x21{xm, IndexRangeList{{0, 2}}, 2, 1};
    Var y21{ym, IndexRangeList{{0, 2}}, 2, 1};
    Var x31{xm, IndexRangeList{{2, 5}}, 3, 1};
    Var x33{xm, IndexRangeList{{5, 14}}, 3, 3};
    Var x23{xm, IndexRangeList{{14, 20}}, 2, 3};
    // A 1 x 1 view, used as a scalar and, when added to a larger form, as a term broadcast to
    // every element.
    Var y11{ym, IndexRangeList{{5, 6}}};

    Mat eval(const Linear& f) const { return evalForm(f, values); }
    // A 1 x 1 form on one storage element of x, so that its place shows.
    Linear element(int k) const { return Linear(Var(xm, IndexRangeList{{20u + k, 21u + k}})); }
    double xAt(int k) const { return values.at(xm.key)[static_cast<std::size_t>(k)]; }
};

TEST_F(FormTables, SideBySideAndStackedFormsHoldTheirOperandsInPlace) {
    // Only a carries a constant part. If joining spread it over the whole result, the rows or
    // columns that belong to b would be off by 1 or -2.
    const Linear a = Linear(x21).addConstantValue(kp::lintest::denseOf(2, 1, {1.0, -2.0}));
    const Linear b(y21);
    const Mat ea = eval(a), eb = eval(b);

    // The second argument is the axis: 1 puts the operands side by side, 0 stacks them.
    const Linear side({a, b}, 1);
    ASSERT_EQ(side.rows(), 2);
    ASSERT_EQ(side.cols(), 2);
    const Mat es = eval(side);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(es(i, 0), ea(i, 0), 1e-12);
        EXPECT_NEAR(es(i, 1), eb(i, 0), 1e-12);
    }

    // The same form may be passed twice. Its second copy must get rows 4 and 5 and not be merged
    // with the first, which keeps rows 0 and 1.
    const Linear stacked({a, b, a}, 0);
    ASSERT_EQ(stacked.rows(), 6);
    ASSERT_EQ(stacked.cols(), 1);
    const Mat et = eval(stacked);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(et(i, 0), ea(i, 0), 1e-12);
        EXPECT_NEAR(et(i + 2, 0), eb(i, 0), 1e-12);
        EXPECT_NEAR(et(i + 4, 0), ea(i, 0), 1e-12);
    }
}

TEST_F(FormTables, JoiningOneFormCopiesItAndNoFormsGiveTheEmptyForm) {
    // The operand has a matrix constant besides its variable, so the copy has to carry both parts.
    const Linear a = Linear(x33).addScaledValue(2.0, dense(3, 3, 8));
    const Linear one({a}, 1);
    EXPECT_TRUE(one.equals(a));
    // No operands leave no shape to derive, so the result is the 1 x 1 form without terms and not
    // an error.
    const Linear none(std::vector<Linear>{}, 0);
    EXPECT_TRUE(none.terms.empty());
    EXPECT_EQ(none.constant, 0.0);
    EXPECT_EQ(none.rows(), 1);
    EXPECT_EQ(none.cols(), 1);
}

TEST_F(FormTables, JoiningFormsOfDifferentOtherDimensionRaises) {
    // Side by side needs equal rows, stacked equal columns.
    EXPECT_THROW(Linear({Linear(x21), Linear(x31)}, 1), kp::DimConsistentException);
    EXPECT_THROW(Linear({Linear(x21), Linear(x23)}, 0), kp::DimConsistentException);
    EXPECT_THROW(Linear({Linear(x33), Linear(x23)}, 1), kp::DimConsistentException);
    // A 3 x 3 form over a 2 x 3 form is accepted because both have three columns. The lower
    // operand is a sum of two terms and still counts as one 2 x 3 form.
    EXPECT_NO_THROW(Linear({Linear(x33), Linear(x23).addTerm(LinTerm(1.0, dense(2, 3, 1)))}, 0));
}

TEST_F(FormTables, ReshapePlacesElementFormsRowByRowOrColumnByColumn) {
    struct Case {
        bool columnMajor;
        // By rows, form k goes to (k / 3, k % 3); by columns, to (k % 2, k / 2). Form 3 thus lands
        // at (1, 0) or at (1, 1).
        int at[6][2];  // (row, col) of element form k
    };
    const Case cases[] = {
        {false, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}},
        {true, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}},
    };
    std::vector<Linear> forms;
    // Form k reads storage 20 + k alone, so the value found at a place identifies the form that
    // was put there.
    for (int k = 0; k < 6; ++k) forms.push_back(element(k));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columnMajor);
        const Linear f = kp::reshapeLinear(forms, 2, 3, c.columnMajor);
        ASSERT_EQ(f.rows(), 2);
        ASSERT_EQ(f.cols(), 3);
        const Mat e = eval(f);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(e(c.at[k][0], c.at[k][1]), xAt(20 + k), 1e-12) << k;
    }
}

TEST_F(FormTables, ReshapeRefusesAWrongCountOrANonScalarElement) {
    // Five forms cannot fill a 2 x 3 result. Adding a sixth makes the count right, but that one is
    // 2 x 1, so the second call fails on the element's shape alone.
    std::vector<Linear> forms;
    for (int k = 0; k < 5; ++k) forms.push_back(element(k));
    EXPECT_THROW(kp::reshapeLinear(forms, 2, 3, false), kp::DimConsistentException);
    forms.push_back(Linear(x21));
    EXPECT_THROW(kp::reshapeLinear(forms, 2, 3, true), kp::DimConsistentException);
}

TEST_F(FormTables, DiagonalsOfVectorsAndSquareFormsMatchTheElements) {
    struct Case {
        const char* name;
        Linear form;
        bool fromVector;  // result n x n from a vector, else n x 1 from a square
    };
    // The three ways a scalar part enters are the constant field, a broadcast variable and a full
    // matrix term. In the vector cases a broadcast part must reach the diagonal only: x + 1 has
    // zeros, not ones, off the diagonal.
    Linear xPlus1(x31);
    xPlus1.constant = 1.0;
    Linear XPlus2(x33);
    XPlus2.constant = 2.0;
    Linear xPlusY(x31);
    xPlusY.addVarTerm(1.0, y11);
    const Case cases[] = {
        {"x", Linear(x31), true},
        {"x^T", Linear(Var(xm, IndexRangeList{{2, 5}}, 1, 3)), true},
        {"x + 1", xPlus1, true},
        {"x + y broadcast", xPlusY, true},
        {"L x", Linear(std::vector<LinTerm>{LinTerm(1.0, dense(3, 3, 5), x31)}), true},
        {"X", Linear(x33), false},
        {"X + 2", XPlus2, false},
        {"L X + y broadcast", Linear(std::vector<LinTerm>{LinTerm(1.0, dense(3, 3, 6), x33), LinTerm(2.0, y11)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat src = eval(c.form);
        const Linear d = c.form.diag();
        const Mat got = eval(d);
        // The length of a vector in either orientation, and the side of a square form.
        const int n = std::max(src.rows, src.cols);
        if (c.fromVector) {
            ASSERT_EQ(got.rows, n);
            ASSERT_EQ(got.cols, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // A 1 x n source keeps its elements along the row, an n x 1 source down the
                    // column. Each off-diagonal place is expected to be zero.
                    const double want = i == j ? (src.rows == 1 ? src(0, i) : src(i, 0)) : 0.0;
                    EXPECT_NEAR(got(i, j), want, 1e-12) << i << "," << j;
                }
        } else {
            ASSERT_EQ(got.rows, n);
            ASSERT_EQ(got.cols, 1);
            for (int i = 0; i < n; ++i) EXPECT_NEAR(got(i, 0), src(i, i), 1e-12) << i;
        }
    }
}

TEST_F(FormTables, DiagonalOfAScalarIsACopyAndOfAWideMatrixRaises) {
    // A 1 x 1 form is both a vector and a square, and either reading gives the form back with its
    // constant.
    Linear s(y11);
    s.constant = 3.0;
    EXPECT_TRUE(s.diag().equals(s));
    // A 2 x 3 form is neither a vector nor square, so there is no diagonal to build or to read.
    EXPECT_THROW(Linear(x23).diag(), kp::DimConsistentException);
}

TEST_F(FormTables, ElementSumAddsEveryElementAndTheBroadcastParts) {
    Linear X1(x23);
    X1.constant = 1.0;
    const Linear s = X1.sumElements();
    EXPECT_EQ(s.rows(), 1);
    EXPECT_EQ(s.cols(), 1);
    // The constant applies to each of the 2 x 3 elements, so it counts six times: 6 * 1 = 6.
    EXPECT_DOUBLE_EQ(s.constant, 6.0);
    ASSERT_EQ(s.terms.size(), 1u);
    const kp::LinearCoefTable t = s.toTriplets();
    // Only the entries on x are counted, because the table also lists the constant. Each of the
    // six storage elements must appear once, with weight 1.
    int onX = 0;
    for (const kp::LinearCoefEntry& e : t.entries)
        if (e.memory == xm) {
            EXPECT_EQ(e.value, 1.0);
            ++onX;
        }
    EXPECT_EQ(onX, 6);

    // The second form checks that a broadcast variable is counted per element: -3 y over 2 x 3
    // elements sums to -18 y. The third adds a constant that is a whole matrix.
    const std::vector<Linear> forms = {
        X1,
        Linear(std::vector<LinTerm>{LinTerm(1.0, dense(2, 2, 7), x23), LinTerm(-3.0, y11)}),
        Linear(std::vector<LinTerm>{LinTerm(2.0, dense(3, 3, 9)), LinTerm(1.0, x33)}),
    };
    for (const Linear& f : forms) {
        const Mat e = eval(f);
        double want = 0.0;
        for (double v : e.a) want += v;
        EXPECT_NEAR(eval(f.sumElements())(0, 0), want, 1e-10);
    }
}

TEST_F(FormTables, CoefficientRowPlacesAScalarVariableAtItsLayoutPosition) {
    // Columns are numbered through the layout in order. The five elements of y take 0..4, so
    // storage 30 of x, first in the next range, gets column 5.
    const std::vector<MemoryRanges> layout = {{ym, IndexRangeList{{0, 5}}}, {xm, IndexRangeList{{30, 31}}}};
    const Linear f(std::vector<LinTerm>{LinTerm(2.0, Var(xm, IndexRangeList{{30, 31}}))});
    std::vector<int> cols;
    std::vector<double> vals;
    f.appendMatrixTriplets(layout, cols, vals);
    // With a zero constant nothing is appended beyond the coefficient itself.
    EXPECT_EQ(cols, std::vector<int>{5});
    EXPECT_EQ(vals, std::vector<double>{2.0});
}

TEST_F(FormTables, CoefficientRowOfEveryTermKindReproducesTheFormValue) {
    // Layout: y's ten elements, then x's forty; position p holds layoutValue[p].
    const std::vector<MemoryRanges> layout = {{ym, IndexRangeList{{0, 10}}}, {xm, IndexRangeList{{0, 40}}}};
    // Joined in the same order as the layout, so storage k of y is at position k and storage k of
    // x at 10 + k.
    std::vector<double> layoutValue(values.at(ym.key));
    layoutValue.insert(layoutValue.end(), values.at(xm.key).begin(), values.at(xm.key).end());
    const Var xRow(xm, IndexRangeList{{2, 5}}, 1, 3);
    struct Case {
        const char* name;
        LinTerm term;
    };
    // Each term comes out 1 x 1, since one call yields one row of coefficients. The factors are
    // sized for that, for example (1 x 2)(2 x 3)(3 x 1).
    const Case cases[] = {
        {"c x", LinTerm(-1.5, y11)},
        {"c L x", LinTerm(2.0, dense(1, 3, 21), x31)},
        {"c x R", LinTerm(0.5, nullptr, 0, xRow, 0, dense(3, 1, 22))},
        {"c L X R", LinTerm(3.0, dense(1, 2, 23), 0, x23, 0, dense(3, 1, 24))},
        {"c <L, X>", LinTerm(-2.0, dense(3, 3, 25), 2, x33, 0, nullptr)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Linear f(std::vector<LinTerm>{c.term});
        f.constant = 0.75;
        ASSERT_EQ(f.rows(), 1);
        ASSERT_EQ(f.cols(), 1);
        // Marker values that must survive, which shows that a caller can collect several rows in
        // the same two vectors.
        std::vector<int> cols{99};
        std::vector<double> vals{-9.0};
        f.appendMatrixTriplets(layout, cols, vals);
        ASSERT_EQ(cols.size(), vals.size());
        ASSERT_GE(cols.size(), 3u);
        EXPECT_EQ(cols.front(), 99);  // appended, not replaced
        // A nonzero constant is appended last under column -1, which is no layout position. Code
        // that uses the columns as indices must handle this entry first.
        EXPECT_EQ(cols.back(), -1);
        EXPECT_EQ(vals.back(), 0.75);
        double sum = 0.0;
        // Skips the marker at the front and the constant at the back. What remains is the
        // coefficient row, and its product with the layout values plus 0.75 must give the form's
        // value.
        for (std::size_t k = 1; k + 1 < cols.size(); ++k) {
            ASSERT_GE(cols[k], 0);
            sum += vals[k] * layoutValue.at(static_cast<std::size_t>(cols[k]));
        }
        EXPECT_NEAR(sum + 0.75, eval(f)(0, 0), 1e-10);
    }
}

}  // namespace
