// Reading a model back into expression trees, against the plain loop of
// getter calls that any reader of the model must make.
//
// The model: a variable x of shape [8] and n expressions, each the sum of
// the previous one and a dense constant (a chain), so the tree is n deep.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/CModelSnapshot.h"
#include "CAS/AST/reading/ModelTreeReader.h"
#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"

namespace {

struct ChainModel {
    explicit ChainModel(int n) {
        zorv_create(&model, "chain", nullptr, nullptr);
        const int32_t dims[] = {8};
        const std::vector<double> v(8, 1.0);
        int32_t x = -1, c = -1;
        zorv_add_var(model, 1, dims, "x", 0, &x);
        zorv_add_dense(model, 1, dims, v.data(), &c);
        zorv_add_expr_add(model, x, ZORV_KIND_V, c, ZORV_KIND_D, &top);
        for (int i = 1; i < n; ++i) zorv_add_expr_add(model, top, ZORV_KIND_E, c, ZORV_KIND_D, &top);
        ApiConstraint k;
        k.lhsRef = top, k.lhsKind = ZORV_KIND_E, k.rhsRef = top, k.rhsKind = ZORV_KIND_E, k.sense = ZORV_EQ;
        model->constraints.push_back(k);
    }
    ~ChainModel() { zorv_destroy(model); }
    ApiModel* model = nullptr;
    int32_t top = -1;
};

void BM_ReadTree(benchmark::State& state) {
    ChainModel m(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        kp::CModelSnapshot snap(m.model);
        kp::ENodeManager manager(&snap, m.model);
        kp::ModelTreeReader reader(manager, m.model, snap);
        benchmark::DoNotOptimize(reader.readExpression(m.top));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Baseline: the two getter calls per expression (count, then operands) that
// reading the operands needs, and nothing else.
void BM_GetterLoop(benchmark::State& state) {
    ChainModel m(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t i = 0; i <= m.top; ++i) {
            int32_t opr = 0, nargs = 0, refs[2], kinds[2];
            zorv_get_expr(m.model, i, &opr, nullptr, nullptr, &nargs, nullptr, nullptr, nullptr);
            zorv_get_expr(m.model, i, nullptr, nullptr, nullptr, &nargs, refs, kinds, nullptr);
            sum += refs[0] + kinds[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ReadTree)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetterLoop)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
