// The two-block partition step on a sparse random LP beside plain baselines,
// one core:
//   BipartiteTransLP     BipartiteTrans::apply on n one-element variables
//                        (one linear piece each) and n ranged rows of five
//                        random terms: every row becomes a hyperplane piece
//                        with five new variables and five equalities, then
//                        the groups are coloured and the blocks written;
//   ModelCopyBaseline    copying that raw model (every constraint's form
//                        copied once), the least any rewrite of it costs;
//   GroupColouring       colourGroups on the group edges the step builds
//                        for that model (6n nodes, 5n edges);
//   PlainBfsBaseline     a breadth-first 2-colouring of the same edges over
//                        a plain vector-of-vectors adjacency.
// Argument: n.  The model copy each apply starts from is made outside the
// timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/presolve/BipartiteTrans.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "SparseLPSupport.h"
#include "runtime/SolverParams.h"

namespace {

kp::RawModel sparseLP(int n) {
    std::mt19937 g(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    const std::vector<kp::Var> x = bench_support::scalarVars("x", n);
    kp::RawModel m;
    for (const kp::Var& v : x) {
        auto f = std::make_shared<kp::BasicPFun>(kp::kIdentityKind, v);
        f->setCoefValue(d(g));
        m.addObjective(f);
    }
    bench_support::addSparseRows(m, x, n, -1.0, 1.0, g);
    kp::normalizeRawModel(m);
    return m;
}

// The group edges the step colours on this model: row group n + k to the
// groups of its five variables.
std::vector<kp::GroupEdge> lpGroupEdges(const kp::RawModel& m) {
    kp::RawModel copy(m);
    kp::BipartiteTrans step;
    step.groupPieceStorages(copy);
    step.splitWideConstraints(copy);
    return step.groupEdges(copy);
}

void BM_BipartiteTransLP(benchmark::State& st) {
    const kp::RawModel source = sparseLP(static_cast<int>(st.range(0)));
    SolverParams params;
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        kp::BipartiteTrans step;
        st.ResumeTiming();
        benchmark::DoNotOptimize(step.apply(m, params));
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_ModelCopyBaseline(benchmark::State& st) {
    const kp::RawModel source = sparseLP(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        kp::RawModel m(source);
        benchmark::DoNotOptimize(m.constraints.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_GroupColouring(benchmark::State& st) {
    const std::vector<kp::GroupEdge> edges = lpGroupEdges(sparseLP(static_cast<int>(st.range(0))));
    kp::BipartiteTrans step;
    for (auto _ : st) benchmark::DoNotOptimize(step.colourGroups(edges));
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_PlainBfsBaseline(benchmark::State& st) {
    const std::vector<kp::GroupEdge> edges = lpGroupEdges(sparseLP(static_cast<int>(st.range(0))));
    int n = 0;
    for (const kp::GroupEdge& e : edges) n = std::max(n, e.second + 1);
    for (auto _ : st) {
        std::vector<std::vector<int>> adj(static_cast<std::size_t>(n));
        for (const kp::GroupEdge& e : edges) {
            adj[static_cast<std::size_t>(e.first)].push_back(e.second);
            adj[static_cast<std::size_t>(e.second)].push_back(e.first);
        }
        std::vector<int> colour(static_cast<std::size_t>(n), -1);
        std::deque<int> queue;
        for (int s = 0; s < n; ++s) {
            if (colour[static_cast<std::size_t>(s)] != -1) continue;
            colour[static_cast<std::size_t>(s)] = 0;
            queue.push_back(s);
            while (!queue.empty()) {
                const int h = queue.front();
                queue.pop_front();
                for (const int u : adj[static_cast<std::size_t>(h)])
                    if (colour[static_cast<std::size_t>(u)] == -1) {
                        colour[static_cast<std::size_t>(u)] = 1 - colour[static_cast<std::size_t>(h)];
                        queue.push_back(u);
                    }
            }
        }
        benchmark::DoNotOptimize(colour.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}

}  // namespace

BENCHMARK(BM_BipartiteTransLP)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelCopyBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupColouring)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBfsBaseline)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
