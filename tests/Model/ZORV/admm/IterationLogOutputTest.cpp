// What a run writes to the console: the log header once before the first
// pass, rows after pass 0 and every print gap, one closing row, and the
// summary; nothing at all when silent.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "Model/ZORV/SolveDriver.h"
#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

// A newline at the end of the text adds no empty last line, while a blank line in the middle
// counts as one, so the line counts in the tests are exact.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The columns are built before the capture starts, so only output of the run itself is returned.
// The report is filled in for the caller, who needs its step times to check the printed row time.
std::string capturedRun(StandInSolver& solver, SolverParams p, SolveReport& report) {
    const auto columns = makeLogColumns(kp::solveColumnNames(p));
    testing::internal::CaptureStdout();
    kp::runSolver(report, nullptr, solver, p, columns);
    return testing::internal::GetCapturedStdout();
}

// The comparison guards the subtraction: std::size_t is unsigned, so w - s.size() would wrap to a
// huge length for a string wider than the field. Such a string comes back uncut.
std::string padRight(const std::string& s, std::size_t w) { return s + std::string(w > s.size() ? w - s.size() : 0, ' '); }
std::string padLeft(const std::string& s, std::size_t w) { return std::string(w > s.size() ? w - s.size() : 0, ' ') + s; }

void setResiduals(StandInSolver& s) {
    s.primalResidual = 3.2e-7 * 1e6;  // 0.32: fixed notation
    s.dualResidual = 0.0;             // an integer
    s.primalObjective = 2.25;
    s.almObjective = 12345.0;
}

TEST(IterationLogOutput, HeaderOnceRowsAtTheGapAndOneClosingRowThenTheSummary) {
    StandInSolver solver;
    solver.script = setResiduals;
    SolverParams p = quietParams(27, 2);
    p.iter_print_iter_gap = 10;  // header gap max(20, 200): once
    SolveReport report;
    const std::vector<std::string> lines = linesOf(capturedRun(solver, p, report));
    // One header, four rows and three summary lines. The last pass, 26, is no multiple of the gap
    // of 10, so the closing row is an extra one.
    ASSERT_EQ(lines.size(), 1u + 4u + 3u);

    std::string header = padRight("Iter", 10) + " " + padLeft("Time(s)", 9) + " ";
    for (const char* name : {"PRIMAL_OBJ", "ALM_OBJ", "PRIMAL_INF", "DUAL_INF"}) header += padLeft(name, 20) + " ";
    EXPECT_EQ(lines[0], header);

    // Rows after passes 0, 10 and 20 (1, 11, 21 completed) and the closing row.
    const int completed[] = {1, 11, 21, 27};
    for (int r = 0; r < 4; ++r) {
        const std::string& row = lines[1 + r];
        // The prefix takes 21 characters: 10 for the iteration, 2 blanks, 8 for the time and 1
        // blank. Each of the four cells takes 20 and a blank. Asserting the length first keeps the
        // substr calls below from throwing on a short row.
        ASSERT_GE(row.size(), 21u + 4 * 21u) << row;
        EXPECT_EQ(row.substr(0, 10), padRight(std::to_string(completed[r]), 10)) << row;
        EXPECT_EQ(row.substr(10, 2), "  ");
        // Starting from -1 makes a failed parse fail the range check below as well.
        double seconds = -1.0;
        EXPECT_EQ(std::sscanf(row.substr(12, 8).c_str(), "%lf", &seconds), 1);
        EXPECT_GE(seconds, 0.0);
        const std::string cells = row.substr(21);
        EXPECT_EQ(cells, padLeft("2.25", 20) + " " + padLeft("12345", 20) + " " + padLeft("0.32", 20) + " " +
                             padLeft("0", 20) + " ")
            << row;
    }
    // The row time is the sum of the step times.
    char expectSum[16];
    double sum = 0.0;
    // Adds up the steps of the whole run, which is why the result is compared with the closing
    // row, lines[4], and not with an earlier one.
    for (double s : report.iterationSeconds) sum += s;
    std::snprintf(expectSum, sizeof expectSum, "%8.2f", sum);
    EXPECT_EQ(lines[4].substr(12, 8), expectSum);

    EXPECT_EQ(lines[5], padRight("Status:", 46) + padRight("SOLVE_MAX_ITER", 20));
    // The time differs from run to run, so only the label is compared.
    EXPECT_EQ(lines[6].substr(0, 46), padRight("Total solving time(s):", 46));
    EXPECT_EQ(lines[7], padRight("Optimal objective:", 46) + padRight("2.25", 20));
}

TEST(IterationLogOutput, ADefaultPrintGapWritesRowsAfterPassZeroAndAtTheEnd) {
    StandInSolver solver;
    SolverParams p = quietParams(30, 2);  // gap 1000
    SolveReport report;
    const std::vector<std::string> lines = linesOf(capturedRun(solver, p, report));
    // The gap is longer than the run: pass 0 gives the first row, and the closing row reports 30
    // completed iterations.
    ASSERT_EQ(lines.size(), 1u + 2u + 3u);
    EXPECT_EQ(lines[1].substr(0, 10), padRight("1", 10));
    EXPECT_EQ(lines[2].substr(0, 10), padRight("30", 10));
}

// Residuals of zero and equal objectives hold from the first bookkeeping on, so the run ends at
// the first mark where an optimality stop is allowed, after 25 iterations.
std::function<void(StandInSolver&)> converged() {
    return [](StandInSolver& s) {
        s.primalResidual = s.dualResidual = 0.0;
        s.primalObjective = s.almObjective = 1.0;
    };
}

TEST(IterationLogOutput, AStopBetweenRowsWritesOneClosingRow) {
    StandInSolver solver;
    solver.script = converged();
    SolverParams p = quietParams(1000, 2);
    p.iter_print_iter_gap = 5;  // rows after passes 0, 5, ..., 20; the stop comes after pass 24
    SolveReport report;
    const std::vector<std::string> lines = linesOf(capturedRun(solver, p, report));
    // Five gap rows (1, 6, 11, 16 and 21 completed) and the closing row for 25, between one header
    // and three summary lines. The status therefore sits at index 1 + 6 = 7.
    ASSERT_EQ(lines.size(), 1u + 6u + 3u);
    const char* expected[] = {"1", "6", "11", "16", "21", "25"};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(lines[1 + r].substr(0, 10), padRight(expected[r], 10));
    EXPECT_EQ(lines[7], padRight("Status:", 46) + padRight("SOLVE_OPT_SUCCESS", 20));
}

TEST(IterationLogOutput, AStopOnARowPassIsNotWrittenTwiceAndTheHeaderRepeats) {
    StandInSolver solver;
    solver.script = converged();
    SolverParams p = quietParams(1000, 2);
    p.iter_print_iter_gap = 1;  // a row every pass, a header every 20 rows
    SolveReport report;
    const std::vector<std::string> lines = linesOf(capturedRun(solver, p, report));
    ASSERT_EQ(lines.size(), 1u + 20u + 1u + 5u + 3u);
    EXPECT_EQ(lines[0].substr(0, 4), "Iter");
    EXPECT_EQ(lines[21], lines[0]);
    EXPECT_EQ(lines[26].substr(0, 10), padRight("25", 10));
    EXPECT_EQ(lines[27].substr(0, 7), "Status:");
}

TEST(IterationLogOutput, SilentVerbosityPrintsNothing) {
    StandInSolver solver;
    SolveReport report;
    EXPECT_EQ(capturedRun(solver, quietParams(60, 3), report), "");
    // The run still goes through to its limit; the empty output does not come from a run that
    // never started.
    EXPECT_EQ(report.status, kp::SOLVE_MAX_ITER);
}

}  // namespace
