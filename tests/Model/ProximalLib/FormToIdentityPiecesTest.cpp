// A linear form split into identity pieces plus a number, and hyperplane
// indicators whose bounds are given as constant forms: each checked against
// evaluating the form or the rows directly at random points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFunModelOps.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "runtime/Exception.h"
#include "tests/CAS/linear/LinearTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::dense;
using kp::lintest::evalForm;

// A 1x1 value stands for a constant column, so it gives its single entry for whatever index is
// asked. Otherwise element i is row i of the first column.
double elementOf(const kp::Value& v, int i) { return v.rows == 1 && v.cols == 1 ? v.at(0, 0) : v.at(i, 0); }

// Member order matters: ym is built before the views over it, and the constructor body registers
// it once it exists. The views over xm use separate storage (x1 holds element 0, c3 1 to 3, x32 4
// to 9, x23T 10 to 15), so a form mixing them has no element shared between two variables.
class FormToIdentityPieces : public kp::lintest::FormFixture {
protected:
    FormToIdentityPieces() : FormFixture(40, 41) { addBlock(ym, 10, 42); }

    Memory ym{"y", 10};
    Var x1{xm, IndexRangeList{{0, 1}}};
    Var y1{ym, IndexRangeList{{0, 1}}};
    Var c3{xm, IndexRangeList{{1, 4}}};  // 3 x 1
    Var x32{xm, IndexRangeList{{4, 10}}, 3, 2};
    Var y22{ym, IndexRangeList{{2, 6}}, 2, 2};
    // 2 x 3 over storage 10..15 stored as 3 x 2 and transposed.
    Var x23T() const {
        Var v(xm, IndexRangeList{{10, 16}}, 3, 2);
        v.view->transpose();
        return v;
    }
    // sum_k a_k x_k over the piece's variable, read from the point directly.
    double pieceValue(const BasicPFun& f) const {
        // Only scale is read here; offset and coef are left out. The comparison with valueOp in
        // the test below therefore also shows that those two do not change the value. Entry k of
        // scale belongs to element k as gathered, so scale must follow the order in which the
        // variable lists its elements.
        const Var& x = f.vars.front();
        const std::vector<double> e = x.gatherValues(values.at(x.memory().key));
        double s = 0.0;
        for (std::size_t k = 0; k < e.size(); ++k) s += elementOf(*f.scale, static_cast<int>(k)) * e[k];
        return s;
    }
    // The pieces add up to a single number, so a matrix-valued form is compared through the sum of
    // its entries.
    static double elementSum(const kp::lintest::Mat& m) {
        double s = 0.0;
        for (double e : m.a) s += e;
        return s;
    }
};

// The form is 2 x1 + 3 y1 + 5: the pieces must come in the order of the terms, and the 5 must be
// returned apart from them.
TEST_F(FormToIdentityPieces, ScalarFormGivesOneIdentityPiecePerVariableAndItsConstant) {
    auto [pieces, constant] = kp::linearToBasicPFuns(of({LinTerm(2.0, x1), LinTerm(3.0, y1)}, 5.0));
    EXPECT_EQ(constant, 5.0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].vars.front() == x1);
    EXPECT_TRUE(pieces[1].vars.front() == y1);
    const double a[] = {2.0, 3.0};
    for (int k = 0; k < 2; ++k) {
        const BasicPFun& f = pieces[static_cast<std::size_t>(k)];
        EXPECT_EQ(f.kind, kp::kIdentityKind);
        // The form's coefficient lands in scale, while offset stays zero and coef stays one.
        // pieceValue depends on this split.
        EXPECT_EQ(f.scale->at(0, 0), a[k]);
        EXPECT_TRUE(f.offset->isZero());
        EXPECT_EQ(f.coef->at(0, 0), 1.0);
    }

    auto [none, zero] = kp::linearToBasicPFuns(Linear());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(zero, 0.0);
    // Opposite terms on one variable must leave no piece at all, not a piece whose scale is zero.
    auto [cancelled, nothing] = kp::linearToBasicPFuns(of({LinTerm(2.0, x1), LinTerm(-2.0, x1)}));
    EXPECT_TRUE(cancelled.empty());
    EXPECT_EQ(nothing, 0.0);
}

TEST_F(FormToIdentityPieces, PiecesPlusConstantGiveTheElementSumOfTheForm) {
    struct Case {
        std::string name;
        Linear form;
    };
    // Shapes decide how often a coefficient counts. In the broadcast case 2 x1 is added to each of
    // three rows, so x1 must contribute 6 x1 to the sum. In a left product such as dense(2, 3)
    // times x32, element (i, j) of x32 is weighted by the sum of column i of the coefficient.
    const std::vector<Case> cases = {
        {"row coefficients", of({LinTerm(dense(1, 3, 1), c3), LinTerm(-1.5, x1), LinTerm(dense(1, 1, 2))}, 2.0)},
        {"column form with a broadcast scalar", of({LinTerm(dense(3, 3, 3), c3), LinTerm(2.0, x1), LinTerm(dense(3, 1, 4))}, -1.0)},
        {"matrix products", of({LinTerm(dense(2, 3, 5), x32), LinTerm(y22)}, 0.5)},
        {"element-wise and inner products",
         of({LinTerm(1.0, dense(3, 2, 6), 1, x32, 0, nullptr), LinTerm(2.0, dense(3, 2, 7), 2, x32, 0, nullptr)})},
        {"right and two-sided products",
         of({LinTerm(1.0, nullptr, 0, y22, 0, dense(2, 3, 8)), LinTerm(1.0, dense(2, 3, 9), 0, x32, 0, dense(2, 3, 10))})},
        {"transposed matrix variable", of({LinTerm(dense(3, 2, 11), x23T()), LinTerm(dense(3, 3, 12))}, 1.0)},
        {"transposed variable alone", of({LinTerm(-2.0, x23T())})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected sum comes from evaluating the whole form, without any use of the pieces.
        // The split then receives its own copy, so the stored case stays as it was.
        const double want = elementSum(evalForm(c.form, values));
        auto [pieces, constant] = kp::linearToBasicPFuns(Linear(c.form));
        double got = constant;
        for (BasicPFun& f : pieces) {
            EXPECT_EQ(f.kind, kp::kIdentityKind);
            EXPECT_TRUE(f.isValid());
            const double v = pieceValue(f);
            // The function's own value operator agrees with the direct sum.
            const Var& x = f.vars.front();
            const std::vector<double> e = x.gatherValues(values.at(x.memory().key));
            EXPECT_NEAR(f.valueOp()(e.data()), v, 1e-10);
            got += v;
        }
        EXPECT_NEAR(got, want, 1e-9);
    }
}

using kp::HyperPlaneIndicator;
using kp::HyperPlaneTerm;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row is a_i - 2 b_i. The upper bound is given as a column plus a broadcast scalar, (0, -1,
// 1) + 1 = (1, 0, 2), so the constructor has to add up the form before it can match hi.
TEST(HyperPlaneFromForms, ConstantFormsGiveTheSameFunctionAsValues) {
    const Memory a("a", 3), b("b", 3);
    const std::vector<HyperPlaneTerm> terms{{1.0, Var(a)}, {-2.0, Var(b)}};
    // The three rows cover different kinds of bound: an interval, an equality, and a row that is
    // in effect bounded only from above, since with entries in [-2, 2] no row sum goes below -6.
    const std::vector<double> lo{-1.0, 0.0, -1e30}, hi{1.0, 0.0, 2.0};
    HyperPlaneIndicator byValue(kp::makeOneColMatrixValue(lo), terms, kp::makeOneColMatrixValue(hi));
    HyperPlaneIndicator byForm(Linear(kp::lintest::denseOf(3, 1, lo)), terms,
                               Linear(std::vector<LinTerm>{LinTerm(kp::lintest::denseOf(3, 1, {0.0, -1.0, 1.0}))})
                                   .addConstantValue(kp::makeCheckedScalarValue(1.0)));
    ASSERT_EQ(byForm.n, 3);
    EXPECT_EQ(byForm.coefficients, byValue.coefficients);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(byForm.lower->at(i, 0), lo[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(byForm.upper->at(i, 0), hi[static_cast<std::size_t>(i)]) << i;
    }
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> x(6);
        for (double& e : x) e = u(gen);
        // b starts at position 3, so x[4] is b_1, and row 1 becomes x[1] - 2 (x[1] / 2) = 0.
        // Without this the equality would almost never hold at a random point, and the finite
        // value would go untested.
        if (trial % 2 == 0) x[4] = x[1] / 2.0;  // row 1 on its plane now and then
        bool inside = true;
        for (int i = 0; i < 3; ++i) {
            const double s = x[static_cast<std::size_t>(i)] - 2.0 * x[static_cast<std::size_t>(3 + i)];
            inside = inside && s >= lo[static_cast<std::size_t>(i)] - 1e-8 && s <= hi[static_cast<std::size_t>(i)] + 1e-8;
        }
        EXPECT_EQ(byForm.valueOp()(x.data()), inside ? 0.0 : kInf) << trial;
        std::vector<double> p = x, q = x;
        byForm.proxOp()(1.0, p.data());
        byValue.proxOp()(1.0, q.data());
        // Equality is exact because both indicators hold the same bounds and coefficients. The
        // projected point must then lie inside by the function's own value operator.
        EXPECT_EQ(p, q);
        EXPECT_EQ(byForm.valueOp()(p.data()), 0.0);
    }
}

// The terms have four rows but the bounds are 1x1, so the bounds must be expanded to 4x1. With
// both equal to 2, every row is the plane a_i + b_i = 2.
TEST(HyperPlaneFromForms, ScalarConstantFormsBecomeConstantColumns) {
    const Memory a("a", 4), b("b", 4);
    HyperPlaneIndicator f(Linear(kp::makeCheckedScalarValue(2.0)), {{1.0, Var(a)}, {1.0, Var(b)}},
                          Linear(kp::makeCheckedScalarValue(2.0)));
    ASSERT_EQ(f.n, 4);
    ASSERT_EQ(f.lower->rows, 4);
    ASSERT_EQ(f.upper->rows, 4);
    // The row sums start at 0, 1, 2 and 3. Projection splits the gap evenly: the last row goes
    // from (3, 0) to (2.5, -0.5), while row 2 already fits and stays.
    std::vector<double> x{0, 1, 2, 3, 0, 0, 0, 0};
    f.proxOp()(1.0, x.data());
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[static_cast<std::size_t>(i)] + x[static_cast<std::size_t>(4 + i)], 2.0, 1e-12);
}

TEST(HyperPlaneFromForms, ABoundFormWithAVariableIsRefused) {
    const Memory a("a", 2);
    // Only the lower form holds a variable; the upper one is a plain constant, so the refusal must
    // come from the lower bound.
    EXPECT_THROW(HyperPlaneIndicator(Linear(Var(a)), {{1.0, Var(a)}}, Linear(kp::makeCheckedScalarValue(1.0))),
                 kp::OpMisMatchException);
}

}  // namespace
