// Interval bounds of a 2-D convolution node ("same" mode, 5 x 5 kernel)
// against a plain loop that convolves one point of the same sizes: the
// bounds do the same window walk with four corner products per term and
// element reads through the bound values.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "CAS/AST/bounds/FunctionBoundsRules.h"
#include "matrices/Dense.h"

namespace {

constexpr int kKernel = 5;

kp::IntervalBounds randomBox(int rows, int cols, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1, 1);
    auto lo = std::make_shared<trelm::DenseMat<double>>(kp::MatrixShape(rows, cols), 0.0);
    auto hi = std::make_shared<trelm::DenseMat<double>>(kp::MatrixShape(rows, cols), 0.0);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const double a = u(rng);
            lo->set(i, j, a);
            hi->set(i, j, a + 0.5 * (u(rng) + 1));
        }
    return {lo, hi};
}

void BM_ConvolutionBounds(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(3);
    const kp::IntervalBounds X = randomBox(n, n, rng), K = randomBox(kKernel, kKernel, rng);
    kp::ENode x, k, node;
    x.type = k.type = kp::kVarNode;
    x.shape = {n, n};
    k.shape = {kKernel, kKernel};
    node.type = kp::kFunNode;
    node.funType = kp::kFunConv2dSame;
    node.shape = {n, n};
    node.children = {&x, &k};
    const kp::ChildBounds child = [&](int c) { return c == 0 ? X : K; };
    for (auto _ : state) benchmark::DoNotOptimize(kp::functionBounds(&node, child));
    state.SetItemsProcessed(state.iterations() * n * n * kKernel * kKernel);
}

// The baseline: one point convolution with the same window and clipping.
void BM_PlainPointConvolution(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x(static_cast<std::size_t>(n) * n), k(kKernel * kKernel), y(x.size());
    for (double& v : x) v = u(rng);
    for (double& v : k) v = u(rng);
    const int h = (kKernel - 1) / 2;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double s = 0;
                for (int a = 0; a < kKernel; ++a)
                    for (int b = 0; b < kKernel; ++b) {
                        const int r = i - a + h, c = j - b + h;
                        if (r >= 0 && r < n && c >= 0 && c < n) s += x[static_cast<std::size_t>(r) * n + c] * k[a * kKernel + b];
                    }
                y[static_cast<std::size_t>(i) * n + j] = s;
            }
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * n * n * kKernel * kKernel);
}

BENCHMARK(BM_ConvolutionBounds)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_PlainPointConvolution)->Arg(16)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
