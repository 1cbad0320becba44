// Iterations of the decomposition solver on a linear support vector
// machine as a caller states it,
//
//     minimise  sum(maximum(1 - y .* (A w), 0)) + (lambda / 2) sum(square(w)),
//
// with A dense (samples x features), labels y = sign(A w0 + noise) for a
// random w0 and about one label in ten flipped by the noise, lambda = 1.
// The counters give the status, the iterations and the objective at the
// point read back, at the library's default tolerances, with at most
// 5,000 iterations.
// Baseline in the same run: the plain products A w and A' v (Eigen), once
// per iteration the solve took, the least work a first-order method does
// on the same data; the ratio counter is the solve's CPU time over it.
//
// Args: samples, features.
#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <random>
#include <vector>

#include "Sdk/zorv.h"

namespace {

constexpr int32_t kFunSum = 111, kFunSquare = 109, kFunMaximum = 201;
// The iteration limit the solves run under.
constexpr int32_t kIterationLimit = 5000;

struct SvmData {
    int m = 0, n = 0;
    std::vector<double> b;  // row i: y_i times row i of A, row-major
};

SvmData svmData(int m, int n) {
    SvmData d;
    d.m = m;
    d.n = n;
    std::mt19937 gen(23);
    std::normal_distribution<double> g;
    std::vector<double> w0(static_cast<size_t>(n));
    for (double& v : w0) v = g(gen) / std::sqrt(static_cast<double>(n));
    d.b.resize(static_cast<size_t>(m) * n);
    for (int i = 0; i < m; ++i) {
        double score = 0.0;
        double* row = d.b.data() + static_cast<size_t>(i) * n;
        for (int j = 0; j < n; ++j) {
            row[j] = g(gen);
            score += row[j] * w0[static_cast<size_t>(j)];
        }
        const double label = score + 0.15 * g(gen) >= 0.0 ? 1.0 : -1.0;
        for (int j = 0; j < n; ++j) row[j] *= label;
    }
    return d;
}

ApiModel* buildSvm(const SvmData& d, double lambda) {
    ApiModel* m = nullptr;
    zorv_create(&m, "svm", nullptr, nullptr);
    zorv_set_int_opt(m, "solver_verbosity_level", 3);
    zorv_set_int_opt(m, "zorv_max_iteration", kIterationLimit);
    const int32_t vn[] = {d.n}, bmn[] = {d.m, d.n}, none[1] = {0};
    const double one = 1.0, zero = 0.0, half = 0.5 * lambda;
    int32_t w = -1, b = -1, bw = -1, c1 = -1, margin = -1, c0 = -1, hinge = -1, loss = -1, sq = -1, s = -1, ch = -1,
            reg = -1, obj = -1;
    zorv_add_var(m, 1, vn, "w", 0, &w);
    zorv_add_dense(m, 2, bmn, d.b.data(), &b);
    zorv_add_expr_matmul(m, b, ZORV_KIND_D, w, ZORV_KIND_V, &bw);
    zorv_add_dense(m, 0, none, &one, &c1);
    zorv_add_expr_sub(m, c1, ZORV_KIND_D, bw, ZORV_KIND_E, &margin);
    zorv_add_dense(m, 0, none, &zero, &c0);
    zorv_add_binary_fun(m, kFunMaximum, margin, ZORV_KIND_E, c0, ZORV_KIND_D, &hinge);
    zorv_add_unary_fun(m, kFunSum, hinge, ZORV_KIND_E, &loss);
    zorv_add_unary_fun(m, kFunSquare, w, ZORV_KIND_V, &sq);
    zorv_add_unary_fun(m, kFunSum, sq, ZORV_KIND_E, &s);
    zorv_add_dense(m, 0, none, &half, &ch);
    zorv_add_expr_mul(m, ch, ZORV_KIND_D, s, ZORV_KIND_E, &reg);
    zorv_add_expr_add(m, loss, ZORV_KIND_E, reg, ZORV_KIND_E, &obj);
    zorv_set_objective(m, obj);
    return m;
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The products A w and A' v, `times` times each.
double baselineSeconds(const SvmData& d, int times) {
    Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> a(d.b.data(), d.m, d.n);
    Eigen::VectorXd w = Eigen::VectorXd::Ones(d.n), v = Eigen::VectorXd::Ones(d.m);
    const double c0 = cpuSeconds();
    for (int k = 0; k < times; ++k) {
        v = a * w;
        w = a.transpose() * v / static_cast<double>(d.m);
        benchmark::DoNotOptimize(w.data());
    }
    return cpuSeconds() - c0;
}

void BM_LinearSvmHinge(benchmark::State& state) {
    const SvmData d = svmData(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    int32_t status = -1, iterations = 0, code = -1;
    double objective = 0.0, solveCpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ApiModel* m = buildSvm(d, 1.0);
        ProblemCtx* ctx = nullptr;
        zorv_create_problem_ctx(&ctx);
        const char* message = nullptr;
        state.ResumeTiming();
        const double c0 = cpuSeconds();
        code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
        solveCpu = cpuSeconds() - c0;
        state.PauseTiming();
        zorv_get_int_attr(m, "status", &status);
        zorv_get_int_attr(m, "numiters", &iterations);
        zorv_get_double_attr(m, "objval", &objective);
        zorv_destroy_problem_ctx(ctx);
        zorv_destroy(m);
        state.ResumeTiming();
    }
    const double baseline = baselineSeconds(d, std::max(iterations, 1));
    state.counters["code"] = code;
    state.counters["status"] = status;
    state.counters["iterations"] = iterations;
    state.counters["objective"] = objective;
    state.counters["solve_cpu_s"] = solveCpu;
    state.counters["baseline_cpu_s"] = baseline;
    state.counters["ratio"] = baseline > 0.0 ? solveCpu / baseline : 0.0;
}

BENCHMARK(BM_LinearSvmHinge)->Args({500, 50})->Args({5000, 200})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
