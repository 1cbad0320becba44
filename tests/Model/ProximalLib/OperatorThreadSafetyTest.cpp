// Operators of one function running on two threads at once give what they
// give one after the other: they keep no shared scratch state.  Run under
// the thread sanitizer this also shows that they share nothing they write.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "matrices/Dense.h"

namespace {

using kp::Memory;
using kp::Var;

constexpr int kN = 64;
constexpr int kRounds = 200;

std::vector<std::vector<double>> points() {
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<std::vector<double>> out(16, std::vector<double>(kN));
    for (auto& p : out)
        for (double& e : p) e = u(gen);
    return out;
}

// Runs `work(k)` for every point on one thread, then on two threads at
// once (each with its own operator), and compares the results.
void expectSameOnTwoThreads(const std::function<std::function<double(const std::vector<double>&)>()>& makeOp,
                            const char* what) {
    const auto ps = points();
    auto serial = makeOp();
    std::vector<double> want;
    for (const auto& p : ps) want.push_back(serial(p));
    std::vector<double> got1(ps.size()), got2(ps.size());
    auto op1 = makeOp(), op2 = makeOp();
    std::thread t1([&] {
        for (int r = 0; r < kRounds; ++r)
            for (std::size_t k = 0; k < ps.size(); ++k) got1[k] = op1(ps[k]);
    });
    std::thread t2([&] {
        for (int r = 0; r < kRounds; ++r)
            for (std::size_t k = 0; k < ps.size(); ++k) got2[k] = op2(ps[k]);
    });
    t1.join();
    t2.join();
    EXPECT_EQ(got1, want) << what;
    EXPECT_EQ(got2, want) << what;
}

// A proximal operator as a number: the sum of the moved point.
template <class Op>
std::function<double(const std::vector<double>&)> proxSum(Op op) {
    return [op](const std::vector<double>& p) {
        std::vector<double> x = p;
        op(0.5, x.data());
        double s = 0;
        for (double e : x) s += e;
        return s;
    };
}

TEST(OperatorThreadSafety, TwoOperatorsOfOneFunctionRunOnTwoThreadsAtOnce) {
    std::vector<kp::ElementBound> bounds;
    for (int i = 0; i < kN; i += 2) bounds.push_back({i, -1.0, 1.0 + i * 0.01});
    kp::VarBoundIndicator box(Var(Memory("x", kN)), bounds);
    expectSameOnTwoThreads([&] { return proxSum(box.proxOp()); }, "bound clip");
    expectSameOnTwoThreads(
        [&] {
            return [op = box.valueOp()](const std::vector<double>& p) { return op(p.data()); };
        },
        "bound value");

    std::vector<double> Q(kN * kN);
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) Q[i + j * kN] = 1.0 / (1 + i + j);
    kp::QuadPFun quad(1.0, std::make_shared<trelm::DenseMat<double>>(kN, kN, Q), {Var(Memory("y", kN))});
    expectSameOnTwoThreads(
        [&] {
            return [op = quad.valueOp()](const std::vector<double>& p) { return op(p.data()); };
        },
        "quadratic value");

    kp::BasicPFun logistic(kp::kLogisticKind, Var(Memory("z", kN)));
    logistic.setCoef(kp::makeOneColMatrixValue(std::vector<double>(kN, 2.0)));
    expectSameOnTwoThreads([&] { return proxSum(logistic.proxOp()); }, "basic prox");
    expectSameOnTwoThreads(
        [&] {
            return [op = logistic.batchProxOp()](const std::vector<double>& p) {
                std::vector<double> x = p, t(kN, 0.7);
                op(t.data(), x.data());
                double s = 0;
                for (double e : x) s += e;
                return s;
            };
        },
        "basic batch prox");
    expectSameOnTwoThreads(
        [&] {
            return [op = logistic.valueOp()](const std::vector<double>& p) { return op(p.data()); };
        },
        "basic value");
}

}  // namespace
