// The norms of variable lists and the fixed-part wrappers, each beside a
// baseline in the same run: the stacked two-norm's proximal map beside the
// same shrinkage as an Eigen expression, and the wrappers' proximal maps
// beside the inner function's own map on the whole point (the wrapper's
// overhead: scatter, gather, and for the general wrapper the passes that
// bring the fixed elements back to their values).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/ProximalLib/FixedPartVarProx.h"
#include "Model/ZORV/ProximalLib/norms/VecVarNorms.h"
#include "Model/ZORV/ProximalLib/scalar/Huber.h"

namespace {

std::vector<double> randomPoint(int n) {
    std::mt19937 rng(17);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> p(static_cast<std::size_t>(n));
    for (double& e : p) e = d(rng);
    return p;
}

template <class Apply>
void timeInPlace(benchmark::State& state, const std::vector<double>& start, Apply apply) {
    std::vector<double> x = start;
    for (auto _ : state) {
        state.PauseTiming();
        x = start;
        state.ResumeTiming();
        apply(x.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(start.size()));
}

// ---- stacked two-norm ----

void BM_VecVarL2NormProx(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kp::VecVarL2Norm f(std::vector<kp::Var>{kp::Var(kp::Memory("x", n / 2)), kp::Var(kp::Memory("y", n - n / 2))});
    f.singleVar = false;
    const kp::ProxOp op = f.proxOp();
    timeInPlace(state, randomPoint(n), [&](double* x) { op(1.0, x); });
}

void BM_L2ShrinkBaselineEigen(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    timeInPlace(state, randomPoint(n), [&](double* x) {
        Eigen::Map<Eigen::VectorXd> v(x, n);
        v *= std::max(1.0 - 1.0 / (v.norm() + 1e-8), 0.0);
    });
}

// ---- wrappers, one element in ten fixed ----

kp::FixedVarList everyTenth(const kp::Memory& m, int n, double value) {
    kp::FixedVarList list;
    for (int i = 0; i < n; i += 10)
        list.emplace_back(kp::Var(m, kp::IndexRangeList{{std::uint64_t(i), std::uint64_t(i + 1)}}), value);
    return list;
}

void BM_FixedPartBatchHuberProx(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const kp::Memory m("x", n);
    kp::FixedPartVarBatchProx w(std::make_shared<kp::Huber>(1.0, kp::Var(m)), everyTenth(m, n, 2.0));
    const kp::ProxOp op = w.proxOp();
    timeInPlace(state, randomPoint(w.varSize()), [&](double* x) { op(0.5, x); });
}

void BM_HuberProxBaselineWholePoint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kp::Huber f(1.0, kp::Var(kp::Memory("x", n)));
    const kp::ProxOp op = f.proxOp();
    timeInPlace(state, randomPoint(n), [&](double* x) { op(0.5, x); });
}

// The inner map moves the fixed elements, so the general wrapper passes
// several times.
void BM_FixedPartStackedNormProx(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const kp::Memory m("x", n);
    auto inner = std::make_shared<kp::VecVarL2Norm>(std::vector<kp::Var>{kp::Var(m)});
    kp::FixedPartVarProx w(inner, everyTenth(m, n, 0.5));
    const kp::ProxOp op = w.proxOp();
    timeInPlace(state, randomPoint(w.varSize()), [&](double* x) { op(1.0, x); });
}

void BM_StackedNormProxBaselineWholePoint(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kp::VecVarL2Norm f(std::vector<kp::Var>{kp::Var(kp::Memory("x", n))});
    const kp::ProxOp op = f.proxOp();
    timeInPlace(state, randomPoint(n), [&](double* x) { op(1.0, x); });
}

}  // namespace

BENCHMARK(BM_VecVarL2NormProx)->Arg(1000)->Arg(100000);
BENCHMARK(BM_L2ShrinkBaselineEigen)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FixedPartBatchHuberProx)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HuberProxBaselineWholePoint)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FixedPartStackedNormProx)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StackedNormProxBaselineWholePoint)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
