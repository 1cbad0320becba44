// Single objective nodes into the accumulator or through the rule table:
// values checked against plain evaluation of the trees at random points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "CAS/AST/forms/ENodeToValue.h"
#include "Interface/ProximalTrans.h"
#include "tests/Interface/ConversionTestSupport.h"

namespace {

using ast_test::raisedAt;
using conv_test::resultValue;
using kp::ConversionResult;
using kp::ENode;
using kp::SliceRange;

// Sends one node at a time through convertNode and checks where its value lands. Linear and
// quadratic nodes are added to the inherited accumulator acc, while functions and the values of
// constant functions come back in the ConversionResult, so a test usually checks one route for the
// value and the other for being empty. raw, acc and nextVarId are fixture state that successive
// calls in a test share. The last tests leave convertNode aside and call the rule table, or a
// single rule object, directly.
class ProximalTrans : public conv_test::ConversionTree {
  protected:
    // Nothing is cleared between calls: a second conversion in the same test adds to whatever acc
    // already holds, so a test that reads totals per case has to reset acc itself.
    ConversionResult node(bool isSum, double scale, const ENode* n, std::shared_ptr<kp::Value> coef = nullptr,
                          const SliceRange& w = SliceRange()) {
        return kp::convertNode(isSum, scale, std::move(coef), n, w, raw, acc, nextVarId);
    }
    // Reads only the linear part and only its first element; products in acc do not show up here,
    // so tests with quadratic nodes use accumulatorValue() instead.
    double linearValue() { return kp::lintest::evalForm(acc.linear, point).a.at(0); }
    std::shared_ptr<kp::Value> valueOf(const ENode* c) { return c->toValue(SliceRange()); }
};

TEST_F(ProximalTrans, ATensorNodeMustBeSummedToBeConverted) {
    ENode* x = variable(2, 1);
    // x has two elements and isSum is false, so there is no single number to add. The refusal must
    // also leave acc untouched, because linearValue() below reads the total from the same
    // accumulator.
    EXPECT_EQ(raisedAt<kp::ObjNotScalarError>([&] { node(false, 1.0, x); }), "ASTToRawModel:407");
    const ConversionResult r = node(true, 1.0, x);
    EXPECT_TRUE(r.functions.empty());
    EXPECT_NEAR(linearValue(), conv_test::elementSum(eval(x)), 1e-12) << "the summed elements";
}

// With scale -2 the node x + 1 contributes -2x - 2. The -2 belongs in acc.linear.constant and
// r.constant stays 0; a constant reported in both places would be counted twice.
TEST_F(ProximalTrans, ALinearNodeGoesIntoTheAccumulatorScaled) {
    ENode* x = variable(1, 1);
    const ConversionResult r = node(false, -2.0, op(kp::kOpAdd, {x, num(1.0)}));
    EXPECT_TRUE(r.functions.empty());
    EXPECT_EQ(r.constant, 0.0);
    EXPECT_TRUE(acc.products.empty());
    EXPECT_EQ(acc.linear.constant, -2.0);
    EXPECT_NEAR(linearValue(), -2.0 * eval(x).a[0] - 2.0, 1e-12);
}

// With a 2 x 2 coefficient C, a one-number node n contributes scale * n * sum(C), while a 2 x 2
// node is weighted element by element. The cases cover both for linear nodes and the spread for
// quadratic ones.
TEST_F(ProximalTrans, ACoefficientWeightsLinearAndQuadraticParts) {
    struct Case {
        const char* name;
        std::function<ENode*()> make;
    };
    const Case cases[] = {
        {"linear vector", [&] { return variable(2, 2); }},
        {"linear scalar spread",
         [&] {
             return op(kp::kOpSub, {variable(1, 1), num(0.5)});
         }},
        {"quadratic scalar spread",
         [&] {
             return op(kp::kOpElemMul, {variable(1, 1), variable(1, 1)});
         }},
        {"quadratic inner product",
         [&] {
             return op(kp::kOpMatMul, {op(kp::kOpTranspose, {variable(3, 1)}), variable(3, 1)});
         }},
    };
    for (const Case& c : cases) {
        // Each case needs an empty accumulator, otherwise the expected value would have to include
        // all earlier cases.
        acc = kp::ProductAccumulator();
        ENode* n = c.make();
        ENode* C = constant(2, 2);
        // sum of C .* n, n broadcast when it is one number.
        const ast_test::Nd want = zip(eval(C), eval(n), [](double a, double b) { return a * b; });
        const ConversionResult r = node(true, 1.5, n, valueOf(C));
        EXPECT_TRUE(r.functions.empty()) << c.name;
        EXPECT_NEAR(accumulatorValue(), 1.5 * conv_test::elementSum(want), 1e-10) << c.name;
    }
}

// The product itself is one number, but the 2 x 2 coefficient spreads it over four elements, so
// without summing it is refused at the same place as a tensor node.
TEST_F(ProximalTrans, ATensorCoefficientOnANodeThatIsNotSummedIsRefused) {
    ENode* q = op(kp::kOpElemMul, {variable(1, 1), variable(1, 1)});
    EXPECT_EQ(raisedAt<kp::ObjNotScalarError>([&] { node(false, 1.0, q, valueOf(constant(2, 2))); }),
              "ASTToRawModel:407");
    EXPECT_TRUE(acc.products.empty()) << "nothing added before the refusal";
}

// x .* y + x mixes both degrees: the product goes to acc.products, and the scale -3 has to reach
// the lone x as well for the total to match.
TEST_F(ProximalTrans, AQuadraticNodeAddsItsScaledProducts) {
    ENode* x = variable(1, 1);
    ENode* y = variable(1, 1);
    ENode* q = op(kp::kOpAdd, {op(kp::kOpElemMul, {x, y}), x});
    const ConversionResult r = node(false, -3.0, q);
    EXPECT_TRUE(r.functions.empty());
    EXPECT_FALSE(acc.products.empty());
    EXPECT_NEAR(accumulatorValue(), -3.0 * eval(q).a[0], 1e-12);
}

// No variable is involved, so the scaled value is returned in r.constant and no function is
// created. For the 1-norm of (1, -2, 3) that is -2 * 6 = -12.
TEST_F(ProximalTrans, AFunctionOfConstantsCountsByItsValue) {
    struct Case {
        const char* name;
        std::function<ENode*()> make;
        bool isSum;
        double want;
    };
    const Case cases[] = {
        {"abs(3)", [&] { return fun(kp::kFunAbs, {num(-3.0)}); }, false, 3.0},
        {"exp of a matrix, summed",
         [&] {
             return fun(kp::kFunExp, {dense({0, 1, 2, 3}, {2, 2})});
         },
         true, 1.0 + std::exp(1.0) + std::exp(2.0) + std::exp(3.0)},
        {"maximum(2, 5)",
         [&] {
             return fun(kp::kFunMaximum, {num(2.0), num(5.0)});
         },
         false, 5.0},
        {"norm 1",
         [&] {
             return fun(kp::kFunNorm, {dense({1, -2, 3}, {3})}, {1});
         },
         false, 6.0},
    };
    for (const Case& c : cases) {
        ENode* n = c.make();
        n->strArgs = {""};
        const ConversionResult r = node(c.isSum, -2.0, n);
        EXPECT_TRUE(r.functions.empty()) << c.name;
        EXPECT_NEAR(r.constant, -2.0 * c.want, 1e-12) << c.name;
    }
    // Under a window only the window's elements count.
    SliceRange row;
    // Selects row 1 and both columns. The data is laid out row by row, so the window holds 2 and
    // 3; reading it by columns would give 1 and 3 and fail the check.
    row.push(1, 2);
    row.push(0, 2);
    const ConversionResult r = node(true, 1.0, fun(kp::kFunExp, {dense({0, 1, 2, 3}, {2, 2})}), nullptr, row);
    EXPECT_NEAR(r.constant, std::exp(2.0) + std::exp(3.0), 1e-12);
    // A one-number function spread by a coefficient counts once per element.
    const ConversionResult spread =
        node(true, 1.0, fun(kp::kFunAbs, {num(-2.0)}), valueOf(dense({1, 2, 3, 4}, {2, 2})));
    // abs(-2) = 2 is weighted by every coefficient: 2 * (1 + 2 + 3 + 4) = 20.
    EXPECT_NEAR(spread.constant, 20.0, 1e-12);
}

// log(-1) is not a number and log(0) is minus infinity; either would spoil the objective's
// constant, so an error is raised instead of returning it.
TEST_F(ProximalTrans, AFunctionOfConstantsWithoutAFiniteValueIsRefused) {
    struct Case {
        const char* name;
        std::function<ENode*()> make;
    };
    const Case cases[] = {
        {"log(-1)", [&] { return fun(kp::kFunLog, {num(-1.0)}); }},
        {"log(0)", [&] { return fun(kp::kFunLog, {num(0.0)}); }},
        {"in_range, no evaluation here",
         [&] {
             return fun(kp::kFunInRange, {num(1.0), num(0.0), num(2.0)});
         }},
    };
    for (const Case& c : cases) {
        const std::string at = raisedAt<kp::ObjNotScalarError>([&] { node(false, 1.0, c.make()); });
        // rfind with position 0 can match only at the start, which makes this a prefix test: the
        // function name is fixed, the number after the colon is not.
        EXPECT_EQ(at.rfind("ConstantFunctionValue:", 0), 0u) << c.name << ": " << at;
    }
}

TEST_F(ProximalTrans, AFunctionNodeIsConvertedWithItsScaleApplied) {
    ENode* x = variable(1, 1);
    ENode* e = fun(kp::kFunExp, {x});
    const ConversionResult r = node(false, 3.0, e);
    ASSERT_FALSE(r.functions.empty());
    EXPECT_NEAR(resultValue(r, point), 3.0 * std::exp(eval(x).a[0]), 1e-12);
    EXPECT_TRUE(acc.products.empty() && acc.linear.terms.empty()) << "the accumulator is not handed to the rules";
}

// Failure is reported in the result, not by an exception: one null entry, which differs from the
// empty list of a node that went into the accumulator. Code that walks functions has to test for
// null before using an entry.
TEST_F(ProximalTrans, AConverterThatFailsGivesOneNullFunction) {
    // exp of two operands fails the converter's validity test.
    ENode* n = fun(kp::kFunExp, {variable(1, 1), variable(1, 1)});
    const ConversionResult r = node(false, 1.0, n);
    ASSERT_EQ(r.functions.size(), 1u);
    EXPECT_EQ(r.functions[0], nullptr);
    EXPECT_EQ(r.constant, 0.0);
}

TEST_F(ProximalTrans, AFunctionNodeGoesToTheConverterOfItsKind) {
    // sqrt (kind 37) has no converter: the factory's refusal passes through.
    ENode* n = fun(kp::kFunSqrt, {variable(1, 1)});
    EXPECT_THROW(node(false, 1.0, n), kp::CPythonGetError);
    EXPECT_TRUE(acc.products.empty() && acc.linear.terms.empty());
}

// isSum is true, so the scalar requirement is met and the refusal carries a different location
// from the one for unsummed tensors.
TEST_F(ProximalTrans, ANodeNoRuleTakesIsRefused) {
    // x .* y of two vectors, summed: neither linear, nor a scalar quadratic,
    // nor a function.
    ENode* n = op(kp::kOpElemMul, {variable(2, 1), variable(2, 1)});
    EXPECT_EQ(raisedAt<kp::ObjNotScalarError>([&] { node(true, 1.0, n); }), "ASTToRawModel:446");
}

TEST_F(ProximalTrans, TheTableHoldsFourSharedRulesInTheirOrder) {
    const auto first = kp::proximalTransRules();
    const auto second = kp::proximalTransRules();
    ASSERT_EQ(first.size(), 4u);
    // Compares addresses, not contents: both calls must hand out the same rule objects.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(first[k].get(), second[k].get()) << k;
    ENode* c = num(2.5);
    ENode* x = variable(1, 1);
    ENode* lin = op(kp::kOpAdd, {x, num(1.0)});
    ENode* quad = op(kp::kOpElemMul, {x, variable(1, 1)});
    ENode* tensorFun = fun(kp::kFunExp, {variable(2, 1)});
    struct Case {
        const char* name;
        const ENode* n;
        bool isSum;
        // Indexed by the rule's position in the table, so reordering the rules means reordering
        // these columns too.
        bool want[4];
    };
    // The first three rules overlap: a constant also passes as linear and as quadratic, and a
    // linear node as quadratic. Their order therefore runs from the narrowest to the widest. The
    // function rule, last, depends on isSum for a tensor.
    const Case cases[] = {
        {"scalar constant", c, false, {true, true, true, false}},
        {"linear", lin, false, {false, true, true, false}},
        {"quadratic", quad, false, {false, false, true, false}},
        {"tensor function, not summed", tensorFun, false, {false, false, false, false}},
        {"tensor function, summed", tensorFun, true, {false, false, false, true}},
    };
    for (const Case& k : cases)
        for (std::size_t r = 0; r < 4; ++r)
            EXPECT_EQ(first[r]->match(k.isSum, k.n), k.want[r]) << k.name << " rule " << r;
}

TEST_F(ProximalTrans, TheFallbackRulesConvertWhatTheyMatch) {
    const auto rules = kp::proximalTransRules();
    // apply receives no accumulator, so here even constant, linear and quadratic nodes must return
    // their whole contribution in the result. For the constant that is 2 * 2.5 = 5.
    const ConversionResult c = rules[0]->apply(false, 2.0, nullptr, num(2.5), SliceRange(), raw, nextVarId);
    EXPECT_TRUE(c.functions.empty());
    EXPECT_EQ(c.constant, 5.0);
    ENode* x = variable(3, 1);
    ENode* lin = op(kp::kOpSumAll, {op(kp::kOpAdd, {x, num(1.0)})});
    const ConversionResult l = rules[1]->apply(false, -1.0, nullptr, lin, SliceRange(), raw, nextVarId);
    // The node is x0 + x1 + x2 + 3, since the 1 is added to each of three elements before summing;
    // scale -1 negates the 3 along with the variables.
    EXPECT_NEAR(resultValue(l, point), -eval(lin).a[0], 1e-12);
    ENode* quad = op(kp::kOpElemMul, {variable(1, 1), variable(1, 1)});
    const ConversionResult q = rules[2]->apply(false, 0.5, nullptr, quad, SliceRange(), raw, nextVarId);
    ASSERT_EQ(q.functions.size(), 1u);
    EXPECT_NE(conv_test::asQuad(q, 0), nullptr);
    EXPECT_NEAR(resultValue(q, point), 0.5 * eval(quad).a[0], 1e-12);
}

// Building a rule from empty callables succeeds; the error appears only when match or apply
// invokes one. The null node pointers do no harm because the call throws before anything could
// read them.
TEST(ProximalTransFun, EmptyFunctionObjectsRaiseOnUse) {
    const kp::ProximalTransFun rule({}, {});
    kp::RawModel raw;
    int id = 0;
    EXPECT_THROW((void)rule.match(false, nullptr), std::bad_function_call);
    EXPECT_THROW((void)rule.apply(false, 1.0, nullptr, nullptr, SliceRange(), raw, id), std::bad_function_call);
}

}  // namespace
