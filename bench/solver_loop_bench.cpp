// Overhead of the solver base, beside plain code doing the same work.
//
//  - HistoryRing: push one value and read the max of the newest 20, beside a
//    std::deque kept at the same length with std::max_element;
//  - the iteration loop: ZORV::runIterations over a stand-in solver whose
//    one sub-problem does a small fixed amount of arithmetic, beside a plain
//    loop calling the same arithmetic (and computing the same residual every
//    5th pass).  The difference is the cost of the step timing, the column
//    recording and the stop-test gate per pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/admm/HistoryRing.h"
#include "Model/ZORV/admm/ZORV.h"
#include "runtime/SolveReport.h"

namespace {

void BM_HistoryRingPushMax20(benchmark::State& state) {
    HistoryRing ring(30);
    double v = 0.0, sink = 0.0;
    for (auto _ : state) {
        ring.push(v += 0.37);
        if (ring.count() >= 20) sink += ring.maxOfLast(20);
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_HistoryRingPushMax20);

void BM_DequePushMax20(benchmark::State& state) {
    std::deque<double> ring;
    double v = 0.0, sink = 0.0;
    for (auto _ : state) {
        ring.push_back(v += 0.37);
        if (ring.size() > 30) ring.pop_front();
        if (ring.size() >= 20) sink += *std::max_element(ring.end() - 20, ring.end());
    }
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_DequePushMax20);

// The sub-problem: n multiply-adds on a small vector.
double work(std::vector<double>& x) {
    double s = 0.0;
    for (double& e : x) {
        e = e * 0.999 + 0.001;
        s += e * e;
    }
    return s;
}

class LoopSolver : public kp::ZORV {
public:
    explicit LoopSolver(int n) : x(static_cast<std::size_t>(n), 1.0) {}
    std::int32_t setup() override {
        prepareIteration();
        addFunctionSolver(0, 0, [](kp::DecomposeSolver* o, std::int32_t) {
            auto* self = static_cast<LoopSolver*>(o);
            self->last = work(self->x);
            return std::int32_t{1};
        });
        return 0;
    }
    void computeResidual() override {
        primalResidual = dualResidual = std::sqrt(last);
        primalObjective = almObjective = last;
    }
    bool checkTerminal() override { return false; }
    double primalScale() const override { return 1.0; }
    double dualScale() const override { return 1.0; }
    void onPenaltyChanged(double, double) override {}
    std::vector<double> x;
    double last = 0.0;
};

constexpr int kPasses = 1000;

void BM_SolverLoop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        LoopSolver solver(n);
        SolverParams p;
        p.iter_num_limit = kPasses;
        p.verbose_level = 3;
        p.adjust_constr_penalty_para = false;
        SolveReport report;
        const auto columns = makeLogColumns(kp::solveColumnNames(p));
        kp::runSolver(report, nullptr, solver, p, columns);
        benchmark::DoNotOptimize(solver.last);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_SolverLoop)->Arg(16)->Arg(1024)->Arg(65536);

void BM_PlainLoop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<double> x(static_cast<std::size_t>(n), 1.0);
        double last = 0.0, residual = 0.0;
        for (int k = 0; k < kPasses; ++k) {
            last = work(x);
            if (k % 5 == 0) residual = std::sqrt(last);
        }
        benchmark::DoNotOptimize(residual);
    }
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_PlainLoop)->Arg(16)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
