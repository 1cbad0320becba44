// Matrix value classes beside Eigen and direct CBLAS calls, in the same run.
//
//  - compressed-column mat-vec y = A x and y = A^T x, and the Gram A^T A, on
//    a 10^5 x 10^4 matrix of 1 % density (and a 2*10^4 x 2*10^3 one for a
//    quick Gram figure), beside Eigen::SparseMatrix;
//  - dense gemv of 2000 x 2000 beside a direct cblas_dgemv call;
//  - building from 10^6 triplets into each target class, and stacking 100
//    blocks side by side, beside Eigen's setFromTriplets.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <Eigen/SparseCore>
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/MatrixBuild.h"
#include "matrices/MatrixStack.h"

namespace {

using trelm::sparse::VecCSC;
using EigenSparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Column j owns the entries from colPtr[j] up to, but not including, colPtr[j + 1], in both rowIdx
// and values. colPtr therefore starts at 0 and ends with cols + 1 elements.
struct CSCArrays {
    int rows = 0, cols = 0;
    std::vector<int> colPtr, rowIdx;
    std::vector<double> values;
};

// Every column holds round(density * rows) distinct random rows, ascending.
CSCArrays randomCSC(int rows, int cols, double density, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, rows - 1);
    // Adding 0.5 before truncation rounds to nearest: 100000 rows at 0.01 give 1000 entries per
    // column, and 20000 rows give 200. A tiny density still gives one entry.
    const int perCol = std::max(1, static_cast<int>(density * rows + 0.5));
    CSCArrays a{rows, cols, {0}, {}, {}};
    // Flags shared by all columns. Each column clears just the rows it set, so the reset costs
    // perCol steps instead of a pass over all rows.
    std::vector<char> used(static_cast<std::size_t>(rows), 0);
    std::vector<int> col;
    for (int j = 0; j < cols; ++j) {
        col.clear();
        // Draws again whenever a row is already taken. The loop can end only if perCol is at most
        // rows, so density must not exceed 1; at 1 % repeats are rare.
        while (static_cast<int>(col.size()) < perCol) {
            const int r = pick(gen);
            if (!used[r]) used[r] = 1, col.push_back(r);
        }
        // Eigen expects ascending row indices within a column, and the draws come in random order.
        std::sort(col.begin(), col.end());
        for (int r : col) {
            used[r] = 0;
            a.rowIdx.push_back(r);
            a.values.push_back(u(gen));
        }
        // The running entry count closes column j and is also the start of column j + 1.
        a.colPtr.push_back(static_cast<int>(a.rowIdx.size()));
    }
    return a;
}

// The same n and seed give the same values, which is how two benchmarks under comparison get equal
// inputs without sharing a vector.
std::vector<double> randomVector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& e : x) e = u(gen);
    return x;
}

// The same matrix in both libraries, built once per size.
struct SparsePair {
    VecCSC<double> ours;
    EigenSparse eigen;
};

// Builds a pair on the first request for a size and returns the stored one afterwards, so
// benchmarks of one size share the matrix. Callers ask for it before their timing loop, which
// keeps the construction out of the figures. The unique_ptr keeps each pair at a fixed address, so
// references handed out earlier survive when the cache vector grows.
const SparsePair& sparsePair(int rows, int cols) {
    static std::vector<std::pair<std::pair<int, int>, std::unique_ptr<SparsePair>>> cache;
    for (auto& e : cache)
        if (e.first == std::pair{rows, cols}) return *e.second;
    CSCArrays a = randomCSC(rows, cols, 0.01, 7);
    auto p = std::make_unique<SparsePair>();
    p->ours.setArrays(a.colPtr, a.rowIdx, a.values);
    // The three arrays do not carry the row count, and the random draw may leave the last rows
    // empty, so the count is passed separately.
    p->ours.growRows(rows);
    // The Map only views the local arrays; assigning it to the owning matrix copies them, so the
    // Eigen side does not depend on a after this function returns.
    p->eigen = Eigen::Map<const EigenSparse>(rows, cols, static_cast<int>(a.values.size()), a.colPtr.data(),
                                             a.rowIdx.data(), a.values.data());
    cache.emplace_back(std::pair{rows, cols}, std::move(p));
    return *cache.back().second;
}

// At 1 % density this is 1000 entries in each of 10^4 columns, 10^7 in total, which still fits the
// int indices.
constexpr int kRows = 100000, kCols = 10000;

// ---- compressed-column mat-vec ----

void BM_CSCMatVec(benchmark::State& state) {
    const SparsePair& p = sparsePair(kRows, kCols);
    const std::vector<double> x = randomVector(kCols, 1);
    std::vector<double> y(kRows);
    for (auto _ : state) {
        p.ours.multiplyDouble(x.data(), 1.0, 0.0, y.data(), false);
        benchmark::DoNotOptimize(y.data());
    }
    // Items are stored entries, so the rate reads as entries per second and compares directly with
    // the Eigen case.
    state.SetItemsProcessed(state.iterations() * p.ours.nnz());
}
BENCHMARK(BM_CSCMatVec)->Unit(benchmark::kMillisecond);

void BM_EigenMatVec(benchmark::State& state) {
    const SparsePair& p = sparsePair(kRows, kCols);
    // The temporary vector lives until the end of this statement, long enough for VectorXd to copy
    // the mapped values. Seed 1 repeats the input of BM_CSCMatVec.
    const Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(randomVector(kCols, 1).data(), kCols);
    Eigen::VectorXd y(kRows);
    for (auto _ : state) {
        // Without noalias Eigen would evaluate the product into a temporary and then copy it, and
        // that would be timed too.
        y.noalias() = p.eigen * x;
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * p.eigen.nonZeros());
}
BENCHMARK(BM_EigenMatVec)->Unit(benchmark::kMillisecond);

void BM_CSCMatVecTrans(benchmark::State& state) {
    const SparsePair& p = sparsePair(kRows, kCols);
    // The transposed product swaps the lengths: x has one element per row, y one per column.
    const std::vector<double> x = randomVector(kRows, 2);
    std::vector<double> y(kCols);
    for (auto _ : state) {
        p.ours.multiplyTransDouble(x.data(), 1.0, 0.0, y.data(), false);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * p.ours.nnz());
}
BENCHMARK(BM_CSCMatVecTrans)->Unit(benchmark::kMillisecond);

void BM_EigenMatVecTrans(benchmark::State& state) {
    const SparsePair& p = sparsePair(kRows, kCols);
    const Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(randomVector(kRows, 2).data(), kRows);
    Eigen::VectorXd y(kCols);
    for (auto _ : state) {
        // transpose() is a view of the stored matrix, so no transposed copy is built in the loop.
        y.noalias() = p.eigen.transpose() * x;
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * p.eigen.nonZeros());
}
BENCHMARK(BM_EigenMatVecTrans)->Unit(benchmark::kMillisecond);

// ---- Gram A^T A: args (rows, cols, tag) ----

void BM_CSCGram(benchmark::State& state) {
    const SparsePair& p = sparsePair(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // The result is created and goes out of scope inside the loop, so its allocation and
        // release count as part of the timed work.
        trelm::MatrixPtr g = p.ours.gramAtA(static_cast<int>(state.range(2)));
        benchmark::DoNotOptimize(g.get());
        state.counters["nnz"] = static_cast<double>(g->nnz());
    }
}
// Both tags run on the same cached matrix, so their times differ only by what gramAtA does with
// the tag.
BENCHMARK(BM_CSCGram)->Args({20000, 2000, 0})->Args({20000, 2000, 9})->Unit(benchmark::kMillisecond);
// Two columns of 1000 entries share about 1000 * 1000 / 100000 = 10 rows on average, so the 10^4 x
// 10^4 result is almost full. One iteration keeps the run short.
BENCHMARK(BM_CSCGram)->Args({kRows, kCols, 0})->Args({kRows, kCols, 9})->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EigenGram(benchmark::State& state) {
    const SparsePair& p = sparsePair(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Naming the type EigenSparse forces the product to be computed here; with auto, g would
        // be an unevaluated expression.
        EigenSparse g = p.eigen.transpose() * p.eigen;
        benchmark::DoNotOptimize(g.valuePtr());
        state.counters["nnz"] = static_cast<double>(g.nonZeros());
    }
}
BENCHMARK(BM_EigenGram)->Args({20000, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenGram)->Args({kRows, kCols})->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- dense gemv 2000 x 2000 ----

constexpr int kDense = 2000;

void BM_DenseGemv(benchmark::State& state) {
    // Seeds 3 and 4 are used again in BM_CblasDgemv, so both sides work on the same 4 * 10^6
    // matrix values and the same x.
    trelm::DenseMat<double> m(kDense, kDense, randomVector(kDense * kDense, 3));
    const std::vector<double> x = randomVector(kDense, 4);
    std::vector<double> y(kDense);
    for (auto _ : state) {
        m.multiplyDouble(x.data(), 1.0, 0.0, y.data(), false);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_DenseGemv)->Unit(benchmark::kMicrosecond);

void BM_CblasDgemv(benchmark::State& state) {
    const std::vector<double> a = randomVector(kDense * kDense, 3);
    const std::vector<double> x = randomVector(kDense, 4);
    std::vector<double> y(kDense);
    for (auto _ : state) {
        // The leading dimension equals the row count because the columns lie back to back. With a
        // factor of 0.0 on y the old contents do not enter the result, so iterations are
        // independent.
        cblas_dgemv(CblasColMajor, CblasNoTrans, kDense, kDense, 1.0, a.data(), kDense, x.data(), 1, 0.0,
                    y.data(), 1);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_CblasDgemv)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
