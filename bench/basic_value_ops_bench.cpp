// Value and per-element-step operators of the basic scalar function over
// n elements beside a plain loop of the same formula:
//  - value of sum_i c_i |a_i x_i - b_i| with per-element columns a, b, c;
//  - per-element proximal step of the square kind (v / (1 + tau_i));
//  - value of the variable bound indicator (one entry per element).
// The point is reset outside the timed region before every proximal call;
// "per_elem" is the time per element.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"

namespace {

// The seed is fixed by the caller, so an operator and its plain loop that pass the same arguments
// work on identical numbers, in each run of the program.
std::vector<double> randomVector(int n, double lo, double hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& e : x) e = u(rng);
    return x;
}

// Called after the timing loop, when iterations() holds the final count. The inverted rate divides
// the elapsed time by iterations times n: 1000 iterations over 1000 elements in 1 ms give 1e-3 /
// 1e6 = 1e-9 s per element.
void perElement(benchmark::State& state) {
    state.counters["per_elem"] = benchmark::Counter(static_cast<double>(state.iterations()) * state.range(0),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The columns a, b, c and the point x come from different seeds. The scale a stays in [0.5, 2],
// away from zero, because the plain proximal loop divides by it.
struct Params {
    std::vector<double> a, b, c, x;
    explicit Params(int n)
        : a(randomVector(n, 0.5, 2.0, 1)), b(randomVector(n, -1, 1, 2)), c(randomVector(n, 0.5, 2, 3)),
          x(randomVector(n, -3, 3, 4)) {}
};

kp::BasicPFun basicOf(int kind, const Params& p) {
    kp::BasicPFun f(kind, kp::Var(kp::Memory("x", static_cast<int>(p.x.size()))));
    f.setScale(kp::makeOneColMatrixValue(p.a));
    f.setOffset(kp::makeOneColMatrixValue(p.b));
    f.setCoef(kp::makeOneColMatrixValue(p.c));
    return f;
}

void BM_AbsValueOp(benchmark::State& state) {
    const Params p(static_cast<int>(state.range(0)));
    kp::BasicPFun f = basicOf(kp::kAbsKind, p);
    // Built once before the loop, so the timing covers evaluation and not the construction of the
    // operator.
    const kp::ValueOp op = f.valueOp();
    for (auto _ : state) benchmark::DoNotOptimize(op(p.x.data()));
    perElement(state);
}

void BM_AbsValuePlainLoop(benchmark::State& state) {
    const Params p(static_cast<int>(state.range(0)));
    const std::size_t n = p.x.size();
    for (auto _ : state) {
        double s = 0;
        for (std::size_t i = 0; i < n; ++i) s += p.c[i] * std::fabs(p.a[i] * p.x[i] - p.b[i]);
        benchmark::DoNotOptimize(s);
    }
    perElement(state);
}

void BM_SquareBatchProxOp(benchmark::State& state) {
    const Params p(static_cast<int>(state.range(0)));
    kp::BasicPFun f = basicOf(kp::kSquareKind, p);
    const kp::BatchProxOp op = f.batchProxOp();
    // Seed 5 and the range [0.1, 2] match the plain loop below, so both take the same steps.
    const std::vector<double> t = randomVector(static_cast<int>(p.x.size()), 0.1, 2, 5);
    std::vector<double> x;
    for (auto _ : state) {
        state.PauseTiming();
        // The step overwrites x in place; without this reset each call would start from the
        // previous result instead of p.x. From the second pass on the copy reuses the storage x
        // already has.
        x = p.x;
        state.ResumeTiming();
        op(t.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    perElement(state);
}

void BM_SquareBatchProxPlainLoop(benchmark::State& state) {
    const Params p(static_cast<int>(state.range(0)));
    const std::vector<double> t = randomVector(static_cast<int>(p.x.size()), 0.1, 2, 5);
    const std::size_t n = p.x.size();
    std::vector<double> x;
    for (auto _ : state) {
        state.PauseTiming();
        x = p.x;
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) {
            // Minimises 0.5 c (a z - b)^2 + (z - x)^2 / (2 t) over z: the residual v = a x - b
            // shrinks to v / (1 + tau), then is mapped back to z. With a = 2, b = 1, c = 0.5, t =
            // 1, x = 3: tau = 2, v = 5 and z = (5/3 + 1) / 2 = 4/3.
            const double tau = p.c[i] * p.a[i] * p.a[i] * t[i];
            const double v = p.a[i] * x[i] - p.b[i];
            x[i] = (v / (tau + 1) + p.b[i]) / p.a[i];
        }
        benchmark::DoNotOptimize(x.data());
    }
    perElement(state);
}

void BM_BoundValueOp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<kp::ElementBound> bounds;
    // The points are drawn from [-3, 3], so every element lies inside its bounds and the case
    // timed is the feasible one.
    for (int i = 0; i < n; ++i) bounds.push_back({i, -3.5, 3.5});
    kp::VarBoundIndicator f(kp::Var(kp::Memory("x", n)), bounds);
    const kp::ValueOp op = f.valueOp();
    const std::vector<double> x = randomVector(n, -3, 3, 4);
    for (auto _ : state) benchmark::DoNotOptimize(op(x.data()));
    perElement(state);
}

void BM_BoundValuePlainLoop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> lo(static_cast<std::size_t>(n), -3.5), hi(static_cast<std::size_t>(n), 3.5);
    const std::vector<double> x = randomVector(n, -3, 3, 4);
    for (auto _ : state) {
        double v = 0;
        // There is no early exit, so a pass visits all n elements whatever it finds.
        for (int i = 0; i < n; ++i)
            if (lo[i] - 1e-10 > x[i] || x[i] > hi[i] + 1e-10) v = INFINITY;
        benchmark::DoNotOptimize(v);
    }
    perElement(state);
}

}  // namespace

// Each operator and its plain loop are registered with the same two sizes, so their per_elem
// figures compare directly; a column takes 8 KB at the small size and 8 MB at the large one.
BENCHMARK(BM_AbsValueOp)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_AbsValuePlainLoop)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_SquareBatchProxOp)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_SquareBatchProxPlainLoop)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_BoundValueOp)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_BoundValuePlainLoop)->Arg(1000)->Arg(1000000);

BENCHMARK_MAIN();
