// The copy of a variable's solution values from storage layout (each
// trailing matrix column by column) to the caller's row-major array, beside
// Eigen's own transposing assignment of the same blocks.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <numeric>
#include <vector>

#include "Interface/SolutionWriteBack.h"

namespace {

kp::CEntity entryOf(std::vector<int> dims) {
    kp::CEntity e;
    e.kind = 6;
    e.dims = std::move(dims);
    return e;
}

// Args: leading block count, rows, cols.
std::vector<int> dimsOf(const benchmark::State& state) {
    // A block count of 1 is dropped from the shape: {1, 300, 200} becomes the matrix {300, 200},
    // while {100, 100, 100} keeps its three dimensions.
    const int blocks = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1)), cols = static_cast<int>(state.range(2));
    if (blocks == 1) return {rows, cols};
    return {blocks, rows, cols};
}

void BM_CopyToRowMajor(benchmark::State& state) {
    const kp::CEntity entry = entryOf(dimsOf(state));
    const size_t n = static_cast<size_t>(state.range(0) * state.range(1) * state.range(2));
    std::vector<double> source(n), out(n);
    // Each source element holds its own storage position, so all values are distinct.
    std::iota(source.begin(), source.end(), 0.0);
    for (auto _ : state) {
        copyToRowMajor(out, source, entry);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts each element once, though it is both read and written: 2000 x 2000 gives 32,000,000
    // bytes per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(double)));
}

void BM_EigenTransposingCopy(benchmark::State& state) {
    const Eigen::Index blocks = state.range(0), rows = state.range(1), cols = state.range(2);
    const size_t n = static_cast<size_t>(blocks * rows * cols);
    std::vector<double> source(n), out(n);
    std::iota(source.begin(), source.end(), 0.0);
    using ColMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    for (auto _ : state) {
        for (Eigen::Index b = 0; b < blocks; ++b) {
            // A block fills rows * cols consecutive elements in both layouts, so one offset serves
            // source and output.
            const size_t offset = static_cast<size_t>(b * rows * cols);
            // The maps wrap the existing arrays, and the assignment matches elements by row and
            // column. In a 300 x 200 block, element (1, 2) is read at 1 + 300 * 2 = 601 and
            // written at 1 * 200 + 2 = 202.
            Eigen::Map<RowMajor>(out.data() + offset, rows, cols) =
                Eigen::Map<const ColMajor>(source.data() + offset, rows, cols);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(double)));
}

void shapes(benchmark::internal::Benchmark* b) {
    // Each list is blocks, rows, cols, the order both benchmarks read through range(0) to
    // range(2). The shapes go from 64 elements to 4 million, and the last splits 90,000 elements
    // into 10,000 tiny blocks, where the work per block weighs most.
    b->Args({1, 8, 8})->Args({1, 300, 200})->Args({1, 2000, 2000})->Args({100, 100, 100})->Args({10000, 3, 3});
}

BENCHMARK(BM_CopyToRowMajor)->Apply(shapes);
BENCHMARK(BM_EigenTransposingCopy)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
