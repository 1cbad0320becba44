// The bipartite-block solver's own arithmetic, one operation at a time, on
// small configured models.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/bipartite/AutoBGSolver.h"
#include "runtime/Option.h"
#include "runtime/SolveStatus.h"
#include "tests/Model/ZORV/BipartiteModels.h"

namespace {

using bgtest::addVar;
using bgtest::squarePiece;

// u (x side) and v (z side) with 0.5 u^2 + 0.5 v^2 and 2u - 3v = 1.
struct ScalarPair {
    kp::RawModel raw;
    kp::Var u, v;
    ScalarPair(double cu = 1.0) {
        u = addVar(raw, "u", 1, 1);
        v = addVar(raw, "v", 1, 0);
        raw.addObjective(squarePiece(u, {0.0}, {cu}));
        raw.addObjective(squarePiece(v, {0.0}));
        bgtest::addScalarEquality(raw, {{2.0, u}, {-3.0, v}}, 1.0);
    }
};

struct Configured {
    explicit Configured(kp::RawModel& raw, SolverParams p = bgtest::quiet()) {
        EXPECT_EQ(solver.configure(&raw, p), 0);
    }
    kp::AutoBGSolver solver;
};

// The solver set up on a model taken as the presolve's result, the
// pipeline left out: for arithmetic on shapes the presolve never hands over
// (it ties every storage into some coupling).
struct ConfiguredAsGiven {
    explicit ConfiguredAsGiven(kp::RawModel& raw, SolverParams p = bgtest::quiet()) {
        solver.transforms.clear();
        EXPECT_EQ(solver.configure(&raw, p), 0);
    }
    kp::AutoBGSolver solver;
};

// The presolve divides every constraint by its largest coefficient: the
// pair's 2u - 3v = 1 reaches the solver as (2/3) u - v = 1/3.
constexpr double kPairU = 2.0 / 3.0, kPairV = -1.0, kPairRhs = 1.0 / 3.0;

TEST(AutoBGSolverSetUp, RegistersSevenRhoStrategiesAndOneAlphaStrategy) {
    kp::AutoBGSolver s;
    EXPECT_EQ(s.strategies.size("rho"), 7u);
    EXPECT_EQ(s.strategies.size("alpha"), 1u);
    EXPECT_EQ(s.strategies.at("rho").front()->name(), "RhoBounderStrategy");
}

TEST(AutoBGSolverIteration, APlainDualStepOnOneScalarCouplingMovesYByTheResidual) {
    ScalarPair pair;
    SolverParams p = bgtest::quiet();
    p.init_constr_penalty = 2.0;
    Configured c(pair.raw, p);
    kp::AutoBGSolver& s = c.solver;
    ASSERT_EQ(s.bipartite.scalarCouplings.size(), 1u);
    ASSERT_DOUBLE_EQ(s.bipartite.scalarCouplings[0].xCoef, kPairU);
    ASSERT_DOUBLE_EQ(s.bipartite.scalarCouplings[0].zCoef, kPairV);
    ASSERT_DOUBLE_EQ(s.bipartite.scalarCouplings[0].rhs, kPairRhs);
    ASSERT_EQ(s.rho, 2.0);
    s.x = {1.0};
    s.z = {0.0};
    s.updateDual();
    const double r = kPairU * 1.0 - kPairRhs;  // 1/3
    EXPECT_DOUBLE_EQ(s.y[0], r);
    EXPECT_DOUBLE_EQ(s.dualStepNorm, s.rho * r);
    s.computeResidual();
    EXPECT_DOUBLE_EQ(s.r[0], r);
    EXPECT_DOUBLE_EQ(s.primalObjective, 0.5);
    // f + rho (y r + r^2 / 2) with y = r.
    EXPECT_DOUBLE_EQ(s.almObjective, s.primalObjective + 1.5 * s.rho * r * r);
    EXPECT_DOUBLE_EQ(s.primalResidual, r);
    // Scales from the same data: rhs 1/3, |A x| = 2/3, |B z| = 0.
    EXPECT_DOUBLE_EQ(s.primalScale(), kPairU);
    EXPECT_DOUBLE_EQ(s.dualScale(), s.rho * kPairU * r);
}

TEST(AutoBGSolverIteration, OverRelaxationMixesInTheZStepOnlyAfterIterationFive) {
    ScalarPair pair;
    SolverParams p = bgtest::quiet();
    p.using_over_relaxation = true;
    p.init_over_relaxation_alpha = 1.6;
    Configured c(pair.raw, p);
    kp::AutoBGSolver& s = c.solver;
    const double plain = kPairU * 1.0 + kPairV * 0.5 - kPairRhs;
    const double relaxed = 1.6 * plain + (1.0 - 1.6) * kPairV * 0.25;
    struct Case {
        int iter;
        double alpha;
        double expected;
    };
    for (const Case& k : {Case{5, 1.6, plain}, Case{6, 1.6, relaxed}, Case{50, 1.0, plain}}) {
        s.iter = k.iter;
        s.alpha = k.alpha;
        s.x = {1.0};
        s.z = {0.5};
        s.dz = {0.25};
        s.y = {0.0};
        s.updateDual();
        EXPECT_NEAR(s.y[0], k.expected, 1e-15) << "iteration " << k.iter << ", alpha " << k.alpha;
    }
}

TEST(AutoBGSolverIteration, APenaltyChangeRescalesTheDualsAgainstIt) {
    ScalarPair pair;
    Configured c(pair.raw);
    c.solver.y = {4.0};
    c.solver.onPenaltyChanged(1.0, 2.0);
    EXPECT_EQ(c.solver.y[0], 2.0);
    c.solver.onPenaltyChanged(2.0, 1.0);
    EXPECT_EQ(c.solver.y[0], 4.0);
}

// A stop rule that only counts its calls.
struct CountingRule : kp::TerminalChecker {
    explicit CountingRule(int* calls) : TerminalChecker(0), calls(calls) {}
    std::string name() const override { return "counting"; }
    std::int32_t check(const kp::ZORV&) override { return ++*calls, 0; }
    int* calls;
};

// The run parameters with "frequent_adaptation_enable" set to `on`.
SolverParams withFrequentAdaptation(SolverParams p, bool on) {
    bool found = false;
    for (op::BoolOption& o : p.options.bools)
        if (std::string(o.key()) == "hyper_option_strategy.frequent_adaptation") {
            o.value = on;
            found = true;
        }
    EXPECT_TRUE(found);
    return p;
}

TEST(AutoBGSolverIteration, TheStopRulesRunOnlyAtMultiplesOfTwentyFive) {
    ScalarPair pair;
    Configured c(pair.raw);
    int calls = 0;
    c.solver.terminalCheckers.clear();
    c.solver.terminalCheckers.push_back(std::make_unique<CountingRule>(&calls));
    c.solver.iter = 24;
    EXPECT_FALSE(c.solver.checkTerminal());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(c.solver.residualsFresh);
    c.solver.iter = 25;
    EXPECT_FALSE(c.solver.checkTerminal());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(c.solver.residualsFresh);
}

struct StubRule : kp::ParameterStrategy {
    StubRule(kp::ZORV* s, int priority, std::string label, double factor)
        : ParameterStrategy(s, priority), label(std::move(label)), factor(factor) {}
    std::string name() const override { return label; }
    bool isActive() const override { return true; }
    double newValue() const override { return proposedValue(); }
    bool condition() const override { return true; }
    double proposedValue() const override { return factor * solver->currentRho(); }
    std::string label;
    double factor;
};

// With frequent adaptation the stop rules are read at every collection of
// the figures (every 10th iteration by default, every k-th with a
// collection interval of k) from the first mark the fixed gate would use
// after iteration 0 (the common multiple of 25 and k); without it at the
// multiples of 25 only.
TEST(AutoBGSolverIteration, WithFrequentAdaptationTheStopRulesRunAtEveryCollectionFromTheFirstFixedMark) {
    struct Case {
        bool frequent;
        std::int32_t gap;
        std::vector<std::int32_t> marks;
    };
    for (const Case& t : {Case{true, 10, {0, 50, 60, 70, 80}}, Case{true, 5, {0, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80}},
                          Case{true, 50, {0, 50, 75}}, Case{false, 10, {0, 25, 50, 75}}}) {
        ScalarPair pair;
        SolverParams p = withFrequentAdaptation(bgtest::quiet(), t.frequent);
        p.statistics_info_collect_iter_gap = t.gap;
        p.iter_print_iter_gap = 1000;
        Configured c(pair.raw, p);
        int calls = 0;
        c.solver.terminalCheckers.clear();
        c.solver.terminalCheckers.push_back(std::make_unique<CountingRule>(&calls));
        std::vector<std::int32_t> marks;
        for (std::int32_t it = 0; it <= 80; ++it) {
            c.solver.iter = it;
            const int before = calls;
            c.solver.checkTerminal();
            if (calls != before) marks.push_back(it);
        }
        EXPECT_EQ(marks, t.marks) << (t.frequent ? "frequent" : "fixed") << ", collection interval " << t.gap;
    }
}

TEST(AutoBGSolverIteration, RhoFirstChangesAtIteration301AndAStrategyProposingTheSameValueFallsThrough) {
    ScalarPair pair;
    SolverParams p = bgtest::quiet(400);
    p.adjust_constr_penalty_para = true;
    p.abs_epsilon = p.rel_epsilon = 0.0;  // no stop
    kp::AutoBGSolver s;
    s.addStrategy("rho", std::make_unique<StubRule>(&s, 1000, "Same", 1.0));
    s.addStrategy("rho", std::make_unique<StubRule>(&s, 999, "Double", 2.0));
    ASSERT_EQ(s.configure(&pair.raw, p), 0);
    int changedAt = -1;
    for (int k = 0; k < 400 && changedAt < 0; ++k) {
        const double rho = s.rho;
        ASSERT_EQ(s.step(), 1);
        if (s.rho != rho) changedAt = s.iter - 1;
    }
    EXPECT_EQ(changedAt, 301);
    EXPECT_EQ(s.rho, 2.0);
    EXPECT_EQ(s.rhoUpdateCount, 1);
}

// With frequent adaptation the first change may come after 50 iterations,
// the later ones 150 apart (the smaller of that and the minimum interval
// option); without it the strategies wait the option's 300 each time.
TEST(AutoBGSolverIteration, FrequentAdaptationChangesRhoEarlyAndThenAtTheShorterSeparation) {
    struct Case {
        bool frequent;
        std::int32_t minSeparation;
        std::vector<std::int32_t> changedAt;
    };
    for (const Case& t : {Case{true, 300, {51, 202, 353, 504, 655}}, Case{true, 100, {51, 152, 253, 354, 455, 556, 657}},
                          Case{false, 300, {301, 602}}}) {
        ScalarPair pair;
        SolverParams p = withFrequentAdaptation(bgtest::quiet(700), t.frequent);
        p.adjust_constr_penalty_para = true;
        p.min_update_iter_sep = t.minSeparation;
        p.abs_epsilon = p.rel_epsilon = 0.0;  // no stop
        kp::AutoBGSolver s;
        s.addStrategy("rho", std::make_unique<StubRule>(&s, 1000, "Double", 2.0));
        ASSERT_EQ(s.configure(&pair.raw, p), 0);
        std::vector<std::int32_t> changedAt;
        for (int k = 0; k < 700; ++k) {
            const double rho = s.rho;
            ASSERT_EQ(s.step(), 1);
            if (s.rho != rho) changedAt.push_back(s.iter - 1);
        }
        EXPECT_EQ(changedAt, t.changedAt) << (t.frequent ? "frequent, separation " : "fixed, separation ")
                                          << t.minSeparation;
    }
}

TEST(AutoBGSolverSetUp, ANonConvexPieceCapsTheStartPenaltyAndDrawsTheSameSmallStartOnEveryRun) {
    for (const double initial : {5.0, 0.5}) {
        ScalarPair pair(-1.0);  // -0.5 u^2: not convex
        SolverParams p = bgtest::quiet();
        p.init_constr_penalty = initial;
        const SolverParams run = kp::solveParamsFor(kp::rawModelHasNonConvexPiece(pair.raw), p);
        EXPECT_EQ(run.init_constr_penalty, std::min(initial, 1.0));
        Configured a(pair.raw, run);
        EXPECT_EQ(a.solver.rho, std::min(initial, 1.0));
        EXPECT_TRUE(a.solver.nonconvex);
        // x first, then z, each from two successive 32-bit draws.
        std::mt19937 gen(42);
        auto draw = [&gen] {
            const double lo = gen();
            const double hi = gen();
            return (hi * 2097152.0 + std::floor(lo / 2048.0)) / 9007199254740992.0 * 2e-4 - 1e-4;
        };
        const double x0 = draw();
        const double z0 = draw();
        EXPECT_EQ(a.solver.x[0], x0);
        EXPECT_EQ(a.solver.z[0], z0);
        EXPECT_GE(x0, -1e-4);
        EXPECT_LT(x0, 1e-4);
    }
    ScalarPair convex;
    Configured c(convex.raw);
    EXPECT_FALSE(c.solver.nonconvex);
    EXPECT_EQ(c.solver.x[0], 0.0);
    EXPECT_EQ(c.solver.z[0], 0.0);
}

TEST(AutoBGSolverResults, WarmStartRestoresOnlyAfterASaveAndThenExactly) {
    ScalarPair pair;
    Configured c(pair.raw);
    kp::AutoBGSolver& s = c.solver;
    s.x = {1.0};
    s.restoreWarmStart();
    EXPECT_EQ(s.x[0], 1.0);
    s.z = {2.0};
    s.y = {3.0};
    s.dz = {4.0};
    s.rho = 5.0;
    s.saveWarmStart();
    s.x = {0.0};
    s.z = {0.0};
    s.y = {0.0};
    s.dz = {0.0};
    s.rho = 1.0;
    s.restoreWarmStart();
    EXPECT_EQ(s.x, std::vector<double>{1.0});
    EXPECT_EQ(s.z, std::vector<double>{2.0});
    EXPECT_EQ(s.y, std::vector<double>{3.0});
    EXPECT_EQ(s.dz, std::vector<double>{4.0});
    EXPECT_EQ(s.rho, 5.0);
}

TEST(AutoBGSolverResults, SetZRecordsTheChangeAsTheZStep) {
    ScalarPair pair;
    Configured c(pair.raw);
    c.solver.z = {1.5};
    c.solver.setZ({2.0});
    EXPECT_EQ(c.solver.z[0], 2.0);
    EXPECT_EQ(c.solver.dz[0], 0.5);
}

TEST(AutoBGSolverResults, WriteBackFillsScalarAndVectorValuesUnderTheModelsOwnMemories) {
    // a = b1 + b2 + b3 ties the two storages, so no step adds any.
    kp::RawModel raw;
    const kp::Var a = addVar(raw, "a", 1, 0);
    const kp::Var b = addVar(raw, "b", 3, 1);
    raw.addObjective(squarePiece(a, {0.0}));
    raw.addObjective(squarePiece(b, {0.0}));
    bgtest::addRowEquality(raw, {1.0, 1.0, 1.0}, b, -1.0, a, 0.0);
    const kp::Memory aOwn = a.memory(), bOwn = b.memory();
    Configured c(raw);
    kp::AutoBGSolver& s = c.solver;
    // The solver holds the storages under the presolve's numbers; each side
    // has one block, found by its size.
    const bool aIsX = s.x.size() == 1;
    ASSERT_EQ((aIsX ? s.z : s.x).size(), 3u);
    (aIsX ? s.x : s.z) = {7.0};
    (aIsX ? s.z : s.x) = {1.0, 2.0, 3.0};
    s.status = 1;
    s.finalize();
    EXPECT_EQ(s.solution.scalarValues.at(aOwn), 7.0);
    EXPECT_EQ(s.solution.vectorValues.at(bOwn), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(s.solution.scalarValues.size() + s.solution.vectorValues.size(), 2u)
        << "only the model's own storages are reported";
}

TEST(AutoBGSolverIteration, WithoutCouplingsTheResidualsAndScalesVanish) {
    kp::RawModel raw;
    const kp::Var a = addVar(raw, "a", 2, 0);
    raw.addObjective(squarePiece(a, {1.0}));
    ConfiguredAsGiven c(raw);
    kp::AutoBGSolver& s = c.solver;
    EXPECT_TRUE(s.y.empty());
    s.computeResidual();
    EXPECT_EQ(s.primalResidual, 0.0);
    EXPECT_EQ(s.dualResidual, 0.0);
    EXPECT_EQ(s.almObjective, s.primalObjective);
    EXPECT_EQ(s.primalScale(), 0.0);
    EXPECT_EQ(s.dualMetric(), 0.0);
    EXPECT_DOUBLE_EQ(s.primalObjective, 1.0);  // 0.5 * (1 + 1) at 0
}

TEST(AutoBGSolverResults, AStorageWithoutCouplingsSolvesThroughThePresolveToItsPiecesMinimum) {
    // The presolve ties a to a copy under an unbounded bound piece and
    // colours both; after the solve only a is reported, at the minimiser of
    // 0.5 (a - 1)^2.  No colour is set by hand, as on the model store's road.
    kp::RawModel raw;
    const kp::Var a(kp::Memory("a", 2), 2, 1);
    raw.addObjective(squarePiece(a, {1.0}));
    SolveInput input;
    input.rawModel = &raw;
    const kp::KPSolution s = kp::solveModel(input, bgtest::quiet());
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
    ASSERT_EQ(s.vectorValues.count(a.memory()), 1u);
    EXPECT_EQ(s.scalarValues.size() + s.vectorValues.size(), 1u) << "the copy is not reported";
    for (const double e : s.vectorValues.at(a.memory())) EXPECT_NEAR(e, 1.0, 1e-4);
    EXPECT_NEAR(s.primalObjective, 0.0, 1e-6);
}

TEST(AutoBGSolverIteration, ABlockOnlyAConstraintReachesHasPenaltyRho) {
    kp::RawModel raw;
    const kp::Var u = addVar(raw, "u", 1, 0);
    const kp::Var w = addVar(raw, "w", 1, 1);
    raw.addObjective(squarePiece(u, {1.0}));
    bgtest::addScalarEquality(raw, {{1.0, u}, {1.0, w}}, 0.0);
    Configured c(raw);
    EXPECT_EQ(c.solver.constraintPenalty(0), c.solver.rho);
    ScalarPair pair;
    Configured d(pair.raw);
    EXPECT_EQ(d.solver.constraintPenalty(0), 2.0 * d.solver.rho);
    EXPECT_EQ(d.solver.xMemory(-1), kp::defaultMemory());
}

}  // namespace
