// The solver suite: generates the instances of every family over a size set,
// optionally writes them in the neutral form, solves each with zorv under
// every tolerance setting, and prints the table (also as CSV) against the
// reference optima, with the data of a performance profile.
//
//   bench_solve_suite [--quick | --full | --large] [--sizes 10,100] [--families lasso,svm]
//                     [--settings default,1e-3,1e-4] [--reference ref.csv]
//                     [--neutral DIR] [--no-solve] [--csv out.csv]
//                     [--profile out.dat] [--max-iter N] [--time-limit S]
//                     [--max-vars N] [--verbosity L] [--standard] [--compare]
//                     [--bounds-on-x]
//
// --max-vars leaves out the instances of more variables (the largest ones
// take minutes and gigabytes where the solver factors a dense system).
// --large runs every family at the size of about 10^5 variables instead of
// a size list (with --max-iter and --time-limit unless the solver's own
// set-up is what is being looked at).  --verbosity sets the solver's
// "solver_verbosity_level" (default 3, silent; 2 is the library's own
// default, which adds the solve summary to every run).  --standard solves
// each instance stated the standard way (one vector x, P and A sparse
// constants, SuiteStandard.h) instead of in its variable blocks.
// --compare solves each instance both ways in the same run, the blocks
// first as the baseline, and adds a table of the two side by side: status,
// iterations, objectives and their relative difference, CPU times and their
// ratio.  --bounds-on-x states the rows of A with a single entry as bounds
// on x instead of rows (StandardOptions::boundsAsRows).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/solve_suite/CommandLine.h"
#include "bench/solve_suite/SuiteFamilies.h"
#include "bench/solve_suite/SuiteNeutral.h"
#include "bench/solve_suite/SuiteSolve.h"
#include "bench/solve_suite/SuiteStandard.h"

namespace {

using namespace suite;

struct Options {
    std::vector<int32_t> sizes = quickSizes();
    std::vector<const Family*> families;
    std::vector<Setting> settings = standardSettings();
    std::string reference, neutral, csv, profile;
    bool solve = true;
    Limits limits;
    int32_t maxVars = 0;  // 0: no limit
    bool large = false;   // each family at about 10^5 variables
    bool standard = false; // one vector x instead of the blocks
    bool compare = false;  // both statements, blocks as the baseline
    StandardOptions statement;
};

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "bench_solve_suite: " << why << "\n"
              << "usage: bench_solve_suite [--quick|--full|--large] [--sizes N,..] [--families F,..] [--settings S,..]\n"
              << "       [--reference CSV] [--neutral DIR] [--no-solve] [--csv OUT] [--profile OUT]\n"
              << "       [--max-iter N] [--time-limit S] [--max-vars N] [--verbosity L] [--standard]\n"
              << "       [--compare] [--bounds-on-x] [--option NAME=VALUE]...\n"
              << "families:";
    for (const Family& f : families()) std::cerr << ' ' << f.name;
    std::cerr << "\nsettings:";
    for (const Setting& s : standardSettings()) std::cerr << ' ' << s.name;
    std::cerr << '\n';
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    suite::CommandLine args(argc, argv, usage);
    while (args.next()) {
        const std::string& a = args.arg();
        if (a == "--quick") o.sizes = quickSizes();
        else if (a == "--large") o.large = true;
        else if (a == "--full") o.sizes = fullSizes();
        else if (a == "--sizes") {
            o.sizes.clear();
            for (const std::string& s : splitList(args.value())) o.sizes.push_back(std::atoi(s.c_str()));
        } else if (a == "--families") {
            for (const std::string& s : splitList(args.value())) {
                const Family* f = findFamily(s);
                if (f == nullptr) usage("no family " + s);
                o.families.push_back(f);
            }
        } else if (a == "--settings") {
            o.settings.clear();
            for (const std::string& s : splitList(args.value())) {
                auto it = std::find_if(standardSettings().begin(), standardSettings().end(),
                                       [&](const Setting& st) { return st.name == s; });
                if (it == standardSettings().end()) usage("no setting " + s);
                o.settings.push_back(*it);
            }
        } else if (a == "--reference") o.reference = args.value();
        else if (a == "--neutral") o.neutral = args.value();
        else if (a == "--no-solve") o.solve = false;
        else if (a == "--csv") o.csv = args.value();
        else if (a == "--profile") o.profile = args.value();
        else if (a == "--max-iter") o.limits.maxIterations = args.integer();
        else if (a == "--time-limit") o.limits.timeLimit = args.number();
        else if (a == "--max-vars") o.maxVars = args.integer();
        else if (a == "--verbosity") o.limits.verbosity = args.integer();
        else if (a == "--standard") o.standard = true;
        else if (a == "--compare") o.compare = o.standard = true;
        else if (a == "--bounds-on-x") o.statement.boundsAsRows = false;
        else if (a == "--option") {
            std::pair<std::string, std::string> option;
            if (!parseOptionArgument(args.value(), option)) usage("--option takes NAME=VALUE");
            o.limits.options.push_back(option);
        }
        else usage("unknown argument " + a);
    }
    if (o.families.empty())
        for (const Family& f : families()) o.families.push_back(&f);
    for (int32_t s : o.sizes)
        if (s < 1) usage("sizes are positive");
    return o;
}

struct Row {
    std::string instance, family, setting;
    int32_t size = 0, n = 0, m = 0;
    size_t nnz = 0;
    SolveResult result;
    SolveResult block;  // the block statement's solve, with --compare
    double reference = NAN, relErr = NAN;
};

// Solved, for the profile: a success and, where a reference is known, a
// relative objective error of at most 1e-3.
bool solved(const Row& r) { return r.result.success() && !(r.relErr > 1e-3); }

std::string fmt(const char* format, double v) {
    if (std::isnan(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

void printTable(const std::vector<Row>& rows) {
    std::printf("%-16s %7s %7s %8s %-8s %-12s %6s %9s %14s %14s %9s %9s\n", "instance", "n", "m", "nnz", "setting",
                "status", "iters", "time[s]", "f_ref", "f_zorv", "rel_err", "max_viol");
    for (const Row& r : rows)
        std::printf("%-16s %7d %7d %8zu %-8s %-12s %6d %9.4f %14s %14s %9s %9s\n", r.instance.c_str(), r.n, r.m,
                    r.nnz, r.setting.c_str(), r.result.statusName.c_str(), r.result.iterations, r.result.seconds,
                    fmt("%.7g", r.reference).c_str(), fmt("%.7g", r.result.objective).c_str(),
                    fmt("%.2e", r.relErr).c_str(), fmt("%.2e", r.result.violation).c_str());
    std::map<std::string, std::pair<int, int>> bySetting;
    for (const Row& r : rows) {
        auto& [good, all] = bySetting[r.setting];
        good += solved(r) ? 1 : 0;
        ++all;
    }
    for (const auto& [setting, count] : bySetting)
        std::printf("setting %-8s: %d of %d solved (success, rel_err <= 1e-3 where a reference is known)\n",
                    setting.c_str(), count.first, count.second);
}

std::string csvText(std::string s) {
    std::replace(s.begin(), s.end(), ',', ';');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

void writeCsv(const std::string& path, const std::vector<Row>& rows) {
    std::ofstream out(path);
    out << "instance,family,size,n,m,nnz,setting,status,code,iterations,seconds,reference,objective,reported,"
           "rel_err,max_violation,message\n";
    out.precision(12);
    for (const Row& r : rows)
        out << r.instance << ',' << r.family << ',' << r.size << ',' << r.n << ',' << r.m << ',' << r.nnz << ','
            << r.setting << ',' << r.result.statusName << ',' << r.result.code << ',' << r.result.iterations << ','
            << r.result.seconds << ',' << r.reference << ',' << r.result.objective << ',' << r.result.reported << ','
            << r.relErr << ',' << r.result.violation << ',' << csvText(r.result.message) << '\n';
    if (!out) std::cerr << "bench_solve_suite: cannot write " << path << '\n';
}

// The two statements side by side.  "same" asks for the same status and
// iteration count, objectives within 1e-9 relative (max(1, |f_block|)) and
// the standard statement's CPU time within twice the block statement's
// plus 0.5 s.
void printComparison(const std::vector<Row>& rows) {
    std::printf("\nstandard statement against the block statement (baseline, same run)\n");
    std::printf("%-16s %-8s %-22s %11s %16s %16s %9s %9s %9s %7s %s\n", "instance", "setting", "status block/std",
                "iters b/s", "f_block", "f_std", "rel_diff", "cpu_b[s]", "cpu_s[s]", "ratio", "same");
    int same = 0;
    for (const Row& r : rows) {
        const SolveResult& b = r.block;
        const SolveResult& s = r.result;
        const double diff = std::abs(s.objective - b.objective) / std::max(1.0, std::abs(b.objective));
        const bool agree = b.statusName == s.statusName && b.iterations == s.iterations && diff <= 1e-9 &&
                           s.cpuSeconds <= 2.0 * b.cpuSeconds + 0.5;
        same += agree ? 1 : 0;
        const std::string status = b.statusName + "/" + s.statusName;
        const std::string iters = std::to_string(b.iterations) + "/" + std::to_string(s.iterations);
        std::printf("%-16s %-8s %-22s %11s %16s %16s %9s %9.4f %9.4f %7.2f %s\n", r.instance.c_str(),
                    r.setting.c_str(), status.c_str(), iters.c_str(), fmt("%.10g", b.objective).c_str(),
                    fmt("%.10g", s.objective).c_str(), fmt("%.1e", diff).c_str(), b.cpuSeconds, s.cpuSeconds,
                    s.cpuSeconds / std::max(b.cpuSeconds, 1e-9), agree ? "yes" : "NO");
    }
    std::printf("%d of %zu alike\n", same, rows.size());
}

// Performance profile: for each setting the share of instances it solved
// within a factor tau of the fastest setting on that instance, as steps
// (tau, share); one gnuplot data block per setting, in setting order.
void writeProfile(const std::string& path, const std::vector<Row>& rows, const std::vector<Setting>& settings) {
    std::map<std::string, double> best;
    std::map<std::string, int> instances;
    for (const Row& r : rows) {
        instances[r.instance] = 1;
        if (!solved(r)) continue;
        auto it = best.find(r.instance);
        const double t = std::max(r.result.seconds, 1e-6);
        if (it == best.end() || t < it->second) best[r.instance] = t;
    }
    std::vector<std::vector<double>> ratios(settings.size());
    double worst = 1.0;
    for (size_t s = 0; s < settings.size(); ++s)
        for (const Row& r : rows)
            if (r.setting == settings[s].name && solved(r)) {
                ratios[s].push_back(std::max(r.result.seconds, 1e-6) / best[r.instance]);
                worst = std::max(worst, ratios[s].back());
            }
    std::ofstream out(path);
    const double total = static_cast<double>(std::max<size_t>(1, instances.size()));
    for (size_t s = 0; s < settings.size(); ++s) {
        std::sort(ratios[s].begin(), ratios[s].end());
        out << "# " << settings[s].name << "\n1 0\n";
        for (size_t k = 0; k < ratios[s].size(); ++k) out << ratios[s][k] << ' ' << (k + 1) / total << '\n';
        out << worst * 2.0 << ' ' << ratios[s].size() / total << "\n\n\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const std::map<std::string, Reference> refs = readReference(o.reference);
    if (!o.reference.empty() && refs.empty())
        std::cerr << "bench_solve_suite: no reference optima in " << o.reference << '\n';
    std::vector<Row> rows;
    const size_t total = o.families.size() * (o.large ? 1 : o.sizes.size()) * (o.solve ? o.settings.size() : 1);
    size_t done = 0;
    for (const Family* f : o.families)
        for (int32_t size : o.large ? std::vector<int32_t>{sizeForVariables(*f, kLargeVariables)} : o.sizes) {
            const Instance in = makeInstance(*f, size);
            if (o.maxVars > 0 && in.numVars() > o.maxVars) {
                done += o.solve ? o.settings.size() : 1;
                std::cerr << "[" << done << "/" << total << "] " << in.name() << " left out (" << in.numVars()
                          << " variables)\n";
                continue;
            }
            if (!o.neutral.empty()) writeNeutral(in, o.neutral);
            if (!o.solve) {
                std::cerr << "[" << ++done << "/" << total << "] wrote " << in.name() << '\n';
                continue;
            }
            for (const Setting& s : o.settings) {
                Row r;
                r.instance = in.name();
                r.family = f->name;
                r.setting = s.name;
                r.size = size;
                r.n = in.numVars();
                r.m = in.numRows();
                r.nnz = in.nnz();
                std::cerr << "[" << ++done << "/" << total << "] " << r.instance << " (" << s.name << ") ... "
                          << std::flush;
                try {
                    if (o.compare) r.block = solve(in, s, o.limits);
                    r.result = o.standard ? solveStandard(standardOf(in), s, o.limits, o.statement)
                                          : solve(in, s, o.limits);
                } catch (const std::exception& e) {
                    // An export refused the model: the row says so and the
                    // suite goes on.
                    r.result.statusName = "NOT_BUILT";
                    r.result.message = e.what();
                }
                auto ref = refs.find(r.instance);
                if (ref != refs.end() && ref->second.status == "optimal") {
                    r.reference = ref->second.objective;
                    r.relErr = relativeError(r.result.objective, r.reference);
                }
                std::cerr << r.result.statusName << ", " << r.result.iterations << " iterations, "
                          << r.result.seconds << " s";
                if (!r.result.success()) std::cerr << " (" << r.result.message << ")";
                std::cerr << '\n';
                rows.push_back(std::move(r));
            }
        }
    if (!o.solve) return 0;
    printTable(rows);
    if (o.compare) printComparison(rows);
    if (!o.csv.empty()) writeCsv(o.csv, rows);
    if (!o.profile.empty()) writeProfile(o.profile, rows, o.settings);
    return 0;
}
