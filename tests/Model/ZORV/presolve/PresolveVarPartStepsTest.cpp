// Presolve steps that move variable elements between storage blocks: a
// small model is presolved, a point of the rewritten model is post-solved
// and the recovered point is checked against the original model.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CAS/storage/IndexRange.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/presolve/VarPartSteps.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::IndexRangeList;
using kp::KPSolution;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::partOf;
using rawmodel_test::Point;

// googletest builds a new fixture for each test, so gen restarts from seed 11 and the points of
// one test do not depend on which tests ran before it.
class PresolveVarPartSteps : public ::testing::Test {
protected:
    Memory x{"x", 5};
    Memory z{"z", 2};
    SolverParams params;
    std::mt19937 gen{11};
};

// RemoveUnUsedVarTrans has to replace x by a block holding just the two used elements. A rewritten
// point is then post-solved, and both models must give the same objective and violation.
TEST_F(PresolveVarPartSteps, UsedElementsMoveOntoANewBlockAndComeBackAfterTheSolve) {
    // Only x[0..2) is used: |x[0..2)| + z^2, 0 <= x[0..2) <= 1, -1 <= z <= 1.
    RawModel model;
    model.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, partOf(x, 0, 2)));
    model.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, Var(z)));
    model.addConstraint(Constraint(0.0, partOf(x, 0, 2), 1.0));
    model.addConstraint(Constraint(-1.0, Var(z), 1.0));
    const RawModel before(model);
    // This is read before run because the expected name of the new block is built from the count
    // in the model as it was given.
    const std::int64_t n = model.numVariables();

    auto step = std::make_shared<kp::RemoveUnUsedVarTrans>();
    ASSERT_EQ(step->run(model, params), 0);
    ASSERT_TRUE(step->applied);
    // Only x gets an entry: z is used in full and keeps its block.
    ASSERT_EQ(step->keptParts.size(), 1u);
    const Memory sub = step->keptParts[0].first;
    EXPECT_EQ(sub.name(), "sub_var" + std::to_string(n));
    EXPECT_EQ(sub.size, 2);
    EXPECT_TRUE(model.unusedVarParts().empty());
    EXPECT_EQ(model.memorySet().count(x), 0u);

    for (int k = 0; k < 10; ++k) {
        const Point reduced = rawmodel_test::randomPoint({sub, z}, gen);
        KPSolution s;
        s.status = kp::SOLVE_OPT_SUCCESS;
        s.vectorValues[sub] = reduced.at(sub);
        s.vectorValues[z] = reduced.at(z);
        step->postsolve(s);
        // The new block must be gone from the solution afterwards, so that the caller sees only
        // blocks of the original model.
        EXPECT_EQ(s.vectorValues.count(sub), 0u);
        ASSERT_EQ(s.vectorValues.count(x), 1u);
        const std::vector<double>& xs = s.vectorValues.at(x);
        // Only x[0] and x[1] are compared. The elements x[2..5) occur in no piece and no
        // constraint, so their values cannot change the objective or the violation.
        EXPECT_EQ(xs[0], reduced.at(sub)[0]);
        EXPECT_EQ(xs[1], reduced.at(sub)[1]);
        const Point recovered{{x, xs}, {z, s.vectorValues.at(z)}};
        EXPECT_NEAR(rawmodel_test::objectiveAt(before, recovered), rawmodel_test::objectiveAt(model, reduced), 1e-12);
        EXPECT_NEAR(rawmodel_test::violationAt(before, recovered), rawmodel_test::violationAt(model, reduced), 1e-12);
    }

    // An unusable solution is left alone.
    KPSolution failed;
    failed.status = kp::SOLVE_INFEASIBLE;
    // The solution does hold values for sub, so a postsolve that skipped the status check would
    // move them to x and fail the two checks below.
    failed.vectorValues[sub] = {1, 2};
    step->postsolve(failed);
    EXPECT_EQ(failed.vectorValues.count(sub), 1u);
    EXPECT_EQ(failed.vectorValues.count(x), 0u);
}

// Finding nothing to remove is not an error: run still returns 0, and only applied tells the
// caller that the model was left as it was.
TEST_F(PresolveVarPartSteps, AFullyUsedModelHasNoUnusedParts) {
    RawModel model;
    model.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, Var(z)));
    auto step = kp::makeRemoveUnUsedVarTrans();
    EXPECT_EQ(step->run(model, params), 0);
    EXPECT_FALSE(step->applied);
}

TEST_F(PresolveVarPartSteps, TwoFreePartsOfOneBlockGetOneUnboundedConstraintOverTheWholeBlock) {
    // x[0..2) and x[3..5) are in the objective; only x[2] is constrained.
    RawModel model;
    model.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, partOf(x, 0, 2)));
    model.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, partOf(x, 3, 5)));
    // The constraint splits the block: x[2] is bounded, which leaves x[0..2) and x[3..5) as two
    // separate free parts.
    model.addConstraint(Constraint(0.0, partOf(x, 2, 3), 1.0));
    const RawModel before(model);
    auto step = std::make_shared<kp::AddBoundForFreeVarTrans>();
    ASSERT_EQ(step->run(model, params), 0);
    ASSERT_TRUE(step->applied);
    EXPECT_EQ(step->freeParts.size(), 2u);
    // Two free parts still add just one constraint, because both lie in the same block.
    ASSERT_EQ(model.constraints.size(), before.constraints.size() + 1);
    const Constraint& added = model.constraints.back();
    ASSERT_EQ(added.form.variables().size(), 1u);
    EXPECT_EQ(added.form.variables()[0].memory(), x);
    // The range {0, 5} also takes in x[2]. That does not loosen x[2], since its own constraint 0
    // <= x[2] <= 1 stays in the model and the new one has no finite bound.
    EXPECT_EQ(added.form.variables()[0].ranges(), (IndexRangeList{{0, 5}}));
    EXPECT_FALSE(model.hasFreeVarPart());
    for (int k = 0; k < 10; ++k) {
        const Point p = rawmodel_test::randomPoint({x}, gen);
        // No variable was replaced, so the same point can be put into both models without a
        // postsolve; an unbounded constraint adds no violation.
        EXPECT_NEAR(rawmodel_test::violationAt(model, p), rawmodel_test::violationAt(before, p), 1e-12);
        EXPECT_NEAR(rawmodel_test::objectiveAt(model, p), rawmodel_test::objectiveAt(before, p), 1e-12);
    }
}

}  // namespace
