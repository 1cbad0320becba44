// The cost of a pre-composition wrapper around an element-wise proximal map:
// Huber's prox of g(x) = huber(a x + b) through the wrapper (affine and
// pass-through variants) beside the baseline of the same work written out:
// a plain loop mapping x to a x + b, Huber's own operator with step a^2 t,
// and a plain loop mapping back.  Sizes from 16 elements (per-call overhead)
// to 2^20.  Every call starts from the previous result (Huber's closed form
// costs the same anywhere); "per_elem" is the time per element.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "Model/ZORV/ProximalLib/precomp/PreComp.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"

namespace {

constexpr double kStep = 0.5;
constexpr double kScale = -1.7;

std::vector<double> startPoint(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    std::vector<double> x(n);
    for (double& e : x) e = u(rng);
    return x;
}

std::vector<double> offsets(int n) {
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = 0.001 * i - 0.5;
    return b;
}

template <class Op>
void timeMap(benchmark::State& state, int n, Op op) {
    const std::vector<double> start = startPoint(n);
    std::vector<double> x = start;
    for (auto _ : state) {
        op(x.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["per_elem"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HuberAffineByHand(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> b = offsets(n);
    kp::Huber f(1.0, kp::Var(kp::Memory("x", n)), 1.0);
    kp::ProxOp op = f.proxOp();
    timeMap(state, n, [&](double* x) {
        for (int i = 0; i < n; ++i) x[i] = kScale * x[i] + b[i];
        op((kScale * kScale) * kStep, x);
        for (int i = 0; i < n; ++i) x[i] = (x[i] - b[i]) / kScale;
    });
}

void BM_HuberAffineWrapper(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> b = offsets(n);
    auto g = kp::makePreBathHuber(kScale, &b, 1.0, kp::Var(kp::Memory("x", n)), 1.0);
    kp::ProxOp op = g->proxOp();
    timeMap(state, n, [&](double* x) { op(kStep, x); });
}

void BM_HuberBare(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kp::Huber f(1.0, kp::Var(kp::Memory("x", n)), 1.0);
    kp::ProxOp op = f.proxOp();
    timeMap(state, n, [&](double* x) { op(kStep, x); });
}

void BM_HuberPassThroughWrapper(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto g = kp::makePreBathHuber(1.0, nullptr, 1.0, kp::Var(kp::Memory("x", n)), 1.0);
    kp::ProxOp op = g->proxOp();
    timeMap(state, n, [&](double* x) { op(kStep, x); });
}

BENCHMARK(BM_HuberAffineByHand)->Arg(16)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_HuberAffineWrapper)->Arg(16)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_HuberBare)->Arg(16)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_HuberPassThroughWrapper)->Arg(16)->Arg(1024)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
