// Constraint normalisation and the per-constraint rewrites, on small
// constraints whose results can be written down by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinearCoefTable.h"
#include "LinearTestSupport.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/ScaleMatrix.h"
#include "runtime/Exception.h"

namespace {

using kp::Constraint;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::denseOf;

// Stands for an absent bound. Some tests use magnitudes of 1e30 and more instead, which
// normalisation treats as absent too.
constexpr double kInf = std::numeric_limits<double>::infinity();

ValuePtr num(double v) { return kp::makeCheckedScalarValue(v); }

// Reads column by column. A bound that was collapsed to 1x1 yields a single element, so comparing
// the vectors also tells a scalar bound from a uniform vector.
std::vector<double> elementsOf(const ValuePtr& v) {
    std::vector<double> out;
    for (int c = 0; c < v->cols; ++c)
        for (int r = 0; r < v->rows; ++r) out.push_back(v->at(r, c));
    return out;
}

// Supplies small variables and builders for the tests below. The memories are declared before the
// variables because members are initialised in declaration order and the variables are built from
// them.
class ConstraintRewrite : public ::testing::Test {
protected:
    Memory xm{"x", 1};
    Memory ym{"y", 1};
    Memory vm{"v", 3};
    Memory Xm{"X", 4};
    Var x{xm};
    Var y{ym};
    Var v{vm};
    Var X{Xm, 2, 2};

    // Builds a*p + b*q + c with the constant left in the form, so a test can see who moves it into
    // the bounds.
    Linear sum(double a, const Var& p, double b, const Var& q, double c = 0.0) const {
        Linear f;
        f.addVarTerm(a, p);
        f.addVarTerm(b, q);
        f.constant = c;
        return f;
    }
    // Builds a constraint from its three parts without normalising, so a constant in the form
    // stays there until the method under test deals with it.
    static Constraint raw(ValuePtr lo, Linear f, ValuePtr hi) { return Constraint(std::move(lo), std::move(f), std::move(hi)); }
    // The coefficient of each scalar variable of a scalar plain form.
    static double coefOn(const Constraint& k, const Var& p) {
        // Terms on the same variable are added up, and a variable without a term gives 0, which
        // lets a test check that a variable has gone.
        double s = 0.0;
        for (const LinTerm& t : k.form.terms)
            if (t.isOnVar(p)) s += t.scalarCoef();
        return s;
    }
};

// ---- normalize ----

TEST_F(ConstraintRewrite, NormalizeMovesTheConstantOfAOneSidedConstraintIntoItsFiniteBound) {
    Linear f;
    f.addVarTerm(2.0, x);
    f.constant = 3.0;
    Constraint k = raw(num(-kInf), std::move(f), num(7.0));
    // 2x + 3 <= 7 becomes 2x <= 4. The coefficient is not divided out, and the infinite lower
    // bound is left as it is.
    k.normalize();
    EXPECT_EQ(k.form.constant, 0.0);
    ASSERT_EQ(k.form.terms.size(), 1u);
    EXPECT_EQ(k.form.terms[0].coef, 2.0);
    EXPECT_EQ(k.lo->at(0, 0), -kInf);
    EXPECT_EQ(k.hi->rows * k.hi->cols, 1);
    EXPECT_EQ(k.hi->at(0, 0), 4.0);
}

TEST_F(ConstraintRewrite, NormalizeDropsTheTermsOfAConstraintUnboundedOnBothSides) {
    Linear f;
    f.addVarTerm(2.0, x);
    f.constant = 3.0;
    Constraint k = raw(num(-1e30), std::move(f), num(1e30));
    // Bounds of -1e30 and 1e30 restrict nothing, so the term can go. The constant stays in the
    // form here, because there is no finite bound to move it into.
    k.normalize();
    EXPECT_TRUE(k.form.terms.empty());
    EXPECT_EQ(k.form.constant, 3.0);
    EXPECT_EQ(k.lo->at(0, 0), -1e30);
    EXPECT_EQ(k.hi->at(0, 0), 1e30);
}

TEST_F(ConstraintRewrite, NormalizeMakesUniformOrAllAbsentVectorBoundsScalars) {
    struct Case {
        const char* what;
        std::vector<double> lo, hi;
        std::vector<double> wantLo, wantHi;
        bool noLower, noUpper;
    };
    // A vector bound shrinks to a scalar when its elements are equal or when they all count as
    // absent; in the absent cases the scalar is the largest element, -1e30 below and infinity
    // above. One finite element, as in the mixed case, keeps the vector, since that row is still
    // restricted. A scalar lower bound of exactly -1e30 is not reported by hasNoLowerBound.
    const std::vector<Case> cases = {
        {"uniform lo", {5, 5, 5}, {9, 8, 7}, {5}, {9, 8, 7}, false, false},
        {"absent lo", {-1e31, -1e30, -2e30}, {9, 8, 7}, {-1e30}, {9, 8, 7}, false, false},
        {"absent hi", {0, 1, 2}, {1e30, 2e30, kInf}, {0, 1, 2}, {kInf}, false, true},
        {"mixed lo", {0, -kInf, 1}, {9, 8, 7}, {0, -kInf, 1}, {9, 8, 7}, false, false},
    };
    for (const Case& c : cases) {
        Constraint k = raw(denseOf(3, 1, c.lo), Linear(v), denseOf(3, 1, c.hi));
        k.normalize();
        EXPECT_EQ(elementsOf(k.lo), c.wantLo) << c.what;
        EXPECT_EQ(elementsOf(k.hi), c.wantHi) << c.what;
        EXPECT_EQ(k.hasNoLowerBound(), c.noLower) << c.what;
        EXPECT_EQ(k.hasNoUpperBound(), c.noUpper) << c.what;
    }
}

// ---- constructors from terms ----

TEST_F(ConstraintRewrite, TermConstructorsTakeTheTermsAndNormalise) {
    std::vector<LinTerm> terms{LinTerm(2.0, x), LinTerm(1.0, num(3.0))};
    // The terms read 2x + 3 with right side 5, so normalising gives 2x = 2 and both bounds become
    // 2. The term vector is moved from and ends up empty.
    const Constraint eq(std::move(terms), 0, 5.0);
    EXPECT_TRUE(terms.empty());
    EXPECT_EQ(eq.lo->at(0, 0), 2.0);
    EXPECT_EQ(eq.hi->at(0, 0), 2.0);
    EXPECT_EQ(eq.sense(), 0);
    EXPECT_TRUE(eq.form.isHomogeneous());

    std::vector<LinTerm> more{LinTerm(1.0, x), LinTerm(-1.0, y)};
    const ValuePtr lo = num(-1.0), hi = num(kInf);
    // With a finite lower bound and no upper one the sense is 2, whereas the equality above has
    // sense 0.
    const Constraint ranged(lo, std::move(more), hi);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(ranged.form.terms.size(), 2u);
    EXPECT_EQ(ranged.sense(), 2);
    EXPECT_EQ(ranged.lo->at(0, 0), -1.0);
    EXPECT_EQ(ranged.coverState, 0);
}

// ---- split, transposed ----

TEST_F(ConstraintRewrite, SplitTransposesAConstraintOfRightProducts) {
    // X * R >= B, 2 x 2.
    const ValuePtr R = denseOf(2, 2, {1, 2, 3, 4});
    const ValuePtr B = denseOf(2, 2, {1, 2, 3, 4});
    Linear f;
    // The arguments are coefficient, left operand and its operator, variable, then right operator
    // and right operand. A null left operand makes this the plain right product X * R.
    f.terms.emplace_back(1.0, nullptr, 0, X, 0, R);
    const Constraint k = raw(B, std::move(f), num(kInf));
    // Transposing both sides turns X * R >= B into R^T * X^T >= B^T, which puts the known matrix
    // on the left. Element (0, 1) of R is 3, so 3 is expected at (1, 0) of the new left operand.
    const std::vector<Constraint> parts = k.split();
    ASSERT_EQ(parts.size(), 1u);
    const Constraint& t = parts[0];
    ASSERT_EQ(t.form.terms.size(), 1u);
    const LinTerm& term = t.form.terms[0];
    EXPECT_TRUE(term.left != nullptr);
    EXPECT_TRUE(term.right == nullptr);
    // R^T at every element, and the bound transposed.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            // The product of coefficient and operand is compared, so a factor may sit in either
            // place.
            EXPECT_EQ(term.coef * term.left->at(i, j), R->at(j, i));
            EXPECT_EQ(t.lo->at(i, j), B->at(j, i));
        }
    EXPECT_TRUE(t.hasNoUpperBound());
}

TEST_F(ConstraintRewrite, SplitTurnsAnElementwiseColumnProductIntoADiagonalProduct) {
    const ValuePtr L = denseOf(3, 1, {2, 3, 4});
    Linear f;
    f.terms.emplace_back(1.0, L, kp::kTermDotProduct, v, 0, nullptr);
    const Constraint k = raw(num(0.0), std::move(f), num(1.0));
    // Multiplying v elementwise by {2, 3, 4} equals multiplying it by the 3x3 matrix with that
    // diagonal, so the split form needs nothing but a matrix product.
    const std::vector<Constraint> parts = k.split();
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].form.terms.size(), 1u);
    const LinTerm& t = parts[0].form.terms[0];
    EXPECT_EQ(t.leftOp, kp::kTermMatrixProduct);
    ASSERT_EQ(t.left->rows, 3);
    ASSERT_EQ(t.left->cols, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t.coef * t.left->at(i, j), i == j ? L->at(i, 0) : 0.0);
}

TEST_F(ConstraintRewrite, SplitOfASandwichProductKeepsTheConstraintAsPlainProducts) {
    Linear f;
    f.terms.emplace_back(1.0, denseOf(2, 2, {1, 2, 3, 4}), 0, X, 0, denseOf(2, 2, {0, 1, 1, 0}));
    const Constraint k = raw(num(-1.0), std::move(f), num(1.0));
    const std::vector<Constraint> parts = k.split();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_LE(parts[0].form.kindSummary(), 1);
    // The element count is checked instead of the two dimensions, so both a 2x2 and a stacked 4x1
    // layout satisfy it.
    EXPECT_EQ(parts[0].rows() * parts[0].cols(), 4);
    EXPECT_FALSE(parts[0].form.terms.empty());
}

TEST_F(ConstraintRewrite, TransposedMovesAConstantOfTheFormIntoTheBounds) {
    Linear f;
    f.addVarTerm(1.0, X);
    f.constant = 2.0;
    const Constraint k = raw(denseOf(2, 2, {1, 2, 3, 4}), std::move(f), num(kInf));
    const Constraint t = k.transposed();
    EXPECT_EQ(t.form.constant, 0.0);
    // X + 2 >= B becomes X^T >= B^T - 2. For (0, 1) the bound is B(1, 0) - 2 = 2 - 2 = 0. The
    // source constraint is const and keeps its bounds, so it can serve as the reference.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(t.lo->at(i, j), k.lo->at(j, i) - 2.0);
}

// ---- one constraint per element ----

TEST_F(ConstraintRewrite, ScalarConstraintsOfATwoByTwoComeInColumnMajorOrder) {
    const Constraint k = raw(denseOf(2, 2, {1, 2, 3, 4}), Linear(X), denseOf(2, 2, {11, 12, 13, 14}));
    const std::vector<Constraint> parts = k.toScalarConstraints();
    ASSERT_EQ(parts.size(), 4u);
    // (0,0), (1,0), (0,1), (1,1): the bounds count up and the element of X
    // with them.
    for (std::size_t e = 0; e < 4; ++e) {
        EXPECT_EQ(parts[e].lo->at(0, 0), 1.0 + static_cast<double>(e));
        EXPECT_EQ(parts[e].hi->at(0, 0), 11.0 + static_cast<double>(e));
        ASSERT_EQ(parts[e].form.terms.size(), 1u);
        // The position is turned back into a row and a column: for e = 2 that is (0, 1), whose
        // bounds are 3 and 13.
        EXPECT_TRUE(parts[e].form.terms[0].var == X.getAt(static_cast<int>(e % 2), static_cast<int>(e / 2)));
    }
}

TEST_F(ConstraintRewrite, ScalarConstraintsOfAScalarPlainConstraintAreOneCopy) {
    const Constraint k = raw(num(0.0), sum(1.0, x, 2.0, y), num(1.0));
    const std::vector<Constraint> parts = k.toScalarConstraints();
    ASSERT_EQ(parts.size(), 1u);
    // A constraint that is already scalar needs no element extraction, so the list holds one equal
    // constraint.
    EXPECT_TRUE(parts[0] == k);
}

TEST_F(ConstraintRewrite, ElementFormsFollowTheRequestedOrder) {
    Linear f(X);
    f.constant = 0.5;
    const std::vector<Linear> cm = f.elementForms(true), rm = f.elementForms(false);
    ASSERT_EQ(cm.size(), 4u);
    ASSERT_EQ(rm.size(), 4u);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            // Both orders hold the same four forms at different positions: element (1, 0) is at
            // index 1 in column order and at index 2 in row order. The constant 0.5 is repeated in
            // each form.
            const Linear& c = cm[static_cast<std::size_t>(i + 2 * j)];
            const Linear& r = rm[static_cast<std::size_t>(j + 2 * i)];
            ASSERT_EQ(c.terms.size(), 1u);
            ASSERT_EQ(r.terms.size(), 1u);
            EXPECT_TRUE(c.terms[0].var == X.getAt(i, j));
            EXPECT_TRUE(r.terms[0].var == X.getAt(i, j));
            EXPECT_EQ(c.constant, 0.5);
            EXPECT_EQ(r.constant, 0.5);
        }
}

// ---- fixed elements ----

TEST_F(ConstraintRewrite, FixedElementsMoveIntoBothFiniteBounds) {
    Constraint k = raw(num(0.0), sum(3.0, x, 2.0, y), num(5.0));
    // Maps a memory to pairs of entry index and value; here entry 0 of x is fixed at 1.
    const kp::FixedValueMap fixed{{xm, {{0, 1.0}}}};
    // 3x contributes 3, so 0 <= 3x + 2y <= 5 becomes -3 <= 2y <= 2. The fixed term leaves the
    // form, otherwise its value would count twice.
    EXPECT_TRUE(k.moveConstantToBounds(fixed));
    ASSERT_EQ(k.form.terms.size(), 1u);
    EXPECT_TRUE(k.form.terms[0].isOnVar(y));
    EXPECT_EQ(coefOn(k, y), 2.0);
    EXPECT_EQ(k.lo->at(0, 0), -3.0);
    EXPECT_EQ(k.hi->at(0, 0), 2.0);

    Constraint oneSided = raw(num(-kInf), sum(3.0, x, 2.0, y, 1.0), num(5.0));
    // The form's own constant moves together with the fixed part: 5 - (3 + 1) = 1. An infinite
    // bound takes no shift.
    EXPECT_TRUE(oneSided.moveConstantToBounds(fixed));
    EXPECT_EQ(oneSided.lo->at(0, 0), -kInf);
    EXPECT_EQ(oneSided.hi->at(0, 0), 1.0);
    EXPECT_EQ(oneSided.form.constant, 0.0);
}

TEST_F(ConstraintRewrite, AConstraintWithEveryVariableFixedHoldsOnlyWhenItsValueFits) {
    struct Case {
        double lo, hi, fixedAt;
        bool holds;
    };
    // 3x in [lo, hi] with x fixed.
    const std::vector<Case> cases = {
        {0, 1, 5, false}, {0, 20, 5, true}, {15, 15, 5, true}, {-kInf, 14, 5, false}, {16, kInf, 5, false},
        {-kInf, kInf, 5, true},
    };
    for (const Case& c : cases) {
        Linear f;
        f.addVarTerm(3.0, x);
        Constraint k = raw(num(c.lo), std::move(f), num(c.hi));
        const bool ok = k.moveConstantToBounds(kp::FixedValueMap{{xm, {{0, c.fixedAt}}}});
        EXPECT_EQ(ok, c.holds) << c.lo << " <= 3x <= " << c.hi;
        // The terms are gone even when the answer is false, so a failed call still changes the
        // constraint.
        EXPECT_TRUE(k.form.terms.empty());
        // Repeats the comparison from the numbers themselves, which guards the hand-written column
        // of expected answers.
        EXPECT_EQ(ok, c.lo <= 3.0 * c.fixedAt && 3.0 * c.fixedAt <= c.hi);
    }
}

TEST_F(ConstraintRewrite, EmptyBoundsStayInfeasibleAfterTheMove) {
    Constraint k = raw(num(2.0), sum(1.0, x, 1.0, y), num(1.0));
    // Fixing x at 1 shifts both bounds to 1 <= y <= 0. A shift cannot repair crossed bounds, so
    // the result is false although y is still free.
    EXPECT_FALSE(k.moveConstantToBounds(kp::FixedValueMap{{xm, {{0, 1.0}}}}));
}

// ---- bounds from variable intervals ----

TEST_F(ConstraintRewrite, VariableIntervalsNarrowTheBoundsOrProveInfeasibility) {
    struct Case {
        double xl, xu;
        bool ok;
        double lo, hi;
    };
    // 0 <= 2x - y <= 10 with y in [0, 3].
    const std::vector<Case> cases = {{0, 1, true, 0, 2}, {6, 7, true, 9, 10}, {8, 9, false, 0, 10}};
    // For x in [0, 1] the form spans [0 - 3, 2 - 0] = [-3, 2], which meets [0, 10] in [0, 2]. For
    // [6, 7] it spans [9, 14] and only the lower bound rises. For [8, 9] it spans [13, 18], which
    // misses the bounds, so the answer is false and they stay as they were.
    for (const Case& c : cases) {
        Constraint k = raw(num(0.0), sum(2.0, x, -1.0, y), num(10.0));
        const kp::VarIntervalMap intervals{{x, {c.xl, c.xu}}, {y, {0.0, 3.0}}};
        EXPECT_EQ(k.tightenByVarBounds(intervals), c.ok) << c.xl;
        EXPECT_EQ(k.lo->at(0, 0), c.lo) << c.xl;
        EXPECT_EQ(k.hi->at(0, 0), c.hi) << c.xl;
    }
}

TEST_F(ConstraintRewrite, TighteningLeavesConstraintsWithoutFullIntervalInformationAlone) {
    Constraint k = raw(num(0.0), sum(2.0, x, -1.0, y), num(10.0));
    // 2x alone would lie in [16, 18], but nothing is known about y, so neither a tighter bound nor
    // infeasibility can be concluded. The answer true means not proven infeasible.
    EXPECT_TRUE(k.tightenByVarBounds(kp::VarIntervalMap{{x, {8.0, 9.0}}}));
    EXPECT_EQ(k.lo->at(0, 0), 0.0);
    EXPECT_EQ(k.hi->at(0, 0), 10.0);

    // v has three entries, and tightening skips such a constraint even though the interval [20,
    // 30] lies wholly above the upper bound.
    Constraint wide = raw(num(0.0), Linear(v), num(10.0));
    EXPECT_TRUE(wide.tightenByVarBounds(kp::VarIntervalMap{{v, {20.0, 30.0}}}));
    EXPECT_EQ(wide.hi->at(0, 0), 10.0);
}

TEST_F(ConstraintRewrite, AZeroCoefficientOnAnUnboundedVariableDoesNotMakeTheConstraintInfeasible) {
    Constraint k = raw(num(0.0), sum(1.0, x, 0.0, y), num(10.0));
    const kp::VarIntervalMap intervals{{x, {1.0, 2.0}}, {y, {-kInf, kInf}}};
    // Multiplying 0 by an infinite end would give NaN and spoil the sum. The y term must count as
    // 0, which leaves the interval [1, 2] of x.
    EXPECT_TRUE(k.tightenByVarBounds(intervals));
    EXPECT_EQ(k.lo->at(0, 0), 1.0);
    EXPECT_EQ(k.hi->at(0, 0), 2.0);
}

TEST_F(ConstraintRewrite, TighteningCountsTheConstantOfAFormNotYetNormalised) {
    // 0 <= x + 5 <= 10 with x in [0, 20]: x + 5 lies in [5, 25].
    Linear f;
    f.addVarTerm(1.0, x);
    f.constant = 5.0;
    Constraint k = raw(num(0.0), std::move(f), num(10.0));
    EXPECT_TRUE(k.tightenByVarBounds(kp::VarIntervalMap{{x, {0.0, 20.0}}}));
    // [5, 25] cut with [0, 10] is [5, 10]. The bounds still apply to x + 5 as a whole, so the
    // constant is counted in the interval and not subtracted from them.
    EXPECT_EQ(k.lo->at(0, 0), 5.0);
    EXPECT_EQ(k.hi->at(0, 0), 10.0);
}

// ---- rescaling ----

TEST_F(ConstraintRewrite, DivisionByTheLargestCoefficient) {
    Constraint k = raw(num(0.0), sum(4.0, x, -2.0, y), num(8.0));
    // The divisor is the largest magnitude, here 4, and it applies to the bounds as well: 4x - 2y
    // <= 8 becomes x - 0.5y <= 2.
    k.normalizeByMaxCoefficient();
    EXPECT_EQ(coefOn(k, x), 1.0);
    EXPECT_EQ(coefOn(k, y), -0.5);
    EXPECT_EQ(k.lo->at(0, 0), 0.0);
    EXPECT_EQ(k.hi->at(0, 0), 2.0);

    Linear zero;
    zero.terms.emplace_back(0.0, x);
    Constraint z = raw(num(1.0), std::move(zero), num(3.0));
    // Without a non-zero coefficient there is nothing to divide by, so the constraint must stay
    // untouched. Keeping the pointers shows that the bounds were not even replaced by equal
    // copies.
    const ValuePtr lo = z.lo, hi = z.hi;
    z.normalizeByMaxCoefficient();
    EXPECT_EQ(z.lo.get(), lo.get());
    EXPECT_EQ(z.hi.get(), hi.get());
    ASSERT_EQ(z.form.terms.size(), 1u);
    EXPECT_EQ(z.form.terms[0].coef, 0.0);
}

// The largest coefficient of forms of matrix products and bare variables is
// read from the operands' values; it must be the largest |entry| of the
// form's coefficient table, which is what the other forms read.  Sweeps
// compressed-column, coordinate, dense (double, float, a triangle) and
// scaled-identity operands with explicit zeros, NaN and infinite values,
// negative and NaN coefficients, a shared storage (two terms on one block,
// where the table adds entries up) and a constant.
TEST(LargestCoefficient, IsTheLargestEntryOfTheCoefficientTable) {
    using trelm::sparse::COO;
    using trelm::sparse::VecCSC;
    const int n = 4;
    const Memory a("a", n), b("b", n);
    // Both dimensions are set to n so that the operand fits a variable of four entries, whatever
    // extent its own indices cover.
    auto csc = [&](std::vector<double> v) {
        auto m = std::make_shared<VecCSC<double>>(std::vector<int>{0, 1, 3, 3}, std::vector<int>{0, 2, 1, 3}, v);
        m->growRows(n);
        m->growCols(n);
        return m;
    };
    auto coo = [&](std::vector<double> v) {
        auto m = std::make_shared<COO<double>>(std::vector<int>{0, 2, 3}, std::vector<int>{1, 1, 3}, v);
        m->growRows(n);
        m->growCols(n);
        return m;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Column-major 4 x 4 grids; the largest |element| (-80) lies below the
    // diagonal, where a matrix tagged as its upper triangle holds nothing.
    const std::vector<double> denseGrid = {1, -80, 3, 4, 5, 6, -7, 8, 9, 10, 11, -12, 13, 14, 15, 16};
    auto dense = [&](std::vector<double> v) { return std::make_shared<trelm::DenseMat<double>>(n, n, v); };
    auto floatDense = [&](const std::vector<double>& v) {
        return trelm::makeDenseMatFloat(n, n, std::vector<float>(v.begin(), v.end()));
    };
    // The tag changes which elements count as stored, not the values passed in, so -80 is still in
    // the array and must be ignored by the search.
    auto upperDense = [&](std::vector<double> v) {
        auto m = std::make_shared<trelm::DenseMat<double>>(n, n, v);
        m->setStructureTag(trelm::kUpperGramTag);
        return m;
    };
    struct Case {
        const char* what;
        std::vector<LinTerm> terms;
        double constant;
    };
    // Terms on one storage must be added before the maximum is taken: two equal products with
    // entries up to 4 give 8, and two dense products with opposite signs cancel to 0. In the case
    // beside a bare variable, 90 from that variable beats the 80 in the matrix.
    const std::vector<Case> cases = {
        {"one product", {LinTerm(1.0, csc({1.0, -3.0, 2.0, 0.5}), Var(a))}, 0.0},
        {"a scaled product, a zero kept", {LinTerm(-0.5, csc({0.0, -3.0, 2.0, 7.0}), Var(a))}, 0.0},
        {"a NaN and an infinity", {LinTerm(2.0, csc({nan, 1.0, kInf, 0.5}), Var(a))}, 0.0},
        {"coordinate and bare terms", {LinTerm(3.0, coo({1.0, -2.0, 0.25}), Var(a)), LinTerm(-7.0, Var(b))}, 0.0},
        {"a scaled identity and a constant", {LinTerm(2.0, std::make_shared<trelm::ScaleMatrix>(-1.5, n), Var(a))}, -9.0},
        {"two terms on one storage", {LinTerm(1.0, csc({1.0, 2.0, 3.0, 4.0}), Var(a)),
                                      LinTerm(1.0, csc({1.0, 2.0, 3.0, 4.0}), Var(a))}, 0.0},
        {"a NaN coefficient", {LinTerm(nan, csc({1.0, 2.0, 3.0, 4.0}), Var(a))}, 0.0},
        {"a dense product", {LinTerm(-2.0, dense(denseGrid), Var(a))}, 0.0},
        {"a dense product with a NaN and an infinity",
         {LinTerm(1.0, dense({nan, 1.0, 0.0, -3.0, kInf, 2.0, 0.5, -0.25, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 9.0}),
                  Var(a))},
         0.0},
        {"a float dense product", {LinTerm(0.5, floatDense(denseGrid), Var(a))}, 0.0},
        {"a dense product holding its upper triangle", {LinTerm(1.0, upperDense(denseGrid), Var(a))}, 0.0},
        {"a dense product beside a bare variable", {LinTerm(1.0, dense(denseGrid), Var(a)), LinTerm(-90.0, Var(b))},
         0.0},
        {"two dense terms on one storage",
         {LinTerm(1.0, dense(denseGrid), Var(a)), LinTerm(-1.0, dense(denseGrid), Var(a))}, 0.0},
    };
    for (const Case& c : cases) {
        Linear f;
        for (const LinTerm& t : c.terms) f.addTerm(t);
        f.constant = c.constant;
        // The expected value comes from the triplet table. NaN entries are skipped, so a form
        // whose entries are all NaN expects 0, while an infinite entry expects infinity.
        double want = 0.0;
        for (const kp::LinearCoefEntry& e : f.toTriplets().entries)
            if (!std::isnan(e.value)) want = std::max(want, std::abs(e.value));
        EXPECT_EQ(f.maxAbsCoefficient(), want) << c.what;
    }
}

TEST_F(ConstraintRewrite, ScalingByANegativeFactorSwapsAndScalesTheBounds) {
    Constraint k(1.0, x, 3.0);
    // Multiplying 1 <= x <= 3 by -2 reverses the order, so the new lower bound comes from the old
    // upper one: -6 <= -2x <= -2.
    k.scale(-2.0);
    EXPECT_EQ(k.lo->at(0, 0), -6.0);
    EXPECT_EQ(k.hi->at(0, 0), -2.0);
    EXPECT_EQ(coefOn(k, x), -2.0);

    Constraint n(1.0, x, kInf);
    // The absent upper bound has to become an absent lower bound: x >= 1 turns into -x <= -1.
    n.negate();
    EXPECT_EQ(n.lo->at(0, 0), -kInf);
    EXPECT_EQ(n.hi->at(0, 0), -1.0);
    EXPECT_EQ(coefOn(n, x), -1.0);
}

TEST_F(ConstraintRewrite, ScalingByZeroOrANonFiniteFactorRaises) {
    for (double f : {0.0, kInf, std::nan("")}) {
        Constraint k(1.0, x, 3.0);
        // The factor must be tested before anything is changed, since the lower bound is expected
        // to be intact after the exception.
        EXPECT_THROW(k.scale(f), std::invalid_argument) << f;
        EXPECT_EQ(k.lo->at(0, 0), 1.0);
    }
}

// ---- column layout and moved entries ----

TEST_F(ConstraintRewrite, ColumnLayoutTilesColumnBoundsAndStacksMatrixBounds) {
    Linear f;
    f.terms.emplace_back(1.0, denseOf(2, 2, {1, 2, 3, 4}), X);
    Constraint k = raw(denseOf(2, 1, {1, 2}), std::move(f), denseOf(2, 2, {5, 6, 7, 8}));
    // The 2x2 form is stacked into one column of four rows, and the bounds must follow. The 2x1
    // lower bound applied to both columns, so it is repeated as 1, 2, 1, 2; the 2x2 upper bound is
    // read column by column.
    k.broadcastBounds();
    EXPECT_EQ(k.form.cols(), 1);
    EXPECT_EQ(k.form.rows(), 4);
    EXPECT_EQ(elementsOf(k.lo), (std::vector<double>{1, 2, 1, 2}));
    EXPECT_EQ(elementsOf(k.hi), (std::vector<double>{5, 6, 7, 8}));
}

TEST_F(ConstraintRewrite, ColumnLayoutLeavesBoundsOfAFormItCannotStack) {
    Linear f;
    f.terms.emplace_back(1.0, nullptr, 0, X, 0, denseOf(2, 2, {1, 2, 3, 4}));
    const ValuePtr hi = denseOf(2, 2, {5, 6, 7, 8});
    Constraint k = raw(num(-kInf), std::move(f), hi);
    // A right product is not stacked here, so the form keeps its two columns. The bound must then
    // keep its layout too, or the two would no longer match; the same pointer shows it was not
    // rebuilt.
    k.broadcastBounds();
    EXPECT_EQ(k.form.cols(), 2);
    EXPECT_EQ(k.hi.get(), hi.get());
}

TEST_F(ConstraintRewrite, MovedVarEntriesLandOnTheTargetAndShareTheBounds) {
    Memory zm{"z", 1};
    const Var z(zm);
    Constraint k = raw(num(0.0), sum(2.0, x, 3.0, y), num(4.0));
    k.coverState = 2;
    // 2x + 3y becomes 2z + 3y in a new constraint, while k keeps its term on x. The bounds are
    // shared by pointer because renaming a variable does not alter them, and the cover state is
    // carried over.
    const Constraint moved = k.moveVarEntries(x, z);
    EXPECT_EQ(moved.lo.get(), k.lo.get());
    EXPECT_EQ(moved.hi.get(), k.hi.get());
    EXPECT_EQ(moved.coverState, 2);
    EXPECT_EQ(coefOn(moved, z), 2.0);
    EXPECT_EQ(coefOn(moved, y), 3.0);
    EXPECT_EQ(coefOn(moved, x), 0.0);
    EXPECT_EQ(coefOn(k, x), 2.0);
}

}  // namespace
