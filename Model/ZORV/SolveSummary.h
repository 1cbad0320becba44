// The closing summary of a run on the console: status, total time, the
// objective and, when the status carries a solution, the constraint
// residual of the raw model at that solution.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

struct SolveReport;

namespace kp {

class Model;

// What the summary shows.  The objective is the solver's figure in the
// caller's units and sense; a caller that reads the objective at the
// returned point afterwards (the exports' "objval") puts that in its place
// before printing.
struct SolveSummary {
    std::int32_t status = 0;
    double seconds = 0.0;
    double objective = 0.0;
    std::string residual;  // "(n1, n2)", or empty when it cannot be computed
};

// The summary of a finished run; `model` is the raw model kept for the
// residual (null: no residual).
SolveSummary closingSummary(const SolveReport& report, const Model* model);

// Labels left-aligned in 46 characters, values in 20, one line each:
// "Status:", "Total solving time(s):", "Optimal objective:" and, for a
// usable status on a raw model, "The model residual (norm1,norm2) is:" with
// "(n1, n2)" at precision 6 (left out when it cannot be computed).
void printSolveSummary(std::ostream& out, const SolveSummary& summary);
void printSolveSummary(std::ostream& out, const SolveReport& report, const Model* model);

}  // namespace kp
