// The penalised linear-system solvers beside Eigen and LAPACK, in one run.
//
//  - sparse LDL^T: the numeric factorisation and the solve of
//    SparseDirectSolver on the 5-point Laplacian of a 316 x 316 grid
//    (99,856 unknowns) and on a random KKT-shaped positive definite matrix
//    [[Q, A^T], [A, D]], beside Eigen's SimplicialLDLT with its AMD ordering
//    on the same matrix (pattern analysed once, outside the timing);
//  - the same factorisation routine on a quasi-definite KKT matrix
//    [[Q, A^T], [A, -delta I]], beside Eigen;
//  - dense Cholesky: DenseDirectSolver on 2000 x 2000 (refactorisation after a
//    penalty change, and the solve) beside a direct dpotrf / dpotrs.
//
// "Factor" of the solver is a penalty change: matrix update, factorisation
// and one solve; its Eigen twin is factorize + solve.  The free routine
// ldlFactor is also timed alone beside Eigen's factorize.
// Run with OPENBLAS_NUM_THREADS=1 so both dense sides use one thread.
#include <benchmark/benchmark.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "Model/ZORV/QP/SparseLdl.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
extern "C" void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
                        const int* ldb, int* info);

namespace {

using EigenSparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using EigenLdlt = Eigen::SimplicialLDLT<EigenSparse, Eigen::Lower, Eigen::AMDOrdering<int>>;

struct Entries {
    int n = 0;
    std::vector<int> r, c;
    std::vector<double> v;
    void add(int i, int j, double x) {
        r.push_back(i);
        c.push_back(j);
        v.push_back(x);
    }
    void addSym(int i, int j, double x) {
        add(i, j, x);
        if (i != j) add(j, i, x);
    }
};

Entries laplacian(int g) {
    Entries e;
    e.n = g * g;
    for (int y = 0; y < g; ++y)
        for (int x = 0; x < g; ++x) {
            const int i = x + y * g;
            e.add(i, i, 4.0);
            if (x + 1 < g) e.addSym(i, i + 1, -1.0);
            if (y + 1 < g) e.addSym(i, i + g, -1.0);
        }
    return e;
}

// [[Q, A^T], [A, D]]: Q sparse symmetric, A with three entries per row; the
// diagonals make the matrix positive definite (definite) or D = -delta I.
// Entries are drawn near the diagonal of each block (a window of 40), as in
// models whose constraints touch neighbouring variables; fully random
// patterns would make any ordering fill most of L.
Entries kkt(int primal, int dual, bool definite, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> offset(-20, 20);
    auto near = [&](long centre) { return static_cast<int>(((centre + offset(gen)) % primal + primal) % primal); };
    Entries e;
    e.n = primal + dual;
    std::vector<double> absSum(static_cast<std::size_t>(e.n), 0.0);
    for (int i = 0; i < primal; ++i) {
        const int j = near(i);
        if (j == i) continue;
        const double x = u(gen);
        e.addSym(i, j, x);
        absSum[i] += std::abs(x);
        absSum[j] += std::abs(x);
    }
    for (int k = 0; k < dual; ++k) {
        std::set<int> cols;
        while (cols.size() < 3) cols.insert(near(static_cast<long>(k) * primal / dual));
        for (int j : cols) {
            const double x = u(gen);
            e.addSym(primal + k, j, x);
            absSum[primal + k] += std::abs(x);
            absSum[j] += std::abs(x);
        }
    }
    for (int i = 0; i < primal; ++i) e.add(i, i, absSum[i] + 1.0);
    for (int k = 0; k < dual; ++k) e.add(primal + k, primal + k, definite ? absSum[primal + k] + 1.0 : -1e-2);
    return e;
}

trelm::MatrixPtr toCSC(const Entries& e) {
    auto m = std::make_shared<trelm::sparse::VecCSC<double>>();
    m->setFromTriplets(e.r, e.c, e.v);
    return m;
}

EigenSparse toEigen(const Entries& e) {
    std::vector<Eigen::Triplet<double>> t;
    for (std::size_t k = 0; k < e.v.size(); ++k) t.emplace_back(e.r[k], e.c[k], e.v[k]);
    EigenSparse m(e.n, e.n);
    m.setFromTriplets(t.begin(), t.end());
    return m;
}

std::vector<double> randomVector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(gen);
    return v;
}

// Matrices built once per process.
const Entries& sparseCase(int which) {
    static std::map<int, Entries> cache;
    auto it = cache.find(which);
    if (it != cache.end()) return it->second;
    Entries e = which == 0 ? laplacian(316) : which == 1 ? kkt(60000, 40000, true, 7) : kkt(60000, 40000, false, 8);
    return cache.emplace(which, std::move(e)).first->second;
}

const char* caseLabel(int which) { return which == 0 ? "laplacian2d" : which == 1 ? "kkt_spd" : "kkt_quasidefinite"; }

// The solver in scalar mode (H = P / rho + 1e-6 I): every rho change
// rewrites all of P's values and refactorises.
void BM_SparseDirectSolver_Factor(benchmark::State& state) {
    const Entries& e = sparseCase(static_cast<int>(state.range(0)));
    const std::vector<double> q = randomVector(e.n, 1);
    QP::SparseDirectSolver solver(toCSC(e), q.data(), true, {});
    std::vector<double> x(static_cast<std::size_t>(e.n));
    double rho = 1.0;
    for (auto _ : state) {
        rho = rho == 1.0 ? 1.0 + 1e-9 : 1.0;
        if (!solver.solveForPenalty({}, rho, nullptr, nullptr, x.data())) state.SkipWithError("factor failed");
        benchmark::DoNotOptimize(x.data());
    }
    state.SetLabel(caseLabel(static_cast<int>(state.range(0))));
    state.counters["L_nnz"] = static_cast<double>(solver.factorEntries());
}

void BM_SparseDirectSolver_Solve(benchmark::State& state) {
    const Entries& e = sparseCase(static_cast<int>(state.range(0)));
    const std::vector<double> q = randomVector(e.n, 1);
    QP::SparseDirectSolver solver(toCSC(e), q.data(), true, {});
    std::vector<double> x(static_cast<std::size_t>(e.n));
    solver.solveForPenalty({}, 1.0, nullptr, nullptr, x.data());
    for (auto _ : state) {
        solver.solveForPenalty({}, 1.0, nullptr, nullptr, x.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetLabel(caseLabel(static_cast<int>(state.range(0))));
}

// The same H as the solver factorises (P + 1e-6 I at rho = 1).
EigenSparse shiftedEigen(const Entries& e) {
    EigenSparse H = toEigen(e);
    for (int i = 0; i < e.n; ++i) H.coeffRef(i, i) += 1e-6;
    return H;
}

void BM_EigenLDLT_Factor(benchmark::State& state) {
    const Entries& e = sparseCase(static_cast<int>(state.range(0)));
    const EigenSparse H = shiftedEigen(e);
    const Eigen::VectorXd b = -Eigen::Map<const Eigen::VectorXd>(randomVector(e.n, 1).data(), e.n);
    EigenLdlt ldlt;
    ldlt.analyzePattern(H);
    Eigen::VectorXd x;
    for (auto _ : state) {
        ldlt.factorize(H);
        x = ldlt.solve(b);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetLabel(caseLabel(static_cast<int>(state.range(0))));
    state.counters["L_nnz"] = static_cast<double>(ldlt.matrixL().nestedExpression().nonZeros());
}

void BM_EigenLDLT_Solve(benchmark::State& state) {
    const Entries& e = sparseCase(static_cast<int>(state.range(0)));
    const EigenSparse H = shiftedEigen(e);
    const Eigen::VectorXd b = Eigen::VectorXd::Random(e.n);
    EigenLdlt ldlt(H);
    Eigen::VectorXd x(e.n);
    for (auto _ : state) {
        x = ldlt.solve(b);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetLabel(caseLabel(static_cast<int>(state.range(0))));
}

// The numeric factorisation routine alone, on the AMD-permuted upper
// triangle (quasi-definite matrices included).
void BM_LdlFactorRoutine(benchmark::State& state) {
    const Entries& e = sparseCase(static_cast<int>(state.range(0)));
    const int n = e.n;
    std::vector<int> starts, rows, perm, pinv(n);
    std::vector<double> values;
    toCSC(e)->toCSC(starts, rows, values, trelm::kUpperGramTag);
    QP::amdOrder(n, starts, rows, perm);
    for (int i = 0; i < n; ++i) pinv[perm[i]] = i;
    std::vector<int64_t> moved;
    QP::permuteSymmetric(n, pinv, starts, rows, values, moved);
    std::vector<int> work(3 * static_cast<std::size_t>(n)), counts(n), parent(n), mark(n), lp(n + 1);
    const int32_t nnz = QP::eliminationTree(n, starts.data(), rows.data(), work.data(), counts.data(), parent.data());
    std::vector<int> li(static_cast<std::size_t>(nnz));
    std::vector<double> lx(li.size()), d(n), dinv(n), y(n);
    for (auto _ : state) {
        const int32_t s =
            QP::ldlFactor(n, starts.data(), rows.data(), values.data(), lp.data(), li.data(), lx.data(), d.data(),
                          dinv.data(), counts.data(), parent.data(), mark.data(), work.data(), y.data());
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(caseLabel(static_cast<int>(state.range(0))));
    state.counters["L_nnz"] = nnz;
}

void BM_EigenLDLT_FactorizeOnly(benchmark::State& state) {
    const Entries& e = sparseCase(static_cast<int>(state.range(0)));
    const EigenSparse H = toEigen(e);
    EigenLdlt ldlt;
    ldlt.analyzePattern(H);
    for (auto _ : state) {
        ldlt.factorize(H);
        benchmark::DoNotOptimize(ldlt.info());
    }
    state.SetLabel(caseLabel(static_cast<int>(state.range(0))));
}

// ---- dense Cholesky, n = 2000 ----

constexpr int kDenseN = 2000;

const std::vector<double>& denseSpd() {
    static const std::vector<double> H = [] {
        const std::vector<double> B = randomVector(kDenseN * kDenseN, 3);
        std::vector<double> M(static_cast<std::size_t>(kDenseN) * kDenseN, 0.0);
        // B^T B / n + I through a plain loop would take long; a diagonally
        // dominant symmetric matrix serves as well.
        for (int j = 0; j < kDenseN; ++j)
            for (int i = 0; i < kDenseN; ++i) {
                const double x = 0.5 * (B[i + j * kDenseN] + B[j + i * kDenseN]);
                M[i + static_cast<std::size_t>(j) * kDenseN] = i == j ? kDenseN : x;
            }
        return M;
    }();
    return H;
}

std::unique_ptr<QP::DenseDirectSolver> denseSolver(const std::vector<double>& q) {
    auto P = std::make_shared<trelm::DenseMat<double>>(kDenseN, kDenseN, denseSpd());
    return std::make_unique<QP::DenseDirectSolver>(P, q.data(), true, QP::LinSolver::MatrixList{});
}

void BM_DenseDirectSolver_Factor(benchmark::State& state) {
    const std::vector<double> q = randomVector(kDenseN, 4);
    auto solver = denseSolver(q);
    std::vector<double> x(kDenseN);
    double rho = 1.0;
    for (auto _ : state) {
        rho = rho == 1.0 ? 1.0 + 1e-9 : 1.0;
        if (!solver->solveForPenalty({}, rho, nullptr, nullptr, x.data())) state.SkipWithError("factor failed");
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_DenseDirectSolver_Solve(benchmark::State& state) {
    const std::vector<double> q = randomVector(kDenseN, 4);
    auto solver = denseSolver(q);
    std::vector<double> x(kDenseN);
    solver->solveForPenalty({}, 1.0, nullptr, nullptr, x.data());
    for (auto _ : state) {
        solver->solveForPenalty({}, 1.0, nullptr, nullptr, x.data());
        benchmark::DoNotOptimize(x.data());
    }
}

// Copy, dpotrf and one dpotrs: what a penalty change costs without the solver.
void BM_Lapack_PotrfPotrs(benchmark::State& state) {
    const std::vector<double>& H = denseSpd();
    std::vector<double> U(H.size()), x(kDenseN);
    const std::vector<double> b = randomVector(kDenseN, 4);
    const int n = kDenseN, one = 1;
    int info = 0;
    for (auto _ : state) {
        std::copy(H.begin(), H.end(), U.begin());
        dpotrf_("U", &n, U.data(), &n, &info);
        std::copy(b.begin(), b.end(), x.begin());
        dpotrs_("U", &n, &one, U.data(), &n, x.data(), &n, &info);
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_Lapack_Potrs(benchmark::State& state) {
    std::vector<double> U = denseSpd(), x(kDenseN);
    const std::vector<double> b = randomVector(kDenseN, 4);
    const int n = kDenseN, one = 1;
    int info = 0;
    dpotrf_("U", &n, U.data(), &n, &info);
    for (auto _ : state) {
        std::copy(b.begin(), b.end(), x.begin());
        dpotrs_("U", &n, &one, U.data(), &n, x.data(), &n, &info);
        benchmark::DoNotOptimize(x.data());
    }
}

void sparseCases(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond); }
void allSparseCases(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond); }

}  // namespace

BENCHMARK(BM_SparseDirectSolver_Factor)->Apply(sparseCases);
BENCHMARK(BM_EigenLDLT_Factor)->Apply(sparseCases);
BENCHMARK(BM_SparseDirectSolver_Solve)->Apply(sparseCases);
BENCHMARK(BM_EigenLDLT_Solve)->Apply(sparseCases);
BENCHMARK(BM_LdlFactorRoutine)->Apply(allSparseCases);
BENCHMARK(BM_EigenLDLT_FactorizeOnly)->Apply(allSparseCases);
BENCHMARK(BM_DenseDirectSolver_Factor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lapack_PotrfPotrs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseDirectSolver_Solve)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lapack_Potrs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
