// The cost of the final check of a success beside the solve it ends, on the
// solver suite's instances (quick set by default; FINAL_CHECK_SET=full for
// the full one, FINAL_CHECK_MAX_VARS to leave out larger instances).  Each
// benchmark is one solve at the default options through the exports; its
// counters give the solver run's seconds and the whole optimize call's (the
// baselines, measured in the same run), the check's seconds, its share of
// each, the iterations, and the extra
// iterations the check forced (those after the first success the stop
// rules claimed, when the check turned it down).  Each is repeated five
// times and reported by its median.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "Model/ZORV/SolveDriver.h"
#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteSolve.h"

namespace {

void solveOne(benchmark::State& state, const suite::Instance& in) {
    double solveSeconds = 0.0, checkSeconds = 0.0, callSeconds = 0.0;
    kp::SuccessCheckFigures figures;
    suite::SolveResult r;
    for (auto _ : state) {
        r = suite::solve(in, suite::standardSettings().front());
        figures = kp::lastSuccessCheckFigures();
        solveSeconds += figures.runSeconds;
        checkSeconds += figures.checkSeconds;
        callSeconds += r.seconds;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["solve_ms"] = 1e3 * solveSeconds / runs;
    state.counters["check_ms"] = 1e3 * checkSeconds / runs;
    state.counters["call_ms"] = 1e3 * callSeconds / runs;
    state.counters["check_pct"] = solveSeconds > 0.0 ? 100.0 * checkSeconds / solveSeconds : 0.0;
    state.counters["check_pct_call"] = callSeconds > 0.0 ? 100.0 * checkSeconds / callSeconds : 0.0;
    state.counters["iterations"] = figures.iterations;
    state.counters["checks"] = figures.checks;
    state.counters["refused"] = figures.refused;
    state.counters["extra_iters"] =
        figures.refused > 0 && figures.firstClaim >= 0 ? figures.iterations - figures.firstClaim : 0;
    state.counters["status"] = r.status;
    state.SetLabel(r.statusName);
}

bool registerSuite() {
    const char* set = std::getenv("FINAL_CHECK_SET");
    const bool full = set != nullptr && std::string(set) == "full";
    const char* maxVarsText = std::getenv("FINAL_CHECK_MAX_VARS");
    const int maxVars = maxVarsText != nullptr ? std::atoi(maxVarsText) : 0;
    for (const suite::Family& family : suite::families())
        for (int32_t size : full ? suite::fullSizes() : suite::quickSizes()) {
            suite::Instance in = suite::makeInstance(family, size);
            if (maxVars > 0 && in.numVars() > maxVars) continue;
            benchmark::RegisterBenchmark(("FinalCheck/" + in.name()).c_str(),
                                         [in](benchmark::State& st) { solveOne(st, in); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                // Single solves on a shared machine: the median of five.
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    return true;
}

const bool registered = registerSuite();

}  // namespace

BENCHMARK_MAIN();
