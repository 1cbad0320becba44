// Tensor arithmetic beside the same operations written directly with Eigen.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/SparseCore>

#include "tensor/Tensor.h"
#include "tensor/TensorArithmetic.h"
#include "tensor/TensorMatmul.h"

namespace {

// An int is wide enough for kSide * kSide = 1,000,000. In the item counts the product starts from
// state.iterations(), so it runs in 64 bits.
constexpr int kSide = 1000;  // 10^6 elements
constexpr int kMatrix = 512;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The generator is seeded afresh on each call, so equal n and seed give equal values. That is how
// a Tensor benchmark and its Eigen counterpart get the same operands, drawn from [-1, 1).
std::vector<double> randomValues(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

// The value count comes from the shape: {1000, 1000} draws 10^6 values, {1, 1000} only 1000.
Tensor denseTensor(std::vector<int> dims, unsigned seed) {
    TensorShape shape(static_cast<int>(dims.size()), dims.data());
    std::vector<double> v = randomValues(shape.numel(), seed);
    return makeDenseTensor(shape.ndim(), shape.data(), v.data(), true);
}

// About 1% of the positions of a 1000 x 1000 tensor, in index order.
struct SparseData {
    // Flat row-major positions, row * kSide + column, ascending and without duplicates; values[k]
    // belongs to indices[k].
    std::vector<uint64_t> indices;
    std::vector<double> values;
};
// One generator decides both which positions are kept and what they hold, so the seed fixes the
// pattern and the values together.
SparseData sparseData(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    SparseData d;
    // Each position takes one draw for the 1% test, and a kept one takes a second draw for its
    // value, in [0.5, 1.5), so no stored entry is zero. The comma puts both push_backs under the
    // if, which keeps the two arrays equally long.
    for (uint64_t i = 0; i < uint64_t(kSide) * kSide; ++i)
        if (u(rng) < 0.01) d.indices.push_back(i), d.values.push_back(u(rng) + 0.5);
    return d;
}

// ---- dense + dense, 10^6 elements ----

void BM_TensorAddDense(benchmark::State& state) {
    Tensor a = denseTensor({kSide, kSide}, 1), b = denseTensor({kSide, kSide}, 2);
    for (auto _ : state) {
        // The result lives for one pass, so building and destroying it is timed, as it is for c in
        // the Eigen version.
        TensorResult r = tensorAdd(a, b);
        benchmark::DoNotOptimize(r.value.dense()->data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TensorAddDense);

void BM_EigenAddDense(benchmark::State& state) {
    const std::vector<double> va = randomValues(kSide * kSide, 1), vb = randomValues(kSide * kSide, 2);
    // The maps only view va and vb, which must therefore outlive the loop.
    const Eigen::Map<const Eigen::ArrayXd> a(va.data(), kSide * kSide), b(vb.data(), kSide * kSide);
    for (auto _ : state) {
        // The named array type forces the sum to be computed; with auto, c would be an unevaluated
        // expression and the loop would time almost nothing.
        Eigen::ArrayXd c = a + b;
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_EigenAddDense);

// ---- dense [1000, 1000] + dense [1, 1000], broadcast along the rows ----

void BM_TensorAddDenseRowBroadcast(benchmark::State& state) {
    // The single row of b is added to each of the 1000 rows of a, so 1000 values serve 10^6 sums.
    Tensor a = denseTensor({kSide, kSide}, 1), b = denseTensor({1, kSide}, 2);
    for (auto _ : state) {
        TensorResult r = tensorAdd(a, b);
        benchmark::DoNotOptimize(r.value.dense()->data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TensorAddDenseRowBroadcast);

void BM_EigenAddDenseRowBroadcast(benchmark::State& state) {
    const std::vector<double> va = randomValues(kSide * kSide, 1), vb = randomValues(kSide, 2);
    const Eigen::Map<const RowMatrix> a(va.data(), kSide, kSide);
    const Eigen::Map<const Eigen::RowVectorXd> b(vb.data(), kSide);
    for (auto _ : state) {
        RowMatrix c = a.rowwise() + b;
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_EigenAddDenseRowBroadcast);

// ---- sparse (1%) + dense over 10^6 elements ----

void BM_TensorAddSparseDense(benchmark::State& state) {
    SparseData s = sparseData(3);
    const int dims[2] = {kSide, kSide};
    Tensor a = makeSparseTensor(2, dims, s.indices.size(), s.indices.data(), s.values.data(), true);
    Tensor b = denseTensor({kSide, kSide}, 4);
    for (auto _ : state) {
        TensorResult r = tensorAdd(a, b);  // sparse first operand: sparse result
        benchmark::DoNotOptimize(r.value.sparse()->values());
    }
    // Counts all 10^6 positions, not the roughly 10^4 stored entries, so the rate compares
    // directly with the benchmarks whose result is dense.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TensorAddSparseDense);

void BM_TensorAddDenseSparse(benchmark::State& state) {
    SparseData s = sparseData(3);
    const int dims[2] = {kSide, kSide};
    Tensor a = makeSparseTensor(2, dims, s.indices.size(), s.indices.data(), s.values.data(), true);
    Tensor b = denseTensor({kSide, kSide}, 4);
    for (auto _ : state) {
        TensorResult r = tensorAdd(b, a);  // dense first operand: dense result
        benchmark::DoNotOptimize(r.value.dense()->data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TensorAddDenseSparse);

// The result is dense here, so the closest counterpart is the tensor sum with the dense operand
// first.
void BM_EigenAddSparseDense(benchmark::State& state) {
    SparseData s = sparseData(3);
    std::vector<Eigen::Triplet<double>> triplets;
    // Splits the flat index into row and column: 2345 gives row 2, column 345.
    for (size_t k = 0; k < s.indices.size(); ++k)
        triplets.emplace_back(int(s.indices[k] / kSide), int(s.indices[k] % kSide), s.values[k]);
    Eigen::SparseMatrix<double, Eigen::RowMajor> a(kSide, kSide);
    a.setFromTriplets(triplets.begin(), triplets.end());
    const std::vector<double> vb = randomValues(kSide * kSide, 4);
    const Eigen::Map<const RowMatrix> b(vb.data(), kSide, kSide);
    for (auto _ : state) {
        // Copies all 10^6 dense values first; the sparse addition that follows then touches only
        // the stored entries.
        RowMatrix c = b;
        c += a;
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_EigenAddSparseDense);

// ---- sparse results through the general walk: sparse (1%) [1000, 1000]
// plus a broadcast dense row, and sparse plus sparse ----

void BM_TensorAddSparseDenseRowBroadcast(benchmark::State& state) {
    SparseData s = sparseData(3);
    const int dims[2] = {kSide, kSide};
    Tensor a = makeSparseTensor(2, dims, s.indices.size(), s.indices.data(), s.values.data(), true);
    Tensor b = denseTensor({1, kSide}, 4);
    for (auto _ : state) {
        TensorResult r = tensorAdd(a, b);
        benchmark::DoNotOptimize(r.value.sparse()->values());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TensorAddSparseDenseRowBroadcast);

void BM_EigenAddSparseDenseRowBroadcast(benchmark::State& state) {
    SparseData s = sparseData(3);
    const std::vector<double> vb = randomValues(kSide, 4);
    const Eigen::Map<const Eigen::RowVectorXd> b(vb.data(), kSide);
    for (auto _ : state) {
        // Zero is an expression, not a stored matrix, so this writes b into every row of c in one
        // go.
        RowMatrix c = RowMatrix::Zero(kSide, kSide).rowwise() + b;
        // The flat index serves directly as an offset into c, which holds only because RowMatrix
        // is row-major; column-major storage would hit the transposed positions.
        for (size_t k = 0; k < s.indices.size(); ++k) c.data()[s.indices[k]] += s.values[k];
        benchmark::DoNotOptimize(c.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_EigenAddSparseDenseRowBroadcast);

void BM_TensorAddSparseSparse(benchmark::State& state) {
    // Different seeds give different patterns: about 10^4 entries each, with about 100 positions
    // expected in common.
    SparseData s = sparseData(3), t = sparseData(5);
    const int dims[2] = {kSide, kSide};
    Tensor a = makeSparseTensor(2, dims, s.indices.size(), s.indices.data(), s.values.data(), true);
    Tensor b = makeSparseTensor(2, dims, t.indices.size(), t.indices.data(), t.values.data(), true);
    for (auto _ : state) {
        TensorResult r = tensorAdd(a, b);
        benchmark::DoNotOptimize(r.value.sparse()->values());
    }
    // Items are the stored entries of both operands, about 20,000 a pass, so this rate compares
    // only with the Eigen sparse sum below, not with the 10^6-item benchmarks.
    state.SetItemsProcessed(state.iterations() * (s.indices.size() + t.indices.size()));
}
BENCHMARK(BM_TensorAddSparseSparse);

void BM_EigenAddSparseSparse(benchmark::State& state) {
    // Conversion happens before the timed loop. Both matrices are row-major because Eigen adds
    // sparse matrices only when their storage orders match.
    auto matrix = [](const SparseData& d) {
        std::vector<Eigen::Triplet<double>> triplets;
        for (size_t k = 0; k < d.indices.size(); ++k)
            triplets.emplace_back(int(d.indices[k] / kSide), int(d.indices[k] % kSide), d.values[k]);
        Eigen::SparseMatrix<double, Eigen::RowMajor> m(kSide, kSide);
        m.setFromTriplets(triplets.begin(), triplets.end());
        return m;
    };
    SparseData s = sparseData(3), t = sparseData(5);
    const Eigen::SparseMatrix<double, Eigen::RowMajor> a = matrix(s), b = matrix(t);
    for (auto _ : state) {
        // Assigning to a sparse matrix type evaluates the merge of both patterns in each pass.
        Eigen::SparseMatrix<double, Eigen::RowMajor> c = a + b;
        benchmark::DoNotOptimize(c.valuePtr());
    }
    state.SetItemsProcessed(state.iterations() * (s.indices.size() + t.indices.size()));
}
BENCHMARK(BM_EigenAddSparseSparse);

// ---- 512 x 512 matrix product ----

void BM_TensorMatmulDense(benchmark::State& state) {
    // One product takes 512^3, about 134 million, multiply-adds, hence the millisecond unit.
    Tensor a = denseTensor({kMatrix, kMatrix}, 5), b = denseTensor({kMatrix, kMatrix}, 6);
    for (auto _ : state) {
        TensorResult r = tensorMatmul(a, b);
        benchmark::DoNotOptimize(r.value.dense()->data());
    }
}
BENCHMARK(BM_TensorMatmulDense)->Unit(benchmark::kMillisecond);

void BM_EigenMatmulDense(benchmark::State& state) {
    const std::vector<double> va = randomValues(kMatrix * kMatrix, 5), vb = randomValues(kMatrix * kMatrix, 6);
    const Eigen::Map<const RowMatrix> a(va.data(), kMatrix, kMatrix), b(vb.data(), kMatrix, kMatrix);
    for (auto _ : state) {
        RowMatrix c(kMatrix, kMatrix);
        // Without noalias Eigen would compute the product into a temporary and then copy it.
        // Writing straight into c is valid because c shares no storage with a or b.
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}
BENCHMARK(BM_EigenMatmulDense)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which reaches the functions in the unnamed namespace through their BENCHMARK
// registrations.
BENCHMARK_MAIN();
