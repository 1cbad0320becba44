// An objective's quadratic part as one quadratic function: the expansion of
// the accumulated products into the stacked Q and q (buildQuadraticPieces),
// for n = 10^3 and 10^4 variables.  Baseline in the same run: Eigen's
// assembly of the same symmetric Q from (row, column, value) triplets, the
// least work any assembly of that matrix does.
//
// Inner:   x'x as one product of the row x' and the column x (the form the
//          tree's x.T * x gives), plus the linear part 1'x.
// Sparse:  n / 10 products (a_i'x)(b_i'x) of rows with 5 random entries
//          each, the shape of a least-squares or bilinear objective.
#include <benchmark/benchmark.h>

#include <Eigen/Sparse>

#include <random>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/Memory.h"
#include "CAS/storage/IndexRange.h"
#include "CAS/storage/Var.h"
#include "Interface/LinearQuadPieces.h"
#include "matrices/Dense.h"

namespace {

kp::ProductAccumulator innerProduct(const kp::Var& x) {
    kp::ProductAccumulator acc;
    kp::Linear row(x);
    for (kp::LinTerm& t : row.terms) t.transpose();
    kp::LinearProduct p;
    p.factor = 0.5;
    p.left = row;
    p.right = kp::Linear(x);
    acc.products.push_back(std::move(p));
    const std::vector<double> ones(static_cast<std::size_t>(x.rows()), 1.0);
    acc.linear.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(1, x.rows(), ones), x));
    return acc;
}

struct SparseRow {
    std::vector<int> at;
    std::vector<double> v;
};

SparseRow randomRow(int n, std::mt19937& rng) {
    std::uniform_int_distribution<int> col(0, n - 1);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    SparseRow r;
    while (r.at.size() < 5) {
        const int k = col(rng);
        bool seen = false;
        for (int e : r.at) seen = seen || e == k;
        if (!seen) r.at.push_back(k);
    }
    for (std::size_t k = 0; k < r.at.size(); ++k) r.v.push_back(val(rng));
    return r;
}

// The row as a 1 x 1 form: one term per entry on a one-element view.
kp::Linear formOf(const SparseRow& r, const kp::Memory& m) {
    kp::Linear f;
    for (std::size_t k = 0; k < r.at.size(); ++k) {
        const std::uint64_t i = static_cast<std::uint64_t>(r.at[k]);
        f.addVarTerm(r.v[k], kp::Var(m, kp::IndexRangeList{{i, i + 1}}));
    }
    return f;
}

struct SparseProducts {
    std::vector<SparseRow> a, b;
};

SparseProducts randomProducts(int n) {
    std::mt19937 rng(7u);
    SparseProducts s;
    for (int i = 0; i < n / 10; ++i) {
        s.a.push_back(randomRow(n, rng));
        s.b.push_back(randomRow(n, rng));
    }
    return s;
}

void BM_InnerProductPieces(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const kp::Memory m("x", n);
    const kp::ProductAccumulator acc = innerProduct(kp::Var(m));
    for (auto _ : state) benchmark::DoNotOptimize(kp::buildQuadraticPieces(1.0, acc));
}

void BM_InnerProductEigenAssembly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<Eigen::Triplet<double>> t;
        t.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) t.emplace_back(i, i, 1.0);
        Eigen::SparseMatrix<double> Q(n, n);
        Q.setFromTriplets(t.begin(), t.end());
        Eigen::VectorXd q = Eigen::VectorXd::Ones(n);
        benchmark::DoNotOptimize(Q.nonZeros() + q.size());
    }
}

void BM_SparseProductPieces(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const kp::Memory m("x", n);
    const SparseProducts s = randomProducts(n);
    kp::ProductAccumulator acc;
    for (std::size_t i = 0; i < s.a.size(); ++i) {
        kp::LinearProduct p;
        p.left = formOf(s.a[i], m);
        p.right = formOf(s.b[i], m);
        acc.products.push_back(std::move(p));
    }
    for (auto _ : state) benchmark::DoNotOptimize(kp::buildQuadraticPieces(1.0, acc));
}

void BM_SparseProductEigenAssembly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const SparseProducts s = randomProducts(n);
    for (auto _ : state) {
        // Q = sum_i a_i b_i' + b_i a_i', so that 0.5 x'Qx = sum_i (a_i'x)(b_i'x).
        std::vector<Eigen::Triplet<double>> t;
        for (std::size_t i = 0; i < s.a.size(); ++i)
            for (std::size_t p = 0; p < s.a[i].at.size(); ++p)
                for (std::size_t q = 0; q < s.b[i].at.size(); ++q) {
                    const double v = s.a[i].v[p] * s.b[i].v[q];
                    t.emplace_back(s.a[i].at[p], s.b[i].at[q], v);
                    t.emplace_back(s.b[i].at[q], s.a[i].at[p], v);
                }
        Eigen::SparseMatrix<double> Q(n, n);
        Q.setFromTriplets(t.begin(), t.end());
        benchmark::DoNotOptimize(Q.nonZeros());
    }
}

BENCHMARK(BM_InnerProductPieces)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InnerProductEigenAssembly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseProductPieces)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseProductEigenAssembly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
