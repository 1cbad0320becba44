// Norms of variable lists: the worked values, the value operators against
// the norm recomputed from the data, and the proximal operators against the
// optimality conditions of the proximal problem, in both precisions.
#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kp::IndexRangeList;
using kp::Memory;
using kp::Var;
using kp::VecVarL1Norm;
using kp::VecVarL2Norm;

// Builds a named variable of n elements without filling in any values. The operators read the
// numbers from the pointer they are called with, where the variables of a list lie one after the
// other.
Var column(const char* name, int n) { return Var(Memory(name, n)); }

std::string printed(const kp::ProximalFunction& f) {
    std::ostringstream s;
    f.dump(s, nullptr);
    return s.str();
}

std::string text(const Var& v) { return v.toString(); }

// In the single-variable mode the value is 2 * sqrt(9 + 16) = 10. Once singleVar is off, c0 joins
// the squares under the root: 2 * sqrt(11 + 25) = 12.
TEST(VecVarNorms, WorkedValuesOfTheTwoNorm) {
    VecVarL2Norm single(2.0, column("x", 2));
    const std::vector<double> x{3, 4};
    EXPECT_DOUBLE_EQ(single.valueOp()(x.data()), 10.0);
    // The operator is requested again after this change, because one made earlier need not see new
    // field values.
    single.singleVar = false;
    single.c0 = 11.0;
    EXPECT_DOUBLE_EQ(single.valueOp()(x.data()), 12.0);
    EXPECT_FLOAT_EQ(single.valueOpF()(std::vector<float>{3, 4}.data()), 12.0f);
}

// The proximal map multiplies the whole vector by max(0, 1 - t w / (norm + 1e-8)). The four blocks
// cover plain shrinkage, a step beyond the norm, a step equal to the norm, and the zero vector.
TEST(VecVarNorms, WorkedProximalPointsOfTheTwoNorm) {
    VecVarL2Norm f(std::vector<Var>{column("x", 2)});
    auto prox = f.proxOp();
    std::vector<double> x{3, 4};
    prox(1.0, x.data());
    // The 1e-8 belongs to the expected factor: DOUBLE_EQ would fail against a plain 0.8, which is
    // why the rounded result 2.4 is checked separately with a wider bound.
    const double factor = 1.0 - 1.0 / (5.0 + 1e-8);
    EXPECT_DOUBLE_EQ(x[0], 3 * factor);
    EXPECT_DOUBLE_EQ(x[1], 4 * factor);
    EXPECT_NEAR(x[0], 2.4, 1e-8);

    // A step of 6 exceeds the norm 5, so the factor 1 - 6/5 is negative and has to be cut to 0.
    // Without the cut the point would flip its sign.
    x = {3, 4};
    prox(6.0, x.data());
    EXPECT_EQ(x, (std::vector<double>{0, 0}));

    // With the step equal to the norm, the 1e-8 leaves a factor of about 2e-9. The result is tiny
    // but not zero, so the cut to zero must not trigger here.
    x = {3, 4};
    prox(5.0, x.data());
    const double tiny = 1.0 - 5.0 / (5.0 + 1e-8);
    EXPECT_GT(tiny, 0.0);
    EXPECT_DOUBLE_EQ(x[0], 3 * tiny);

    // For the zero vector the 1e-8 keeps the quotient finite, so the result is 0 and not NaN.
    x = {0, 0};
    prox(1.0, x.data());
    EXPECT_EQ(x, (std::vector<double>{0, 0}));
}

// Each element moves towards zero by the step 1 and stops there: 3 becomes 2, -0.5 becomes -0 and
// 1 becomes +0.
TEST(VecVarNorms, WorkedProximalPointsOfTheOneNormKeepTheSignOfZeros) {
    VecVarL1Norm f(std::vector<Var>{column("x", 3)});
    std::vector<double> x{3, -0.5, 1};
    f.proxOp()(1.0, x.data());
    EXPECT_EQ(x, (std::vector<double>{2, 0, 0}));
    // Vector equality treats -0 and +0 as equal, so the sign bit needs a check of its own.
    EXPECT_TRUE(std::signbit(x[1]));
    EXPECT_FALSE(std::signbit(x[2]));
    std::vector<float> xf{3, -0.5f, 1};
    f.proxOpF()(1.0f, xf.data());
    EXPECT_EQ(xf, (std::vector<float>{2, 0, 0}));
    EXPECT_TRUE(std::signbit(xf[1]));
}

// The value is 0.5 + 1 + 2 + 3 = 6.5. The proximal step ignores c0, since adding a constant does
// not move a minimiser: each element just shrinks by 1.
TEST(VecVarNorms, TheStackedOneNormAddsItsConstantToTheValueOnly) {
    VecVarL1Norm f(std::vector<Var>{column("x", 2), column("y", 1)});
    f.singleVar = false;
    f.c0 = 0.5;
    std::vector<double> p{1, -2, 3};
    EXPECT_DOUBLE_EQ(f.valueOp()(p.data()), 6.5);
    f.proxOp()(1.0, p.data());
    EXPECT_EQ(p, (std::vector<double>{0, -1, 2}));
}

// A list of two variables still starts in the single-variable mode. The value is sqrt(9 + 16) = 5
// without the 100, and the step of 10 zeroes x while y's element stays as it was.
TEST(VecVarNorms, TheSingleVariableModeReadsOnlyTheFirstVariable) {
    VecVarL2Norm f(std::vector<Var>{column("x", 2), column("y", 1)});
    std::vector<double> p{3, 4, 100};
    EXPECT_DOUBLE_EQ(f.valueOp()(p.data()), 5.0);
    f.proxOp()(10.0, p.data());
    EXPECT_EQ(p, (std::vector<double>{0, 0, 100}));
    // A matrix variable counts all its elements, not just its first column.
    VecVarL1Norm m(std::vector<Var>{Var(Memory("M", 4), 2, 2)});
    // The four absolute values add up to 1 + 1 + 2 + 2 = 6; the first column alone would give 2.
    const std::vector<double> e{1, -1, 2, -2};
    EXPECT_DOUBLE_EQ(m.valueOp()(e.data()), 6.0);
}

// An operator takes the weight at the moment it is requested: 3 * (1 + 1) = 6 even after the field
// is set back to 1. The clone copies the current weight, so its new operator gives 2.
TEST(VecVarNorms, OperatorsKeepTheWeightTheyWereMadeWith) {
    VecVarL1Norm f(std::vector<Var>{column("x", 2)});
    f.weight = 3.0;
    auto value = f.valueOp();
    f.weight = 1.0;
    const std::vector<double> p{1, -1};
    EXPECT_DOUBLE_EQ(value(p.data()), 6.0);
    auto copy = f.clone();
    EXPECT_EQ(copy->name(), "VarL1Norm");
    EXPECT_DOUBLE_EQ(copy->valueOp()(p.data()), 2.0);
}

// In the single-variable mode just the first variable is printed. In the stacked mode the slot for
// c0 is printed too, and it stays empty between its commas while c0 is 0. A weight of 1 is left
// out.
TEST(VecVarNorms, TextFormNamesTheVariablesAndTheOrder) {
    const Var x = column("x", 2), y = column("y", 3);
    VecVarL2Norm two(std::vector<Var>{x, y});
    EXPECT_EQ(printed(two), "Norm(" + text(x) + ", 2)");
    two.singleVar = false;
    EXPECT_EQ(printed(two), "Norm(" + text(x) + ", " + text(y) + ", , 2)");
    two.c0 = 3.0;
    EXPECT_EQ(printed(two), "Norm(" + text(x) + ", " + text(y) + ", c0 = 3, 2)");
    two.weight = 2.0;
    EXPECT_EQ(printed(two), "2*Norm(" + text(x) + ", " + text(y) + ", c0 = 3, 2)");
    VecVarL1Norm one(std::vector<Var>{x});
    EXPECT_EQ(printed(one), "Norm(" + text(x) + ", 1)");
    EXPECT_EQ(two.name(), "VarL2Norm");
    EXPECT_FALSE(VecVarL2Norm(-1.0, x).isConvex());
}

// ---- operators against their functions at random points ----

template <class T>
class VecVarNormOperators : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(VecVarNormOperators, Precisions);

struct Setting {
    double w;
    double c0;
    double t;
};

// The rows mix c0 = 0, where the two-norm has a kink at the origin, with positive c0, where it is
// smooth. In the last row t w = 15 exceeds the largest possible norm of the drawn points, 4 *
// sqrt(5) = 8.9, so the two-norm step ends at zero.
const Setting kSettings[] = {{1.0, 0.0, 0.3}, {2.5, 0.0, 1.0}, {0.7, 4.0, 0.8}, {1.5, 0.25, 2.0}, {3.0, 0.0, 5.0}};

// The numbers are drawn as doubles and then narrowed. With equal seeds, the float run therefore
// sees the rounded points of the double run.
template <class T>
std::vector<T> randomPoint(std::mt19937& gen, int n, double spread) {
    std::uniform_real_distribution<double> u(-spread, spread);
    std::vector<T> p(static_cast<std::size_t>(n));
    for (T& e : p) e = static_cast<T>(u(gen));
    return p;
}

template <class T>
double tolerance() {
    return sizeof(T) == sizeof(float) ? 2e-4 : 1e-9;
}

// The stacked norm over x (3 elements) and y (2 elements).
template <class F>
F stacked(const Setting& s) {
    // Turning singleVar off is what makes y and c0 count; with the default mode the reference sums
    // over five elements would not match.
    F f(std::vector<Var>{column("x", 3), column("y", 2)});
    f.weight = s.w;
    f.c0 = s.c0;
    f.singleVar = false;
    return f;
}

TYPED_TEST(VecVarNormOperators, ValuesEqualTheNormOfTheStackedPoint) {
    using T = TypeParam;
    std::mt19937 gen(3);
    for (const Setting& s : kSettings) {
        auto l2 = stacked<VecVarL2Norm>(s);
        auto l1 = stacked<VecVarL1Norm>(s);
        for (int k = 0; k < 20; ++k) {
            const auto p = randomPoint<T>(gen, 5, 3.0);
            // Both sums start at c0: for the two-norm it sits under the root, for the one-norm it
            // is added to the absolute values. The weight multiplies the result, c0 included.
            // Summing in double keeps the reference more accurate than the float operators.
            double sq = s.c0, ab = s.c0;
            for (T e : p) {
                sq += static_cast<double>(e) * e;
                ab += std::fabs(static_cast<double>(e));
            }
            double v2, v1;
            if constexpr (sizeof(T) == sizeof(float)) {
                v2 = l2.valueOpF()(p.data());
                v1 = l1.valueOpF()(p.data());
            } else {
                v2 = l2.valueOp()(p.data());
                v1 = l1.valueOp()(p.data());
            }
            EXPECT_NEAR(v2, s.w * std::sqrt(sq), tolerance<T>() * (1 + v2));
            EXPECT_NEAR(v1, s.w * ab, tolerance<T>() * (1 + v1));
        }
    }
}

// The point is taken by value, so the operator overwrites a copy and the caller keeps y for the
// optimality check.
template <class T, class F>
std::vector<T> proxOf(F& f, double t, std::vector<T> p) {
    if constexpr (sizeof(T) == sizeof(float)) f.proxOpF()(static_cast<float>(t), p.data());
    else f.proxOp()(t, p.data());
    return p;
}

// (y - p) / t is a subgradient of w sqrt(c0 + |p|^2) at p.
TYPED_TEST(VecVarNormOperators, TwoNormProximalPointsMeetTheOptimalityCondition) {
    using T = TypeParam;
    std::mt19937 gen(5);
    for (const Setting& s : kSettings) {
        auto f = stacked<VecVarL2Norm>(s);
        for (int k = 0; k < 30; ++k) {
            // Every third point is drawn from a small box, so that some fall inside the ball of
            // radius t w and shrink to zero.
            const auto y = randomPoint<T>(gen, 5, k % 3 == 0 ? 0.5 : 4.0);
            const auto p = proxOf<T>(f, s.t, y);
            double py = 0, pp = 0, yy = 0;
            for (int i = 0; i < 5; ++i) {
                py += static_cast<double>(p[i]) * y[i];
                pp += static_cast<double>(p[i]) * p[i];
                yy += static_cast<double>(y[i]) * y[i];
            }
            if (s.c0 == 0.0 && pp == 0.0) {
                // 0 is optimal when y / t lies in the ball of radius w.
                EXPECT_LE(std::sqrt(yy), s.t * s.w + 1e-6);
                // At p = 0 without c0 the gradient formula below would divide by zero.
                continue;
            }
            // The gradient of w sqrt(c0 + |p|^2) is g p, so (y - p) / t has to equal g p element
            // by element.
            const double g = s.w / std::sqrt(s.c0 + pp);
            // Without a constant part the 1e-8 in the shrinkage moves the
            // point by up to w 1e-8 / |y| from the exact condition.
            const double slack = s.c0 == 0.0 ? 2 * s.w * 1e-8 / std::sqrt(yy) : 0.0;
            for (int i = 0; i < 5; ++i)
                EXPECT_NEAR((static_cast<double>(y[i]) - p[i]) / s.t, g * p[i], 10 * tolerance<T>() + slack)
                    << "w " << s.w << " c0 " << s.c0 << " element " << i;
            EXPECT_GE(py, 0.0);  // p points the way y does
        }
    }
}

// (y_i - p_i) / t is w sign(p_i), or within [-w, w] where p_i = 0.
TYPED_TEST(VecVarNormOperators, OneNormProximalPointsMeetTheOptimalityCondition) {
    using T = TypeParam;
    std::mt19937 gen(7);
    for (const Setting& s : kSettings) {
        auto f = stacked<VecVarL1Norm>(s);
        for (int k = 0; k < 30; ++k) {
            const auto y = randomPoint<T>(gen, 5, 4.0);
            const auto p = proxOf<T>(f, s.t, y);
            for (int i = 0; i < 5; ++i) {
                // The residual of the step. Where p_i is not zero, y_i moved by exactly t w, so r
                // is w with the sign of p_i.
                const double r = (static_cast<double>(y[i]) - p[i]) / s.t;
                if (p[i] == 0) EXPECT_LE(std::fabs(r), s.w + 10 * tolerance<T>());
                else EXPECT_NEAR(r, p[i] > 0 ? s.w : -s.w, 10 * tolerance<T>() * (1 + std::fabs(y[i])));
            }
        }
    }
}

// Without c0 a step of 10 would send 0.1 to zero. With c0 = 1 the function is smooth at the
// origin, and the solution stays positive, near 0.1 / 11 = 0.009.
TEST(VecVarNorms, WithAConstantPartPointsNearZeroShrinkWithoutVanishing) {
    VecVarL2Norm f(std::vector<Var>{column("x", 1)});
    f.singleVar = false;
    f.c0 = 1.0;
    std::vector<double> p{0.1};
    f.proxOp()(10.0, p.data());
    // p (1 + 10 / sqrt(1 + p^2)) = 0.1.
    EXPECT_GT(p[0], 0.0);
    EXPECT_NEAR(p[0] * (1 + 10 / std::sqrt(1 + p[0] * p[0])), 0.1, 1e-14);
}

}  // namespace
