// The table of a Maros–Meszaros run: one row per problem with its verdict
// against the reference optima, and the summary (passes, wrong successes,
// the shifted geometric mean of CPU time beside the peer's column of the
// reference file).
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mm {

// One line of references.csv: the optimum without r and one peer's
// verdict and CPU time at eps 1e-3.
struct Reference {
    double objective = NAN;
    std::string source;
    std::string peerVerdict;
    double peerCpuMs = NAN;
};

// Keyed by problem name; the columns are found by their header names
// ("problem", "f_ref", "source", "osqp_1e-3_verdict", "osqp_1e-3_cpu_ms").
// Throws std::runtime_error when the file cannot be read or lacks them.
std::map<std::string, Reference> readReferences(const std::string& path);

struct Row {
    std::string problem;
    int32_t n = 0, m = 0;
    int32_t status = -1;        // the "status" attribute; -1 when the run gave none
    std::string statusName;     // its name, or KILLED, CRASHED, EXCEPTION
    int32_t iterations = -1;
    double cpuMs = NAN;         // model building and solve
    double objective = NAN;     // ½xᵀPx + qᵀx at the returned point
    double reference = NAN;     // f_ref
    double relErr = NAN;        // |f − f*| / max(1, |f*|)
    double relViol = NAN;       // largest row violation, relative
    std::string verdict;
    std::string peerVerdict;
    double peerCpuMs = NAN;
    std::string message;

    bool success() const { return status == 1; }
};

// Error above which a success counts as a wrong answer, whatever eps.
constexpr double kWrongSuccessError = 0.1;

// "pass" (success, relErr ≤ 10·eps and relViol ≤ 10·eps), "WRONG-SUCCESS"
// (success, either above kWrongSuccessError), "fail-accuracy" (any other
// success), "fail-status" (no success); "no-reference" where f* is unknown.
std::string verdictOf(const Row& row, double eps);

// exp(mean(log(t + shift))) − shift.
double shiftedGeometricMean(const std::vector<double>& values, double shift);

struct RunSettings {
    double eps = 1e-3;
    int32_t maxIterations = 0;
    double timeLimit = 0;
    double killAfter = 0;
    std::string statement;  // how the model was stated
};

// The summary lines, the machine named first.
std::string summary(const std::vector<Row>& rows, const RunSettings& settings);

// The table as text, one line per problem.
std::string table(const std::vector<Row>& rows);

// The CSV file; throws std::runtime_error when it cannot be written.
void writeCsv(const std::string& path, const std::vector<Row>& rows);

}  // namespace mm
