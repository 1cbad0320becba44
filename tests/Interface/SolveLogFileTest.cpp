// The log file named at zorv_create gets every line the solve prints on the
// standard streams, which print what they print without one.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/Interface/SolveTestSupport.h"
#include "tests/Sdk/ModelFileTestSupport.h"

namespace solve_log_file_test {

constexpr int32_t kSquare = 109;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Every line of `part` is a line of `whole`, in the same order.
bool inOrder(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
    std::size_t at = 0;
    for (const std::string& line : part) {
        while (at < whole.size() && whole[at] != line) ++at;
        if (at == whole.size()) return false;
        ++at;
    }
    return true;
}

// Times and figures vary from run to run; the rest of a line does not.
std::string withoutDigits(const std::string& text) { return std::regex_replace(text, std::regex(" *[0-9.e+-]+ *"), "#"); }

// min sum(square(x - c)) over x of 3 elements.
void distanceModel(SolveModel& s, int32_t x) {
    const int32_t c = s.dense({3}, {1.0, -2.0, 0.5});
    s.objective(s.sum(s.unary(kSquare, s.sub(x, ZORV_KIND_V, c, ZORV_KIND_D), ZORV_KIND_E), ZORV_KIND_E));
}

void constrainedDistance(SolveModel& s) {
    const int32_t x = s.var({3});
    distanceModel(s, x);
    s.constr(s.sum(x, ZORV_KIND_V), ZORV_KIND_E, ZORV_EQ, s.scalar(1.0), ZORV_KIND_D);
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(0.0), ZORV_KIND_D);
}

// min sum(x .* (A x)) over -1 <= x <= 1, A diagonal with every third entry
// -1: the factorisation of its linear system reports the indefinite
// quadratic (through printf).
void indefiniteQuadratic(SolveModel& s) {
    const int32_t n = 1000;
    const int32_t x = s.var({n});
    std::vector<int64_t> idx(n);
    std::vector<double> a(n);
    for (int32_t i = 0; i < n; ++i) idx[i] = int64_t{i} * n + i, a[i] = i % 3 == 2 ? -1.0 : 1.0;
    int32_t A = -1;
    const int32_t dims[] = {n, n};
    ASSERT_EQ(zorv_add_sparse(s.m, 2, dims, n, idx.data(), a.data(), &A), 0);
    const int32_t ax = s.matmul(A, ZORV_KIND_S, x, ZORV_KIND_V);
    s.objective(s.sum(s.mul(x, ZORV_KIND_V, ax, ZORV_KIND_E), ZORV_KIND_E));
    s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(1.0), ZORV_KIND_D);
    s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(-1.0), ZORV_KIND_D);
}

struct LogCase {
    const char* what;
    int32_t toFileOption;  // "log_iteration_details_to_file", or -1 for not set
    int32_t status;
    std::function<void(SolveModel&)> build;
    bool iterates;  // prints iteration rows and the closing summary
};

const LogCase kCases[] = {
    {"a constrained least-squares model", -1, 1, constrainedDistance, true},
    {"the same, log_iteration_details_to_file = 1", 1, 1, constrainedDistance, true},
    {"the same, log_iteration_details_to_file = 0", 0, 1, constrainedDistance, true},
    {"an iteration limit, a row every iteration", 1, 4,
     [](SolveModel& s) {
         constrainedDistance(s);
         EXPECT_EQ(zorv_set_int_opt(s.m, "zorv_max_iteration", 7), 0);
         EXPECT_EQ(zorv_set_int_opt(s.m, "solver_message_print_interval", 1), 0);
     },
     true},
    {"a presolve verdict on standard error", 1, 3, [](SolveModel& s) { s.objective(s.sum(s.var({3}), ZORV_KIND_V)); },
     false},
    {"a presolve verdict on standard output", -1, 2,
     [](SolveModel& s) {
         const int32_t x = s.var({3});
         distanceModel(s, x);
         s.constr(x, ZORV_KIND_V, ZORV_GE, s.scalar(1.0), ZORV_KIND_D);
         s.constr(x, ZORV_KIND_V, ZORV_LE, s.scalar(0.0), ZORV_KIND_D);
     },
     false},
    {"a factorisation that finds the quadratic indefinite", 1, 8, indefiniteQuadratic, false},
};

// A model at the default options whose log goes to `logPath` (none when null).
void useLogPath(SolveModel& s, const char* logPath) {
    zorv_destroy(s.m);
    s.m = nullptr;
    ASSERT_EQ(zorv_create(&s.m, nullptr, nullptr, logPath), 0);
}

TEST(SolveLogFile, TheFileGetsEveryLineTheStandardStreamsGet) {
    modelfile_test::TempDir tmp;
    for (const LogCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.path("run.log");
        SolveModel logged(false), plain(false);
        useLogPath(logged, path.c_str());
        useLogPath(plain, nullptr);
        for (SolveModel* s : {&logged, &plain}) {
            if (c.toFileOption >= 0) {
                EXPECT_EQ(zorv_set_int_opt(s->m, "log_iteration_details_to_file", c.toFileOption), 0);
            }
            c.build(*s);
        }
        const SolveModel::Result r = logged.optimize(true);
        ASSERT_EQ(r.status, c.status) << r.message;
        const std::vector<std::string> out = linesOf(r.out), err = linesOf(r.err);
        const std::vector<std::string> log = linesOf(modelfile_test::readRaw(path));
        // The file holds the lines of both streams, each in its order, and
        // nothing else.
        EXPECT_EQ(log.size(), out.size() + err.size()) << modelfile_test::readRaw(path);
        EXPECT_TRUE(inOrder(log, out)) << r.out;
        EXPECT_TRUE(inOrder(log, err)) << r.err;
        if (c.iterates) {
            const std::regex row(R"(^\d+ +\d+\.\d\d .*)");
            int rows = 0;
            for (const std::string& line : log) rows += std::regex_match(line, row) ? 1 : 0;
            EXPECT_GE(rows, 1) << r.out;
            bool header = false;
            for (const std::string& line : log) header = header || line.rfind("Iter ", 0) == 0;
            EXPECT_TRUE(header) << r.out;
            std::string summary;
            for (const std::string& line : log) {
                if (line.rfind("Status:", 0) == 0 || line.rfind("Optimal objective:", 0) == 0) summary += line + "\n";
            }
            EXPECT_NE(summary.find("Status:"), std::string::npos) << r.out;
            EXPECT_NE(summary.find("Optimal objective:"), std::string::npos) << r.out;
        } else {
            EXPECT_FALSE(log.empty());
        }
        if (c.status == 8) {
            EXPECT_TRUE(inOrder(log, {"factor_status: 667, num_vars: 1000"})) << r.out;
        }
        // The standard streams print what they print without a log file.
        const SolveModel::Result without = plain.optimize(true);
        EXPECT_EQ(withoutDigits(without.out), withoutDigits(r.out));
        EXPECT_EQ(withoutDigits(without.err), withoutDigits(r.err));
    }
}

// A second solve of the same handle starts the file afresh.
TEST(SolveLogFile, EachSolveWritesTheFileAfresh) {
    modelfile_test::TempDir tmp;
    const std::string path = tmp.path("again.log");
    SolveModel s(false);
    useLogPath(s, path.c_str());
    constrainedDistance(s);
    const SolveModel::Result first = s.optimize(true);
    ASSERT_EQ(first.status, 1) << first.message;
    const std::string once = modelfile_test::readRaw(path);
    const SolveModel::Result second = s.optimize(true);
    ASSERT_EQ(second.status, 1) << second.message;
    const std::string twice = modelfile_test::readRaw(path);
    EXPECT_EQ(linesOf(twice).size(), linesOf(second.out).size() + linesOf(second.err).size());
    EXPECT_EQ(withoutDigits(twice), withoutDigits(once));
}

// A log path that cannot be opened is no error: the model is made, the
// solve solves and prints as ever, and no file appears.
TEST(SolveLogFile, ALogPathThatCannotBeOpenedStillSolves) {
    modelfile_test::TempDir tmp;
    const std::string dir = tmp.path("no-such-dir");
    const std::string path = dir + "/run.log";
    SolveModel s(false);
    useLogPath(s, path.c_str());
    constrainedDistance(s);
    const SolveModel::Result r = s.optimize(true);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Optimal objective:"), std::string::npos);
    EXPECT_NE(access(dir.c_str(), F_OK), 0);
}

}  // namespace solve_log_file_test
