/*
 * Checks how the iteration log turns numbers into fixed-width text, together with the string,
 * clock and scope helpers tested beside it. A LogColumn holds ready-made printf formats,
 * formatLogCell picks one of them for each value, and the header and row functions join the cells.
 * SolveReport builds its columns from specs and parameters in prepare, and must be prepared before
 * values are appended and the final row is printed.
 */
#include "runtime/IterationLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "runtime/Clock.h"
#include "runtime/FormatString.h"
#include "runtime/OptionTable.h"
#include "runtime/ScopeGuard.h"
#include "runtime/SolveReport.h"
#include "runtime/SolverParams.h"

namespace {

TEST(IterationLog, ColumnFormats) {
    LogColumn c("primal_obj");
    EXPECT_EQ(c.title, "PRIMAL_OBJ");
    EXPECT_EQ(c.width, 20);
    EXPECT_EQ(c.precision, 2);
    EXPECT_EQ(c.fixedFormat, "%20.2f");
    EXPECT_EQ(c.exponentFormat, "%20.2e");
    EXPECT_EQ(c.integerFormat, "%20lld");
    EXPECT_EQ(c.textFormat, "%20s");
    // A marked format gives up one place of its width to the star, 19 + 1 = 20, so marked and
    // unmarked cells line up.
    EXPECT_EQ(c.markedFixedFormat, "%19.2f*");
    EXPECT_EQ(c.markedExponentFormat, "%19.2e*");
    EXPECT_EQ(c.markedIntegerFormat, "%19lld*");
    c.precision = 4;
    c.width = 12;
    // The formats are stored strings, so a new width or precision has no effect until they are
    // rebuilt.
    c.rebuildFormats();
    EXPECT_EQ(c.fixedFormat, "%12.4f");
    EXPECT_EQ(c.markedExponentFormat, "%11.4e*");
}

TEST(IterationLog, NumberCellsChooseIntegerExponentOrFixed) {
    LogColumn c("x");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double v; const char* text; };
    // Values within a tiny distance of a whole number print as integers, so 2.9999999999 gives 3.
    // This stops for large values: 1e12 is still written out, but 2.5e12 uses the exponent form.
    // Small values such as 0.005 use it too, as two decimals would lose them, while 0.5 stays
    // fixed.
    const Case cases[] = {
        {3.0, "3"},           {2.9999999999, "3"},   {3.0000000001, "3"}, {0.0, "0"},
        {-7.0, "-7"},         {0.005, "5.00e-03"},   {2e13, "2.00e+13"},  {inf, "inf"},
        {0.5, "0.50"},        {123.456, "123.46"},   {1e12, "1000000000000"},
        {2.5e12, "2.50e+12"}, {-0.001, "-1.00e-03"},
    };
    for (const Case& k : cases) {
        const std::string cell = formatLogCell(c, k.v);
        EXPECT_EQ(cell.size(), 20u) << k.v;
        EXPECT_EQ(cell, std::string(20 - std::strlen(k.text), ' ') + k.text) << k.v;
    }
    EXPECT_EQ(formatLogCell(c, 1.5, true), std::string(15, ' ') + "1.50*");
    EXPECT_EQ(formatLogCell(c, 4.0, true), std::string(18, ' ') + "4*");
    c.kind = kIntegerColumn;
    // An integer column rounds to nearest: 2.6 gives 3, where a plain cast would give 2.
    EXPECT_EQ(formatLogCell(c, 2.6), std::string(19, ' ') + "3");
    c.kind = kTextColumn;
    // A text column prints the string passed in and ignores the number.
    EXPECT_EQ(formatLogCell(c, 0.0, false, "ok"), std::string(18, ' ') + "ok");
}

TEST(IterationLog, HeaderAndRow) {
    EXPECT_EQ(formatLogHeader({}), "Iter       " "  Time(s) ");
    EXPECT_EQ(formatLogHeader({}).size(), 21u);
    std::vector<LogColumn> columns{LogColumn("primal_obj"), LogColumn("rho")};
    EXPECT_EQ(formatLogHeader(columns), "Iter         Time(s) " + std::string(10, ' ') + "PRIMAL_OBJ " +
                                            std::string(17, ' ') + "RHO ");
    // The leading part is 2 + 14 + 5 = 21 characters, as long as the header's. Each column then
    // takes its 20 characters and one blank, which keeps rows under their titles.
    EXPECT_EQ(formatLogRow(12, 3.14159, columns, {2.0, 0.5}),
              "12" + std::string(14, ' ') + "3.14 " + std::string(19, ' ') + "2 " + std::string(16, ' ') + "0.50 ");
}

TEST(IterationLog, MakeLogColumns) {
    auto specs = makeLogColumns({"TIME", "rho"});
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[1].title, "rho");
    EXPECT_EQ(specs[1].precision, 2);
    EXPECT_EQ(specs[1].extra, 0);
}

TEST(IterationLog, ReportPrepareAndRows) {
    op::defineOptions();
    SolverParams params;
    params.print_precision = 4;
    // A gap of 0 is not usable as a divisor or step, and prepare raises it to 1 in the caller's
    // record, as checked below.
    params.iter_print_iter_gap = 0;
    std::vector<LogColumnSpec> specs = makeLogColumns({"primal_obj", "rho"});
    specs[0].extra = 7;
    SolveReport report;
    report.prepare(params, specs);
    ASSERT_EQ(report.logColumns.size(), 2u);
    EXPECT_EQ(report.logColumns[0].title, "PRIMAL_OBJ");
    EXPECT_EQ(report.logColumns[0].extra, 7);
    EXPECT_EQ(report.logColumns[0].precision, 4);
    EXPECT_EQ(report.logColumns[0].fixedFormat, "%20.4f");
    EXPECT_EQ(report.status, 4);
    EXPECT_EQ(params.iter_print_iter_gap, 1);
    ASSERT_TRUE(report.statusName);
    EXPECT_STREQ(report.statusName(1), "SOLVE_OPT_SUCCESS");

    std::ostringstream none;
    report.printFinalRow(none);
    EXPECT_EQ(none.str(), "");

    // The number of entries is the iteration count and their sum the time, so the final row starts
    // with 2 and 0.75.
    report.iterationSeconds = {0.5, 0.25};
    report.logColumns[0].append(1.0);
    report.logColumns[0].append(0.125, true);
    report.logColumns[1].values.push_back(3.0);  // a value without mark
    std::ostringstream row;
    report.printFinalRow(row);
    // Only the last value of each column is printed: 0.125 with four decimals and its star, then
    // 3, which has no mark recorded and so counts as unmarked.
    EXPECT_EQ(row.str(), "2" + std::string(15, ' ') + "0.75 " + std::string(13, ' ') + "0.1250* " + std::string(19, ' ') + "3 \n");

    // A precision of -1 leaves the column's own default of 2 in place. Preparing again replaces
    // the columns but keeps the iteration times, so the last row below still shows 2 and 0.75.
    params.print_precision = -1;
    report.prepare(params, makeLogColumns({"x"}));
    EXPECT_EQ(report.logColumns[0].precision, 2);
    std::ostringstream header;
    report.printHeader(header);
    EXPECT_EQ(header.str(), "Iter         Time(s) " + std::string(19, ' ') + "X \n");
    std::ostringstream empty;
    report.printFinalRow(empty);  // column without values: a blank cell
    EXPECT_EQ(empty.str(), "2" + std::string(15, ' ') + "0.75 " + std::string(21, ' ') + "\n");
}

TEST(FormatString, BothSidesOfTheStackBuffer) {
    // With its terminating zero a text of 255 characters needs 256 bytes, so the lengths around it
    // test both sides of that size.
    for (size_t n : {0u, 1u, 254u, 255u, 256u, 257u, 1000u}) {
        const std::string expected(n, 'x');
        EXPECT_EQ(formatString("%s", expected.c_str()), expected) << n;
        EXPECT_EQ(formatString("%*s", static_cast<int>(n), ""), std::string(n, ' ')) << n;
    }
    const std::string head(250, 'a');
    // The literal head and the tail add up to 250 + 10 = 260 characters, so the text passes 256 in
    // the middle of the arguments.
    EXPECT_EQ(formatString("%s-%d-%s", head.c_str(), 12345, "end"), head + "-12345-end");
    EXPECT_EQ(formatString("%d|%.3f|%s", 7, 0.5, "z"), "7|0.500|z");
}

TEST(Clock, WallClockAndElapsedSeconds) {
    WallClockReading a, b;
    EXPECT_EQ(wallClockNow(5, &a), 0);
    EXPECT_EQ(wallClockNow(0, &b), 0);
    EXPECT_GE(a.nanoseconds, 0);
    EXPECT_LE(a.nanoseconds, 999999999);
    // The two readings use different selectors but must be comparable, the later one never being
    // earlier. Nanoseconds decide only when the seconds are equal.
    EXPECT_TRUE(b.seconds > a.seconds || (b.seconds == a.seconds && b.nanoseconds >= a.nanoseconds));
    EXPECT_GT(a.seconds, 1600000000);  // calendar time, not time since boot
    const double first = elapsedSeconds();
    const double later = elapsedSeconds();
    EXPECT_GE(first, 0.0);
    EXPECT_GE(later, first);
}

TEST(ScopeGuard, RunsEnterAtOnceAndExitAtTheEnd) {
    std::string trace;
    {
        ScopeGuard2 guard([&] { trace += "in "; }, [&] { trace += "out"; });
        // Read while the guard is alive: the first function has run in the constructor, and the
        // second waits for the destructor.
        EXPECT_EQ(trace, "in ");
    }
    EXPECT_EQ(trace, "in out");
    { ScopeGuard2 empty(nullptr, nullptr); }
    { ScopeGuard2 throwing(nullptr, [] { throw 1; }); }  // nothing escapes
    // Reached only if empty functions are accepted and the exception thrown by the exit function
    // is swallowed in the destructor.
    SUCCEED();
}

}  // namespace
