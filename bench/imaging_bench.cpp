// Imaging models through the exports against plain first-order methods
// written here, on the same data, in the same run:
//   - TV denoising 1/2 |X - Y|^2 + lambda tv2d(X, p), p = 2 (isotropic) and
//     p = 1 (anisotropic): zorv_optimize against projected gradient on the
//     dual of the denoising problem;
//   - deconvolution 1/2 |conv2d(X, K, "same") - B|^2 + lambda tv2d(X, 2)
//     with a 3 x 3 blur: zorv_optimize against accelerated proximal
//     gradient whose proximal step is the warm-started dual gradient.
// Both sides stop once their objective is within 1e-4 relative of a
// reference optimum (the accelerated dual or proximal-gradient method of
// this file run to a relative gap or change of 1e-9, outside the timing);
// the baselines check that every few iterations, zorv by its termination
// options.  Counters: rel_error (objective against the reference),
// iterations, peak_rss_mb (whole process, so run one size per process to
// read it for that size).  Lengths are plain square roots on both sides
// (std::hypot would cost the baseline a factor of several).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "Sdk/zorv.h"

namespace {

using Image = std::vector<double>;  // row-major side x side

constexpr int32_t kFunSquare = 109;
constexpr int32_t kFunSum = 111;
constexpr int32_t kFunConv2dSame = 210;
constexpr int32_t kFunTV2D = 223;
constexpr double kTarget = 1e-4;
const Image kBlur = {0, 0.1, 0, 0.1, 0.6, 0.1, 0, 0.1, 0};

Image noisyBlocks(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.2);
    Image y(std::size_t(n) * n);
    const int block = std::max(1, n / 8);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) y[std::size_t(i) * n + j] = ((i / block + j / block) % 2) + noise(rng);
    return y;
}

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// ---- the plain methods ----

double tvValue(const Image& x, int n, int p) {
    double s = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const std::size_t k = std::size_t(i) * n + j;
            if (p == 1) {
                if (j + 1 < n) s += std::fabs(x[k + 1] - x[k]);
                if (i + 1 < n) s += std::fabs(x[k + n] - x[k]);
            } else if (i + 1 < n && j + 1 < n) {
                const double a = x[k + 1] - x[k], b = x[k + n] - x[k];
                s += std::sqrt(a * a + b * b);
            }
        }
    return s;
}

double denoiseObjective(const Image& x, const Image& y, int n, int p, double lambda) {
    double s = 0;
    for (std::size_t k = 0; k < x.size(); ++k) s += 0.5 * (x[k] - y[k]) * (x[k] - y[k]);
    return s + lambda * tvValue(x, n, p);
}

// The dual of the denoising problem: one value per horizontal (h) and per
// vertical (v) difference, zero where tv2d has no term; x = y - D^T (h, v).
struct DualTv {
    int n, p;
    Image h, v, x;
    DualTv(int n, int p) : n(n), p(p), h(std::size_t(n) * n, 0.0), v(h), x(h) {}

    void primal(const Image& y, const Image& ph, const Image& pv) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const std::size_t k = std::size_t(i) * n + j;
                double e = y[k] + ph[k] + pv[k];
                if (j > 0) e -= ph[k - 1];
                if (i > 0) e -= pv[k - n];
                x[k] = e;
            }
    }
    // (h, v) := projection of (qh, qv) + D x / 8, x = x(q).
    void step(const Image& qh, const Image& qv, double lambda) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const std::size_t k = std::size_t(i) * n + j;
                const bool right = j + 1 < n, down = i + 1 < n;
                double a = right ? qh[k] + (x[k + 1] - x[k]) / 8 : 0;
                double b = down ? qv[k] + (x[k + n] - x[k]) / 8 : 0;
                if (p == 1) {
                    a = std::clamp(a, -lambda, lambda);
                    b = std::clamp(b, -lambda, lambda);
                } else if (!right || !down) {
                    a = b = 0;
                } else {
                    const double r = std::sqrt(a * a + b * b);
                    if (r > lambda) {
                        a *= lambda / r;
                        b *= lambda / r;
                    }
                }
                h[k] = a;
                v[k] = b;
            }
    }
    double gap(double lambda) const {
        double dot = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const std::size_t k = std::size_t(i) * n + j;
                if (j + 1 < n) dot += h[k] * (x[k + 1] - x[k]);
                if (i + 1 < n) dot += v[k] * (x[k + n] - x[k]);
            }
        return lambda * tvValue(x, n, p) - dot;
    }
};

// Plain projected gradient on the dual until the objective is within the
// target of `optimum`; x ends as the primal point.  Returns the iterations.
int dualGradient(DualTv& d, const Image& y, double lambda, double optimum) {
    int it = 0;
    for (;; ++it) {
        d.primal(y, d.h, d.v);
        if (it % 5 == 0 && denoiseObjective(d.x, y, d.n, d.p, lambda) <= optimum * (1 + kTarget)) return it;
        const Image h = d.h, v = d.v;
        d.step(h, v, lambda);
    }
}

// Accelerated projected gradient on the dual with restart, until the gap
// is below tol (1 + objective) or maxIter; for the references and as the
// proximal step of the deconvolution.
void acceleratedDual(DualTv& d, const Image& y, double lambda, double tol, int maxIter) {
    Image qh = d.h, qv = d.v, oh, ov;
    double t = 1;
    for (int it = 0; it < maxIter; ++it) {
        if (it % 10 == 0) {
            d.primal(y, d.h, d.v);
            if (d.gap(lambda) <= tol * (1 + denoiseObjective(d.x, y, d.n, d.p, lambda))) return;
        }
        oh = d.h;
        ov = d.v;
        d.primal(y, qh, qv);
        d.step(qh, qv, lambda);
        double turn = 0;
        for (std::size_t k = 0; k < qh.size(); ++k)
            turn += (qh[k] - d.h[k]) * (d.h[k] - oh[k]) + (qv[k] - d.v[k]) * (d.v[k] - ov[k]);
        const double tNext = turn > 0 ? 1.0 : 0.5 * (1 + std::sqrt(1 + 4 * t * t));
        const double beta = turn > 0 ? 0.0 : (t - 1) / tNext;
        for (std::size_t k = 0; k < qh.size(); ++k) {
            qh[k] = d.h[k] + beta * (d.h[k] - oh[k]);
            qv[k] = d.v[k] + beta * (d.v[k] - ov[k]);
        }
        t = tNext;
    }
    d.primal(y, d.h, d.v);
}

Image convSame(const Image& x, int n, bool adjoint) {
    Image out(x.size(), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    const double kv = kBlur[std::size_t(a) * 3 + b];
                    const int si = i + 1 - a, sj = j + 1 - b;
                    if (kv == 0 || si < 0 || si >= n || sj < 0 || sj >= n) continue;
                    const std::size_t o = std::size_t(i) * n + j, s = std::size_t(si) * n + sj;
                    if (adjoint)
                        out[s] += x[o] * kv;
                    else
                        out[o] += x[s] * kv;
                }
    return out;
}

double deconvObjective(const Image& x, const Image& b, int n, double lambda) {
    const Image ax = convSame(x, n, false);
    double s = 0;
    for (std::size_t k = 0; k < ax.size(); ++k) s += 0.5 * (ax[k] - b[k]) * (ax[k] - b[k]);
    return s + lambda * tvValue(x, n, 2);
}

// Accelerated proximal gradient (step 1: the blur's entries sum to 1), the
// proximal step warm-started; stops at `optimum` within the target, or
// when the iterate moves less than `still` (the reference run).
int proximalGradient(const Image& b, int n, double lambda, double optimum, double innerTol, double still,
                     Image& x) {
    DualTv d(n, 2);
    x.assign(b.size(), 0.0);
    Image z = x;
    double t = 1, last = INFINITY;
    for (int it = 1; it < 1000000; ++it) {
        Image g = convSame(z, n, false);
        for (std::size_t k = 0; k < g.size(); ++k) g[k] -= b[k];
        const Image grad = convSame(g, n, true);
        for (std::size_t k = 0; k < z.size(); ++k) z[k] -= grad[k];
        acceleratedDual(d, z, lambda, innerTol, 200);
        const double f = deconvObjective(d.x, b, n, lambda);
        double move = 0;
        for (std::size_t k = 0; k < x.size(); ++k) move = std::max(move, std::fabs(d.x[k] - x[k]));
        const double tNext = f > last ? 1.0 : 0.5 * (1 + std::sqrt(1 + 4 * t * t));
        const double beta = f > last ? 0.0 : (t - 1) / tNext;
        for (std::size_t k = 0; k < z.size(); ++k) z[k] = d.x[k] + beta * (d.x[k] - x[k]);
        x = d.x;
        t = tNext;
        last = f;
        if (f <= optimum * (1 + kTarget) || move < still) return it;
    }
    return -1;
}

// ---- references (cached per size and order) ----

struct Data {
    Image y;
    double lambda, optimum;
};

const Data& denoiseData(int n, int p) {
    static std::map<std::pair<int, int>, Data> cache;
    auto it = cache.find({n, p});
    if (it != cache.end()) return it->second;
    Data d{noisyBlocks(n, 3), 0.15, 0};
    DualTv dual(n, p);
    acceleratedDual(dual, d.y, d.lambda, 1e-9, 1000000);
    d.optimum = denoiseObjective(dual.x, d.y, n, p, d.lambda);
    return cache[{n, p}] = d;
}

const Data& deconvData(int n) {
    static std::map<int, Data> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    Data d{convSame(noisyBlocks(n, 4), n, false), 0.02, 0};
    Image x;
    proximalGradient(d.y, n, d.lambda, 0, 1e-11, 1e-9, x);
    d.optimum = deconvObjective(x, d.y, n, d.lambda);
    return cache[n] = d;
}

// ---- zorv through the exports ----

struct ZorvRun {
    int32_t code = -1;
    int32_t iterations = 0;
    Image x;
};

int32_t scalar(ApiModel* m, double v) {
    int32_t r = -1;
    zorv_add_dense(m, 0, nullptr, &v, &r);
    return r;
}

int32_t binary(ApiModel* m, int32_t (*fn)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*), int32_t a,
               int32_t ka, int32_t b, int32_t kb) {
    int32_t r = -1;
    fn(m, a, ka, b, kb, &r);
    return r;
}

// 0.5 sum(square(e - target)) + lambda tv2d(x, p), deblurring when asked.
ZorvRun solveWithZorv(int n, int p, const Image& target, double lambda, bool blur, double eps) {
    ZorvRun run;
    ApiModel* m = nullptr;
    ProblemCtx* ctx = nullptr;
    zorv_create(&m, nullptr, nullptr, nullptr);
    zorv_create_problem_ctx(&ctx);
    zorv_set_int_opt(m, "solver_verbosity_level", 3);
    zorv_set_int_opt(m, "zorv_max_iteration", 100000);
    zorv_set_double_opt(m, "termination_absolute_error_threshold", eps);
    zorv_set_double_opt(m, "termination_relative_error_threshold", eps);
    const int32_t dims[2] = {n, n};
    int32_t x = -1, t = -1, y = -1, k = -1, e = -1, sq = -1, total = -1, tv = -1;
    zorv_add_var(m, 2, dims, nullptr, 0, &x);
    zorv_add_dense(m, 2, dims, target.data(), &t);
    int32_t data = x, kind = ZORV_KIND_V;
    if (blur) {
        const int32_t kd[2] = {3, 3};
        zorv_add_dense(m, 2, kd, kBlur.data(), &k);
        zorv_add_binary_fun(m, kFunConv2dSame, x, ZORV_KIND_V, k, ZORV_KIND_D, &data);
        kind = ZORV_KIND_E;
    }
    y = binary(m, zorv_add_expr_sub, data, kind, t, ZORV_KIND_D);
    zorv_add_unary_fun(m, kFunSquare, y, ZORV_KIND_E, &sq);
    zorv_add_unary_fun(m, kFunSum, sq, ZORV_KIND_E, &total);
    e = binary(m, zorv_add_expr_mul, scalar(m, 0.5), ZORV_KIND_D, total, ZORV_KIND_E);
    zorv_add_binary_fun(m, kFunTV2D, x, ZORV_KIND_V, scalar(m, p), ZORV_KIND_D, &tv);
    tv = binary(m, zorv_add_expr_mul, scalar(m, lambda), ZORV_KIND_D, tv, ZORV_KIND_E);
    zorv_set_objective(m, binary(m, zorv_add_expr_add, e, ZORV_KIND_E, tv, ZORV_KIND_E));
    const char* message = nullptr;
    run.code = zorv_optimize(m, ctx, nullptr, nullptr, &message);
    zorv_get_int_attr(m, "numiters", &run.iterations);
    run.x.assign(std::size_t(n) * n, NAN);
    zorv_get_var_solution(m, x, run.x.data());
    zorv_destroy_problem_ctx(ctx);
    zorv_destroy(m);
    return run;
}

// Termination options that reach the target objective accuracy.
constexpr double kZorvEps = 1e-5;

void BM_DenoiseZorv(benchmark::State& state) {
    const int n = int(state.range(0)), p = int(state.range(1));
    const Data& d = denoiseData(n, p);
    ZorvRun run;
    for (auto _ : state) run = solveWithZorv(n, p, d.y, d.lambda, false, kZorvEps);
    if (run.code != 0) state.SkipWithError("zorv_optimize failed");
    state.counters["rel_error"] = (denoiseObjective(run.x, d.y, n, p, d.lambda) - d.optimum) / d.optimum;
    state.counters["iterations"] = run.iterations;
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_DenoiseBaselineDualGradient(benchmark::State& state) {
    const int n = int(state.range(0)), p = int(state.range(1));
    const Data& d = denoiseData(n, p);
    int iterations = 0;
    Image x;
    for (auto _ : state) {
        DualTv dual(n, p);
        iterations = dualGradient(dual, d.y, d.lambda, d.optimum);
        x = dual.x;
    }
    state.counters["rel_error"] = (denoiseObjective(x, d.y, n, p, d.lambda) - d.optimum) / d.optimum;
    state.counters["iterations"] = iterations;
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_DeconvZorv(benchmark::State& state) {
    const int n = int(state.range(0));
    const Data& d = deconvData(n);
    ZorvRun run;
    for (auto _ : state) run = solveWithZorv(n, 2, d.y, d.lambda, true, kZorvEps);
    if (run.code != 0) state.SkipWithError("zorv_optimize failed");
    state.counters["rel_error"] = (deconvObjective(run.x, d.y, n, d.lambda) - d.optimum) / d.optimum;
    state.counters["iterations"] = run.iterations;
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_DeconvBaselineProximalGradient(benchmark::State& state) {
    const int n = int(state.range(0));
    const Data& d = deconvData(n);
    Image x;
    int iterations = 0;
    for (auto _ : state) iterations = proximalGradient(d.y, n, d.lambda, d.optimum, 1e-6, 0, x);
    state.counters["rel_error"] = (deconvObjective(x, d.y, n, d.lambda) - d.optimum) / d.optimum;
    state.counters["iterations"] = iterations;
    state.counters["peak_rss_mb"] = peakRssMb();
}

// Denoising at 64 to 1024 pixels a side (1024 takes minutes, its reference
// included: select sizes with --benchmark_filter and run 1024 in a process
// of its own to read its peak memory).
void denoiseSizes(benchmark::internal::Benchmark* b) {
    for (int n : {64, 128, 256, 1024})
        for (int p : {2, 1}) b->Args({n, p});
}

}  // namespace

BENCHMARK(BM_DenoiseZorv)->Apply(denoiseSizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DenoiseBaselineDualGradient)->Apply(denoiseSizes)->Unit(benchmark::kMillisecond)->Iterations(1);
// The deconvolution's data term keeps the blur as an operator, so 256 runs
// in memory of the order of the image.
BENCHMARK(BM_DeconvZorv)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DeconvBaselineProximalGradient)->Arg(32)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
