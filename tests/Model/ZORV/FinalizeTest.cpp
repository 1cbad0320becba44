// The hand-over of the result: which statuses carry values, and how huge
// objectives are reported.
#include <gtest/gtest.h>

#include "StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

// Each case puts a status and an objective straight into a configured solver that has not
// iterated, then calls finalize alone. No unboundedness check is installed here, so a huge descent
// has nothing to confirm it.
TEST(Finalize, HugeObjectivesAreReportedAsNoSolutionAndUnboundedKeepsItsFigure) {
    struct Case {
        const char* what;
        std::int32_t statusIn;
        double objective;
        std::int32_t statusOut;
        double primalOut, dualOut;
    };
    // The limit itself counts as huge: status 1 with exactly -1e30 already ends as 9. The figure
    // is still handed on in that case, and status 4 at -2e30 passes through unchanged.
    const Case cases[] = {
        {"plain success", 1, 5.0, 1, 5.0, 7.0},
        // A huge descent that no unboundedness check confirms: no solution.
        {"descent below -1e30", 1, -2e30, 9, -2e30, 7.0},
        {"exactly -1e30", 1, -1e30, 9, -1e30, 7.0},
        // +1e30 is the value outside a piece's domain: no solution, not success.
        {"out of domain", 1, 2e30, 9, 2e30, 7.0},
        {"unbounded on entry", 3, 5.0, 3, -1e30, -1e30},
        {"limit keeps its values", 4, -2e30, 4, -2e30, 7.0},
    };
    for (const Case& c : cases) {
        StandInSolver s;
        ASSERT_EQ(s.configure(nullptr, quietParams(10)), 0);
        s.primalObjective = c.objective;
        // Comes out as the dual objective, except on status 3, where both objectives are replaced
        // by -1e30.
        s.almObjective = 7.0;
        s.status = c.statusIn;
        s.iter = 42;
        s.stepSeconds = 0.25;
        s.finalize();
        EXPECT_EQ(s.status, c.statusOut) << c.what;
        EXPECT_EQ(s.solution.status, c.statusOut) << c.what;
        EXPECT_EQ(s.solution.primalObjective, c.primalOut) << c.what;
        EXPECT_EQ(s.solution.dualObjective, c.dualOut) << c.what;
        EXPECT_EQ(s.solution.iterations, 42) << c.what;
        EXPECT_EQ(s.solution.seconds, 0.25) << c.what;
    }
}

// A success at -2e30 becomes unbounded only when the check confirms it on
// the point handed out; a refusal leaves no solution.
TEST(Finalize, AHugeDescentIsUnboundedOnlyWhenTheCheckConfirmsIt) {
    // Answer 0 refuses, which gives status 9 with -2e30 kept; answer 3 confirms, which gives
    // status 3 with the objective replaced by -1e30.
    for (const std::int32_t answer : {0, 3}) {
        StandInSolver s;
        ASSERT_EQ(s.configure(nullptr, quietParams(10)), 0);
        int asked = 0;
        s.unboundednessCheck = [&asked, answer](const kp::KPSolution& point) {
            ++asked;
            // The check sees the raw -2e30, so the point has to be filled in before the question
            // is put, and the replacement by -1e30 has to come after the answer.
            EXPECT_EQ(point.primalObjective, -2e30);
            return answer;
        };
        s.primalObjective = -2e30;
        s.almObjective = 7.0;
        s.status = 1;
        s.finalize();
        // Without this count, a check that is never called would leave the expectation inside the
        // lambda silently unevaluated.
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(s.solution.status, answer == 3 ? 3 : 9);
        EXPECT_EQ(s.solution.primalObjective, answer == 3 ? -1e30 : -2e30);
    }
}

TEST(Finalize, StatusesWithoutASolutionSkipTheWriteBackButRecordTheCounters) {
    for (const std::int32_t st : {0, 2, 6, 7, 8, 9, 10}) {
        StandInSolver s;
        ASSERT_EQ(s.configure(nullptr, quietParams(10)), 0);
        s.status = st;
        s.iter = 3;
        s.finalize();
        EXPECT_EQ(s.writeBacks, 0) << st;
        EXPECT_EQ(s.solution.status, st);
        EXPECT_EQ(s.solution.iterations, 3);
        // Infinity is what a fresh KPSolution holds.
        EXPECT_EQ(s.solution.primalObjective, std::numeric_limits<double>::infinity());
    }
    // The other half of the range: with the list above, every status from 0 to 10 is covered once.
    for (const std::int32_t st : {1, 3, 4, 5}) {
        StandInSolver s;
        ASSERT_EQ(s.configure(nullptr, quietParams(10)), 0);
        s.status = st;
        s.finalize();
        EXPECT_EQ(s.writeBacks, 1) << st;
    }
}

TEST(Finalize, ADivergedRunHandsOutNoSolutionWhateverStoppedIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::int32_t statusIn;
        double residual, objective;
        std::int32_t statusOut;
    };
    // In these cases a residual of 1e20 still counts as a point and 1e101 as diverged, as do NaN
    // and infinity. Divergence overrides both the limit and success, but not status 3.
    const Case cases[] = {
        {"limit with a residual of 1e101", 4, 1e101, -0.19, 9},
        {"limit with an infinite residual", 4, inf, 1.0, 9},
        {"limit with a NaN residual", 4, nan, 1.0, 9},
        {"limit with a NaN objective", 4, 1e-3, nan, 9},
        {"success with a NaN residual", 1, nan, 1.0, 9},
        {"limit short of convergence keeps its point", 4, 1e-2, 1.0, 4},
        {"a large but finite residual is still a point", 4, 1e20, 1.0, 4},
        {"unbounded stays unbounded", 3, 1e101, 1.0, 3},
    };
    for (const Case& c : cases) {
        StandInSolver s;
        ASSERT_EQ(s.configure(nullptr, quietParams(10)), 0);
        s.status = c.statusIn;
        s.primalResidual = c.residual;
        s.primalObjective = c.objective;
        s.finalize();
        EXPECT_EQ(s.solution.status, c.statusOut) << c.what;
        // The change to status 9 must happen before the write-back is decided, otherwise a
        // diverged point would already have been written.
        EXPECT_EQ(s.writeBacks, c.statusOut == 9 ? 0 : 1) << c.what;
    }
}

}  // namespace
