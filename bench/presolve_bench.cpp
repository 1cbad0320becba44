// The presolve pipeline of the bipartite-block solver on a random sparse LP,
// beside a plain loop over the same entries, one core:
//
//     minimise c'x   s.t.  lo_i <= a_i'x <= hi_i  (i < n),  0 <= x <= 10,
//
// n variables in one storage block, n rows of 5 entries each (every third
// row an equality, the others two- or one-sided), all holding at a random
// point.  Two shapes of the same rows: one scalar constraint per row over
// element views of x (form 0), or one constraint A x with A sparse (form 1).
//
//   PresolvePipeline  every step of the pipeline in order, on a fresh copy
//                     of the model, skipping the steps switched off by
//                     option as the solver's set-up does; the counters give
//                     each step's share (milliseconds per run, step number
//                     and name) so the slowest step can be read off.
//   PlainRowBaseline  one read of every row entry and a sort of the rows by
//                     (entry count, first column): the least any presolve
//                     that looks at every constraint must do.
//
// Arguments: n, form.  The model copy is made outside the timing.  The
// sizes 3000 and 10^4 show how each step grows; a step that grows faster
// than n log n makes the 10^5 runs very long, so select sizes with
// --benchmark_filter (for instance '/(3000|10000)/') when looking at one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/CSC.h"
#include "runtime/OptionTable.h"
#include "runtime/SolverParams.h"

namespace {

constexpr int kPerRow = 5;

// The rows of the LP as plain arrays: row i holds entries [start[i],
// start[i + 1]) of col and val, and its bounds.
struct PlainRows {
    std::vector<int> start, col;
    std::vector<double> val, lo, hi, cost, point;
};

PlainRows randomRows(int n) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> column(0, n - 1);
    std::uniform_real_distribution<double> u(-1.0, 1.0), unit(0.0, 1.0);
    PlainRows r;
    r.point.resize(static_cast<std::size_t>(n));
    for (double& v : r.point) v = 10.0 * unit(gen);
    r.cost.resize(static_cast<std::size_t>(n));
    for (double& v : r.cost) v = u(gen);
    r.start.push_back(0);
    for (int i = 0; i < n; ++i) {
        std::vector<int> cols;
        while (static_cast<int>(cols.size()) < kPerRow) {
            const int j = column(gen);
            if (std::find(cols.begin(), cols.end(), j) == cols.end()) cols.push_back(j);
        }
        std::sort(cols.begin(), cols.end());
        double value = 0.0;
        for (int j : cols) {
            const double a = u(gen);
            r.col.push_back(j);
            r.val.push_back(a);
            value += a * r.point[static_cast<std::size_t>(j)];
        }
        r.start.push_back(static_cast<int>(r.col.size()));
        r.lo.push_back(i % 3 == 0 ? value : value - 1.0);
        r.hi.push_back(i % 3 == 0 ? value : i % 3 == 1 ? value + 1.0 : 1e30);
    }
    return r;
}

void addObjectiveAndBounds(kp::RawModel& m, const kp::Memory& x, const PlainRows& r) {
    m.addObjective(std::make_shared<kp::BasicPFun>(kp::kIdentityKind, kp::makeOneColMatrixValue(r.cost), kp::Var(x)));
    const int n = static_cast<int>(r.cost.size());
    std::vector<kp::ElementBound> bounds;
    bounds.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) bounds.push_back({j, 0.0, 10.0});
    m.addObjective(std::make_shared<kp::VarBoundIndicator>(kp::Var(x), bounds));
}

kp::RawModel rowModel(const PlainRows& r) {
    const int n = static_cast<int>(r.cost.size());
    const kp::Memory x("x", n);
    kp::RawModel m;
    addObjectiveAndBounds(m, x, r);
    for (int i = 0; i < n; ++i) {
        kp::Linear form;
        for (int k = r.start[i]; k < r.start[i + 1]; ++k) {
            const auto j = static_cast<std::uint64_t>(r.col[static_cast<std::size_t>(k)]);
            form.addVarTerm(r.val[static_cast<std::size_t>(k)], kp::Var(x, kp::IndexRangeList{{j, j + 1}}));
        }
        m.addConstraint(kp::Constraint(r.lo[i], std::move(form), r.hi[i]));
    }
    return m;
}

kp::RawModel matrixModel(const PlainRows& r) {
    const int n = static_cast<int>(r.cost.size());
    const kp::Memory x("x", n);
    kp::RawModel m;
    addObjectiveAndBounds(m, x, r);
    std::vector<int> rows;
    for (int i = 0; i < n; ++i)
        for (int k = r.start[i]; k < r.start[i + 1]; ++k) rows.push_back(i);
    auto A = std::make_shared<trelm::sparse::VecCSC<double>>(rows, r.col, r.val);
    A->growRows(n);
    A->growCols(n);
    kp::Linear form;
    form.addTerm(kp::LinTerm(1.0, A, kp::Var(x)));
    m.addConstraint(
        kp::Constraint(kp::makeOneColMatrixValue(r.lo), std::move(form), kp::makeOneColMatrixValue(r.hi)));
    return m;
}

bool switchedOff(const SolverParams& params, const std::string& name) {
    return params.options.hasBool("ModelTransfer", name.c_str()) &&
           !params.options.getBool("ModelTransfer", name.c_str());
}

void BM_PresolvePipeline(benchmark::State& st) {
    const PlainRows rows = randomRows(static_cast<int>(st.range(0)));
    const kp::RawModel source = st.range(1) == 0 ? rowModel(rows) : matrixModel(rows);
    // The parameters carry the option switches only once the options exist.
    op::defineOptions();
    SolverParams params;
    std::vector<double> seconds;
    std::vector<std::string> names;
    for (auto _ : st) {
        st.PauseTiming();
        kp::RawModel m(source);
        auto pipeline = kp::makeBipartitePipeline();
        seconds.resize(pipeline.size(), 0.0);
        names.resize(pipeline.size());
        st.ResumeTiming();
        for (std::size_t k = 0; k < pipeline.size(); ++k) {
            names[k] = pipeline[k]->name();
            if (switchedOff(params, names[k])) continue;
            const auto t0 = std::chrono::steady_clock::now();
            int status = 0;
            try {
                status = pipeline[k]->run(m, params);
            } catch (const std::exception& e) {
                st.SkipWithError(("step " + names[k] + " failed: " + e.what()).c_str());
                return;
            }
            seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (status != 0) {
                st.SkipWithError(("step " + names[k] + " found the model infeasible").c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(m.constraints.data());
        // The pipeline and the rewritten model go outside the timing.
        st.PauseTiming();
        m = kp::RawModel();
        pipeline.clear();
        st.ResumeTiming();
    }
    for (std::size_t k = 0; k < seconds.size(); ++k) {
        char key[64];
        std::snprintf(key, sizeof key, "s%02zu_%s_ms", k + 1, names[k].c_str());
        st.counters[key] = benchmark::Counter(1e3 * seconds[k] / static_cast<double>(st.iterations()));
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows.col.size()));
}

void BM_PlainRowBaseline(benchmark::State& st) {
    const PlainRows r = randomRows(static_cast<int>(st.range(0)));
    const int n = static_cast<int>(r.lo.size());
    std::vector<int> order(static_cast<std::size_t>(n));
    std::vector<std::pair<int, int>> key(static_cast<std::size_t>(n));
    for (auto _ : st) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            for (int k = r.start[i]; k < r.start[i + 1]; ++k)
                sum += r.val[static_cast<std::size_t>(k)] * r.point[static_cast<std::size_t>(r.col[static_cast<std::size_t>(k)])];
            key[static_cast<std::size_t>(i)] = {r.start[i + 1] - r.start[i], r.col[static_cast<std::size_t>(r.start[i])]};
        }
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return key[static_cast<std::size_t>(a)] < key[static_cast<std::size_t>(b)];
        });
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(order.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(r.col.size()));
}

}  // namespace

BENCHMARK(BM_PresolvePipeline)
    ->Args({3000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({3000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRowBaseline)->Arg(3000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
