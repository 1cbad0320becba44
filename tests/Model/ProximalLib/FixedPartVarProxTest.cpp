// Fixed-part wrappers: the layout of fixed and free positions, the value
// operators against the inner function evaluated with the fixed values put
// in, the proximal operators against the proximal problem of the restricted
// function (closed forms, the inner map with the fixed values inserted, and
// optimality conditions), scaling, copies and the text form.
#include "Model/ZORV/ProximalLib/FixedPartVarProx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/Kullback.h"

namespace {

using kp::FixedPartVarBatchProx;
using kp::FixedPartVarProx;
using kp::FixedVarList;
using kp::IndexRangeList;
using kp::Memory;
using kp::ProximalFunctionPtr;
using kp::Var;

Var part(const Memory& m, std::uint64_t b, std::uint64_t e) { return Var(m, IndexRangeList{{b, e}}); }

std::vector<double> randomPoint(std::mt19937& gen, int n, double spread = 3.0) {
    std::uniform_real_distribution<double> u(-spread, spread);
    std::vector<double> p(static_cast<std::size_t>(n));
    for (double& e : p) e = u(gen);
    return p;
}

// The full inner point: free values at the free positions, fixed values at
// the fixed ones (the larger value where a position is fixed twice).
std::vector<double> fullPoint(const kp::FixedPartLayout& l, const std::vector<double>& freeValues) {
    std::vector<double> full(static_cast<std::size_t>(l.innerCount), std::nan(""));
    for (std::size_t j = 0; j < l.free.size(); ++j) full[l.free[j]] = freeValues[j];
    for (const auto& [p, v] : l.fixed) full[p] = v;
    return full;
}

std::vector<double> freePart(const kp::FixedPartLayout& l, const std::vector<double>& full) {
    std::vector<double> out;
    for (int p : l.free) out.push_back(full[p]);
    return out;
}

std::string printed(const kp::ProximalFunction& f) {
    std::ostringstream s;
    f.dump(s, nullptr);
    return s.str();
}

// An inner function over x (5 elements) and y (3 elements): the stacked
// two-norm, not separable.
ProximalFunctionPtr stackedNorm(const Memory& mx, const Memory& my) {
    auto f = std::make_shared<kp::VecVarL2Norm>(std::vector<Var>{Var(mx), Var(my)});
    f->singleVar = false;
    return f;
}

// ---- layout ----

TEST(FixedPartLayout, FreePositionsFollowTheVariablesAndAFullyFixedVariableDisappears) {
    const Memory mx("x", 5), my("y", 3);
    FixedPartVarProx w(stackedNorm(mx, my), {{part(mx, 1, 2), 0.5}, {part(mx, 3, 5), -1.0}, {Var(my), 2.0}});
    EXPECT_EQ(w.layout.innerCount, 8);
    EXPECT_EQ(w.layout.free, (std::vector<int>{0, 2}));
    const std::vector<std::pair<int, double>> fixed{{1, 0.5}, {3, -1.0}, {4, -1.0}, {5, 2.0}, {6, 2.0}, {7, 2.0}};
    EXPECT_EQ(w.layout.fixed, fixed);
    ASSERT_EQ(w.vars.size(), 1u);
    EXPECT_TRUE(w.vars[0].memory() == mx);
    EXPECT_EQ(w.vars[0].ranges(), (IndexRangeList{{0, 1}, {2, 3}}));
    EXPECT_EQ(w.varSize(), 2);
}

TEST(FixedPartLayout, PositionsFollowTheRangeOrderOfTheInnerVariable) {
    const Memory m("x", 8);
    const Var scattered(m, IndexRangeList{{5, 8}, {0, 2}});
    auto inner = std::make_shared<kp::VecVarL1Norm>(std::vector<Var>{scattered});
    FixedPartVarProx w(inner, {{part(m, 6, 7), 1.0}, {part(m, 2, 5), 9.0}});  // 2..4 unused: skipped
    EXPECT_EQ(w.layout.fixed, (std::vector<std::pair<int, double>>{{1, 1.0}}));
    EXPECT_EQ(w.layout.free, (std::vector<int>{0, 2, 3, 4}));
    ASSERT_EQ(w.vars.size(), 1u);
    EXPECT_EQ(w.vars[0].ranges(), (IndexRangeList{{5, 6}, {7, 8}, {0, 2}}));
}

TEST(FixedPartLayout, AnElementHeldTwiceIsFixedWhereverItStands) {
    const Memory mx("x", 6), my("y", 2);
    auto inner = std::make_shared<kp::VecVarL1Norm>(std::vector<Var>{part(mx, 0, 3), Var(my), part(mx, 2, 6)});
    FixedPartVarProx w(inner, {{part(mx, 2, 3), 4.0}, {part(mx, 4, 5), 7.0}});
    EXPECT_EQ(w.layout.fixed, (std::vector<std::pair<int, double>>{{2, 4.0}, {5, 4.0}, {7, 7.0}}));
    EXPECT_EQ(w.layout.free, (std::vector<int>{0, 1, 3, 4, 6, 8}));
    ASSERT_EQ(w.vars.size(), 3u);
    EXPECT_EQ(w.vars[2].ranges(), (IndexRangeList{{3, 4}, {5, 6}}));
}

TEST(FixedPartLayout, SettingUpAgainKeepsTheEarlierPairs) {
    const Memory mx("x", 5), my("y", 3);
    FixedPartVarProx w(stackedNorm(mx, my), {{part(mx, 3, 4), 1.0}});
    auto copy = std::static_pointer_cast<FixedPartVarProx>(w.clone());
    copy->setupFixedPart({{part(mx, 0, 1), 2.0}, {part(mx, 3, 4), 0.5}});
    EXPECT_EQ(copy->layout.fixed, (std::vector<std::pair<int, double>>{{0, 2.0}, {3, 0.5}, {3, 1.0}}));
    EXPECT_EQ(copy->layout.free, (std::vector<int>{1, 2, 4, 5, 6, 7}));
    EXPECT_EQ(w.layout.fixed.size(), 1u);  // the source is not changed
    EXPECT_EQ(copy->inner, w.inner);     // copies share the inner function
}

// ---- value operators ----

TEST(FixedPartVarProx, ValuesEqualTheInnerFunctionWithTheFixedValuesPutIn) {
    const Memory mx("x", 5), my("y", 3);
    auto inner = stackedNorm(mx, my);
    FixedPartVarProx w(inner, {{part(mx, 1, 3), 0.5}, {part(my, 2, 3), -2.0}});
    w.factor = 1.5;
    auto value = w.valueOp();
    auto valueF = w.valueOpF();
    auto reference = inner->valueOp();
    std::mt19937 gen(11);
    for (int k = 0; k < 20; ++k) {
        const auto x = randomPoint(gen, w.varSize());
        const auto full = fullPoint(w.layout, x);
        EXPECT_DOUBLE_EQ(value(x.data()), 1.5 * reference(full.data()));
        const std::vector<float> xf(x.begin(), x.end());
        EXPECT_NEAR(valueF(xf.data()), 1.5 * reference(full.data()), 1e-5 * (1 + value(x.data())));
    }
}

TEST(FixedPartVarProx, AWrapperWithoutFreeElementsTakesNoInput) {
    const Memory mx("x", 2);
    auto inner = std::make_shared<kp::VecVarL1Norm>(std::vector<Var>{Var(mx)});
    FixedPartVarProx w(inner, {{Var(mx), -3.0}});
    w.factor = 2.0;
    EXPECT_TRUE(w.vars.empty());
    EXPECT_DOUBLE_EQ(w.valueOp()(nullptr), 12.0);
    FixedPartVarBatchProx b(std::make_shared<kp::Huber>(1.0, Var(mx)), {{Var(mx), 3.0}});
    b.weight = 0.5;
    EXPECT_DOUBLE_EQ(b.valueOp()(nullptr), 0.5 * 2 * (3.0 - 0.5));
    EXPECT_FLOAT_EQ(b.valueOpF()(nullptr), 2.5f);
}

// ---- proximal operators ----

// Where the inner map keeps the fixed elements, one pass gives the inner
// map's result with the fixed values inserted.
TEST(FixedPartVarProx, FixedValuesTheInnerMapKeepsGiveTheInnerResult) {
    const Memory m("x", 6);
    std::vector<kp::ElementBound> bounds;
    for (int i = 0; i < 6; ++i) bounds.push_back({i, -1.0 + 0.1 * i, 1.0});
    auto inner = std::make_shared<kp::VarBoundIndicator>(Var(m), bounds);
    FixedPartVarProx w(inner, {{part(m, 1, 2), 0.2}, {part(m, 4, 5), 0.9}});
    auto prox = w.proxOp();
    auto innerProx = inner->proxOp();
    std::mt19937 gen(2);
    for (int k = 0; k < 10; ++k) {
        auto x = randomPoint(gen, 4);
        auto full = fullPoint(w.layout, x);
        innerProx(0.7, full.data());
        prox(0.7, x.data());
        EXPECT_EQ(x, freePart(w.layout, full));
    }
}

TEST(FixedPartVarProx, WithoutFixedPairsTheProximalMapIsTheInnerOne) {
    const Memory mx("x", 5), my("y", 3);
    auto inner = stackedNorm(mx, my);
    FixedPartVarProx w(inner, {});
    EXPECT_EQ(w.layout.free.size(), 8u);
    std::mt19937 gen(4);
    auto x = randomPoint(gen, 8);
    auto want = x;
    inner->proxOp()(1.3, want.data());
    w.proxOp()(1.3, x.data());
    EXPECT_EQ(x, want);
}

// Projection onto x0 + 2 x1 - x2 = 1 with x2 fixed to v: the projection of
// the free part onto x0 + 2 x1 = 1 + v, whose closed form is known.
TEST(FixedPartVarProx, TheProximalMapOfARestrictedHyperplaneIsTheProjectionOntoItsTrace) {
    const Memory m0("a", 1), m1("b", 1), m2("c", 1);
    auto one = kp::makeCheckedScalarValue(1.0);
    auto inner = std::make_shared<kp::HyperPlaneIndicator>(
        one, std::vector<kp::HyperPlaneTerm>{{1.0, Var(m0)}, {2.0, Var(m1)}, {-1.0, Var(m2)}}, one);
    for (double v : {0.0, 2.5, -4.0}) {
        FixedPartVarProx w(inner, {{Var(m2), v}});
        ASSERT_EQ(w.layout.free, (std::vector<int>{0, 1}));
        auto prox = w.proxOp();
        auto proxF = w.proxOpF();
        std::mt19937 gen(6);
        for (int k = 0; k < 10; ++k) {
            auto x = randomPoint(gen, 2, 5.0);
            const double r = (x[0] + 2 * x[1] - (1 + v)) / 5.0;
            const double want0 = x[0] - r, want1 = x[1] - 2 * r;
            std::vector<float> xf(x.begin(), x.end());
            prox(1.0, x.data());
            EXPECT_NEAR(x[0], want0, 1e-7) << v;
            EXPECT_NEAR(x[1], want1, 1e-7) << v;
            proxF(1.0f, xf.data());
            EXPECT_NEAR(xf[0], want0, 1e-4) << v;
            EXPECT_NEAR(xf[1], want1, 1e-4) << v;
        }
    }
}

// g(u) = w sqrt(|u|^2 + v^2): (y - p) / t = w p / sqrt(|p|^2 + v^2), and
// the same point as the norm of u with the constant part v^2.
TEST(FixedPartVarProx, TheRestrictedNormMeetsTheOptimalityCondition) {
    const Memory mu("u", 3), mv("v", 1);
    auto inner = std::make_shared<kp::VecVarL2Norm>(std::vector<Var>{Var(mu), Var(mv)});
    inner->singleVar = false;
    inner->weight = 1.5;
    const double v = 1.2;
    FixedPartVarProx w(inner, {{Var(mv), v}});
    kp::VecVarL2Norm same(std::vector<Var>{Var(mu)});
    same.singleVar = false;
    same.c0 = v * v;
    same.weight = 1.5;
    auto prox = w.proxOp();
    auto sameProx = same.proxOp();
    std::mt19937 gen(8);
    for (double t : {0.2, 1.0, 4.0}) {
        for (int k = 0; k < 10; ++k) {
            const auto y = randomPoint(gen, 3);
            auto p = y, q = y;
            prox(t, p.data());
            sameProx(t, q.data());
            const double g = 1.5 / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + v * v);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR((y[i] - p[i]) / t, g * p[i], 1e-6) << t;
                EXPECT_NEAR(p[i], q[i], 1e-6) << t;
            }
        }
    }
}

// A separable inner function whose map moves a fixed element: the free
// elements get their own proximal points whatever the fixed element does,
// also when no input keeps it (a fixed value outside its bounds).
TEST(FixedPartVarProx, FreeElementsOfASeparableInnerFunctionGetTheirOwnProximalPoints) {
    const Memory m("x", 4);
    std::vector<kp::ElementBound> bounds;
    for (int i = 0; i < 4; ++i) bounds.push_back({i, -1.0, 1.0});
    auto box = std::make_shared<kp::VarBoundIndicator>(Var(m), bounds);
    auto huber = std::make_shared<kp::Huber>(2.0, Var(m));
    for (const ProximalFunctionPtr& inner : {ProximalFunctionPtr(box), ProximalFunctionPtr(huber)}) {
        FixedPartVarProx plain(inner, {{part(m, 2, 3), 5.0}});
        FixedPartVarBatchProx batch(inner, {{part(m, 2, 3), 5.0}});
        std::mt19937 gen(10);
        for (int k = 0; k < 5; ++k) {
            const auto x = randomPoint(gen, 3);
            auto full = fullPoint(plain.layout, x);
            inner->proxOp()(0.8, full.data());
            auto a = x, b = x;
            plain.proxOp()(0.8, a.data());
            batch.proxOp()(0.8, b.data());
            const auto want = freePart(plain.layout, full);
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(a[j], want[j], 1e-12) << inner->name();
                EXPECT_DOUBLE_EQ(b[j], want[j]) << inner->name();
            }
        }
    }
}

TEST(FixedPartVarProx, AnInnerFunctionWithoutProximalMapGivesAnEmptyOperator) {
    const Memory m("x", 2);
    auto quad = std::make_shared<kp::QuadPFun>(1.0, nullptr, kp::makeCheckedScalarValue(1.0), std::vector<Var>{Var(m)});
    FixedPartVarProx w(quad, {{part(m, 0, 1), 1.0}});
    EXPECT_FALSE(static_cast<bool>(w.proxOp()));
    EXPECT_FALSE(static_cast<bool>(w.proxOpF()));
    EXPECT_TRUE(static_cast<bool>(w.valueOp()));
    EXPECT_THROW(FixedPartVarProx(nullptr, {}), std::invalid_argument);
}

// ---- element-wise wrapper ----

TEST(FixedPartVarBatchProx, PerElementStepsReachTheFreeElementsTimesTheWeight) {
    const Memory m("x", 5);
    auto huber = std::make_shared<kp::Huber>(1.0, Var(m));
    FixedPartVarBatchProx w(huber, {{part(m, 1, 2), 0.3}, {part(m, 3, 4), -4.0}});
    EXPECT_NE(w.inner.get(), huber.get());  // a clone is wrapped
    EXPECT_EQ(w.layout.free, (std::vector<int>{0, 2, 4}));
    const std::vector<double> t{0.5, 1.5, 3.0};
    std::mt19937 gen(12);
    for (double weight : {1.0, 2.0}) {
        w.weight = weight;
        auto batch = w.batchProxOp();
        auto batchF = w.batchProxOpF();
        for (int k = 0; k < 5; ++k) {
            auto x = randomPoint(gen, 3);
            auto full = fullPoint(w.layout, x);
            std::vector<double> steps(5, 1.0);
            for (int j = 0; j < 3; ++j) steps[w.layout.free[j]] = t[j] * weight;
            huber->batchProxOp()(steps.data(), full.data());
            std::vector<float> xf(x.begin(), x.end());
            const std::vector<float> tf(t.begin(), t.end());
            batch(t.data(), x.data());
            batchF(tf.data(), xf.data());
            EXPECT_EQ(x, freePart(w.layout, full)) << weight;
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(xf[j], x[j], 1e-5) << weight;
        }
    }
}

// w x log(x / v) + (x - a)^2 / (2 tau) over x > 0, by bisection on its
// increasing derivative.
double klProxWithYFixed(double w, double v, double a, double tau) {
    const auto slope = [&](double x) { return w * (std::log(x / v) + 1.0) + (x - a) / tau; };
    double lo = 0.0, hi = 1.0;
    while (slope(hi) < 0.0) hi *= 2.0;
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (slope(mid) < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// -w u log y + (y - b)^2 / (2 tau): the positive root of y^2 - b y - tau w u.
double klProxWithXFixed(double w, double u, double b, double tau) {
    return 0.5 * (b + std::sqrt(b * b + 4.0 * tau * w * u));
}

// Kullback couples x_i with y_i.  Term 0 has x fixed, term 1 y fixed, term
// 2 both fixed, term 3 both free; free inputs are (x1, x3, y0, y3).  A
// fixed partner must stay at its value, and a term whose x is fixed must
// still take the step of its free y.
TEST(FixedPartVarBatchProx, TermsOfACoupledFunctionWithAFixedPartnerGetTheRestrictedProximalPoint) {
    const Memory mx("x", 4), my("y", 4);
    const double w = 1.5;
    auto kl = std::make_shared<kp::Kullback>(w, Var(mx), Var(my));
    FixedPartVarBatchProx wrapper(kl, {{part(mx, 0, 1), 2.0}, {part(my, 1, 2), 0.5}, {part(mx, 2, 3), 1.0},
                                       {part(my, 2, 3), 3.0}});
    ASSERT_EQ(wrapper.layout.free, (std::vector<int>{1, 3, 4, 7}));
    const auto check = [&](const std::vector<double>& in, const std::vector<double>& tau,
                           const std::vector<double>& out, double tol) {
        EXPECT_NEAR(out[0], klProxWithYFixed(w, 0.5, in[0], tau[0]), tol);
        EXPECT_NEAR(out[2], klProxWithXFixed(w, 2.0, in[2], tau[2]), tol);
        // The free term: both optimality conditions of the pair's problem.
        const double x = out[1], y = out[3];
        EXPECT_NEAR(x - in[1] + tau[1] * w * (std::log(x / y) + 1.0), 0.0, tol);
        EXPECT_NEAR(y - in[3] - tau[1] * w * x / y, 0.0, tol);
    };
    auto prox = wrapper.proxOp();
    auto batch = wrapper.batchProxOp();
    auto batchF = wrapper.batchProxOpF();
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> u(-1.0, 3.0), step(0.2, 2.0);
    for (int k = 0; k < 6; ++k) {
        std::vector<double> in(4), tau(4);
        for (double& e : in) e = u(gen);
        for (double& e : tau) e = step(gen);
        in[1] = 2.0 + in[1];  // keeps the free pair off the corner (0, 0)
        in[3] = 2.0 + in[3];
        auto a = in;
        prox(tau[0], a.data());
        check(in, std::vector<double>(4, tau[0]), a, 1e-6);

        auto b = in;
        batch(tau.data(), b.data());
        // Term 3 runs with the step of its first free element, x3.
        check(in, {tau[0], tau[1], tau[2], tau[1]}, b, 1e-6);

        std::vector<float> bf(in.begin(), in.end());
        const std::vector<float> tf(tau.begin(), tau.end());
        batchF(tf.data(), bf.data());
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(bf[j], b[j], 1e-3 * (1.0 + std::fabs(b[j])));
    }
}

// Presolve wraps a wrapper again when more elements become fixed: the
// terms must survive the first wrapping, so fixing y0 and then x1 gives the
// maps of fixing both at once (the free y1 of term 1 lends its step to x1).
TEST(FixedPartVarBatchProx, ACoupledFunctionWrappedTwiceMatchesOneWrapperFixingBoth) {
    const Memory mx("x", 3), my("y", 3);
    auto kl = std::make_shared<kp::Kullback>(0.8, Var(mx), Var(my));
    FixedPartVarBatchProx once(kl, {{part(my, 0, 1), 0.5}, {part(mx, 1, 2), 2.0}});
    auto first = std::make_shared<FixedPartVarBatchProx>(kl, FixedVarList{{part(my, 0, 1), 0.5}});
    FixedPartVarBatchProx twice(first, {{part(mx, 1, 2), 2.0}});
    ASSERT_EQ(once.layout.free.size(), 4u);
    ASSERT_EQ(twice.layout.free.size(), 4u);
    auto batchOnce = once.batchProxOp();
    auto batchTwice = twice.batchProxOp();
    std::mt19937 gen(22);
    std::uniform_real_distribution<double> u(-1.0, 3.0), step(0.2, 2.0);
    for (int k = 0; k < 6; ++k) {
        std::vector<double> in(4), tau(4);
        for (double& e : in) e = u(gen);
        for (double& e : tau) e = step(gen);
        auto a = in, b = in;
        batchOnce(tau.data(), a.data());
        batchTwice(tau.data(), b.data());
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(b[j], a[j], 1e-6) << j;
        a = in;
        b = in;
        once.proxOp()(tau[0], a.data());
        twice.proxOp()(tau[0], b.data());
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(b[j], a[j], 1e-6) << j;
    }
}

TEST(FixedPartVarBatchProx, OnlyElementWiseFunctionsCanBeWrapped) {
    const Memory m("x", 2);
    auto norm = std::make_shared<kp::VecVarL2Norm>(std::vector<Var>{Var(m)});
    EXPECT_THROW(FixedPartVarBatchProx(norm, {}), std::invalid_argument);
    EXPECT_THROW(FixedPartVarBatchProx(nullptr, {}), std::invalid_argument);
}

TEST(FixedPartVarBatchProx, ScalingReachesTheInnerFunctionButNotTheCopiesSharingIt) {
    const Memory m("x", 3);
    FixedPartVarBatchProx w(std::make_shared<kp::Huber>(1.0, Var(m)), {{part(m, 0, 1), 0.5}});
    auto copy = std::static_pointer_cast<FixedPartVarBatchProx>(w.clone());
    ASSERT_EQ(copy->inner, w.inner);
    const std::vector<double> x{0.4, -0.6};
    const double before = w.valueOp()(x.data());
    copy->scaleWeight(kp::makeCheckedScalarValue(3.0));
    EXPECT_DOUBLE_EQ(copy->inner->weight, 3.0);
    EXPECT_DOUBLE_EQ(w.inner->weight, 1.0);
    EXPECT_DOUBLE_EQ(copy->valueOp()(x.data()), 3.0 * before);
    EXPECT_DOUBLE_EQ(w.valueOp()(x.data()), before);
    // A non-scalar factor goes to the inner function's own scaling.
    copy->scaleWeight(kp::makeOneColMatrixValue({1.0, 2.0, 0.0}));
    EXPECT_DOUBLE_EQ(copy->valueOp()(x.data()), 3.0 * (0.125 + 2 * 0.5 * 0.4 * 0.4));
    copy->scaleWeight(nullptr);
    EXPECT_DOUBLE_EQ(w.valueOp()(x.data()), before);
}

// ---- forwarding and text ----

TEST(FixedPartVarProx, NameParametersConvexityAndTextComeFromTheParts) {
    const Memory mx("x", 5), my("y", 3);
    FixedPartVarProx w(stackedNorm(mx, my), {{part(mx, 1, 2), 0.5}});
    EXPECT_EQ(w.name(), "VarL2Norm");
    const std::string x = w.vars[0].toString(), y = w.vars[1].toString();
    EXPECT_EQ(printed(w), "VarL2Norm(" + x + ", " + y + ")");
    w.weight = -1.0;
    EXPECT_FALSE(w.isConvex());
    EXPECT_EQ(printed(w), "-1*VarL2Norm(" + x + ", " + y + ")");

    const Memory m("x", 3);
    auto abs = std::make_shared<kp::BasicPFun>(kp::kAbsKind, Var(m));
    abs->setCoef(kp::makeOneColMatrixValue({1.0, 2.0, 3.0}));
    FixedPartVarBatchProx b(abs, {{part(m, 0, 1), 0.5}});
    std::set<kp::ValuePtr> params;
    b.collectParams(params);
    EXPECT_EQ(params.count(abs->coef), 1u);  // the clone shares its parameters
    EXPECT_EQ(params.size(), 3u);
    EXPECT_EQ(b.name(), "abs");
    EXPECT_TRUE(b.isConvex());
}

// ---- two threads ----

TEST(FixedPartThreadSafety, TwoOperatorsOfOneWrapperRunOnTwoThreadsAtOnce) {
    const Memory mu("u", 16), mv("v", 4);
    auto inner = std::make_shared<kp::VecVarL2Norm>(std::vector<Var>{Var(mu), Var(mv)});
    inner->singleVar = false;
    FixedPartVarProx w(inner, {{part(mv, 0, 4), 0.75}, {part(mu, 3, 5), 0.1}});
    std::mt19937 gen(14);
    std::vector<std::vector<double>> points;
    for (int k = 0; k < 8; ++k) points.push_back(randomPoint(gen, w.varSize()));
    auto run = [&](kp::ProxOp op, kp::ValueOp value) {
        std::vector<double> out;
        for (int r = 0; r < 20; ++r)
            for (auto p : points) {
                op(0.9, p.data());
                out.push_back(value(p.data()));
                out.insert(out.end(), p.begin(), p.end());
            }
        return out;
    };
    const auto want = run(w.proxOp(), w.valueOp());
    std::vector<double> got1, got2;
    std::thread t1([&, op = w.proxOp(), value = w.valueOp()] { got1 = run(op, value); });
    std::thread t2([&, op = w.proxOp(), value = w.valueOp()] { got2 = run(op, value); });
    t1.join();
    t2.join();
    EXPECT_EQ(got1, want);
    EXPECT_EQ(got2, want);
}

}  // namespace
