#include "Model/ZORV/verdicts/TerminalCheckers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/admm/ZORV.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

double metric(const ZORV& solver, const char* name) {
    double v = 0.0;
    solver.getValue(name, v);
    return v;
}

// The newest n values, oldest first.
std::vector<double> window(const HistoryRing& ring, std::int32_t n) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) out[static_cast<std::size_t>(n - 1 - k)] = ring.newest(k);
    return out;
}

bool steadilyFallingBelow(const std::vector<double>& values, double ceiling) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] > ceiling) return false;
        if (i > 0 && values[i] > values[i - 1] + 1e-8) return false;
    }
    return true;
}

// The multipliers of the first iterations still carry their start; the
// certificate is looked for from here on.
constexpr std::int32_t kFirstInfeasibilityReading = 50;

}  // namespace

TerminalCheckerFun::TerminalCheckerFun(std::int32_t priority, std::string name, Rule rule)
    : TerminalChecker(priority), ruleName(std::move(name)), rule(std::move(rule)) {}

std::string TerminalCheckerFun::name() const { return ruleName; }
std::int32_t TerminalCheckerFun::check(const ZORV& solver) { return rule(solver); }

std::vector<std::unique_ptr<TerminalChecker>> defaultTerminalCheckers() {
    std::vector<std::unique_ptr<TerminalChecker>> out;
    out.push_back(std::make_unique<TerminalCheckerFun>(100, "unboundedDetect", unboundedDetect));
    out.push_back(std::make_unique<TerminalCheckerFun>(99, "optCheck", optCheck));
    out.push_back(std::make_unique<TerminalCheckerFun>(95, "infeasibleDetect", infeasibleDetect));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->priority > b->priority; });
    return out;
}

std::int32_t optCheck(const ZORV& solver) { return solver.isOptimal() ? SOLVE_OPT_SUCCESS : 0; }

// A primal objective below -1e6 that has not risen over the last 20
// records while the constraints hold.  That is evidence only: the loop
// believes the answer when the solver confirms it with a direction the
// model falls along (ZORV::confirmsUnboundedness), and asks the next rule
// otherwise.
std::int32_t unboundedDetect(const ZORV& solver) {
    if (solver.iter <= 299) return 0;
    if (modelHasImplicitDomainPiece(solver.model)) return 0;
    if (solver.primalObjectiveHistory.count() < 20 || solver.primalResidualHistory.count() < 20) return 0;
    if (solver.primalResidualHistory.maxOfLast(20) > solver.primalStopTol()) return 0;
    if (!steadilyFallingBelow(window(solver.primalObjectiveHistory, 20), -1e6)) return 0;
    return SOLVE_UNBOUNDED;
}

// The constraints do not hold and the multipliers' change shows a
// separating direction (ZORV::showsInfeasibilityCertificate).  A residual
// that stays large, or a Lagrangian that grows, is no proof by itself: a
// feasible model far from its solution shows both.
std::int32_t infeasibleDetect(const ZORV& solver) {
    if (solver.iter < kFirstInfeasibilityReading) return 0;
    if (!(solver.primalResidual > solver.primalStopTol())) return 0;
    if (!solver.showsInfeasibilityCertificate()) return 0;
    dumpInfeasibleDebug("infeasibleDetect", solver, kp::logOut());
    return SOLVE_INFEASIBLE;
}

void dumpTriggerDebug(const std::string& rule, const ZORV& solver, std::ostream& out) {
    out << "[DEBUG] " << rule << " triggered!" << '\n';
    out << "[DEBUG] iter=" << solver.iter << " primal_res=" << solver.primalResidual
        << " dual_res=" << solver.dualResidual << " BZ_step=" << solver.bzStepNorm()
        << " solve_status=" << solver.dualMetric() << " rho=" << solver.rho << '\n';
    out << "[DEBUG] primal_obj=" << metric(solver, "PRIMAL_OBJ") << " alm_obj=" << metric(solver, "ALM_OBJ") << '\n';
    // A trap signal would stop the host program; the switch only notes it.
    if (std::getenv("ZORV_DEBUG_INFEASIBLE_TRAP") != nullptr)
        out << "[DEBUG] SIGTRAP not supported on Windows, skipping trap" << '\n';
}

void dumpInfeasibleDebug(const std::string& rule, const ZORV& solver, std::ostream& out) {
    dumpTriggerDebug(rule, solver, out);
    out << "[DEBUG] primal_stop=" << solver.primalStopTol() << " dual_stop=" << solver.dualStopTol() << '\n';
    const auto range = [](const HistoryRing& r, const char* what, std::ostream& o) {
        const std::int32_t n = std::min<std::int32_t>(5, r.count());
        const double lo = n > 0 ? r.minOfLast(n) : std::nan("");
        const double hi = n > 0 ? r.maxOfLast(n) : std::nan("");
        o << " last5_" << what << "_min=" << lo << " last5_" << what << "_max=" << hi;
    };
    out << "[DEBUG]";
    range(solver.primalResidualHistory, "primal", out);
    range(solver.dualResidualHistory, "dual", out);
    range(solver.dualMetricRatioHistory, "status", out);
    out << '\n';
    out.flush();
    if (std::getenv("ZORV_EXIT_ON_INFEASIBLE") != nullptr) {
        out << "[DEBUG] exiting due to infeasible rule" << '\n';
        out.flush();
        kp::logOut().flush();
        std::exit(88);
    }
}

}  // namespace kp
