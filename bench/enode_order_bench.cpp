// Sorting the terms of a wide sum into canonical order, against
// std::stable_sort of the terms' coefficients alone (the least any sort of
// the same terms must do); and the linearity test of a deep chain against a
// plain loop that only walks the chain.
//
// The sum: n terms c_i .* x with c_i drawn from 50 values, so most
// comparisons are ties settled by the whole term (coefficient, the shared x,
// then depth).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "CAS/AST/forms/ENodeLinearity.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"

namespace {

struct WideSum {
    explicit WideSum(int n) {
        kp::ENode* x = m.newScalarVar("x");
        std::mt19937 rng(5);
        for (int i = 0; i < n; ++i) {
            const double c = static_cast<double>(rng() % 50);
            coefficients.push_back(c);
            kp::ENode* t = m.newNode(kp::kExprNode);
            t->exprOP = kp::kOpElemMulN;
            t->children = {m.newScalar(c), x};
            terms.push_back(t);
        }
        sum = m.newNode(kp::kExprNode);
        sum->exprOP = kp::kOpSum;
    }
    kp::ENodeManager m;
    std::vector<kp::ENode*> terms;
    std::vector<double> coefficients;
    kp::ENode* sum = nullptr;
};

void BM_CanonicalizeWideSum(benchmark::State& state) {
    WideSum w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        w.sum->children = w.terms;
        kp::canonicalize(w.sum);
        benchmark::DoNotOptimize(w.sum->children.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StableSortCoefficients(benchmark::State& state) {
    WideSum w(static_cast<int>(state.range(0)));
    std::vector<double> v;
    for (auto _ : state) {
        v = w.coefficients;
        std::stable_sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct Chain {
    explicit Chain(int n) {
        top = m.newScalarVar("x");
        for (int i = 0; i < n; ++i) {
            kp::ENode* s = m.newNode(kp::kExprNode);
            s->exprOP = kp::kOpSum;
            s->children = {top, m.newScalar(1)};
            top = s;
        }
    }
    kp::ENodeManager m;
    kp::ENode* top = nullptr;
};

void BM_IsLinearDeepChain(benchmark::State& state) {
    Chain c(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kp::isLinear(c.top));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WalkDeepChain(benchmark::State& state) {
    Chain c(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int leaves = 0;
        for (const kp::ENode* n = c.top; n != nullptr; n = n->children.empty() ? nullptr : n->children[0])
            leaves += n->children.empty();
        benchmark::DoNotOptimize(leaves);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_CanonicalizeWideSum)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StableSortCoefficients)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IsLinearDeepChain)->Arg(1000)->Arg(100000);
BENCHMARK(BM_WalkDeepChain)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
