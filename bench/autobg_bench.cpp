// One iteration of the bipartite-block solver on a lasso, beside the floor
// of such an iteration: one y = A x plus one x = A^T y with the same matrix
// (Eigen, one thread), in the same run.
//
//     minimise 0.5 |w - b|^2 + lambda |v|_1   s.t.  A x - w = 0,  x - v = 0
//
// x (n) carries a zero piece and sits alone on its side; w (m) and v (n)
// form the other side.  The x step solves (A^T A + I) x = ... with the
// factor kept from set-up, so one iteration costs one A^T product (the x
// step), one A product (the dual update) and the triangular solves, plus
// the residuals every fifth iteration.
// Run with OPENBLAS_NUM_THREADS=1.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <random>

#include "CAS/Constraint.h"
#include "CAS/LinTerm.h"
#include "Model/ZORV/AutoBGSolver.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/RawModel.h"
#include "CAS/ScalarValue.h"
#include "matrices/Dense.h"

namespace {

struct Lasso {
    int m, n;
    std::shared_ptr<trelm::DenseMat<double>> A;
    std::vector<double> b;
    kp::RawModel raw;
};

std::unique_ptr<Lasso> makeLasso(int m, int n) {
    auto p = std::make_unique<Lasso>();
    p->m = m;
    p->n = n;
    p->A = std::make_shared<trelm::DenseMat<double>>(m, n);
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0.0, 1.0 / std::sqrt(double(m)));
    for (long i = 0; i < long(m) * n; ++i) p->A->data[i] = normal(gen);
    p->b.resize(static_cast<std::size_t>(m));
    for (double& v : p->b) v = normal(gen) * std::sqrt(double(m));

    const kp::Memory xm("x", n), wm("w", m), vm("v", n);
    p->raw.setVarIndex(xm, 0);
    p->raw.setVarIndex(wm, 1);
    p->raw.setVarIndex(vm, 1);
    const kp::Var x(xm, n, 1), w(wm, m, 1), v(vm, n, 1);
    p->raw.addObjective(std::make_shared<kp::BasicPFun>(kp::kZeroKind, x));
    auto fit = std::make_shared<kp::BasicPFun>(kp::kSquareKind, w);
    fit->setOffset(kp::makeOneColMatrixValue(p->b));
    p->raw.addObjective(fit);
    auto l1 = std::make_shared<kp::BasicPFun>(kp::kAbsKind, v);
    l1->setCoefValue(0.1);
    p->raw.addObjective(l1);
    kp::Linear fitForm;
    fitForm.addTerm(kp::LinTerm(1.0, p->A, x));
    fitForm.addVarTerm(-1.0, w);
    p->raw.addConstraint(kp::Constraint(std::move(fitForm), 0, 0.0));
    p->raw.addConstraint(kp::Constraint(x, v));
    return p;
}

void BM_AutoBGLassoIteration(benchmark::State& state) {
    const auto p = makeLasso(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SolverParams params;
    params.verbose_level = 3;
    params.adjust_constr_penalty_para = false;
    kp::AutoBGSolver solver;
    if (solver.configure(&p->raw, params) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (solver.step() != 1) {
            state.SkipWithError("step failed");
            return;
        }
    }
}

void BM_FloorAxAndATy(benchmark::State& state) {
    const auto p = makeLasso(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Eigen::Map<const Eigen::MatrixXd> A(p->A->data, p->m, p->n);
    Eigen::VectorXd x = Eigen::VectorXd::Ones(p->n), y(p->m);
    for (auto _ : state) {
        y.noalias() = A * x;
        x.noalias() = A.transpose() * y;
        x *= 1e-3;
        benchmark::DoNotOptimize(x.data());
    }
}

}  // namespace

BENCHMARK(BM_AutoBGLassoIteration)->Args({2000, 500})->Args({400, 100})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorAxAndATy)->Args({2000, 500})->Args({400, 100})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
