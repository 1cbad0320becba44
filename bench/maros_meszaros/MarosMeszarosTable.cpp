/*
 * Reads the reference optima, judges each solved problem against them and renders the results as a
 * text table, a summary and a CSV file. A caller looks up a problem's Reference, copies its values
 * into the Row and stores the result of verdictOf there; summary, table and writeCsv only read
 * what the rows hold, so the verdicts must be set first. NaN stands for a missing number
 * throughout.
 */
#include "bench/maros_meszaros/MarosMeszarosTable.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mm {

namespace {

// Splits at every comma and knows no quoting, so a field cannot contain one.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    // getline yields no field after a final comma: "a,b," would give two fields instead of three,
    // and readReferences would skip the line as too short.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

// Empty or non-numeric text becomes NaN, which later reads as "no value" instead of as a zero
// optimum or time.
double parseNumber(const std::string& text) {
    if (text.empty()) return NAN;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? NAN : v;
}

size_t column(const std::vector<std::string>& header, const std::string& name, const std::string& path) {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) throw std::runtime_error(path + " has no column \"" + name + "\"");
    return static_cast<size_t>(it - header.begin());
}

// The format must take exactly one double. NaN prints as "-", so a missing value stays visible in
// the table and summary.
std::string fmt(const char* format, double v) {
    if (std::isnan(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string csvText(std::string s) {
    std::replace(s.begin(), s.end(), ',', ';');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::string machine() {
    std::string model = "unknown CPU";
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);)
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the space after it; the first match is enough, as the file
            // repeats the line for each processor.
            model = line.substr(line.find(':') + 2);
            break;
        }
    // The rest of the array is zero-filled and its last byte is never handed to gethostname, so a
    // name cut short still ends in a zero.
    char host[256] = "unknown host";
    ::gethostname(host, sizeof host - 1);
    return std::string(host) + ", nproc " + std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + ", " + model;
}

// The shifted geometric means of zorv's and the peer's CPU time over the
// rows kept, with their ratio.
std::string timeLine(const std::vector<const Row*>& kept, const std::string& over) {
    // A row enters both lists or neither, so the two means cover the same problems and their ratio
    // compares like with like. The count printed can therefore be lower than the number of passes.
    std::vector<double> ours, peer;
    for (const Row* r : kept)
        if (!std::isnan(r->peerCpuMs)) {
            ours.push_back(r->cpuMs);
            peer.push_back(r->peerCpuMs);
        }
    std::ostringstream s;
    // With no rows left both means are NaN, and the line shows "-" for them and for the ratio. A
    // ratio below 1 means zorv took less time.
    const double a = shiftedGeometricMean(ours, 10.0), b = shiftedGeometricMean(peer, 10.0);
    s << "shifted geometric mean of CPU ms (shift 10) over the " << ours.size() << " problems " << over
      << ": zorv " << fmt("%.2f", a) << ", OSQP (reference column) " << fmt("%.2f", b) << ", ratio "
      << fmt("%.2f", a / b) << "\n";
    return s.str();
}

}  // namespace

std::map<std::string, Reference> readReferences(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error(path + " is empty");
    const std::vector<std::string> header = splitCsv(line);
    const size_t name = column(header, "problem", path), f = column(header, "f_ref", path),
                 source = column(header, "source", path), verdict = column(header, "osqp_1e-3_verdict", path),
                 cpu = column(header, "osqp_1e-3_cpu_ms", path);
    std::map<std::string, Reference> refs;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitCsv(line);
        // Blank and short lines are passed over, which keeps the column indexes below in range.
        // When a problem appears twice, the later line wins.
        if (fields.size() < header.size()) continue;
        Reference r;
        r.objective = parseNumber(fields[f]);
        r.source = fields[source];
        r.peerVerdict = fields[verdict];
        r.peerCpuMs = parseNumber(fields[cpu]);
        refs[fields[name]] = r;
    }
    return refs;
}

// The order of the tests matters: a problem without a reference is "no-reference" even when its
// child was killed or crashed, and accuracy is judged only after a success.
std::string verdictOf(const Row& row, double eps) {
    if (std::isnan(row.reference)) return "no-reference";
    if (!row.success()) return "fail-status";
    // At eps 1e-3 the limit is 0.01: an error of 0.005 passes, 0.05 is "fail-accuracy" and 0.2 is
    // "WRONG-SUCCESS". At eps 0.02 the limit is 0.2, so an error of 0.15 passes, because this test
    // comes before the one for wrong answers.
    const double limit = 10.0 * eps;
    if (row.relErr <= limit && row.relViol <= limit) return "pass";
    // NaN errors count as above any limit.
    if (!(row.relErr <= kWrongSuccessError) || !(row.relViol <= kWrongSuccessError)) return "WRONG-SUCCESS";
    return "fail-accuracy";
}

// Summing logarithms avoids the overflow a long product could cause. The shift damps the weight of
// tiny times: for 0 and 30 with shift 10 the result is sqrt(10 * 40) - 10 = 10. Every value plus
// the shift must be positive.
double shiftedGeometricMean(const std::vector<double>& values, double shift) {
    if (values.empty()) return NAN;
    double logs = 0.0;
    for (double v : values) logs += std::log(v + shift);
    return std::exp(logs / static_cast<double>(values.size())) - shift;
}

std::string summary(const std::vector<Row>& rows, const RunSettings& st) {
    std::ostringstream s;
    s << "machine: " << machine() << "\n";
    s << "statement: " << st.statement << "; eps " << st.eps << " (the three termination options), at most "
      << st.maxIterations << " iterations, time limit " << st.timeLimit << " s, child killed after "
      << st.killAfter << " s wall; method 0, one BLAS thread\n";
    std::map<std::string, std::vector<std::string>> byVerdict;
    std::map<std::string, int> byStatus;
    size_t referenced = 0;
    // These point into rows, which must not change while they are in use.
    std::vector<const Row*> passed, bothPassed;
    for (const Row& r : rows) {
        byVerdict[r.verdict].push_back(r.problem);
        ++byStatus[r.statusName];
        if (!std::isnan(r.reference)) ++referenced;
        if (r.verdict == "pass") {
            passed.push_back(&r);
            if (r.peerVerdict == "pass") bothPassed.push_back(&r);
        }
    }
    s << "problems: " << rows.size() << " (" << referenced << " with a reference)\n";
    s << "passes: " << passed.size() << " of " << referenced << "\n";
    // Looking up a verdict no row had creates an empty list, so its line still appears with a
    // count of 0.
    for (const char* v : {"WRONG-SUCCESS", "fail-accuracy", "fail-status", "no-reference"}) {
        const std::vector<std::string>& names = byVerdict[v];
        s << v << ": " << names.size();
        for (size_t k = 0; k < names.size(); ++k) s << (k == 0 ? " (" : " ") << names[k];
        s << (names.empty() ? "" : ")") << "\n";
    }
    s << "status:";
    for (const auto& [name, count] : byStatus) s << ' ' << name << ' ' << count;
    s << "\n";
    s << timeLine(passed, "zorv passes");
    s << timeLine(bothPassed, "zorv and OSQP both pass");
    return s.str();
}

std::string table(const std::vector<Row>& rows) {
    std::ostringstream s;
    // Header and rows repeat the same column widths, so a change to one format needs the same
    // change in the other.
    char line[512];
    std::snprintf(line, sizeof line, "%-10s %6s %6s %-16s %7s %10s %16s %9s %9s %-14s %9s\n", "problem", "n", "m",
                  "status", "iters", "cpu_ms", "objective", "rel_err", "rel_viol", "verdict", "osqp_ms");
    s << line;
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, "%-10s %6d %6d %-16s %7d %10s %16s %9s %9s %-14s %9s\n",
                      r.problem.c_str(), r.n, r.m, r.statusName.c_str(), r.iterations, fmt("%.1f", r.cpuMs).c_str(),
                      fmt("%.9g", r.objective).c_str(), fmt("%.2e", r.relErr).c_str(),
                      fmt("%.2e", r.relViol).c_str(), r.verdict.c_str(), fmt("%.3f", r.peerCpuMs).c_str());
        s << line;
    }
    return s.str();
}

void writeCsv(const std::string& path, const std::vector<Row>& rows) {
    std::ofstream out(path);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << "problem,n,m,status,status_name,iterations,cpu_ms,objective,f_ref,rel_err,rel_viol,verdict,"
           "osqp_verdict,osqp_cpu_ms,message\n";
    // Sets 12 significant digits for the numbers in the rows. They bypass fmt, so a missing value
    // is written as a NaN and not as "-".
    out.precision(12);
    for (const Row& r : rows)
        out << r.problem << ',' << r.n << ',' << r.m << ',' << r.status << ',' << r.statusName << ','
            << r.iterations << ',' << r.cpuMs << ',' << r.objective << ',' << r.reference << ',' << r.relErr << ','
            << r.relViol << ',' << r.verdict << ',' << r.peerVerdict << ',' << r.peerCpuMs << ','
            << csvText(r.message) << '\n';
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace mm
