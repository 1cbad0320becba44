// The proximal map of a fixed-part wrapper around a function whose own map
// never leaves the fixed elements at their values: the wrapper gives up
// after 1000 inner calls with the last inner result, and at once when the
// inner map stops giving finite numbers.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/FixedPartVarProx.h"

namespace {

using kp::FixedPartVarProx;
using kp::IndexRangeList;
using kp::Memory;
using kp::Var;

// A function whose proximal map writes `target` into every element,
// whatever the input, and counts its calls.
class StubbornFunction : public kp::ProximalFunction {
public:
    StubbornFunction(const Var& x, double target, std::shared_ptr<int> calls)
        : target(target), calls(std::move(calls)) {
        vars = {x};
    }
    std::shared_ptr<kp::ProximalFunction> clone() const override { return std::make_shared<StubbornFunction>(*this); }
    std::string name() const override { return "Stubborn"; }
    void collectParams(std::set<kp::ValuePtr>&) const override {}
    kp::ProxOp proxOp() override {
        return [n = varSize(), t = target, c = calls](double, double* x) {
            ++*c;
            for (int i = 0; i < n; ++i) x[i] = t;
        };
    }
    kp::ProxOpF proxOpF() override {
        return [n = varSize(), t = target, c = calls](float, float* x) {
            ++*c;
            for (int i = 0; i < n; ++i) x[i] = static_cast<float>(t);
        };
    }
    kp::ValueOp valueOp() override { return [](const double*) { return 0.0; }; }
    kp::ValueOpF valueOpF() override { return [](const float*) { return 0.0f; }; }
    std::ostream& print(std::ostream& os, const kp::DumpOptions*) const override { return os << "Stubborn"; }

    double target;
    std::shared_ptr<int> calls;
};

struct LimitCase {
    const char* what;
    double target;       // what the inner map writes
    int expectedCalls;   // inner calls of one wrapped proximal step
};

const LimitCase kLimitCases[] = {
    {"a finite point away from the fixed value", 0.0, 1000},
    {"the fixed value itself", 1.0, 1},
    {"an infinite point", std::numeric_limits<double>::infinity(), 1},
};

}  // namespace

TEST(FixedPartVarProxIterationLimit, AnInnerMapThatNeverKeepsTheFixedValueStopsAfterAThousandCalls) {
    const Memory m("x", 3);
    for (const LimitCase& c : kLimitCases) {
        auto calls = std::make_shared<int>(0);
        auto inner = std::make_shared<StubbornFunction>(Var(m), c.target, calls);
        FixedPartVarProx w(inner, {{Var(m, IndexRangeList{{1, 2}}), 1.0}});
        ASSERT_EQ(w.varSize(), 2);

        std::vector<double> x = {5.0, -5.0};
        w.proxOp()(0.5, x.data());
        EXPECT_EQ(*calls, c.expectedCalls) << c.what;
        // The free part of the last inner result.
        EXPECT_EQ(x[0], c.target) << c.what;
        EXPECT_EQ(x[1], c.target) << c.what;

        *calls = 0;
        std::vector<float> xf = {5.0f, -5.0f};
        w.proxOpF()(0.5f, xf.data());
        EXPECT_EQ(*calls, c.expectedCalls) << c.what << " (float)";
        EXPECT_EQ(xf[0], static_cast<float>(c.target)) << c.what << " (float)";
    }
}

TEST(FixedPartVarProxIterationLimit, EveryCallOfTheOperatorGetsItsOwnThousandPasses) {
    const Memory m("x", 2);
    auto calls = std::make_shared<int>(0);
    FixedPartVarProx w(std::make_shared<StubbornFunction>(Var(m), -2.0, calls), {{Var(m, IndexRangeList{{0, 1}}), 3.0}});
    const kp::ProxOp op = w.proxOp();
    for (int round = 1; round <= 3; ++round) {
        double x = 7.0;
        op(1.0, &x);
        EXPECT_EQ(*calls, 1000 * round);
        EXPECT_EQ(x, -2.0);
    }
}
