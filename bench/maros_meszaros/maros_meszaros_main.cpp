// The Maros–Meszaros benchmark: solves each problem of a folder of neutral
// problem folders (bench/maros_meszaros/convert.py writes them from the .mat
// files) stated the standard way through the exported interface, each in a
// child process of its own, and prints the table against the reference
// optima with the summary.
//
//   bench_maros_meszaros DIR [--eps 1e-3] [--filter REGEX] [--timeout 60]
//                            [--max-iter 100000] [--out CSV] [--summary TXT]
//                            [--reference CSV] [--jobs 1]
//                            [--bounds-as-variables] [--with-r] [--verbosity 3] [--cold]
//                            [--option NAME=VALUE]...
//
// --reference defaults to references.csv in the data folder beside the clone,
// ../shared/data/maros-meszaros (the CMake variable ZORV_MAROS_MESZAROS_DATA
// names another).  --timeout is the solver's "solver_max_time_limit"; a child still running
// 30 s after it is killed and its row says KILLED.  --jobs runs that many
// children at once.  The CPU time is the child's (std::clock) over building
// the model and solving it, reading the files excluded; each child first
// solves a tiny QP to set the library up (--cold leaves that out).  The program runs
// OpenBLAS on one thread (it restarts itself with OPENBLAS_NUM_THREADS=1
// when that is not set).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/maros_meszaros/GuardedRun.h"
#include "bench/maros_meszaros/MarosMeszarosTable.h"
#include "bench/solve_suite/CommandLine.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "bench/solve_suite/SuiteStandard.h"

namespace {

struct Options {
    std::string dir;
    // The data folder beside the clone (bench/CMakeLists.txt); --reference names another table.
    std::string reference = ZORV_MAROS_MESZAROS_DATA "/references.csv";
    std::string filter, out, summary;
    double eps = 1e-3;
    double timeout = 60.0;
    int32_t maxIterations = 100000;
    int jobs = 1;
    int32_t verbosity = 3;
    bool warmUp = true;
    suite::StandardOptions statement{true, false};
    // Options by name for every solve (the warm-up one too), after the above.
    std::vector<std::pair<std::string, std::string>> options;
};

constexpr double kKillMargin = 30.0;  // seconds of wall time past the solver's limit

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "bench_maros_meszaros: " << why << "\n"
              << "usage: bench_maros_meszaros DIR [--eps E] [--filter REGEX] [--timeout S] [--max-iter N]\n"
              << "       [--out CSV] [--summary TXT] [--reference CSV] [--jobs N] [--bounds-as-variables]\n"
              << "       [--with-r] [--verbosity L] [--cold] [--option NAME=VALUE]...\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    suite::CommandLine args(argc, argv, usage);
    while (args.next()) {
        const std::string& a = args.arg();
        if (a == "--eps") o.eps = args.number();
        else if (a == "--filter") o.filter = args.value();
        else if (a == "--timeout") o.timeout = args.number();
        else if (a == "--max-iter") o.maxIterations = args.integer();
        else if (a == "--out") o.out = args.value();
        else if (a == "--summary") o.summary = args.value();
        else if (a == "--reference") o.reference = args.value();
        else if (a == "--jobs") o.jobs = args.integer();
        else if (a == "--bounds-as-variables") o.statement.boundsAsRows = false;
        else if (a == "--with-r") o.statement.withConstant = true;
        else if (a == "--verbosity") o.verbosity = args.integer();
        else if (a == "--cold") o.warmUp = false;
        else if (a == "--option") {
            std::pair<std::string, std::string> option;
            if (!suite::parseOptionArgument(args.value(), option)) usage("--option takes NAME=VALUE");
            o.options.push_back(option);
        }
        else if (!a.empty() && a[0] == '-') usage("unknown argument " + a);
        else if (o.dir.empty()) o.dir = a;
        else usage("one problem folder only, not also " + a);
    }
    if (o.dir.empty()) usage("no folder of converted problems given");
    if (!(o.eps > 0.0)) usage("--eps must be positive");
    if (!(o.timeout > 0.0)) usage("--timeout must be positive");
    return o;
}

// OpenBLAS reads its thread count when the library loads, before main.
void runOnOneBlasThread(char** argv) {
    const char* set = std::getenv("OPENBLAS_NUM_THREADS");
    if (set != nullptr && std::strcmp(set, "1") == 0) return;
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
    ::setenv("OMP_NUM_THREADS", "1", 1);
    ::execv("/proc/self/exe", argv);
    std::cerr << "bench_maros_meszaros: cannot restart with OPENBLAS_NUM_THREADS=1 (" << std::strerror(errno)
              << "); set it yourself\n";
}

std::vector<std::string> problems(const Options& o) {
    const std::regex pattern(o.filter);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(o.dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "A.mtx") &&
            std::regex_search(name, pattern))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// A two-variable QP solved once in each child before its problem, so that
// the problem's time leaves out what the library sets up on its first
// solve in a process (the peers' times are those of a loaded library too).
void warmUp(const Options& o) {
    suite::StandardQp qp;
    qp.name = "warm_up";
    qp.p.rows = qp.p.cols = qp.a.cols = 2;
    qp.p.add(0, 0, 1.0);
    qp.p.add(1, 1, 1.0);
    qp.q = {-1.0, 0.0};
    qp.a.rows = 2;
    qp.a.add(0, 0, 1.0);
    qp.a.add(0, 1, 1.0);
    qp.a.add(1, 0, 1.0);
    qp.l = {1.0, 0.0};
    qp.u = {1.0, suite::kInf};
    suite::Limits limits;
    limits.maxIterations = 1000;
    limits.options = o.options;
    suite::solveStandard(qp, {"eps", o.eps}, limits, o.statement);
}

// The child's work: one solve, its results as tab-separated fields.
std::string solveOne(const Options& o, const std::string& name) {
    char text[256];
    std::string status = "-1\tEXCEPTION", message;
    int32_t n = 0, m = 0, iterations = -1;
    double cpuMs = NAN, objective = NAN, relViol = NAN;
    try {
        if (o.warmUp) warmUp(o);
        const suite::StandardQp qp = suite::readStandard((std::filesystem::path(o.dir) / name).string());
        n = qp.numVars();
        m = qp.numRows();
        suite::Limits limits;
        limits.maxIterations = o.maxIterations;
        limits.timeLimit = o.timeout;
        limits.verbosity = o.verbosity;
        limits.options = o.options;
        const suite::SolveResult r = suite::solveStandard(qp, {"eps", o.eps}, limits, o.statement);
        status = std::to_string(r.status) + "\t" + r.statusName;
        iterations = r.iterations;
        cpuMs = 1e3 * r.cpuSeconds;
        objective = r.objective;
        if (!r.x.empty()) relViol = qp.maxRelativeViolation(r.x);
        message = r.message;
    } catch (const std::exception& e) {
        message = e.what();
    }
    std::snprintf(text, sizeof text, "%d\t%d\t%d\t%.17g\t%.17g\t%.17g\t", n, m, iterations, cpuMs, objective,
                  relViol);
    return status + "\t" + text + oneLine(message);
}

// Rows and columns of A from its size line, for a child that told nothing.
std::pair<int32_t, int32_t> sizeOfA(const Options& o, const std::string& name) {
    std::ifstream in(std::filesystem::path(o.dir) / name / "A.mtx");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '%') continue;
        std::stringstream s(line);
        int32_t rows = 0, cols = 0;
        s >> rows >> cols;
        return {cols, rows};
    }
    return {0, 0};
}

mm::Row rowOf(const Options& o, const std::string& name, const guarded::Outcome& out) {
    mm::Row r;
    r.problem = name;
    if (out.end != guarded::Outcome::End::Exited || out.exitCode != 0) {
        std::tie(r.n, r.m) = sizeOfA(o, name);
        r.statusName = out.end == guarded::Outcome::End::Killed    ? "KILLED"
                       : out.end == guarded::Outcome::End::Crashed ? "CRASHED"
                                                                   : "EXCEPTION";
        r.message = out.describe() + (out.output.empty() ? "" : ": " + oneLine(out.output));
        return r;
    }
    std::vector<std::string> f;
    std::stringstream in(out.output);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    f.resize(9);
    r.status = std::atoi(f[0].c_str());
    r.statusName = f[1];
    r.n = std::atoi(f[2].c_str());
    r.m = std::atoi(f[3].c_str());
    r.iterations = std::atoi(f[4].c_str());
    r.cpuMs = std::strtod(f[5].c_str(), nullptr);
    r.objective = std::strtod(f[6].c_str(), nullptr);
    r.relViol = std::strtod(f[7].c_str(), nullptr);
    r.message = f[8];
    return r;
}

// ", options A=1 B=2" for the summary, or nothing.
std::string optionsText(const Options& o) {
    std::string out;
    for (const auto& [name, value] : o.options) out += (out.empty() ? ", options " : " ") + name + "=" + value;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    runOnOneBlasThread(argv);
    const Options o = parse(argc, argv);
    try {
        if (!std::filesystem::is_regular_file(o.reference))
            usage("no reference table " + o.reference + " (name one with --reference CSV)");
        const std::map<std::string, mm::Reference> refs = mm::readReferences(o.reference);
        const std::vector<std::string> names = problems(o);
        if (names.empty()) usage("no problem folders in " + o.dir + (o.filter.empty() ? "" : " match " + o.filter));
        std::vector<guarded::Job> jobs;
        for (const std::string& name : names) jobs.push_back([&o, name] { return solveOne(o, name); });
        size_t done = 0;
        const std::vector<guarded::Outcome> outcomes =
            guarded::runAll(jobs, o.jobs, o.timeout + kKillMargin, [&](size_t i, const guarded::Outcome& out) {
                std::cerr << "[" << ++done << "/" << names.size() << "] " << names[i] << ": " << out.describe()
                          << " in " << out.wallSeconds << " s\n";
            });
        std::vector<mm::Row> rows;
        for (size_t i = 0; i < names.size(); ++i) {
            mm::Row r = rowOf(o, names[i], outcomes[i]);
            const auto ref = refs.find(names[i]);
            if (ref != refs.end()) {
                r.reference = ref->second.objective;
                r.relErr = suite::relativeError(r.objective, r.reference);
                r.peerVerdict = ref->second.peerVerdict;
                r.peerCpuMs = ref->second.peerCpuMs;
            }
            r.verdict = mm::verdictOf(r, o.eps);
            rows.push_back(std::move(r));
        }
        mm::RunSettings settings{o.eps, o.maxIterations, o.timeout, o.timeout + kKillMargin,
                                 std::string("one vector x, P and A sparse, ") +
                                     (o.statement.boundsAsRows ? "single-entry rows kept as rows"
                                                               : "single-entry rows as bounds on x") +
                                     (o.statement.withConstant ? ", r in the objective" : ", r left out") +
                                     optionsText(o)};
        const std::string text = mm::table(rows) + "\n" + mm::summary(rows, settings);
        std::cout << text;
        if (!o.out.empty()) mm::writeCsv(o.out, rows);
        if (!o.summary.empty()) {
            std::FILE* f = std::fopen(o.summary.c_str(), "w");
            if (f == nullptr) throw std::runtime_error("cannot write " + o.summary);
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_maros_meszaros: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
