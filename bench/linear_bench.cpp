// Coefficient tables of linear forms, one core, n = 16 .. 256:
//   TableOfProduct       Linear::toTriplets of A x (A dense n x n, x n x 1);
//   PlainTable           the same entries from a plain double loop over A,
//                        sorted by (row, col, index) as the table is;
//   RebuildFromTable     linearFromTriplets of that table (an n x 1 table);
//   PlainRebuild         a plain loop summing the entries into a dense n x n
//                        coefficient array (what the rebuild must at least do).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "matrices/Dense.h"

namespace {

std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& e : v) e = u(rng);
    return v;
}

struct Inputs {
    int n;
    std::vector<double> a;
    kp::Memory memory;
    kp::Linear form;
    explicit Inputs(const benchmark::State& state)
        : n(static_cast<int>(state.range(0))),
          a(randomValues(static_cast<std::size_t>(n) * n, 1)),
          memory("x", n) {
        auto A = std::make_shared<trelm::DenseMat<double>>(n, n, a);
        form.terms.emplace_back(1.0, A, kp::Var(memory));
    }
};

struct Entry {
    int row, col, index;
    double value;
};

void TableOfProduct(benchmark::State& state) {
    const Inputs in(state);
    for (auto _ : state) benchmark::DoNotOptimize(in.form.toTriplets());
    state.SetItemsProcessed(state.iterations() * in.n * in.n);
}

void PlainTable(benchmark::State& state) {
    const Inputs in(state);
    for (auto _ : state) {
        std::vector<Entry> es;
        es.reserve(static_cast<std::size_t>(in.n) * in.n);
        for (int k = 0; k < in.n; ++k)
            for (int r = 0; r < in.n; ++r) {
                const double v = in.a[static_cast<std::size_t>(r + k * in.n)];
                if (v != 0.0) es.push_back(Entry{r, 0, k, v});
            }
        std::sort(es.begin(), es.end(), [](const Entry& p, const Entry& q) {
            return std::tie(p.row, p.col, p.index) < std::tie(q.row, q.col, q.index);
        });
        benchmark::DoNotOptimize(es.data());
    }
    state.SetItemsProcessed(state.iterations() * in.n * in.n);
}

void RebuildFromTable(benchmark::State& state) {
    const Inputs in(state);
    const kp::LinearCoefTable table = in.form.toTriplets();
    for (auto _ : state) benchmark::DoNotOptimize(kp::linearFromTriplets(table));
    state.SetItemsProcessed(state.iterations() * in.n * in.n);
}

void PlainRebuild(benchmark::State& state) {
    const Inputs in(state);
    const kp::LinearCoefTable table = in.form.toTriplets();
    for (auto _ : state) {
        std::vector<double> dense(static_cast<std::size_t>(in.n) * in.n, 0.0);
        for (const kp::LinearCoefEntry& e : table.entries)
            dense[static_cast<std::size_t>(e.row + e.index * in.n)] += e.value;
        benchmark::DoNotOptimize(dense.data());
    }
    state.SetItemsProcessed(state.iterations() * in.n * in.n);
}

}  // namespace

BENCHMARK(TableOfProduct)->RangeMultiplier(4)->Range(16, 256);
BENCHMARK(PlainTable)->RangeMultiplier(4)->Range(16, 256);
BENCHMARK(RebuildFromTable)->RangeMultiplier(4)->Range(16, 256);
BENCHMARK(PlainRebuild)->RangeMultiplier(4)->Range(16, 256);

BENCHMARK_MAIN();
