// Solving a suite instance with zorv through the exported interface only:
// the model is built with the zorv_* exports, solved by zorv_optimize under
// one tolerance setting, and its point is checked against the instance's own
// data (objective and constraint rows recomputed here, not taken from the
// solver's report).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/solve_suite/SuiteInstance.h"
#include "zorv.h"

namespace suite {

// A tolerance setting: tol 0 keeps the library's defaults; otherwise the
// absolute and relative stopping thresholds and the relative primal-dual
// gap are all set to tol.
struct Setting {
    std::string name;
    double tol = 0.0;
};

// "default", "1e-3" and "1e-4".
const std::vector<Setting>& standardSettings();

struct Limits {
    int32_t maxIterations = 0;  // 0: the library's default
    double timeLimit = 0.0;     // seconds; 0: the library's default
    int32_t verbosity = 3;      // "solver_verbosity_level"; 3 (silent) keeps the table readable
    // Further options by name, set after the ones above: a value with a '.'
    // or an exponent goes to zorv_set_double_opt, any other to
    // zorv_set_int_opt.
    std::vector<std::pair<std::string, std::string>> options{};
};

// "NAME=VALUE" into the pair of Limits::options; false when there is no '='.
bool parseOptionArgument(const std::string& text, std::pair<std::string, std::string>& out);

struct SolveResult {
    int32_t code = -1;          // zorv_optimize's return code
    int32_t status = -1;        // the "status" attribute
    std::string statusName;
    std::string message;
    int32_t iterations = -1;
    double seconds = 0.0;       // wall time of zorv_optimize
    double cpuSeconds = 0.0;    // CPU time of building the model and zorv_optimize
    double reported = NAN;      // the "objval" attribute
    double objective = NAN;     // ½xᵀPx + qᵀx at the returned point
    double violation = NAN;     // largest row violation at the point
    std::vector<double> x;      // the point (empty when none came back)

    bool success() const;       // code 0 and status SOLVE_OPT_SUCCESS
};

// Builds the model of the instance in a fresh zorv model handle; the caller
// destroys it.  Throws std::runtime_error naming the export that refused.
ApiModel* buildModel(const Instance& instance);

SolveResult solve(const Instance& instance, const Setting& setting, const Limits& limits = {});

// |f − f*| / max(1, |f*|).
double relativeError(double value, double reference);

}  // namespace suite
