// conv2d 'same' over a sweep of image sizes (64, 256, 512, 1024 squared) and
// kernel sizes (3, 9, 31, 64), one core:
//   Conv2dSame      the built-in (route chosen by its cost estimate);
//   LibraryDirect   the library's direct route forced;
//   LibraryFourier  the library's FFT route forced;
//   PlainLoop       a plain four-loop convolution of the same window.
// Arguments: image size, kernel size.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"
#include "tensor/kernels/ConvRoutes.h"

namespace {

// A fixed seed makes the values repeatable, so for a given size the benchmarks here all work on
// the same numbers.
std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& e : v) e = u(rng);
    return v;
}

// The members are initialised in declaration order, so n and m must stay ahead of xv and kv, whose
// lengths are computed from them. Image and kernel use different seeds (1 and 2) so that one is
// not a prefix of the other.
struct Inputs {
    int n, m;
    std::vector<double> xv, kv;
    Tensor x, k;
    explicit Inputs(const benchmark::State& state)
        : n(static_cast<int>(state.range(0))),
          m(static_cast<int>(state.range(1))),
          xv(randomValues(static_cast<std::size_t>(n) * n, 1)),
          kv(randomValues(static_cast<std::size_t>(m) * m, 2)) {
        const int xd[2] = {n, n}, kd[2] = {m, m};
        x = makeDenseTensor(2, xd, xv.data(), true);
        k = makeDenseTensor(2, kd, kv.data(), true);
    }
    // The offset is the same in both directions and the output keeps the image size. For m = 3 the
    // offset is 1 and the window is centred; for the even m = 64 it is 31, so output i reads x
    // from i - 32 to i + 31.
    kernels::ConvWindow window() const { return {(m - 1) / 2, n, (m - 1) / 2, n}; }
};

void BM_Conv2dSame(benchmark::State& state) {
    Inputs in(state);
    std::vector<Tensor*> args{&in.x, &in.k};
    for (auto _ : state) {
        // The output tensor is created inside the loop, so its setup and release are part of the
        // measured time.
        Tensor out;
        if (functionEval(210, args, out) != 0) state.SkipWithError("conv2d failed");
        benchmark::DoNotOptimize(out.dense()->data());
    }
    // The route is asked for again after the loop, outside the timing, with the same inputs and
    // window, just to label the row.
    state.SetLabel(kernels::chooseConvRoute(in.x, in.k, in.window()) == kernels::ConvRoute::Direct ? "direct"
                                                                                                    : "fourier");
}

void forcedRoute(benchmark::State& state, kernels::ConvRoute route) {
    Inputs in(state);
    for (auto _ : state) {
        Tensor out;
        kernels::conv2dWindow(in.x, in.k, in.window(), out, route);
        benchmark::DoNotOptimize(out.dense()->data());
    }
}

void BM_LibraryDirect(benchmark::State& state) { forcedRoute(state, kernels::ConvRoute::Direct); }
void BM_LibraryFourier(benchmark::State& state) { forcedRoute(state, kernels::ConvRoute::Fourier); }

// out(i, j) = sum over the kernel of x(i + off - a, j + off - b) k(a, b).
void BM_PlainLoop(benchmark::State& state) {
    Inputs in(state);
    const int n = in.n, m = in.m, off = (m - 1) / 2;
    const double* x = in.xv.data();
    const double* k = in.kv.data();
    // Allocated once and overwritten on each pass, so this baseline pays no allocation inside the
    // timed loop.
    std::vector<double> out(static_cast<std::size_t>(n) * n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int a = 0; a < m; ++a) {
                    const int xi = i + off - a;
                    // Skipping out-of-range indices is the same as padding the image with zeros.
                    // With m = 3 and off = 1, i = 0 and a = 2 give xi = -1, which adds nothing.
                    if (xi < 0 || xi >= n) continue;
                    for (int b = 0; b < m; ++b) {
                        const int xj = j + off - b;
                        if (xj < 0 || xj >= n) continue;
                        s += x[xi * n + xj] * k[a * m + b];
                    }
                }
                out[static_cast<std::size_t>(i) * n + j] = s;
            }
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the stored results as observed, so it can't drop the writes to
        // out.
        benchmark::ClobberMemory();
    }
}

// Registers 16 size pairs. The order {n, m} must match range(0) and range(1) as they are read in
// Inputs. The plain loop's work grows as n * n * m * m, about 4.3e9 products for 1024 and 64.
void sweep(benchmark::internal::Benchmark* b) {
    for (int n : {64, 256, 512, 1024})
        for (int m : {3, 9, 31, 64}) b->Args({n, m});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Conv2dSame)->Apply(sweep);
BENCHMARK(BM_LibraryDirect)->Apply(sweep);
BENCHMARK(BM_LibraryFourier)->Apply(sweep);
BENCHMARK(BM_PlainLoop)->Apply(sweep);

BENCHMARK_MAIN();
