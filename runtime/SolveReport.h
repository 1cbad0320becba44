// The report of one solver run, as far as the iteration log goes: the log
// columns (one per metric), the seconds of every recorded iteration, and the
// header and row output.  The solve driver owns it, fills the values and
// decides when lines are printed.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/IterationLog.h"

class SolverParams;
namespace kp {
class KPSolution;
}

struct SolveReport {
    // One log column per LogColumnSpec (title upper-cased, width 20, its
    // precision raised to print_precision when that is larger and positive,
    // formats rebuilt); status := SOLVE_MAX_ITER; an iter_print_iter_gap
    // below 1 becomes 1; statusName := solveStatusName.
    void prepare(SolverParams& params, const std::vector<LogColumnSpec>& specs);

    // The header line and a line end (flushed).
    void printHeader(std::ostream& out) const;
    // The row of the latest recorded iteration and a line end (flushed):
    // the number of recorded iteration times, their sum and the last entry
    // of every column.  Nothing while no iteration time is recorded; a
    // column without values shows a blank cell.
    void printFinalRow(std::ostream& out) const;

    std::string title;
    int32_t status = 0;
    double totalSeconds = 0.0;
    std::vector<double> iterationSeconds;
    std::vector<LogColumn> logColumns;
    std::function<const char*(int)> statusName;
    // The solver's result, copied in after finalisation (null before).  Held
    // by pointer so this low-level record needs no model types.
    std::shared_ptr<kp::KPSolution> solution;
};
