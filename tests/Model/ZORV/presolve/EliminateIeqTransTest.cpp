// Inequality elimination: bound pieces for one-variable constraints that
// bound each element on its own, slack variables for the rest, and the
// round trip of points through the rewritten model.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/presolve/EliminateIeqTrans.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/presolve/StepVarIds.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::Constraint;
using kp::EliminateIeqTrans;
using kp::Linear;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using kp::VarBoundIndicator;
using rawmodel_test::Point;

// Passed as a bound, it leaves that side of a constraint open.
const double kInf = std::numeric_limits<double>::infinity();

// Shared by the tests below: x and y hold one element each and v holds two, so a test picks scalar
// or vector behaviour by its choice of storage.
class EliminateIeqTransTest : public ::testing::Test {
protected:
    Memory x{"x", 1}, y{"y", 1}, v{"v", 2};
    SolverParams params;

    // Returns the first bound piece whose first variable lies on the block, or null. Pieces of
    // other kinds fail the cast and are skipped. The pointer is borrowed from the model's piece
    // list, so it must not outlive the piece.
    const VarBoundIndicator* boundPieceOn(const RawModel& m, const Memory& block) const {
        for (const kp::ProximalFunctionPtr& p : m.pieces) {
            const auto* b = dynamic_cast<const VarBoundIndicator*>(p.get());
            if (b != nullptr && b->vars.front().memory() == block) return b;
        }
        return nullptr;
    }

    // The storages of the model that the original did not have.
    std::set<Memory> newStorages(const RawModel& m, const RawModel& original) const {
        // Set difference on storages: a storage that the rewrite removed from m has no effect
        // here, since erasing an absent key does nothing.
        std::set<Memory> out = m.memorySet();
        for (const Memory& b : original.memorySet()) out.erase(b);
        return out;
    }
};

// Adds the terms one after another, so {{1, x}, {2, y}} gives x + 2 y.
Linear sumOf(const std::vector<std::pair<double, Var>>& terms) {
    Linear f;
    for (const auto& [c, var] : terms) f.addVarTerm(c, var);
    return f;
}

}  // namespace

TEST_F(EliminateIeqTransTest, HasWorkOnlyWhenSomeConstraintIsNotAnEquality) {
    RawModel m;
    // The middle argument is the sense: 0 makes this the equality x + y = 1, while 2, used further
    // down, means "at least".
    m.addConstraint(Constraint(sumOf({{1.0, Var(x)}, {1.0, Var(y)}}), 0, 1.0));
    EliminateIeqTrans step;
    EXPECT_FALSE(step.check(m, params));
    // The same step object is asked again, so the answer has to come from the model as it is now
    // and not from the first call.
    m.addConstraint(Constraint(0.0, Var(x), 1.0));
    EXPECT_TRUE(step.check(m, params));
}

TEST_F(EliminateIeqTransTest, AScaledOneVariableBoundBecomesABoundPieceOnTheVariable) {
    // 1 <= 2 x <= 3 and -4 y >= 2 (y <= -0.5).
    RawModel m;
    // Dividing by the coefficient 2 turns 1 and 3 into the bounds 0.5 and 1.5 on x.
    m.addConstraint(Constraint(1.0, Linear(2.0, Linear(Var(x))), 3.0));
    // Dividing by -4 reverses the inequality, so the lower side 2 comes out as the upper bound 2 /
    // -4 = -0.5 and no lower bound remains.
    m.addConstraint(Constraint(Linear(-4.0, Linear(Var(y))), 2, 2.0));
    EliminateIeqTrans step;
    ASSERT_EQ(step.run(m, params), 0);
    EXPECT_TRUE(m.constraints.empty());
    ASSERT_EQ(m.pieces.size(), 2u);
    const VarBoundIndicator* bx = boundPieceOn(m, x);
    const VarBoundIndicator* by = boundPieceOn(m, y);
    ASSERT_NE(bx, nullptr);
    ASSERT_NE(by, nullptr);
    ASSERT_EQ(bx->entries.size(), 1u);
    EXPECT_DOUBLE_EQ(bx->entries[0].lower, 0.5);
    EXPECT_DOUBLE_EQ(bx->entries[0].upper, 1.5);
    ASSERT_EQ(by->entries.size(), 1u);
    // An open side is told by its flag, not by the number stored beside it.
    EXPECT_FALSE(by->entries[0].hasLower);
    EXPECT_DOUBLE_EQ(by->entries[0].upper, -0.5);
    // An empty constraint list also counts as all equalities.
    EXPECT_TRUE(m.allEqualityConstraints());
}

TEST_F(EliminateIeqTransTest, ConstraintsOnTwoVariablesShareOneNamedSlackStorageTiedByEqualities) {
    // 0 <= x + 2 y <= 4 and x - y >= 1: the slacks are the two elements of
    // one storage, in the constraints' order, under one bound piece.
    RawModel m;
    m.addConstraint(Constraint(0.0, sumOf({{1.0, Var(x)}, {2.0, Var(y)}}), 4.0));
    m.addConstraint(Constraint(sumOf({{1.0, Var(x)}, {-1.0, Var(y)}}), 2, 1.0));
    // Copied before the run, which rewrites m in place. The copy serves both to pick out the new
    // storages and to judge points by the inequalities as first stated.
    const RawModel before(m);
    // Has to be read before the run as well, because the slack storage brings in a larger id.
    const std::uint64_t top = kp::largestVarId(m);
    EliminateIeqTrans step;
    ASSERT_EQ(step.run(m, params), 0);
    // The step keeps the largest id from before the slack was added, and the slack's name is built
    // from that number plus one.
    EXPECT_EQ(step.maxId, top);
    ASSERT_EQ(m.constraints.size(), 2u);
    EXPECT_TRUE(m.allEqualityConstraints());
    const std::set<Memory> slacks = newStorages(m, before);
    ASSERT_EQ(slacks.size(), 1u);
    const Memory& s = *slacks.begin();
    EXPECT_EQ(s.name(), "aux_x" + std::to_string(top + 1));
    EXPECT_EQ(s.size, 2);
    EXPECT_GT(s.idPart(), top);
    ASSERT_EQ(m.pieces.size(), 1u);
    const VarBoundIndicator* b = boundPieceOn(m, s);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->entries.size(), 2u);
    // Element 0 carries the range of the first constraint and element 1 that of the second, so
    // entry order has to match constraint order.
    EXPECT_EQ(b->entries[0].element, 0);
    EXPECT_DOUBLE_EQ(b->entries[0].lower, 0.0);
    EXPECT_DOUBLE_EQ(b->entries[0].upper, 4.0);
    EXPECT_EQ(b->entries[1].element, 1);
    EXPECT_DOUBLE_EQ(b->entries[1].lower, 1.0);
    EXPECT_FALSE(b->entries[1].hasUpper);
    // Same meaning: at random points with the slacks solved from their
    // equalities, objective and violation agree.
    std::mt19937 gen(5);
    for (int k = 0; k < 20; ++k) {
        const Point p = rawmodel_test::randomPoint({x, y}, gen);
        // Fills in the slack from the equalities: with x = 1 and y = 0 it becomes (1, 1). The
        // point then covers three storages, x, y and the slack.
        const Point full = rawmodel_test::completePoint(m, p);
        ASSERT_EQ(full.size(), 3u);
        EXPECT_EQ(rawmodel_test::violationAt(m, full), 0.0);
        // A broken inequality no longer shows as a violation; it moves into the objective through
        // the bound piece. At x = y = 0 the second slack is 0, below its lower bound 1, so the
        // objective is not zero there.
        const bool inside = rawmodel_test::violationAt(before, p) == 0.0;
        EXPECT_EQ(rawmodel_test::objectiveAt(m, full) == 0.0, inside) << "point " << k;
    }
}

TEST_F(EliminateIeqTransTest, ACoefficientMixingElementsInARowTakesASlackOfTheConstraintsShape) {
    // [1 1; 0 1] v <= (1, 1): each row reaches two elements of v.
    RawModel m;
    Linear form;
    // The entries are listed column by column: {1, 0, 1, 1} has the columns (1, 0) and (1, 1). The
    // first row is v0 + v1, which no bound on a single element can express, so the whole
    // constraint goes to a slack.
    form.addTerm(kp::LinTerm(1.0, rawmodel_test::denseOf(2, 2, {1, 0, 1, 1}), Var(v)));
    m.addConstraint(Constraint(kp::makeScalarValue(-kInf), std::move(form), kp::makeScalarValue(1.0)));
    const RawModel before(m);
    EliminateIeqTrans step;
    ASSERT_EQ(step.run(m, params), 0);
    const std::set<Memory> slacks = newStorages(m, before);
    ASSERT_EQ(slacks.size(), 1u);
    // One slack element for each of the two rows.
    EXPECT_EQ(slacks.begin()->size, 2);
    ASSERT_EQ(m.constraints.size(), 1u);
    EXPECT_EQ(m.constraints[0].rows(), 2);
    // A diagonal coefficient bounds each element alone: a bound piece.
    RawModel d;
    Linear diag;
    // The rows read 2 v0 and 4 v1, so the shared upper bound 8 becomes 8 / 2 = 4 for v0 and 8 / 4
    // = 2 for v1.
    diag.addTerm(kp::LinTerm(1.0, rawmodel_test::denseOf(2, 2, {2, 0, 0, 4}), Var(v)));
    d.addConstraint(Constraint(kp::makeScalarValue(0.0), std::move(diag), kp::makeScalarValue(8.0)));
    ASSERT_EQ(EliminateIeqTrans().run(d, params), 0);
    EXPECT_TRUE(d.constraints.empty());
    const VarBoundIndicator* b = boundPieceOn(d, v);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->entries.size(), 2u);
    EXPECT_DOUBLE_EQ(b->entries[0].upper, 4.0);
    EXPECT_DOUBLE_EQ(b->entries[1].upper, 2.0);
}

TEST_F(EliminateIeqTransTest, AnElementWiseFactorColumnIsKeptThroughASlackNotMisreadAsAProduct) {
    // (1, -2) .* v in [(-1, -1), (1, 1)]: v0 in [-1, 1], v1 in [-0.5, 0.5].
    RawModel m;
    Linear form;
    // The column multiplies v element by element and there is no right factor. The second row is
    // -1 <= -2 v1 <= 1, hence the range of v1 is half as wide as that of v0.
    form.addTerm(kp::LinTerm(1.0, kp::makeOneColMatrixValue({1.0, -2.0}), kp::kTermDotProduct, Var(v), 0, nullptr));
    m.addConstraint(Constraint(kp::makeScalarValue(-1.0), std::move(form), kp::makeScalarValue(1.0)));
    const RawModel before(m);
    ASSERT_EQ(EliminateIeqTrans().run(m, params), 0);
    EXPECT_TRUE(m.allEqualityConstraints());
    struct Case {
        double v0, v1;
        bool inside;
    };
    // Points on both sides of each kind of limit: v1 = 0.6 gives -1.2 and v1 = -0.6 gives 1.2,
    // both outside [-1, 1], while v1 = 0.4 gives -0.8 and stays inside.
    for (const Case& c : {Case{0.9, 0.4, true}, Case{-0.9, -0.4, true}, Case{0.9, 0.6, false}, Case{1.1, 0.0, false},
                          Case{0.0, -0.6, false}}) {
        const Point p{{v, {c.v0, c.v1}}};
        // Confirms the expected flag on the original model first, so a later mismatch points at
        // the rewrite and not at the table.
        ASSERT_EQ(rawmodel_test::violationAt(before, p) == 0.0, c.inside);
        const Point full = rawmodel_test::completePoint(m, p);
        EXPECT_EQ(rawmodel_test::violationAt(m, full), 0.0);
        EXPECT_EQ(rawmodel_test::objectiveAt(m, full) == 0.0, c.inside) << c.v0 << ", " << c.v1;
    }
}

TEST_F(EliminateIeqTransTest, TheStatusOfTheClosingNormalisationIsHandedOn) {
    // After the split only equalities reach the closing normalisation, so it
    // is given a model holding a constraint that cannot hold directly.
    RawModel bad;
    // Lower bound 5 above upper bound 3: no value of x + y satisfies both.
    bad.addConstraint(Constraint(5.0, sumOf({{1.0, Var(x)}, {1.0, Var(y)}}), 3.0));
    EXPECT_EQ(kp::finishIneqElimination(bad), kp::SOLVE_INFEASIBLE);
    RawModel good;
    good.addConstraint(Constraint(sumOf({{1.0, Var(x)}, {1.0, Var(y)}}), 0, 1.0));
    EXPECT_EQ(kp::finishIneqElimination(good), 0);
    EXPECT_EQ(good.memoryIndices.size(), 2u) << "the variable index follows the rewritten model";
}

TEST_F(EliminateIeqTransTest, APieceWithoutStorageTakesNoPartInTheNumbering) {
    // A basic piece built from its parameters alone holds one variable
    // without a view, whose default block carries no real id.
    RawModel m;
    // This piece is what brings the default block into the storage set, as the count below
    // confirms.
    m.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, kp::makeScalarValue(1.0), kp::makeScalarValue(0.0),
                                                   kp::makeScalarValue(1.0)));
    // Two variables in one range force a slack, so the step has to work out a number for it.
    m.addConstraint(Constraint(0.0, sumOf({{1.0, Var(x)}, {1.0, Var(y)}}), 1.0));
    ASSERT_EQ(m.memorySet().count(kp::defaultMemory()), 1u);
    EliminateIeqTrans step;
    ASSERT_EQ(step.run(m, params), 0);
    // Only x and y count towards the largest id, although the default block is in the storage set
    // too.
    EXPECT_EQ(step.maxId, std::max(x.idPart(), y.idPart()));
    const VarBoundIndicator* slack = nullptr;
    // The slack's block is not known beforehand, so the search goes by piece type alone.
    for (const kp::ProximalFunctionPtr& p : m.pieces)
        if (auto* b = dynamic_cast<const VarBoundIndicator*>(p.get())) slack = b;
    ASSERT_NE(slack, nullptr);
    EXPECT_EQ(slack->vars.front().memory().name(), "aux_x" + std::to_string(step.maxId + 1));
}

TEST_F(EliminateIeqTransTest, AModelWithoutVariablesCannotBeNumbered) {
    RawModel m;
    // The form is empty but the range 0 to 1 is no equality, so check still reports work.
    // Numbering a slack then needs the largest id of an empty set, which throws.
    m.addConstraint(Constraint(kp::makeScalarValue(0.0), Linear(), kp::makeScalarValue(1.0)));
    EliminateIeqTrans step;
    ASSERT_TRUE(step.check(m, params));
    try {
        step.apply(m, params);
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        // Matching the text ensures that the exception comes from the id search and not from some
        // other argument check.
        EXPECT_STREQ(e.what(), "maxIDValue: empty set");
    }
}

TEST_F(EliminateIeqTransTest, PostsolveDropsTheSlacksAndKeepsTheModelsOwnValues) {
    RawModel m;
    // The constraint reaches only element 0 of v, as the range end is exclusive. Postsolve must
    // still hand back both elements.
    m.addConstraint(Constraint(0.0, sumOf({{1.0, Var(x)}, {2.0, Var(v, kp::IndexRangeList{{0, 1}})}}), 4.0));
    const RawModel before(m);
    EliminateIeqTrans step;
    ASSERT_EQ(step.run(m, params), 0);
    const std::set<Memory> slacks = newStorages(m, before);
    ASSERT_EQ(slacks.size(), 1u);
    // The slacks are dropped whatever the status says, for a solved model as well as an infeasible
    // one.
    for (const int status : {kp::SOLVE_OPT_SUCCESS, kp::SOLVE_INFEASIBLE}) {
        // The slack value agrees with its equality: 1 + 2 * 0.5 = 2.
        kp::KPSolution s = rawmodel_test::solutionOf({{x, {1.0}}, {v, {0.5, 0.25}}, {*slacks.begin(), {2.0}}});
        s.status = status;
        step.postsolve(s);
        EXPECT_EQ(rawmodel_test::storagesOf(s), (std::set<Memory>{x, v})) << "status " << status;
        // A one-element storage is looked up among the scalar values, a longer one among the
        // vector values.
        EXPECT_EQ(s.scalarValues.at(x), 1.0);
        EXPECT_EQ(s.vectorValues.at(v), (std::vector<double>{0.5, 0.25}));
    }
}

TEST_F(EliminateIeqTransTest, RandomModelsRoundTripThroughTheRewrittenModel) {
    // A fixed seed, so a failing model number can be reproduced.
    std::mt19937 gen(2024);
    for (int k = 0; k < 25; ++k) {
        rawmodel_test::RoundTripModel r(gen);
        // Kept from before the run as the reference for feasibility, objective and the set of
        // storages.
        const RawModel original(r.model);
        EliminateIeqTrans step;
        ASSERT_EQ(step.run(r.model, params), 0) << "model " << k;
        ASSERT_TRUE(r.model.allEqualityConstraints()) << "model " << k;
        // Extends the model's own point by the slack values that the equalities dictate.
        const Point reduced = rawmodel_test::completePoint(r.model, r.point);
        ASSERT_EQ(reduced.size(), r.model.memorySet().size()) << "every slack is tied by an equality";
        const double objective = rawmodel_test::objectiveAt(original, r.point);
        EXPECT_NEAR(rawmodel_test::violationAt(r.model, reduced), 0.0, 1e-12) << "model " << k;
        EXPECT_NEAR(rawmodel_test::objectiveAt(r.model, reduced), objective, 1e-9) << "model " << k;

        kp::KPSolution s = rawmodel_test::solutionOf(reduced);
        step.postsolve(s);
        EXPECT_EQ(rawmodel_test::storagesOf(s), original.memorySet()) << "model " << k;
        // Reads back just the original storages, so the last two checks judge the point by the
        // model as it stood before the rewrite.
        const Point recovered = rawmodel_test::pointOf(s, original.memorySet());
        EXPECT_NEAR(rawmodel_test::violationAt(original, recovered), 0.0, 1e-12) << "model " << k;
        EXPECT_NEAR(rawmodel_test::objectiveAt(original, recovered), objective, 1e-9) << "model " << k;
    }
}
