// The closing summary of a run on the console: status, total time, the
// objective and, when the status carries a solution, the constraint
// residual of the raw model at that solution.
#pragma once

#include <ostream>

struct SolveReport;

namespace kp {

class Model;

// Labels left-aligned in 46 characters, values in 20, one line each:
// "Status:", "Total solving time(s):", "Optimal objective:" and, for a
// usable status on a raw model, "The model residual (norm1,norm2) is:" with
// "(n1, n2)" at precision 6 (left out when it cannot be computed).
void printSolveSummary(std::ostream& out, const SolveReport& report, const Model* model);

}  // namespace kp
