// The block grid of the graph-form road beside Eigen on the same data.
// The grid is the shape the pre-solvers leave: two compressed blocks (the
// equality and the bounded rows, about 2% filled) stacked over n columns,
// next to a diagonal block.
//   GridMultiply / EigenSparseMultiply  y += A x
//   GridTransposedMultiply / EigenSparseTransposedMultiply  x += A^T y
//   GridDenseExport / EigenDenseExport  the dense column-major copy (block
//   by block through MatrixBlock::writeTo, against SparseMatrix::toDense)
// Argument: n (rows of each stacked block = n / 2).
#include <benchmark/benchmark.h>

#include <Eigen/SparseCore>
#include <random>
#include <vector>

#include "Model/ZORV/bipartite/BlockMatrix.h"

namespace {

// One matrix held twice, as block grid and as Eigen sparse matrix, with 2h rows and n + 2h
// columns. The fixed seed gives every benchmark the same matrix for a given n.
struct Problem {
    kp::BlockMatrix grid;
    Eigen::SparseMatrix<double> ref;
    Eigen::VectorXd x, y;

    explicit Problem(int n) {
        std::mt19937 gen(5);
        std::uniform_real_distribution<double> val(-1.0, 1.0), coin(0.0, 1.0);
        // Rounds down for odd n, which is why the sizes below use 2 * h and not n: n = 201 gives h
        // = 100, 200 rows and 401 columns.
        const int h = n / 2;
        std::vector<Eigen::Triplet<double>> all;
        // Draws one block and records each entry twice: with its local row for the grid, and
        // shifted by rowOffset for the Eigen copy.
        auto block = [&](int rowOffset) {
            std::vector<std::int32_t> r, c;
            std::vector<double> v;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < h; ++i)
                    if (coin(gen) < 0.02) {
                        r.push_back(i);
                        c.push_back(j);
                        v.push_back(val(gen));
                        all.emplace_back(rowOffset + i, j, v.back());
                    }
            return std::make_shared<kp::Matrix>(kp::Matrix::fromTriplets(h, n, r, c, v));
        };
        // Top and bottom share one generator, so the order of these two statements decides which
        // values each block gets.
        const kp::BlockMatrix top = kp::BlockMatrix::fromMatrix(block(0));
        const kp::BlockMatrix bottom = kp::BlockMatrix::fromMatrix(block(h));
        std::vector<double> d(std::size_t(2 * h));
        for (int i = 0; i < 2 * h; ++i) {
            // Cycles through 1, 2, 3, so no diagonal entry is zero.
            d[std::size_t(i)] = 1.0 + i % 3;
            all.emplace_back(i, n + i, d[std::size_t(i)]);
        }
        auto diag = [&](int from) {
            const std::vector<double> part(d.begin() + from, d.begin() + from + h);
            return kp::BlockMatrix::fromMatrix(std::make_shared<kp::Matrix>(kp::Matrix::diagonal(part)));
        };
        // The diagonal columns split by block row, as grids join only equal block rows.
        grid = kp::BlockMatrix::stack({{top, diag(0), kp::BlockMatrix::zeros(h, h)},
                                       {bottom, kp::BlockMatrix::zeros(h, h), diag(h)}});
        ref.resize(2 * h, n + 2 * h);
        // setFromTriplets adds up repeated positions, but none occur here: the two blocks differ
        // in rows, and the diagonal starts after column n - 1.
        ref.setFromTriplets(all.begin(), all.end());
        // Eigen's own random source fills the vectors, not gen, so seed 5 fixes the matrix but not
        // x and y.
        x = Eigen::VectorXd::Random(n + 2 * h);
        y = Eigen::VectorXd::Random(2 * h);
    }
};

void GridMultiply(benchmark::State& state) {
    Problem p(int(state.range(0)));
    Eigen::VectorXd out = Eigen::VectorXd::Zero(p.y.size());
    for (auto _ : state) {
        // The output is never reset, so passes accumulate; the Eigen counterpart does the same.
        p.grid.multiplyAdd(1.0, p.x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void EigenSparseMultiply(benchmark::State& state) {
    Problem p(int(state.range(0)));
    Eigen::VectorXd out = Eigen::VectorXd::Zero(p.y.size());
    for (auto _ : state) {
        // noalias lets Eigen add straight into out without a temporary, which is valid because out
        // is not an operand.
        out.noalias() += p.ref * p.x;
        benchmark::DoNotOptimize(out.data());
    }
}

void GridTransposedMultiply(benchmark::State& state) {
    Problem p(int(state.range(0)));
    // For the transposed product the lengths trade places: y is the input and out has n + 2h
    // entries.
    Eigen::VectorXd out = Eigen::VectorXd::Zero(p.x.size());
    for (auto _ : state) {
        p.grid.multiplyAdd(1.0, p.y.data(), out.data(), true);
        benchmark::DoNotOptimize(out.data());
    }
}

void EigenSparseTransposedMultiply(benchmark::State& state) {
    Problem p(int(state.range(0)));
    Eigen::VectorXd out = Eigen::VectorXd::Zero(p.x.size());
    for (auto _ : state) {
        out.noalias() += p.ref.transpose() * p.y;
        benchmark::DoNotOptimize(out.data());
    }
}

void GridDenseExport(benchmark::State& state) {
    Problem p(int(state.range(0)));
    const int m = p.grid.numRows(), n = p.grid.numCols();
    // One buffer serves all passes. The cast comes first so that the product is 64-bit; n = 4000
    // needs 4000 x 8000 doubles, 256 MB.
    std::vector<double> out(std::size_t(m) * n);
    for (auto _ : state) {
        std::int64_t c0 = 0;
        for (int bc = 0; bc < p.grid.blockCols; ++bc) {
            std::int64_t r0 = 0;
            for (int br = 0; br < p.grid.blockRows; ++br) {
                const kp::MatrixBlock& b = p.grid.block(br, bc);
                // r0 + m * c0 is the block's top-left element in the column-major output, with m
                // as the column stride. For n = 200, block (1, 1) starts at 100 + 200 * 200 =
                // 40100.
                b.writeTo(out.data() + r0 + m * c0, m, true, false);
                r0 += b.height();
            }
            // Blocks in one block column share a width, so the first block row can supply it.
            c0 += p.grid.block(0, bc).width();
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void EigenDenseExport(benchmark::State& state) {
    Problem p(int(state.range(0)));
    Eigen::MatrixXd out(p.ref.rows(), p.ref.cols());
    for (auto _ : state) {
        out = p.ref.toDense();
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

// At n = 4000 the stacked blocks hold about 320000 random entries, plus 4000 on the diagonal.
BENCHMARK(GridMultiply)->Arg(200)->Arg(1000)->Arg(4000);
BENCHMARK(EigenSparseMultiply)->Arg(200)->Arg(1000)->Arg(4000);
BENCHMARK(GridTransposedMultiply)->Arg(200)->Arg(1000)->Arg(4000);
BENCHMARK(EigenSparseTransposedMultiply)->Arg(200)->Arg(1000)->Arg(4000);
BENCHMARK(GridDenseExport)->Arg(200)->Arg(1000)->Arg(4000);
BENCHMARK(EigenDenseExport)->Arg(200)->Arg(1000)->Arg(4000);
BENCHMARK_MAIN();
