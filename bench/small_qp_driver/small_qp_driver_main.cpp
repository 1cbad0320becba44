// A plain QP driver for measuring the cost of one small solve: reads a
// neutral folder (bench/maros_meszaros/convert.py writes them), states the
// problem the standard way through the exports and solves it --repeat times
// in this process, printing each solve's status, iterations and CPU time.
//
//   bench_small_qp_driver FOLDER [--eps 1e-3] [--repeat N] [--max-iter N]
//
// Made for valgrind's callgrind: with --toggle-collect=zorv_optimize the
// instructions of the solves alone are counted (divide by --repeat); the
// first solve in a process also sets up what the library keeps, so run
// with --repeat 2 or more and read the difference where that matters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "bench/solve_suite/SuiteStandard.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [--eps E] [--repeat N] [--max-iter N]\n", argv[0]);
        return 2;
    }
    double eps = 1e-3;
    int repeat = 1, maxIter = 100000;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--eps")) eps = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repeat")) repeat = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--max-iter")) maxIter = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    try {
        const suite::StandardQp qp = suite::readStandard(argv[1]);
        suite::Limits limits;
        limits.maxIterations = maxIter;
        for (int k = 0; k < repeat; ++k) {
            const suite::SolveResult r = suite::solveStandard(qp, {"eps", eps}, limits);
            std::printf("%s\tstatus %d\titerations %d\tcpu_ms %.3f\tobjective %.17g\n", qp.name.c_str(), r.status,
                        r.iterations, 1e3 * r.cpuSeconds, r.objective);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
