// Built-in function kernels against plain reference computations:
//   conv2d 'same' of a 512 x 512 image with a 9 x 9 kernel (the built-in,
//     route by its cost estimate) against a direct four-loop convolution of
//     the same inputs (bench/conv_bench.cpp has the full sweep);
//   tv2d of a 1000 x 1000 matrix (p = 1 and p = 2, dense and sparse);
//   log_det of a 500 x 500 positive definite matrix against a plain Eigen LLT.
#include <benchmark/benchmark.h>

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"

namespace {

std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& e : v) e = u(rng);
    return v;
}

Tensor denseTensor(std::vector<int> dims, std::vector<double>& values) {
    return makeDenseTensor(static_cast<int>(dims.size()), dims.data(), values.data(), true);
}

constexpr int kImage = 512;
constexpr int kKernel = 9;

void BM_Conv2dSame(benchmark::State& state) {
    std::vector<double> xv = randomValues(kImage * kImage, 1), kv = randomValues(kKernel * kKernel, 2);
    Tensor x = denseTensor({kImage, kImage}, xv), k = denseTensor({kKernel, kKernel}, kv);
    std::vector<Tensor*> args{&x, &k};
    for (auto _ : state) {
        Tensor out;
        if (functionEval(210, args, out) != 0) state.SkipWithError("conv2d failed");
        benchmark::DoNotOptimize(out.dense()->data());
    }
}
BENCHMARK(BM_Conv2dSame)->Unit(benchmark::kMillisecond);

// The same 'same' window computed directly: out(i, j) = sum over the kernel
// of x(i + r0 - a, j + c0 - b) k(a, b), r0 = c0 = (9 - 1) / 2.
void BM_Conv2dSameDirect(benchmark::State& state) {
    const std::vector<double> x = randomValues(kImage * kImage, 1), k = randomValues(kKernel * kKernel, 2);
    const int off = (kKernel - 1) / 2;
    std::vector<double> out(kImage * kImage);
    for (auto _ : state) {
        for (int i = 0; i < kImage; ++i)
            for (int j = 0; j < kImage; ++j) {
                double s = 0.0;
                for (int a = 0; a < kKernel; ++a) {
                    const int xi = i + off - a;
                    if (xi < 0 || xi >= kImage) continue;
                    for (int b = 0; b < kKernel; ++b) {
                        const int xj = j + off - b;
                        if (xj < 0 || xj >= kImage) continue;
                        s += x[xi * kImage + xj] * k[a * kKernel + b];
                    }
                }
                out[i * kImage + j] = s;
            }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Conv2dSameDirect)->Unit(benchmark::kMillisecond);

void BM_Tv2d(benchmark::State& state) {
    const int n = 1000;
    const double p = static_cast<double>(state.range(0));
    const bool sparse = state.range(1) != 0;
    std::vector<double> xv = randomValues(static_cast<std::size_t>(n) * n, 3);
    if (sparse)
        for (std::size_t i = 0; i < xv.size(); ++i)
            if (i % 10 != 0) xv[i] = 0.0;  // 10 % stored
    Tensor x = denseTensor({n, n}, xv);
    if (sparse) x.toggleType();
    std::vector<double> pv{p};
    Tensor pt = denseTensor({}, pv);
    std::vector<Tensor*> args{&x, &pt};
    for (auto _ : state) {
        Tensor out;
        if (functionEval(223, args, out) != 0) state.SkipWithError("tv2d failed");
        benchmark::DoNotOptimize(out.dense()->data());
    }
    state.SetLabel(sparse ? "sparse, 10% stored" : "dense");
}
BENCHMARK(BM_Tv2d)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1})->Unit(benchmark::kMillisecond);

// A 500 x 500 positive definite matrix: B B^T / n + I.
std::vector<double> positiveDefinite(int n) {
    const std::vector<double> b = randomValues(static_cast<std::size_t>(n) * n, 4);
    Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> bm(b.data(), n, n);
    Eigen::MatrixXd a = bm * bm.transpose() / n + Eigen::MatrixXd::Identity(n, n);
    std::vector<double> out(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[static_cast<std::size_t>(i) * n + j] = a(i, j);
    return out;
}

constexpr int kLogDetOrder = 500;

void BM_LogDetKernel(benchmark::State& state) {
    std::vector<double> a = positiveDefinite(kLogDetOrder);
    Tensor x = denseTensor({kLogDetOrder, kLogDetOrder}, a);
    std::vector<Tensor*> args{&x};
    for (auto _ : state) {
        Tensor out;
        if (functionEval(113, args, out) != 0) state.SkipWithError("log_det failed");
        benchmark::DoNotOptimize(out.dense()->data());
    }
}
BENCHMARK(BM_LogDetKernel)->Unit(benchmark::kMillisecond);

void BM_LogDetEigenLLT(benchmark::State& state) {
    const std::vector<double> a = positiveDefinite(kLogDetOrder);
    for (auto _ : state) {
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> m(
            a.data(), kLogDetOrder, kLogDetOrder);
        Eigen::LLT<Eigen::MatrixXd> llt(m);
        double s = 0.0;
        for (int i = 0; i < kLogDetOrder; ++i) s += std::log(llt.matrixLLT()(i, i));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LogDetEigenLLT)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
