// One Anderson step with a full history (the steady state of an
// accelerated solve: the Gram matrix recomputed, the weights solved, the
// point extrapolated), beside the same arithmetic written with Eigen:
//   AndersonApply   AndersonWorkspace::apply on a fresh pair per call;
//   EigenBaseline   history update, A^T Y, A^T g, an LU solve and f - D gamma
//                   with Eigen products on the same sizes.
// Arguments: state length n, memory m, type (1 = I, 2 = II).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "Model/ZORV/admm/AndersonWorkspace.h"

namespace {

// A few random (x, f) pairs to cycle through.
struct Pairs {
    std::vector<std::vector<double>> x, f;
    Pairs(int n, int count) {
        std::mt19937 gen(3);
        std::normal_distribution<double> normal;
        x.resize(static_cast<std::size_t>(count));
        f.resize(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            auto& xk = x[static_cast<std::size_t>(k)];
            auto& fk = f[static_cast<std::size_t>(k)];
            xk.resize(static_cast<std::size_t>(n));
            fk.resize(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                xk[static_cast<std::size_t>(i)] = normal(gen);
                fk[static_cast<std::size_t>(i)] = 0.9 * xk[static_cast<std::size_t>(i)] + 0.1 * normal(gen);
            }
        }
    }
};

void AndersonApply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const bool type1 = state.range(2) == 1;
    const Pairs pairs(n, 2 * m + 3);
    kp::AndersonWorkspace aa(n, m, type1, kp::andersonRegularization(1e-8, type1), 1.0, 1.5, 1e15, 0);
    std::vector<double> f(static_cast<std::size_t>(n));
    std::size_t k = 0;
    auto step = [&] {
        const std::size_t i = k++ % pairs.x.size();
        f = pairs.f[i];
        return aa.apply(f.data(), pairs.x[i].data());
    };
    for (int i = 0; i <= m + 1; ++i) step();  // fill the history
    for (auto _ : state) {
        const double rho = step();
        if (!(rho > 0.0)) state.SkipWithError("the weights were refused");
        benchmark::DoNotOptimize(f.data());
    }
}

void EigenBaseline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = static_cast<int>(state.range(1));
    const bool type1 = state.range(2) == 1;
    const Pairs pairs(n, 2 * m + 3);
    Eigen::MatrixXd Y = Eigen::MatrixXd::Random(n, m), S = Eigen::MatrixXd::Random(n, m),
                    D = Eigen::MatrixXd::Random(n, m);
    Eigen::VectorXd xPrev = Eigen::VectorXd::Zero(n), fPrev = xPrev, gPrev = xPrev, f(n);
    std::size_t k = 0;
    for (auto _ : state) {
        const std::size_t i = k++ % pairs.x.size();
        const Eigen::Map<const Eigen::VectorXd> x(pairs.x[i].data(), n);
        f = Eigen::Map<const Eigen::VectorXd>(pairs.f[i].data(), n);
        const int c = static_cast<int>(k % static_cast<std::size_t>(m));
        const Eigen::VectorXd g = x - f;
        Y.col(c) = g - gPrev;
        S.col(c) = x - xPrev;
        D.col(c) = f - fPrev;
        xPrev = x;
        fPrev = f;
        gPrev = g;
        const Eigen::MatrixXd& A = type1 ? S : Y;
        Eigen::MatrixXd G = A.transpose() * Y;
        G.diagonal().array() += 1e-10 * G.norm();
        const Eigen::VectorXd gamma = G.partialPivLu().solve(A.transpose() * g);
        f.noalias() -= D * gamma;
        benchmark::DoNotOptimize(f.data());
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {500, 5000, 100000})
        for (int m : {5, 10})
            for (int type : {1, 2}) b->Args({n, m, type});
}

BENCHMARK(AndersonApply)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(EigenBaseline)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
