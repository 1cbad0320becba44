// The separable proximal functions of one variable (bathtub, squared
// bathtub, squared hinge, thresholder, Huber, power, negative root) in both
// precisions: every proximal point minimises s_i h(u) + (u - v_i)^2 / 2 with
// s_i = t * weight * c_i (or t_i * weight * c_i), checked against a
// brute-force minimisation per element, and every value is the weighted sum
// of the element formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "ElementwiseTestSupport.h"
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/scalar/Power.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/scalar/Thresholder.h"

namespace {

using kp::BatchScalarProxFun;
using kp::Memory;
using kp::Var;
using namespace elemtest;

using Maker = std::function<std::shared_ptr<BatchScalarProxFun>(double w, Var x)>;

// One function under test: make builds the library object with a given weight, while h is the
// plain reference formula. The weight and the coefficients c_i are not part of h, so the tests
// multiply them in themselves.
struct Family {
    std::string what;
    Maker make;
    std::function<double(double)> h;  // the element function, written out
    double lo, hi;                    // where the test points lie
    // The default works as "no bound": bruteProx takes the larger of this and v - reach, and the
    // latter wins for the points used here. A family whose h is only defined from some point on
    // must set it, or the search would start outside the domain.
    double domainLo = -1e300;         // left end of the element domain
};

std::vector<Family> families() {
    std::vector<Family> f = {
        {"bathtub d=0.7", [](double w, Var x) { return std::make_shared<kp::Bathtub>(w, x, 0.7); },
         [](double v) { return bathtubH(v, 0.7); }, -3, 3},
        {"squared bathtub d=0.4", [](double w, Var x) { return std::make_shared<kp::SquaredBathtub>(w, x, 0.4); },
         [](double v) { return squaredBathtubH(v, 0.4); }, -3, 3},
        {"squared hinge", [](double w, Var x) { return std::make_shared<kp::SquaredHinge>(w, x); },
         [](double v) { return squaredHingeH(v); }, -3, 3},
        {"thresholder a=-0.5 b=2", [](double w, Var x) { return std::make_shared<kp::Thresholder>(w, x, -0.5, 2.0); },
         [](double v) { return thresholderH(v, -0.5, 2.0); }, -3, 3},
        {"huber M=0.8", [](double w, Var x) { return std::make_shared<kp::Huber>(w, x, 0.8); },
         [](double v) { return huberH(v, 0.8); }, -3, 3},
        {"huber default", [](double w, Var x) { return std::make_shared<kp::Huber>(w, x); },
         [](double v) { return huberH(v, 1.0); }, -3, 3},
    };
    // 1.3333 is deliberately distinct from 4.0 / 3.0. std::to_string keeps six decimals, so the
    // two still show up as 1.333300 and 1.333333 in failure messages.
    for (double p : {1.0, 4.0 / 3.0, 1.5, 2.0, 3.0, 4.0, 2.5, 1.7, 1.3333, 5.0})
        f.push_back({"power p=" + std::to_string(p),
                     [p](double w, Var x) { return std::make_shared<kp::Power>(w, x, p); },
                     [p](double v) { return powerH(v, p); }, -3, 3});
    // The trailing 0.0 is domainLo. Points are still drawn from -2, so the proximal tests also
    // start outside the domain, where the result has to come back to v >= 0.
    for (double p : {1.0, 2.0, 3.0, 1.5})
        f.push_back({"negative root p=" + std::to_string(p),
                     [p](double w, Var x) { return std::make_shared<kp::NegativeRoot>(w, x, p); },
                     [p](double v) { return negativeRootH(v, p); }, -2, 3, 0.0});
    return f;
}

constexpr int kN = 7;
constexpr double kWeight = 1.3;

// Draws advance g, so adding or reordering calls changes the data of the families that follow.
std::vector<double> uniform(std::mt19937& g, int n, double lo, double hi) {
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(n);
    for (double& e : v) e = u(g);
    return v;
}

// The brute-force proximal point of s h at v and the objective there.
double bruteProx(const Family& f, double s, double v) {
    const auto phi = [&](double u) { return s * f.h(u) + 0.5 * (u - v) * (u - v); };
    // The bracket must contain the minimiser. A slope of size k in h moves the point by k * s, so
    // the thresholder's slope 2 needs 2s, well within 6(s + 1). With v = -2 and s = 1 the reach is
    // 4 + 12 + 5 = 21, giving [-23, 19], or [0, 19] for a domain starting at 0. As reach exceeds
    // |v|, the right end stays positive and that interval is not empty.
    const double reach = 2.0 * std::abs(v) + 6.0 * (s + 1.0) + 5.0;
    return goldenMinimum(phi, std::max(f.domainLo, v - reach), v + reach);
}

// Relative tolerance on objectives and values, not on points. The primary template has no
// definition, so a precision without its own entry fails to compile.
template <class T>
struct Tol;
template <>
struct Tol<double> {
    static constexpr double rel = 1e-7;
};
template <>
struct Tol<float> {
    static constexpr double rel = 1e-4;
};

// The operator's point is no worse than the brute-force one, within the
// tolerance of the precision (a strongly convex objective: a point that
// is off shows as a larger objective).
template <class T>
void expectMinimises(const Family& f, const std::vector<double>& s, const std::vector<T>& v,
                     const std::vector<T>& x, const std::string& how) {
    for (int i = 0; i < kN; ++i) {
        const double vi = static_cast<double>(v[i]);
        const auto phi = [&](double u) { return s[i] * f.h(u) + 0.5 * (u - vi) * (u - vi); };
        const double ub = bruteProx(f, s[i], vi);
        // Objectives are compared, not points. A point at distance e from the minimiser costs at
        // least e^2 / 2 more, so near best = 0 the double tolerance 1e-7 admits e up to about
        // 4.5e-4. The check is one-sided because the brute-force point is itself approximate, and
        // a NaN result fails it.
        const double best = phi(ub), got = phi(static_cast<double>(x[i]));
        EXPECT_LE(got, best + Tol<T>::rel * (1.0 + std::abs(best)))
            << f.what << " " << how << " element " << i << ": v=" << vi << " s=" << s[i] << " got " << x[i]
            << " brute " << ub;
    }
}

template <class T>
class ElementwiseProx : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(ElementwiseProx, Precisions);

// Per-element coefficients c_i, set by scaleWeight, scale the steps.
TYPED_TEST(ElementwiseProx, OneStepMinimisesTheObjectiveWithPerElementCoefficients) {
    using T = TypeParam;
    // The generator is rebuilt with a fixed seed in each precision, so double and float start from
    // the same draws.
    std::mt19937 g(11);
    for (const Family& f : families()) {
        auto fn = f.make(kWeight, Var(Memory("x", kN)));
        const std::vector<double> c = uniform(g, kN, 0.3, 2.5);
        fn->scaleWeight(kp::makeOneColMatrixValue(c));
        const std::vector<double> v0 = uniform(g, kN, f.lo, f.hi);
        // The draws are narrowed to T before use, so the reference sees exactly the input the
        // operator gets. The operator overwrites x, and v keeps the input for the objective.
        std::vector<T> v(v0.begin(), v0.end()), x = v;
        const double t = 0.7;
        applyProx(*fn, t, x);
        std::vector<double> s(kN);
        // In float the product of step and weight is rounded before the coefficients come in: s_i
        // uses the float nearest to 0.7 * 1.3 = 0.91, not 0.91 itself.
        const double tw = std::is_same_v<T, float> ? static_cast<double>(static_cast<float>(t * kWeight)) : t * kWeight;
        for (int i = 0; i < kN; ++i) s[i] = tw * c[i];
        expectMinimises<T>(f, s, v, x, "one step");
    }
}

TYPED_TEST(ElementwiseProx, PerElementStepsMinimiseTheObjectiveWithPerElementCoefficients) {
    using T = TypeParam;
    std::mt19937 g(12);
    for (const Family& f : families()) {
        auto fn = f.make(kWeight, Var(Memory("x", kN)));
        const std::vector<double> c = uniform(g, kN, 0.3, 2.5);
        fn->scaleWeight(kp::makeOneColMatrixValue(c));
        const std::vector<double> t0 = uniform(g, kN, 0.05, 3.0), v0 = uniform(g, kN, f.lo, f.hi);
        std::vector<T> t(t0.begin(), t0.end()), v(v0.begin(), v0.end()), x = v;
        applyBatch(*fn, t, x);
        std::vector<double> s(kN);
        // Takes the narrowed t[i], not t0[i], so the reference uses the step that was passed in.
        // The largest s possible here is 3.0 * 1.3 * 2.5 = 9.75.
        for (int i = 0; i < kN; ++i) s[i] = static_cast<double>(t[i]) * kWeight * c[i];
        expectMinimises<T>(f, s, v, x, "per-element steps");
    }
}

TYPED_TEST(ElementwiseProx, ValueIsTheWeightedSumOfTheElementFormula) {
    using T = TypeParam;
    std::mt19937 g(13);
    for (const Family& f : families()) {
        auto fn = f.make(kWeight, Var(Memory("x", kN)));
        const std::vector<double> c = uniform(g, kN, 0.3, 2.5);
        // Clipped to the domain: for the negative root this gives [0, 3] instead of [-2, 3], since
        // a single negative point would add 1e30 and drown the other terms.
        const std::vector<double> v0 = uniform(g, kN, std::max(f.lo, f.domainLo), f.hi);
        std::vector<T> v(v0.begin(), v0.end());
        double plain = 0.0, scaled = 0.0;
        for (int i = 0; i < kN; ++i) {
            plain += f.h(static_cast<double>(v[i]));
            scaled += c[i] * f.h(static_cast<double>(v[i]));
        }
        // Has to run before scaleWeight, while the coefficients are still one. The second check
        // then shows that c_i multiplies the constructor weight instead of replacing it.
        EXPECT_NEAR(valueOf(*fn, v), kWeight * plain, Tol<T>::rel * (1 + std::abs(kWeight * plain))) << f.what;
        fn->scaleWeight(kp::makeOneColMatrixValue(c));
        EXPECT_NEAR(valueOf(*fn, v), kWeight * scaled, Tol<T>::rel * (1 + std::abs(kWeight * scaled))) << f.what;
    }
}

// A NaN element stays NaN in every proximal map and makes the value NaN.
TYPED_TEST(ElementwiseProx, ANaNElementStaysNaN) {
    using T = TypeParam;
    for (const Family& f : families()) {
        auto fn = f.make(1.0, Var(Memory("x", 2)));
        std::vector<T> x = {T(0.5), std::numeric_limits<T>::quiet_NaN()};
        EXPECT_TRUE(std::isnan(valueOf(*fn, x))) << f.what;
        // Comes after the value check because it overwrites x.
        applyProx(*fn, 1.0, x);
        EXPECT_TRUE(std::isnan(x[1])) << f.what;
    }
}

TYPED_TEST(ElementwiseProx, AZeroStepLeavesThePointAndAnEmptyVariableIsLeftAlone) {
    using T = TypeParam;
    for (const Family& f : families()) {
        if (f.what.rfind("negative root", 0) == 0) continue;  // a zero step still keeps z >= 1e-10 (its domain)
        auto fn = f.make(1.0, Var(Memory("x", 3)));
        // No point is zero, because the tolerance below is relative to the point and would shrink
        // to nothing there.
        std::vector<T> x = {T(-2.5), T(0.25), T(1.75)};
        const std::vector<T> before = x;
        applyProx(*fn, 0.0, x);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], before[i], 1e-6 * std::abs(before[i])) << f.what;
        auto empty = f.make(1.0, Var());
        // A sentinel: with no elements in the variable, the operator must not write to the buffer,
        // and the value is the empty sum 0.
        std::vector<T> none = {T(42)};
        applyProx(*empty, 1.0, none);
        EXPECT_EQ(none[0], T(42)) << f.what;
        EXPECT_EQ(valueOf(*empty, none), 0.0) << f.what;
    }
}

// ---- worked values ----

struct WorkedCase {
    const char* what;
    std::function<std::shared_ptr<BatchScalarProxFun>(Var)> make;
    double t, v, expected;
};

TEST(ElementwiseProxWorked, ClosedFormsGiveTheWorkedValues) {
    // Weight 0.5 and t = 1 give s = 0.5. 3.0 moves to 2.5, while 1.2 would move to 0.7, past the
    // edge d = 1, and so stops at 1.0.
    const auto bathtub = [](Var x) { return std::make_shared<kp::Bathtub>(0.5, x, 1.0); };
    // With s = M = 1, inputs up to (s + 1)M = 2 are divided by 1 + s (1.5 to 0.75) and larger ones
    // move by sM (3 to 2). Both branches give 1 at 2.
    const auto huber = [](Var x) { return std::make_shared<kp::Huber>(1.0, x, 1.0); };
    // Slopes -1 and 1 make the thresholder |v|, so the map is soft thresholding by s.
    const auto abs = [](Var x) { return std::make_shared<kp::Thresholder>(1.0, x, -1.0, 1.0); };
    // For p = 3 and s = 1 the point solves u + 3u^2 = 2, which 2/3 satisfies: 2/3 + 4/3 = 2.
    const auto power = [](double p) {
        return [p](Var x) { return std::make_shared<kp::Power>(1.0, x, p); };
    };
    // For p = 1 the function is -v on v >= 0, so the map is max(0, v + s): 2 goes to 3, and -3
    // goes to -2 and is cut to 0.
    const auto root = [](double p) {
        return [p](Var x) { return std::make_shared<kp::NegativeRoot>(1.0, x, p); };
    };
    const WorkedCase cases[] = {
        {"bathtub inside", bathtub, 1.0, 0.4, 0.4},
        {"bathtub edge", bathtub, 1.0, 1.2, 1.0},
        {"bathtub outside", bathtub, 1.0, 3.0, 2.5},
        {"bathtub outside negative", bathtub, 1.0, -2.0, -1.5},
        {"bathtub at d", bathtub, 1.0, 1.0, 1.0},
        {"huber quadratic", huber, 1.0, 1.5, 0.75},
        {"huber linear", huber, 1.0, 3.0, 2.0},
        {"huber at (s+1)M", huber, 1.0, 2.0, 1.0},
        {"abs 3", abs, 1.0, 3.0, 2.0},
        {"abs 0.5", abs, 1.0, 0.5, 0.0},
        {"abs -3", abs, 1.0, -3.0, -2.0},
        {"hinge at 1", [](Var x) { return std::make_shared<kp::SquaredHinge>(x); }, 1.0, 1.0, 1.0},
        {"power 1 shrinks to 0", power(1), 0.5, 0.3, 0.0},
        {"power 1 negative", power(1), 0.5, -2.0, -1.5},
        {"power 2", power(2), 0.5, 4.0, 2.0},
        {"power 2 s=1", power(2), 1.0, 3.0, 1.0},
        {"power 3", power(3), 1.0, 2.0, 2.0 / 3.0},
        {"power 3 negative", power(3), 1.0, -2.0, -2.0 / 3.0},
        {"power 3 at 0", power(3), 1.0, 0.0, 0.0},
        {"negative root p=1 below", root(1), 1.0, -3.0, 0.0},
        {"negative root p=1 above", root(1), 1.0, 2.0, 3.0},
    };
    for (const WorkedCase& c : cases) {
        auto f = c.make(Var(Memory("x", 1)));
        double x = c.v;
        f->proxOp()(c.t, &x);
        EXPECT_NEAR(x, c.expected, 1e-12) << c.what;
    }
}

TEST(ElementwiseProxWorked, PowerWithoutClosedFormSolvesItsStationarityEquation) {
    for (double p : {2.5, 1.3333}) {
        kp::Power f(1.0, Var(Memory("x", 2)), p);
        double x[2] = {3.0, -1.5};
        const double v[2] = {3.0, -1.5};
        f.proxOp()(0.5, x);
        for (int i = 0; i < 2; ++i) {
            const double z = std::abs(x[i]);
            EXPECT_EQ(sgn(x[i]), sgn(v[i]));
            // The equation is solved in the magnitude z, with s = 0.5 from step 0.5 and weight 1;
            // the sign is checked separately.
            EXPECT_NEAR(p * 0.5 * std::pow(z, p - 1) + z, std::abs(v[i]), 1e-10) << p;
        }
    }
}

TEST(ElementwiseProxWorked, NegativeRootStaysAtOrAboveItsLowerBound) {
    kp::NegativeRoot f(1.0, Var(Memory("x", 2)), 2.0);
    // For v = -1e6 the stationary point is about (0.5 / 1e6)^2 = 2.5e-13, below 1e-10, so the
    // lower bound decides the result.
    double x[2] = {-1e6, 4.0};
    f.proxOp()(1.0, x);
    EXPECT_GE(x[0], 1e-10);
    EXPECT_NEAR(x[1] - 4.0 - 0.5 / std::sqrt(x[1]), 0.0, 1e-10);  // z - v - (s/2) z^(-1/2) = 0
    double y[2] = {-1e6, 4.0};
    const double steps[2] = {1.0, 1.0};
    f.batchProxOp()(steps, y);
    // The per-element form is held to a larger bound, 1e-8, than the one-step form above.
    EXPECT_GE(y[0], 1e-8);
}

TEST(ElementwiseProxWorked, ValuesOfTheWorkedPoints) {
    kp::Bathtub b(1.0, Var(Memory("x", 2)), 1.0);
    const double bx[2] = {0.5, -3.0};
    // 0.5 lies inside the bathtub and adds 0; -3 adds 3 - 1 = 2.
    EXPECT_DOUBLE_EQ(b.valueOp()(bx), 2.0);
    kp::Thresholder th(1.0, Var(Memory("x", 2)), 2.0, 3.0);
    const double tx[2] = {-1.0, 2.0};
    EXPECT_DOUBLE_EQ(th.valueOp()(tx), -2.0 + 6.0);
    kp::Huber hu(1.0, Var(Memory("x", 2)), 1.0);
    hu.scaleWeight(kp::makeOneColMatrixValue({2.0, 2.0}));
    const double hx[2] = {0.5, 3.0};
    // The terms are 0.5^2 / 2 = 0.125 and 3 - 0.5 = 2.5; their sum 2.625 doubled is 5.25.
    EXPECT_DOUBLE_EQ(hu.valueOp()(hx), 5.25);
    kp::NegativeRoot nr(1.0, Var(Memory("x", 1)), 2.0);
    const double four = 4.0, minus = -1.0;
    EXPECT_DOUBLE_EQ(nr.valueOp()(&four), -2.0);
    nr.scaleWeight(kp::makeScalarValue(3.0));
    // Outside the domain the value is the finite penalty 1e30, which the coefficient scales like
    // an ordinary term.
    EXPECT_DOUBLE_EQ(nr.valueOp()(&minus), 3e30);
    kp::Power pw(1.0, Var(Memory("x", 2)), 3.0);
    const double px[2] = {1.0, -2.0};
    const double plain = pw.valueOp()(px);
    // A scalar passed to scaleWeight applies to both elements, so the whole sum triples.
    pw.scaleWeight(kp::makeScalarValue(3.0));
    EXPECT_DOUBLE_EQ(pw.valueOp()(px), 3.0 * plain);
}

}  // namespace
