// The one-rewrite presolve steps: each is presolved on a small model, a
// known point of the rewritten model is post-solved, and the recovered
// point is checked against the original model (same objective, same
// feasibility).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "CAS/IdAble.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/presolve/SimplePresolveSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::KPSolution;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::Point;

// Stands for a + 2b. The unequal coefficients make a rewrite that swaps the two terms change the
// value.
Linear sumOf(const Var& a, const Var& b) { return Linear(std::vector<LinTerm>{LinTerm(1.0, a), LinTerm(2.0, b)}); }

// A block with a chosen id, so tests can set up id gaps.
Memory blockWithId(std::int32_t id, const char* name, int size) {
    // The id goes into the key, and the step under test reads it back through idPart(). The other
    // key argument is the same for both test blocks, so the ids alone set them apart there.
    return Memory(kp::makeValueKey(id, 6), name, size, 1);
}

// min |a| + (b)^2 + constant  s.t.  -1 <= a + 2b <= 1, 0 <= a <= 3
RawModel smallModel(const Memory& a, const Memory& b, double constant) {
    RawModel m;
    m.constant = constant;
    m.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, Var(a)));
    m.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, Var(b)));
    // The arguments are lower bound, expression and upper bound, in that order.
    m.addConstraint(Constraint(-1.0, sumOf(Var(a), Var(b)), 1.0));
    m.addConstraint(Constraint(0.0, Var(a), 3.0));
    return m;
}

KPSolution solutionOf(const Point& p, std::int32_t status) {
    KPSolution s;
    s.status = status;
    for (const auto& [m, v] : p) {
        // Blocks of size one belong in scalarValues and larger ones in vectorValues. The fixture's
        // a and b have two elements each, so the tests find them in vectorValues.
        if (v.size() == 1)
            s.scalarValues[m] = v[0];
        else
            s.vectorValues[m] = v;
    }
    return s;
}

class PresolveSimpleSteps : public ::testing::Test {
protected:
    // Ids 7 and 3 leave gaps, and a is declared first although its key sorts last. Renumbering
    // therefore has work to do, and a numbering by declaration would be noticed.
    Memory a = blockWithId(7, "a", 2);
    Memory b = blockWithId(3, "b", 2);
    SolverParams params;
    std::mt19937 gen{5};
};

TEST_F(PresolveSimpleSteps, ObjectiveShiftIsTakenOutAndAddedBackForAUsableStatusOnly) {
    RawModel model = smallModel(a, b, 2.5);
    const RawModel before(model);
    auto step = kp::makeRemoveObjShiftTrans();
    ASSERT_EQ(step->run(model, params), 0);
    ASSERT_TRUE(step->applied);
    EXPECT_EQ(model.constant, 0.0);
    const Point p = rawmodel_test::randomPoint({a, b}, gen);
    for (const std::int32_t status : {kp::SOLVE_OPT_SUCCESS, kp::SOLVE_MAX_ITER, kp::SOLVE_NAN_FOUND}) {
        KPSolution s = solutionOf(p, status);
        // Evaluated on the rewritten model, so it lacks the constant 2.5, just as a solver's
        // result would.
        s.primalObjective = rawmodel_test::objectiveAt(model, p);
        s.dualObjective = s.primalObjective - 1.0;
        // Saved now because postsolve changes the solution in place.
        const double reduced = s.primalObjective;
        step->postsolve(s);
        if (kp::isSolutionUsable(status)) {
            EXPECT_NEAR(s.primalObjective, rawmodel_test::objectiveAt(before, p), 1e-12);
            // The shift goes to both objectives: a reduced primal value of 4 has the dual value 3
            // here, and they come back as 6.5 and 5.5.
            EXPECT_NEAR(s.dualObjective, reduced - 1.0 + 2.5, 1e-12);
        } else {
            // Compared exactly, since for an unusable status nothing may be added at all.
            EXPECT_EQ(s.primalObjective, reduced);
        }
    }
}

TEST_F(PresolveSimpleSteps, ObjectiveShiftHasWorkForANonZeroOrNaNConstantOnly) {
    struct Case {
        double constant;
        bool hasWork;
    };
    // -0.0 compares equal to 0.0 and so gives no work, while 1e-300 shows that no tolerance is
    // applied. NaN is unequal to zero, so it counts as a constant to take out.
    for (const Case c : {Case{0.0, false}, Case{-0.0, false}, Case{1e-300, true},
                         Case{std::numeric_limits<double>::quiet_NaN(), true}}) {
        RawModel model = smallModel(a, b, c.constant);
        auto step = kp::makeRemoveObjShiftTrans();
        EXPECT_EQ(step->run(model, params), 0);
        EXPECT_EQ(step->applied, c.hasWork) << c.constant;
    }
}

TEST_F(PresolveSimpleSteps, StorageIdsBecomeContiguousInKeyOrderAndAreMappedBack) {
    RawModel model = smallModel(a, b, 0.0);
    const RawModel before(model);
    // Created by its concrete type, because the test reads the `forward` map from old to new
    // blocks.
    auto step = std::make_shared<kp::ContinuousVarIdTrans>();
    ASSERT_EQ(step->run(model, params), 0);
    ASSERT_TRUE(step->applied);
    EXPECT_TRUE(model.hasContiguousVarIds());
    // Id 3 sorts before id 7.
    ASSERT_EQ(step->forward.size(), 2u);
    EXPECT_EQ(step->forward.at(b).idPart(), 0u);
    EXPECT_EQ(step->forward.at(a).idPart(), 1u);
    EXPECT_EQ(step->forward.at(a).size, 2);

    const Point original = rawmodel_test::randomPoint({a, b}, gen);
    // The rewritten model knows only the new blocks, so the same values have to be filed under the
    // new keys before it can be evaluated.
    const Point renamed{{step->forward.at(a), original.at(a)}, {step->forward.at(b), original.at(b)}};
    EXPECT_NEAR(rawmodel_test::objectiveAt(model, renamed), rawmodel_test::objectiveAt(before, original), 1e-12);
    EXPECT_NEAR(rawmodel_test::violationAt(model, renamed), rawmodel_test::violationAt(before, original), 1e-12);

    KPSolution s = solutionOf(renamed, kp::SOLVE_OPT_SUCCESS);
    const Memory stranger("stranger", 1);
    s.scalarValues[stranger] = 4.0;
    step->postsolve(s);
    EXPECT_EQ(s.vectorValues.at(a), original.at(a));
    EXPECT_EQ(s.vectorValues.at(b), original.at(b));
    // Shows that the renumbered keys were replaced; had they been kept beside the original ones,
    // there would be four.
    EXPECT_EQ(s.vectorValues.size(), 2u);
    // A key the step did not renumber is kept as it is.
    EXPECT_EQ(s.scalarValues.at(stranger), 4.0);

    // A second run finds nothing to renumber.
    auto again = std::make_shared<kp::ContinuousVarIdTrans>();
    // The ids are now 0 and 1 without a gap, so the check holds the step back.
    EXPECT_EQ(again->run(model, params), 0);
    EXPECT_FALSE(again->applied);
}

TEST_F(PresolveSimpleSteps, FormRewritesKeepTheModelsMeaning) {
    // Both factories have the same signature, so one loop puts the two rewrites through the same
    // checks.
    for (auto make : {&kp::makeToAvaTrans, &kp::makeToAxTrans}) {
        RawModel model = smallModel(a, b, 1.0);
        const RawModel before(model);
        auto step = make();
        ASSERT_EQ(step->run(model, params), 0) << step->name();
        EXPECT_TRUE(step->applied);
        for (int k = 0; k < 10; ++k) {
            const Point p = rawmodel_test::randomPoint({a, b}, gen);
            EXPECT_NEAR(rawmodel_test::objectiveAt(model, p), rawmodel_test::objectiveAt(before, p), 1e-12);
            // The points are random and may be infeasible, so this compares the amount of
            // violation and not just whether there is any.
            EXPECT_NEAR(rawmodel_test::violationAt(model, p), rawmodel_test::violationAt(before, p), 1e-12);
        }
        KPSolution s = solutionOf(rawmodel_test::randomPoint({a, b}, gen), kp::SOLVE_OPT_SUCCESS);
        const KPSolution copy = s;
        step->postsolve(s);
        // These rewrites keep the variables, so post-solve has to hand the values back unchanged.
        EXPECT_EQ(s.vectorValues, copy.vectorValues);
    }
}

TEST_F(PresolveSimpleSteps, SimplifyKeepsTheFeasibleSetAndReportsAConstraintThatCannotHold) {
    RawModel model = smallModel(a, b, 0.0);
    const RawModel before(model);
    auto step = std::make_shared<kp::SimplifyTrans>();
    ASSERT_EQ(step->run(model, params), 0);
    for (int k = 0; k < 50; ++k) {
        const Point p = rawmodel_test::randomPoint({a, b}, gen);
        // Only the side of the 1e-12 threshold is compared, so a simplified constraint may report
        // a different amount of violation as long as the same points are feasible.
        EXPECT_EQ(rawmodel_test::violationAt(model, p) > 1e-12, rawmodel_test::violationAt(before, p) > 1e-12);
        EXPECT_NEAR(rawmodel_test::objectiveAt(model, p), rawmodel_test::objectiveAt(before, p), 1e-12);
    }

    RawModel bad = smallModel(a, b, 0.0);
    // Asks for 2 <= b <= 1, which no value meets, so the run must end with the infeasible status.
    bad.addConstraint(Constraint(2.0, Var(b), 1.0));
    EXPECT_EQ(std::make_shared<kp::SimplifyTrans>()->run(bad, params), kp::SOLVE_INFEASIBLE);
}

}  // namespace
