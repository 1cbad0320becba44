// Total-variation proximity routines against plain baselines in the same run:
//   the order-1 taut string (TV1_directSolve) on 10^3 .. 10^6 samples of a
//     noisy piecewise-constant signal, against a plain copy loop (one memory
//     pass) and LAPACK's tridiagonal factor-and-solve (dpttrf/dpttrs) of the
//     same order, the cost of one unconstrained order-2 dual solve;
//   the linear fallback string, and the scan on a spiky signal that forces
//     restarts;
//   2-D TV on a 1000 x 1000 image: the primal-dual method per iteration and
//     proximal Dykstra (35 passes at most), against one row-and-column sweep
//     of line solves (the floor of any line-splitting method).
// Counter per_sample: CPU time per element (and per iteration or pass in 2-D).
//
// Each iteration of the 1-D benchmarks reads a different window of a long
// signal: repeating one short signal lets the branch predictor learn the
// scan's branch pattern, and the small sizes would then look several times
// faster than they are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/tv/TV1Routines.h"
#include "Model/ZORV/ProximalLib/tv/TV2Routines.h"

extern "C" {
void dpttrf_(const int* n, double* d, double* e, int* info);
void dpttrs_(const int* n, const int* nrhs, const double* d, const double* e, double* b,
             const int* ldb, int* info);
}

namespace {

// Steps every ~200 samples, plus unit noise.
std::vector<double> noisySteps(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> level(-5.0, 5.0);
    std::vector<double> v(n);
    double base = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 200 == 0) base = level(rng);
        v[i] = base + noise(rng);
    }
    return v;
}

std::vector<double> spikes(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (i % 2 ? 3.0 : -3.0) + (i % 7 == 0 ? 5.0 : 0.0);
    return v;
}

void perSample(benchmark::State& state, double samples) {
    // Seconds per sample, printed with its SI prefix (ns).
    state.counters["per_sample"] = benchmark::Counter(
        samples * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr std::size_t kPool = 8000000;

// Windows of n samples taken in turn from one long signal.
class SignalWindows {
public:
    SignalWindows(std::vector<double> pool, std::size_t n) : pool_(std::move(pool)), n_(n) {}
    const double* next() {
        if (at_ + n_ > pool_.size()) at_ = 0;
        const double* p = pool_.data() + at_;
        at_ += n_;
        return p;
    }

private:
    std::vector<double> pool_;
    std::size_t n_;
    std::size_t at_ = 0;
};

void BM_TV1_directSolve(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    SignalWindows y(noisySteps(kPool, 1), n);
    std::vector<double> x(n);
    for (auto _ : state) {
        TV1_directSolve(y.next(), n, 1.0, x.data());
        benchmark::DoNotOptimize(x.data());
    }
    perSample(state, n);
}

void BM_TV1_directSolveSpikes(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    SignalWindows y(spikes(kPool), n);
    std::vector<double> x(n);
    for (auto _ : state) {
        TV1_directSolve(y.next(), n, 0.8, x.data());
        benchmark::DoNotOptimize(x.data());
    }
    perSample(state, n);
}

void BM_TV1_segmentFallback(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    SignalWindows y(noisySteps(kPool, 1), n);
    std::vector<double> x(n);
    for (auto _ : state) {
        TV1_segmentFallback(y.next(), n, 1.0, x.data(), 0.0);
        benchmark::DoNotOptimize(x.data());
    }
    perSample(state, n);
}

void BM_BaselineCopy(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    SignalWindows y(noisySteps(kPool, 1), n);
    std::vector<double> x(n);
    for (auto _ : state) {
        const double* in = y.next();
        std::copy(in, in + n, x.begin());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    perSample(state, n);
}

void BM_BaselineTridiagonalSolve(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    SignalWindows signal(noisySteps(kPool, 1), n);
    std::vector<double> d(n - 1), e(n - 2), w(n - 1);
    const int m = n - 1, one = 1;
    int info = 0;
    for (auto _ : state) {
        const double* y = signal.next();
        std::fill(d.begin(), d.end(), 2.0);
        std::fill(e.begin(), e.end(), -1.0);
        for (int i = 0; i < m; ++i) w[i] = y[i + 1] - y[i];
        dpttrf_(&m, d.data(), e.data(), &info);
        dpttrs_(&m, &one, d.data(), e.data(), w.data(), &m, &info);
        benchmark::DoNotOptimize(w.data());
    }
    perSample(state, n);
}

constexpr int kSide = 1000;

std::vector<double> noisyImage() {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> v(static_cast<std::size_t>(kSide) * kSide);
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            v[i + static_cast<std::size_t>(kSide) * j] = ((i / 100 + j / 100) % 2) + noise(rng);
    return v;
}

void BM_Kolmogorov2_TV(benchmark::State& state) {
    const auto iters = static_cast<int>(state.range(0));
    std::vector<double> y = noisyImage(), x(y.size());
    for (auto _ : state) {
        Kolmogorov2_TV(kSide, kSide, y.data(), 0.2, x.data(), iters, nullptr);
        benchmark::DoNotOptimize(x.data());
    }
    perSample(state, double(y.size()) * iters);  // per pixel and iteration
}

void BM_PD2_TV(benchmark::State& state) {
    const double p = static_cast<double>(state.range(0));
    std::vector<double> y = noisyImage(), x(y.size());
    const double lambdas[2] = {0.2, 0.2}, norms[2] = {p, p}, dims[2] = {1, 2};
    const int sizes[2] = {kSide, kSide};
    double info[3] = {0, 0, 0};
    for (auto _ : state) {
        PD2_TV(y.data(), lambdas, norms, dims, x.data(), info, sizes, 2, 2, 1, 0);
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["passes"] = info[0];
    perSample(state, double(y.size()) * info[0]);  // per pixel and pass
}

// One sweep of column solves and one of row solves (gathered at stride M).
void BM_BaselineLineSweep(benchmark::State& state) {
    std::vector<double> y = noisyImage(), x(y.size()), in(kSide), out(kSide);
    for (auto _ : state) {
        for (int c = 0; c < kSide; ++c)
            TV1_directSolve(y.data() + static_cast<std::size_t>(c) * kSide, kSide, 0.2,
                            x.data() + static_cast<std::size_t>(c) * kSide);
        for (int r = 0; r < kSide; ++r) {
            for (int j = 0; j < kSide; ++j) in[j] = x[r + static_cast<std::size_t>(kSide) * j];
            TV1_directSolve(in.data(), kSide, 0.2, out.data());
            for (int j = 0; j < kSide; ++j) x[r + static_cast<std::size_t>(kSide) * j] = out[j];
        }
        benchmark::DoNotOptimize(x.data());
    }
    perSample(state, double(y.size()));
}

}  // namespace

BENCHMARK(BM_TV1_directSolve)->RangeMultiplier(10)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TV1_directSolveSpikes)->RangeMultiplier(10)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TV1_segmentFallback)->RangeMultiplier(10)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineCopy)->RangeMultiplier(10)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineTridiagonalSolve)->RangeMultiplier(10)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Kolmogorov2_TV)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PD2_TV)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BaselineLineSweep)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
