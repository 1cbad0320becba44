// Every operation that rewrites a linear form keeps its value: each form of
// a table is evaluated on random variable values (plain, transposed, sliced
// and broadcast variables) before and after the operation, by reference
// loops that do not use the code under test.
#include <gtest/gtest.h>

#include <functional>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/linear/LinearCoefTable.h"
#include "matrices/DiagMatrix.h"
#include "matrices/OneValueMatrix.h"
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
using kp::lintest::evalForm;
using kp::lintest::expectSameMat;
using kp::lintest::Mat;

// The name is more than a label for failures: the broadcast test compares it with "scalar form" to
// skip that case, so renaming the case also means changing that check.
struct Case {
    std::string name;
    Linear form;
};

class LinearRewrite : public kp::lintest::FormFixture {
protected:
    // The block is added in the body, not passed to the base, because ym is built only after the
    // base constructor has finished. The 10 here repeats the size of ym and the length of y.
    LinearRewrite() : FormFixture(40, 3) { addBlock(ym, 10, 4); }

    Memory ym{"y", 10};

    // Ranges are half open and elements run down the columns: {0, 12} holds 4 * 3 = 12 elements,
    // and row 1 sits at 1, 5 and 9. The variables from x43 to t, and the one in x43T(), take
    // disjoint parts of storage 0..39, so two terms share elements only where a case repeats a
    // variable or takes a slice or transpose of it.
    Var x43{xm, IndexRangeList{{0, 12}}, 4, 3};
    Var x33{xm, IndexRangeList{{12, 21}}, 3, 3};
    Var c3{xm, IndexRangeList{{21, 24}}};
    Var c3b{xm, IndexRangeList{{24, 27}}};
    Var t{xm, IndexRangeList{{27, 28}}};
    Var y{ym};  // 10 x 1
    // 4 x 3 over storage 28..39 stored as 3 x 4 and transposed.
    Var x43T() const {
        Var v(xm, IndexRangeList{{28, 40}}, 3, 4);
        v.view->transpose();
        return v;
    }
    // Covers the same nine elements, 12..20, as x33, so a form holding both reads one storage
    // range through two different views.
    Var x33T() const {
        Var v = x33;
        v.view->transpose();
        return v;
    }

    // Row 1 of x43 (storage 1, 5, 9) turned into a 3 x 1 column view.
    Var rowAsColumn() const {
        // The row is 1 x 3. As a 3 x 1 view it can stand to the right of a 4 x 3 value and give a
        // 4 x 1 term.
        Var r = x43.rowAt(1);
        r.view->transpose();
        return r;
    }

    // Builds the table anew on each call, so a test may rewrite its forms without affecting the
    // next loop. The terms of a form agree in shape, or are 1 x 1 and spread over it. In a term
    // with a left value, the code between value and variable selects the product: 0 is the matrix
    // product, 1 the elementwise one, and 2 reduces two operands of equal shape to one number.
    std::vector<Case> cases() const {
        std::vector<Case> cs;
        // Three like terms with a net coefficient of 1 + 1 - 0.5 = 1.5, beside a constant matrix
        // and a constant number.
        cs.push_back({"x + x - 0.5 x + B + 3", of({LinTerm(x43), LinTerm(x43), LinTerm(-0.5, x43), LinTerm(dense(4, 3, 1))}, 3)});
        // The same variable multiplied from the left by a 4 x 4 value, bare, and multiplied from
        // the right by a 3 x 3 value; the three results are 4 x 3.
        cs.push_back({"A x + x + x R + 2", of({LinTerm(dense(4, 4, 2), x43), LinTerm(x43),
                                              LinTerm(1.0, nullptr, 0, x43, 0, dense(3, 3, 3))}, 2)});
        cs.push_back({"transposed x^T + L .* x^T + x", of({LinTerm(x43T()), LinTerm(1.0, dense(4, 3, 5), 1, x43T(), 0, nullptr),
                                                          LinTerm(2.0, x43)}, -1)});
        // The variable t occurs twice, once as a bare 1 x 1 term in a 4 x 1 form and once already
        // broadcast to 4 x 1.
        cs.push_back({"sliced and broadcast columns", of({LinTerm(x43.colAt(1)), LinTerm(2.0, t), LinTerm(dense(4, 1, 6)),
                                                         LinTerm(t.broadcastTo(MatrixShape(4, 1))),
                                                         LinTerm(1.5, dense(4, 3, 7), rowAsColumn())}, 0.5)});
        // Each term comes down to 1 x 1, for instance a 1 x 3 value times the 3 x 1 column c3.
        cs.push_back({"scalar form", of({LinTerm(t), LinTerm(3.0, t), LinTerm(1.0, dense(4, 3, 8), 2, x43, 0, nullptr),
                                        LinTerm(dense(1, 3, 9), c3), LinTerm(kp::makeScalarValue(2.0))}, 2)});
        // The one square form larger than 1 x 1, which makes it the main case for trace().
        cs.push_back({"square with transposes", of({LinTerm(x33), LinTerm(x33T()), LinTerm(-1.0, dense(3, 3, 10), x33),
                                                   LinTerm(1.0, dense(3, 3, 11), 0, x33T(), 0, dense(3, 3, 12))}, 2)});
        // The terms cancel completely, yet the form has to remain a 3 x 1 zero.
        cs.push_back({"2 c - 2 c", of({LinTerm(2.0, c3), LinTerm(-2.0, c3)})});
        // c3 and c3b are separate ranges of xm while y lives in ym, so the form spans two storage
        // blocks.
        cs.push_back({"columns on two blocks", of({LinTerm(dense(3, 3, 13), c3), LinTerm(2.0, c3b),
                                                  LinTerm(dense(3, 10, 14), y), LinTerm(dense(3, 1, 15))}, 1)});
        return cs;
    }

    // Applies op to a fresh copy of each form and compares values. The value is taken before op
    // runs because op changes the form in place and may even replace it.
    void expectKeepsValue(const std::function<void(Linear&)>& op) const {
        for (Case c : cases()) {
            SCOPED_TRACE(c.name);
            const Mat before = evalForm(c.form, values);
            op(c.form);
            expectSameMat(evalForm(c.form, values), before, c.name);
        }
    }
};

TEST_F(LinearRewrite, SimplifyKeepsTheValueAndTheShape) {
    expectKeepsValue([](Linear& f) { f.simplify(); });
    for (Case c : cases()) {
        // Read before simplifying, since a form whose terms cancel, such as 2 c - 2 c, must still
        // report 3 x 1 afterwards.
        const MatrixShape s = c.form.shape();
        c.form.simplify();
        EXPECT_EQ(c.form.shape(), s) << c.name;
        EXPECT_TRUE(c.form.isWellFormed()) << c.name;
    }
}

TEST_F(LinearRewrite, MergingAndDroppingKeepTheValue) {
    expectKeepsValue([](Linear& f) { f.mergeLikeTerms(); });
    expectKeepsValue([](Linear& f) { f.dropZeroTerms(); });
    // Multiplying by one through the constructor builds a new form from f before assigning it
    // back, so f may stand on both sides.
    expectKeepsValue([](Linear& f) { f = Linear(1.0, f); });
}

TEST_F(LinearRewrite, BroadcastKeepsTheValueAndGivesEveryTermTheFormShape) {
    for (Case c : cases()) {
        SCOPED_TRACE(c.name);
        const Mat before = evalForm(c.form, values);
        if (c.name == "scalar form") continue;  // 1 x 1 forms are left alone
        c.form.broadcastTerms();
        expectSameMat(evalForm(c.form, values), before, c.name);
        // In the 4 x 1 case, for example, the bare 2 t term starts as 1 x 1 and must come out as 4
        // x 1.
        for (const LinTerm& term : c.form.terms) EXPECT_EQ(term.shape(), c.form.shape()) << kp::lintest::dumpText(term);
    }
}

TEST_F(LinearRewrite, ScalingMultipliesTheValue) {
    for (double s : {2.5, -1.0, 0.0}) {
        for (Case c : cases()) {
            SCOPED_TRACE(c.name);
            Mat want = evalForm(c.form, values);
            // The expected result is scaled element by element on the evaluated matrix,
            // independently of the form's own arithmetic.
            for (double& e : want.a) e *= s;
            Linear scaled(c.form);
            scaled.scale(s);
            expectSameMat(evalForm(scaled, values), want, c.name);
            // The two ways of scaling differ at zero: scale(0) is compared with zeros in the
            // form's shape, while Linear(0.0, form) is expected to collapse to a single 1 x 1
            // zero.
            expectSameMat(evalForm(Linear(s, c.form), values), s == 0.0 ? Mat{1, 1, {0.0}} : want, c.name);
        }
    }
}

TEST_F(LinearRewrite, ColumnsRowsAndTraceAreThoseOfTheValue) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Mat v = evalForm(c.form, values);
        for (int j = 0; j < v.cols; ++j) {
            const Mat col = evalForm(c.form.column(j), values);
            // The size is asserted, not just expected, because the loop below indexes by the rows
            // of v and would read outside a shorter column.
            ASSERT_EQ(col.rows, v.rows);
            for (int i = 0; i < v.rows; ++i) EXPECT_NEAR(col(i, 0), v(i, j), 1e-10) << "column " << j;
        }
        for (int i = 0; i < v.rows; ++i) {
            const Mat row = evalForm(c.form.row(i), values);
            ASSERT_EQ(row.cols, v.cols);
            for (int j = 0; j < v.cols; ++j) EXPECT_NEAR(row(0, j), v(i, j), 1e-10) << "row " << i;
        }
        // Only the 3 x 3 and the 1 x 1 case go on from here; the trace is defined for square
        // values alone.
        if (v.rows != v.cols) continue;
        double tr = 0.0;
        for (int i = 0; i < v.rows; ++i) tr += v(i, i);
        const Mat got = evalForm(c.form.trace(), values);
        ASSERT_EQ(got.a.size(), 1u);
        EXPECT_NEAR(got.a[0], tr, 1e-10);
    }
}

TEST_F(LinearRewrite, TablesHoldTheValueAndRebuildToIt) {
    for (Case c : cases()) {
        SCOPED_TRACE(c.name);
        // Simplified first because the rebuilt form is compared with this one by equals() as well
        // as by value.
        c.form.simplify();
        const Mat v = evalForm(c.form, values);
        const kp::LinearCoefTable table = c.form.toTriplets();
        // Evaluating the table directly tells an error in toTriplets() from one in
        // linearFromTriplets(), which the next check would otherwise mix together.
        expectSameMat(kp::lintest::evalTable(table, values), v, c.name + ": table");
        const Linear back = kp::linearFromTriplets(table);
        expectSameMat(evalForm(back, values), v, c.name + ": rebuilt");
        EXPECT_TRUE(back.equals(c.form));
    }
}

TEST_F(LinearRewrite, ProductsWithValuesMultiplyTheValue) {
    // The try block is the loop body, so a raise in one case is reported with its name and
    // location and the loop goes on to the next case.
    for (Case c : cases()) try {
        SCOPED_TRACE(c.name);
        const Mat v = evalForm(c.form, values);
        const ValuePtr dot = dense(v.rows, v.cols, 20);
        Linear byDot(c.form);
        byDot.multiplyByValue(dot, 1);
        expectSameMat(evalForm(byDot, values), kp::lintest::combine(kp::lintest::ofValue(*dot), 1, v), "elementwise");
        // Two rows by v.rows columns, so the product has a different shape from the form: a 4 x 3
        // form becomes 2 x 3.
        const ValuePtr left = dense(2, v.rows, 21);
        Linear byLeft(c.form);
        byLeft.multiplyByValue(left, 0);
        expectSameMat(evalForm(byLeft, values), kp::lintest::combine(kp::lintest::ofValue(*left), 0, v), "from the left");
    } catch (const util::MyException& e) {
        ADD_FAILURE() << c.name << " raised at " << e.location();
    }
}

TEST_F(LinearRewrite, ProductsWithConstantFormsMultiplyTheValue) {
    for (Case c : cases()) try {
        SCOPED_TRACE(c.name);
        const Mat v = evalForm(c.form, values);
        // g holds no variable, so its product with a form stays linear. Its constant of 1.5 checks
        // that the number is multiplied through along with the matrix.
        Linear g(dense(v.rows, v.cols, 22));
        g.constant = 1.5;
        Linear f(c.form);
        f.multiplyByLinear(1, g);
        expectSameMat(evalForm(f, values), kp::lintest::combine(evalForm(g, values), 1, v), "elementwise");
        Linear g2(dense(v.cols, 2, 23));
        Linear f2(c.form);
        // With code 0 the argument goes on the right, giving f * g2, whereas multiplyByValue()
        // with code 0 puts its value on the left. A 4 x 3 form times the 3 x 2 g2 gives 4 x 2.
        f2.multiplyByLinear(0, g2);
        expectSameMat(evalForm(f2, values), kp::lintest::combine(v, 0, evalForm(g2, values)), "matrix product");
    } catch (const util::MyException& e) {
        ADD_FAILURE() << c.name << " raised at " << e.location();
    }
}

TEST_F(LinearRewrite, CombiningOneVariableKeepsTheValue) {
    // Within each form the variable terms read one storage range, as combineTerms() is tested here
    // for a single variable; terms without a variable may stand beside them.
    const std::vector<Case> oneVariable = {
        {"2 x + 3 A x + 4", of({LinTerm(2.0, x43), LinTerm(3.0, dense(4, 4, 30), x43)}, 4)},
        {"x + x^T", of({LinTerm(x33), LinTerm(2.0, x33T()), LinTerm(dense(3, 3, 31))}, 1)},
        {"x R - x + 1", of({LinTerm(1.0, nullptr, 0, x43, 0, dense(3, 3, 32)), LinTerm(-1.0, x43)}, 1)},
        {"bare terms", of({LinTerm(2.0, c3), LinTerm(-0.5, c3), LinTerm(dense(3, 1, 33))}, 2)},
    };
    for (const Case& c : oneVariable) {
        SCOPED_TRACE(c.name);
        expectSameMat(evalForm(c.form.combineTerms(), values), evalForm(c.form, values), c.name);
    }
}

TEST_F(LinearRewrite, MergingByStorageKeepsTheValueOfPlainColumnProducts) {
    // Three terms read different ranges of xm, one reads ym and one has no variable. Merging by
    // storage should leave one term for each of these groups, which is where the 3 below comes
    // from.
    Linear f = of({LinTerm(dense(3, 3, 40), c3), LinTerm(2.0, c3b), LinTerm(dense(3, 10, 41), y), LinTerm(dense(3, 1, 42)),
                   LinTerm(-1.0, Var(xm, IndexRangeList{{30, 33}}))},
                  1);
    const Mat before = evalForm(f, values);
    f.mergeTermsByMemory();
    expectSameMat(evalForm(f, values), before, "merged");
    int onX = 0;
    // hasVar() comes first so that the memory of the constant term is not asked for; the result of
    // the test adds 0 or 1.
    for (const LinTerm& term : f.terms) onX += term.hasVar() && term.var.memory() == xm;
    EXPECT_EQ(onX, 1);
    EXPECT_EQ(f.terms.size(), 3u);
}

}  // namespace
