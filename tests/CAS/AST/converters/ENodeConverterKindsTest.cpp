// The parametrised, maximum/sum/trace, matrix, total-variation and user
// function kinds: the classes made and their values at points against the
// node's formula recomputed here.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/converters/ConversionProblem.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/TV1D.h"
#include "Model/ZORV/ProximalLib/TV2D.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/ProximalLib/matrix/Rank.h"
#include "Model/ZORV/ProximalLib/norms/MaxMin.h"
#include "Model/ZORV/ProximalLib/norms/Vapnik.h"
#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/scalar/Power.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/scalar/Thresholder.h"
#include "Model/ZORV/ProximalLib/udf/UDFProxFun.h"
#include "runtime/Exception.h"
#include "tests/CAS/AST/converters/ENodeConverterFixture.h"

namespace ast_test {
namespace {

using kp::ENode;

// Marks the missing end of a half-open interval in the range table. The loop that reads the table
// recognises it with std::isinf and leaves out the points beside it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The limit lies below 1e30, so a true infinity passes and so does a large finite value such as
// 1e30 returned in its place. A NaN compares false and therefore counts as finite, as does minus
// infinity.
bool isInfinite(double v) { return v >= 1e29; }

// The test is on the dynamic type behind the pointer, so a class derived from F passes as well as
// F itself, which is how a wrapper around a scaled argument can still answer to its base. A null
// pointer gives false.
template <class F>
bool madeAs(const kp::ProximalFunctionPtr& f) {
    return dynamic_cast<const F*>(f.get()) != nullptr;
}

// The value of the functions made plus the constant.
class MoreKinds : public ConverterTest {
public:
    // A conversion splits a node into functions and a constant, and first() alone misses the
    // constant. For the sum of max(x, 2) over three elements at (1, 3, -4), the function gives 1
    // and the constant 6, together 7. Only the first function is evaluated, so the sum is the
    // node's whole value only when a single function was made.
    double total(const std::vector<double>& p) const { return valueAt(first(), p) + conv->constant(); }
};

// One row of the element-wise table. The node, the class expected of it and an independent formula
// h stand side by side, so that the converted function is compared with plain arithmetic and not
// with library code.
struct ElementCase {
    const char* what;
    // The fixture comes in as a parameter because fun and num are its members, and the lambdas in
    // the table capture nothing.
    std::function<ENode*(MoreKinds&, ENode*)> node;  // over the bare variable
    std::function<bool(const kp::ProximalFunctionPtr&)> isClass;
    std::function<double(double)> h;  // the node's element function
    // Sample points are drawn between lo and hi. The interval has to stay inside the domain of h,
    // hence 0.1 to 3 for the square root, and should reach both sides of a kink: -3 to 3 covers
    // the quadratic and the linear branch of huber with threshold 1.
    double lo;
    double hi;
};

// Each element-wise kind over the bare variable is its class over x, and
// its value is the sum of the node's element function.
TEST_F(MoreKinds, EachElementwiseKindOverTheBareVariableHasTheNodesValue) {
    // The two branches meet at |u| = m, where both give m * m / 2, for instance 2 for m = 2. The
    // threshold is captured by value because the returned lambda outlives the call that made it.
    const auto huber = [](double m) {
        return [m](double u) { return std::fabs(u) <= m ? u * u / 2 : m * std::fabs(u) - m * m / 2; };
    };
    // The rows that leave out the parameter, huber(x) and bathtub(x), pin its default: their
    // formulas use 1. The two numbers of scalene are the slopes below and above zero, so
    // scalene(x, 2, 3) is -2 at -1 and 3 at 1.
    const std::vector<ElementCase> cases = {
        {"x^2", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunPower, {x, t.num(2)}); }, madeAs<kp::Power>,
         [](double u) { return u * u; }, -2, 2},
        {"x^4", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunPower, {x, t.num(4)}); }, madeAs<kp::Power>,
         [](double u) { return std::pow(u, 4); }, -2, 2},
        {"-x^(1/2)", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunNegRoot, {x, t.num(2)}); },
         madeAs<kp::NegativeRoot>, [](double u) { return -std::sqrt(u); }, 0.1, 3},
        {"huber(x)", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunHuber, {x}); }, madeAs<kp::Huber>, huber(1.0),
         -3, 3},
        {"huber(x, 2)", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunHuber, {x, t.num(2)}); },
         madeAs<kp::Huber>, huber(2.0), -4, 4},
        {"bathtub(x)", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunBathtub, {x}); }, madeAs<kp::Bathtub>,
         [](double u) { return std::max(0.0, std::fabs(u) - 1.0); }, -3, 3},
        {"bathtub(x, 0.5)", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunBathtub, {x, t.num(0.5)}); },
         madeAs<kp::Bathtub>, [](double u) { return std::max(0.0, std::fabs(u) - 0.5); }, -3, 3},
        {"squared_bathtub(x, 0.5)",
         [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunSquaredBathtub, {x, t.num(0.5)}); },
         madeAs<kp::SquaredBathtub>,
         [](double u) { return std::pow(std::max(0.0, std::fabs(u) - 0.5), 2) / 2; }, -3, 3},
        {"scalene(x, 2, 3)", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunScalene, {x, t.num(2), t.num(3)}); },
         madeAs<kp::Thresholder>, [](double u) { return 2 * std::min(0.0, u) + 3 * std::max(0.0, u); }, -3, 3},
        {"squaredHinge(x)", [](MoreKinds& t, ENode* x) { return t.fun(kp::kFunSquaredHinge, {x}); },
         madeAs<kp::SquaredHinge>, [](double u) { return std::pow(std::max(0.0, 1 - u), 2); }, -3, 3},
    };
    for (const ElementCase& c : cases) {
        // The case text goes into the name, so the rows work on differently named variables.
        ENode* x = var(std::string("x_") + c.what, {3});
        // ASSERT leaves the test at once on a refusal, since the lines below read the function
        // that the conversion should have made.
        ASSERT_TRUE(convert(c.node(*this, x), 1.0, nullptr, true)) << c.what;
        ASSERT_EQ(made().size(), 1u) << c.what;
        EXPECT_TRUE(c.isClass(first())) << c.what;
        // The function has to sit on x itself. One built over an auxiliary variable could return
        // the same number at the point, and only the variable's text would show the difference.
        EXPECT_EQ(first()->vars.at(0).toString(), varOf(x).toString()) << c.what;
        for (unsigned seed = 0; seed < 3; ++seed) {
            const std::vector<double> p = pointIn(3, seed, c.lo, c.hi);
            double expected = 0.0;
            for (double e : p) expected += c.h(e);
            // The tolerance grows with the value. Three elements of x^4 can reach 48, which allows
            // about 4.9e-8, while near zero it stays close to 1e-9.
            EXPECT_NEAR(total(p), expected, 1e-9 * (1 + std::fabs(expected))) << c.what << " seed " << seed;
        }
    }
}

// |x|^3 is not x^3 where x < 0: without bounds that put the base at or
// above 0 the conversion is refused, and the message says why.
TEST_F(MoreKinds, AnOddPowerOfABaseNotKnownToBeNonNegativeIsRefused) {
    ENode* x = var("x", {2});
    // For u = -2 the function's |u|^p gives 8 against -8 at p = 3, and 2 against -2 at p = 1,
    // while u^1.5 has no real value there. So 1 is refused too, although x^1 is a plain linear
    // term.
    for (double p : {3.0, 1.5, 1.0}) {
        // EXPECT_THROW would check only the type, and the text of the message matters here too.
        // ADD_FAILURE is reached only when convert returns normally.
        try {
            convert(fun(kp::kFunPower, {x, num(p)}), 1.0, nullptr, true);
            ADD_FAILURE() << "p = " << p << " was converted";
        } catch (const std::domain_error& e) {
            EXPECT_NE(std::string(e.what()).find(">= 0"), std::string::npos) << e.what();
        }
    }
    // An even exponent needs no bound, even a negative one: (-2)^-2 and |-2|^-2 are both 1/4.
    EXPECT_TRUE(convert(fun(kp::kFunPower, {x, num(-2)}), 1.0, nullptr, true));
}

// The same powers with the problem's bounds in scope: a base at or above 0
// makes |u|^p the node's u^p.
TEST_F(MoreKinds, AnOddPowerOfABaseBoundedAtZeroIsThePowerClass) {
    ENode* x = var("x", {2});
    // The bounds live in the problem and not in the expression tree, so the same nodes can be
    // converted with or without them.
    kp::ASTProblem problem(m);
    kp::VarBound b(2);
    // One lower bound per element of x. The upper bounds are left as constructed, since the sign
    // of the base depends on the lower ones.
    b.lower = {0.0, 0.0};
    // The entry is keyed by the variable's memory and not by its name, so the key has to come from
    // varOf(x).
    problem.varBounds.emplace(varOf(x).memory(), b);
    // convert takes no problem argument; the bounds reach it through this scope, which must
    // therefore stay alive across the calls below. The problem is declared first so that it is
    // destroyed after the scope that refers to it.
    const kp::ConversionProblemScope scope(problem);
    ASSERT_TRUE(convert(fun(kp::kFunPower, {x, num(3)}), 1.0, nullptr, true));
    EXPECT_TRUE(madeAs<kp::Power>(first()));
    // 2^3 is 8 and 0.5^3 is 0.125.
    EXPECT_NEAR(valueAt(first(), {2.0, 0.5}), 8.0 + 0.125, 1e-12);
    // x + 1 >= 1 as well: the wrapper of the shifted base.
    ASSERT_TRUE(convert(fun(kp::kFunPower, {op(kp::kOpAdd, {x, num(1)}), num(1.5)}), 1.0, nullptr, true));
    // The point is given in x and not in the shifted base: 3 + 1 = 4 and 4^1.5 = 8, while 0 + 1 =
    // 1 stays 1.
    EXPECT_NEAR(valueAt(first(), {3.0, 0.0}), 8.0 + 1.0, 1e-12);
    // x - 1 may be negative.
    EXPECT_THROW(convert(fun(kp::kFunPower, {op(kp::kOpAdd, {x, num(-1)}), num(3)}), 1.0, nullptr, true),
                 std::domain_error);

    // The bounds are changed while the scope is open, and the next conversion must see the change,
    // so a scope working on an earlier copy would fail here. One element that may go below zero is
    // enough to refuse the whole power: the first still has bound 0, the second now has -1.
    problem.varBounds.at(varOf(x).memory()).lower = {0.0, -1.0};
    EXPECT_THROW(convert(fun(kp::kFunPower, {x, num(3)}), 1.0, nullptr, true), std::domain_error);
}

// The axis names the dimension that is collapsed, and the extremes found along it are added up to
// a single value. With no axis there is one extreme over the whole matrix.
TEST_F(MoreKinds, MaxAndMinTakeTheAxisOfTheNode) {
    ENode* x = var("X", {2, 3});
    // Column-major 2 x 3: columns (1, 5), (-2, 0), (4, 3).
    const std::vector<double> p = {1, 5, -2, 0, 4, 3};
    ASSERT_TRUE(convert(fun(kp::kFunMax, {x}, {0}), 1.0, nullptr, true));
    EXPECT_TRUE(madeAs<kp::Max>(first()));
    // Axis 0 runs down the columns, whose maxima are 5, 0 and 4, so the value is 9.
    EXPECT_DOUBLE_EQ(valueAt(first(), p), 5.0 + 0.0 + 4.0);
    ASSERT_TRUE(convert(fun(kp::kFunMax, {x}), 1.0, nullptr, true));
    // The same matrix without an axis gives 5 and not 9, which tells the two readings apart.
    EXPECT_DOUBLE_EQ(valueAt(first(), p), 5.0);
    ASSERT_TRUE(convert(fun(kp::kFunMin, {x}, {1}), 1.0, nullptr, true));
    EXPECT_TRUE(madeAs<kp::Min>(first()));
    // Axis 1 runs along the rows (1, -2, 4) and (5, 0, 3), whose minima are -2 and 0.
    EXPECT_DOUBLE_EQ(valueAt(first(), p), -2.0 + 0.0);
}

// The node says lower <= a * x + o <= upper, and lo and hi are that condition solved for x by
// hand. Dividing by a negative a swaps the ends: 0 <= -x <= 1 becomes -1 <= x <= 0.
struct RangeCase {
    const char* what;
    double a;
    double o;
    // A bound of 1e30 or -1e30 means that the side is open, so the matching end of the interval in
    // x is infinite and is not 1e30 divided by a.
    double lower;
    double upper;
    double lo;  // the interval of x it stands for
    double hi;
};

TEST_F(MoreKinds, InRangeBoundsTheVariableByTheAffineArgument) {
    const std::vector<RangeCase> cases = {
        {"0 <= 2x + 1 <= 5", 2, 1, 0, 5, -0.5, 2},
        {"0 <= -x <= 1", -1, 0, 0, 1, -1, 0},
        {"1 <= x <= 1e30", 1, 0, 1, 1e30, 1, kInf},
        {"-1e30 <= 3x - 3 <= 3", 3, -3, -1e30, 3, -kInf, 2},
    };
    for (const RangeCase& c : cases) {
        ENode* x = var(std::string("x_") + c.what, {1});
        // The product and the sum are built even for a = 1 and o = 0, so the converter always has
        // to read the scale and the offset out of the tree.
        ENode* arg = op(kp::kOpAdd, {op(kp::kOpElemMul, {num(c.a), x}), num(c.o)});
        ASSERT_TRUE(convert(fun(kp::kFunInRange, {arg, num(c.lower), num(c.upper)}))) << c.what;
        ASSERT_TRUE(madeAs<kp::VarBoundIndicator>(first())) << c.what;
        // Probes 0.01 outside both ends, the ends themselves and a point between them. The middle
        // is clipped to -5 and 5 so that it stays finite: for x >= 1 it is (1 + 5) / 2 = 3, for x
        // <= 2 it is (-5 + 2) / 2 = -1.5.
        for (double t : {c.lo - 0.01, c.lo, (std::max(c.lo, -5.0) + std::min(c.hi, 5.0)) / 2, c.hi, c.hi + 0.01}) {
            // Infinity plus or minus 0.01 is still infinity, so this drops both probes of an open
            // side.
            if (std::isinf(t)) continue;
            // The ends belong to the interval. They are numbers such as -0.5 and 2 that a double
            // holds exactly, so the comparison at an end does not hang on rounding.
            const bool inside = t >= c.lo && t <= c.hi;
            const double v = valueAt(first(), {t});
            EXPECT_EQ(isInfinite(v), !inside) << c.what << " at " << t << ": " << v;
        }
    }
}

// The split rests on max(x, c) = max(x - c, 0) + c. The first part becomes the function and the
// second goes to the constant, multiplied by the scale and the weights like the function.
TEST_F(MoreKinds, MaximumKeepsTheConstantPartAndFlipsUnderANegativeScale) {
    ENode* x = var("x", {3});
    const std::vector<double> p = {1.0, 3.0, -4.0};
    const double w[3] = {1, 2, 3};
    double plain = 0.0, weighted = 0.0;
    for (int i = 0; i < 3; ++i) {
        // At p the three maxima are 2, 3 and 2: plain is 7, and with weights 1, 2, 3 the sum is 2
        // + 6 + 6 = 14.
        plain += std::max(p[static_cast<std::size_t>(i)], 2.0);
        weighted += w[i] * std::max(p[static_cast<std::size_t>(i)], 2.0);
    }
    ENode* n = fun(kp::kFunMaximum, {x, num(2)});
    ASSERT_TRUE(convert(n, 1.0, nullptr, true));
    EXPECT_EQ(basic()->kind, kp::kMaxPos0Kind);
    // The constant 2 is counted once per element of x, so three elements give 6.
    EXPECT_DOUBLE_EQ(conv->constant(), 6.0);
    EXPECT_NEAR(total(p), plain, 1e-12);

    ASSERT_TRUE(convert(n, 1.0, column({1, 2, 3}), true));
    // Weights reach the constant part too: 2 * (1 + 2 + 3) = 12. Leaving them out would shift the
    // total without changing the function.
    EXPECT_DOUBLE_EQ(conv->constant(), 12.0);
    EXPECT_NEAR(total(p), weighted, 1e-12);

    // A negative factor turns the maximum into a minimum, since -2 * max(x - 2, 0) equals min(-2 *
    // (x - 2), 0). That is why the kind changes, and the total has to be -14.
    ASSERT_TRUE(convert(n, -2.0, nullptr, true));
    EXPECT_EQ(basic()->kind, kp::kMinNeg0Kind);
    EXPECT_NEAR(total(p), -2.0 * plain, 1e-12);

    // A constant of another layout with x's element count is reshaped.
    ASSERT_TRUE(convert(fun(kp::kFunMaximum, {x, dense({0, 2, -5}, {1, 3})}), 1.0, nullptr, true));
    // With a constant per element the three maxima are 1, 3 and -4, which add up to 0. A constant
    // paired with the wrong element would give another sum.
    EXPECT_NEAR(total(p), std::max(1.0, 0.0) + std::max(3.0, 2.0) + std::max(-4.0, -5.0), 1e-12);
}

TEST_F(MoreKinds, SumAndTraceAreIdentityPiecesPlusTheirConstants) {
    ENode* x = var("x", {2, 2});
    ENode* arg = op(kp::kOpAdd, {op(kp::kOpElemMul, {num(2), x}), num(1)});
    ASSERT_TRUE(convert(fun(kp::kFunSumFor, {arg}), 1.0, nullptr, true));
    EXPECT_EQ(basic()->kind, kp::kIdentityKind);
    // The offset 1 is added to four elements and then summed, so it leaves 4 in the constant.
    EXPECT_DOUBLE_EQ(conv->constant(), 4.0);
    const std::vector<double> p = {1.5, -2.0, 0.25, 3.0};
    // The elements of p add up to 2.75, so the node is worth 5.5 + 4 = 9.5.
    EXPECT_NEAR(total(p), 2 * (1.5 - 2.0 + 0.25 + 3.0) + 4.0, 1e-12);

    ENode* y = var("Y", {3, 3});
    ASSERT_TRUE(convert(fun(kp::kFunTrace, {op(kp::kOpAdd, {y, num(1)})})));
    ASSERT_EQ(made().size(), 3u);
    // The 1 is added to all nine elements of Y, but the trace reads three of them, so the constant
    // is 3 and not 9.
    EXPECT_DOUBLE_EQ(conv->constant(), 3.0);
    // One identity of coefficient 1 per diagonal element, each over its own
    // element of Y.
    std::vector<std::string> elements;
    for (const auto& f : made()) {
        ASSERT_EQ(f->vars.size(), 1u);
        EXPECT_EQ(f->vars[0].rows() * f->vars[0].cols(), 1);
        EXPECT_DOUBLE_EQ(valueAt(f, {2.5}), 2.5);
        elements.push_back(f->vars[0].toString());
    }
    // std::unique removes only neighbouring equals, so the names are sorted first. It returns the
    // end iterator exactly when no two names agree, which means that no diagonal element was taken
    // twice.
    std::sort(elements.begin(), elements.end());
    EXPECT_EQ(std::unique(elements.begin(), elements.end()), elements.end());
}

// ---- matrix kinds ----

// A symmetric positive-definite 3 x 3 point, column-major, and its
// determinant recomputed by the rule of Sarrus.
const std::vector<double> kSpd = {4, 1, 0.5, 1, 3, 0.25, 0.5, 0.25, 2};
// In column-major order a[0], a[3] and a[6] are the first row, and each is multiplied by the minor
// left without its row and column. For kSpd this is 4 * 5.9375 - 1 * 1.875 + 0.5 * (-1.25) =
// 21.25.
double det3(const std::vector<double>& a) {
    return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) +
           a[6] * (a[1] * a[5] - a[4] * a[2]);
}

TEST_F(MoreKinds, RankLogDetAndTheSemidefiniteConeOfTheBareVariable) {
    ENode* x = var("X", {3, 3});
    ASSERT_TRUE(convert(fun(kp::kFunRank, {x})));
    EXPECT_TRUE(madeAs<kp::Rank>(first()));
    // The second column (2, 4, 6) is twice the first (1, 2, 3) and the third is independent of
    // them, which leaves rank 2.
    EXPECT_DOUBLE_EQ(valueAt(first(), {1, 2, 3, 2, 4, 6, 0, 0, 1}), 2.0);

    ASSERT_TRUE(convert(fun(kp::kFunLogDet, {x})));
    EXPECT_TRUE(madeAs<kp::LogDet>(first()));
    // The function is the negative logarithm of the determinant, so kSpd gives -log(21.25).
    EXPECT_NEAR(valueAt(first(), kSpd), -std::log(det3(kSpd)), 1e-12);

    ASSERT_TRUE(convert(fun(kp::kFunIndicatorPSD, {x})));
    EXPECT_DOUBLE_EQ(valueAt(first(), kSpd), 0.0);
    // Changing the sign of a positive-definite matrix makes its eigenvalues negative, so the new
    // point lies outside the positive cone and inside the negative one.
    std::vector<double> negated = kSpd;
    for (double& e : negated) e = -e;
    EXPECT_TRUE(isInfinite(valueAt(first(), negated)));

    // -3 X in the PSD cone is X in the NSD cone.
    ASSERT_TRUE(convert(fun(kp::kFunIndicatorPSD, {op(kp::kOpElemMul, {num(-3), x})})));
    // -3 times the negated matrix is 3 * kSpd, which is positive definite. Ignoring the sign of
    // the factor would swap the results of these two checks.
    EXPECT_DOUBLE_EQ(valueAt(first(), negated), 0.0);
    EXPECT_TRUE(isInfinite(valueAt(first(), kSpd)));
}

TEST_F(MoreKinds, GquadIsTheSumOfSquaresOrTheQuadraticForm) {
    ENode* x = var("x", {3});
    const std::vector<double> p = {1.0, -2.0, 0.5};
    const double squares = 1.0 + 4.0 + 0.25;
    ASSERT_TRUE(convert(fun(kp::kFunGQuad, {x}), 1.0, nullptr, true));
    EXPECT_EQ(basic()->kind, kp::kSquareKind);
    EXPECT_NEAR(valueAt(first(), p), squares, 1e-12);

    ASSERT_TRUE(convert(fun(kp::kFunGQuad, {op(kp::kOpElemMul, {num(3), x})}), 1.0, nullptr, true));
    // (3x)^2 is 9 x^2, yet the coefficient is 18: this kind is worth half its coefficient times
    // the square, as the value check below confirms.
    EXPECT_DOUBLE_EQ(at(basic()->coef), 18.0);
    EXPECT_NEAR(valueAt(first(), p), 9.0 * squares, 1e-12);

    // M x with M = [[1, 2, 0], [0, 1, -1]]: |M x|^2.
    ENode* mx = op(kp::kOpMatMul, {dense({1, 2, 0, 0, 1, -1}, {2, 3}), x});
    ASSERT_TRUE(convert(fun(kp::kFunGQuad, {mx})));
    ASSERT_TRUE(madeAs<kp::QuadPFun>(first()));
    // The matrix is listed row by row, unlike the column-major points. M p is (1 - 4, -2 - 0.5) =
    // (-3, -2.5), and its squares add up to 15.25.
    const double r0 = 1.0 - 4.0, r1 = -2.0 - 0.5;
    EXPECT_NEAR(valueAt(first(), p), r0 * r0 + r1 * r1, 1e-12);

    // x + 1 gets an auxiliary variable: the square of that variable.
    const int before = nextVarId;
    ASSERT_TRUE(convert(fun(kp::kFunGQuad, {op(kp::kOpAdd, {x, num(1)})}), 1.0, nullptr, true));
    EXPECT_EQ(nextVarId, before + 1);
    // The point is read as the auxiliary variable and not as x, so the value is 1 + 4 + 0.25 =
    // 5.25. Had it been read as x, the shift would give 4 + 1 + 2.25 = 7.25.
    EXPECT_NEAR(valueAt(first(), p), squares, 1e-12);

    // x' Q x with a symmetric Q.
    const std::vector<double> q = {2, 1, 0, 1, 3, 0, 0, 0, 1};
    ASSERT_TRUE(convert(fun(kp::kFunGQuad, {x, dense(q, {3, 3})})));
    // Q p is (0, -5, 0.5), so the form is 0 + 10 + 0.25 = 10.25. Because Q is symmetric, the order
    // in which its elements are indexed does not affect the sum.
    double form = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) form += p[i] * q[static_cast<std::size_t>(i * 3 + j)] * p[j];
    EXPECT_NEAR(valueAt(first(), p), form, 1e-12);
}

TEST_F(MoreKinds, GquadWithThreeArgumentsRaisesBeforeAnyAuxiliaryVariable) {
    ENode* x = var("x", {2});
    const int before = nextVarId;
    // The first argument, x + 1, is one that a valid gquad would replace by an auxiliary variable.
    // The argument count therefore has to be rejected before that happens, or the counter would
    // have moved by the time of the error.
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] {
                  convert(fun(kp::kFunGQuad, {op(kp::kOpAdd, {x, num(1)}), dense({1, 0, 0, 1}, {2, 2}), num(1)}));
              }),
              "ENodeConverter:1373");
    // An unchanged counter shows that the failed conversion used up no variable id.
    EXPECT_EQ(nextVarId, before);
}

// ---- vapnik, total variation, user functions ----

double norm2(const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e * e;
    return std::sqrt(s);
}

TEST_F(MoreKinds, VapnikIsTheLossBeyondEpsOfTheNorm) {
    ENode* x = var("x", {3});
    const std::vector<double> p = {1.0, -2.0, 2.0};
    ASSERT_TRUE(convert(fun(kp::kFunVapnik, {x, num(0.5)})));
    EXPECT_TRUE(madeAs<kp::Vapnik>(first()));
    // The norm of (1, -2, 2) is 3, and eps is taken off the norm once, not off each element.
    EXPECT_NEAR(valueAt(first(), p), 3.0 - 0.5, 1e-12);
    // The norm is 0.3, less than eps, so the loss stops at 0 instead of going down to -0.2.
    EXPECT_NEAR(valueAt(first(), {0.1, 0.2, 0.2}), 0.0, 1e-12);
}

// The factor depends on the order. For order 1 it is w * |a|, so -2x with weight 3 gives 6. For
// order 2 the weight stands under the root, so weight 3 gives sqrt(3).
struct TvCase {
    const char* what;
    double a;      // the argument a * x
    double w;      // the node's weight
    int p;
    double factor;  // the value over the plain total variation of order p
};

TEST_F(MoreKinds, TV1DTakesItsWeightOrderAndScale) {
    const std::vector<double> p = {1.0, 3.0, 2.0, -1.0, 0.0};
    double l1 = 0.0, l2 = 0.0;
    // Five elements have four differences: 2, -1, -3 and 1. Their absolute values add up to 7 and
    // their squares to 15.
    for (std::size_t i = 1; i < p.size(); ++i) {
        l1 += std::fabs(p[i] - p[i - 1]);
        l2 += (p[i] - p[i - 1]) * (p[i] - p[i - 1]);
    }
    const std::vector<TvCase> cases = {
        {"TV1D(x, 3), p = 1", 1, 3, 1, 3.0},
        {"TV1D(x, 3), p = 2", 1, 3, 2, std::sqrt(3.0)},
        {"TV1D(-2x, 3), p = 1", -2, 3, 1, 6.0},
    };
    for (const TvCase& c : cases) {
        ENode* x = var(std::string("x_") + c.what, {5});
        // With a = 1 the bare variable is passed, so the first two cases run without any product
        // in the tree.
        ENode* arg = c.a == 1 ? x : op(kp::kOpElemMul, {num(c.a), x});
        // The weight is a child of the node, while the order travels as an integer argument.
        ASSERT_TRUE(convert(fun(kp::kFunTV1D, {arg, num(c.w)}, {c.p}))) << c.what;
        EXPECT_TRUE(madeAs<kp::TV1D>(first())) << c.what;
        const double plain = c.p == 1 ? l1 : std::sqrt(l2);
        EXPECT_NEAR(valueAt(first(), p), c.factor * plain, 1e-12) << c.what;
    }
    // One weight per difference.
    ENode* x = var("xw", {5});
    // Five elements need exactly four weights. The zero switches off the difference of 3, which
    // leaves 2 + 2 + 0 + 4 = 8.
    ASSERT_TRUE(convert(fun(kp::kFunTV1D, {x, dense({1, 2, 0, 4}, {4})}, {1})));
    EXPECT_NEAR(valueAt(first(), p), 1 * 2.0 + 2 * 1.0 + 0 * 3.0 + 4 * 1.0, 1e-12);
    // More weights than differences cannot be meant: refused.
    EXPECT_FALSE(convert(fun(kp::kFunTV1D, {x, dense({1, 2, 3, 4, 5}, {5})}, {1})));
}

TEST_F(MoreKinds, TV2DOfOrderOneSumsTheAbsoluteNeighbourDifferences) {
    ENode* x = var("X", {2, 3});
    // Column-major 2 x 3: rows (1, 4, 0) and (2, 2, 5).
    const std::vector<double> p = {1, 2, 4, 2, 0, 5};
    // The first row contributes 3 and 4, the second 0 and 3, and the three columns 1, 2 and 5,
    // together 18. The node gives no order and is checked against order 1, and the scale -2 enters
    // by its absolute value, so the expected result is 36.
    const double expected = (3 + 4) + (0 + 3) + (1 + 2 + 5);
    ASSERT_TRUE(convert(fun(kp::kFunTV2D, {op(kp::kOpElemMul, {num(-2), x})})));
    EXPECT_TRUE(madeAs<kp::TV2D>(first()));
    EXPECT_NEAR(valueAt(first(), p), 2.0 * expected, 1e-9);
    // An order the class does not have is refused, not dropped.
    EXPECT_FALSE(convert(fun(kp::kFunTV2D, {x, num(3)})));
    // NaN compares false with any number, so it needs refusing in its own right and must not slip
    // through a range comparison.
    EXPECT_FALSE(convert(fun(kp::kFunTV2D, {x, num(NAN)})));
    // 2.7 is accepted and acts as order 2. The fraction is cut off; rounding up would give 3,
    // which is refused above.
    ASSERT_TRUE(convert(fun(kp::kFunTV2D, {x, num(2.7)})));
    // Order 2: the isotropic sum of the kernel, the gradient length at the
    // points (0, 0) and (0, 1), the two with a lower and a right neighbour.
    EXPECT_NEAR(valueAt(first(), p), std::hypot(2 - 1, 4 - 1) + std::hypot(2 - 4, 0 - 4), 1e-9);
}

// f(x, y) = sum of x_i * y_i, with its gradient.
std::int32_t dotValue(void*, std::int32_t, std::int32_t*, std::int32_t*, double* v, double* out) {
    *out = v[0] * v[2] + v[1] * v[3];
    return 0;
}
// The derivative for x_i is y_i and the other way round. The entries of g follow the layout of v,
// x first and then y: v = (1, 2, 3, 4) gives (3, 4, 1, 2).
std::int32_t dotGradient(void*, std::int32_t, std::int32_t*, std::int32_t*, double* v, double* g) {
    g[0] = v[2];
    g[1] = v[3];
    g[2] = v[0];
    g[3] = v[1];
    return 0;
}

TEST_F(MoreKinds, AUserFunctionOfDifferentlyScaledArgumentsGetsAuxiliaryVariables) {
    ENode* x = var("x", {2});
    ENode* y = var("y", {2});
    kp::UdfNodeData udf;
    udf.name = "dot";
    // One dimension count per operand, then the sizes of the operands one after another: two
    // operands of one dimension, each with 2 elements.
    udf.operandDimCounts = {1, 1};
    udf.operandDims = {2, 2};
    udf.valueFunction = dotValue;
    udf.gradientFunction = dotGradient;
    ENode* plain = fun(kp::kFunUdf, {x, y});
    // The callbacks are attached through the model and are not among the node's children, so this
    // has to come before convert. The second node below needs its own attachment for the same
    // reason.
    m.attachUdfData(plain, udf);
    ASSERT_TRUE(convert(plain));
    ASSERT_TRUE(madeAs<kp::UDFProxFun>(first()));
    EXPECT_EQ(first()->vars.size(), 2u);
    // Both operands are bare variables, so the point is simply x followed by y: 3 + 8 = 11.
    EXPECT_DOUBLE_EQ(valueAt(first(), {1, 2, 3, 4}), 1 * 3 + 2 * 4);

    // x and 2 y: no common scale, so 2 y becomes a variable of its own.
    const int before = nextVarId;
    ENode* mixed = fun(kp::kFunUdf, {x, op(kp::kOpElemMul, {num(2), y})});
    m.attachUdfData(mixed, udf);
    ASSERT_TRUE(convert(mixed));
    ASSERT_TRUE(madeAs<kp::UDFProxFun>(first()));
    EXPECT_EQ(nextVarId, before + 1);
    // Only the scaled operand is replaced. x stays in place, and the second position no longer
    // holds y but the variable standing for 2y.
    EXPECT_EQ(first()->vars.at(0).toString(), varOf(x).toString());
    EXPECT_NE(first()->vars.at(1).toString(), varOf(y).toString());
}

// A refusal is reported by returning false. Returning true with nothing made would lose the value
// of the node without any sign of it.
TEST_F(MoreKinds, AFirstArgumentWithoutVariableIsRefusedNotDropped) {
    const std::vector<ENode*> nodes = {
        fun(kp::kFunHuber, {num(2)}),
        fun(kp::kFunMax, {dense({1, 2}, {2})}),
        fun(kp::kFunRank, {dense({1, 0, 0, 1}, {2, 2})}),
        fun(kp::kFunSumFor, {dense({1, 2}, {2})}),
        fun(kp::kFunTV1D, {dense({1, 2}, {2}), num(1)}, {1}),
    };
    for (ENode* n : nodes) EXPECT_FALSE(convert(n, 1.0, nullptr, true)) << kp::funTypeName(n->funType);
}

// ---- scaled and shifted arguments: the pre-composition wrappers ----

struct WrapCase {
    const char* what;
    std::function<ENode*(MoreKinds&, ENode*)> node;  // over a three-element x
    std::function<double(double)> h;                 // the node's element function of x
    bool withOffset;                                 // the wrapper holds offsets
    double alpha;
    // The sample range again has to respect the domain: the square root of 2x + 1 is sampled for x
    // from 0 to 2, because at x = -2 the formula would take the root of -3 and give NaN.
    double lo;
    double hi;
};

// a * x + o inside each element-wise function: a wrapper whose scale is a
// and whose offsets are o per element, or none (a null offset, not zeros)
// when the argument has no offset.  Its value is the node's at every point.
TEST_F(MoreKinds, AScaledOrShiftedArgumentIsWrappedWithItsScaleAndOffsets) {
    // For o = 0 no sum is built, so the converter sees an argument without an offset and not one
    // with offset 0. The product is built even for a = 1, as in (x - 3)^2.
    const auto affine = [](MoreKinds& t, ENode* x, double a, double o) {
        ENode* ax = t.op(kp::kOpElemMul, {t.num(a), x});
        return o == 0.0 ? ax : t.op(kp::kOpAdd, {ax, t.num(o)});
    };
    const auto huber1 = [](double u) { return std::fabs(u) <= 1 ? u * u / 2 : std::fabs(u) - 0.5; };
    // The formulas are written in x, after the argument has been put in. For squaredHinge(x + 1),
    // 1 - (u + 1) leaves -u. bathtub(-x, 0.5) shows no sign because the function is even.
    // scalene(3x - 1, -1, 2) is 1 at u = 0 and 4 at u = 1.
    const std::vector<WrapCase> cases = {
        {"huber(2x + 1)", [&](MoreKinds& t, ENode* x) { return t.fun(kp::kFunHuber, {affine(t, x, 2, 1)}); },
         [&](double u) { return huber1(2 * u + 1); }, true, 2, -2, 2},
        {"huber(2x)", [&](MoreKinds& t, ENode* x) { return t.fun(kp::kFunHuber, {affine(t, x, 2, 0)}); },
         [&](double u) { return huber1(2 * u); }, false, 2, -2, 2},
        {"(x - 3)^2", [&](MoreKinds& t, ENode* x) { return t.fun(kp::kFunPower, {affine(t, x, 1, -3), t.num(2)}); },
         [](double u) { return (u - 3) * (u - 3); }, true, 1, -2, 2},
        {"bathtub(-x, 0.5)",
         [&](MoreKinds& t, ENode* x) { return t.fun(kp::kFunBathtub, {affine(t, x, -1, 0), t.num(0.5)}); },
         [](double u) { return std::max(0.0, std::fabs(u) - 0.5); }, false, -1, -2, 2},
        {"scalene(3x - 1, -1, 2)",
         [&](MoreKinds& t, ENode* x) {
             return t.fun(kp::kFunScalene, {affine(t, x, 3, -1), t.num(-1), t.num(2)});
         },
         [](double u) { return -std::min(0.0, 3 * u - 1) + 2 * std::max(0.0, 3 * u - 1); }, true, 3, -2, 2},
        {"squaredHinge(3x)", [&](MoreKinds& t, ENode* x) { return t.fun(kp::kFunSquaredHinge, {affine(t, x, 3, 0)}); },
         [](double u) { return std::pow(std::max(0.0, 1 - 3 * u), 2); }, false, 3, -2, 2},
        {"squaredHinge(x + 1)",
         [&](MoreKinds& t, ENode* x) { return t.fun(kp::kFunSquaredHinge, {affine(t, x, 1, 1)}); },
         [](double u) { return std::pow(std::max(0.0, -u), 2); }, true, 1, -2, 2},
        {"-(2x + 1)^(1/2)", [&](MoreKinds& t, ENode* x) { return t.fun(kp::kFunNegRoot, {affine(t, x, 2, 1), t.num(2)}); },
         [](double u) { return -std::sqrt(2 * u + 1); }, true, 2, 0, 2},
    };
    for (const WrapCase& c : cases) {
        ENode* x = var(std::string("x_") + c.what, {3});
        ASSERT_TRUE(convert(c.node(*this, x), 1.0, nullptr, true)) << c.what;
        ASSERT_EQ(made().size(), 1u) << c.what;
        // This checks just the common base of the batch scalar functions. The exact wrapper type,
        // its scale and its offsets are checked for huber in the next test.
        EXPECT_TRUE(dynamic_cast<kp::BatchScalarProxFun*>(first().get()) != nullptr) << c.what;
        // The scale and the shift are handled inside the function, so it must still sit on x and
        // not on a new variable that stands for a * x + o.
        EXPECT_EQ(first()->vars.at(0).toString(), varOf(x).toString()) << c.what;
        for (unsigned seed = 0; seed < 3; ++seed) {
            const std::vector<double> p = pointIn(3, seed, c.lo, c.hi);
            double expected = 0.0;
            for (double e : p) expected += c.h(e);
            EXPECT_NEAR(total(p), expected, 1e-9 * (1 + std::fabs(expected))) << c.what << " seed " << seed;
        }
    }
}

TEST_F(MoreKinds, TheNullOffsetWrapperStandsForAScaleAlone) {
    ENode* x = var("x", {3});
    ASSERT_TRUE(convert(fun(kp::kFunHuber, {op(kp::kOpElemMul, {num(2), x})}), 1.0, nullptr, true));
    // The cast has to name the full template instance, since the members a and b belong to the
    // wrapper and not to Huber.
    const auto* w = dynamic_cast<const kp::PreBathScalarComp<kp::Huber, double, kp::Var>*>(first().get());
    ASSERT_NE(w, nullptr);
    EXPECT_DOUBLE_EQ(w->a, 2.0);
    // An empty vector means that there is no offset. Code that reads b has to allow for that
    // before it indexes an element.
    EXPECT_TRUE(w->b.empty());

    ASSERT_TRUE(convert(fun(kp::kFunHuber, {op(kp::kOpAdd, {op(kp::kOpElemMul, {num(2), x}), num(1)})}), 1.0,
                        nullptr, true));
    const auto* s = dynamic_cast<const kp::PreBathScalarComp<kp::Huber, double, kp::Var>*>(first().get());
    ASSERT_NE(s, nullptr);
    // The single number 1 is spread out to one offset per element of x.
    EXPECT_EQ(s->b, (std::vector<double>{1, 1, 1}));
}

TEST_F(MoreKinds, MatrixAndVectorKindsOfAnAffineArgumentKeepTheirValues) {
    ENode* x = var("X", {3, 3});
    std::vector<double> half = kSpd;
    for (double& e : half) e /= 2;
    // log_det(2 X) at X = kSpd / 2 is -log det kSpd.
    ASSERT_TRUE(convert(fun(kp::kFunLogDet, {op(kp::kOpElemMul, {num(2), x})})));
    EXPECT_TRUE(madeAs<kp::LogDet>(first()));
    // Doubling the halved matrix gives kSpd back, so the value is -log(21.25). Dropping the scale
    // would move it by 3 * log(2), because the determinant of a 3 x 3 matrix grows with the cube
    // of the factor.
    EXPECT_NEAR(valueAt(first(), half), -std::log(det3(kSpd)), 1e-9);

    // 2 X + 3 in the PSD cone: X + 1.5 in it.
    ASSERT_TRUE(convert(fun(kp::kFunIndicatorPSD, {op(kp::kOpAdd, {op(kp::kOpElemMul, {num(2), x}), num(3)})})));
    std::vector<double> shifted = kSpd;
    for (double& e : shifted) e -= 1.5;  // X + 1.5 = kSpd
    // The 3 is added to all nine elements, not only to the diagonal. The first element shows the
    // path: 4 - 1.5 = 2.5, and 2 * 2.5 + 3 = 8, twice the 4 of kSpd.
    EXPECT_DOUBLE_EQ(valueAt(first(), shifted), 0.0);
    std::vector<double> outside = shifted;
    // X + 1.5 is now kSpd - 10, whose first diagonal element is -6. A matrix with a negative
    // diagonal element cannot be positive semidefinite.
    for (double& e : outside) e -= 10.0;
    EXPECT_TRUE(isInfinite(valueAt(first(), outside)));

    // rank(2 X) is rank(X); min(-v) is -max(v).
    ASSERT_TRUE(convert(fun(kp::kFunRank, {op(kp::kOpElemMul, {num(2), x})})));
    EXPECT_TRUE(madeAs<kp::Rank>(first()));
    // A nonzero factor does not change the rank, so the matrix used for the bare variable gives 2
    // again.
    EXPECT_DOUBLE_EQ(valueAt(first(), {1, 2, 3, 2, 4, 6, 0, 0, 1}), 2.0);
    ENode* mv = var("mv", {3});
    ASSERT_TRUE(convert(fun(kp::kFunMin, {op(kp::kOpNeg, {mv})})));
    EXPECT_TRUE(madeAs<kp::Min>(first()));
    // -v is (-1, -4, 2), whose minimum is -4. The class stays Min, so the sign has to be carried
    // inside it.
    EXPECT_DOUBLE_EQ(valueAt(first(), {1.0, 4.0, -2.0}), -4.0);

    // vapnik(2x - 1, 0.5).
    ENode* v = var("v", {3});
    ASSERT_TRUE(convert(fun(kp::kFunVapnik, {op(kp::kOpAdd, {op(kp::kOpElemMul, {num(2), v}), num(-1)}), num(0.5)})));
    EXPECT_TRUE(madeAs<kp::Vapnik>(first()));
    const std::vector<double> p = {1.0, 2.0, -0.5};
    // 2p - 1 is (1, 3, -2), whose norm is sqrt(14). The shift is applied before the norm is taken,
    // and eps is taken off afterwards.
    EXPECT_NEAR(valueAt(first(), p), norm2({1.0, 3.0, -2.0}) - 0.5, 1e-12);

    // TV1D(x + 1, 3): offsets cancel in the differences.
    ENode* s = var("s", {3});
    ASSERT_TRUE(convert(fun(kp::kFunTV1D, {op(kp::kOpAdd, {s, num(1)}), num(3)}, {1})));
    // p is (1, 2, -0.5), with differences 1 and -2.5, so the value is 3 * 3.5 = 10.5 with or
    // without the shift.
    EXPECT_NEAR(valueAt(first(), p), 3.0 * (1.0 + 2.5), 1e-12);

    // TV2D(-2 X + 1, 2): the isotropic form of the kernel, times 2; a 2 x 2
    // matrix has one point with both neighbours.
    ENode* y = var("Y", {2, 2});
    ASSERT_TRUE(convert(fun(kp::kFunTV2D, {op(kp::kOpAdd, {op(kp::kOpElemMul, {num(-2), y}), num(1)}), num(2)})));
    EXPECT_TRUE(madeAs<kp::TV2D>(first()));
    const std::vector<double> q = {1, 2, 4, 0};  // rows (1, 4), (2, 0)
    // At the corner (0, 0) the step down is 1 and the step right is 3, which gives sqrt(10). The
    // other three points lack a lower or a right neighbour and add nothing.
    EXPECT_NEAR(valueAt(first(), q), 2.0 * std::hypot(2 - 1, 4 - 1), 1e-9);
}

TEST_F(MoreKinds, KullbackLeiblerGivesEachNonPlainArgumentAVariable) {
    ENode* x = var("x", {2});
    ENode* y = var("y", {2});
    ASSERT_TRUE(convert(fun(kp::kFunKLDiv, {x, y}), 1.0, nullptr, true));
    // Plain variables are used directly, in the order of the arguments, which matters because the
    // divergence is not symmetric.
    EXPECT_EQ(first()->vars.at(0).toString(), varOf(x).toString());
    EXPECT_EQ(first()->vars.at(1).toString(), varOf(y).toString());
    const int before = nextVarId;
    ASSERT_TRUE(convert(fun(kp::kFunKLDiv, {op(kp::kOpElemMul, {num(2), x}), op(kp::kOpAdd, {y, num(1)})}), 1.0,
                        nullptr, true));
    // 2x and y + 1 each get a variable: a scale alone is enough to need one, and so is a shift
    // alone.
    EXPECT_EQ(nextVarId, before + 2);
    EXPECT_NE(first()->vars.at(0).toString(), varOf(x).toString());
    // The point fills the two new variables, (1, 2) and (3, 4), and not x and y. The value is the
    // sum of u * log(u / w), without further linear terms.
    EXPECT_NEAR(valueAt(first(), {1, 2, 3, 4}), std::log(1.0 / 3.0) + 2 * std::log(2.0 / 4.0), 1e-12);
}

TEST_F(MoreKinds, AUserFunctionOfShiftedArgumentsIsWrappedWithAllOffsets) {
    ENode* x = var("x", {2});
    ENode* y = var("y", {2});
    kp::UdfNodeData udf;
    udf.name = "dot";
    udf.operandDimCounts = {1, 1};
    udf.operandDims = {2, 2};
    udf.valueFunction = dotValue;
    udf.gradientFunction = dotGradient;
    // Both operands have scale 1 and differ only in their offsets, unlike the x and 2y case above.
    ENode* n = fun(kp::kFunUdf, {op(kp::kOpAdd, {x, num(1)}), op(kp::kOpAdd, {y, num(2)})});
    m.attachUdfData(n, udf);
    ASSERT_TRUE(convert(n));
    ASSERT_TRUE(madeAs<kp::UDFProxFun>(first()));
    // (x + 1) . (y + 2) at x = (1, 2), y = (3, 4).
    EXPECT_DOUBLE_EQ(valueAt(first(), {1, 2, 3, 4}), 2 * 5 + 3 * 6);
}

}  // namespace
}  // namespace ast_test
