/*
 * Turns a solver run's recorded numbers into lines of a text log. prepare must run first: it
 * discards the old columns with their values and builds new ones, which the owner then fills
 * alongside iterationSeconds. The print methods only read that state and change nothing.
 */
#include "runtime/SolveReport.h"

#include <numeric>

#include "runtime/FormatString.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"

void SolveReport::prepare(SolverParams& params, const std::vector<LogColumnSpec>& specs) {
    logColumns.clear();
    logColumns.reserve(specs.size());
    for (const LogColumnSpec& spec : specs) {
        LogColumn column(spec.title);
        column.extra = spec.extra;
        column.precision = spec.precision;
        // With print_precision 6 a column of 4 goes up to 6 and one of 8 stays; the default of -1
        // changes none.
        if (params.print_precision > 0 && column.precision < params.print_precision)
            column.precision = params.print_precision;
        column.rebuildFormats();
        logColumns.push_back(std::move(column));
    }
    status = kp::SOLVE_MAX_ITER;
    if (params.iter_print_iter_gap < 1) params.iter_print_iter_gap = 1;
    statusName = [](int s) { return kp::solveStatusName(s); };
}

void SolveReport::printHeader(std::ostream& out) const {
    out << formatLogHeader(logColumns) << std::endl;
}

void SolveReport::printFinalRow(std::ostream& out) const {
    if (iterationSeconds.empty()) return;
    const double seconds = std::accumulate(iterationSeconds.begin(), iterationSeconds.end(), 0.0);
    // Twelve iterations of 3.5 seconds in total give "12" padded to ten characters, two blanks and
    // "    3.50".
    std::string row = formatString("%-*d  %8.2f ", 10, static_cast<int>(iterationSeconds.size()), seconds);
    for (const LogColumn& column : logColumns) {
        if (column.kind == kTextColumn) {
            row += formatLogCell(column, 0.0, false,
                                 column.textValues.empty() ? std::string() : column.textValues.back());
        } else if (column.values.empty()) {
            // A negative width would become a huge size_t, so it counts as 0.
            row += std::string(static_cast<size_t>(column.width > 0 ? column.width : 0), ' ');
        } else {
            const size_t last = column.values.size() - 1;
            // marks may be shorter than values; an entry without a mark is printed unmarked.
            const bool marked = last < column.marks.size() && column.marks[last];
            row += formatLogCell(column, column.values[last], marked);
        }
        row += ' ';
    }
    out << row << std::endl;
}
