// Normalising a raw model of n scalar constraints beside a plain loop doing
// the same bookkeeping on bare records, one core:
//   NormalizeScalarModel  normalizeRawModel on n constraints lo <= a x_i +
//                         b x_j <= hi over n one-element variables (every
//                         fourth a bound on one variable), plus n pieces;
//   PlainScalarBaseline   the same checks and the stable order on a vector
//                         of (key, lo, hi) records;
//   DedupZeroEqualities   dedupZeroEqualities on n single-variable zero
//                         equalities, half of them repeats;
//   PlainDedupBaseline    sort and unique of the (storage key, element)
//                         pairs.
// The gap is the symbolic machinery: forms, shared bound values and views
// normalised per constraint.  Argument: n.  The model copy each iteration
// starts from is made outside the timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "Model/ZORV/rawmodel/RawModel.h"

namespace {

std::vector<kp::Var> scalarVars(int n) {
    std::vector<kp::Var> vars;
    for (int i = 0; i < n; ++i) vars.emplace_back(kp::Memory("x" + std::to_string(i), 1));
    return vars;
}

kp::RawModel scalarModel(int n) {
    std::mt19937 g(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    const std::vector<kp::Var> x = scalarVars(n);
    kp::RawModel m;
    for (int k = 0; k < n; ++k) {
        kp::Linear f;
        f.addVarTerm(d(g), x[k]);
        if (k % 4 != 0) f.addVarTerm(d(g), x[(k * 7 + 1) % n]);
        m.addConstraint(kp::Constraint(-1.0 - d(g) * d(g), std::move(f), 1.0 + d(g) * d(g)));
        m.addObjective(std::make_shared<kp::BasicPFun>(kp::kSquareKind, x[k]));
    }
    return m;
}

void BM_NormalizeScalarModel(benchmark::State& st) {
    const kp::RawModel source = scalarModel(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        st.ResumeTiming();
        benchmark::DoNotOptimize(kp::normalizeRawModel(m));
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

struct Record {
    int key;
    double lo, hi;
    int terms;
};

void BM_PlainScalarBaseline(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    std::mt19937 g(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<Record> source;
    for (int k = 0; k < n; ++k) source.push_back({0, -1.0 - d(g) * d(g), 1.0 + d(g) * d(g), k % 4 != 0 ? 2 : 1});
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<Record> r(source);
        st.ResumeTiming();
        bool infeasible = false;
        for (Record& e : r) {
            infeasible = infeasible || e.lo > e.hi + 1e-30;
            e.key = -100 + (e.terms < 2 ? -1 : 0);
        }
        r.erase(std::remove_if(r.begin(), r.end(), [](const Record& e) { return e.lo <= -1e30 && e.hi >= 1e30; }),
                r.end());
        std::stable_sort(r.begin(), r.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(infeasible);
        benchmark::DoNotOptimize(r.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_DedupZeroEqualities(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::vector<kp::Var> x = scalarVars(n / 2 + 1);
    kp::RawModel source;
    for (int k = 0; k < n; ++k) source.addConstraint(kp::Constraint(kp::Linear(x[k / 2]), 0, 0.0));
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        st.ResumeTiming();
        m.dedupZeroEqualities();
        benchmark::DoNotOptimize(m.constraints.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_PlainDedupBaseline(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    std::vector<std::pair<std::uint64_t, int>> source;
    for (int k = 0; k < n; ++k) source.emplace_back(((k / 2) << 10) | 5, 0);
    std::reverse(source.begin(), source.end());
    for (auto _ : st) {
        st.PauseTiming();
        auto r = source;
        st.ResumeTiming();
        std::stable_sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
        benchmark::DoNotOptimize(r.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

}  // namespace

BENCHMARK(BM_NormalizeScalarModel)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PlainScalarBaseline)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DedupZeroEqualities)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PlainDedupBaseline)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
