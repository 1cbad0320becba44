// The proximal map of the basic scalar function over 10^6 elements, one
// benchmark per kind, beside a plain loop of the same closed form where the
// kind has one.  a = 1, b = 0, c = 1, weight 1, t = 0.5 (the common case),
// and once more with a, b and c given per element.  The point is reset
// outside the timed region before every call; the counter "per_elem" is
// the time per element.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"

namespace {

constexpr int kN = 1000000;
constexpr double kStep = 0.5;

const std::vector<double>& startPoint() {
    static const std::vector<double> v = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-3.0, 3.0);
        std::vector<double> x(kN);
        for (double& e : x) e = u(rng);
        return x;
    }();
    return v;
}

void perElementCounter(benchmark::State& state) {
    state.counters["per_elem"] = benchmark::Counter(static_cast<double>(kN) * state.iterations(),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class F>
void timeInPlace(benchmark::State& state, F apply) {
    std::vector<double> x(kN);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(startPoint().begin(), startPoint().end(), x.begin());
        state.ResumeTiming();
        apply(x.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perElementCounter(state);
}

void BM_BasicProx(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    kp::BasicPFun f(kind, kp::Var(kp::Memory("x", kN)));
    const kp::ProxOp op = f.proxOp();
    state.SetLabel(kp::basicKindName(kind));
    timeInPlace(state, [&](double* x) { op(kStep, x); });
}
BENCHMARK(BM_BasicProx)->DenseRange(0, 16)->Unit(benchmark::kMicrosecond);

// Single precision, same data rounded to float.
void BM_BasicProxF(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    kp::BasicPFun f(kind, kp::Var(kp::Memory("x", kN)));
    const kp::ProxOpF op = f.proxOpF();
    state.SetLabel(kp::basicKindName(kind));
    const std::vector<float> start(startPoint().begin(), startPoint().end());
    std::vector<float> x(kN);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(start.begin(), start.end(), x.begin());
        state.ResumeTiming();
        op(static_cast<float>(kStep), x.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perElementCounter(state);
}
BENCHMARK(BM_BasicProxF)->DenseRange(0, 16)->Unit(benchmark::kMicrosecond);

// The same with a, b and c as columns (a = 1, b = 0, c = 1 in every row):
// the per-element path, reading a and b at every element.
void BM_BasicProxPerElementParams(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    kp::BasicPFun f(kind, kp::Var(kp::Memory("x", kN)));
    f.setScale(kp::makeOneColMatrixValue(std::vector<double>(kN, 1.0)));
    f.setOffset(kp::makeOneColMatrixValue(std::vector<double>(kN, 0.0)));
    f.setCoef(kp::makeOneColMatrixValue(std::vector<double>(kN, 1.0)));
    const kp::ProxOp op = f.proxOp();
    state.SetLabel(kp::basicKindName(kind));
    timeInPlace(state, [&](double* x) { op(kStep, x); });
}
BENCHMARK(BM_BasicProxPerElementParams)->DenseRange(0, 16)->Unit(benchmark::kMicrosecond);

// ---- plain loops of the closed forms ----

template <class R>
void plainLoop(benchmark::State& state, const char* label, R rule) {
    state.SetLabel(label);
    timeInPlace(state, [&](double* x) {
        for (int i = 0; i < kN; ++i) x[i] = rule(x[i], kStep);
    });
}

void BM_PlainAbs(benchmark::State& s) {
    plainLoop(s, "abs", [](double v, double t) { return std::max(0.0, v - t) - std::max(0.0, -v - t); });
}
// The soft threshold written as sign(v) max(|v| - t, 0), which the compiler
// vectorises (the form the library uses).
void BM_PlainAbsSignForm(benchmark::State& s) {
    plainLoop(s, "abs", [](double v, double t) { return std::copysign(std::max(std::fabs(v) - t, 0.0), v); });
}
void BM_PlainHuber(benchmark::State& s) {
    plainLoop(s, "huber", [](double v, double t) {
        return std::fabs(v) < t + 1 ? v / (t + 1) : (v >= 0 ? v - t : v + t);
    });
}
void BM_PlainSquaredHinge(benchmark::State& s) {
    plainLoop(s, "squaredHinge", [](double v, double t) { return v >= 1 ? v : (v + 2 * t) / (2 * t + 1); });
}
void BM_PlainIdentity(benchmark::State& s) {
    plainLoop(s, "identity", [](double v, double t) { return v - t; });
}
void BM_PlainIndBox01(benchmark::State& s) {
    plainLoop(s, "indBox01", [](double v, double) { return v <= 0 ? 0.0 : (v > 1 ? 1.0 : v); });
}
void BM_PlainIndEq0(benchmark::State& s) {
    plainLoop(s, "indEq0", [](double, double) { return 0.0; });
}
void BM_PlainIndGe0(benchmark::State& s) {
    plainLoop(s, "indGe0", [](double v, double) { return std::max(0.0, v); });
}
void BM_PlainIndLe0(benchmark::State& s) {
    plainLoop(s, "indLe0", [](double v, double) { return std::min(0.0, v); });
}
void BM_PlainMaxPos0(benchmark::State& s) {
    plainLoop(s, "maxPos0", [](double v, double t) { return v >= t ? v - t : (v < 0 ? v : 0.0); });
}
void BM_PlainMinNeg0(benchmark::State& s) {
    plainLoop(s, "minNeg0", [](double v, double t) { return v <= t / 2 ? v - t : v; });
}
void BM_PlainNegLog(benchmark::State& s) {
    plainLoop(s, "negLog", [](double v, double t) { return (std::sqrt(4 * t + v * v) + v) * 0.5; });
}
void BM_PlainSquare(benchmark::State& s) {
    plainLoop(s, "square", [](double v, double t) { return v / (t + 1); });
}
BENCHMARK(BM_PlainAbs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAbsSignForm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainHuber)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSquaredHinge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIdentity)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIndBox01)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIndEq0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIndGe0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIndLe0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMaxPos0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMinNeg0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainNegLog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSquare)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
