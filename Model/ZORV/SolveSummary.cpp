/*
 * Gathers the closing figures of a run in one step and prints them in another, so that a caller
 * can hold the summary or change it in between. The residual is computed while gathering, which is
 * why printing a summary needs neither the model nor the report.
 */
#include "Model/ZORV/SolveSummary.h"

#include <iomanip>
#include <limits>
#include <sstream>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ModelHandOff.h"
#include "runtime/SolveReport.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

template <class V>
void line(std::ostream& out, const char* label, const V& value) {
    // The width applies to the next item only and is set twice, while the alignment persists and
    // is put back to right for later output.
    out << std::left << std::setw(46) << label << std::setw(20) << value << std::right << "\n";
}

// The residual text, or an empty text when there is none to show.
std::string residualText(const SolveReport& report, const Model* model) {
    if (!isSolutionUsable(report.status) || !report.solution) return {};
    try {
        double n1 = 0.0, n2 = 0.0;
        if (!modelResidualNorms(model, *report.solution, n1, n2)) return {};
        std::ostringstream text;
        text << std::setprecision(6) << "(" << n1 << ", " << n2 << ")";
        return text.str();
    } catch (...) {
        // The residual is an extra: a failure while computing it leaves the text empty instead of
        // spoiling a finished run.
        return {};
    }
}

}  // namespace

SolveSummary closingSummary(const SolveReport& report, const Model* model) {
    SolveSummary summary;
    summary.status = report.status;
    summary.seconds = report.totalSeconds;
    // Without a solution the objective is shown as infinity.
    summary.objective =
        report.solution ? report.solution->primalObjective : std::numeric_limits<double>::infinity();
    summary.residual = residualText(report, model);
    return summary;
}

void printSolveSummary(std::ostream& out, const SolveSummary& summary) {
    line(out, "Status:", solveStatusName(summary.status));
    line(out, "Total solving time(s):", summary.seconds);
    line(out, "Optimal objective:", summary.objective);
    if (!summary.residual.empty()) line(out, "The model residual (norm1,norm2) is:", summary.residual);
}

void printSolveSummary(std::ostream& out, const SolveReport& report, const Model* model) {
    printSolveSummary(out, closingSummary(report, model));
}

}  // namespace kp
