// Penalty and relaxation rules over a stand-in solver whose rings, residual
// norms and tolerances the tests set directly.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Model/ZORV/admm/ParameterStrategies.h"
#include "runtime/Option.h"
#include "runtime/OptionSet.h"
#include "runtime/SolverParams.h"

namespace {

using kp::History;

// Rings as plain vectors, newest value last.
class StandInSolver : public kp::StrategyHost {
  public:
    const SolverParams& strategyParams() const override { return params; }
    int32_t currentIteration() const override { return iter; }
    double currentRho() const override { return rho; }
    double currentAlpha() const override { return alpha; }
    bool modelIsNonconvex() const override { return nonconvex; }
    double lastDualStepNorm() const override { return dualStep; }
    double lastBzStep() const override { return bzStep; }
    double primalStopTolerance() const override { return tolP; }
    double dualStopTolerance() const override { return tolD; }
    int32_t historyCount(History h) const override { return static_cast<int32_t>(ring(h).size()); }
    // Averages the newest n values, or all of them when the ring holds fewer: n = 10 on a ring of
    // 6 averages 6. The NaN from an empty ring makes ordered comparisons false, so a rule that
    // tests a mean with < or > stays quiet.
    double historyMean(History h, int32_t n) const override {
        const auto& r = ring(h);
        const std::size_t m = std::min<std::size_t>(static_cast<std::size_t>(n), r.size());
        double sum = 0.0;
        for (std::size_t i = r.size() - m; i < r.size(); ++i) sum += r[i];
        return sum / static_cast<double>(m);  // NaN for none
    }
    // Unlike the mean, n is not capped here. When n exceeds the ring size the unsigned subtraction
    // wraps to a huge start index, the loop does not run and the result is minus infinity, so
    // rules have to check historyCount before they rely on a range.
    double historyMax(History h, int32_t n) const override {
        const auto& r = ring(h);
        double best = -std::numeric_limits<double>::infinity();
        for (std::size_t i = r.size() - static_cast<std::size_t>(n); i < r.size(); ++i) best = std::max(best, r[i]);
        return best;
    }
    // The mirror of historyMax: too short a ring gives plus infinity rather than the minimum of
    // what is there.
    double historyMin(History h, int32_t n) const override {
        const auto& r = ring(h);
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t i = r.size() - static_cast<std::size_t>(n); i < r.size(); ++i) best = std::min(best, r[i]);
        return best;
    }
    int32_t rhoUpdateTally() const override { return rhoUpdates; }
    int32_t alphaUpdateTally() const override { return alphaUpdates; }
    int32_t lastRhoChangeIteration() const override { return lastRhoIter; }
    int32_t lastAlphaChangeIteration() const override { return lastAlphaIter; }
    // Value, tally and iteration move together because the schedule reads all three: the tally
    // against the count bound, the iteration against the separation. A test that sets rho directly
    // leaves both bookkeeping fields alone.
    void changeRho(double v) override {
        rho = v;
        ++rhoUpdates;
        lastRhoIter = iter;
    }
    void changeAlpha(double v) override {
        alpha = v;
        ++alphaUpdates;
        lastAlphaIter = iter;
    }

    bool frequentAdaptation() const override { return frequent; }
    int32_t rhoBudgetStart() const override { return budgetStart; }
    double rhoBudgetLevel() const override { return budgetLevel; }
    // Stores the tally at which the budget restarts and the residual level it restarted from. The
    // total tally is not reset, so changes in the current budget are rhoUpdates minus budgetStart.
    void renewRhoBudget(int32_t tally, double level) override {
        budgetStart = tally;
        budgetLevel = level;
        ++renewals;
    }

    // Fills a ring with count copies of v.
    void fill(History h, double v, int count = 30) { ring(h).assign(static_cast<std::size_t>(count), v); }
    std::vector<double>& ring(History h) { return rings[static_cast<int>(h)]; }
    // The enum value is used directly as an index, so each History value in use must stay within
    // the four slots of rings.
    const std::vector<double>& ring(History h) const { return rings[static_cast<int>(h)]; }

    SolverParams params;
    // With lastRhoIter at 0 this is the first iteration past a separation of 300, and 301 mod 5 =
    // 1 also satisfies the spectral rule's gap. Tests that leave it alone start at a moment when
    // rho may change.
    int32_t iter = 301;
    // Starting from rho = 1 makes a proposed value equal to the factor a rule applies, which is
    // how the expected values in the tables below can be read.
    double rho = 1.0, alpha = 1.6;
    bool nonconvex = false;
    double dualStep = 0.0, bzStep = 0.0;
    double tolP = 1e-6, tolD = 1e-6;
    int32_t rhoUpdates = 0, alphaUpdates = 0, lastRhoIter = 0, lastAlphaIter = 0;
    std::vector<double> rings[4];
    bool frequent = false;
    int32_t budgetStart = 0, renewals = 0;
    // The starting level is above any finite residual, so nothing has been recorded as a reference
    // before the first renewal.
    double budgetLevel = std::numeric_limits<double>::infinity();
};

std::vector<std::string> namesOf(const kp::StrategyList& list) {
    std::vector<std::string> names;
    for (const auto& s : list) names.push_back(s->name());
    return names;
}

// Registration order does not matter to the caller, since the list is read from the front. The
// bounder leads, so an out-of-range rho is corrected before other rules are asked, and the default
// rule comes last as the fallback. A parameter nobody registered gives a null list.
TEST(ParameterStrategies, BipartiteRegistrationIsConsultedInDescendingPriority) {
    StandInSolver solver;
    kp::StrategyRegistry registry;
    kp::registerBipartiteStrategies(registry, &solver);
    ASSERT_NE(registry.find("rho"), nullptr);
    EXPECT_EQ(namesOf(*registry.find("rho")),
              (std::vector<std::string>{"RhoBounderStrategy", "SRARhoStrategy", "ConvergenceSlowStrategy",
                                        "RhoIncreaseStrategy", "RhoReduceStrategy", "NonConvexRhoReduceStrategy",
                                        "DefaultRhoUpdateStrategy"}));
    EXPECT_EQ(namesOf(*registry.find("alpha")), (std::vector<std::string>{"DefaultAlphaStrategy"}));
    EXPECT_EQ(registry.find("beta"), nullptr);
}

// Three ways an option can meet a rule: false in the right category removes it, true keeps it, and
// false under another category is ignored, so RhoIncreaseStrategy stays.
TEST(ParameterStrategies, AFalseParameterStrategyOptionRemovesOnlyThatStrategy) {
    StandInSolver solver;
    kp::StrategyRegistry registry;
    kp::registerBipartiteStrategies(registry, &solver);
    op::OptionSet options;
    op::BoolOption off("ParameterStrategy", "SRARhoStrategy", "SRARhoStrategy", op::OptionHelp{});
    off.value = false;
    op::BoolOption on("ParameterStrategy", "RhoReduceStrategy", "RhoReduceStrategy", op::OptionHelp{});
    on.value = true;
    op::BoolOption otherCategory("ModelTransfer", "RhoIncreaseStrategy", "RhoIncreaseStrategy", op::OptionHelp{});
    otherCategory.value = false;
    options.putBool(off);
    options.putBool(on);
    options.putBool(otherCategory);
    registry.removeDisabled(options);
    EXPECT_EQ(
        namesOf(*registry.find("rho")),
        (std::vector<std::string>{"RhoBounderStrategy", "ConvergenceSlowStrategy", "RhoIncreaseStrategy",
                                  "RhoReduceStrategy", "NonConvexRhoReduceStrategy", "DefaultRhoUpdateStrategy"}));
    // The alpha list has no option aimed at it and must come through the removal unchanged.
    EXPECT_EQ(registry.size("alpha"), 1u);
}

// rho = 5e6 makes RhoBounderStrategy propose 1e6 whenever it is asked.
TEST(ParameterStrategies, RhoChangesOnlyPastTheSeparationTheCountBoundAndTheRingLength) {
    struct Case {
        const char* what;
        int32_t iter, lastChange, updates, ringLength;
        bool adjust;
        bool changes;
    };
    // The separation test is strict: 301 - 0 passes 300, 601 - 301 = 300 does not, and 602 - 301 =
    // 301 does. A ring length of 400 raises the needed separation, so 301 is then too early. The
    // tally must be below 20 before the change, so 19 still allows one.
    const Case cases[] = {
        {"iteration 300 is too early", 300, 0, 0, 30, true, false},
        {"iteration 301 is the first allowed", 301, 0, 0, 30, true, true},
        {"twenty changes are the bound", 301, 0, 20, 30, true, false},
        {"nineteen changes leave one", 301, 0, 19, 30, true, true},
        {"exactly 300 since the last change", 601, 301, 1, 30, true, false},
        {"301 since the last change", 602, 301, 1, 30, true, true},
        {"the ring length gates too", 301, 0, 0, 400, true, false},
        {"adaptation switched off", 301, 0, 0, 30, false, false},
    };
    for (const Case& c : cases) {
        StandInSolver solver;
        solver.iter = c.iter;
        solver.lastRhoIter = c.lastChange;
        solver.rhoUpdates = c.updates;
        solver.params.iter_metric_history_store_length = c.ringLength;
        solver.params.adjust_constr_penalty_para = c.adjust;
        solver.rho = 5e6;
        kp::StrategyRegistry registry;
        kp::registerBipartiteStrategies(registry, &solver);
        kp::adaptParameters(registry, solver);
        EXPECT_EQ(solver.rho, c.changes ? 1e6 : 5e6) << c.what;
        EXPECT_EQ(solver.rhoUpdates, c.updates + (c.changes ? 1 : 0)) << c.what;
        // A refused change must leave the iteration stamp alone as well, otherwise the wait for
        // the next change would start again without rho having moved.
        EXPECT_EQ(solver.lastRhoIter, c.changes ? c.iter : c.lastChange) << c.what;
    }
}

// A rule that always asks for a larger rho: every allowed moment changes it.
struct AlwaysRaise : kp::RhoUpdateStrategy {
    explicit AlwaysRaise(kp::StrategyHost* s) : RhoUpdateStrategy(s, 1000) {}
    std::string name() const override { return "AlwaysRaise"; }
    bool condition() const override { return true; }
    // The proposal has to differ from the current rho, since an equal one is passed over. One
    // percent is small enough that forty raises only bring rho from 1 to about 1.49, far from its
    // upper limit.
    double proposedValue() const override { return solver->currentRho() * 1.01; }
};

// Runs adaptParameters at every iteration up to `last`, the residual rings
// holding level(iter); the iterations rho changed at.
std::vector<int32_t> adaptUpTo(StandInSolver& solver, int32_t last, const std::function<double(int32_t)>& level) {
    kp::StrategyRegistry registry;
    registry.add("rho", std::make_unique<AlwaysRaise>(&solver));
    std::vector<int32_t> changedAt;
    for (int32_t it = 0; it <= last; ++it) {
        // Set before adaptParameters, because both the separation test and the stamp left by
        // changeRho read it.
        solver.iter = it;
        // The whole ring is replaced, so a mean over any number of recent values equals the
        // current level with no trace of older ones.
        solver.fill(History::PrimalResidual, level(it));
        solver.fill(History::DualResidual, 0.5 * level(it));
        // The tally shows that a change was made without comparing floating-point values of rho.
        const int32_t before = solver.rhoUpdates;
        kp::adaptParameters(registry, solver);
        if (solver.rhoUpdates != before) changedAt.push_back(it);
    }
    return changedAt;
}

TEST(ParameterStrategies, TheFrequentScheduleChangesRhoEarlyThenAtTheShorterSeparation) {
    struct Case {
        const char* what;
        bool frequent;
        int32_t minSeparation;
        std::vector<int32_t> changedAt;
    };
    // A gap must exceed the separation, so 150 gives steps of 151 (51, 202, 353, 504) and a
    // minimum interval of 60 gives steps of 61, ending at 51 + 8 * 61 = 539. On the fixed schedule
    // the second change would fall at 602, beyond the 540 iterations run.
    const Case cases[] = {
        {"frequent: after 50, then 150 apart", true, 300, {51, 202, 353, 504}},
        {"frequent: a smaller minimum interval rules", true, 60, {51, 112, 173, 234, 295, 356, 417, 478, 539}},
        {"fixed: after 300, then 300 apart", false, 300, {301}},
    };
    for (const Case& c : cases) {
        StandInSolver solver;
        solver.frequent = c.frequent;
        solver.params.adjust_constr_penalty_para = true;
        solver.params.min_update_iter_sep = c.minSeparation;
        EXPECT_EQ(adaptUpTo(solver, 540, [](int32_t) { return 1.0; }), c.changedAt) << c.what;
    }
}

// The twenty-change bound holds for a whole solve on the fixed schedule; on
// the frequent one it counts the changes since the budget last renewed, and
// it renews each time the residuals have fallen tenfold.
TEST(ParameterStrategies, TheFrequentScheduleKeepsAdaptingPastTwentyChangesWhileTheResidualsFall) {
    struct Case {
        const char* what;
        bool frequent;
        bool falling;
        int32_t changes;
    };
    const Case cases[] = {
        {"frequent, residuals falling tenfold every 2000 iterations", true, true, 40},
        {"frequent, residuals flat", true, false, 20},
        {"fixed, residuals falling", false, true, 20},
        {"fixed, residuals flat", false, false, 20},
    };
    for (const Case& c : cases) {
        StandInSolver solver;
        solver.frequent = c.frequent;
        solver.params.adjust_constr_penalty_para = true;
        // Short enough for the count bound, not the spacing, to be what ends the changes in the
        // flat cases.
        solver.params.min_update_iter_sep = 100;
        const bool falling = c.falling;
        // Twenty changes take about 2000 iterations at 101 apart.
        const auto level = [falling](int32_t it) { return falling ? std::pow(10.0, -(it / 2200)) : 1.0; };
        // The integer division makes the level a step: 1 up to iteration 2199, then 0.1 up to
        // 4399, a single tenfold fall. On the frequent schedule twenty changes from 51 end at 51 +
        // 19 * 101 = 1970. The renewed budget starts at 2200 and ends at 2200 + 19 * 101 = 4119,
        // which gives 40 in total.
        const std::vector<int32_t> changedAt = adaptUpTo(solver, 4399, level);
        EXPECT_EQ(static_cast<int32_t>(changedAt.size()), c.changes) << c.what;
        EXPECT_EQ(solver.rhoUpdates, c.changes) << c.what;
    }
}

TEST(ParameterStrategies, AStrategyProposingTheCurrentRhoFallsThroughToTheNext) {
    StandInSolver solver;
    // SRA's condition holds at 301 (gap 5) and, with both steps tiny, it
    // proposes rho itself; the primal residual dominates, so
    // RhoIncreaseStrategy answers next.
    solver.dualStep = 1e-6;
    solver.bzStep = 1e-6;
    solver.fill(History::PrimalResidual, 1.0);
    // A hundredfold imbalance does two things here: it satisfies RhoIncreaseStrategy, and it keeps
    // ConvergenceSlowStrategy quiet, which stands between SRA and that rule in the list and needs
    // balanced residuals.
    solver.fill(History::DualResidual, 0.01);
    solver.fill(History::PrimalObjective, 3.0);
    solver.fill(History::AlmObjective, 3.0);
    kp::StrategyRegistry registry;
    kp::registerBipartiteStrategies(registry, &solver);
    double value = solver.rho;
    std::string name;
    // proposeRho only reports the winning value and its name through the two references. The
    // solver's rho is changed by adaptParameters, not here.
    ASSERT_TRUE(kp::proposeRho(registry, solver, value, name));
    EXPECT_EQ(name, "RhoIncreaseStrategy");
    EXPECT_EQ(value, 2.0);
}

TEST(ParameterStrategies, SpectralRuleAsksEveryGapAndProposesTheStepRatio) {
    struct Case {
        int32_t iter;
        double a, b;
        bool condition;
        double value;
    };
    // A step that is tiny on one side would make the ratio useless, so rho moves by a fixed factor
    // of 10 instead. Otherwise the ratio is clamped: 1e8 / 1e-3 = 1e11 becomes 1e6. With rho = 1
    // the fallbacks "keep rho" and "NaN becomes 1" give the same number.
    const Case cases[] = {
        {301, 0.5, 0.25, true, 2.0},          // the ratio a / b
        {306, 0.5, 0.25, true, 2.0},          // 306 mod 5 = 1
        {302, 0.5, 0.25, false, 2.0},         // not this iteration
        {301, 1e-9, 1e-3, true, 0.1},         // no dual step: rho / dec_tau
        {301, 1e-3, 1e-9, true, 10.0},        // no z step: rho * inc_tau
        {301, 1e-5, 1e-5, true, 1.0},         // both tiny: rho
        {301, 1e31, 1.0, true, 1.0},          // out of range: rho
        {301, 1e8, 1e-3, true, 1e6},          // clamped to max_rho
        {301, std::nan(""), 1.0, true, 1.0},  // a NaN proposal becomes 1
    };
    for (const Case& c : cases) {
        StandInSolver solver;
        solver.iter = c.iter;
        solver.dualStep = c.a;
        solver.bzStep = c.b;
        kp::SRARhoStrategy sra(&solver);
        // Condition and value are checked separately: at iteration 302 the condition is false, yet
        // newValue still returns the ratio 2. Callers must therefore ask the condition first.
        EXPECT_EQ(sra.condition(), c.condition) << c.iter << " " << c.a << " " << c.b;
        EXPECT_DOUBLE_EQ(sra.newValue(), c.value) << c.iter << " " << c.a << " " << c.b;
    }
}

TEST(ParameterStrategies, BounderBringsRhoBackIntoItsRange) {
    struct Case {
        double rho;
        bool condition;
        double value;
    };
    // Outside the range 1e-6 to 1e6 the nearer limit is proposed. Inside it the condition is false
    // and the value is rho itself, so even an unconditional use would change nothing.
    for (const Case& c : {Case{5e6, true, 1e6}, Case{1e-7, true, 1e-6}, Case{3.0, false, 3.0}}) {
        StandInSolver solver;
        solver.rho = c.rho;
        kp::RhoBounderStrategy bounder(&solver);
        EXPECT_EQ(bounder.condition(), c.condition) << c.rho;
        EXPECT_EQ(bounder.newValue(), c.value) << c.rho;
    }
}

// Each rule over hand-set rings: whether it fires and what it proposes.
TEST(ParameterStrategies, RingRulesFireOnTheirPatternsAndStayQuietOnEmptyRings) {
    struct Case {
        const char* what;
        double p10, p5, d10, d5, objective;  // ring contents: 25 old values, then 5 new ones
        bool nonconvex;
        const char* strategy;
        bool condition;
        double value;
    };
    // The direction of each move follows the larger residual: rho rises when the primal one
    // dominates and falls when the dual one does. "Primal falling fast" differs from the first row
    // by a recent mean of half the longer one, and that progress alone is enough to hold
    // RhoIncreaseStrategy back. The last two rows differ only in the non-convex flag.
    const Case cases[] = {
        {"primal dominates", 1.0, 1.0, 0.01, 0.01, 2.0, false, "RhoIncreaseStrategy", true, 2.0},
        {"primal falling fast", 1.0, 0.5, 0.6, 0.6, 2.0, false, "RhoIncreaseStrategy", false, 2.0},
        {"dual dominates", 0.01, 0.01, 1.0, 1.0, 2.0, false, "RhoReduceStrategy", true, 0.5},
        {"both stall far from tolerance", 1.0, 1.0, 2.0, 2.0, 2.0, false, "RhoReduceStrategy", true, 0.5},
        {"balanced and flat", 1.0, 1.0, 1.0, 1.0, 2.0, false, "ConvergenceSlowStrategy", true, 2.5},
        {"unbalanced", 1.0, 1.0, 10.0, 10.0, 2.0, false, "ConvergenceSlowStrategy", false, 2.5},
        {"primal large, dual met", 1e-3, 1e-3, 1e-8, 1e-8, 2.0, false, "DefaultRhoUpdateStrategy", true, 1.5},
        {"dual large, primal met", 1e-8, 1e-8, 1e-3, 1e-3, 2.0, false, "DefaultRhoUpdateStrategy", true, 1.0 / 1.5},
        {"settled non-convex", 1e-3, 1e-3, 1e-3, 1e-3, 2.0, true, "NonConvexRhoReduceStrategy", true, 0.3},
        {"settled but convex", 1e-3, 1e-3, 1e-3, 1e-3, 2.0, false, "NonConvexRhoReduceStrategy", false, 0.3},
    };
    for (const Case& c : cases) {
        StandInSolver solver;
        solver.nonconvex = c.nonconvex;
        auto setRing = [&](History h, double old10, double new5) {
            // mean of the last 10 = old10 when the last 5 average to new5.
            std::vector<double>& r = solver.ring(h);
            r.assign(25, old10);
            for (int i = 0; i < 5; ++i) r.push_back(new5);
            // Slots 20 to 24 are raised to offset the five new values. For old 1.0 and new 0.5
            // they become 1.5, so the last ten average (5 * 1.5 + 5 * 0.5) / 10 = 1.0 while the
            // last five average 0.5.
            for (int i = 25; i < 30; ++i) r[static_cast<std::size_t>(i) - 5] = 2 * old10 - new5;
        };
        setRing(History::PrimalResidual, c.p10, c.p5);
        setRing(History::DualResidual, c.d10, c.d5);
        solver.fill(History::PrimalObjective, c.objective);
        solver.fill(History::AlmObjective, c.objective);
        kp::StrategyRegistry registry;
        kp::registerBipartiteStrategies(registry, &solver);
        const kp::ParameterStrategy* rule = nullptr;
        // The rule is taken from the registered list and asked directly, so rules of higher
        // priority that would also fire on these rings cannot hide its answer.
        for (const auto& s : *registry.find("rho"))
            if (s->name() == c.strategy) rule = s.get();
        ASSERT_NE(rule, nullptr) << c.strategy;
        // Checks the ring construction itself, with a small tolerance because the offset values
        // are rounded.
        EXPECT_NEAR(solver.historyMean(History::PrimalResidual, 10), c.p10, 1e-12) << c.what;
        EXPECT_EQ(rule->condition(), c.condition) << c.what;
        EXPECT_DOUBLE_EQ(rule->newValue(), c.value) << c.what;

        // Right after a start the solver has no history, and a rule that fired then would move rho
        // on no evidence. The same rule object is asked again, so its answer must come from the
        // rings as they are now.
        for (auto& r : solver.rings) r.clear();
        EXPECT_FALSE(rule->condition()) << c.what << ", empty rings";
    }
}

// The same constant values are used with six and then ten entries, so the ring length alone turns
// both conditions from false to true.
TEST(ParameterStrategies, RangeRulesNeedTenValuesInTheRing) {
    StandInSolver solver;
    solver.fill(History::PrimalResidual, 1.0, 6);
    solver.fill(History::DualResidual, 1.0, 6);
    solver.fill(History::PrimalObjective, 2.0, 6);
    solver.fill(History::AlmObjective, 2.0, 6);
    kp::ConvergenceSlowStrategy slow(&solver);
    kp::DefaultAlphaStrategy alpha(&solver);
    EXPECT_FALSE(slow.condition());
    EXPECT_FALSE(alpha.condition());
    // Growing with copies of the first value keeps every mean, minimum and maximum as it was.
    for (History h : {History::PrimalResidual, History::DualResidual, History::PrimalObjective, History::AlmObjective})
        solver.ring(h).resize(10, solver.ring(h).front());
    EXPECT_TRUE(slow.condition());
    EXPECT_TRUE(alpha.condition());
}

TEST(ParameterStrategies, AlphaMovesOnlyWithOverRelaxationAndWithinItsBound) {
    struct Case {
        bool overRelaxation;
        int32_t updates;
        double alpha;
    };
    // Expecting 1.0 means the change is allowed, 1.6 that it is refused. The bound is 10: a tally
    // of 9 leaves one change, a tally of 10 none. Without over-relaxation the rule is not applied
    // even with the tally at 0.
    for (const Case& c : {Case{false, 0, 1.6}, Case{true, 0, 1.0}, Case{true, 10, 1.6}, Case{true, 9, 1.0}}) {
        StandInSolver solver;
        solver.params.using_over_relaxation = c.overRelaxation;
        // With rho adaptation off, a move of alpha shows that it answers to its own switch and not
        // to the one for rho.
        solver.params.adjust_constr_penalty_para = false;
        solver.alphaUpdates = c.updates;
        // Residuals far below the 1e-6 tolerances together with flat, equal objectives are the
        // settled state in which the default rule brings alpha back to 1.
        solver.fill(History::PrimalResidual, 1e-9);
        solver.fill(History::DualResidual, 1e-9);
        solver.fill(History::PrimalObjective, 4.0);
        solver.fill(History::AlmObjective, 4.0);
        kp::StrategyRegistry registry;
        kp::registerBipartiteStrategies(registry, &solver);
        kp::adaptParameters(registry, solver);
        EXPECT_EQ(solver.alpha, c.alpha) << c.overRelaxation << " " << c.updates;
        EXPECT_EQ(solver.alphaUpdates, c.updates + (c.alpha == 1.0 ? 1 : 0));
    }
}

}  // namespace
