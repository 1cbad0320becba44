// Facts the documents state that a program can check, checked against what
// the library does: the code zorv_optimize returns with each status
// (docs/status-codes.md and zorv.h), the only lines that reach standard
// output at the silent level (README), and a concave function taken negated
// in a minimised objective (docs/functions.md).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"
#include "tests/support/GeneratedDoc.h"

namespace {

constexpr int32_t kSquare = 109, kExp = 102, kLog = 107, kLogDet = 113, kTrace = 114;

// The status table of docs/status-codes.md: for each status, whether its row
// says zorv_optimize returns 36.
std::map<int32_t, bool> documentedReturns36() {
    std::map<int32_t, bool> out;
    std::istringstream doc(docs::readFile(docs::sourcePath("status-codes.md")));
    const std::regex row(R"(^\| (\d+) \| `SOLVE_[A-Z_]+` \|.*)");
    std::string line;
    std::smatch m;
    while (std::getline(doc, line))
        if (std::regex_match(line, m, row)) out[std::stoi(m[1])] = line.find("returns 36") != std::string::npos;
    return out;
}

int32_t nanValue(void*, int32_t, int32_t*, int32_t*, double*, double* out) {
    *out = std::numeric_limits<double>::quiet_NaN();
    return 0;
}
int32_t zeroGradient(void*, int32_t, int32_t*, int32_t*, double*, double* g) {
    g[0] = 0.0;
    return 0;
}

// min sum(square(x - c)) over x of 3 elements, with what `extra` adds.
void distanceModel(SolveModel& s, int32_t x) {
    const int32_t c = s.dense({3}, {1.0, -2.0, 0.5});
    s.objective(s.sum(s.unary(kSquare, s.sub(x, ZORV_KIND_V, c, ZORV_KIND_D), ZORV_KIND_E), ZORV_KIND_E));
}

struct StatusCase {
    const char* what;
    int32_t status;
    std::function<void(SolveModel&)> build;
};

TEST(DocumentedFacts, ZorvOptimizeReturnsTheDocumentedCodeWithEachStatus) {
    const std::map<int32_t, bool> returns36 = documentedReturns36();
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
             EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 1), 0);
         }},
        {"a user function whose value is NaN", 6,
         [](SolveModel& s) {
             int32_t id = -1;
             ASSERT_EQ(zorv_custom_udf_with_grad("nan_f", nanValue, zeroGradient, &id), 0);
             const int32_t x = s.var({1});
             const int32_t refs[1] = {x}, kinds[1] = {ZORV_KIND_V};
             int32_t f = -1;
             ASSERT_EQ(zorv_add_expr_udf(s.m, id, 1, refs, kinds, nullptr, &f), 0);
             s.objective(f);
         }},
        {"a refused constraint, sum(exp(x)) <= 2", 8,
         [](SolveModel& s) {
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
        ASSERT_EQ(r.status, c.status) << r.message;
        EXPECT_EQ(r.code, returns36.at(c.status) ? ZORV_OPTIMIZER_ERROR : ZORV_OKAY) << r.message;
    }
}

TEST(DocumentedFacts, TheHeaderNamesTheStatusesThatReturn36) {
    const std::string header = docs::readFile(std::string(ZORV_TEST_DATA_DIR) + "/../../Sdk/zorv.h");
    std::string named;
    for (const auto& [status, is36] : documentedReturns36())
        if (is36) named += (named.empty() ? "" : " and ") + std::to_string(status);
    EXPECT_EQ(named, "6 and 8");
    EXPECT_NE(header.find("zorv_optimize returns 0 for every status but " + named), std::string::npos);
}

// The lines the README lists as printed whatever the verbosity.
bool listedAsAlwaysPrinted(const std::string& line) {
    return line.rfind("#### PRESOLVE #### --- ", 0) == 0 || line.rfind("[DEBUG] ", 0) == 0 ||
           line.rfind("Nonconvex quadratic constraint is not supported", 0) == 0;
}

TEST(DocumentedFacts, AtTheSilentLevelOnlyTheListedLinesReachStandardOutput) {
    const StatusCase cases[] = {
        {"least squares", 1, [](SolveModel& s) { distanceModel(s, s.var({3})); }},
        {"least squares with an equality and bounds", 1,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0.0), ZORV_KIND_D);
         }},
        {"infeasible bounds", 2,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
             s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(0.0), ZORV_KIND_D);
         }},
        {"unbounded linear objective", 3, [](SolveModel& s) { s.objective(s.sum(s.var({3}), ZORV_KIND_V)); }},
        {"iteration limit", 4,
         [](SolveModel& s) {
             const int32_t x = s.var({3});
             distanceModel(s, x);
             s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(5.0), ZORV_KIND_D);
             EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 3), 0);
         }},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        SolveModel s;  // verbosity 3
        c.build(s);
        const SolveModel::Result r = s.optimize(true);
        EXPECT_EQ(r.status, c.status) << r.message;
        std::istringstream out(r.out);
        std::string line;
        while (std::getline(out, line))
            if (!line.empty()) EXPECT_TRUE(listedAsAlwaysPrinted(line)) << "printed at level 3: " << line;
    }
}

// min w·f(x) + g(x) with w < 0 for a concave f is max −w·f(x) − g(x): both
// statements reach the same point and opposite objectives.
struct ConcaveCase {
    const char* what;
    int32_t fn;
    std::vector<int32_t> dims;  // of x
    double xStar, objective;    // of min -f(x) + sum/trace(x)
};

int32_t linearPart(SolveModel& s, int32_t x, bool matrix) {
    return matrix ? s.unary(kTrace, x, ZORV_KIND_V) : s.sum(x, ZORV_KIND_V);
}

TEST(DocumentedFacts, AConcaveFunctionNegatedInAMinimisedObjectiveIsTheMaximisedOne) {
    const ConcaveCase cases[] = {
        // -log x + x: x = 1, value 1; -log det X + trace X over 2 x 2:
        // X = I, value 2.
        {"log", kLog, {1}, 1.0, 1.0},
        {"log_det", kLogDet, {2, 2}, 1.0, 2.0},
    };
    for (const ConcaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const bool matrix = c.dims.size() == 2;
        double objectives[2];
        for (int maximise = 0; maximise < 2; ++maximise) {
            SCOPED_TRACE(maximise == 1 ? "maximised" : "negated and minimised");
            SolveModel s;
            const int32_t x = s.var(c.dims);
            const int32_t f = c.fn == kLogDet ? s.unary(c.fn, x, ZORV_KIND_V)
                                              : s.sum(s.unary(c.fn, x, ZORV_KIND_V), ZORV_KIND_E);
            const int32_t lin = linearPart(s, x, matrix);
            if (maximise == 1) {
                s.objective(s.sub(f, ZORV_KIND_E, lin, ZORV_KIND_E));
                zorv_set_minsense(s.m, 0);
            } else {
                s.objective(s.sub(lin, ZORV_KIND_E, f, ZORV_KIND_E));
            }
            const SolveModel::Result r = s.optimize();
            ASSERT_EQ(r.code, 0) << r.message;
            ASSERT_EQ(r.status, 1) << r.message;
            objectives[maximise] = r.objective;
            const std::vector<double> v = s.values(x, matrix ? 4 : 1);
            EXPECT_NEAR(v[0], c.xStar, 1e-3);
            if (matrix) {
                EXPECT_NEAR(v[1], 0.0, 1e-3);
                EXPECT_NEAR(v[3], c.xStar, 1e-3);
            }
        }
        EXPECT_NEAR(objectives[0], c.objective, 1e-3);
        EXPECT_NEAR(objectives[1], -c.objective, 1e-3);
    }
}

}  // namespace
