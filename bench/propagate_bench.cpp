// Bound propagation on a raw model of n one-element variables, each with a
// bound constraint (a third also with a non-negativity indicator), plus n
// constraints of five terms, beside what it is made of, one core:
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

#include "Model/ZORV/PropagateTrans.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/RawModel.h"
#include "runtime/SolverParams.h"

namespace {

kp::RawModel boundedModel(int n) {
    std::mt19937 gen(1);
    std::vector<kp::Var> v;
    kp::RawModel m;
    for (int i = 0; i < n; ++i) {
        v.emplace_back(kp::Memory("v" + std::to_string(i), 1));
        m.addObjective(std::make_shared<kp::BasicPFun>(i % 3 == 0 ? kp::kIndGe0Kind : kp::kSquareKind, v.back()));
        m.addConstraint(kp::Constraint(-1.0 - i % 5, v.back(), 2.0 + i % 7));
    }
    for (int r = 0; r < n; ++r) {
        kp::Linear f;
        for (int k = 0; k < 5; ++k) f.addVarTerm(1.0 + k, v[gen() % static_cast<unsigned>(n)]);
        m.addConstraint(kp::Constraint(-100.0, std::move(f), 100.0));
    }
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
