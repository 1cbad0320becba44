// The three default stop rules on hand-made solver states, and the
// infeasibility rule through the loop with the ring length of the caller.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/verdicts/TerminalCheckers.h"
#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

// A stand-in configured with the given parameters and ring length.
void configure(StandInSolver& s, SolverParams p) { ASSERT_EQ(s.configure(nullptr, p), 0); }

TEST(StopRules, DefaultsAreConsultedInPriorityOrder) {
    const auto checkers = kp::defaultTerminalCheckers();
    // Fatal on a wrong count, since the lines below index three entries.
    ASSERT_EQ(checkers.size(), 3u);
    EXPECT_EQ(checkers[0]->name(), "unboundedDetect");
    EXPECT_EQ(checkers[1]->name(), "optCheck");
    EXPECT_EQ(checkers[2]->name(), "infeasibleDetect");
    EXPECT_GT(checkers[0]->priority, checkers[1]->priority);
    EXPECT_GT(checkers[1]->priority, checkers[2]->priority);
    StandInSolver s;
    // A null function becomes an empty std::function, and calling that throws
    // std::bad_function_call; check must let the exception through instead of returning a verdict.
    kp::TerminalCheckerFun empty(1, "empty", nullptr);
    EXPECT_THROW(empty.check(s), std::bad_function_call);
}

TEST(StopRules, OptimalityNeedsBothResidualsWithinToleranceAndASmallGap) {
    // The cases bracket each limit. A residual of exactly 1e-6 still passes. Near 0.5 the
    // denominator is about 1, so 0.50009 gives a gap of 9e-5 and passes while 0.5002 gives 2e-4
    // and fails. Near 1e4 the denominator is about 2e4, so a difference of 1.9 gives 9.5e-5 and
    // passes while 2.1 gives 1.05e-4 and fails.
    struct Case {
        double primalRes, dualRes, primalObj, almObj;
        int verdict;
    };
    // Tolerances are 1e-6 without a model; gap = |p - a| / max(|p| + |a| + 1e-6, 1).
    const Case cases[] = {
        {0, 0, 0, 0, 1},           {1e-6, 1e-6, 5, 5, 1},       {2e-6, 0, 5, 5, 0},  {0, 2e-6, 5, 5, 0},
        {0, 0, 0.5, 0.50009, 1},   {0, 0, 0.5, 0.5002, 0},      {0, 0, 1e4, 1e4 + 1.9, 1},
        {0, 0, 1e4, 1e4 + 2.1, 0},
    };
    for (const Case& c : cases) {
        StandInSolver s;
        configure(s, quietParams(10));
        s.primalResidual = c.primalRes;
        s.dualResidual = c.dualRes;
        s.primalObjective = c.primalObj;
        s.almObjective = c.almObj;
        EXPECT_EQ(kp::optCheck(s), c.verdict) << c.primalRes << " " << c.dualRes << " " << c.almObj;
    }
}

// 20 objective records starting at `start` and falling by 1, with one
// rise of `rise` at record 10.
void fillUnboundedHistory(StandInSolver& s, double start, double rise) {
    // Record 10 is start - 10 + rise + 1, which lies exactly `rise` above record 9 at start - 9.
    // With a rise of 0 the two records are therefore equal, and the rule has to accept that flat
    // step.
    for (int k = 0; k < 20; ++k) {
        s.primalObjectiveHistory.push(start - k + (k == 10 ? rise + 1.0 : 0.0));
        s.primalResidualHistory.push(0.0);
    }
}

TEST(StopRules, UnboundednessNeedsThreeHundredIterationsAndTwentyFallingHugeObjectives) {
    struct Case {
        int iter;
        double start, rise;
        int records;
        double residual;
        int verdict;
    };
    // The first case fires, and each later one changes a single thing: the iteration, the rise,
    // the size of the objective, the number of records or the last residual. A rise of 5e-9 is
    // still taken as falling, one of 2e-8 is not.
    const Case cases[] = {
        {300, -2e6, 0.0, 20, 0.0, 3},   {299, -2e6, 0.0, 20, 0.0, 0},   {300, -2e6, 2e-8, 20, 0.0, 0},
        {300, -2e6, 5e-9, 20, 0.0, 3},  {300, -0.5e6, 0.0, 20, 0.0, 0}, {300, -2e6, 0.0, 19, 0.0, 0},
        {300, -2e6, 0.0, 20, 2e-6, 0},
    };
    for (const Case& c : cases) {
        StandInSolver s;
        configure(s, quietParams(10));
        s.iter = c.iter;
        fillUnboundedHistory(s, c.start, c.rise);
        if (c.records < 20) {
            // Starts again with an empty ring, because the helper has already pushed 20 records;
            // the shorter history falls at every step, so only its length can be the reason for a
            // refusal.
            s.primalObjectiveHistory = HistoryRing(30);
            for (int k = 0; k < c.records; ++k) s.primalObjectiveHistory.push(c.start - k);
        }
        // Goes in after the 20 zeros, so one recent residual above the tolerance is enough to
        // refuse.
        if (c.residual > 0) s.primalResidualHistory.push(c.residual);
        EXPECT_EQ(kp::unboundedDetect(s), c.verdict) << c.iter << " " << c.start << " " << c.rise;
    }
}

// Dual residual 0, primal residual stuck at 1 (far above 1e-6), primal
// objective 0 and an augmented Lagrangian of 1e6: what the old rule took for
// infeasibility.  Only a certificate from the solver counts now.
void infeasibleLooking(StandInSolver& s) {
    s.primalResidual = 1.0;
    s.dualResidual = 0.0;
    s.primalObjective = 0.0;
    s.almObjective = 1e6;
}

// Returns what the infeasibility rule prints and hands its answer back through `verdict`. The
// state comes from the script, which runs with the updates, while `iter` keeps the value set here.
std::string firedState(bool certificate, int& verdict, int iter = 50) {
    StandInSolver s;
    configure(s, quietParams(10));
    s.iter = iter;
    s.script = infeasibleLooking;
    s.certificate = certificate;
    // 60 updates are more than the ring of 30 holds, so the rule sees a full history of identical
    // values.
    for (int k = 0; k < 60; ++k) s.updateIterationInfo();
    // Capturing starts only now, so the returned text is the rule's own output.
    testing::internal::CaptureStdout();
    verdict = kp::infeasibleDetect(s);
    return testing::internal::GetCapturedStdout();
}

TEST(StopRules, InfeasibilityNeedsACertificateAndPrintsItsDebugLines) {
    int verdict = -1;
    EXPECT_EQ(firedState(false, verdict), "");
    EXPECT_EQ(verdict, 0);

    // The default ring of 30 values is no obstacle.
    const std::string out = firedState(true, verdict);
    EXPECT_EQ(verdict, kp::SOLVE_INFEASIBLE);
    // The whole text is compared, so a change in wording, order or number format fails here. The
    // last five minima and maxima agree because the script sets the same residuals at every
    // update.
    EXPECT_EQ(out,
              "[DEBUG] infeasibleDetect triggered!\n"
              "[DEBUG] iter=50 primal_res=1 dual_res=0 BZ_step=0 solve_status=0 rho=1\n"
              "[DEBUG] primal_obj=0 alm_obj=1e+06\n"
              "[DEBUG] primal_stop=1e-06 dual_stop=1e-06\n"
              "[DEBUG] last5_primal_min=1 last5_primal_max=1 last5_dual_min=0 last5_dual_max=0 "
              "last5_status_min=0 last5_status_max=0\n");
}

TEST(StopRules, TheTrapSwitchOnlyAddsALineAndRaisesNoSignal) {
    ::setenv("ZORV_DEBUG_INFEASIBLE_TRAP", "1", 1);
    int verdict = -1;
    // A raised SIGTRAP would end the test program here. The switch is cleared before the checks,
    // so a failing one cannot leave it set for later tests.
    const std::string out = firedState(true, verdict);
    ::unsetenv("ZORV_DEBUG_INFEASIBLE_TRAP");
    EXPECT_EQ(verdict, kp::SOLVE_INFEASIBLE);
    EXPECT_NE(out.find("[DEBUG] primal_obj=0 alm_obj=1e+06\n"
                       "[DEBUG] SIGTRAP not supported on Windows, skipping trap\n"
                       "[DEBUG] primal_stop="),
              std::string::npos)
        << out;
}

TEST(StopRules, InfeasibilityRulesOutOnAnyFailedCondition) {
    struct Case {
        const char* what;
        std::function<void(StandInSolver&)> spoil;
    };
    // Each entry breaks one condition of a state that otherwise looks infeasible and has a
    // certificate. 49 is the last iteration that is too early, and a primal residual of exactly
    // 1e-6 already counts as converged.
    const Case cases[] = {
        {"before iteration 50", [](StandInSolver& s) { s.iter = 49; }},
        {"primal residual within tolerance", [](StandInSolver& s) { s.primalResidual = 1e-6; }},
        {"no certificate", [](StandInSolver& s) { s.certificate = false; }},
    };
    for (const Case& c : cases) {
        StandInSolver s;
        configure(s, quietParams(10));
        s.iter = 1000;
        s.script = infeasibleLooking;
        s.certificate = true;
        for (int k = 0; k < 60; ++k) s.updateIterationInfo();
        // Has to follow the updates, since another run of the script would set the primal residual
        // back to 1.
        c.spoil(s);
        testing::internal::CaptureStdout();
        EXPECT_EQ(kp::infeasibleDetect(s), 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    }
}

TEST(StopRules, TheLoopEndsInfeasibleAtTheFirstMarkWithACertificate) {
    for (const bool certificate : {false, true}) {
        StandInSolver solver;
        solver.script = infeasibleLooking;
        solver.certificate = certificate;
        SolverParams p = quietParams(1100);
        SolveReport report;
        testing::internal::CaptureStdout();
        // The parameters are quiet, so anything captured comes from the rule: no text without a
        // certificate, the debug lines with one.
        kp::runSolver(report, nullptr, solver, p, makeLogColumns(kp::solveColumnNames(p)));
        const std::string out = testing::internal::GetCapturedStdout();
        const kp::KPSolution sol = kp::solutionOfRun(report);
        if (!certificate) {
            EXPECT_EQ(sol.status, kp::SOLVE_MAX_ITER);
            EXPECT_EQ(sol.iterations, 1100);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(sol.status, kp::SOLVE_INFEASIBLE);
            // 50 is also the earliest iteration the rule accepts, so the certificate is used at
            // the first chance and not at some later mark.
            EXPECT_EQ(sol.iterations, 50);
            EXPECT_NE(out.find("[DEBUG] infeasibleDetect triggered!"), std::string::npos);
        }
    }
}

// Objectives below -1e6 that keep falling: "unboundedDetect" answers 3, and
// the loop believes it only when the solver's check confirms a direction.
TEST(StopRules, AFallingObjectiveEndsTheLoopUnboundedOnlyWhenConfirmed) {
    // -1 installs no check at all, 0 installs one that refuses, and the last value confirms.
    for (const int confirm : {-1, 0, static_cast<int>(kp::SOLVE_UNBOUNDED)}) {
        StandInSolver solver;
        int asked = 0;
        solver.script = [](StandInSolver& s) {
            s.primalResidual = 0.0;
            // Keeps the optimality rule from ending the run: the primal residual and the gap are
            // both 0, so only this residual stands in its way.
            s.dualResidual = 1.0;
            // Follows the iteration number, so the history falls as the run advances; at iteration
            // 300 the objective is -2000300.
            s.primalObjective = -2e6 - s.iter;
            s.almObjective = s.primalObjective;
        };
        if (confirm >= 0)
            solver.unboundednessCheck = [&asked, confirm](const kp::KPSolution&) {
                ++asked;
                return confirm;
            };
        SolverParams p = quietParams(1100);
        SolveReport report;
        kp::runSolver(report, nullptr, solver, p, makeLogColumns(kp::solveColumnNames(p)));
        const kp::KPSolution sol = kp::solutionOfRun(report);
        if (confirm == kp::SOLVE_UNBOUNDED) {
            EXPECT_EQ(sol.status, kp::SOLVE_UNBOUNDED);
            // The first confirmation ends the loop, so there is no second question.
            EXPECT_EQ(asked, 1);
        } else {
            EXPECT_EQ(sol.status, kp::SOLVE_MAX_ITER) << confirm;
            EXPECT_EQ(sol.iterations, 1100);
            if (confirm == 0) {
                // A refusal must not switch the rule off: the loop goes on and asks again while
                // the objective keeps falling. Without a check there is nothing to count, hence
                // the condition.
                EXPECT_GT(asked, 10);
            }
        }
    }
}

}  // namespace
