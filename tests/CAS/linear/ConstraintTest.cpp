// Constraints: constructors moving the constant to the bounds, predicates
// (with the element-wise feasibility rules), sense, equality, violation at a
// point and the printed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "LinearTestSupport.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"

namespace {

using kp::Constraint;
using kp::IndexRangeList;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;
using kp::lintest::dumpText;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

ValuePtr num(double v) { return kp::makeCheckedScalarValue(v); }
// Takes the elements of one column from top to bottom. The value is marked constant before it is
// handed out as a bound.
ValuePtr column(std::vector<double> v) {
    ValuePtr c = kp::makeOneColMatrixValue(std::move(v));
    c->constant = true;
    return c;
}

class ConstraintBasics : public ::testing::Test {
protected:
    Memory xm{"x", 1};
    Memory ym{"y", 1};
    Memory vm{"v", 3};
    Var x{xm};
    Var y{ym};
    Var v{vm};

    // lo <= form <= hi with the parts taken as they are.
    static Constraint raw(ValuePtr lo, Linear f, ValuePtr hi) { return Constraint(lo, std::move(f), hi); }
    // Builds a new 2 x + c on each call, so a constraint constructor can take the form over
    // without affecting another test step.
    Linear twoX(double c) const {
        Linear f;
        f.addVarTerm(2.0, x);
        f.constant = c;
        return f;
    }
};

TEST_F(ConstraintBasics, TwoVariablesGiveTheirDifferenceEqualToOneSharedZero) {
    const Constraint k(x, y);
    ASSERT_EQ(k.form.terms.size(), 2u);
    EXPECT_EQ(k.form.terms[0].coef, 1.0);
    EXPECT_EQ(k.form.terms[1].coef, -1.0);
    EXPECT_TRUE(k.form.terms[0].var == x);
    EXPECT_TRUE(k.form.terms[1].var == y);
    // Pointers are compared, not values: an equality is expected to hold one bound object for both
    // sides.
    EXPECT_EQ(k.lo.get(), k.hi.get());
    EXPECT_EQ(k.hi->at(0, 0), 0.0);
    EXPECT_EQ(k.sense(), 0);
    EXPECT_EQ(k.coverState, 0);
    const std::string text = dumpText(k);
    // Compares just the last five characters, so the check does not depend on how the two variable
    // terms are printed.
    EXPECT_EQ(text.substr(text.size() - 5), " == 0") << text;
}

TEST_F(ConstraintBasics, UpperBoundConstructorMovesTheConstantToTheBound) {
    // 2 x + 3 <= 10 becomes 2 x <= 7. The coefficient stays 2, as the constructor moves the
    // constant but does not divide.
    const Constraint k(twoX(3.0), 1, 10.0);
    EXPECT_EQ(k.hi->at(0, 0), 7.0);
    EXPECT_EQ(k.lo->at(0, 0), -kInf);
    EXPECT_EQ(k.form.constant, 0.0);
    ASSERT_EQ(k.form.terms.size(), 1u);
    EXPECT_EQ(k.form.terms[0].coef, 2.0);
    EXPECT_EQ(k.sense(), 1);
    EXPECT_EQ(dumpText(k), dumpText(k.form.terms[0]) + " <= 7");
}

TEST_F(ConstraintBasics, HomogeneousEqualityToZeroSharesOneZeroBound) {
    // With no constant to move, the zero bound needs no shift and one object still serves both
    // sides.
    const Constraint k(twoX(0.0), 0, 0.0);
    EXPECT_EQ(k.lo.get(), k.hi.get());
    EXPECT_EQ(k.lo->at(0, 0), 0.0);
}

TEST_F(ConstraintBasics, LowerBoundZeroOnAConstantGivesMinusTheConstant) {
    Linear f = twoX(5.0);
    // 2 x + 5 >= 0 becomes 2 x >= -5, and the missing upper side is filled with +inf.
    const Constraint k = kp::makeGreaterEqualConstraint(f, 0.0);
    EXPECT_EQ(k.lo->at(0, 0), -5.0);
    EXPECT_EQ(k.hi->at(0, 0), kInf);
    EXPECT_EQ(k.form.constant, 0.0);
    EXPECT_EQ(k.sense(), 2);
    EXPECT_EQ(f.terms.size(), 1u) << "the helper works on a copy";
}

TEST_F(ConstraintBasics, RangedConstructorShiftsBothBounds) {
    // 1 <= 2 x + 4 <= 9 becomes -3 <= 2 x <= 5. Both sides shift by the same 4, so the width of 8
    // is kept.
    const Constraint k(1.0, twoX(4.0), 9.0);
    EXPECT_EQ(k.lo->at(0, 0), -3.0);
    EXPECT_EQ(k.hi->at(0, 0), 5.0);
    EXPECT_TRUE(k.form.isHomogeneous());
    EXPECT_EQ(k.sense(), 3);
}

TEST_F(ConstraintBasics, CopySharesBoundsAndMoveTakesTheTerms) {
    Constraint a(0.0, x, 1.0);
    // A value other than the initial 0, so that a copy or move that dropped the field would be
    // noticed.
    a.coverState = 2;
    const Constraint b(a);
    EXPECT_EQ(b.lo.get(), a.lo.get());
    EXPECT_EQ(b.hi.get(), a.hi.get());
    EXPECT_EQ(b.coverState, 2);
    EXPECT_EQ(b.form.terms.size(), 1u);
    Constraint c;
    // Assigns into an existing constraint, so this exercises move assignment and not the move
    // constructor. The terms leave a, while the bound objects are handed on and stay the ones b
    // shares.
    c = std::move(a);
    EXPECT_EQ(c.form.terms.size(), 1u);
    EXPECT_TRUE(a.form.terms.empty());
    EXPECT_EQ(c.lo.get(), b.lo.get());
    EXPECT_EQ(c.coverState, 2);
}

TEST_F(ConstraintBasics, DumpWritesEachKindOfBound) {
    struct Case {
        double lo, hi;
        const char* tail;
    };
    const Case cases[] = {
        {-kInf, kInf, " in [ -inf, inf ]"}, {1.0, 2.0, " in [1, 2]"}, {3.0, 3.0, " == 3"},
        {1.0, kInf, " >= 1"},               {-kInf, 7.0, " <= 7"},
    };
    Linear f;
    f.addVarTerm(1.0, x);
    f.addVarTerm(-2.0, y);
    f.addVarTerm(3.0, v);
    // A term with a negative coefficient prints its own minus sign and is joined by a blank alone;
    // a positive one after the first needs the \"+\" added in front.
    const std::string terms = dumpText(f.terms[0]) + " " + dumpText(f.terms[1]) + " +" + dumpText(f.terms[2]);
    for (const Case& c : cases) {
        EXPECT_EQ(dumpText(raw(num(c.lo), f, num(c.hi))), terms + c.tail);
        // A form without terms prints as 0, so the text still reads as a complete constraint, such
        // as \"0 >= 1\".
        EXPECT_EQ(dumpText(raw(num(c.lo), Linear(), num(c.hi))), std::string("0") + c.tail);
    }
}

TEST_F(ConstraintBasics, EqualNonScalarBoundsDumpThroughTheBoundItself) {
    const ValuePtr b = column({1.0, 2.0, 3.0});
    // The same object stands on both sides. The bound is then printed once after \" == \" through
    // its own dump, since a column cannot be written as a single number.
    const Constraint k = raw(b, Linear(v), b);
    EXPECT_EQ(dumpText(k), dumpText(k.form.terms[0]) + " == " + dumpText(*b));
}

// ---- predicates ----

struct BoundCase {
    const char* name;
    std::vector<double> lo, hi;  // one element: a broadcast scalar
    bool withTerms;
    bool equality, infeasible, noUpper, noLower, finite, uniform, always;
    int sense;
};

// One number becomes a scalar that holds for both rows of the form. Two numbers become a column
// that matches its rows.
ValuePtr bound(const std::vector<double>& v) { return v.size() == 1 ? num(v[0]) : column(v); }

TEST(ConstraintPredicates, AnswerEveryPredicateElementByElement) {
    // hasNoUpperBound, hasNoLowerBound and hasFiniteBounds need every element to agree: in
    // mixedKinds one finite lower bound is enough to make noLower false. A NaN bound counts as
    // missing. When both sides are missing, sense gives 2, as in the free row. tinyGapFeasible has
    // bounds that really differ, by 1e-30, and still counts as an equality.
    const BoundCase cases[] = {
        //            name                lo                hi            terms  eq     infea  noUp   noLo   fin    unif   always sense
        {"free", {-kInf}, {kInf}, true, false, false, true, true, false, true, true, 2},
        {"equalWithinTol", {1.0}, {1.0 + 1e-31}, true, true, false, false, false, true, true, false, 0},
        {"nanNotEquality", {kNaN}, {kNaN}, true, false, false, true, true, false, true, false, 2},
        {"tinyGapFeasible", {1e-30}, {0.0}, true, true, false, false, false, true, true, false, 0},
        // Sides crossed by a rounding are no contradiction; beyond it they are.
        {"roundingGapFeasible", {1.0 + 4e-16}, {1.0}, true, false, false, false, false, true, true, false, 3},
        {"gapInfeasible", {3e-9}, {0.0}, true, false, true, false, false, true, true, false, 3},
        {"mixedKinds", {1.0, -kInf}, {1.0, 5.0}, true, false, false, false, false, false, false, false, 3},
        // One empty element interval makes the whole constraint infeasible.
        {"oneElementEmpty", {0.0, 4.0}, {1.0, 2.0}, true, false, true, false, false, true, true, false, 3},
        // Without terms the form is 0: it holds only when 0 lies in [lo, hi].
        {"noTermsExcludeZero", {1.0}, {kInf}, false, false, false, true, false, false, true, false, 2},
        {"noTermsAroundZero", {-1.0}, {2.0}, false, false, false, false, false, true, true, true, 3},
        {"noTermsBelowZero", {-kInf}, {-1.0}, false, false, false, false, true, false, true, false, 1},
        {"noTermsOneElementOff", {0.0, 0.0}, {0.0, -1.0}, false, false, true, false, false, true, true,
                  false, 3}
    };
    Memory wm{"w", 2};
    for (const BoundCase& c : cases) {
        // The form is either the two-element variable or empty. An empty form has the value 0,
        // which is what isAlwaysSatisfied tests against the bounds: [-1, 2] holds, [1, inf] does
        // not.
        const Linear f = c.withTerms ? Linear(Var(wm)) : Linear();
        const Constraint k(bound(c.lo), Linear(f), bound(c.hi));
        EXPECT_EQ(k.isEquality(), c.equality) << c.name;
        EXPECT_EQ(k.isInfeasible(), c.infeasible) << c.name;
        EXPECT_EQ(k.hasNoUpperBound(), c.noUpper) << c.name;
        EXPECT_EQ(k.hasNoLowerBound(), c.noLower) << c.name;
        EXPECT_EQ(k.hasFiniteBounds(), c.finite) << c.name;
        EXPECT_EQ(k.hasUniformKind(), c.uniform) << c.name;
        EXPECT_EQ(k.isAlwaysSatisfied(), c.always) << c.name;
        EXPECT_EQ(k.sense(), c.sense) << c.name;
    }
}

TEST_F(ConstraintBasics, XMinusXAtLeastOneIsNeverAlwaysSatisfied) {
    Linear f;
    f.addVarTerm(1.0, x);
    f.addVarTerm(-1.0, x);
    // x - x leaves the form 0, so the constraint says 0 >= 1. isInfeasible still answers false
    // because it looks for an empty interval, and [1, inf] is not empty; a caller has to ask both
    // predicates.
    Constraint k(std::move(f), 2, 1.0);
    ASSERT_TRUE(k.form.terms.empty()) << "the two terms cancel";
    EXPECT_FALSE(k.isAlwaysSatisfied());
    EXPECT_FALSE(k.isInfeasible());
}

TEST_F(ConstraintBasics, TwoVarZeroEqualityNeedsAtMostTwoScalarTerms) {
    // No term at all is accepted as well, so a true answer does not promise that there are two
    // variables to read.
    EXPECT_TRUE(raw(num(0.0), Linear(), num(0.0)).isTwoVarZeroEquality());
    EXPECT_TRUE(Constraint(x, y).isTwoVarZeroEquality());
    Linear three;
    three.addVarTerm(1.0, x);
    three.addVarTerm(1.0, y);
    three.addVarTerm(1.0, Var(Memory("z", 1)));
    EXPECT_FALSE(raw(num(0.0), three, num(0.0)).isTwoVarZeroEquality());
    // The bounds must be exactly zero. Even 1e-300 is refused, without the small tolerance that
    // isEquality allows.
    EXPECT_FALSE(raw(num(0.0), Linear(x), num(1e-300)).isTwoVarZeroEquality());
}

TEST_F(ConstraintBasics, WellFormedNeedsMatchingOrScalarShapes) {
    EXPECT_TRUE(raw(num(0.0), Linear(v), column({1, 2, 3})).isWellFormed());
    // The two-row lower bound does not fit the three-row form. The scalar upper bound would fit
    // any shape, so the lower one decides.
    EXPECT_FALSE(raw(column({1, 2}), Linear(v), num(1.0)).isWellFormed());
}

TEST_F(ConstraintBasics, EqualityOperatorComparesShapesBoundsAndForms) {
    // a and b are built separately, so their equality comes from comparing contents. c differs in
    // a bound and d in its variable.
    const Constraint a(0.0, x, 1.0), b(0.0, x, 1.0), c(0.0, x, 2.0), d(0.0, y, 1.0);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_FALSE(a == d);
    EXPECT_FALSE(a == raw(num(0.0), Linear(v), num(1.0)));
    const Constraint n1 = raw(num(kNaN), Linear(x), num(1.0));
    // Comparing an object with itself shows that there is no shortcut for identical operands: NaN
    // is unequal to itself and that carries through.
    EXPECT_FALSE(n1 == n1) << "NaN bounds are never equal";
}

TEST_F(ConstraintBasics, CoefficientOfAnUnusedVariableIsTheScalarZero) {
    Linear f;
    f.addVarTerm(4.0, x);
    const Constraint k(std::move(f), 2, 0.0);
    // A variable that does not occur yields a 1 x 1 zero and not a null pointer, so the result can
    // be read without a check.
    const ValuePtr cx = k.coefficientOf(x), cy = k.coefficientOf(y);
    ASSERT_TRUE(cx && cy);
    EXPECT_EQ(cx->at(0, 0), 4.0);
    EXPECT_EQ(cy->rows, 1);
    EXPECT_EQ(cy->at(0, 0), 0.0);
    EXPECT_EQ(k.coefficientOfMemory(xm)->at(0, 0), 4.0);
    EXPECT_EQ(k.varSet().size(), 1u);
    ASSERT_EQ(k.memories().size(), 1u);
    EXPECT_TRUE(k.memories()[0] == xm);
}

// ---- value at a point ----

TEST_F(ConstraintBasics, ViolationIsTheDistanceToTheNearerBound) {
    const Constraint k(0.0, v, 1.0);
    const std::vector<double> vals{-2.0, 0.5, 3.0};
    // The values lie below, inside and above [0, 1]: -2 misses the lower bound by 2, 0.5 misses
    // nothing and 3 exceeds the upper bound by 2.
    const std::vector<double> got = k.violation({}, {{vm, vals}});
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < vals.size(); ++i) {
        const double want = vals[i] < 0.0 ? 0.0 - vals[i] : vals[i] > 1.0 ? vals[i] - 1.0 : 0.0;
        EXPECT_EQ(got[i], want) << i;
    }
    EXPECT_EQ(got, (std::vector<double>{2.0, 0.0, 2.0}));
}

TEST_F(ConstraintBasics, ViolationReadsScalarBlocksAndProductTerms) {
    // 2 * [1 2; 3 4] * v + 3 * x with element bounds [0, 0] and [-inf, 10].
    Linear f;
    // The elements are listed column by column: (1, 3), (2, 4) and (0, 1), so the rows of the
    // factor are 1 2 0 and 3 4 1.
    f.terms.emplace_back(2.0, kp::lintest::denseOf(2, 3, {1, 3, 2, 4, 0, 1}), v);
    f.addVarTerm(3.0, x);
    const Constraint k = raw(column({0.0, -kInf}), f, column({0.0, 10.0}));
    const std::vector<double> vv{1.0, -1.0, 2.0};
    const double xv = 0.5;
    // x has one element and is looked up in the scalar map, v has three and is looked up in the
    // vector map. The result is (0.5, 0): the first row lies 0.5 below its bound, the second is
    // 3.5 and under 10.
    const std::vector<double> got = k.violation({{xm, xv}}, {{vm, vv}});
    const double e0 = 2 * (1 * 1 + 2 * -1 + 0 * 2) + 3 * xv;  // -0.5: below 0
    const double e1 = 2 * (3 * 1 + 4 * -1 + 1 * 2) + 3 * xv;  // 3.5: inside
    ASSERT_EQ(got.size(), 2u);
    EXPECT_DOUBLE_EQ(got[0], 0.0 - e0);
    EXPECT_DOUBLE_EQ(got[1], e1 <= 10.0 ? 0.0 : e1 - 10.0);
}

TEST_F(ConstraintBasics, ViolationIsTheSameWhateverClassHoldsTheLeftFactor) {
    // L = [1 0 -2; 0 3 0] and l = (4, -1) held densely, as coordinates
    // (entries given out of order) and as compressed columns.  Three kinds of
    // term read them: L times a vector block, l times a scalar block, and l
    // alone (a constant term).  Bounds [0, 0] and [-inf, 1].
    const std::vector<int> r{1, 0, 0}, c{1, 2, 0};
    // Read together with r and c these are the entries (1, 1) = 3, (0, 2) = -2 and (0, 0) = 1,
    // sorted neither by row nor by column.
    const std::vector<double> a{3.0, -2.0, 1.0};
    // Sets the shape explicitly, so it does not depend on which entries are stored. A list whose
    // last row or column is empty would otherwise not show the full size.
    auto shaped = [](std::shared_ptr<trelm::Matrix> m, int rows, int cols) {
        m->rows = rows;
        m->cols = cols;
        m->constant = true;
        return ValuePtr(std::move(m));
    };
    struct Held {
        const char* name;
        ValuePtr L, l;
    };
    const Held held[] = {
        {"dense", kp::lintest::denseOf(2, 3, {1, 0, 0, 3, -2, 0}), kp::lintest::denseOf(2, 1, {4, -1})},
        {"coordinates", shaped(std::make_shared<trelm::sparse::COO<double>>(r, c, a), 2, 3),
         shaped(std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{1, 0}, std::vector<int>{0, 0},
                                                             std::vector<double>{-1.0, 4.0}),
                2, 1)},
        {"compressed columns", shaped(std::make_shared<trelm::sparse::VecCSC<double>>(r, c, a), 2, 3),
         shaped(std::make_shared<trelm::sparse::VecCSC<double>>(2, std::vector<int>{0, 1},
                                                                std::vector<double>{4.0, -1.0}),
                2, 1)},
    };
    for (const Held& h : held) {
        // 2 L v - 1 at v = (1, -1, 2): (-7, -7).
        Linear onVector;
        onVector.terms.emplace_back(2.0, h.L, v);
        onVector.constant = -1.0;
        const Constraint k1 = raw(column({0.0, -kInf}), onVector, column({0.0, 1.0}));
        // L v = (1 - 4, -3) = (-3, -3), so the form is 2 * -3 - 1 = -7 in both rows. The first row
        // must equal 0 and is off by 7; the second has no lower bound and is satisfied.
        EXPECT_EQ(k1.violation({}, {{vm, {1.0, -1.0, 2.0}}}), (std::vector<double>{7.0, 0.0})) << h.name;
        // 0.5 l + 2 l x at x = 0.25: (4, -1).
        Linear onScalar;
        onScalar.terms.emplace_back(0.5, h.l);
        onScalar.terms.emplace_back(2.0, h.l, x);
        const Constraint k2 = raw(column({0.0, -kInf}), onScalar, column({0.0, 1.0}));
        // The rows are 0.5 * 4 + 2 * 4 * 0.25 = 4 and -0.5 - 0.5 = -1. The first must equal 0 and
        // is off by 4, the second stays under 1. Here l serves both as a constant term and as a
        // factor of x.
        EXPECT_EQ(k2.violation({{xm, 0.25}}, {}), (std::vector<double>{4.0, 0.0})) << h.name;
    }
    // The bounds themselves as coordinate matrices: [0, 0] and [-inf, 1].
    const ValuePtr lo = shaped(std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{1}, std::vector<int>{0},
                                                                            std::vector<double>{-kInf}),
                               2, 1);
    // Row 0 has no stored entry in either bound and must be read as 0, which makes the first row
    // an equality with 0. Skipping rows that are not stored would lose that bound.
    const ValuePtr hi = shaped(std::make_shared<trelm::sparse::COO<double>>(std::vector<int>{1}, std::vector<int>{0},
                                                                            std::vector<double>{1.0}),
                               2, 1);
    Linear f;
    f.terms.emplace_back(2.0, held[1].L, v);
    f.constant = -1.0;
    EXPECT_EQ(raw(lo, f, hi).violation({}, {{vm, {1.0, -1.0, 2.0}}}), (std::vector<double>{7.0, 0.0}));
    // L v = (0.5, 0) gives the form values 0 and -1. The first meets its equality exactly and the
    // second is below 1, so nothing is violated.
    EXPECT_EQ(raw(lo, f, hi).violation({}, {{vm, {0.5, 0.0, 0.0}}}), (std::vector<double>{0.0, 0.0}));
}

TEST_F(ConstraintBasics, ViolationOfAMissingBlockRaisesTheMapText) {
    // The form needs the block v and neither map has it. The lookup has to raise, because a
    // default of 0 would pass for a satisfied constraint.
    const Constraint k(0.0, v, 1.0);
    try {
        (void)k.violation({}, {});
        FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
    // The block is present but in the wrong map: x has one element, so it is looked for among the
    // scalars and a one-element vector does not stand in for it.
    EXPECT_THROW((void)Constraint(0.0, x, 1.0).violation({}, {{xm, {1.0}}}), std::out_of_range);
}

}  // namespace
