// The linear systems of the decomposition solver's large blocks, in the form
// the factory picks, beside the floor of the same run.
//
// Four families, each the system of its main block at 10^4 and 10^5
// variables (30 coupling entries a row, as the solver suite draws them):
//   lasso      P = 0,     couplings A (n/2 x n), I, I
//   huber      P = 0,     couplings A (2n x n) twice
//   svm        P = I,     coupling  M (n x n)
//   portfolio  P = diag,  couplings F (n/20 x n), 1^T (the budget), I
//
//  - Setup: prediction, assembly and symbolic analysis (makeLinSolver);
//    counters give the form (0 dense, 1 normal, 2 quasi-definite, 3 CG),
//    the predicted factor entries (reduced_L: the quasi-definite matrix
//    reduced onto its coupling rows, -1 where that does not apply) and the
//    peak resident memory of the set-up.
//  - Iteration: one solve at an unchanged penalty (right-hand side with
//    E_i^T r_i for every coupling, then the triangular solves); solver_MB
//    is the peak memory the set-up, the factorisation and a first solve add.
//    Two right-hand sides a percent apart alternate, each solve warm-started
//    from the last (cg_steps: conjugate-gradient steps a solve).
//    IterationFloor: one E x and one E^T y per coupling and one solve with a
//    sparse factor of the same system: Eigen's SimplicialLDLT (AMD) of the
//    quasi-definite matrix where that form is chosen, else CHOLMOD's
//    supernodal L L^T of H (Eigen's simplicial factor of a near-full H does
//    not end in minutes); where no direct factor fits, the products alone.
//  - Factor: a penalty change (per-coupling mode), i.e. the numeric
//    factorisation and one solve.  FactorFloor: cholmod_factorize of the
//    same matrix (simplicial L D L^T for the quasi-definite form, supernodal
//    L L^T of H for the dense and normal ones), analysed outside the timing,
//    and one solve.
//  - SetupSuite: the set-up of the main blocks of the solver suite's huber
//    and svm instances at 10^5 variables (bench_solve_suite --large), under
//    the library's default call limit of 1000 s: huber_20000, P = 0 on the
//    20000 features, one coupling [A; A] (80000 x 20000, 30 a row); svm_49751,
//    P = I on the 49751 weights and 0 on the 49751 slacks, couplings
//    [M, I] (M 49751 x 49751, 30 a row) and [0, I].  Counters: form, the
//    prediction's quasi-definite entries and operations under the memory
//    limit and the time left (kkt_L, kkt_flops: a part of K's where that
//    already decides), peak memory of the set-up.
//  - BlasThreads: dense Cholesky factorisation and solve of order n with one
//    OpenBLAS thread and with every core, to see where threads pay.
#include <benchmark/benchmark.h>

#include <cholmod.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Model/ZORV/QP/CGSolver.h"
#include "PeakMemory.h"
#include "Model/ZORV/QP/DenseDirectSolver.h"
#include "Model/ZORV/QP/KktDirectSolver.h"
#include "Model/ZORV/QP/MakeLinSolver.h"
#include "Model/ZORV/QP/SparseDirectSolver.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/ZeroMat.h"
#include "runtime/CallDeadline.h"

extern "C" {
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
}

namespace {

using EigenSparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using EigenLdlt = Eigen::SimplicialLDLT<EigenSparse, Eigen::Upper, Eigen::AMDOrdering<int>>;

const char* kFamilies[] = {"lasso", "huber", "svm", "portfolio"};

struct Triples {
    int rows = 0, cols = 0;
    std::vector<int> r, c;
    std::vector<double> v;
};

Triples sparseRows(std::mt19937& gen, int rows, int cols, int perRow) {
    std::uniform_int_distribution<int> col(0, cols - 1);
    std::normal_distribution<double> normal;
    Triples t{rows, cols, {}, {}, {}};
    std::vector<int> picked;
    for (int i = 0; i < rows; ++i) {
        picked.clear();
        while (static_cast<int>(picked.size()) < std::min(perRow, cols)) {
            const int j = col(gen);
            if (std::find(picked.begin(), picked.end(), j) == picked.end()) picked.push_back(j);
        }
        for (int j : picked) {
            t.r.push_back(i);
            t.c.push_back(j);
            t.v.push_back(normal(gen));
        }
    }
    return t;
}

Triples diagonal(int n, double base, double spread, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Triples t{n, n, {}, {}, {}};
    for (int i = 0; i < n; ++i) {
        t.r.push_back(i);
        t.c.push_back(i);
        t.v.push_back(base + spread * u(gen));
    }
    return t;
}

Triples onesRow(int n) {
    Triples t{1, n, {}, {}, {}};
    for (int j = 0; j < n; ++j) {
        t.r.push_back(0);
        t.c.push_back(j);
        t.v.push_back(1.0);
    }
    return t;
}

trelm::MatrixPtr toMatrix(const Triples& t) {
    auto m = std::make_shared<trelm::sparse::VecCSC<double>>();
    m->setFromTriplets(t.r, t.c, t.v);
    m->growRows(t.rows);
    m->growCols(t.cols);
    return m;
}

EigenSparse toEigen(const Triples& t) {
    std::vector<Eigen::Triplet<double>> e;
    for (std::size_t k = 0; k < t.v.size(); ++k) e.emplace_back(t.r[k], t.c[k], t.v[k]);
    EigenSparse m(t.rows, t.cols);
    m.setFromTriplets(e.begin(), e.end());
    return m;
}

struct Block {
    int n = 0;
    Triples P;
    std::vector<Triples> E;
    trelm::MatrixPtr pMatrix;
    std::vector<trelm::MatrixPtr> couplings;
    int rows() const {
        int m = 0;
        for (const Triples& e : E) m += e.rows;
        return m;
    }
};

Block makeBlock(int family, int n) {
    std::mt19937 gen(1000u * static_cast<unsigned>(family) + static_cast<unsigned>(n));
    Block b;
    b.n = n;
    b.P = Triples{n, n, {}, {}, {}};
    switch (family) {
        case 0:  // lasso
            b.E = {sparseRows(gen, n / 2, n, 30), diagonal(n, 1.0, 0.0, gen), diagonal(n, 1.0, 0.0, gen)};
            break;
        case 1:  // huber
            b.E = {sparseRows(gen, 2 * n, n, 30)};
            b.E.push_back(b.E[0]);
            break;
        case 2:  // svm
            b.P = diagonal(n, 1.0, 0.0, gen);
            b.E = {sparseRows(gen, n, n, 30)};
            break;
        default:  // portfolio
            b.P = diagonal(n, 0.0, 5.0, gen);
            b.E = {sparseRows(gen, n / 20, n, 30), onesRow(n), diagonal(n, 1.0, 0.0, gen)};
            break;
    }
    b.pMatrix = b.P.v.empty() ? trelm::MatrixPtr(std::make_shared<trelm::ZeroMat>(n, n)) : toMatrix(b.P);
    for (const Triples& e : b.E) b.couplings.push_back(toMatrix(e));
    return b;
}

const Block& blockOf(int family, int n) {
    static std::map<std::pair<int, int>, Block> cache;
    const auto key = std::make_pair(family, n);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, makeBlock(family, n)).first;
    return it->second;
}

std::vector<double> randomVector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v) x = u(gen);
    return v;
}

int formOf(const QP::LinSolver& s) {
    if (dynamic_cast<const QP::DenseDirectSolver*>(&s)) return 0;
    if (dynamic_cast<const QP::SparseDirectSolver*>(&s)) return 1;
    if (dynamic_cast<const QP::KktDirectSolver*>(&s)) return 2;
    return 3;
}

// The matrix the chosen form factorises, built independently with Eigen
// (upper triangle): H = P + shift I + sum rho E^T E, or the quasi-definite K.
EigenSparse formMatrix(const Block& b, int form, double rho) {
    const double shift = 1e-6;
    if (form == 2) {
        const int N = b.n + b.rows();
        std::vector<Eigen::Triplet<double>> t;
        for (std::size_t k = 0; k < b.P.v.size(); ++k)
            if (b.P.r[k] <= b.P.c[k]) t.emplace_back(b.P.r[k], b.P.c[k], b.P.v[k]);
        for (int i = 0; i < b.n; ++i) t.emplace_back(i, i, shift);
        int offset = b.n;
        for (const Triples& e : b.E) {
            for (std::size_t k = 0; k < e.v.size(); ++k) t.emplace_back(e.c[k], offset + e.r[k], e.v[k]);
            for (int i = 0; i < e.rows; ++i) t.emplace_back(offset + i, offset + i, -1.0 / rho);
            offset += e.rows;
        }
        EigenSparse K(N, N);
        K.setFromTriplets(t.begin(), t.end());
        return K;
    }
    EigenSparse H = toEigen(b.P);
    for (const Triples& e : b.E) {
        const EigenSparse E = toEigen(e);
        H += rho * EigenSparse(E.transpose() * E);
    }
    EigenSparse I(b.n, b.n);
    I.setIdentity();
    H += shift * I;
    return H.triangularView<Eigen::Upper>();
}

// The set-up loop of the Setup benchmarks: the block's solver made afresh
// per run (under a call limit of `callSeconds` where that is positive), with
// the process's peak memory before and after the last run.
struct TimedSetup {
    QP::LinSolverPtr solver;
    double peak = 0.0, before = 0.0;
};

TimedSetup timedSetup(benchmark::State& state, const Block& b, double callSeconds) {
    TimedSetup t;
    for (auto _ : state) {
        t.solver.reset();
        resetPeakMemory();
        t.before = peakMemoryBytes();
        std::optional<kp::CallDeadline> limit;
        if (callSeconds > 0.0) limit.emplace(callSeconds);
        t.solver = QP::makeLinSolver(0, b.pMatrix, nullptr, true, b.couplings, false);
        t.peak = peakMemoryBytes();
    }
    return t;
}

void Setup(benchmark::State& state) {
    const Block& b = blockOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const TimedSetup t = timedSetup(state, b, 0.0);
    const QP::LinSolverPtr& s = t.solver;
    const double peak = t.peak, before = t.before;
    const QP::FillPrediction fill = QP::predictFill(*b.pMatrix, b.couplings);
    state.counters["form"] = formOf(*s);
    state.counters["normal_L"] = fill.normalEntries;
    state.counters["kkt_L"] = fill.kktEntries;
    state.counters["reduced_L"] = fill.reducedEntries;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["setup_MB"] = (peak - before) / 1e6;
    state.SetLabel(kFamilies[state.range(0)]);
}

void Iteration(benchmark::State& state) {
    const Block& b = blockOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    resetPeakMemory();
    const double before = peakMemoryBytes();
    QP::LinSolverPtr s = QP::makeLinSolver(0, b.pMatrix, nullptr, true, b.couplings, false);
    // Two right-hand sides a percent apart, taken in turn: each solve
    // starts from the last one's answer, as in the outer iteration, and
    // conjugate gradients have a residual to reduce every time.
    std::vector<double> r = randomVector(b.rows(), 3), r2 = r;
    for (double& v : r2) v *= 1.01;
    std::vector<double> x(static_cast<std::size_t>(b.n), 0.0);
    QP::SubSolverSettings settings;
    s->solveForPenalty(settings, 1.0, r.data(), x.data(), x.data());
    // Set-up, factor and first solve.
    state.counters["solver_MB"] = (peakMemoryBytes() - before) / 1e6;
    long turn = 0, steps = 0;
    auto* cg = dynamic_cast<QP::CGSolver*>(s.get());
    for (auto _ : state) {
        s->solveForPenalty(settings, 1.0, (++turn & 1) ? r2.data() : r.data(), x.data(), x.data());
        if (cg) steps += cg->lastIterations();
        benchmark::DoNotOptimize(x.data());
    }
    if (cg) state.counters["cg_steps"] = static_cast<double>(steps) / static_cast<double>(turn);
    state.counters["form"] = formOf(*s);
    state.SetLabel(kFamilies[state.range(0)]);
}

// The suite's main blocks (see the header): 0 huber_20000, 1 svm_49751.
Block suiteBlock(int which) {
    std::mt19937 gen(77u + static_cast<unsigned>(which));
    Block b;
    if (which == 0) {
        b.n = 20000;
        b.P = Triples{b.n, b.n, {}, {}, {}};
        const Triples a = sparseRows(gen, 40000, b.n, 30);
        Triples twice = a;
        twice.rows = 80000;
        for (std::size_t k = 0; k < a.v.size(); ++k) {
            twice.r.push_back(a.r[k] + 40000);
            twice.c.push_back(a.c[k]);
            twice.v.push_back(a.v[k]);
        }
        b.E = {twice};
    } else {
        const int m = 49751;
        b.n = 2 * m;
        b.P = diagonal(m, 1.0, 0.0, gen);
        b.P.rows = b.P.cols = b.n;
        Triples margin = sparseRows(gen, m, m, 30), bounds{m, b.n, {}, {}, {}};
        margin.cols = b.n;
        for (int i = 0; i < m; ++i) {
            margin.r.push_back(i);
            margin.c.push_back(m + i);
            margin.v.push_back(1.0);
            bounds.r.push_back(i);
            bounds.c.push_back(m + i);
            bounds.v.push_back(1.0);
        }
        b.E = {margin, bounds};
    }
    b.pMatrix = b.P.v.empty() ? trelm::MatrixPtr(std::make_shared<trelm::ZeroMat>(b.n, b.n)) : toMatrix(b.P);
    for (const Triples& e : b.E) b.couplings.push_back(toMatrix(e));
    return b;
}

void SetupSuite(benchmark::State& state) {
    static const Block blocks[] = {suiteBlock(0), suiteBlock(1)};
    const Block& b = blocks[state.range(0)];
    const TimedSetup t = timedSetup(state, b, 1000.0);
    const QP::LinSolverPtr& s = t.solver;
    const double peak = t.peak, before = t.before;
    const QP::FillPrediction fill = QP::predictFill(*b.pMatrix, b.couplings, QP::memoryLimit(), false, 1000.0);
    state.counters["form"] = formOf(*s);
    state.counters["kkt_L"] = fill.kktEntries;
    state.counters["kkt_flops"] = fill.kktFlops;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["setup_MB"] = (peak - before) / 1e6;
    state.SetLabel(state.range(0) == 0 ? "huber_20000" : "svm_49751");
}

// A CHOLMOD factor of an upper-triangle matrix held by Eigen: supernodal
// L L^T (positive definite), or simplicial L D L^T (quasi-definite).
class CholmodOf {
  public:
    CholmodOf(EigenSparse& A, bool quasiDefinite) {
        A.makeCompressed();
        cholmod_start(&c_);
        if (quasiDefinite) {
            c_.supernodal = CHOLMOD_SIMPLICIAL;
            c_.final_ll = 0;
        } else {
            c_.supernodal = CHOLMOD_SUPERNODAL;
        }
        std::fill(reinterpret_cast<char*>(&S_), reinterpret_cast<char*>(&S_) + sizeof(S_), 0);
        S_.nrow = S_.ncol = static_cast<std::size_t>(A.rows());
        S_.nzmax = static_cast<std::size_t>(A.nonZeros());
        S_.p = A.outerIndexPtr();
        S_.i = A.innerIndexPtr();
        S_.x = A.valuePtr();
        S_.stype = 1;
        S_.itype = CHOLMOD_INT;
        S_.xtype = CHOLMOD_REAL;
        S_.dtype = CHOLMOD_DOUBLE;
        S_.sorted = 1;
        S_.packed = 1;
        L_ = cholmod_analyze(&S_, &c_);
        B_ = cholmod_ones(S_.nrow, 1, CHOLMOD_REAL, &c_);
    }
    ~CholmodOf() {
        cholmod_free_dense(&X_, &c_);
        cholmod_free_dense(&Y_, &c_);
        cholmod_free_dense(&E_, &c_);
        cholmod_free_dense(&B_, &c_);
        cholmod_free_factor(&L_, &c_);
        cholmod_finish(&c_);
    }
    bool factorise() { return cholmod_factorize(&S_, L_, &c_) && c_.status == CHOLMOD_OK; }
    void solve() { cholmod_solve2(CHOLMOD_A, L_, B_, nullptr, &X_, nullptr, &Y_, &E_, &c_); }
    const double* solution() const { return static_cast<const double*>(X_->x); }
    double entries() const { return c_.lnz; }

  private:
    cholmod_common c_;
    cholmod_sparse S_;
    cholmod_factor* L_ = nullptr;
    cholmod_dense *B_ = nullptr, *X_ = nullptr, *Y_ = nullptr, *E_ = nullptr;
};

// The floor's factor: for the quasi-definite form Eigen's SimplicialLDLT
// (AMD) of K; for the dense and normal forms CHOLMOD's supernodal L L^T of
// H, which holds a near-full factor in dense blocks as the dense form does.
void IterationFloor(benchmark::State& state) {
    const Block& b = blockOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int form = 0;
    {
        const QP::LinSolverPtr chosen = QP::makeLinSolver(0, b.pMatrix, nullptr, true, b.couplings, false);
        form = formOf(*chosen);
    }
    std::vector<EigenSparse> E;
    for (const Triples& e : b.E) E.push_back(toEigen(e));
    Eigen::VectorXd x = Eigen::VectorXd::Random(b.n);
    std::vector<Eigen::VectorXd> y;
    for (const EigenSparse& e : E) y.push_back(Eigen::VectorXd::Random(e.rows()));
    Eigen::VectorXd g(b.n);
    auto products = [&] {
        g.setZero();
        for (std::size_t i = 0; i < E.size(); ++i) {
            y[i].noalias() = E[i] * x;
            g.noalias() += E[i].transpose() * y[i];
        }
        benchmark::DoNotOptimize(g.data());
    };
    if (form == 3) {
        // No direct factor fits: the floor is the products alone, a lower
        // bound for any solve.
        for (auto _ : state) products();
        state.counters["form"] = form;
        state.SetLabel(std::string(kFamilies[state.range(0)]) + " (products only)");
        return;
    }
    EigenSparse A = formMatrix(b, form, 1.0);
    std::unique_ptr<EigenLdlt> ldlt;
    std::unique_ptr<CholmodOf> llt;
    if (form == 2) {
        ldlt = std::make_unique<EigenLdlt>();
        ldlt->compute(A);
    } else {
        llt = std::make_unique<CholmodOf>(A, false);
        if (!llt->factorise()) {
            state.SkipWithError("CHOLMOD could not factorise H");
            return;
        }
    }
    const Eigen::VectorXd rhs = Eigen::VectorXd::Random(A.rows());
    for (auto _ : state) {
        products();
        if (ldlt) {
            Eigen::VectorXd sol = ldlt->solve(rhs);
            benchmark::DoNotOptimize(sol.data());
        } else {
            llt->solve();
            benchmark::DoNotOptimize(llt->solution());
        }
    }
    state.counters["form"] = form;
    state.counters["L"] = llt ? llt->entries() : static_cast<double>(ldlt->matrixL().nestedExpression().nonZeros());
    state.SetLabel(kFamilies[state.range(0)]);
}

void Factor(benchmark::State& state) {
    const Block& b = blockOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    QP::LinSolverPtr s = QP::makeLinSolver(0, b.pMatrix, nullptr, false, b.couplings, false);
    if (formOf(*s) == 3) {
        state.SkipWithError("conjugate gradients: nothing to factorise");
        return;
    }
    const std::vector<double> r = randomVector(b.rows(), 4);
    std::vector<double> x(static_cast<std::size_t>(b.n), 0.0);
    std::vector<double> rho(b.E.size(), 1.0);
    QP::SubSolverSettings settings;
    int flip = 0;
    for (auto _ : state) {
        for (double& p : rho) p = (flip & 1) ? 2.0 : 1.0;
        ++flip;
        s->solveForPenalties(settings, rho.data(), r.data(), x.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["form"] = formOf(*s);
    state.SetLabel(kFamilies[state.range(0)]);
}

void FactorFloor(benchmark::State& state) {
    const Block& b = blockOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int form = 0;
    {
        const QP::LinSolverPtr chosen = QP::makeLinSolver(0, b.pMatrix, nullptr, false, b.couplings, false);
        form = formOf(*chosen);
    }
    if (form == 3) {
        state.SkipWithError("no direct factor fits: nothing to factorise");
        return;
    }
    EigenSparse A = formMatrix(b, form, 1.0);
    CholmodOf f(A, form == 2);
    for (auto _ : state) {
        f.factorise();
        f.solve();
        benchmark::DoNotOptimize(f.solution());
    }
    state.counters["form"] = form;
    state.counters["L"] = f.entries();
    state.SetLabel(kFamilies[state.range(0)]);
}

// Dense Cholesky and one pair of triangular solves of order n, with the
// OpenBLAS thread count given (1, or every core).
void BlasThreads(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int threads = state.range(1) == 0 ? 1 : static_cast<int>(std::thread::hardware_concurrency());
    std::vector<double> A(static_cast<std::size_t>(n) * n), F(A.size());
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) A[i + static_cast<std::size_t>(j) * n] = (i == j ? n : 0.0) + 0.01 * u(gen);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < j; ++i) A[j + static_cast<std::size_t>(i) * n] = A[i + static_cast<std::size_t>(j) * n];
    const int before = openblas_get_num_threads();
    openblas_set_num_threads(threads);
    for (auto _ : state) {
        F = A;
        int info = 0, order = n;
        dpotrf_("U", &order, F.data(), &order, &info);
        benchmark::DoNotOptimize(F.data());
    }
    openblas_set_num_threads(before);
    state.counters["flops"] = static_cast<double>(n) * n * n / 3.0;
    state.counters["threads"] = threads;
}

void familyArgs(benchmark::internal::Benchmark* b) {
    for (int n : {10000, 100000})
        for (int f = 0; f < 4; ++f) b->Args({f, n});
}

}  // namespace

BENCHMARK(Setup)->Apply(familyArgs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SetupSuite)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Iteration)->Apply(familyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(IterationFloor)->Apply(familyArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(Factor)->Apply(familyArgs)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(FactorFloor)->Apply(familyArgs)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BlasThreads)
    ->ArgsProduct({{50, 100, 200, 400, 800, 1600}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
