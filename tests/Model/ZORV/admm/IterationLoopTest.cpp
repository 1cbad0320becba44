// The iteration loop of the solver base, run through the driver's run
// wrapper on a stand-in solver: when bookkeeping and stop rules run, how
// each limit ends the loop, and what the caller gets back.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>

#include "Model/ZORV/SolveDriver.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

// Keeps the report beside the solution made from it, so that a test can compare the two, for
// example the run time in both.
struct RunResult {
    kp::KPSolution solution;
    SolveReport report;
};

// The solver is taken by reference because the tests read its recorded calls and final state after
// the run. The parameters are a copy, and the log columns are derived from that same copy.
RunResult run(StandInSolver& solver, SolverParams params) {
    RunResult out;
    const auto columns = makeLogColumns(kp::solveColumnNames(params));
    kp::runSolver(out.report, nullptr, solver, params, columns);
    out.solution = kp::solutionOfRun(out.report);
    return out;
}

// Converged from iteration `from` on: residuals 0, equal objectives.
std::function<void(StandInSolver&)> convergedFrom(std::int32_t from) {
    // `from` is captured by value because the returned function outlives this call. Before that
    // iteration the residuals are 1 and the objectives are 2.25 and 5, so neither the residuals
    // nor the gap look converged.
    return [from](StandInSolver& s) {
        const bool done = s.iter >= from;
        s.primalResidual = done ? 0.0 : 1.0;
        s.dualResidual = done ? 0.0 : 1.0;
        s.primalObjective = 2.25;
        s.almObjective = done ? 2.25 : 5.0;
    };
}

TEST(IterationLoop, BookkeepingRunsInEveryFifthStepAndStopRulesAfterEveryFifth) {
    StandInSolver solver;
    run(solver, quietParams(23));
    // The 23 steps run with iter 0 to 22, so the last bookkeeping is at 20. The stop rules see the
    // count after the step, which is why their list starts at 5 and has no 0. Each bookkeeping
    // adds one value to the residual history, five in all.
    EXPECT_EQ(solver.residualIters, (std::vector<std::int32_t>{0, 5, 10, 15, 20}));
    EXPECT_EQ(solver.checkIters, (std::vector<std::int32_t>{5, 10, 15, 20}));
    EXPECT_EQ(solver.primalResidualHistory.count(), 5);
}

TEST(IterationLoop, AGapOfOneRunsBookkeepingAndStopRulesInEveryStep) {
    StandInSolver solver;
    // With the gate left on, a success would have to wait for iteration 25 and could not show that
    // the rules run after the first step.
    solver.gateOf25 = false;
    solver.script = convergedFrom(0);
    SolverParams p = quietParams(50);
    p.statistics_info_collect_iter_gap = 1;
    const RunResult r = run(solver, p);
    EXPECT_EQ(r.solution.status, kp::SOLVE_OPT_SUCCESS);
    EXPECT_EQ(r.solution.iterations, 1);  // the rules see the first step's residuals
}

TEST(IterationLoop, AnOptimalityStopComesAtAPositiveMultipleOfTwentyFive) {
    struct Case {
        std::int32_t convergedAt;
        std::int32_t stopAt;
    };
    // A check after step 25 sees the bookkeeping done at iter 20. Convergence at 7 is therefore
    // seen in time and stops at 25, while convergence at 25 is too late for that mark and waits
    // for 50. Convergence at 60 is picked up by the bookkeeping at 60 and stops at 75.
    for (const Case c : {Case{0, 25}, Case{7, 25}, Case{25, 50}, Case{26, 50}, Case{60, 75}}) {
        StandInSolver solver;
        solver.script = convergedFrom(c.convergedAt);
        const RunResult r = run(solver, quietParams(1000));
        EXPECT_EQ(r.solution.status, kp::SOLVE_OPT_SUCCESS) << c.convergedAt;
        EXPECT_EQ(r.solution.iterations, c.stopAt) << c.convergedAt;
        EXPECT_EQ(r.report.iterationSeconds.size(), static_cast<std::size_t>(c.stopAt));
        // The values are written back once, at the stop, and not at the marks passed before it.
        EXPECT_EQ(solver.writeBacks, 1);
        EXPECT_DOUBLE_EQ(r.solution.primalObjective, 2.25);
    }
}

// A success check that turns down the first `refusals` successes: the
// check is asked again at every following mark (no growing wait), the run
// stops at the first mark it accepts, and only the first refusal raises the
// penalty, threefold.
TEST(IterationLoop, ARefusedSuccessIsCheckedAtTheNextMarkAndRaisesThePenaltyOnce) {
    // `asked` lists the iterations at which the check must be called, and `penaltyChanges` holds
    // pairs of old and new penalty.
    struct Case {
        std::int32_t refusals;
        std::vector<std::int32_t> asked;
        std::int32_t stopAt;
        std::vector<std::pair<double, double>> penaltyChanges;
    };
    const Case cases[] = {
        {0, {25}, 25, {}},
        {1, {25, 50}, 50, {{1.0, 3.0}}},
        {4, {25, 50, 75, 100, 125}, 125, {{1.0, 3.0}}},
    };
    for (const Case& c : cases) {
        StandInSolver solver;
        solver.script = convergedFrom(0);
        std::vector<std::int32_t> asked;
        // The lambda refers to locals of this loop body, which live until the run has returned.
        // Returning 0 refuses the success.
        solver.successCheck = [&](const kp::KPSolution&) {
            asked.push_back(solver.iter);
            // The call is recorded first, so the size is the number of this call. With four
            // refusals, calls 1 to 4 return 0 and the fifth, at iteration 125, accepts.
            return static_cast<std::int32_t>(asked.size()) > c.refusals ? kp::SOLVE_OPT_SUCCESS : 0;
        };
        SolverParams p = quietParams(1000);
        // The threefold raise depends on this switch; the next test leaves it as quietParams sets
        // it and expects no change.
        p.adjust_constr_penalty_para = true;
        const RunResult r = run(solver, p);
        EXPECT_EQ(r.solution.status, kp::SOLVE_OPT_SUCCESS) << c.refusals;
        EXPECT_EQ(r.solution.iterations, c.stopAt) << c.refusals;
        EXPECT_EQ(asked, c.asked) << c.refusals;
        EXPECT_EQ(solver.successesRefused, c.refusals);
        EXPECT_EQ(solver.penaltyChanges, c.penaltyChanges) << c.refusals;
    }
}

// Without penalty adaptation a refusal leaves the penalty as it is.
TEST(IterationLoop, ARefusedSuccessKeepsTheFixedPenalty) {
    StandInSolver solver;
    solver.script = convergedFrom(0);
    int calls = 0;
    // The first call, at 25, is refused and the second, at 50, is accepted.
    solver.successCheck = [&](const kp::KPSolution&) { return ++calls > 1 ? kp::SOLVE_OPT_SUCCESS : 0; };
    const RunResult r = run(solver, quietParams(1000));
    EXPECT_EQ(r.solution.iterations, 50);
    EXPECT_TRUE(solver.penaltyChanges.empty());
    EXPECT_DOUBLE_EQ(solver.rho, 1.0);
}

TEST(IterationLoop, TheIterationLimitEndsWithMaxIterAndTheWholeRunTime) {
    StandInSolver solver;
    const RunResult r = run(solver, quietParams(40));
    EXPECT_EQ(r.solution.status, kp::SOLVE_MAX_ITER);
    EXPECT_EQ(solver.status, kp::SOLVE_MAX_ITER);  // not left at the last sub-problem's 1
    EXPECT_EQ(r.solution.iterations, 40);
    EXPECT_EQ(r.solution.seconds, r.report.totalSeconds);
    const double stepSum = std::accumulate(r.report.iterationSeconds.begin(), r.report.iterationSeconds.end(), 0.0);
    // The run time also covers work outside the steps, so it may exceed their sum but must not
    // fall below it.
    EXPECT_GE(r.solution.seconds, stepSum);
    EXPECT_EQ(solver.writeBacks, 1);  // status 4 carries values
    EXPECT_EQ(r.solution.primalGap, 1.0);
}

// Printing is on here, so the missing header shows that it is tied to a loop that runs at least
// one pass.
TEST(IterationLoop, AZeroIterationLimitRunsNoStepAndWritesNoRow) {
    StandInSolver solver;
    testing::internal::CaptureStdout();
    const RunResult r = run(solver, quietParams(0, 2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.solution.status, kp::SOLVE_MAX_ITER);
    EXPECT_EQ(r.solution.iterations, 0);
    EXPECT_TRUE(r.report.iterationSeconds.empty());
    EXPECT_TRUE(solver.residualIters.empty());
    EXPECT_EQ(out.find("Iter"), std::string::npos);
    // A reverse search from position 0 can match only at the very start, so this checks that the
    // output begins with the summary.
    EXPECT_EQ(out.rfind("Status:", 0), 0u) << out;  // only the summary
}

TEST(IterationLoop, AFailingSubProblemEndsTheLoopWithItsStatusUncounted) {
    StandInSolver solver;
    // Steps 0, 1 and 2 complete and the one at iter 3 fails. The count, the step times and the log
    // columns must all stop at three, so that their entries stay aligned.
    solver.subStatus = [](std::int32_t iter) { return iter == 3 ? kp::SOLVE_NAN_FOUND : kp::SOLVE_OPT_SUCCESS; };
    const RunResult r = run(solver, quietParams(100));
    EXPECT_EQ(r.solution.status, kp::SOLVE_NAN_FOUND);
    EXPECT_EQ(r.solution.iterations, 3);
    EXPECT_EQ(r.report.iterationSeconds.size(), 3u);
    EXPECT_EQ(r.report.logColumns.front().values.size(), 3u);
    EXPECT_EQ(solver.writeBacks, 0);  // 6 carries no values
}

TEST(IterationLoop, TheTimeLimitEndsAfterThePassThatExceededItAndKeepsTheValues) {
    StandInSolver solver;
    SolverParams p = quietParams(100);
    // Any elapsed time exceeds a negative limit, so the run stops after its first pass however
    // fast the machine is.
    p.iter_time_limit = -1.0;
    const RunResult r = run(solver, p);
    EXPECT_EQ(r.solution.status, kp::SOLVE_MAX_TIME);
    EXPECT_EQ(r.solution.iterations, 1);
    EXPECT_EQ(solver.writeBacks, 1);
}

TEST(IterationLoop, ASetupFailureEndsTheRunBeforeTheLoopWithAnEmptySolution) {
    StandInSolver solver;
    solver.setupStatus = kp::SOLVE_INFEASIBLE;
    testing::internal::CaptureStdout();
    const RunResult r = run(solver, quietParams(100, 2));
    // The status name is the whole output: a run that ends in setup prints neither the log header
    // nor the summary.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SOLVE_INFEASIBLE\n");
    EXPECT_EQ(r.solution.status, kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(r.solution.iterations, 0);
    // With no iterate to report, the objective is infinite, which cannot be mistaken for a
    // computed value.
    EXPECT_TRUE(std::isinf(r.solution.primalObjective));
    EXPECT_TRUE(solver.residualIters.empty());
}

TEST(IterationLoop, AnExceptionInTheLoopBecomesExceptErrorWithoutValues) {
    StandInSolver solver;
    solver.script = [](StandInSolver& s) {
        // Iteration 10 is a bookkeeping step, so the script is sure to be called there. Ten passes
        // are complete by then, yet the solution reports no iterations and no time.
        if (s.iter == 10) throw std::runtime_error("broken piece");
    };
    const RunResult r = run(solver, quietParams(100));
    EXPECT_EQ(r.solution.status, kp::SOLVE_EXCEPT_ERROR);
    EXPECT_EQ(r.solution.seconds, 0.0);
    EXPECT_EQ(r.solution.iterations, 0);
    EXPECT_EQ(solver.writeBacks, 0);
}

TEST(IterationLoop, ColumnsRecordTheMetricOfEveryCompletedPass) {
    StandInSolver solver;
    solver.script = [](StandInSolver& s) {
        // Tying the residual to the iteration shows which bookkeeping a logged value came from.
        s.primalResidual = 100.0 + s.iter;
        s.dualResidual = 1.0;
        s.primalObjective = -s.iter;
        s.almObjective = 0.0;
    };
    SolverParams p = quietParams(12);
    // Adds the RHO and ALPHA titles after the four standard ones.
    p.log_penalty_columns = true;
    const RunResult r = run(solver, p);
    std::vector<std::string> titles;
    for (const LogColumn& c : r.report.logColumns) titles.push_back(c.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"PRIMAL_OBJ", "ALM_OBJ", "PRIMAL_INF", "DUAL_INF", "RHO", "ALPHA"}));
    // Bookkeeping at iter 0, 5, 10: each pass logs the latest values.
    const std::vector<double>& inf = r.report.logColumns[2].values;
    // One value for each of the 12 passes, although bookkeeping ran in only three of them. Integer
    // division gives the expected value: pass 7 logs 100 + 5 * (7 / 5) = 105.
    ASSERT_EQ(inf.size(), 12u);
    for (std::size_t pass = 0; pass < inf.size(); ++pass)
        EXPECT_EQ(inf[pass], 100.0 + 5 * (pass / 5)) << pass;
    EXPECT_EQ(r.report.logColumns[4].values.back(), 1.0);  // rho
}

}  // namespace
