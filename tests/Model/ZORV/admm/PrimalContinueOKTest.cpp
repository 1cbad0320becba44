// The default accelerator: when it saves the iterate, when it fires, how
// far it pushes, and what starts it over.
#include <gtest/gtest.h>

#include "tests/Model/ZORV/StandInSolver.h"

namespace {

using zorvtest::quietParams;
using zorvtest::StandInSolver;

// Ten falling objectives (w = 9) and residuals at zero: every test passes.
void steady(StandInSolver& s, double newest) {
    // Pushed from the largest to the smallest, so the newest value is the lowest and the spread
    // over the ten is newest + 9 - newest = 9.
    for (int k = 9; k >= 0; --k) s.primalObjectiveHistory.push(newest + k);
    s.primalResidual = 0.0;
    s.dualResidual = 0.0;
}

// The eighth pass in a row stores x without firing, because a push needs an earlier point to
// measure its direction from. The ninth is the first that has one.
TEST(PrimalContinueOK, SavesAfterEightPassingChecksAndFiresOnTheNinthWithGrowingFactors) {
    StandInSolver s;
    ASSERT_EQ(s.configure(nullptr, quietParams(10)), 0);
    kp::PrimalContinueOK acc;
    double objective = 0.0;
    std::vector<bool> answers;
    for (int k = 0; k < 9; ++k) {
        steady(s, objective);
        answers.push_back(acc.shouldApply(s));
    }
    EXPECT_EQ(answers, (std::vector<bool>{false, false, false, false, false, false, false, false, true}));
    // No step runs between the checks, so the saved point is still the solver's starting x.
    EXPECT_EQ(acc.prevX, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(acc.lastObjective, 0.0);

    // Push along the last change: x + factor * (x - saved).
    const double factors[] = {1.8, 4.5, 11.25, 20.0, 20.0};
    std::vector<double> saved = acc.prevX;
    for (const double f : factors) {
        // The iterate is placed a known change of (1, -2) from the saved point. In the first round
        // saved is (1, 2), x is (2, 0) and the factor 1.8 pushes it to (3.8, -3.6).
        s.x = {saved[0] + 1.0, saved[1] - 2.0};
        const std::vector<double> before = s.x;
        const std::size_t residuals = s.residualIters.size();
        // Read before apply, which grows the factor for the next push by 2.5 up to a cap of 20:
        // 1.8, 4.5, 11.25, then 28.125 cut to 20.
        EXPECT_DOUBLE_EQ(acc.factor, f);
        acc.apply(s);
        EXPECT_DOUBLE_EQ(s.x[0], before[0] + f * 1.0);
        EXPECT_DOUBLE_EQ(s.x[1], before[1] - f * 2.0);
        EXPECT_EQ(s.residualIters.size(), residuals + 1);  // residuals recomputed
        // The pushed point becomes the new reference, so the next push measures only the change
        // made after it.
        EXPECT_EQ(acc.prevX, s.x);
        saved = s.x;
    }
}

TEST(PrimalContinueOK, AFailingTestStartsOverAndAStalledObjectiveWaits) {
    struct Case {
        const char* what;
        std::function<void(StandInSolver&)> spoil;
        bool resets;
    };
    // The first four rows break a test of steadiness and lose both the count and the saved point.
    // The last keeps them: a newest objective of 1000 against a last firing at 1000 is no progress
    // yet, but the iterates are still steady, so the accelerator waits.
    const Case cases[] = {
        {"large multiplier step", [](StandInSolver& s) { s.dualStepNorm = 4.0; }, true},
        {"flat objective", [](StandInSolver& s) { for (int k = 0; k < 10; ++k) s.primalObjectiveHistory.push(1.0); },
         true},
        {"primal residual", [](StandInSolver& s) { s.primalResidual = 1.0; }, true},
        {"dual residual", [](StandInSolver& s) { s.dualResidual = 1e-5; }, true},
        {"objective not 0.1% below the last firing",
         [](StandInSolver& s) { for (int k = 9; k >= 0; --k) s.primalObjectiveHistory.push(1000.0 + k); }, false},
    };
    for (const Case& c : cases) {
        StandInSolver s;
        ASSERT_EQ(s.configure(nullptr, quietParams(10)), 0);
        kp::PrimalContinueOK acc;
        acc.lastObjective = 1000.0;
        for (int k = 0; k < 8; ++k) {
            steady(s, 0.0);
            acc.shouldApply(s);
        }
        ASSERT_EQ(acc.okCount, 8) << c.what;
        ASSERT_FALSE(acc.prevX.empty());
        steady(s, 0.0);
        // Runs after steady so that the spoiled value is the one the ninth check sees. Without it
        // that check would fire.
        c.spoil(s);
        EXPECT_FALSE(acc.shouldApply(s)) << c.what;
        EXPECT_EQ(acc.okCount, c.resets ? 0 : 8) << c.what;
        EXPECT_EQ(acc.prevX.empty(), c.resets) << c.what;
    }
}

TEST(PrimalContinueOK, TheSolverAppliesItDuringBookkeeping) {
    StandInSolver s;
    // Falling objective, zero residuals: the accelerator fires eventually.
    s.script = [](StandInSolver& x) {
        x.primalResidual = x.dualResidual = 0.0;
        x.primalObjective = -100.0 - x.iter;
        x.almObjective = x.primalObjective + 1.0;  // keeps optCheck quiet
    };
    s.gateOf25 = true;
    SolverParams p = quietParams(150);
    ASSERT_EQ(s.configure(nullptr, p), 0);
    for (int k = 0; k < 150; ++k) ASSERT_EQ(s.step(), 1);
    // The test installs no accelerator itself, so finding this type in the first slot also shows
    // that configure put it there.
    auto* acc = dynamic_cast<kp::PrimalContinueOK*>(s.accelerators.at(0).get());
    ASSERT_NE(acc, nullptr);
    // The factor grows only when a push is applied, so a value above its start of 1.8 is proof of
    // at least one firing.
    EXPECT_GT(acc->factor, 1.8);  // it has fired
    EXPECT_LT(acc->lastObjective, -100.0);
    EXPECT_FALSE(acc->prevX.empty());
}

}  // namespace
