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
//
// The sparse case (SparseLasso, SparseFloor) takes A of m x n with
// `density` of its entries stored (a VecCSC), beside the same two products
// through Eigen's sparse kernels on the same arrays.  Its set-up factors the
// n x n system once, which takes seconds at n = 10^4: the iteration count
// is fixed so that it runs once, and the first step (which factors the
// system) runs before the timing.
// Run with OPENBLAS_NUM_THREADS=1.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <algorithm>
#include <random>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinTerm.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/bipartite/AutoBGSolver.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "runtime/OptionTable.h"

namespace {

struct Lasso {
    int m, n;
    std::shared_ptr<trelm::DenseMat<double>> A;
    std::shared_ptr<trelm::sparse::VecCSC<double>> sparseA;
    std::vector<double> b;
    kp::RawModel raw;
};

// 0.5 |w - b|^2 + 0.1 |v|_1 with A x - w = 0 and x - v = 0, A given.
void buildLassoModel(Lasso& p, const trelm::MatrixPtr& A) {
    const int m = p.m, n = p.n;
    const kp::Memory xm("x", n), wm("w", m), vm("v", n);
    p.raw.setVarIndex(xm, 0);
    p.raw.setVarIndex(wm, 1);
    p.raw.setVarIndex(vm, 1);
    const kp::Var x(xm, n, 1), w(wm, m, 1), v(vm, n, 1);
    p.raw.addObjective(std::make_shared<kp::BasicPFun>(kp::kZeroKind, x));
    auto fit = std::make_shared<kp::BasicPFun>(kp::kSquareKind, w);
    fit->setOffset(kp::makeOneColMatrixValue(p.b));
    p.raw.addObjective(fit);
    auto l1 = std::make_shared<kp::BasicPFun>(kp::kAbsKind, v);
    l1->setCoefValue(0.1);
    p.raw.addObjective(l1);
    kp::Linear fitForm;
    fitForm.addTerm(kp::LinTerm(1.0, A, x));
    fitForm.addVarTerm(-1.0, w);
    p.raw.addConstraint(kp::Constraint(std::move(fitForm), 0, 0.0));
    p.raw.addConstraint(kp::Constraint(x, v));
}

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

    buildLassoModel(*p, p->A);
    return p;
}

// Each column of A holds round(density * m) entries at distinct random
// rows, N(0, 1 / (density * m)) so that the columns have unit norm on
// average.
std::unique_ptr<Lasso> makeSparseLasso(int m, int n, double density) {
    auto p = std::make_unique<Lasso>();
    p->m = m;
    p->n = n;
    const int perColumn = std::max(1, static_cast<int>(density * m + 0.5));
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> row(0, m - 1);
    std::normal_distribution<double> normal(0.0, 1.0 / std::sqrt(double(perColumn)));
    std::vector<int> colPtr{0}, rowIdx;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
        std::vector<int> rows;
        while (static_cast<int>(rows.size()) < perColumn) {
            const int i = row(gen);
            if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
        }
        std::sort(rows.begin(), rows.end());
        for (int i : rows) {
            rowIdx.push_back(i);
            values.push_back(normal(gen));
        }
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    p->sparseA = std::make_shared<trelm::sparse::VecCSC<double>>();
    p->sparseA->setArrays(colPtr, rowIdx, values);
    p->sparseA->growRows(m);
    std::normal_distribution<double> unit(0.0, 1.0);
    p->b.resize(static_cast<std::size_t>(m));
    for (double& v : p->b) v = unit(gen);
    buildLassoModel(*p, p->sparseA);
    return p;
}

// warmUp: one step before the timing, where the x step factors its system
// (the factor is built on first use).
void runIterations(benchmark::State& state, Lasso& lasso, bool warmUp) {
    // The presolve skips its switched-off steps only once the options exist.
    op::defineOptions();
    SolverParams params;
    params.verbose_level = 3;
    params.adjust_constr_penalty_para = false;
    kp::AutoBGSolver solver;
    if (solver.configure(&lasso.raw, params) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    if (warmUp && solver.step() != 1) {
        state.SkipWithError("step failed");
        return;
    }
    for (auto _ : state) {
        if (solver.step() != 1) {
            state.SkipWithError("step failed");
            return;
        }
    }
}

void BM_AutoBGLassoIteration(benchmark::State& state) {
    const auto p = makeLasso(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    runIterations(state, *p, false);
}

// Density in units of 1e-4.
double densityArg(const benchmark::State& state) { return 1e-4 * static_cast<double>(state.range(2)); }

void BM_AutoBGSparseLassoIteration(benchmark::State& state) {
    const auto p =
        makeSparseLasso(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), densityArg(state));
    runIterations(state, *p, true);
}

void BM_SparseFloorAxAndATy(benchmark::State& state) {
    const auto p =
        makeSparseLasso(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), densityArg(state));
    const trelm::sparse::VecCSC<double>& S = *p->sparseA;
    const Eigen::Map<const Eigen::SparseMatrix<double>> A(p->m, p->n, static_cast<Eigen::Index>(S.valueVec.size()),
                                                          S.colPtrVec.data(), S.rowIdxVec.data(), S.valueVec.data());
    Eigen::VectorXd x = Eigen::VectorXd::Ones(p->n), y(p->m);
    for (auto _ : state) {
        y.noalias() = A * x;
        x.noalias() = A.transpose() * y;
        x *= 1e-3;
        benchmark::DoNotOptimize(x.data());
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
// m, n, density * 1e4.
BENCHMARK(BM_AutoBGSparseLassoIteration)->Args({100000, 10000, 10})->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseFloorAxAndATy)->Args({100000, 10000, 10})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
