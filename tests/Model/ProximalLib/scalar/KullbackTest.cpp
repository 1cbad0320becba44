// kp::Kullback: the value at the worked points and on the domain's edges,
// and the proximal map of the pairs (x_i, y_i) in both precisions against a
// brute-force two-dimensional minimisation, with per-element coefficients
// scaling the steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "CAS/ScalarValue.h"
#include "ElementwiseTestSupport.h"
#include "Model/ZORV/ProximalLib/scalar/Kullback.h"
#include "Model/ZORV/ProximalLib/scalar/KullbackKernels.h"

namespace {

using kp::Memory;
using kp::Var;
using namespace elemtest;

kp::Kullback klOf(int n, double w = 1.0) { return kp::Kullback(w, Var(Memory("x", n)), Var(Memory("y", n))); }

double klTerm(double x, double y) {
    if (x == 0.0 && y >= 0.0) return 0.0;
    if (x < 0.0 || y <= 0.0) return std::numeric_limits<double>::infinity();
    return x * std::log(x / y);
}

// Objective of one pair and its brute-force minimum over x, y >= 0 (the
// inner minimum over y is convex in x, so nested golden sections work).
double pairObjective(double tau, double v, double u, double x, double y) {
    return tau * klTerm(x, y) + 0.5 * (x - v) * (x - v) + 0.5 * (y - u) * (y - u);
}

double bruteMinimum(double tau, double v, double u) {
    const double reach = 2.0 * (std::abs(v) + std::abs(u)) + 10.0 * tau + 5.0;
    const auto innerMin = [&](double x) {
        const double y = goldenMinimum([&](double y) { return pairObjective(tau, v, u, x, y); }, 0.0, reach);
        return std::min(pairObjective(tau, v, u, x, y), pairObjective(tau, v, u, x, 0.0));
    };
    const double x = goldenMinimum(innerMin, 0.0, reach);
    return std::min({innerMin(x), innerMin(0.0)});
}

TEST(KullbackValue, WorkedPointsAndDomainEdges) {
    struct Case {
        double x, y, expected;
    };
    const Case cases[] = {{1, 2, std::log(0.5)}, {0, 0, 0}, {0, 3, 1e30}, {2, 0, 1e30}, {-1, 1, 1e30}, {1, -1, 1e30}};
    kp::Kullback f = klOf(1, 1.0);
    for (const Case& c : cases) {
        const double xy[2] = {c.x, c.y};
        EXPECT_DOUBLE_EQ(f.valueOp()(xy), c.expected) << c.x << " " << c.y;
        const float xyf[2] = {static_cast<float>(c.x), static_cast<float>(c.y)};
        EXPECT_FLOAT_EQ(f.valueOpF()(xyf), static_cast<float>(c.expected)) << c.x << " " << c.y;
    }
    kp::Kullback g = klOf(2, 2.0);
    g.scaleWeight(kp::makeOneColMatrixValue({3.0, 5.0}));
    const double xy[4] = {1, 2, 2, 1};
    EXPECT_DOUBLE_EQ(g.valueOp()(xy), 2.0 * (3.0 * std::log(0.5) + 5.0 * 2.0 * std::log(2.0)));
    kp::Kullback empty(1.0, Var(), Var());
    EXPECT_EQ(empty.valueOp()(nullptr), 0.0);
}

template <class T>
class KullbackProx : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(KullbackProx, Precisions);

template <class T>
void expectPairsMinimise(const std::vector<double>& tau, const std::vector<T>& in, const std::vector<T>& out,
                         double rel) {
    const int n = static_cast<int>(tau.size());
    for (int i = 0; i < n; ++i) {
        const double v = in[i], u = in[n + i];
        const double best = bruteMinimum(tau[i], v, u);
        const double got = pairObjective(tau[i], v, u, out[i], out[n + i]);
        EXPECT_LE(got, best + rel * (1.0 + std::abs(best))) << "pair " << i << " v=" << v << " u=" << u
                                                            << " tau=" << tau[i] << " -> " << out[i] << ", "
                                                            << out[n + i];
    }
}

TYPED_TEST(KullbackProx, BothFormsMinimiseThePairObjectiveWithPerElementCoefficients) {
    using T = TypeParam;
    const double rel = std::is_same_v<T, double> ? 1e-7 : 1e-4;
    const int n = 6;
    std::mt19937 g(5);
    std::uniform_real_distribution<double> val(-2.0, 3.0), pos(0.3, 2.0);
    kp::Kullback f = klOf(n, 1.2);
    std::vector<double> c(n);
    for (double& e : c) e = pos(g);
    f.scaleWeight(kp::makeOneColMatrixValue(c));
    std::vector<T> in(2 * n);
    for (T& e : in) e = static_cast<T>(val(g));
    in[0] = T(-1.0), in[n] = T(-2.0);  // a pair that ends at (0, 0)

    std::vector<T> one = in;
    applyProx(f, 0.8, one);
    std::vector<double> tau(n);
    const double tw = std::is_same_v<T, float> ? static_cast<float>(0.8 * 1.2) : 0.8 * 1.2;
    for (int i = 0; i < n; ++i) tau[i] = tw * c[i];
    expectPairsMinimise<T>(tau, in, one, rel);
    EXPECT_EQ(one[0], T(0));
    EXPECT_EQ(one[n], T(0));

    // Only the first n steps are read: the rest are NaN here.
    std::vector<T> steps(2 * n, std::numeric_limits<T>::quiet_NaN());
    for (int i = 0; i < n; ++i) steps[i] = static_cast<T>(pos(g));
    std::vector<T> batch = in;
    applyBatch(f, steps, batch);
    for (int i = 0; i < n; ++i) tau[i] = static_cast<double>(steps[i]) * 1.2 * c[i];
    expectPairsMinimise<T>(tau, in, batch, rel);
}

TEST(KullbackProxEdges, AZeroStepKeepsThePairsAndResultsAreFinite) {
    kp::Kullback f = klOf(2);
    double xy[4] = {0.5, -3.0, 2.0, 1.0};
    f.proxOp()(0.0, xy);
    EXPECT_EQ(xy[0], 0.5);
    EXPECT_EQ(xy[1], -3.0);
    EXPECT_EQ(xy[2], 2.0);
    double big[4] = {700.0, -700.0, 1e-300, 700.0};
    f.proxOp()(1e-3, big);
    for (double e : big) EXPECT_TRUE(std::isfinite(e));
}

}  // namespace

namespace {

// With one value of a pair held, the other moves to the least point of the
// one-variable problem, for steps from small to far beyond the values (a
// solver hands out 1e160 when nothing else pulls on the variable).
TEST(KullbackProxHolding, TheFreeValueOfAPairIsTheExactLeastPointForAnyStep) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<double> value(-3.0, 3.0), held(0.05, 4.0), exponent(-3.0, 160.0);
    for (int trial = 0; trial < 300; ++trial) {
        const double tau = std::pow(10.0, exponent(rng));
        const double v = value(rng), u = value(rng), fixedValue = held(rng);
        const bool holdY = trial % 2 == 0;
        // Points x_0 | y_0: the held value and the input of the free one.
        std::vector<double> xy = holdY ? std::vector<double>{v, fixedValue} : std::vector<double>{fixedValue, u};
        const std::vector<char> mask = holdY ? std::vector<char>{0, 1} : std::vector<char>{1, 0};
        kp::kullbackProxHolding(xy.data(), &tau, 1, mask.data());
        SCOPED_TRACE(testing::Message() << "tau " << tau << " v " << v << " u " << u << " held " << fixedValue);
        if (holdY) {
            EXPECT_EQ(xy[1], fixedValue);
            // x + tau log x = v - tau + tau log y, i.e. log x + x / tau = v / tau - 1 + log y.
            const double x = xy[0];
            ASSERT_GT(x, 0.0);
            const double residual = std::log(x) + x / tau - (v / tau - 1.0 + std::log(fixedValue));
            EXPECT_NEAR(residual, 0.0, 1e-12 * (1.0 + std::fabs(std::log(x)) + x / tau));
            if (tau > 1e8) { EXPECT_NEAR(x, fixedValue / std::exp(1.0), 1e-6); }
        } else {
            EXPECT_EQ(xy[0], fixedValue);
            const double y = xy[1];
            ASSERT_GT(y, 0.0);
            // y - u - tau x / y = 0.
            EXPECT_NEAR((y - u) * y, tau * fixedValue, 1e-10 * (tau * fixedValue + u * u + 1.0));
        }
    }
}

TEST(KullbackProxHolding, HeldPairsStayAndFreePairsTakeTheJointMap) {
    const double tau[2] = {0.7, 0.7};
    std::vector<double> joint = {0.4, 1.5};
    kp::kullbackProxArray(joint.data(), tau, 1);
    std::vector<double> xy = {0.4, 2.0, 1.5, 3.0};  // x = (0.4, 2), y = (1.5, 3)
    const std::vector<char> mask = {0, 1, 0, 1};    // pair 1 held whole
    kp::kullbackProxHolding(xy.data(), tau, 2, mask.data());
    EXPECT_DOUBLE_EQ(xy[0], joint[0]);
    EXPECT_DOUBLE_EQ(xy[2], joint[1]);
    EXPECT_EQ(xy[1], 2.0);
    EXPECT_EQ(xy[3], 3.0);
}

}  // namespace
