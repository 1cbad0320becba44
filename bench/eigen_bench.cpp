// Extreme eigenvalues of large sparse matrices against dense Eigen solves of
// the same matrices:
//   the PSD test of a sparse 2000 x 2000 Laplacian-like matrix (Krylov path)
//     against Eigen's dense self-adjoint eigen solver (eigenvalues only);
//   norm ord 2 of a sparse 2000 x 2000 matrix with 5 entries per row
//     (Gram matrix and Krylov path) against Eigen's dense operator norm.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <algorithm>
#include <random>
#include <vector>

#include "tensor/FunctionRegistry.h"
#include "tensor/Tensor.h"

namespace {

constexpr int kOrder = 2000;

// A path-graph Laplacian plus a small diagonal: positive definite.
std::vector<std::pair<uint64_t, double>> laplacian() {
    std::vector<std::pair<uint64_t, double>> e;
    for (int i = 0; i < kOrder; ++i) {
        const uint64_t row = static_cast<uint64_t>(i) * kOrder;
        if (i > 0) e.emplace_back(row + i - 1, -1.0);
        e.emplace_back(row + i, 2.01);
        if (i + 1 < kOrder) e.emplace_back(row + i + 1, -1.0);
    }
    return e;
}

// Five random entries per row, in increasing index order.
std::vector<std::pair<uint64_t, double>> randomSparse() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> col(0, kOrder - 1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::pair<uint64_t, double>> e;
    for (int i = 0; i < kOrder; ++i) {
        std::vector<int> cols;
        while (cols.size() < 5) {
            const int c = col(rng);
            if (std::find(cols.begin(), cols.end(), c) == cols.end()) cols.push_back(c);
        }
        std::sort(cols.begin(), cols.end());
        for (int c : cols) e.emplace_back(static_cast<uint64_t>(i) * kOrder + c, u(rng));
    }
    return e;
}

Tensor sparseTensor(const std::vector<std::pair<uint64_t, double>>& e) {
    std::vector<uint64_t> idx;
    std::vector<double> val;
    for (const auto& [i, v] : e) idx.push_back(i), val.push_back(v);
    const int dims[2] = {kOrder, kOrder};
    return makeSparseTensor(2, dims, idx.size(), idx.data(), val.data(), true);
}

Eigen::MatrixXd denseMatrix(const std::vector<std::pair<uint64_t, double>>& e) {
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(kOrder, kOrder);
    for (const auto& [i, v] : e) m(static_cast<Eigen::Index>(i / kOrder), static_cast<Eigen::Index>(i % kOrder)) = v;
    return m;
}

void BM_SparsePsdTest(benchmark::State& state) {
    const Tensor t = sparseTensor(laplacian());
    for (auto _ : state) benchmark::DoNotOptimize(t.isPSD());
}
BENCHMARK(BM_SparsePsdTest)->Unit(benchmark::kMillisecond);

void BM_DensePsdEigenBaseline(benchmark::State& state) {
    const Eigen::MatrixXd m = denseMatrix(laplacian());
    for (auto _ : state) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m, Eigen::EigenvaluesOnly);
        benchmark::DoNotOptimize(solver.eigenvalues().minCoeff() >= 0.0);
    }
}
BENCHMARK(BM_DensePsdEigenBaseline)->Unit(benchmark::kMillisecond);

void BM_SparseNormTwo(benchmark::State& state) {
    Tensor t = sparseTensor(randomSparse());
    std::vector<Tensor*> args{&t};
    for (auto _ : state) {
        Tensor out;
        benchmark::DoNotOptimize(functionEval(104, args, out));
    }
}
BENCHMARK(BM_SparseNormTwo)->Unit(benchmark::kMillisecond);

void BM_DenseOperatorNormBaseline(benchmark::State& state) {
    const Eigen::MatrixXd m = denseMatrix(randomSparse());
    for (auto _ : state) benchmark::DoNotOptimize(m.operatorNorm());
}
BENCHMARK(BM_DenseOperatorNormBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
