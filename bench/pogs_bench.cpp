// One whole solve of a dense lasso by the graph-form road (solve method 1,
// single and double precision) beside the bipartite-block solver (method
// 0) on the same instance, in the same run.
//
//     minimise 0.5 |A x - b|^2 + lambda |x|_1,   A dense 2000 x 500
//
// The model is the one a caller would write: w = A x with the fit on w and
// the l1 norm on x.  Each benchmark runs one solve (set-up, iterations and
// write-back) and reports its iteration count and objective as counters.
// Run with OPENBLAS_NUM_THREADS=1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "runtime/OptionTable.h"
#include "runtime/SolveStatus.h"

namespace {

struct Lasso {
    kp::RawModel raw;
    kp::Var x;
};

std::unique_ptr<Lasso> makeLasso(int m, int n) {
    auto p = std::make_unique<Lasso>();
    auto A = std::make_shared<trelm::DenseMat<double>>(m, n);
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0.0, 1.0 / std::sqrt(double(m)));
    for (long i = 0; i < long(m) * n; ++i) A->data[i] = normal(gen);
    std::vector<double> b(static_cast<std::size_t>(m));
    for (double& v : b) v = normal(gen) * std::sqrt(double(m));
    const kp::Memory xm("x", n), wm("w", m);
    p->x = kp::Var(xm, n, 1);
    const kp::Var w(wm, m, 1);
    auto fit = std::make_shared<kp::BasicPFun>(kp::kSquareKind, w);
    fit->setOffset(kp::makeOneColMatrixValue(b));
    p->raw.addObjective(fit);
    auto l1 = std::make_shared<kp::BasicPFun>(kp::kAbsKind, p->x);
    l1->setCoefValue(0.1);
    p->raw.addObjective(l1);
    kp::Linear fitForm;
    fitForm.addTerm(kp::LinTerm(1.0, A, p->x));
    fitForm.addVarTerm(-1.0, w);
    p->raw.addConstraint(kp::Constraint(std::move(fitForm), 0, 0.0));
    return p;
}

void solveOnce(benchmark::State& state, int method, int baseType) {
    op::defineOptions();
    const std::unique_ptr<Lasso> lasso = makeLasso(2000, 500);
    SolverParams params;
    params.verbose_level = 3;
    params.iter_num_limit = 20000;
    params.solve_method = method;
    params.solve_use_base_type = baseType;
    kp::KPSolution s;
    for (auto _ : state) {
        SolveInput input(&lasso->raw);
        s = kp::solveModel(input, params);
    }
    if (!kp::isSolutionUsable(s.status)) state.SkipWithError(kp::solveStatusName(s.status));
    state.counters["iterations"] = s.iterations;
    state.counters["objective"] = s.primalObjective;
    state.counters["status"] = s.status;
}

void GraphFormFloat(benchmark::State& state) { solveOnce(state, 1, 0); }
void GraphFormDouble(benchmark::State& state) { solveOnce(state, 1, 1); }
void BipartiteBlock(benchmark::State& state) { solveOnce(state, 0, 0); }

BENCHMARK(GraphFormFloat)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphFormDouble)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BipartiteBlock)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
