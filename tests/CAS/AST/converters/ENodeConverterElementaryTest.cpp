// The elementary scalar kinds: the basic functions made, and their values at
// random points against the node's formula recomputed in the test.
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

#include "tests/CAS/AST/converters/ENodeConverterFixture.h"

namespace ast_test {
namespace {

using kp::ENode;

using ElementaryKinds = ConverterTest;

// The bounds lo and hi limit the whole argument u that h receives, not the variable's elements;
// the test maps them back through the affine map before drawing points.
struct ValueCase {
    const char* what;
    int kind;
    std::function<double(double)> h;  // the node's element function
    double lo;                        // the points' range
    double hi;
};

// Each kind over a * x + o on a three-element variable, through the whole
// protocol: the function plus the constant equals the sum of h over the
// elements, at several points.
TEST_F(ElementaryKinds, EveryKindOfAnAffineArgumentHasTheNodesValue) {
    // Kinds whose formula takes a logarithm or divides by u start at 0.5, which keeps every
    // argument positive. The others range over both signs, so abs and square are also tried on
    // negative arguments.
    const std::vector<ValueCase> cases = {
        {"abs", kp::kFunAbs, [](double u) { return std::fabs(u); }, -2, 2},
        {"exp", kp::kFunExp, [](double u) { return std::exp(u); }, -2, 2},
        {"log", kp::kFunLog, [](double u) { return std::log(u); }, 0.5, 3},
        {"-log", kp::kFunNegLog, [](double u) { return -std::log(u); }, 0.5, 3},
        {"negEntropy", kp::kFunNegEntropy, [](double u) { return u * std::log(u); }, 0.5, 3},
        {"reciprocal", kp::kFunInverse, [](double u) { return 1.0 / u; }, 0.5, 3},
        {"square", kp::kFunSquare, [](double u) { return u * u; }, -2, 2},
    };
    const double a = 2.0;
    const double o = 1.0;
    for (const ValueCase& c : cases) {
        ENode* x = var(std::string("x_") + c.what, {3});
        ENode* arg = op(kp::kOpAdd, {op(kp::kOpElemMul, {num(a), x}), num(o)});
        // The true flag asks for the sum over the elements. A failed conversion has to stop the
        // test here, because the checks below read what the converter made.
        ASSERT_TRUE(convert(fun(c.kind, {arg}), 1.0, nullptr, true)) << c.what;
        ASSERT_EQ(made().size(), 1u) << c.what;
        // The affine map must be absorbed into the function's parameters, leaving x itself as its
        // variable.
        EXPECT_EQ(first()->vars.at(0).toString(), varOf(x).toString()) << c.what;
        // Inverting the map for bounds 0.5 and 3 gives elements from (0.5 - 1) / 2 = -0.25 to (3 -
        // 1) / 2 = 1.
        for (unsigned seed = 0; seed < 4; ++seed) {
            // Points where a * x + o lies in [lo, hi].
            std::vector<double> p = pointIn(3, seed, (c.lo - o) / a, (c.hi - o) / a);
            double expected = 0.0;
            for (double e : p) expected += c.h(a * e + o);
            // The constant is added because a conversion may move part of the value out of the
            // function. The tolerance grows with the expected value, since exp reaches larger sums
            // than the other kinds.
            EXPECT_NEAR(valueAt(first(), p) + conv->constant(), expected, 1e-9 * (1 + std::fabs(expected)))
                << c.what << " seed " << seed;
        }
    }
}

// The offset is subtracted from the scaled variable, so 2x + 1 is held as scale 2 and offset -1.
// The constant stays 0 because the added 1 remains inside the exponential.
TEST_F(ElementaryKinds, ExpOfAnAffineArgumentKeepsScaleAndNegatedOffset) {
    ENode* x = var("x");
    ASSERT_TRUE(convert(fun(kp::kFunExp, {op(kp::kOpAdd, {op(kp::kOpElemMul, {num(2), x}), num(1)})})));
    EXPECT_EQ(basic()->kind, kp::kExpKind);
    EXPECT_DOUBLE_EQ(at(basic()->scale), 2.0);
    EXPECT_DOUBLE_EQ(at(basic()->offset), -1.0);
    EXPECT_EQ(conv->constant(), 0.0);
}

// Since log(x) = -1 * (-log(x)), the sign goes into the coefficient and the kind stays the negated
// logarithm.
TEST_F(ElementaryKinds, LogIsNegLogWithTheOuterCoefficientMinusOne) {
    ASSERT_TRUE(convert(fun(kp::kFunLog, {var("x")})));
    EXPECT_EQ(basic()->kind, kp::kNegLogKind);
    EXPECT_DOUBLE_EQ(at(basic()->coef), -1.0);
}

struct ConstantCase {
    const char* what;
    int kind;
    double t;
    double expected;
};

// Arguments at the edge of a domain still convert: 1e30 takes the place of infinity, with its sign
// flipped for log(0), and negative entropy is 0 at zero and below. A negative reciprocal argument
// is computed normally, so 1/(-2) gives -0.5.
TEST_F(ElementaryKinds, AConstantArgumentGivesOnlyANumber) {
    const std::vector<ConstantCase> cases = {
        {"abs(-3)", kp::kFunAbs, -3.0, 3.0},
        {"exp(1)", kp::kFunExp, 1.0, std::exp(1.0)},
        {"-log(0)", kp::kFunNegLog, 0.0, 1e30},
        {"log(0)", kp::kFunLog, 0.0, -1e30},
        {"log(e)", kp::kFunLog, std::exp(1.0), 1.0},
        {"1/(-2)", kp::kFunInverse, -2.0, -0.5},
        {"1/0", kp::kFunInverse, 0.0, 1e30},
        {"negEntropy(0)", kp::kFunNegEntropy, 0.0, 0.0},
        {"negEntropy(-1)", kp::kFunNegEntropy, -1.0, 0.0},
        {"negEntropy(2)", kp::kFunNegEntropy, 2.0, 2.0 * std::log(2.0)},
    };
    for (const ConstantCase& c : cases) {
        ASSERT_TRUE(convert(fun(c.kind, {num(c.t)}))) << c.what;
        EXPECT_TRUE(made().empty()) << c.what;
        EXPECT_DOUBLE_EQ(conv->constant(), c.expected) << c.what;
    }
}

TEST_F(ElementaryKinds, AConstantMatrixArgumentCountsEveryElement) {
    ASSERT_TRUE(convert(fun(kp::kFunExp, {dense({0, 1, 2}, {3})}), 1.0, nullptr, true));
    EXPECT_TRUE(made().empty());
    EXPECT_NEAR(conv->constant(), 1.0 + std::exp(1.0) + std::exp(2.0), 1e-12);
}

// The number adds 3 * 3 = 9 to the constant once, not once per element of x. The coefficient 2
// does not double the result: at (1.5, -2) the function is still 2.25 + 4 = 6.25.
TEST_F(ElementaryKinds, SquareOfSeveralArgumentsSumsTheirSquares) {
    ENode* x = var("x", {2});
    ASSERT_TRUE(convert(fun(kp::kFunSquare, {x, num(3)}), 1.0, nullptr, true));
    ASSERT_EQ(made().size(), 1u);
    EXPECT_EQ(basic()->kind, kp::kSquareKind);
    EXPECT_DOUBLE_EQ(at(basic()->coef), 2.0);
    EXPECT_DOUBLE_EQ(conv->constant(), 9.0);
    EXPECT_NEAR(valueAt(first(), {1.5, -2.0}), 1.5 * 1.5 + 4.0, 1e-12);
}

// A function is made even though there is no argument, so its variable has to be the empty one.
TEST_F(ElementaryKinds, ZeroIsTheZeroKindWithoutVariable) {
    ASSERT_TRUE(convert(fun(kp::kFunZero, {})));
    ASSERT_EQ(made().size(), 1u);
    EXPECT_EQ(basic()->kind, kp::kZeroKind);
    EXPECT_TRUE(basic()->firstVar().isEmpty());
}

// The identity is log(b + exp(x)) = log(b) + log(1 + exp(x - log(b))). For b = 1 the shift
// vanishes and the constant is exactly 0; for b = 2 each of the three elements adds log(2).
TEST_F(ElementaryKinds, LogisticOfANumberIsShiftedByItsLogarithm) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(fun(kp::kFunLogistic, {x, num(1)}), 1.0, nullptr, true));
    EXPECT_EQ(basic()->kind, kp::kLogisticKind);
    EXPECT_EQ(conv->constant(), 0.0);

    // This conversion replaces the converter, so the constant and function read below belong to b
    // = 2 alone.
    ASSERT_TRUE(convert(fun(kp::kFunLogistic, {x, num(2)}), 1.0, nullptr, true));
    EXPECT_NEAR(conv->constant(), 3.0 * std::log(2.0), 1e-12);
    const std::vector<double> p = pointIn(3, 4);
    double expected = 0.0;
    for (double e : p) expected += std::log(2.0 + std::exp(e));
    EXPECT_NEAR(valueAt(first(), p) + conv->constant(), expected, 1e-12);
}

// Each element has its own shift, log(1), log(2) and log(3). Only the function plus the constant
// is compared, which leaves the split between them open.
TEST_F(ElementaryKinds, LogisticOfAConstantMatrixShiftsEachElement) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(fun(kp::kFunLogistic, {x, dense({1, 2, 3}, {3})}), 1.0, nullptr, true));
    const std::vector<double> p = pointIn(3, 5);
    const double beta[3] = {1, 2, 3};
    double expected = 0.0;
    for (int i = 0; i < 3; ++i) expected += std::log(beta[i] + std::exp(p[static_cast<std::size_t>(i)]));
    EXPECT_NEAR(valueAt(first(), p) + conv->constant(), expected, 1e-12);
}

// The shift needs log(b), so b must be positive. A single zero element is enough to reject the
// whole matrix.
TEST_F(ElementaryKinds, LogisticWithANonPositiveBetaFails) {
    ENode* x = var("x", {3});
    EXPECT_FALSE(convert(fun(kp::kFunLogistic, {x, num(0)}), 1.0, nullptr, true));
    EXPECT_FALSE(convert(fun(kp::kFunLogistic, {x, dense({1, 0, 3}, {3})}), 1.0, nullptr, true));
}

}  // namespace
}  // namespace ast_test
