// The converter protocol: the factory, the auxiliary-variable step, and the
// scale and coefficient rules applied after each builder.
#include <cmath>
#include <stdexcept>

#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "tests/CAS/AST/converters/ENodeConverterFixture.h"

namespace ast_test {
namespace {

using kp::ENode;

// Checks which kinds get a converter, how an argument is prepared before its builder runs, and
// where the outer scale and coefficients end up. An argument that cannot be used directly is
// replaced by a new variable: its id comes from nextVarId, which starts at 5 here, and its
// defining equality is appended to raw.constraints. Tests therefore read these two to see whether
// a replacement took place. The later groups call the scale, coefficient and linear-form helpers
// directly or through a conversion.
TEST(ENodeConverterFactory, KindsWithoutConverterRaiseAtTheFactoryLine) {
    for (int kind : {-1, 30, 31, 33, 36, 37, 42}) {
        EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { kp::makeENodeConverter(kind); }),
                  "ENodeConverter:2086")
            << kind;
    }
}

TEST(ENodeConverterFactory, EveryConvertedKindGetsItsOwnFreshClass) {
    int count = 0;
    for (int kind = 0; kind < 42; ++kind) {
        // Of the 42 kinds walked, the eight from 30 to 37 are left out, which gives the 34
        // expected at the end.
        if (kind >= 30 && kind <= 37) continue;
        // The cast gives access to the state fields checked below, and a null result would mean
        // the converter is not built on this base.
        auto c = std::dynamic_pointer_cast<kp::ENodeConverterBase>(kp::makeENodeConverter(kind));
        ASSERT_NE(c, nullptr) << kind;
        EXPECT_EQ(c->kind(), kind);
        EXPECT_FALSE(c->succeeded);
        EXPECT_TRUE(c->functions().empty());
        EXPECT_EQ(c->constant(), 0.0);
        EXPECT_EQ(c->node, nullptr);
        EXPECT_EQ(c->scale, 1.0);
        ++count;
    }
    EXPECT_EQ(count, 34);
}

using ConverterProtocol = ConverterTest;

TEST_F(ConverterProtocol, TwoVariablesInAnArgumentBecomeOneAuxiliaryVariable) {
    ENode* x = var("x");
    ENode* y = var("y");
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {op(kp::kOpAdd, {x, y})})));
    // The new variable took id 5 and moved the counter on by one.
    EXPECT_EQ(nextVarId, 6);
    ASSERT_EQ(raw.constraints.size(), 1u);
    const kp::Var w = first()->vars.at(0);
    EXPECT_EQ(w.toString(), "new_var5");
    // The id sits above the low ten bits, which hold 7: 5 * 1024 + 7 = 5127.
    EXPECT_EQ(w.memory().key, (static_cast<kp::valueKey>(5) << 10) | 7);
    // The equality x + y - w == 0 holds exactly where w = x + y.
    const kp::Linear& f = raw.constraints[0].form;
    // The point satisfies the definition, as 1.5 - 4 = -2.5, so the form must evaluate to 1.5 - 4
    // + 2.5 = 0.
    const kp::ScalarValueMap at{{varOf(x).memory(), 1.5}, {varOf(y).memory(), -4.0}, {w.memory(), -2.5}};
    EXPECT_DOUBLE_EQ(f.evaluate(at, {}).at(0), 0.0);
    EXPECT_DOUBLE_EQ(valueAt(first(), {-2.5}), 2.5);
}

TEST_F(ConverterProtocol, ASandwichArgumentCostsAnInnerAndAnOuterVariable) {
    ENode* x = var("X", {2, 2});
    ENode* a = dense({1, 2, 3, 4}, {2, 2});
    ENode* b = dense({0, 1, 1, 0}, {2, 2});
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {op(kp::kOpMatMul, {op(kp::kOpMatMul, {a, x}), b})}), 1.0, nullptr, true));
    // Ids 5 and 6 are both used, the outer variable being the later one.
    EXPECT_EQ(nextVarId, 7);
    ASSERT_EQ(raw.constraints.size(), 2u);
    // rfind with position 0 tests for a prefix, so text after the name does not matter.
    EXPECT_EQ(first()->vars.at(0).toString().rfind("new_var6", 0), 0u);
    // The outer definition holds no sandwich term any more.
    for (const kp::LinTerm& t : raw.constraints[1].form.terms) EXPECT_NE(t.kind(), 3);
}

TEST_F(ConverterProtocol, OneVariableWithScalarCoefficientsStaysAsItIs) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {op(kp::kOpAdd, {op(kp::kOpElemMul, {num(2), x}), num(3)})}), 1.0, nullptr,
                        true));
    // 2x + 3 has one variable and scalar coefficients only, so no id is spent and the function
    // stays over x itself.
    EXPECT_EQ(nextVarId, 5);
    EXPECT_TRUE(raw.constraints.empty());
    EXPECT_EQ(first()->vars.at(0), varOf(x));
}

TEST_F(ConverterProtocol, AConstantMatrixNextToTheVariableNeedsAnAuxiliaryVariable) {
    ENode* x = var("x", {3});
    // Unlike the scalar 3 in the test above, this offset differs from element to element, which is
    // enough to force a replacement.
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {op(kp::kOpAdd, {x, dense({1, 2, 3}, {3})})}), 1.0, nullptr, true));
    EXPECT_EQ(nextVarId, 6);
    EXPECT_EQ(raw.constraints.size(), 1u);
}

TEST_F(ConverterProtocol, AConstantArgumentIsNeverReplaced) {
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {dense({1, -2, 3}, {3})}), 1.0, nullptr, true));
    EXPECT_EQ(nextVarId, 5);
    EXPECT_TRUE(made().empty());
    // With no variable left there is nothing to make a function of, and |1| + |-2| + |3| = 6 goes
    // into the constant.
    EXPECT_DOUBLE_EQ(conv->constant(), 6.0);
}

TEST_F(ConverterProtocol, TheConeKeepsItsArgumentsAsLinearised) {
    ENode* x = var("x", {2});
    ENode* y = var("y");
    ENode* t = var("t");
    // The column of ones widens the scalar y to the two elements of x.
    ENode* sum = op(kp::kOpAdd, {x, op(kp::kOpElemMul, {y, dense({1, 1}, {2})})});
    ASSERT_TRUE(convert(fun(kp::kFunIndicatorSOC, {sum, t})));
    // Two variables in one argument would be replaced under abs; the cone must still see both.
    EXPECT_EQ(conv->args.at(0).variables().size(), 2u);
}

TEST_F(ConverterProtocol, TheBuildersConstantIsScaled) {
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {num(-2.5)}), 3.0));
    EXPECT_TRUE(made().empty());
    // 3 * |-2.5| = 7.5: the scale reaches the constant even when no function is made.
    EXPECT_DOUBLE_EQ(conv->constant(), 7.5);
}

TEST_F(ConverterProtocol, ANullFunctionFailsButKeepsTheAuxiliaryVariables) {
    ENode* x = var("x");
    ENode* y = var("y");
    // The failure is reported by the return value, not by an exception. The auxiliary step runs
    // before the builder and is not undone, so the counter and the constraint below keep their new
    // values.
    EXPECT_FALSE(convert(fun(kp::kFunLogistic, {op(kp::kOpAdd, {x, y}), num(0)})));
    EXPECT_FALSE(conv->succeeded);
    EXPECT_EQ(conv->constant(), 0.0);
    EXPECT_EQ(nextVarId, 6);
    EXPECT_EQ(raw.constraints.size(), 1u);
}

TEST_F(ConverterProtocol, ASecondConversionDiscardsTheFirst) {
    ENode* x = var("x");
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {x}), 2.0));
    // Calls the same converter object again, so functions, constant or scale left from the first
    // run would show up in the checks below.
    ASSERT_TRUE(conv->convert(false, 1.0, nullptr, fun(kp::kFunAbs, {num(-4)}), kp::SliceRange{}, raw, nextVarId));
    EXPECT_TRUE(made().empty());
    EXPECT_DOUBLE_EQ(conv->constant(), 4.0);
    EXPECT_EQ(conv->scale, 1.0);
}

// ---- the scale and coefficient rules ----

using ScaleRules = ConverterTest;

TEST_F(ScaleRules, ANegativeScaleTurnsMaxPos0IntoMinNeg0WithTheSameValues) {
    const kp::Var x = varOf(var("x", {3}));
    for (double s : {-2.0, 2.0}) {
        kp::BasicPFun f(kp::kMaxPos0Kind, x);
        f.setScale(column({1.0, -2.0, 0.5}));
        f.setOffset(column({0.3, 1.0, -1.0}));
        // Two copies of f: after takes the scale, while before stays as the reference for the
        // values.
        auto before = std::make_shared<kp::BasicPFun>(f);
        auto after = std::make_shared<kp::BasicPFun>(f);
        kp::applyConversionScale(*after, s);
        // With s = -2 and an inner value of 3, -2 * max(3, 0) and 2 * min(-3, 0) are both -6. The
        // size of s goes into coef and its sign into the kind, so the weight stays 1.
        EXPECT_EQ(after->kind, s < 0 ? kp::kMinNeg0Kind : kp::kMaxPos0Kind);
        EXPECT_DOUBLE_EQ(at(after->coef), std::fabs(s));
        EXPECT_EQ(after->weight, 1.0);
        for (unsigned seed = 0; seed < 5; ++seed) {
            const std::vector<double> p = pointIn(3, seed);
            EXPECT_NEAR(valueAt(after, p), s * valueAt(before, p), 1e-12);
        }
    }
}

TEST_F(ScaleRules, ANegativeScaleOnAbsGoesIntoItsOuterCoefficient) {
    ENode* x = var("x");
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {x}), -3.0));
    // Abs keeps its kind under a negative scale, so here the sign has to stay in coef.
    EXPECT_EQ(basic()->kind, kp::kAbsKind);
    EXPECT_DOUBLE_EQ(at(basic()->coef), -3.0);
    EXPECT_EQ(basic()->weight, 1.0);
}

TEST_F(ScaleRules, OtherFunctionsTakeTheScaleInTheirWeight) {
    ENode* x = var("x", {2});
    ASSERT_TRUE(convert(m.newNorm(x, 2), 0.5));
    EXPECT_DOUBLE_EQ(first()->weight, 0.5);
}

TEST_F(ScaleRules, AOneByOneCoefficientMultipliesTheWeight) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {x}), 1.0, kp::makeScalarValue(4.0), true));
    // A single value applies to the whole function, so it can go into the weight instead of being
    // kept per element.
    EXPECT_DOUBLE_EQ(first()->weight, 4.0);
}

TEST_F(ScaleRules, AColumnCoefficientWeightsEachElement) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(fun(kp::kFunAbs, {x}), 2.0, column({1.0, 0.0, 3.0}), true));
    const std::vector<double> p = pointIn(3, 9);
    // The scale multiplies on top of the coefficients: 2 for the first element, 6 for the third,
    // and the zero removes the second.
    EXPECT_NEAR(valueAt(first(), p), 2.0 * (std::fabs(p[0]) + 3.0 * std::fabs(p[2])), 1e-12);
}

TEST_F(ScaleRules, ACoefficientLeavesAFunctionThatIsNotElementwiseAlone) {
    auto f = std::make_shared<kp::L2Norm>(1.5, varOf(var("x", {2})));
    // A norm ties its elements together, so separate factors per element cannot be applied to it
    // from outside; the weight of 1.5 must survive.
    kp::applyConversionCoefficient(*f, column({2.0, 3.0}));
    EXPECT_EQ(f->weight, 1.5);
}

// ---- the shared helpers ----

using ConverterHelpers = ConverterTest;

TEST_F(ConverterHelpers, ABareVariableHasOnePlainTermAndNoConstant) {
    const kp::Var x = varOf(var("x", {2}));
    const kp::Var y = varOf(var("y", {2}));
    kp::Linear scaled;
    // A factor on the variable, even a negative one, does not stop it from being bare.
    scaled.addVarTerm(-4.0, x);
    EXPECT_TRUE(scaled.isSingleBareVariable());
    kp::Linear shifted(scaled);
    shifted.constant = 1.0;
    EXPECT_FALSE(shifted.isSingleBareVariable());
    kp::Linear nan(scaled);
    // NaN is not equal to 0, so it must count as a constant that is present.
    nan.constant = std::nan("");
    EXPECT_FALSE(nan.isSingleBareVariable());
    kp::Linear two(scaled);
    two.addVarTerm(1.0, y);
    EXPECT_FALSE(two.isSingleBareVariable());
    kp::Linear left;
    // Here the coefficient is a column rather than a number, so the term is no longer plain.
    left.addTerm(kp::LinTerm(column({1.0, 2.0}), x));
    EXPECT_FALSE(left.isSingleBareVariable());
    EXPECT_FALSE(kp::Linear().isSingleBareVariable());
}

TEST_F(ConverterHelpers, ElementCoefficientsRepeatAScalarOrReadColumnMajor) {
    const kp::Var x = varOf(var("X", {2, 3}));
    // One entry for each of the 2 * 3 elements.
    EXPECT_EQ(kp::elementCoefficients(x, kp::makeScalarValue(1.5)), std::vector<double>(6, 1.5));
    // Row-major 2 x 3 constant 1..6 read down the columns.
    auto m = std::make_shared<trelm::DenseMat<double>>(2, 3, std::vector<double>{1, 4, 2, 5, 3, 6});
    // The result follows the variable's own storage order, so entry k belongs to stored element k.
    EXPECT_EQ(kp::elementCoefficients(x, m), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    // Another shape: its first element everywhere.
    EXPECT_EQ(kp::elementCoefficients(x, column({7.0, 8.0})), std::vector<double>(6, 7.0));
    // A default variable has no elements, so there is nothing to repeat the coefficient for.
    EXPECT_TRUE(kp::elementCoefficients(kp::Var(), column({1.0})).empty());
}

}  // namespace
}  // namespace ast_test
