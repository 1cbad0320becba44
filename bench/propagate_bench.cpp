// Bound propagation on a raw model of n one-element variables, each with a
// bound constraint (a third also with a non-negativity indicator), plus n
// ranged rows of five random terms (bench/SparseLPSupport.h), beside what it is made of, one core:
//   PropagateTrans        the whole step: intervals, the fixpoint, the
//                         substitution and the bounds written back;
//   NormalizeSameModel    one normalizeRawModel of the same model, the
//                         floor of any step that re-normalises;
//   PlainIntervalBaseline the interval bookkeeping alone on bare records:
//                         intersect n intervals into a hash map, then write
//                         them back in key order.
// Argument: n.  The model copy each iteration starts from is made outside
// the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/presolve/PropagateTrans.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "SparseLPSupport.h"
#include "runtime/SolverParams.h"

namespace {

kp::RawModel boundedModel(int n) {
    std::mt19937 gen(1);
    const std::vector<kp::Var> v = bench_support::scalarVars("v", n);
    kp::RawModel m;
    for (int i = 0; i < n; ++i) {
        const kp::Var& x = v[static_cast<std::size_t>(i)];
        m.addObjective(std::make_shared<kp::BasicPFun>(i % 3 == 0 ? kp::kIndGe0Kind : kp::kSquareKind, x));
        m.addConstraint(kp::Constraint(-1.0 - i % 5, x, 2.0 + i % 7));
    }
    bench_support::addSparseRows(m, v, n, -100.0, 100.0, gen);
    return m;
}

void BM_PropagateTrans(benchmark::State& st) {
    const kp::RawModel source = boundedModel(static_cast<int>(st.range(0)));
    SolverParams params;
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        kp::PropagateTrans step;
        st.ResumeTiming();
        benchmark::DoNotOptimize(step.run(m, params));
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_NormalizeSameModel(benchmark::State& st) {
    const kp::RawModel source = boundedModel(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        st.ResumeTiming();
        benchmark::DoNotOptimize(kp::normalizeRawModel(m));
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_PlainIntervalBaseline(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    std::vector<std::pair<double, double>> bounds;
    for (int i = 0; i < n; ++i) bounds.emplace_back(-1.0 - i % 5, 2.0 + i % 7);
    for (auto _ : st) {
        std::unordered_map<int, std::pair<double, double>> map;
        for (int i = 0; i < n; ++i) {
            auto [it, fresh] = map.try_emplace(i, bounds[i]);
            if (!fresh) it->second = {std::max(it->second.first, bounds[i].first), std::min(it->second.second, bounds[i].second)};
        }
        for (int i = 0; i < n; ++i) {
            auto [it, fresh] = map.try_emplace(i, 0.0, 1e30);
            if (!fresh) it->second.first = std::max(it->second.first, 0.0);
        }
        std::vector<int> keys;
        keys.reserve(map.size());
        for (const auto& e : map) keys.push_back(e.first);
        std::sort(keys.begin(), keys.end());
        double sum = 0.0;
        for (int k : keys) sum += map.at(k).second - map.at(k).first;
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

}  // namespace

BENCHMARK(BM_PropagateTrans)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeSameModel)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainIntervalBaseline)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
