// The basic scalar function: construction, setters, normalisation to one
// column, and the structural tests (validity, zero, affinity, convexity,
// the affine constant and coefficients) with and without a weight.
#include "Model/ZORV/ProximalLib/BasicPFun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "runtime/Exception.h"

namespace {

using kp::BasicPFun;
using kp::IndexRangeList;
using kp::Memory;
using kp::ValuePtr;
using kp::Var;

ValuePtr scalar(double v) { return kp::makeCheckedScalarValue(v); }
ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }

// The outer loop runs over the columns, so a 2 x 3 value is listed as (0,0), (1,0), (0,1) and so
// on. The literal vectors in these tests assume that order.
std::vector<double> elements(const kp::Value& v) {
    std::vector<double> out;
    for (int j = 0; j < v.cols; ++j)
        for (int i = 0; i < v.rows; ++i) out.push_back(v.at(i, j));
    return out;
}

// A function of `kind` on a fresh n-element column variable.
BasicPFun on(int kind, int n) { return BasicPFun(kind, Var(Memory("x", n))); }

TEST(BasicPFun, DefaultConstructionIsTheZeroKindWithoutVariable) {
    const BasicPFun f;
    EXPECT_EQ(f.kind, kp::kZeroKind);
    EXPECT_EQ(f.name(), "zero");
    EXPECT_EQ(f.scale->at(0, 0), 1.0);
    EXPECT_EQ(f.offset->at(0, 0), 0.0);
    EXPECT_EQ(f.coef->at(0, 0), 1.0);
    EXPECT_TRUE(f.vars.empty());
    EXPECT_EQ(f.weight, 1.0);
    EXPECT_FALSE(f.isValid());
    EXPECT_EQ(BasicPFun(17).name(), "unknown");
}

TEST(BasicPFun, ParameterConstructorDetachesItsValuesAndLeavesOneEmptyVariable) {
    auto a = std::make_shared<kp::OneColMatrixValue>(std::vector<double>{1.0, 2.0});
    const BasicPFun f(kp::kAbsKind, a, scalar(0.5), scalar(3.0));
    ASSERT_EQ(f.vars.size(), 1u);
    EXPECT_TRUE(f.vars[0].isEmpty());
    EXPECT_NE(f.scale.get(), a.get());
    // Writing to the caller's object after construction must not reach the function: the 9 may not
    // show up in f.scale, which is a separate object.
    a->values[0] = 9.0;
    EXPECT_EQ(elements(*f.scale), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(f.offset->at(0, 0), 0.5);
    EXPECT_TRUE(kp::isScalarParam(*f.coef));
    // Null parameters are accepted and stay null instead of being replaced by defaults, so
    // isConvex has to cope with a missing coefficient, and it answers true.
    const BasicPFun nulls(kp::kAbsKind, nullptr, nullptr, nullptr);
    EXPECT_EQ(nulls.coef, nullptr);
    EXPECT_TRUE(nulls.isConvex());
}

TEST(BasicPFun, AMatrixVariableAndItsScaleBecomeColumnsInColumnMajorOrder) {
    const Var x(Memory("x", 6), 2, 3);
    // a(i, j) = 10 i + j, 2 x 3, by broadcasting a column and a row.
    const ValuePtr a = kp::makePlus(column({0, 10}), kp::makeTranspose(column({0, 1, 2})));
    ASSERT_EQ(a->rows, 2);
    ASSERT_EQ(a->cols, 3);
    const BasicPFun f(kp::kSquareKind, a, x);
    EXPECT_EQ(f.vars[0].rows(), 6);
    EXPECT_EQ(f.vars[0].cols(), 1);
    EXPECT_EQ(f.scale->rows, 6);
    EXPECT_EQ(f.scale->cols, 1);
    // The broadcast matrix has the rows 0 1 2 and 10 11 12; read down each column it becomes 0,
    // 10, 1, 11, 2, 12. Any other order would pair scale entries with the wrong elements of the
    // variable.
    EXPECT_EQ(elements(*f.scale), (std::vector<double>{0, 10, 1, 11, 2, 12}));
    EXPECT_EQ(f.kind, kp::kSquareKind);
    EXPECT_TRUE(f.isValid());
}

TEST(BasicPFun, NormalizeRaisesWhenAParameterHasAnotherElementCount) {
    BasicPFun f(kp::kAbsKind, Var(Memory("x", 4)));
    // The new variable has 6 elements and the coefficient 4, so the two cannot be matched and
    // normalizeVar throws. The location text is checked as well, so changing it breaks this test.
    f.setVars({Var(Memory("y", 6), 2, 3)});
    f.setCoef(column({1, 2, 3, 4}));
    try {
        f.normalizeVar();
        FAIL() << "no exception";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:1470");
    }
}

TEST(BasicPFun, SetOffsetAdaptsNonScalarValuesToTheVariable) {
    BasicPFun f = on(kp::kAbsKind, 2);
    const ValuePtr col2 = column({4, 5});
    f.setOffset(col2);
    EXPECT_EQ(f.offset.get(), col2.get());

    f.setOffset(kp::makeTranspose(column({4, 5})));
    EXPECT_EQ(f.offset->rows, 2);
    EXPECT_EQ(f.offset->cols, 1);
    EXPECT_EQ(elements(*f.offset), (std::vector<double>{4, 5}));

    const ValuePtr one = scalar(3.0);
    f.setOffset(one);
    EXPECT_EQ(f.offset.get(), one.get());

    BasicPFun g = on(kp::kAbsKind, 4);
    g.setOffset(column({7, 8}));
    // A column that is too short is repeated to fill the variable: 2 values over 4 elements give
    // 7, 8, 7, 8.
    EXPECT_EQ(g.offset->rows, 4);
    EXPECT_EQ(elements(*g.offset), (std::vector<double>{7, 8, 7, 8}));
}

TEST(BasicPFun, CopiesShareTheParameterValues) {
    BasicPFun f = on(kp::kHuberKind, 3);
    f.setCoef(column({1, 2, 3}));
    const auto copy = std::static_pointer_cast<BasicPFun>(f.clone());
    EXPECT_EQ(copy->coef.get(), f.coef.get());
    EXPECT_EQ(copy->kind, kp::kHuberKind);
    std::set<ValuePtr> params;
    copy->collectParams(params);
    EXPECT_EQ(params.size(), 3u);
    EXPECT_EQ(params.count(f.coef), 1u);

    BasicPFun moved(std::move(f));
    // f has given up its pointers by now, so the moved-to function is compared with the clone,
    // which still holds the shared coefficient.
    EXPECT_EQ(moved.coef.get(), copy->coef.get());
    EXPECT_EQ(f.coef, nullptr);  // NOLINT: the moved-from parameters are left empty
}

TEST(BasicPFun, IsValidChecksShapesAndTheSignOfIndicatorCoefficients) {
    BasicPFun f = on(kp::kIndGe0Kind, 2);
    EXPECT_TRUE(f.isValid());
    f.setCoef(column({1, -1}));
    EXPECT_FALSE(f.isValid());
    // Only the kind changes here: the coefficient {1, -1} that the indicator rejects is fine for
    // abs, so a validity result does not outlast a write to kind.
    f.kind = kp::kAbsKind;
    EXPECT_TRUE(f.isValid());
    f.kind = 40;
    EXPECT_FALSE(f.isValid());
    f.kind = kp::kAbsKind;
    f.setScale(column({1, 2, 3}));
    EXPECT_FALSE(f.isValid());
}

TEST(BasicPFun, StructuralZeroOfIndicatorsDependsOnTheConstantArgument) {
    struct Case { int kind; double b; bool zero; };
    // With a = 0 the argument is v = -b for each element. For indGe0, b = 0.5 gives v = -0.5,
    // outside the set and therefore infinite, while b = -0.5 gives v = 0.5 and the value 0. For
    // indBox01, b = -1 lands on v = 1, which still belongs to the closed interval. A NaN offset
    // must not be reported as zero.
    const Case cases[] = {
        {kp::kIndGe0Kind, 0.5, false}, {kp::kIndGe0Kind, -0.5, true}, {kp::kIndBox01Kind, -1.0, true},
        {kp::kIndBox01Kind, 0.1, false}, {kp::kIndEq0Kind, 0.0, true}, {kp::kIndLe0Kind, 0.5, true},
        {kp::kIndLe0Kind, -0.5, false}, {kp::kIndGe0Kind, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        BasicPFun f = on(c.kind, 3);
        f.setScaleValue(0.0);
        f.setOffsetValue(c.b);
        EXPECT_EQ(f.isStructurallyZero(), c.zero) << c.kind << " b=" << c.b;
    }
    BasicPFun withScale = on(kp::kIndEq0Kind, 3);
    EXPECT_FALSE(withScale.isStructurallyZero());
    BasicPFun noCoef = on(kp::kExpKind, 3);
    noCoef.setCoefValue(0.0);
    EXPECT_TRUE(noCoef.isStructurallyZero());
    EXPECT_TRUE(on(kp::kZeroKind, 2).isStructurallyZero());
}

TEST(BasicPFun, IsZeroEvaluatesTheKindAtTheConstantArgument) {
    struct Case { int kind; double b; bool zero; };
    // Again v = -b. negLog with b = -1 gives -log(1) = 0, and with b = 1 it gives v = -1, outside
    // the domain, so not zero. maxPos0 vanishes for the negative argument that b = 2 produces.
    const Case cases[] = {{kp::kExpKind, 0.0, false}, {kp::kMaxPos0Kind, 2.0, true}, {kp::kMaxPos0Kind, -2.0, false},
                          {kp::kSquareKind, 0.0, true}, {kp::kNegLogKind, -1.0, true}, {kp::kNegLogKind, 1.0, false}};
    for (const Case& c : cases) {
        BasicPFun f = on(c.kind, 2);
        f.setScaleValue(0.0);
        f.setOffsetValue(c.b);
        EXPECT_EQ(f.isZero(), c.zero) << c.kind << " b=" << c.b;
    }
    BasicPFun perElement = on(kp::kMaxPos0Kind, 2);
    perElement.setScaleValue(0.0);
    // The offsets give v = -1 and v = 1, so the element values are 0 and 1; one nonzero element is
    // enough for the answer false.
    perElement.setOffset(column({1.0, -1.0}));
    EXPECT_FALSE(perElement.isZero());
    EXPECT_FALSE(on(kp::kMaxPos0Kind, 2).isZero());
}

TEST(BasicPFun, IsAffine) {
    BasicPFun sq = on(kp::kSquareKind, 2);
    EXPECT_FALSE(sq.isAffine());
    // With a = 0 the square no longer depends on x, and a constant counts as affine.
    sq.setScaleValue(0.0);
    EXPECT_TRUE(sq.isAffine());
    EXPECT_TRUE(on(kp::kIdentityKind, 2).isAffine());
    EXPECT_TRUE(on(kp::kZeroKind, 2).isAffine());
}

TEST(BasicPFun, AffineConstantIsMinusWeightTimesTheSumOfCTimesB) {
    BasicPFun f = on(kp::kIdentityKind, 3);
    f.setCoefValue(2.0);
    f.setOffsetValue(1.0);
    EXPECT_EQ(f.affineConstant(), -6.0);
    f.weight = 0.5;  // f = 0.5 * sum 2 (x_i - 1): the constant is -3
    EXPECT_EQ(f.affineConstant(), -3.0);
    f.weight = 1.0;
    f.setOffset(column({1, 2, 3}));
    EXPECT_EQ(f.affineConstant(), -12.0);
    // The products c * b are now 1, 0 and -3, which add up to -2, so the constant is 2.
    f.setCoef(column({1, 0, -1}));
    EXPECT_EQ(f.affineConstant(), 2.0);
    f.setOffsetValue(2.0);
    // The coefficients add up to 0. EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of the
    // zero is not pinned down.
    EXPECT_EQ(f.affineConstant(), -0.0);
    BasicPFun a = on(kp::kAbsKind, 3);
    a.setOffsetValue(1.0);
    // A kind that is not affine reports 0, even though its offset is 1.
    EXPECT_EQ(a.affineConstant(), 0.0);
}

TEST(BasicPFun, LinearCoefficientsAreWeightTimesCTimesA) {
    BasicPFun f = on(kp::kIdentityKind, 3);
    f.setCoefValue(2.0);
    f.setScaleValue(3.0);
    EXPECT_EQ(f.linearCoefficients(), (std::vector<double>{6, 6, 6}));
    f.weight = -1.0;
    EXPECT_EQ(f.linearCoefficients(), (std::vector<double>{-6, -6, -6}));
    f.weight = 1.0;
    f.setScale(column({1, 2, 3}));
    EXPECT_EQ(f.linearCoefficients(), (std::vector<double>{2, 4, 6}));
    f.setCoef(column({1, -1, 2}));
    EXPECT_EQ(f.linearCoefficients(), (std::vector<double>{1, -2, 6}));
    f.setScaleValue(0.5);
    EXPECT_EQ(f.linearCoefficients(), (std::vector<double>{0.5, -0.5, 1}));
    // A kind that is not affine yields zeros at full length, not an empty vector.
    EXPECT_EQ(on(kp::kSquareKind, 2).linearCoefficients(), (std::vector<double>{0, 0}));
}

TEST(BasicPFun, ConvexityIsJudgedOnWeightTimesCoefficient) {
    BasicPFun f = on(kp::kAbsKind, 2);
    EXPECT_TRUE(f.isConvex());
    f.setCoef(column({1, -1}));
    EXPECT_FALSE(f.isConvex());
    f.setCoefValue(0.0);
    EXPECT_TRUE(f.isConvex());
    f.setCoefValue(1.0);
    f.weight = -2.0;  // -2 |x|: concave although c > 0
    EXPECT_FALSE(f.isConvex());
    f.setCoefValue(-1.0);  // (-2)(-1)|x|
    EXPECT_TRUE(f.isConvex());
    // A NaN weight has no usable sign, so the function must not be claimed to be convex.
    f.weight = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(f.isConvex());
    BasicPFun lin = on(kp::kIdentityKind, 2);
    // The identity is linear, so a negative coefficient leaves it convex, unlike abs above.
    lin.setCoefValue(-3.0);
    EXPECT_TRUE(lin.isConvex());
}

TEST(BasicPFun, ScaleWeightMultipliesTheCoefficientElementwise) {
    BasicPFun f = on(kp::kAbsKind, 2);
    f.setCoef(column({1, 3}));
    f.scaleWeight(scalar(2.0));
    EXPECT_EQ(elements(*f.coef), (std::vector<double>{2, 6}));
    f.scaleWeight(column({0.5, -1}));
    EXPECT_EQ(elements(*f.coef), (std::vector<double>{1, -6}));
    BasicPFun g = on(kp::kAbsKind, 2);
    g.scaleWeight(scalar(4.0));
    // Scalar times scalar has to stay a scalar rather than grow to the variable's two elements.
    EXPECT_TRUE(kp::isScalarParam(*g.coef));
    EXPECT_EQ(g.coef->at(0, 0), 4.0);
}

TEST(BasicPFun, RowsIsTheLargestOfVariableAndParameters) {
    BasicPFun f = on(kp::kAbsKind, 2);
    EXPECT_EQ(f.rows(), 2);
    f.setCoef(column({1, 2, 3, 4}));
    EXPECT_EQ(f.rows(), 4);
    // Without a variable the scalar default parameters alone decide, which gives 1.
    EXPECT_EQ(BasicPFun().rows(), 1);
}

}  // namespace
