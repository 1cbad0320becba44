// Construction, copies, names, text forms and coefficient handling of the
// element-wise proximal classes, and operators of one function on two
// threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/scalar/Bathtub.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"
#include "Model/ZORV/ProximalLib/scalar/Kullback.h"
#include "Model/ZORV/ProximalLib/scalar/NegativeRoot.h"
#include "Model/ZORV/ProximalLib/scalar/Power.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredBathtub.h"
#include "Model/ZORV/ProximalLib/scalar/SquaredHinge.h"
#include "Model/ZORV/ProximalLib/scalar/Thresholder.h"

namespace {

using kp::Memory;
using kp::ProximalFunction;
using kp::Var;

std::string printed(const ProximalFunction& f) {
    std::ostringstream os;
    f.print(os, nullptr);
    return os.str();
}

std::string dumped(const ProximalFunction& f) {
    std::ostringstream os;
    f.dump(os, nullptr);
    return os.str();
}

// One function and the pieces of its expected text: printedBefore, then the text of x, then
// printedAfterX.
struct NameCase {
    std::shared_ptr<ProximalFunction> f;
    std::string name;
    std::string printedAfterX;  // the text after the variable's text
    std::string printedBefore;
};

// The weight is 2 in all the cases and must show up only in dump, never in print. For Power,
// 1.3334 prints as 4/3 just like the exact quotient, so the fraction is chosen within a tolerance,
// while 2.5 stays a decimal.
TEST(ElementwiseClasses, NamesAndTextFormsFollowTheClass) {
    const Var x(Memory("x", 3));
    const std::string xs = x.toString();
    const NameCase cases[] = {
        {std::make_shared<kp::Bathtub>(2.0, x, 0.5), "Bathtub", ", 0.5 )", "Bathtub( "},
        {std::make_shared<kp::SquaredBathtub>(2.0, x, 1.5), "SquaredBathtub", ", 1.5 )", "SquaredBathtub( "},
        {std::make_shared<kp::SquaredHinge>(2.0, x), "SquaredHinge", " )", "SquaredHinge( "},
        {std::make_shared<kp::Thresholder>(2.0, x, 0.25, 4.0), "Thresholder", ", 0.25, 4 )", "Thresholder( "},
        {std::make_shared<kp::Huber>(2.0, x), "Huber", ", 1 )", "Huber( "},
        {std::make_shared<kp::Power>(2.0, x, 2.5), "Power", ", 2.5 )", "Power( "},
        {std::make_shared<kp::Power>(2.0, x, 4.0 / 3.0), "Power", ", 4/3 )", "Power( "},
        {std::make_shared<kp::Power>(2.0, x, 1.3334), "Power", ", 4/3 )", "Power( "},
        {std::make_shared<kp::Power>(2.0, x, 1.5), "Power", ", 3/2 )", "Power( "},
        {std::make_shared<kp::NegativeRoot>(2.0, x, 3.0), "NegativeRoot", " )^(1/3)", "-( "},
        {std::make_shared<kp::Kullback>(2.0, x, Var(Memory("y", 3))), "Kullback",
         ", " + Var(Memory("y", 3)).toString() + " )", "kl_div( "},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(c.f->name(), c.name);
        const std::string text = printed(*c.f);
        EXPECT_EQ(text.substr(0, c.printedBefore.size() + xs.size()), c.printedBefore + xs) << text;
        // For Kullback the comparison ends after the first variable's text; the other classes are
        // compared to the last character.
        if (c.name != "Kullback") {
            EXPECT_EQ(text.substr(c.printedBefore.size() + xs.size()), c.printedAfterX) << text;
        }
        // The dumped form is the weight, a star and the printed form, so a change to print changes
        // dump as well.
        EXPECT_EQ(dumped(*c.f), "2*" + text);
        // A clone must keep its concrete class and its parameters, which the equal name and equal
        // text show through the base pointer.
        EXPECT_EQ(c.f->clone()->name(), c.name);
        EXPECT_EQ(printed(*c.f->clone()), text);
    }
}

TEST(ElementwiseClasses, ConstructorsSetTheirDefaultsAndParameters) {
    const Var x(Memory("x", 2));
    EXPECT_EQ(kp::Huber(2.0, x).threshold, 1.0);
    EXPECT_EQ(kp::Huber(2.0, x, 3.0).threshold, 3.0);
    EXPECT_EQ(kp::SquaredHinge(x).weight, 1.0);
    EXPECT_EQ(kp::SquaredHinge(0.5, x).weight, 0.5);
    const kp::Thresholder t(1.5, x, -1.0, 2.0);
    EXPECT_EQ(t.slopeBelow, -1.0);
    EXPECT_EQ(t.slopeAbove, 2.0);
    EXPECT_EQ(t.weight, 1.5);
    EXPECT_EQ(t.vars.size(), 1u);
    // The coefficient pointer stays null until scaleWeight is called, so code that reads it has to
    // handle the null case.
    EXPECT_FALSE(t.coef);
    const kp::Kullback k(1.0, x, Var(Memory("y", 2)));
    // ASSERT rather than EXPECT, because the next line indexes vars[1] and must not run if the
    // second variable is absent.
    ASSERT_EQ(k.vars.size(), 2u);
    EXPECT_EQ(k.vars[1].rows(), 2);
    EXPECT_EQ(kp::NegativeRoot(1.0, x, 2.0).rootDegree, 2.0);
    EXPECT_EQ(kp::Power(1.0, x, 3.0).exponent, 3.0);
    EXPECT_EQ(kp::Bathtub(1.0, x, 0.25).width, 0.25);
}

// The clone shares the coefficient; a later scaleWeight on the clone
// replaces the clone's pointer and leaves the original as it was.
TEST(ElementwiseClasses, AClonesScaleWeightLeavesTheOriginalsCoefficient) {
    kp::Bathtub f(1.0, Var(Memory("x", 2)), 0.0);
    f.scaleWeight(kp::makeOneColMatrixValue({2.0, 3.0}));
    auto copy = std::static_pointer_cast<kp::Bathtub>(f.clone());
    // This compares pointers, not contents: right after cloning, both functions hold the same
    // coefficient object.
    EXPECT_EQ(copy->coef, f.coef);
    copy->scaleWeight(kp::makeOneColMatrixValue({10.0, 10.0}));
    const double x[2] = {1.0, 1.0};
    // With width 0 an element at 1 contributes 1, so the original gives 2 + 3 = 5. The clone's
    // coefficients are 2 * 10 and 3 * 10, which gives 50. Scaling the shared object in place would
    // make the original return 50 too.
    EXPECT_DOUBLE_EQ(f.valueOp()(x), 5.0);
    EXPECT_DOUBLE_EQ(copy->valueOp()(x), 50.0);
}

// Two calls multiply; a 1 x 1 constant scales every element.
TEST(ElementwiseClasses, TwoScaleWeightsActAsTheirElementWiseProduct) {
    kp::SquaredHinge f(1.0, Var(Memory("x", 2)));
    f.scaleWeight(kp::makeOneColMatrixValue({2.0, 3.0}));
    f.scaleWeight(kp::makeOneColMatrixValue({5.0, 7.0}));
    const double x[2] = {0.0, 0.0};  // h = 1 at both
    EXPECT_DOUBLE_EQ(f.valueOp()(x), 10.0 + 21.0);
    kp::SquaredHinge g(1.0, Var(Memory("x", 2)));
    g.scaleWeight(kp::makeScalarValue(4.0));
    // The 1 x 1 constant applies to both elements: 4 * 1 + 4 * 1 = 8.
    EXPECT_DOUBLE_EQ(g.valueOp()(x), 8.0);
    double p[2] = {0.0, 0.0};
    // The effective step s is the step times the weight times the coefficient, 0.25 * 1 * 4 = 1.
    // From v = 0 the result is (0 + 2) / 3.
    g.proxOp()(0.25, p);  // s = 1: (v + 2s) / (2s + 1)
    EXPECT_DOUBLE_EQ(p[0], 2.0 / 3.0);
}

// An operator keeps what it copied when it was handed out.
TEST(ElementwiseClasses, AnOperatorDoesNotSeeLaterChangesOfItsFunction) {
    kp::Huber f(1.0, Var(Memory("x", 1)), 1.0);
    // Taken before the changes below, this operator must go on using weight 1 and no coefficient.
    // At x = 3 with threshold 1 the Huber value is 3 - 0.5 = 2.5. An operator taken afterwards
    // sees both changes: 5 * 2 * 2.5 = 25.
    const kp::ValueOp before = f.valueOp();
    f.scaleWeight(kp::makeScalarValue(2.0));
    f.weight = 5.0;
    const double x = 3.0;
    EXPECT_DOUBLE_EQ(before(&x), 2.5);
    EXPECT_DOUBLE_EQ(f.valueOp()(&x), 25.0);
}

// ---- two operators of one function on two threads ----

template <class Op>
std::vector<double> runMany(Op op, std::vector<double> start, int rounds) {
    std::vector<double> x;
    for (int r = 0; r < rounds; ++r) {
        // The operator overwrites x in place, so each round restarts from the same input. The last
        // round must therefore equal a single call, and a round disturbed by the other thread
        // could differ. With rounds = 0 the result is empty.
        x = start;
        op(x.data());
    }
    return x;
}

// One operator takes a single step for all the elements and the other a step per element, yet both
// come from the same Power and its coefficient.
TEST(ElementwiseProxThreadSafety, TwoOperatorsOfOnePowerRunOnTwoThreads) {
    const int n = 64;
    kp::Power f(1.0, Var(Memory("x", n)), 2.5);
    std::vector<double> c(n), v(n), t(n);
    for (int i = 0; i < n; ++i) {
        c[i] = 0.5 + 0.01 * i;
        v[i] = std::sin(0.3 * i) * 3.0;
        t[i] = 0.2 + 0.02 * i;
    }
    f.scaleWeight(kp::makeOneColMatrixValue(c));
    kp::ProxOp a = f.proxOp();
    kp::BatchProxOp b = f.batchProxOp();
    // The lambdas capture a and b by reference, so the copy that runMany takes still calls these
    // very operators. Each operator is used by one thread only.
    const auto stepA = [&](double* x) { a(0.7, x); };
    const auto stepB = [&](double* x) { b(t.data(), x); };
    std::vector<double> expectA = v, expectB = v;
    // The expected results come from fresh operators and are computed before the threads start.
    f.proxOp()(0.7, expectA.data());
    f.batchProxOp()(t.data(), expectB.data());
    std::vector<double> gotA, gotB;
    std::thread ta([&] { gotA = runMany(stepA, v, 200); });
    std::thread tb([&] { gotB = runMany(stepB, v, 200); });
    ta.join();
    tb.join();
    // Exact equality is intended: the same arithmetic on the same input has to give the same
    // values, whichever thread runs it. The joins above must come first, since the threads write
    // gotA and gotB.
    EXPECT_EQ(gotA, expectA);
    EXPECT_EQ(gotB, expectB);
}

TEST(ElementwiseProxThreadSafety, TwoFloatOperatorsOfOneHuberRunOnTwoThreads) {
    const int n = 64;
    kp::Huber f(1.0, Var(Memory("x", n)), 0.5);
    std::vector<double> c(n);
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) {
        c[i] = 1.0 + 0.1 * i;
        v[i] = static_cast<float>(std::cos(0.2 * i) * 2.0);
    }
    f.scaleWeight(kp::makeOneColMatrixValue(c));
    std::vector<float> expect = v;
    f.proxOpF()(0.3f, expect.data());
    // Both operators are the single-precision kind, and the expected result above comes from a
    // third one of the same function.
    kp::ProxOpF a = f.proxOpF(), b = f.proxOpF();
    std::vector<float> gotA, gotB;
    // Both threads only read the shared v; each writes its own output vector and calls its own
    // operator.
    const auto run = [&](kp::ProxOpF& op, std::vector<float>& out) {
        for (int r = 0; r < 200; ++r) {
            out = v;
            op(0.3f, out.data());
        }
    };
    std::thread ta([&] { run(a, gotA); });
    std::thread tb([&] { run(b, gotB); });
    ta.join();
    tb.join();
    EXPECT_EQ(gotA, expect);
    EXPECT_EQ(gotB, expect);
}

}  // namespace

namespace {

// ---- the coefficient reaches value and steps of every class ----

struct CoefCase {
    const char* what;
    // Builds a new function of the given weight, so that the test can create one with weight w and
    // one with weight w * c.
    std::function<std::shared_ptr<kp::BatchScalarProxFun>(double w)> make;
    // Kullback has two variables and thus 2 values per element, so its arrays hold 3 * 2 = 6
    // entries.
    int values;  // entries per element in the operators' arrays
};

// With every c_i = c, a function of weight w behaves as the same function
// of weight w * c without a coefficient: in its value, its one-step map and
// its per-element map.
TEST(ElementwiseClasses, ACoefficientScalesTheValueAndTheStepsOfEveryClass) {
    const int n = 3;
    const auto x = [] { return Var(Memory("x", 3)); };
    const CoefCase cases[] = {
        {"bathtub", [&](double w) { return std::make_shared<kp::Bathtub>(w, x(), 0.5); }, 1},
        {"squared bathtub", [&](double w) { return std::make_shared<kp::SquaredBathtub>(w, x(), 0.5); }, 1},
        {"squared hinge", [&](double w) { return std::make_shared<kp::SquaredHinge>(w, x()); }, 1},
        {"thresholder", [&](double w) { return std::make_shared<kp::Thresholder>(w, x(), -1.0, 2.0); }, 1},
        {"huber", [&](double w) { return std::make_shared<kp::Huber>(w, x(), 0.5); }, 1},
        {"power", [&](double w) { return std::make_shared<kp::Power>(w, x(), 2.5); }, 1},
        {"negative root", [&](double w) { return std::make_shared<kp::NegativeRoot>(w, x(), 2.0); }, 1},
        {"kullback", [&](double w) { return std::make_shared<kp::Kullback>(w, x(), Var(Memory("y", 3))); }, 2},
    };
    // The plain function gets weight 0.8 * 2.5 = 2. For the squared hinge only the element 0.3
    // counts, and both sides give 2 * 0.7 * 0.7 = 0.98.
    const double c = 2.5, w = 0.8;
    for (const CoefCase& k : cases) {
        auto scaled = k.make(w);
        scaled->scaleWeight(kp::makeOneColMatrixValue(std::vector<double>(n, c)));
        auto plain = k.make(w * c);
        // Six positive entries keep the root and the logarithms defined. Classes with one variable
        // use the first three, Kullback all six.
        const std::vector<double> start = {0.3, 1.7, 2.4, 0.9, 0.2, 1.1};
        // There is one step per element, not per array entry, so three steps also serve Kullback's
        // six entries.
        const std::vector<double> steps = {0.5, 1.0, 2.0};
        // A tolerance is needed because the two sides may multiply weight, coefficient and step in
        // a different order and round differently.
        EXPECT_NEAR(scaled->valueOp()(start.data()), plain->valueOp()(start.data()), 1e-12) << k.what;
        std::vector<double> a = start, b = start;
        scaled->proxOp()(0.6, a.data());
        plain->proxOp()(0.6, b.data());
        for (int i = 0; i < n * k.values; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << k.what << " one step " << i;
        // The one-step map has overwritten both arrays, so they are reset before the per-element
        // map runs.
        a = start, b = start;
        scaled->batchProxOp()(steps.data(), a.data());
        plain->batchProxOp()(steps.data(), b.data());
        for (int i = 0; i < n * k.values; ++i) EXPECT_NEAR(a[i], b[i], 1e-12) << k.what << " per element " << i;
        // Two maps that both left their input alone would pass the comparisons above. Summing how
        // far the per-element map moved the entries rules that out.
        double moved = 0.0;
        for (int i = 0; i < n * k.values; ++i) moved += std::abs(a[i] - start[i]);
        EXPECT_GT(moved, 1e-3) << k.what;  // the map did something
    }
}

}  // namespace
