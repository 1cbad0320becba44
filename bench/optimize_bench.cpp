// zorv_optimize end to end on a random sparse LP and a random QP of 10^3
// and 10^4 variables, split into the time before the iterations (reading
// the model, building and checking the problem, the raw model, presolve)
// and the time the solver reports for its iterations.  Baseline in the same
// run: the plain Eigen sparse products A x and A' y, once per iteration the
// solve took, the least work any first-order method on the same data does.
//
// LP:  minimise c'x  s.t.  A x >= b, x >= 0, with A sparse and positive
//      (m = n / 10 rows, 5 entries per row), b and c positive, so the model
//      is feasible and bounded.
// QP:  minimise 0.5 x'x + c'x  s.t.  A x <= b with the same kind of A.
//
// Besides: the return time of a call under a time limit on a dense lasso,
// beside a single read of its dense constant.
#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <Eigen/Sparse>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "Sdk/zorv.h"

namespace {

struct SparseData {
    int n = 0, m = 0;
    std::vector<int64_t> at;  // row-major linear indices into m x n
    std::vector<double> values, b, c;
    Eigen::SparseMatrix<double> a;
};

SparseData randomData(int n, unsigned seed) {
    SparseData d;
    d.n = n;
    d.m = n / 10;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0.1, 1.0);
    std::uniform_int_distribution<int> col(0, n - 1);
    std::vector<Eigen::Triplet<double>> t;
    for (int r = 0; r < d.m; ++r) {
        std::vector<int> cols;
        while (cols.size() < 5) {
            const int k = col(rng);
            bool seen = false;
            for (int e : cols) seen = seen || e == k;
            if (!seen) cols.push_back(k);
        }
        std::sort(cols.begin(), cols.end());
        for (int k : cols) {
            const double v = pos(rng);
            d.at.push_back(static_cast<int64_t>(r) * n + k);
            d.values.push_back(v);
            t.emplace_back(r, k, v);
        }
        d.b.push_back(pos(rng));
    }
    for (int k = 0; k < n; ++k) d.c.push_back(pos(rng));
    d.a.resize(d.m, d.n);
    d.a.setFromTriplets(t.begin(), t.end());
    return d;
}

ApiModel* buildModel(const SparseData& d, bool quadratic) {
    ApiModel* m = nullptr;
    zorv_create(&m, "bench", nullptr, nullptr);
    zorv_set_int_opt(m, "solver_verbosity_level", 3);
    zorv_set_int_opt(m, "zorv_max_iteration", 2000);
    const int32_t vn[] = {d.n}, vm[] = {d.m}, amn[] = {d.m, d.n};
    int32_t x = -1, a = -1, b = -1, c = -1, ax = -1, cx = -1, obj = -1, k = -1;
    zorv_add_var(m, 1, vn, "x", 0, &x);
    zorv_add_sparse(m, 2, amn, static_cast<int64_t>(d.at.size()), d.at.data(), d.values.data(), &a);
    zorv_add_dense(m, 1, vm, d.b.data(), &b);
    zorv_add_dense(m, 1, vn, d.c.data(), &c);
    zorv_add_expr_matmul(m, a, ZORV_KIND_S, x, ZORV_KIND_V, &ax);
    zorv_add_expr_matmul(m, c, ZORV_KIND_D, x, ZORV_KIND_V, &cx);
    obj = cx;
    if (quadratic) {
        const int32_t none[1] = {0};
        const double half = 0.5;
        int32_t xt = -1, xx = -1, h = -1, hxx = -1;
        zorv_add_expr_trans(m, x, ZORV_KIND_V, &xt);
        zorv_add_expr_matmul(m, xt, ZORV_KIND_E, x, ZORV_KIND_V, &xx);
        zorv_add_dense(m, 0, none, &half, &h);
        zorv_add_expr_mul(m, h, ZORV_KIND_D, xx, ZORV_KIND_E, &hxx);
        zorv_add_expr_add(m, hxx, ZORV_KIND_E, cx, ZORV_KIND_E, &obj);
        zorv_add_constr(m, ax, ZORV_KIND_E, ZORV_LE, b, ZORV_KIND_D, &k);
    } else {
        const std::vector<double> zeros(static_cast<size_t>(d.n), 0.0);
        int32_t z = -1;
        zorv_add_dense(m, 1, vn, zeros.data(), &z);
        zorv_add_constr(m, ax, ZORV_KIND_E, ZORV_GE, b, ZORV_KIND_D, &k);
        zorv_add_constr(m, x, ZORV_KIND_V, ZORV_GE, z, ZORV_KIND_D, &k);
    }
    zorv_set_objective(m, obj);
    return m;
}

// One zorv_optimize per benchmark iteration; counters: seconds before the
// iterations, seconds of the iterations, iteration count, status.
void runOptimize(benchmark::State& state, bool quadratic) {
    const SparseData d = randomData(static_cast<int>(state.range(0)), 2026);
    double before = 0.0, iterating = 0.0;
    int32_t iterations = 0, status = -1, code = -1;
    for (auto _ : state) {
        state.PauseTiming();
        ApiModel* m = buildModel(d, quadratic);
        ProblemCtx* ctx = nullptr;
        zorv_create_problem_ctx(&ctx);
        const char* message = nullptr;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
        const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        double solver = 0.0;
        zorv_get_double_attr(m, "solvertime", &solver);
        zorv_get_int_attr(m, "numiters", &iterations);
        zorv_get_int_attr(m, "status", &status);
        before += total - solver;
        iterating += solver;
        zorv_destroy_problem_ctx(ctx);
        zorv_destroy(m);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["build_presolve_s"] = before / runs;
    state.counters["iterate_s"] = iterating / runs;
    state.counters["iterations"] = iterations;
    state.counters["status"] = status;
    state.counters["code"] = code;
}

void BM_OptimizeLP(benchmark::State& state) { runOptimize(state, false); }
void BM_OptimizeQP(benchmark::State& state) { runOptimize(state, true); }

// The baseline: `iterations` rounds of A x and A' y with Eigen.
void BM_EigenSparseProducts(benchmark::State& state) {
    const SparseData d = randomData(static_cast<int>(state.range(0)), 2026);
    const int rounds = static_cast<int>(state.range(1));
    Eigen::VectorXd x = Eigen::VectorXd::Ones(d.n), y = Eigen::VectorXd::Ones(d.m);
    for (auto _ : state) {
        for (int k = 0; k < rounds; ++k) {
            y.noalias() = d.a * x;
            x.noalias() = d.a.transpose() * y;
            x /= x.norm();
        }
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["rounds"] = rounds;
}

// The return time of a call under "solver_max_time_limit" L on a dense
// lasso min 0.5 sum((A x - b)^2) + 0.1 norm1(x), A dense 1000 x 5000: the
// call must return within 1.2 L + 0.2 s.  Counters: the limit, the largest
// wall seconds zorv_optimize took, that bound, the status (5: the limit
// ended the run), the iterations and whether the record holds values (a
// point of the iteration) or not (the limit came before the solver had one).
// Arg: L in milliseconds.
// Function ids of zorv_add_unary_fun: the sum of the elements, the 1-norm.
constexpr int32_t kFunSum = 111;
constexpr int32_t kFunNorm1 = 103;

struct DenseLasso {
    int m = 1000, n = 5000;
    std::vector<double> a, b;
};

const DenseLasso& denseLasso() {
    static const DenseLasso d = [] {
        DenseLasso l;
        std::mt19937 gen(11);
        std::normal_distribution<double> g;
        l.a.resize(static_cast<size_t>(l.m) * l.n);
        l.b.resize(static_cast<size_t>(l.m));
        for (double& v : l.a) v = g(gen);
        for (double& v : l.b) v = g(gen);
        return l;
    }();
    return d;
}

// The lasso min 0.5 sum((A x - b)^2) + 0.1 norm1(x) of x with n elements
// under "solver_max_time_limit" limit; addA adds the constant A (m x n)
// and gives its handle.
ApiModel* buildLasso(int32_t m0, int32_t n0, const std::vector<double>& rhs, double limit,
                     const std::function<void(ApiModel*, const int32_t*, int32_t*)>& addA) {
    ApiModel* m = nullptr;
    zorv_create(&m, "bench", nullptr, nullptr);
    zorv_set_int_opt(m, "solver_verbosity_level", 3);
    zorv_set_int_opt(m, "zorv_max_iteration", 1000000);
    zorv_set_double_opt(m, "solver_max_time_limit", limit);
    const int32_t vn[] = {n0}, vm[] = {m0}, amn[] = {m0, n0}, none[1] = {0};
    const double two = 2.0, half = 0.5, lambda = 0.1;
    int32_t x = -1, a = -1, b = -1, ax = -1, r = -1, c2 = -1, sq = -1, s = -1, ch = -1, fit = -1, n1 = -1, cl = -1,
            l1 = -1, obj = -1;
    zorv_add_var(m, 1, vn, "x", 0, &x);
    addA(m, amn, &a);
    zorv_add_dense(m, 1, vm, rhs.data(), &b);
    zorv_add_expr_matmul(m, a, ZORV_KIND_D, x, ZORV_KIND_V, &ax);
    zorv_add_expr_sub(m, ax, ZORV_KIND_E, b, ZORV_KIND_D, &r);
    zorv_add_dense(m, 0, none, &two, &c2);
    zorv_add_expr_pow(m, r, ZORV_KIND_E, c2, ZORV_KIND_D, &sq);
    zorv_add_unary_fun(m, kFunSum, sq, ZORV_KIND_E, &s);
    zorv_add_dense(m, 0, none, &half, &ch);
    zorv_add_expr_mul(m, ch, ZORV_KIND_D, s, ZORV_KIND_E, &fit);
    zorv_add_unary_fun(m, kFunNorm1, x, ZORV_KIND_V, &n1);
    zorv_add_dense(m, 0, none, &lambda, &cl);
    zorv_add_expr_mul(m, cl, ZORV_KIND_D, n1, ZORV_KIND_E, &l1);
    zorv_add_expr_add(m, fit, ZORV_KIND_E, l1, ZORV_KIND_E, &obj);
    zorv_set_objective(m, obj);
    return m;
}

ApiModel* buildDenseLasso(const DenseLasso& d, double limit) {
    return buildLasso(d.m, d.n, d.b, limit, [&d](ApiModel* m, const int32_t* amn, int32_t* a) {
        zorv_add_dense(m, 2, amn, d.a.data(), a);
    });
}

// Runs the calls of a limit benchmark, each on a model build() makes with
// n elements in x, and sets the counters: the limit, the largest wall
// seconds zorv_optimize took, the bound, the status, the iterations and
// whether the record holds values.
void runUnderLimit(benchmark::State& state, double limit, int32_t n, const std::function<ApiModel*()>& build) {
    double seconds = 0.0;
    int32_t status = -1, code = -1, iterations = 0, hasValues = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ApiModel* m = build();
        ProblemCtx* ctx = nullptr;
        zorv_create_problem_ctx(&ctx);
        const char* message = nullptr;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
        seconds = std::max(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        zorv_get_int_attr(m, "status", &status);
        zorv_get_int_attr(m, "numiters", &iterations);
        std::vector<double> x(static_cast<size_t>(n));
        // x, the model's only variable, has index 0.
        hasValues = zorv_get_var_solution(m, 0, x.data()) == 0 ? 1 : 0;
        zorv_destroy_problem_ctx(ctx);
        zorv_destroy(m);
        state.ResumeTiming();
    }
    state.counters["iterations"] = iterations;
    state.counters["values"] = hasValues;
    state.counters["limit_s"] = limit;
    state.counters["return_s"] = seconds;
    state.counters["bound_s"] = 1.2 * limit + 0.2;
    state.counters["status"] = status;
    state.counters["code"] = code;
}

void BM_DenseLassoUnderLimit(benchmark::State& state) {
    const DenseLasso& d = denseLasso();
    const double limit = static_cast<double>(state.range(0)) / 1000.0;
    runUnderLimit(state, limit, d.n, [&] { return buildDenseLasso(d, limit); });
}

// The same return time on a sparse lasso, A of 2000 x 2000 with three
// random entries a row, where the set-up's sparse factorisation (CHOLMOD,
// OpenMP regions) is a large part of the call.  Run it while the machine is
// busy (busy loops on every core) to see the bound hold under load.
// Arg: L in milliseconds.
struct SparseLasso {
    int m = 2000, n = 2000;
    std::vector<int64_t> indices;
    std::vector<double> values, b;
};

const SparseLasso& sparseLasso() {
    static const SparseLasso d = [] {
        SparseLasso l;
        std::mt19937 gen(17);
        std::normal_distribution<double> g;
        std::uniform_int_distribution<int> col(0, l.n - 1);
        for (int r = 0; r < l.m; ++r) {
            std::vector<int> cols;
            while (cols.size() < 3) {
                const int c = col(gen);
                if (std::find(cols.begin(), cols.end(), c) == cols.end()) cols.push_back(c);
            }
            for (int c : cols) {
                l.indices.push_back(static_cast<int64_t>(r) * l.n + c);
                l.values.push_back(g(gen));
            }
            l.b.push_back(g(gen));
        }
        return l;
    }();
    return d;
}

void BM_SparseLassoUnderLimit(benchmark::State& state) {
    const SparseLasso& d = sparseLasso();
    const double limit = static_cast<double>(state.range(0)) / 1000.0;
    runUnderLimit(state, limit, d.n, [&] {
        return buildLasso(d.m, d.n, d.b, limit, [&d](ApiModel* m, const int32_t* amn, int32_t* a) {
            zorv_add_sparse(m, 2, amn, static_cast<int64_t>(d.indices.size()), d.indices.data(), d.values.data(),
                            a);
        });
    });
}

// The baseline: reading the constant once, a copy of the row-major
// 1000 x 5000 array and its transposition into column-major order, the
// least any call does with it.
void BM_DenseConstantRead(benchmark::State& state) {
    const DenseLasso& d = denseLasso();
    for (auto _ : state) {
        std::vector<double> copy(d.a);
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> rowMajor(
            copy.data(), d.m, d.n);
        Eigen::MatrixXd columnMajor = rowMajor;
        benchmark::DoNotOptimize(columnMajor.data());
    }
}

BENCHMARK(BM_OptimizeLP)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OptimizeQP)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EigenSparseProducts)
    ->Args({1000, 1000})
    ->Args({10000, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DenseConstantRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SparseLassoUnderLimit)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DenseLassoUnderLimit)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
