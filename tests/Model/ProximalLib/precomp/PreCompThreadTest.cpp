// Operators of one wrapper, and of one total-variation function, running on
// two worker-pool threads at once give what they give one after the other.
// Each operator owns its scratch; under the thread sanitizer these tests
// also show that two of them write nothing in common.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/TV1D.h"
#include "Model/ZORV/ProximalLib/TV2D.h"
#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "runtime/ThreadPool.h"

namespace {

using kp::Var;
using Vec = std::vector<double>;
using Run = std::function<double(const Vec&)>;  // one operator call, reduced to a number

constexpr int kRows = 6, kCols = 5, kN = kRows * kCols;
constexpr int kRounds = 30;

std::vector<Vec> points() {
    std::mt19937 gen(21);
    std::normal_distribution<double> d(0.0, 2.0);
    std::vector<Vec> out(6, Vec(kN));
    for (Vec& p : out)
        for (double& e : p) e = d(gen);
    return out;
}

Vec offsets() {
    Vec b(kN);
    for (int i = 0; i < kN; ++i) b[i] = 0.1 * i - 1.0;
    return b;
}

Var gridVar() { return Var(kp::Memory("x", kN), kRows, kCols); }

double sum(const Vec& x) {
    double s = 0;
    for (double e : x) s += e;
    return s;
}

Run prox(kp::ProxOp op) {
    return [op = std::move(op)](const Vec& p) {
        Vec x = p;
        op(0.4, x.data());
        return sum(x);
    };
}

Run batch(kp::BatchProxOp op) {
    return [op = std::move(op)](const Vec& p) {
        Vec x = p, t(kN);
        for (int i = 0; i < kN; ++i) t[i] = 0.2 + 0.01 * i;
        op(t.data(), x.data());
        return sum(x);
    };
}

Run value(kp::ValueOp op) {
    return [op = std::move(op)](const Vec& p) { return op(p.data()); };
}

Run proxF(kp::ProxOpF op) {
    return [op = std::move(op)](const Vec& p) {
        std::vector<float> x(p.begin(), p.end());
        op(0.4f, x.data());
        double s = 0;
        for (float e : x) s += e;
        return s;
    };
}

std::vector<double> serial(Run& run, const std::vector<Vec>& ps) {
    std::vector<double> out;
    for (const Vec& p : ps) out.push_back(run(p));
    return out;
}

// `one` and `two` were handed out by the same object; each runs kRounds
// passes over the points on its own pool thread while the other runs.
void expectSameOnTwoPoolThreads(Run one, Run two, const std::string& what) {
    const std::vector<Vec> ps = points();
    const std::vector<double> want1 = serial(one, ps), want2 = serial(two, ps);
    std::vector<double> got1(ps.size()), got2(ps.size());
    threadpool::SimpleThreadPool pool;
    pool.enlargeThreadNum(2);
    pool.schedule([&] {
        for (int r = 0; r < kRounds; ++r)
            for (std::size_t k = 0; k < ps.size(); ++k) got1[k] = one(ps[k]);
    });
    pool.schedule([&] {
        for (int r = 0; r < kRounds; ++r)
            for (std::size_t k = 0; k < ps.size(); ++k) got2[k] = two(ps[k]);
    });
    pool.spinWaitIdle();
    EXPECT_EQ(got1, want1) << what;
    EXPECT_EQ(got2, want2) << what;
}

TEST(PreCompThread, TwoOperatorsOfOneWrapperRunOnTwoPoolThreadsAtOnce) {
    const Vec b = offsets();
    auto tv = kp::makePreCompTV1D(-1.5, &b, 0.8, gridVar(), 2);
    expectSameOnTwoPoolThreads(prox(tv->proxOp()), prox(tv->proxOp()), "TV1D prox, twice");
    expectSameOnTwoPoolThreads(value(tv->valueOp()), value(tv->valueOp()), "TV1D value, twice");
    expectSameOnTwoPoolThreads(proxF(tv->proxOpF()), prox(tv->proxOp()), "TV1D float and double prox");

    auto tv2 = kp::makePreCompTV2D(0.7, &b, 1.0, gridVar());
    expectSameOnTwoPoolThreads(prox(tv2->proxOp()), value(tv2->valueOp()), "TV2D prox and value");

    auto power = kp::makePreBathPower(2.0, &b, 1.0, gridVar(), 1.7);
    auto& elementwise = dynamic_cast<kp::BatchScalarProxFun&>(*power);
    expectSameOnTwoPoolThreads(batch(elementwise.batchProxOp()), batch(elementwise.batchProxOp()),
                               "Power batch prox, twice");
}

TEST(TVThread, TwoProximalOperatorsOfOneFunctionRunOnTwoPoolThreadsAtOnce) {
    kp::TV1D line(0.6, gridVar(), 3);
    expectSameOnTwoPoolThreads(prox(line.proxOp()), prox(line.proxOp()), "TV1D p = 3");
    kp::TV2D grid(0.5, gridVar(), 2);
    expectSameOnTwoPoolThreads(prox(grid.proxOp()), proxF(grid.proxOpF()), "TV2D p = 2, both precisions");
}

}  // namespace
