// Building the problem (trees, depth and leaf checks, the passes) against
// reading the same trees alone, and against the plain loop of getter calls
// that any reader of the model must make.
//
// Two models of n expressions: a chain (each expression the sum of the
// previous one and a dense constant, so the tree is n deep) and a wide sum
// (n terms abs(x_i - c) joined by "+", each x_i its own variable, so the
// bound map has n records).
#include <benchmark/benchmark.h>

#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/AST/reading/ModelTreeReader.h"
#include "Interface/ProblemBuilder.h"
#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

namespace {

struct BenchModel {
    BenchModel(int n, bool wide) {
        zorv_create(&model, "bench", nullptr, nullptr);
        const int32_t dims[] = {8};
        const std::vector<double> v(8, 1.0);
        int32_t x = -1, c = -1;
        zorv_add_dense(model, 1, dims, v.data(), &c);
        zorv_add_var(model, 1, dims, "x", 0, &x);
        if (!wide) {
            zorv_add_expr_add(model, x, ZORV_KIND_V, c, ZORV_KIND_D, &top);
            for (int i = 1; i < n; ++i) zorv_add_expr_add(model, top, ZORV_KIND_E, c, ZORV_KIND_D, &top);
        } else {
            for (int i = 0; i < n; ++i) {
                int32_t xi = x, d = -1, a = -1;
                if (i > 0) zorv_add_var(model, 1, dims, nullptr, 0, &xi);
                zorv_add_expr_sub(model, xi, ZORV_KIND_V, c, ZORV_KIND_D, &d);
                zorv_add_unary_fun(model, 101, d, ZORV_KIND_E, &a);
                if (top < 0) top = a;
                else zorv_add_expr_add(model, top, ZORV_KIND_E, a, ZORV_KIND_E, &top);
            }
        }
        int32_t s = -1;
        zorv_add_unary_fun(model, 111, top, ZORV_KIND_E, &s);
        zorv_set_objective(model, s);
        exprs = s + 1;
    }
    ~BenchModel() { zorv_destroy(model); }
    ApiModel* model = nullptr;
    int32_t top = -1;
    int32_t exprs = 0;
};

void BM_BuildProblem(benchmark::State& state) {
    BenchModel m(static_cast<int>(state.range(0)), state.range(1) != 0);
    kp::CModelSnapshot snap(m.model);
    for (auto _ : state) {
        kp::ENodeManager manager(&snap, m.model);
        kp::ASTProblem problem(manager);
        kp::buildProblem(problem, manager, m.model, snap);
        benchmark::DoNotOptimize(problem.objective);
    }
    state.SetItemsProcessed(state.iterations() * m.exprs);
}

// The trees alone, with the same reader.
void BM_ReadTreesOnly(benchmark::State& state) {
    BenchModel m(static_cast<int>(state.range(0)), state.range(1) != 0);
    kp::CModelSnapshot snap(m.model);
    for (auto _ : state) {
        kp::ENodeManager manager(&snap, m.model);
        kp::ModelTreeReader reader(manager, m.model, snap);
        benchmark::DoNotOptimize(reader.readObjective());
    }
    state.SetItemsProcessed(state.iterations() * m.exprs);
}

// Baseline: two getter calls per expression (count, then operands).
void BM_GetterLoop(benchmark::State& state) {
    BenchModel m(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i < m.exprs; ++i) {
            int32_t opr = 0, nargs = 0, refs[2] = {0, 0}, kinds[2] = {0, 0};
            zorv_get_expr(m.model, i, &opr, nullptr, nullptr, &nargs, nullptr, nullptr, nullptr);
            zorv_get_expr(m.model, i, nullptr, nullptr, nullptr, &nargs, refs, kinds, nullptr);
            sum += refs[0] + kinds[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * m.exprs);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int wide : {0, 1})
        for (int n : {100, 10000, 100000}) b->Args({n, wide});
    b->ArgNames({"n", "wide"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildProblem)->Apply(sizes);
BENCHMARK(BM_ReadTreesOnly)->Apply(sizes);
BENCHMARK(BM_GetterLoop)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
