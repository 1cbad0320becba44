// Interval bounds of a linear constraint A x + b >= 0 over a box, beside a
// plain Eigen computation of the same enclosure, one core:
//   NodeBoundsMatVec     bounds() of the ">=0" node: dense constant A
//                        (n x n), variable x in [-1, 2]^n, constant b;
//   EigenIntervalMatVec  the enclosure from A+ = max(A, 0), A- = min(A, 0):
//                        lower = A+ l + A- u + b, upper = A+ u + A- l + b.
// Argument: n.  The trees and the bound map are made outside the timing.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <Eigen/Dense>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/ENodeBounds.h"
#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/storage/Var.h"

namespace {

std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

void NodeBoundsMatVec(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    kp::ENodeManager m;
    kp::ASTProblem p(m);
    kp::Var xv(kp::Memory("x", n), n, 1);
    kp::EntityDesc d{-1, kp::kVarNode, 0, "x", {n}};
    kp::ENode* x = m.newVarNode(d, xv);
    kp::VarBound b(static_cast<std::size_t>(n));
    b.lower.assign(static_cast<std::size_t>(n), -1.0);
    b.upper.assign(static_cast<std::size_t>(n), 2.0);
    p.varBounds[xv.memory()] = b;
    // Constants without a model: a node with the values as its tensor.
    kp::ENode* A = m.newConstant(randomValues(static_cast<std::size_t>(n) * n, 1), {n, n});
    kp::ENode* c = m.newConstant(randomValues(static_cast<std::size_t>(n), 2), {n});
    kp::ENode* root = m.newGeZero(m.newSum({m.newMul(A, x), c}));
    for (auto _ : state) benchmark::DoNotOptimize(kp::bounds(p, root, false));
}

void EigenIntervalMatVec(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<double> av = randomValues(static_cast<std::size_t>(n) * n, 1);
    const std::vector<double> bv = randomValues(static_cast<std::size_t>(n), 2);
    const Eigen::MatrixXd A = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
        av.data(), n, n);
    const Eigen::VectorXd c = Eigen::Map<const Eigen::VectorXd>(bv.data(), n);
    const Eigen::VectorXd l = Eigen::VectorXd::Constant(n, -1.0), u = Eigen::VectorXd::Constant(n, 2.0);
    for (auto _ : state) {
        const Eigen::MatrixXd Ap = A.cwiseMax(0.0), Am = A.cwiseMin(0.0);
        Eigen::VectorXd lo = Ap * l + Am * u + c, hi = Ap * u + Am * l + c;
        // The truth interval of >= 0, as the node gives it.
        Eigen::VectorXd tl = (lo.array() >= 0).cast<double>(), th = (hi.array() >= 0).cast<double>();
        benchmark::DoNotOptimize(tl.data());
        benchmark::DoNotOptimize(th.data());
    }
}

BENCHMARK(NodeBoundsMatVec)->Arg(8)->Arg(64)->Arg(256);
BENCHMARK(EigenIntervalMatVec)->Arg(8)->Arg(64)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
