// Facts the documents state that a program can check, checked against what
// the library does: the code zorv_optimize returns with each status
// (docs/status-codes.md and zorv.h), the only lines that reach the standard
// streams at the silent level (README), and a concave function taken negated
// in a minimised objective (docs/functions.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Model/ZORV/verdicts/TerminalCheckers.h"
#include "tests/Interface/SolveTestSupport.h"
#include "tests/Model/ZORV/StandInSolver.h"
#include "tests/support/GeneratedDoc.h"

namespace {

constexpr int32_t kSquare = 109, kExp = 102, kLog = 107, kLogDet = 113, kTrace = 114;

// The status table of docs/status-codes.md: for each status, whether its row
// says zorv_optimize returns 36.
std::map<int32_t, bool> documentedReturns36() {
    // Reads the table row by row into a map keyed by status. Headings, separators and prose never
    // match the pattern and drop out, and a status listed twice keeps only its last row, so the
    // map size counts distinct statuses.
    std::map<int32_t, bool> out;
    std::istringstream doc(docs::readFile(docs::sourcePath("status-codes.md")));
    // The whole line has to match, from the first bar on. A status name holding anything but
    // capitals and underscores would be passed over silently, which the caller's count of 11 then
    // reveals.
    const std::regex row(R"(^\| (\d+) \| `SOLVE_[A-Z_]+` \|.*)");
    std::string line;
    std::smatch m;
    while (std::getline(doc, line))
        if (std::regex_match(line, m, row)) out[std::stoi(m[1])] = line.find("returns 36") != std::string::npos;
    return out;
}

// Returns 0 although the value is NaN, so the case that uses it rests on the value itself and not
// on a failing return code.
int32_t nanValue(void*, int32_t, int32_t*, int32_t*, double*, double* out) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return 0;
}
// Writes exactly one gradient entry, which fits only an argument of one element, as in the case
// below that declares x with var({1}).
int32_t zeroGradient(void*, int32_t, int32_t*, int32_t*, double*, double* g) {
    g[0] = 0.0;
    return 0;
}

// min sum(square(x - c)) over x of 3 elements, with what `extra` adds.
void distanceModel(SolveModel& s, int32_t x) {
    // Left alone, the model is least at x = c with value 0. The elements of c sum to -0.5, so the
    // cases that fix sum(x) at 5 or 1 move the optimum away from c.
    const int32_t c = s.dense({3}, {1.0, -2.0, 0.5});
    s.objective(s.sum(s.unary(kSquare, s.sub(x, ZORV_KIND_V, c, ZORV_KIND_D), ZORV_KIND_E), ZORV_KIND_E));
}

// One model and the status it must end with. The return code is not stored here: the test looks it
// up from the documented table by status, so the table stays the single source for it.
struct StatusCase {
    const char* what;
    int32_t status;
    std::function<void(SolveModel&)> build;
};

TEST(DocumentedFacts, ZorvOptimizeReturnsTheDocumentedCodeWithEachStatus) {
    const std::map<int32_t, bool> returns36 = documentedReturns36();
    // Fatal, because the loop below looks statuses up with at(), which throws for a missing key.
    // An unreadable or reformatted table therefore stops here with a clear message.
    ASSERT_EQ(returns36.size(), 11u) << "the status table of docs/status-codes.md has rows 0-10";
    const StatusCase cases[] = {
        {"a small least-squares model", 1, [](SolveModel& s) { distanceModel(s, s.var({3})); }},
        {"x >= 1 and x <= 0", 2,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
             s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(0.0), ZORV_KIND_D);
         }},
        {"min sum(x) over free x", 3,
         [](SolveModel& s) { s.objective(s.sum(s.var({3}), ZORV_KIND_V)); }},
        {"one iteration of a constrained model", 4,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(5.0), ZORV_KIND_D);
             // The cap is what asks for status 4. The model does have an optimum: c sums to -0.5,
             // so reaching 5 shifts each element by 5.5 / 3, about 1.83.
             EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 1), 0);
         }},
        {"a user function whose value is NaN", 6,
         [](SolveModel& s) {
             int32_t id = -1;
             // A failed ASSERT in a builder returns from the lambda only. The failure is recorded,
             // but the loop still goes on to optimize the half-built model, so a status mismatch
             // may follow as a second message.
             ASSERT_EQ(zorv_custom_udf_with_grad("nan_f", nanValue, zeroGradient, &id), 0);
             const int32_t x = s.var({1});
             const int32_t refs[1] = {x}, kinds[1] = {ZORV_KIND_V};
             int32_t f = -1;
             ASSERT_EQ(zorv_add_expr_udf(s.m, id, 1, refs, kinds, nullptr, &f), 0);
             s.objective(f);
         }},
        {"a refused constraint, sum(exp(x)) <= 2", 8,
         [](SolveModel& s) {
             // The constraint can be met, for example by x = -1 in each element, where the sum is
             // 3/e, about 1.10. The expected status thus stands for a refusal of the form and not
             // for infeasibility.
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(s.unary(kExp, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, ZORV_LE, s.scalar(2.0),
                      ZORV_KIND_D);
         }},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;
        c.build(s);
        const SolveModel::Result r = s.optimize(true);
        // Fatal, since the code checked next is chosen by the expected status and would say
        // nothing useful about another one. A mismatch also ends the test, leaving the later cases
        // unrun.
        ASSERT_EQ(r.status, c.status) << r.message;
        EXPECT_EQ(r.code, returns36.at(c.status) ? ZORV_OPTIMIZER_ERROR : ZORV_OKAY) << r.message;
    }
}

TEST(DocumentedFacts, TheHeaderNamesTheStatusesThatReturn36) {
    const std::string header = docs::readFile(std::string(ZORV_TEST_DATA_DIR) + "/../../Sdk/zorv.h");
    // Built from the table in ascending status order, which the map guarantees, so statuses 8 and
    // 6 give "6 and 8" whatever the order of their rows.
    std::string named;
    for (const auto& [status, is36] : documentedReturns36())
        if (is36) named += (named.empty() ? "" : " and ") + std::to_string(status);
    EXPECT_EQ(named, "6 and 8");
    // The search runs on the raw header text, without joining white space as readmeSection does.
    // The sentence has to stand on one line of the header, word for word, and changes together
    // with the table.
    EXPECT_NE(header.find("zorv_optimize returns 0 for every status but " + named), std::string::npos);
}

// The lines the README lists on one standard stream at the silent level:
// each quoted text of its list becomes a pattern, "<...>" standing for
// anything and a text ending in a blank for a line that starts with it.
struct StreamLines {
    // Parallel to texts: patterns[k] is made from texts[k]. The infeasibility test below walks
    // both by one index, so entries must be added in pairs.
    std::vector<std::regex> patterns;
    std::vector<std::string> texts;
    bool listed(const std::string& line) const {
        for (const std::regex& p : patterns)
            if (std::regex_match(line, p)) return true;
        return false;
    }
};

// The README text from `from` up to `to`, white space run together (a
// quoted text may wrap).
std::string readmeSection(const std::string& from, const std::string& to) {
    const std::string readme = docs::readFile(std::string(ZORV_TEST_DATA_DIR) + "/../../README.md");
    // Both markers are sought in the raw text, before white space is run together, so a marker
    // broken over two lines of the README would not be found.
    const std::size_t a = readme.find(from);
    // Starting at the first marker keeps an earlier occurrence of the second from being taken,
    // which would make b - a wrap around. When the first is absent the search starts at 0, so that
    // its own failure can still be reported.
    const std::size_t b = readme.find(to, a == std::string::npos ? 0 : a);
    EXPECT_NE(a, std::string::npos) << from;
    EXPECT_NE(b, std::string::npos) << to;
    // The expectations above do not stop the function, and substr would throw on npos. The empty
    // section yields no quotes, so the minimum counts in the callers fail too.
    if (a == std::string::npos || b == std::string::npos) return "";
    return std::regex_replace(readme.substr(a, b - a), std::regex(R"(\s+)"), " ");
}

StreamLines quotedLines(const std::string& section) {
    StreamLines out;
    // The plus sign in the first pattern keeps each captured text non-empty, which text.back()
    // below relies on. The special characters leave out the angle brackets, so that a gap can
    // still be recognised after escaping.
    const std::regex quoted(R"r("([^"]+)")r"), special(R"([.^$|()\[\]{}*+?\\])"), gap("<[^>]*>");
    // The iterator and its matches point into section, so the string has to outlive the loop. The
    // captured text is copied out before use.
    for (std::sregex_iterator it(section.begin(), section.end(), quoted), end; it != end; ++it) {
        const std::string text = (*it)[1];
        // Escaping has to come before the gaps are replaced; the other way round, the inserted
        // ".*" would itself be escaped and match only a literal dot and star. For example, "n:
        // <k>." first becomes "n: <k>\." and then "n: .*\.".
        std::string pattern = std::regex_replace(text, special, R"(\$&)");
        pattern = std::regex_replace(pattern, gap, ".*");
        if (text.back() == ' ') pattern += ".*";
        out.patterns.emplace_back(pattern);
        out.texts.push_back(text);
    }
    return out;
}

StreamLines documentedOutputLines() {
    StreamLines lines = quotedLines(readmeSection("On standard output:", "On standard error:"));
    // A lower bound and not an exact count, so lines can be added to the README freely. It catches
    // a section whose quotes are no longer found, which the cases that print nothing would not
    // notice.
    EXPECT_GE(lines.texts.size(), 10u);
    return lines;
}

StreamLines documentedErrorLines() {
    StreamLines lines = quotedLines(readmeSection("On standard error:", "Other lines mean a fault"));
    EXPECT_GE(lines.texts.size(), 5u);
    return lines;
}

// Splits at newlines and drops empty lines, so blank spacing in the output needs no entry in the
// README. A line of blanks only is kept, and so is a last line without a newline.
std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

// The two expectations differ in strength. Standard output must equal out exactly, in order and
// number, while err names lines that must appear among possibly others, each of which still has to
// be listed in the README.
struct SilentCase {
    const char* what;
    int32_t status;
    std::function<void(SolveModel&)> build;
    std::vector<std::string> out;  // every line printed on standard output
    std::vector<std::string> err;  // lines that standard error must get
};

// min sum(x .* (A x)) over -1 <= x <= 1 with A diagonal, every third entry
// -1: an indefinite quadratic whose linear system of order n has 2n/3
// positive pivots.
void indefiniteQuadratic(SolveModel& s, int32_t n) {
    const int32_t x = s.var({n});
    std::vector<int64_t> idx(static_cast<std::size_t>(n));
    std::vector<double> a(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // Flat position of the diagonal entry (i, i). The product is formed in 64 bits because n *
        // n passes the 32-bit range from n = 46341 on.
        idx[static_cast<std::size_t>(i)] = int64_t{i} * n + i;
        // For n = 1000 the -1 entries stand at 2, 5, ..., 998, which is 333 of them. The remaining
        // 667 are the factor_status number the silent-level case expects, so changing this pattern
        // or the order changes that text.
        a[static_cast<std::size_t>(i)] = i % 3 == 2 ? -1.0 : 1.0;
    }
    int32_t A = -1;
    const int32_t dims[] = {n, n};
    ASSERT_EQ(zorv_add_sparse(s.m, 2, dims, n, idx.data(), a.data(), &A), 0);
    const int32_t ax = s.matmul(A, ZORV_KIND_S, x, ZORV_KIND_V);
    s.objective(s.sum(s.mul(x, ZORV_KIND_V, ax, ZORV_KIND_E), ZORV_KIND_E));
    // The box keeps the minimum finite: without it the elements with a -1 entry would drive the
    // objective down without limit, and the case would no longer be about indefiniteness alone.
    s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(-1.0), ZORV_KIND_D);
}

TEST(DocumentedFacts, AtTheSilentLevelOnlyTheListedLinesReachStandardOutput) {
    const StreamLines outLines = documentedOutputLines(), errLines = documentedErrorLines();
    const SilentCase cases[] = {
        {"least squares", 1, [](SolveModel& s) { distanceModel(s, s.var({3})); }, {}, {}},
        {"least squares with an equality and bounds",
         1,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0.0), ZORV_KIND_D);
         },
         {},
         {}},
        {"infeasible bounds",
         2,
         [](SolveModel& s) {
             // The notice for this model is expected on standard output, whereas the one for the
             // unbounded model below is expected on standard error, so the two must not be moved
             // into the same list.
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
             s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(0.0), ZORV_KIND_D);
         },
         {"#### PRESOLVE #### --- Infeasible Detected"},
         {}},
        {"unbounded linear objective",
         3,
         [](SolveModel& s) { s.objective(s.sum(s.var({3}), ZORV_KIND_V)); },
         {},
         {"#### PRESOLVE #### --- Unbounded Detected"}},
        {"iteration limit",
         4,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(5.0), ZORV_KIND_D);
             EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 3), 0);
         },
         {},
         {}},
        {"an indefinite quadratic of order 1000",
         8,
         [](SolveModel& s) { indefiniteQuadratic(s, 1000); },
         {"Error in LDL factorization when computing the nonzero elements. The problem seems to be non-convex.",
          "factor_status: 667, num_vars: 1000"},
         {}},
        {"a refused constraint, sum(exp(x)) <= 2",
         8,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(s.unary(kExp, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, ZORV_LE, s.scalar(2.0),
                      ZORV_KIND_D);
         },
         {},
         {"***Obj is not proximal fun"}},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;  // verbosity 3
        c.build(s);
        const SolveModel::Result r = s.optimize(true);
        // Not fatal, so the printed lines are still examined when the status is wrong; they often
        // tell why.
        EXPECT_EQ(r.status, c.status) << r.message;
        const std::vector<std::string> out = nonEmptyLines(r.out), err = nonEmptyLines(r.err);
        for (const std::string& line : out) EXPECT_TRUE(outLines.listed(line)) << "printed at level 3: " << line;
        for (const std::string& line : err)
            EXPECT_TRUE(errLines.listed(line)) << "printed on standard error at level 3: " << line;
        EXPECT_EQ(out, c.out);
        for (const std::string& line : c.err)
            EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << "not printed: " << line;
    }
}

// The infeasibility rule's lines, with and without the trap switch, are
// the README's "[DEBUG] " lines of standard output, each of them printed.
TEST(DocumentedFacts, TheInfeasibilityRulesDebugLinesAreTheListedOnes) {
    const StreamLines outLines = documentedOutputLines();
    std::vector<std::regex> debug;
    std::vector<std::string> debugTexts;
    // Picks the quotes that start with the prefix; rfind with position 0 tests only the beginning
    // of the text. Quotes that mention "exiting" are left out, so this test neither accepts nor
    // requires them.
    for (std::size_t k = 0; k < outLines.texts.size(); ++k)
        if (outLines.texts[k].rfind("[DEBUG] ", 0) == 0 && outLines.texts[k].find("exiting") == std::string::npos) {
            debug.push_back(outLines.patterns[k]);
            debugTexts.push_back(outLines.texts[k]);
        }
    ASSERT_EQ(debug.size(), 6u);
    // Shared by both passes: a pattern counts as printed if either the run without the trap switch
    // or the run with it produced it.
    std::vector<bool> seen(debug.size(), false);
    for (const bool trap : {false, true}) {
        // The final 1 overwrites a value already present. The first pass does not touch the
        // environment, so its count of five lines supposes that the variable is not set from
        // outside.
        if (trap) ::setenv("ZORV_DEBUG_INFEASIBLE_TRAP", "1", 1);
        zorvtest::StandInSolver solver;
        ASSERT_EQ(solver.configure(nullptr, zorvtest::quietParams(10)), 0);
        std::ostringstream printed;
        kp::dumpInfeasibleDebug("infeasibleDetect", solver, printed);
        // Removed as soon as the lines are captured, since the environment belongs to the whole
        // process and would otherwise carry over into later tests.
        if (trap) ::unsetenv("ZORV_DEBUG_INFEASIBLE_TRAP");
        const std::vector<std::string> lines = nonEmptyLines(printed.str());
        EXPECT_EQ(lines.size(), trap ? 6u : 5u);
        for (const std::string& line : lines) {
            bool listed = false;
            // Runs through all patterns without stopping at the first match, so a line that fits
            // several marks each of them as seen.
            for (std::size_t k = 0; k < debug.size(); ++k)
                if (std::regex_match(line, debug[k])) listed = seen[k] = true;
            EXPECT_TRUE(listed) << line;
        }
    }
    for (std::size_t k = 0; k < debug.size(); ++k) EXPECT_TRUE(seen[k]) << "never printed: " << debugTexts[k];
}

// A concave h(x) taken negated in a minimised objective, min g(x) − h(x)
// for a convex g, is the maximisation max h(x) − g(x): both statements reach
// the same point and opposite objectives.  Each h is a built-in concave
// function times a positive weight (for entropy, whose x·log x is convex,
// the weight −1 makes it concave).
struct ConcaveCase {
    const char* what;
    std::vector<int32_t> dims;  // of x
    // Both builders take the model and the handle of x, and must return a handle of kind
    // ZORV_KIND_E, because the test passes them to sub as that kind.
    std::function<int32_t(SolveModel&, int32_t)> h, g;
    // g(x) − h(x) from the values of x, to check "objval" against.
    std::function<double(const std::vector<double>&)> minimised;
    double xStar;     // every element, or the diagonal of a matrix (off it 0)
    double objective;  // of the minimisation
};

int32_t elementwise(SolveModel& s, int32_t fn, int32_t x) { return s.sum(s.unary(fn, x, ZORV_KIND_V), ZORV_KIND_E); }
// The variable is the first operand and the constant the second, which matters for power: x to the
// c, not c to the x. The check is an EXPECT because a fatal assertion cannot be used in a function
// that returns a value.
int32_t withConstant(SolveModel& s, int32_t fn, int32_t x, double c) {
    int32_t e = -1;
    EXPECT_EQ(zorv_add_binary_fun(s.m, fn, x, ZORV_KIND_V, s.scalar(c), ZORV_KIND_D, &e), 0);
    return e;
}
int32_t weighted(SolveModel& s, double w, int32_t e) { return s.mul(s.scalar(w), ZORV_KIND_D, e, ZORV_KIND_E); }
int32_t sumOf(SolveModel& s, int32_t x) { return s.sum(x, ZORV_KIND_V); }

// Σ φ(xᵢ) over the values.
std::function<double(const std::vector<double>&)> perElement(std::function<double(double)> phi) {
    // Captures phi by value, because the returned function is stored in a case and called long
    // after this parameter is gone.
    return [phi](const std::vector<double>& v) {
        double total = 0.0;
        for (double e : v) total += phi(e);
        return total;
    };
}

std::vector<ConcaveCase> concaveCases() {
    constexpr int32_t kEntropy = 106, kSqrt = 110, kMin = 119, kMinimum = 202, kPower = 203;
    // quarterPower is 2^(-8/3), about 0.1575, and its fourth root is 2^(-2/3), about 0.63. The
    // case of power 1/4 over three elements thus expects about 3 * (0.1575 - 0.63) = -1.417.
    const double e2 = std::exp(-2.0), quarterPower = std::pow(0.25, 4.0 / 3.0);
    auto trace = [](SolveModel& s, int32_t x) { return s.unary(kTrace, x, ZORV_KIND_V); };
    return {
        // x − log x: x = 1.
        {"log over 1 element", {1}, [](SolveModel& s, int32_t x) { return elementwise(s, kLog, x); }, sumOf,
         perElement([](double u) { return u - std::log(u); }), 1.0, 1.0},
        {"log over 3 elements", {3}, [](SolveModel& s, int32_t x) { return elementwise(s, kLog, x); }, sumOf,
         perElement([](double u) { return u - std::log(u); }), 1.0, 3.0},
        // trace X − log det X over 2 x 2: X = I.
        {"log_det", {2, 2}, [](SolveModel& s, int32_t x) { return s.unary(kLogDet, x, ZORV_KIND_V); }, trace,
         [](const std::vector<double>& v) { return v[0] + v[3] - std::log(v[0] * v[3] - v[1] * v[2]); }, 1.0, 2.0},
        // x − √x: x = 1/4, value −1/4 an element.
        {"sqrt over 5 elements", {5}, [](SolveModel& s, int32_t x) { return elementwise(s, kSqrt, x); }, sumOf,
         perElement([](double u) { return u - std::sqrt(u); }), 0.25, -1.25},
        {"sqrt over 1 element", {1}, [](SolveModel& s, int32_t x) { return elementwise(s, kSqrt, x); }, sumOf,
         perElement([](double u) { return u - std::sqrt(u); }), 0.25, -0.25},
        {"sqrt of a 1 x 1 matrix", {1, 1}, [](SolveModel& s, int32_t x) { return elementwise(s, kSqrt, x); },
         sumOf, perElement([](double u) { return u - std::sqrt(u); }), 0.25, -0.25},
        {"twice sqrt over 1 element", {1},
         [](SolveModel& s, int32_t x) { return weighted(s, 2.0, elementwise(s, kSqrt, x)); }, sumOf,
         perElement([](double u) { return u - 2.0 * std::sqrt(u); }), 1.0, -1.0},
        {"power 1/2 over 5 elements", {5},
         [](SolveModel& s, int32_t x) { return s.sum(withConstant(s, kPower, x, 0.5), ZORV_KIND_E); }, sumOf,
         perElement([](double u) { return u - std::sqrt(u); }), 0.25, -1.25},
        {"power 1/2 over 1 element", {1},
         [](SolveModel& s, int32_t x) { return s.sum(withConstant(s, kPower, x, 0.5), ZORV_KIND_E); }, sumOf,
         perElement([](double u) { return u - std::sqrt(u); }), 0.25, -0.25},
        // x − x^(1/4): 1 = x^(−3/4)/4, x = (1/4)^(4/3).
        {"power 1/4 over 3 elements", {3},
         [](SolveModel& s, int32_t x) { return s.sum(withConstant(s, kPower, x, 0.25), ZORV_KIND_E); }, sumOf,
         perElement([](double u) { return u - std::pow(u, 0.25); }), quarterPower,
         3.0 * (quarterPower - std::pow(quarterPower, 0.25))},
        // x − 2 min(x, 1): x = 1.
        {"minimum with 1, weighted 2, over 3 elements", {3},
         [](SolveModel& s, int32_t x) { return weighted(s, 2.0, s.sum(withConstant(s, kMinimum, x, 1.0), ZORV_KIND_E)); },
         sumOf, perElement([](double u) { return u - 2.0 * std::min(u, 1.0); }), 1.0, -3.0},
        {"minimum with 1, weighted 2, over 1 element", {1},
         [](SolveModel& s, int32_t x) { return weighted(s, 2.0, s.sum(withConstant(s, kMinimum, x, 1.0), ZORV_KIND_E)); },
         sumOf, perElement([](double u) { return u - 2.0 * std::min(u, 1.0); }), 1.0, -1.0},
        // Σx² − 2 min(x) over 3 elements: every element 1/3.
        {"min, weighted 2", {3},
         [](SolveModel& s, int32_t x) { return weighted(s, 2.0, s.unary(kMin, x, ZORV_KIND_V)); },
         [](SolveModel& s, int32_t x) { return elementwise(s, kSquare, x); },
         [](const std::vector<double>& v) {
             // With all elements equal to t this is 3t² - 2t, least at t = 1/3, where it is 1/3 -
             // 2/3 = -1/3.
             return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - 2.0 * std::min({v[0], v[1], v[2]});
         },
         1.0 / 3.0, -1.0 / 3.0},
        // x + x·log x: 2 + log x = 0, x = e⁻², value −e⁻² an element.
        {"entropy, weighted -1", {3},
         [](SolveModel& s, int32_t x) { return weighted(s, -1.0, elementwise(s, kEntropy, x)); }, sumOf,
         perElement([](double u) { return u + u * std::log(u); }), e2, -3.0 * e2},
    };
}

TEST(DocumentedFacts, AConcaveFunctionNegatedInAMinimisedObjectiveIsTheMaximisedOne) {
    for (const ConcaveCase& c : concaveCases()) {
        SCOPED_TRACE(c.what);
        const bool matrix = c.dims.size() == 2;
        // The number of values to read back: 3 for {3}, 4 for {2, 2}. The second extent is read
        // only when there is one.
        const std::size_t n = static_cast<std::size_t>(c.dims[0] * (matrix ? c.dims[1] : 1));
        double objectives[2];
        std::vector<double> points[2];
        for (int maximise = 0; maximise < 2; ++maximise) {
            SCOPED_TRACE(maximise == 1 ? "maximised" : "negated and minimised");
            SolveModel s;
            const int32_t x = s.var(c.dims);
            // Built anew in each pass, since handles belong to the model that issued them and the
            // two passes use separate models.
            const int32_t h = c.h(s, x), g = c.g(s, x);
            if (maximise == 1) {
                s.objective(s.sub(h, ZORV_KIND_E, g, ZORV_KIND_E));
                // Switches the model to maximisation. The other pass leaves the sense alone and so
                // relies on minimisation being the default.
                zorv_set_minsense(s.m, 0);
            } else {
                s.objective(s.sub(g, ZORV_KIND_E, h, ZORV_KIND_E));
            }
            const SolveModel::Result r = s.optimize();
            ASSERT_EQ(r.code, 0) << r.message;
            ASSERT_EQ(r.status, 1) << r.message;
            objectives[maximise] = r.objective;
            points[maximise] = s.values(x, n);
            // The point the solver reached, not the ideal one. Evaluating the formula there lets
            // the reported objective be held to 1e-6 although the point itself is only held to
            // 1e-3.
            const std::vector<double>& v = points[maximise];
            for (std::size_t k = 0; k < n; ++k) {
                // In row-major order the diagonal of a square matrix recurs every cols + 1 places:
                // for 2 x 2 these are k = 0 and k = 3, and the elements at 1 and 2 must be 0.
                const bool diagonal = !matrix || k % static_cast<std::size_t>(c.dims[1] + 1) == 0;
                EXPECT_NEAR(v[k], diagonal ? c.xStar : 0.0, 1e-3) << "element " << k;
            }
            // "objval" is the objective at the values read back.
            EXPECT_NEAR(r.objective, (maximise == 1 ? -1.0 : 1.0) * c.minimised(v), 1e-6);
        }
        EXPECT_NEAR(objectives[0], c.objective, 1e-3);
        EXPECT_NEAR(objectives[1], -c.objective, 1e-3);
        // Tighter than the checks against xStar, which on their own would let the two points lie
        // up to 2e-3 apart.
        for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(points[0][k], points[1][k], 1e-3) << "element " << k;
    }
}

}  // namespace
