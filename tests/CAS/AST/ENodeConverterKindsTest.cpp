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

#include "CAS/AST/CModelSnapshot.h"
#include "Model/ZORV/ProximalLib/Bathtub.h"
#include "Model/ZORV/ProximalLib/Huber.h"
#include "Model/ZORV/ProximalLib/LogDet.h"
#include "Model/ZORV/ProximalLib/MaxMin.h"
#include "Model/ZORV/ProximalLib/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/Power.h"
#include "Model/ZORV/ProximalLib/ProjectionToSM.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/Rank.h"
#include "Model/ZORV/ProximalLib/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/TV1D.h"
#include "Model/ZORV/ProximalLib/TV2D.h"
#include "Model/ZORV/ProximalLib/Thresholder.h"
#include "Model/ZORV/ProximalLib/UDFProxFun.h"
#include "Model/ZORV/ProximalLib/Vapnik.h"
#include "Model/ZORV/ProximalLib/VarBoundIndicator.h"
#include "runtime/Exception.h"
#include "tests/CAS/AST/ENodeConverterFixture.h"

namespace ast_test {
namespace {

using kp::ENode;

// Converts expression nodes into proximal functions and compares class, value and constant part
// with formulas evaluated directly in the test. A test builds a node over fixture variables, calls
// convert, then reads made(), first() and conv, which describe the latest conversion, so the
// checks must come before the next convert. A node's value may be split between a function and a
// constant, and total() joins the two again. Matrix points are listed column by column.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Counts infinity as well as large finite values from 1e29 up, so a violated bound may be reported
// either way. NaN compares false and therefore does not count.
bool isInfinite(double v) { return v >= 1e29; }

// Also true for a class derived from F, and false for a null pointer, since dynamic_cast then
// yields null.
template <class F>
bool madeAs(const kp::ProximalFunctionPtr& f) {
    return dynamic_cast<const F*>(f.get()) != nullptr;
}

// The value of the functions made plus the constant.
class MoreKinds : public ConverterTest {
public:
    // Evaluates the first function only, so it equals the node's value where the conversion made a
    // single function, as in the tests that call it.
    double total(const std::vector<double>& p) const { return valueAt(first(), p) + conv->constant(); }
};

// One row of the element-wise table. The text in what also becomes part of the variable's name and
// labels failures; h is applied to single elements and summed by the test.
struct ElementCase {
    const char* what;
    std::function<ENode*(MoreKinds&, ENode*)> node;  // over the bare variable
    std::function<bool(const kp::ProximalFunctionPtr&)> isClass;
    std::function<double(double)> h;  // the node's element function
    // Sample points are drawn between lo and hi, so h must be defined on that interval; the square
    // root case starts at 0.1 for this reason.
    double lo;
    double hi;
};

// Each element-wise kind over the bare variable is its class over x, and
// its value is the sum of the node's element function.
TEST_F(MoreKinds, EachElementwiseKindOverTheBareVariableHasTheNodesValue) {
    // The threshold is captured by value because the returned function outlives the call. With m =
    // 1, u = 0.5 gives 0.125 and u = 3 gives 3 - 0.5 = 2.5; the branches meet at |u| = m with m *
    // m / 2.
    const auto huber = [](double m) {
        return [m](double u) { return std::fabs(u) <= m ? u * u / 2 : m * std::fabs(u) - m * m / 2; };
    };
    // Where the parameter is left out, the formula uses 1, as for huber(x) and bathtub(x). The
    // intervals of the piecewise kinds reach across their kinks, so both branches can be sampled:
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
        ENode* x = var(std::string("x_") + c.what, {3});
        ASSERT_TRUE(convert(c.node(*this, x), 1.0, nullptr, true)) << c.what;
        ASSERT_EQ(made().size(), 1u) << c.what;
        EXPECT_TRUE(c.isClass(first())) << c.what;
        // A bare variable has to be used directly, with no auxiliary variable put in its place.
        EXPECT_EQ(first()->vars.at(0).toString(), varOf(x).toString()) << c.what;
        for (unsigned seed = 0; seed < 3; ++seed) {
            const std::vector<double> p = pointIn(3, seed, c.lo, c.hi);
            double expected = 0.0;
            for (double e : p) expected += c.h(e);
            // The tolerance grows with the sum, since x^4 over three elements can reach 48, and
            // stays at about 1e-9 for sums near 0.
            EXPECT_NEAR(total(p), expected, 1e-9 * (1 + std::fabs(expected))) << c.what << " seed " << seed;
        }
    }
}

// |x|^3 is not x^3 where x < 0: without bounds that put the base at or
// above 0 the conversion is refused, and the message says why.
TEST_F(MoreKinds, AnOddPowerOfABaseNotKnownToBeNonNegativeIsRefused) {
    ENode* x = var("x", {2});
    // Even p = 1 is refused, because |x| and x differ below 0 as well.
    for (double p : {3.0, 1.5, 1.0}) {
        try {
            convert(fun(kp::kFunPower, {x, num(p)}), 1.0, nullptr, true);
            // Reached only if convert returns normally; an exception of another type escapes the
            // handler and fails the test too.
            ADD_FAILURE() << "p = " << p << " was converted";
        } catch (const std::domain_error& e) {
            EXPECT_NE(std::string(e.what()).find(">= 0"), std::string::npos) << e.what();
        }
    }
    // An even power is the same for x and |x|, so -2 needs no bound on the base.
    EXPECT_TRUE(convert(fun(kp::kFunPower, {x, num(-2)}), 1.0, nullptr, true));
}

TEST_F(MoreKinds, MaxAndMinTakeTheAxisOfTheNode) {
    ENode* x = var("X", {2, 3});
    // Column-major 2 x 3: columns (1, 5), (-2, 0), (4, 3).
    const std::vector<double> p = {1, 5, -2, 0, 4, 3};
    // Axis 0 gives one maximum per column, and the function's value is their sum, 9.
    ASSERT_TRUE(convert(fun(kp::kFunMax, {x}, {0}), 1.0, nullptr, true));
    EXPECT_TRUE(madeAs<kp::Max>(first()));
    EXPECT_DOUBLE_EQ(valueAt(first(), p), 5.0 + 0.0 + 4.0);
    // Without an axis there is one maximum over the whole matrix.
    ASSERT_TRUE(convert(fun(kp::kFunMax, {x}), 1.0, nullptr, true));
    EXPECT_DOUBLE_EQ(valueAt(first(), p), 5.0);
    // Axis 1 gives one minimum per row: -2 from (1, -2, 4) and 0 from (5, 0, 3).
    ASSERT_TRUE(convert(fun(kp::kFunMin, {x}, {1}), 1.0, nullptr, true));
    EXPECT_TRUE(madeAs<kp::Min>(first()));
    EXPECT_DOUBLE_EQ(valueAt(first(), p), -2.0 + 0.0);
}

// Describes lower <= a * x + o <= upper and the interval of x that solves it. For 0 <= 2x + 1 <= 5
// the ends are (0 - 1) / 2 = -0.5 and (5 - 1) / 2 = 2. A negative a swaps the ends, and a bound of
// 1e30 in size stands for no bound.
struct RangeCase {
    const char* what;
    double a;
    double o;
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
        ENode* arg = op(kp::kOpAdd, {op(kp::kOpElemMul, {num(c.a), x}), num(c.o)});
        ASSERT_TRUE(convert(fun(kp::kFunInRange, {arg, num(c.lower), num(c.upper)}))) << c.what;
        ASSERT_TRUE(madeAs<kp::VarBoundIndicator>(first())) << c.what;
        // Probes just outside, on and between the ends. The ends are clipped to -5 and 5 for the
        // middle point, which would otherwise be infinite for a one-sided range; 1 <= x gives (1 +
        // 5) / 2 = 3.
        for (double t : {c.lo - 0.01, c.lo, (std::max(c.lo, -5.0) + std::min(c.hi, 5.0)) / 2, c.hi, c.hi + 0.01}) {
            if (std::isinf(t)) continue;
            // The ends belong to the range, so the indicator must be finite exactly on them.
            const bool inside = t >= c.lo && t <= c.hi;
            const double v = valueAt(first(), {t});
            EXPECT_EQ(isInfinite(v), !inside) << c.what << " at " << t << ": " << v;
        }
    }
}

TEST_F(MoreKinds, MaximumKeepsTheConstantPartAndFlipsUnderANegativeScale) {
    ENode* x = var("x", {3});
    const std::vector<double> p = {1.0, 3.0, -4.0};
    const double w[3] = {1, 2, 3};
    // With these points plain is 2 + 3 + 2 = 7 and weighted is 2 + 6 + 6 = 14.
    double plain = 0.0, weighted = 0.0;
    for (int i = 0; i < 3; ++i) {
        plain += std::max(p[static_cast<std::size_t>(i)], 2.0);
        weighted += w[i] * std::max(p[static_cast<std::size_t>(i)], 2.0);
    }
    ENode* n = fun(kp::kFunMaximum, {x, num(2)});
    ASSERT_TRUE(convert(n, 1.0, nullptr, true));
    EXPECT_EQ(basic()->kind, kp::kMaxPos0Kind);
    // max(x, 2) equals 2 + max(x - 2, 0), so three elements leave a constant of 6.
    EXPECT_DOUBLE_EQ(conv->constant(), 6.0);
    EXPECT_NEAR(total(p), plain, 1e-12);

    ASSERT_TRUE(convert(n, 1.0, column({1, 2, 3}), true));
    // The coefficients weight the constant part too: 2 * (1 + 2 + 3) = 12.
    EXPECT_DOUBLE_EQ(conv->constant(), 12.0);
    EXPECT_NEAR(total(p), weighted, 1e-12);

    ASSERT_TRUE(convert(n, -2.0, nullptr, true));
    // For s < 0, s * max(u, 0) equals |s| * min(-u, 0), so the kind changes while the value does
    // not.
    EXPECT_EQ(basic()->kind, kp::kMinNeg0Kind);
    EXPECT_NEAR(total(p), -2.0 * plain, 1e-12);

    // A constant of another layout with x's element count is reshaped.
    ASSERT_TRUE(convert(fun(kp::kFunMaximum, {x, dense({0, 2, -5}, {1, 3})}), 1.0, nullptr, true));
    // Elements pair up by position, giving 1 + 3 - 4 = 0.
    EXPECT_NEAR(total(p), std::max(1.0, 0.0) + std::max(3.0, 2.0) + std::max(-4.0, -5.0), 1e-12);
}

TEST_F(MoreKinds, SumAndTraceAreIdentityPiecesPlusTheirConstants) {
    ENode* x = var("x", {2, 2});
    ENode* arg = op(kp::kOpAdd, {op(kp::kOpElemMul, {num(2), x}), num(1)});
    ASSERT_TRUE(convert(fun(kp::kFunSumFor, {arg}), 1.0, nullptr, true));
    EXPECT_EQ(basic()->kind, kp::kIdentityKind);
    // The scalar 1 counts once for each of the four elements.
    EXPECT_DOUBLE_EQ(conv->constant(), 4.0);
    const std::vector<double> p = {1.5, -2.0, 0.25, 3.0};
    EXPECT_NEAR(total(p), 2 * (1.5 - 2.0 + 0.25 + 3.0) + 4.0, 1e-12);

    ENode* y = var("Y", {3, 3});
    ASSERT_TRUE(convert(fun(kp::kFunTrace, {op(kp::kOpAdd, {y, num(1)})})));
    ASSERT_EQ(made().size(), 3u);
    // Only the diagonal counts, so the added 1 enters three times, not nine.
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
    // std::unique drops only neighbouring duplicates, so the names must be sorted first; an
    // unchanged end means they are distinct.
    std::sort(elements.begin(), elements.end());
    EXPECT_EQ(std::unique(elements.begin(), elements.end()), elements.end());
}

}  // namespace
}  // namespace ast_test
