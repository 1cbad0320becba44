// Matrix products of the value conversion beside Eigen and a plain loop, and
// the conversion of a lazy node into a matrix beside a plain element copy.
//
//  - dense by dense (the conversion's plain triple loop with a double sum)
//    beside Eigen's blocked product and a straightforward i-j-k loop;
//  - dense by a 1 %-dense sparse operand (triplet kernel) beside Eigen's
//    dense-by-sparse product;
//  - toMatrix of the transpose of a dense matrix beside copying its
//    elements through at() into a column-major array.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <random>
#include <vector>

#include "CAS/UnitaryOp.h"
#include "matrices/COO.h"
#include "matrices/Dense.h"
#include "matrices/MatrixProducts.h"
#include "matrices/ToMatrix.h"

namespace {

// Filled from a fixed seed, so equal arguments give equal numbers: BM_DenseTimesDense and
// BM_PlainLoopProduct both draw their operands with seeds 1 and 2 and so work on the same values.
std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& e : v) e = d(g);
    return v;
}

std::shared_ptr<trelm::DenseMat<double>> denseOf(int n, unsigned seed) {
    // The cast comes before the multiplication, so the element count is formed in std::size_t
    // rather than int.
    return std::make_shared<trelm::DenseMat<double>>(n, n, randomValues(static_cast<std::size_t>(n) * n, seed));
}

void BM_DenseTimesDense(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    auto a = denseOf(n, 1), b = denseOf(n, 2);
    for (auto _ : st) benchmark::DoNotOptimize(trelm::multiplyMatricesToDouble(a, b));
}
void BM_EigenDenseProduct(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    // Eigen draws these entries from its own generator, also in [-1, 1], so they are not the
    // numbers of seeds 1 and 2; only the order n matches the other dense benchmarks.
    const Eigen::MatrixXd a = Eigen::MatrixXd::Random(n, n), b = Eigen::MatrixXd::Random(n, n);
    for (auto _ : st) {
        // The result is constructed inside the timed loop, so its allocation counts here, whereas
        // BM_PlainLoopProduct reuses one output array.
        Eigen::MatrixXd c = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}
void BM_PlainLoopProduct(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const std::vector<double> a = randomValues(static_cast<std::size_t>(n) * n, 1), b = randomValues(static_cast<std::size_t>(n) * n, 2);
    std::vector<double> c(static_cast<std::size_t>(n) * n);
    for (auto _ : st) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                double s = 0.0;
                // Both arrays are read column by column: element (i, k) of a lies at i + n * k.
                // With n = 200 each step of k moves 200 doubles through a but only one through b.
                for (int k = 0; k < n; ++k) s += a[i + static_cast<std::size_t>(n) * k] * b[k + static_cast<std::size_t>(n) * j];
                c[i + static_cast<std::size_t>(n) * j] = s;
            }
        benchmark::DoNotOptimize(c.data());
    }
}

// Parallel arrays: entry k has row r[k], column c[k] and value v[k], so all three must keep the
// same length.
struct SparseOperand {
    std::vector<int> r, c;
    std::vector<double> v;
};
SparseOperand sparseOf(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    SparseOperand s;
    // For n = 400 this draws 400 * 400 / 100 = 1600 positions. They may repeat, and the values run
    // from 1 to 7, so none is zero. The product n * n is an int and limits how large n may be.
    for (int k = 0; k < n * n / 100; ++k) {
        s.r.push_back(pick(g));
        s.c.push_back(pick(g));
        s.v.push_back(1.0 + k % 7);
    }
    // The COO in BM_DenseTimesSparse is built from the three arrays without dimensions; this
    // corner entry makes the largest row and column index n - 1 whatever was drawn.
    s.r.push_back(n - 1);
    s.c.push_back(n - 1);
    s.v.push_back(1.0);
    return s;
}

void BM_DenseTimesSparse(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    auto a = denseOf(n, 3);
    const SparseOperand s = sparseOf(n, 4);
    auto b = std::make_shared<trelm::sparse::COO<double>>(s.r, s.c, s.v);
    for (auto _ : st) benchmark::DoNotOptimize(trelm::multiplyMatricesToDouble(a, b));
}
void BM_EigenDenseTimesSparse(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const Eigen::MatrixXd a = Eigen::MatrixXd::Random(n, n);
    // Same seed as in BM_DenseTimesSparse, hence the same triplets.
    const SparseOperand s = sparseOf(n, 4);
    std::vector<Eigen::Triplet<double>> t;
    for (std::size_t k = 0; k < s.v.size(); ++k) t.emplace_back(s.r[k], s.c[k], s.v[k]);
    Eigen::SparseMatrix<double> b(n, n);
    // Adds up triplets that share a position, so b may store fewer entries than the list holds.
    // The assembly stays outside the timed loop.
    b.setFromTriplets(t.begin(), t.end());
    for (auto _ : st) {
        Eigen::MatrixXd c = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_ToMatrixOfTranspose(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    // The transpose node is made once, before timing; each iteration converts that same node.
    kp::ValuePtr t = kp::makeTranspose(denseOf(n, 5));
    for (auto _ : st) benchmark::DoNotOptimize(trelm::toMatrix(t, true));
}
void BM_PlainElementCopy(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    kp::ValuePtr t = kp::makeTranspose(denseOf(n, 5));
    std::vector<double> out(static_cast<std::size_t>(n) * n);
    for (auto _ : st) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) out[i + static_cast<std::size_t>(n) * j] = t->at(i, j);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_DenseTimesDense)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenDenseProduct)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopProduct)->Arg(200)->Unit(benchmark::kMillisecond);
// At n = 400 the operand has 1601 triplets; pairing each with a column of 400 elements takes
// 640,400 multiply-adds, against 64 million for a full dense product.
BENCHMARK(BM_DenseTimesSparse)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenDenseTimesSparse)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToMatrixOfTranspose)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainElementCopy)->Arg(500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
