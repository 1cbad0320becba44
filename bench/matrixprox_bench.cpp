// The proximal maps of the nuclear norm and of the log-determinant on n x n
// matrices, each beside the bare Eigen decomposition it is built on (Jacobi
// SVD with thin U and V; self-adjoint eigen-decomposition with vectors) of
// the same matrix in the same run.  The proximal maps add the copies in and
// out and the recomposition from the decomposition.  The point is reset
// outside the timed region before every call.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <random>
#include <vector>

#include "CAS/Memory.h"
#include "CAS/storage/Var.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/NuclearNorm.h"

namespace {

Eigen::MatrixXd randomSquare(int n, bool symmetric) {
    std::mt19937 rng(11);
    std::normal_distribution<double> d(0.0, 1.0);
    Eigen::MatrixXd m(n, n);
    for (double& e : m.reshaped()) e = d(rng);
    if (symmetric) m = ((m + m.transpose()) / 2).eval();
    return m;
}

kp::Var squareVar(int n) { return kp::Var(kp::Memory("X", n * n), n, n); }

template <class Apply>
void timeInPlace(benchmark::State& state, const Eigen::MatrixXd& start, Apply apply) {
    Eigen::MatrixXd x = start;
    for (auto _ : state) {
        state.PauseTiming();
        x = start;
        state.ResumeTiming();
        apply(x.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

void BM_NuclearNormProx(benchmark::State& state) {
    const int n = int(state.range(0));
    kp::NuclearNorm f(1.0, squareVar(n));
    const kp::ProxOp op = f.proxOp();
    timeInPlace(state, randomSquare(n, false), [&](double* x) { op(0.5, x); });
}

void BM_BareJacobiSvd(benchmark::State& state) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = randomSquare(n, false);
    for (auto _ : state) {
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
        benchmark::DoNotOptimize(svd.singularValues().data());
    }
}

void BM_LogDetProx(benchmark::State& state) {
    const int n = int(state.range(0));
    kp::LogDet f(1.0, squareVar(n));
    const kp::ProxOp op = f.proxOp();
    timeInPlace(state, randomSquare(n, true), [&](double* x) { op(0.5, x); });
}

void BM_BareEigenSolver(benchmark::State& state) {
    const int n = int(state.range(0));
    const Eigen::MatrixXd a = randomSquare(n, true);
    for (auto _ : state) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(a);
        benchmark::DoNotOptimize(eig.eigenvalues().data());
    }
}

}  // namespace

BENCHMARK(BM_NuclearNormProx)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareJacobiSvd)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// A 1000 x 1000 Jacobi SVD takes tens of seconds: two timed calls there.
BENCHMARK(BM_NuclearNormProx)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareJacobiSvd)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LogDetProx)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareEigenSolver)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
