// docs/attributes.md, the reference of the solution attributes, checked
// against the attribute exports: its table names exactly the attributes the
// exports accept, each of the type it says, and the figures it promises
// after each kind of ending hold; the closing summary and the log rows
// print what it says they print.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Sdk/Solution.h"
#include "tests/Interface/SolveTestSupport.h"
#include "tests/support/GeneratedDoc.h"

namespace attrdoc {

// Function codes passed to SolveModel::unary by the models below: kSquare builds the distance,
// kExp the constraint that ends in status 8.
constexpr int32_t kSquare = 109, kExp = 102;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The table rows of docs/attributes.md: attribute name -> "int" or "double".
std::map<std::string, std::string> documentedAttributes() {
    std::map<std::string, std::string> out;
    std::istringstream doc(docs::readFile(docs::sourcePath("attributes.md")));
    // The raw string needs its own delimiter because the pattern contains a parenthesis followed
    // by a quote, which would end a plain raw literal. The whole line has to match, so the
    // heading, the rule under it and prose are skipped. So is a row whose name has anything but
    // lower-case letters or whose type is neither word; its attribute is then absent from the map.
    const std::regex row(R"re(^\| "([a-z]+)" \| (int|double) \|.*)re");
    std::string line;
    std::smatch m;
    while (std::getline(doc, line))
        if (std::regex_match(line, m, row)) out[m[1]] = m[2];
    return out;
}

// Gives the two name lists the same shape as the parsed table, so one map comparison catches a
// missing, an extra and a mistyped name alike.
std::map<std::string, std::string> acceptedAttributes() {
    std::map<std::string, std::string> out;
    for (const char* n : intAttributeNames()) out[n] = "int";
    for (const char* n : doubleAttributeNames()) out[n] = "double";
    return out;
}

// min sum(square(x - c)) over x of 3 elements, c = (1, -2, 0.5).
const std::vector<double> kTarget = {1.0, -2.0, 0.5};
void distanceModel(SolveModel& s, int32_t x) {
    const int32_t c = s.dense({3}, kTarget);
    s.objective(s.sum(s.unary(kSquare, s.sub(x, ZORV_KIND_V, c, ZORV_KIND_D), ZORV_KIND_E), ZORV_KIND_E));
}
// ... with sum(x) == 5, optimum 10.08333 (x = c + 0.8333).
void withEquality(SolveModel& s, int32_t x) {
    distanceModel(s, x);
    // The entries of c sum to -0.5, so the three elements have 5.5 to make up and each moves by
    // 5.5 / 3 = 1.8333; the objective there is 3 * 1.8333^2 = 10.08333.
    s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(5.0), ZORV_KIND_D);
}

// Returns the export's code and leaves the value in v, so that refusals can be checked as well as
// figures.
int32_t readInt(SolveModel& s, const char* name, int32_t& v) { return zorv_get_int_attr(s.m, name, &v); }
int32_t readDouble(SolveModel& s, const char* name, double& v) { return zorv_get_double_attr(s.m, name, &v); }

TEST(AttributeReferenceDoc, TheTableNamesEveryAttributeTheExportsAcceptWithItsType) {
    EXPECT_EQ(documentedAttributes(), acceptedAttributes());
    // Two empty maps would compare equal; the floor keeps the comparison above from passing on
    // nothing.
    EXPECT_GE(documentedAttributes().size(), 10u);
}

TEST(AttributeReferenceDoc, EachDocumentedNameIsReadByItsOwnExportOnly) {
    SolveModel s;
    const int32_t x = s.var({3});
    withEquality(s, x);
    // The solve has to come first: until then the attributes other than the two counts answer
    // ZORV_NO_SOLUTION, as the next test checks.
    ASSERT_EQ(s.optimize().status, 1);
    for (const auto& [name, type] : documentedAttributes()) {
        SCOPED_TRACE(name);
        int32_t i = 0;
        double d = 0.0;
        const bool isInt = type == "int";
        EXPECT_EQ(readInt(s, name.c_str(), i), isInt ? ZORV_OKAY : ZORV_INVALID_ATTR);
        // Asking through the export of the other type is refused, not converted.
        EXPECT_EQ(readDouble(s, name.c_str(), d), isInt ? ZORV_INVALID_ATTR : ZORV_OKAY);
        std::string upper = name;
        // std::toupper is undefined for a negative char, hence the cast to unsigned char. The read
        // below expects names to match whatever their case.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(isInt ? readInt(s, upper.c_str(), i) : readDouble(s, upper.c_str(), d), ZORV_OKAY) << upper;
    }
    int32_t i = 0;
    double d = 0.0;
    EXPECT_EQ(readInt(s, "objective", i), ZORV_INVALID_ATTR);
    EXPECT_EQ(readDouble(s, "objective", d), ZORV_INVALID_ATTR);
}

TEST(AttributeReferenceDoc, BeforeASolveOnlyTheModelCountsAreReadable) {
    SolveModel s;
    // Built but deliberately not optimized.
    withEquality(s, s.var({3}));
    for (const auto& [name, type] : documentedAttributes()) {
        SCOPED_TRACE(name);
        const bool count = name == "numvars" || name == "numconstrs";
        int32_t i = -1;
        double d = 0.0;
        EXPECT_EQ(type == "int" ? readInt(s, name.c_str(), i) : readDouble(s, name.c_str(), d),
                  count ? ZORV_OKAY : ZORV_NO_SOLUTION);
        if (count) {
            // Variables and constraints are counted as added, not by element: x has three elements
            // and still counts as one. The start value of -1 shows up a read that wrote nothing.
            EXPECT_EQ(i, 1);
        }
    }
}

// The figures after each kind of ending, as the list under the table gives
// them.
struct Ending {
    const char* what;
    int32_t status;
    std::function<void(SolveModel&)> build;
    bool iterated;     // "numiters" and "solvertime" count a run of the solver
    double objval;     // NaN: a value of the problem, checked against the point
    double gaps;       // NaN: the residuals of a run (finite, >= 0)
    // Expected code for "objval" and "primalobjval" only; the other reads must succeed after every
    // ending.
    int32_t objvalCode = ZORV_OKAY;
};

TEST(AttributeReferenceDoc, TheFiguresAfterEachEndingAreTheDocumentedOnes) {
    // NaN marks "no fixed figure" in the table. It equals nothing, itself included, so the checks
    // below must test it with std::isnan.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Ending endings[] = {
        {"a solve to status 1", 1, [](SolveModel& s) { withEquality(s, s.var({3})); }, true, nan, nan},
        {"an iteration limit", 4,
         [](SolveModel& s) {
             withEquality(s, s.var({3}));
             // Three iterations are too few to converge here, but the solver did run, so the
             // figures are those of a run.
             EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 3), 0);
         },
         true, nan, nan},
        {"presolve solves x == 1", 1,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             // Every element is fixed at 1, so the objective is 0^2 + 3^2 + 0.5^2 = 9.25.
             s.constr(x, ZORV_KIND_V, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
         },
         false, 9.25, 0.0},
        {"presolve finds x >= 1 and x <= 0 infeasible", 2,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
             s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(0.0), ZORV_KIND_D);
         },
         false, kInf, 0.0},
        {"presolve finds min sum(x) unbounded", 3, [](SolveModel& s) { s.objective(s.sum(s.var({3}), ZORV_KIND_V)); },
         false, -kInf, 0.0},
        {"a refused constraint", 8,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(s.unary(kExp, x, ZORV_KIND_V), ZORV_KIND_E), ZORV_KIND_E, ZORV_LE, s.scalar(2.0),
                      ZORV_KIND_D);
         },
         false, nan, 0.0, ZORV_NO_SOLUTION},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.what);
        SolveModel s;
        e.build(s);
        // Started after the model is built, so the wall time encloses just the optimize call and
        // bounds "solvertime" from above.
        const auto t0 = std::chrono::steady_clock::now();
        const SolveModel::Result r = s.optimize(true);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_EQ(r.status, e.status) << r.message;
        int32_t iters = -1;
        // Starting at NaN makes a value that a read failed to write fail the comparisons below.
        double objval = nan, primal = nan, dual = nan, seconds = nan, pgap = nan, dgap = nan;
        EXPECT_EQ(readInt(s, "numiters", iters), 0);
        EXPECT_EQ(readDouble(s, "objval", objval), e.objvalCode);
        EXPECT_EQ(readDouble(s, "primalobjval", primal), e.objvalCode);
        EXPECT_EQ(readDouble(s, "dualobjval", dual), 0);
        EXPECT_EQ(readDouble(s, "solvertime", seconds), 0);
        EXPECT_EQ(readDouble(s, "primalgap", pgap), 0);
        EXPECT_EQ(readDouble(s, "dualgap", dgap), 0);
        if (e.iterated) {
            EXPECT_GT(iters, 0);
            EXPECT_GT(seconds, 0.0);
            EXPECT_LE(seconds, wall);
        } else {
            EXPECT_EQ(iters, 0);
            EXPECT_EQ(seconds, 0.0);
        }
        // With no objective value there is nothing further to compare, so the refused model leaves
        // the loop here.
        if (e.objvalCode != ZORV_OKAY) continue;
        EXPECT_EQ(primal, objval);
        if (std::isnan(e.objval)) {
            // The objective at the values read back.
            const std::vector<double> v = s.values(0, 3);
            double f = 0.0;
            for (std::size_t k = 0; k < 3; ++k) f += (v[k] - kTarget[k]) * (v[k] - kTarget[k]);
            // The tolerance is relative above 1 and absolute below: near 10.08 it is about 1e-8.
            EXPECT_NEAR(objval, f, 1e-9 * std::max(1.0, f));
        } else {
            // Exact comparison also suits the infinite endings, where a difference of two
            // infinities would be NaN.
            EXPECT_EQ(objval, e.objval);
        }
        if (std::isnan(e.gaps)) {
            // Infinity would pass the sign check alone, so finiteness is tested too.
            EXPECT_TRUE(std::isfinite(pgap) && pgap >= 0.0) << pgap;
            EXPECT_TRUE(std::isfinite(dgap) && dgap >= 0.0) << dgap;
        } else {
            EXPECT_EQ(pgap, e.gaps);
            EXPECT_EQ(dgap, e.gaps);
        }
        // Presolve's success: "dualobjval" is "objval".
        if (e.status == 1 && !e.iterated) {
            EXPECT_EQ(dual, objval);
        }
    }
}

// The value a summary line prints after its label, or NaN.
double summaryValue(const std::string& out, const std::string& label) {
    // Takes the first occurrence of the label. strtod skips the blanks after it and stops at the
    // first character that is not part of the number. A missing label gives NaN, which fails any
    // EXPECT_NEAR.
    const std::size_t at = out.find(label);
    if (at == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
    return std::strtod(out.c_str() + at + label.size(), nullptr);
}

TEST(AttributeReferenceDoc, TheSummaryPrintsObjvalAndTheLogRowsTheOptionsDigits) {
    // Two precisions show that the log follows the option while the summary keeps its own digits.
    for (const int32_t precision : {2, 5}) {
        SCOPED_TRACE(precision);
        SolveModel s(false);  // the default verbosity: log and summary
        withEquality(s, s.var({3}));
        EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 3), 0);
        // A row for each iteration, which with the limit of 3 gives the three rows expected at the
        // end.
        EXPECT_EQ(zorv_set_int_opt(s.m, "solver_message_print_interval", 1), 0);
        EXPECT_EQ(zorv_set_int_opt(s.m, "solver_output_precision", precision), 0);
        const SolveModel::Result r = s.optimize(true);
        ASSERT_EQ(r.status, 4) << r.message;
        // After status 4 the summary's objective is "objval", at 6
        // significant digits, and its time "solvertime".
        double seconds = 0.0;
        ASSERT_EQ(readDouble(s, "solvertime", seconds), 0);
        // Rounding to 6 significant digits changes a value by at most 5 parts in a million, inside
        // the 1e-5 allowed.
        EXPECT_NEAR(summaryValue(r.out, "Optimal objective:"), r.objective, 1e-5 * std::fabs(r.objective));
        EXPECT_NEAR(summaryValue(r.out, "Total solving time(s):"), seconds, 1e-5 * seconds + 1e-12);
        // Every figure of a log row: an integer, or `precision` digits
        // after the decimal point in fixed or exponent notation.
        const std::regex rowStart(R"(^\d+ +\d+\.\d\d .*)");
        // The whole cell must match, so the integer alternative cannot accept the front of a
        // longer decimal. At precision 2, 1.25e+01 passes and 1.250e+01 does not.
        const std::regex cell("-?\\d+|-?\\d+\\.\\d{" + std::to_string(precision) + "}(e[-+]\\d+)?");
        std::istringstream lines(r.out);
        std::string line;
        int rows = 0;
        while (std::getline(lines, line)) {
            if (!std::regex_match(line, rowStart)) continue;
            ++rows;
            std::istringstream cells(line);
            std::string iteration, time, figure;
            // Iteration and time are taken off first, because the time keeps two decimals whatever
            // the precision.
            cells >> iteration >> time;
            int figures = 0;
            while (cells >> figure) {
                ++figures;
                EXPECT_TRUE(std::regex_match(figure, cell)) << figure << " in " << line;
            }
            EXPECT_EQ(figures, 4) << line;
        }
        // Also catches a row pattern that matches no line, which would leave the cell checks
        // unrun.
        EXPECT_EQ(rows, 3);
    }
}

}  // namespace attrdoc
