// The iteration loop of kp::ZORV with its console log and its limits.
#include <algorithm>
#include <iostream>
#include <vector>

#include "Model/ZORV/SteadyClock.h"
#include "Model/ZORV/admm/ZORV.h"
#include "runtime/CallDeadline.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveReport.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

// Where the console log stands within one run.
struct LogCursor {
    std::int32_t count = 0;         // passes completed
    std::int32_t lastPrinted = -1;  // pass whose row was written last
    std::int32_t nextHeader = 0;
    std::int32_t rowTick = 0;
    double lastRowTime = 0.0;
};

// The metric of each log column, its title looked up once per run rather
// than in every pass.
std::vector<int> columnMetrics(const SolveReport& report) {
    std::vector<int> out;
    out.reserve(report.logColumns.size());
    for (const LogColumn& column : report.logColumns) out.push_back(ZORV::metricIndex(column.title));
    return out;
}

void recordPass(const ZORV& solver, double seconds, SolveReport& report, std::vector<int>& metrics) {
    report.iterationSeconds.push_back(seconds);
    if (metrics.size() != report.logColumns.size()) metrics = columnMetrics(report);
    for (std::size_t k = 0; k < report.logColumns.size(); ++k) {
        double value = 0.0;
        solver.reportedMetric(metrics[k], value);
        report.logColumns[k].append(value);
    }
}

void maybeWriteRow(const SolverParams& p, const SolveReport& report, LogCursor& cursor) {
    const double now = steadySeconds();
    if (p.print_by_time && !(now - cursor.lastRowTime > p.print_time_gap)) return;
    if (cursor.rowTick % p.iter_print_iter_gap == 0) {
        cursor.lastPrinted = cursor.count;
        cursor.lastRowTime = now;
        report.printFinalRow(kp::logOut());
    }
    ++cursor.rowTick;
}

// The closing row, unless the last pass already wrote its own.
void writeClosingRow(const SolverParams& p, const SolveReport& report, const LogCursor& cursor) {
    const bool lastWritten = cursor.count == p.iter_num_limit ? cursor.lastPrinted + 1 == cursor.count
                                                              : cursor.lastPrinted == cursor.count;
    if (!lastWritten) report.printFinalRow(kp::logOut());
}

}  // namespace

void ZORV::runIterations(SolverParams& p, const std::vector<LogColumnSpec>&, SolveReport& report) {
    const double start = steadySeconds();
    const bool logging = p.verbose_level <= 2;
    if (p.iter_print_iter_gap < 1) p.iter_print_iter_gap = 1;
    // With a wide print gap the header is written once, before the first pass.
    const std::int32_t headerGap = std::max(p.iter_num_per_print_header, 20 * p.iter_print_iter_gap);
    p.iter_num_per_print_header = headerGap;
    LogCursor cursor;
    cursor.lastRowTime = start;
    std::vector<int> metrics = columnMetrics(report);

    while (p.iter_num_limit > 0) {
        if (logging && cursor.rowTick == cursor.nextHeader) {
            cursor.nextHeader += headerGap;
            report.printHeader(kp::logOut());
        }
        const double passStart = steadySeconds();
        if (const std::int32_t r = step(); r != SOLVE_OPT_SUCCESS) {
            report.status = r;  // a failed pass is neither counted nor logged
            break;
        }
        const double passSeconds = steadySeconds() - passStart;
        recordPass(*this, passSeconds, report, metrics);
        if (logging) maybeWriteRow(p, report, cursor);
        if (stopTest()) {
            report.status = status;
            break;
        }
        // The limit bounds the whole optimize call, whose deadline counts the
        // preparation too.  The passes cost much the same, so one that
        // would end past the deadline, forecast by the last, is not begun:
        // a pass of a large matrix function takes a good part of a second.
        if (steadySeconds() - start > p.iter_time_limit || callSecondsLeft() < passSeconds) {
            report.status = status = SOLVE_MAX_TIME;
            break;
        }
        if (++cursor.count >= p.iter_num_limit) break;
    }
    if (logging) writeClosingRow(p, report, cursor);
    // Running out of passes is not a verdict: a status still showing the
    // last sub-problem's success must not read as an optimal finish.
    if (report.status == SOLVE_MAX_ITER && (status == 0 || status == SOLVE_OPT_SUCCESS)) status = SOLVE_MAX_ITER;
}

}  // namespace kp
