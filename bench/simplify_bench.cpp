// The simplification rules over whole trees, beside the cheapest whole-tree
// pass of the library on the same trees (canonicalize: one visit and one
// sort per node), both timed with the tree's construction:
//   SimplifyNegChain / CanonicalizeNegChain  -(-(...(-x))) of depth n;
//   SimplifyScaledSum / CanonicalizeScaledSum
//       sum(2 .* x1, ..., 2 .* xn) of distinct scalar variables (the rules
//       compare every pair of terms of a sum, so this grows as n^2).
// Argument: n.
#include <benchmark/benchmark.h>

#include <string>

#include "CAS/AST/SimplifyRules.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ENodeOrder.h"

namespace {

kp::ENode* negChain(kp::ENodeManager& m, int n) {
    kp::ENode* root = m.newScalarVar("x");
    for (int i = 0; i < n; ++i) root = m.newNeg(root);
    return root;
}

kp::ENode* scaledSum(kp::ENodeManager& m, int n) {
    kp::ENode* s = m.newEmptySum();
    for (int i = 0; i < n; ++i) s->children.push_back(m.newElemMul(m.newScalar(2.0), m.newScalarVar("x" + std::to_string(i))));
    return s;
}

template <kp::ENode* (*Build)(kp::ENodeManager&, int), bool Simplify>
void run(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        kp::ENodeManager m;
        kp::ENode* root = Build(m, n);
        if (Simplify) root->simplify();
        else kp::canonicalize(root);
        benchmark::DoNotOptimize(root);
    }
    state.SetComplexityN(n);
}

void SimplifyNegChain(benchmark::State& s) { run<negChain, true>(s); }
void CanonicalizeNegChain(benchmark::State& s) { run<negChain, false>(s); }
void SimplifyScaledSum(benchmark::State& s) { run<scaledSum, true>(s); }
void CanonicalizeScaledSum(benchmark::State& s) { run<scaledSum, false>(s); }

BENCHMARK(SimplifyNegChain)->Arg(1000)->Arg(100000);
BENCHMARK(CanonicalizeNegChain)->Arg(1000)->Arg(100000);
BENCHMARK(SimplifyScaledSum)->Arg(10)->Arg(300);
BENCHMARK(CanonicalizeScaledSum)->Arg(10)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
