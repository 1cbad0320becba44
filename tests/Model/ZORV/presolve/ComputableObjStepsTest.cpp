// The four children of the computable-objective group: copies for shared
// piece variables and for variables whose constraints the solver cannot
// combine with their pieces, zero pieces for uncovered constraint
// elements, and the round trip of points through the group.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

#include "CAS/IdAble.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/norms/L2Norm.h"
#include "Model/ZORV/presolve/ComputableObjSteps.h"
#include "Model/ZORV/presolve/ModelTransfer.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/presolve/SimplePresolveSteps.h"
#include "Model/ZORV/presolve/StepVarIds.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::IndexRangeList;
using kp::Linear;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::Point;

// A weighted norm couples all elements of x, so it serves as the piece that is neither
// element-wise nor quadratic.
std::shared_ptr<kp::ProximalFunction> norm(const Var& x) { return std::make_shared<kp::L2Norm>(1.0, x); }
std::shared_ptr<kp::ProximalFunction> basic(int kind, const Var& x) { return std::make_shared<BasicPFun>(kind, x); }

// M * x == 0 over a dense coefficient (column-major).
Constraint matrixEquality(const Var& x, int rows, std::vector<double> m) {
    // The coefficient has as many columns as x has rows, so m must hold rows * x.rows() values,
    // listed column by column.
    Linear form;
    form.addTerm(kp::LinTerm(1.0, rawmodel_test::denseOf(rows, x.rows(), std::move(m)), x));
    return Constraint(std::move(form), 0, 0.0);
}

// The constraint reads first - second == 0 on the two variables' blocks.
bool isTie(const Constraint& c, const Memory& first, const Memory& second) {
    // Looking at the lower bound is enough for the zero right-hand side, because the equality test
    // has already matched the upper one.
    if (c.form.terms.size() != 2 || !c.isEquality() || c.lo->at(0, 0) != 0.0) return false;
    // Keyed by storage, so the order of the terms does not matter, but the sign does: copy - x is
    // no tie for (x, copy). Two terms on one storage collapse into a single entry and fail the
    // size test.
    std::map<Memory, double> coef;
    for (const kp::LinTerm& t : c.form.terms) coef[t.var.memory()] = t.scalarCoef();
    return coef.size() == 2 && coef[first] == 1.0 && coef[second] == -1.0;
}

// Collects whole storages, so pieces on different slices of x count as one entry.
std::set<Memory> blocksOfPieces(const RawModel& m) {
    std::set<Memory> out;
    for (const Var& v : m.objectiveVars()) out.insert(v.memory());
    return out;
}

// Covers the half-open range [first, last), where last must not exceed the number of constraints.
// Passing the count from before a step leaves out the ties it appended.
std::set<Memory> blocksOfConstraints(const RawModel& m, std::size_t first, std::size_t last) {
    std::set<Memory> out;
    for (std::size_t k = first; k < last; ++k)
        for (const Memory& b : m.constraints[k].memories()) out.insert(b);
    return out;
}

class ComputableObjFixture : public ::testing::Test {
protected:
    // A 3-element vector, a scalar and a 2-element vector. GoogleTest builds a new fixture for
    // each test, so no storage is shared between tests.
    Memory x{"x", 3}, z{"z", 1}, u{"u", 2};
    SolverParams params;
};

using SharedObjVarTransTest = ComputableObjFixture;
using ComputableQuadObjTransTest = ComputableObjFixture;
using ComputableScalarObjTransTest = ComputableObjFixture;
using FillZeroObjTransTest = ComputableObjFixture;
using ComputableTransRoundTrip = ComputableObjFixture;

// Undoes the applied steps last to first on the reduced model's point, then
// checks that exactly the original storages come back with a point feasible
// for the original model at its objective.
void expectPostsolvedBack(const std::vector<kp::ModelTransferPtr>& steps, const Point& reduced,
                          const RawModel& original, double objective, int k) {
    kp::KPSolution s = rawmodel_test::solutionOf(reduced);
    // The last step to run is undone first, because its output is what the solution describes. A
    // step that was not applied changed nothing and has nothing to undo.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if ((*it)->applied) (*it)->postsolve(s);
    // The sets must be equal, so both a leftover helper storage and a lost original one are
    // caught.
    EXPECT_EQ(rawmodel_test::storagesOf(s), original.memorySet()) << "model " << k;
    const Point recovered = rawmodel_test::pointOf(s, original.memorySet());
    EXPECT_NEAR(rawmodel_test::violationAt(original, recovered), 0.0, 1e-12) << "model " << k;
    EXPECT_NEAR(rawmodel_test::objectiveAt(original, recovered), objective, 1e-9) << "model " << k;
}

}  // namespace

// ---- ids of the new storages ----

// All three copy makers at once, then a slack: every new storage draws its id
// from the process-wide counter, so none repeats an id handed out before (or
// another new storage's), and undoing the steps leaves exactly the original
// storages in the solution.
TEST_F(ComputableTransRoundTrip, CopiesAndALaterSlackTakeFreshIdsAndLeaveOnlyTheOriginalStorages) {
    RawModel m;
    m.addObjective(basic(kp::kAbsKind, Var(x)));
    m.addObjective(norm(Var(x)));  // shares x: a copy; its dense constraint: another
    m.addObjective(basic(kp::kAbsKind, Var(u)));
    // Column by column this is the matrix with rows (1, 3, 5) and (2, 4, 6), so it combines all
    // elements of x in each row.
    m.addConstraint(matrixEquality(Var(x), 2, {1, 2, 3, 4, 5, 6}));
    Linear mixed;  // two elements of u in one row: a copy, then a slack
    // The row reads -1 <= u[0] + u[1] <= 1. Being an inequality, it still has to be turned into an
    // equality by the second step.
    mixed.addTerm(kp::LinTerm(1.0, rawmodel_test::denseOf(1, 2, {1, 1}), Var(u)));
    m.addConstraint(Constraint(-1.0, std::move(mixed), 1.0));
    const RawModel original(m);
    const std::set<Memory> before = original.memorySet();

    // Draws one id itself to mark the current position of the counter; storages made from here on
    // must lie above it.
    const auto handedOut = static_cast<std::uint64_t>(kp::takeValueId());
    const std::vector<kp::ModelTransferPtr> steps{kp::makeComputableTrans(), kp::makeEliminateIeqTrans()};
    for (const kp::ModelTransferPtr& step : steps) ASSERT_EQ(step->run(m, params), 0) << step->name();
    ASSERT_TRUE(steps[1]->applied);

    std::set<std::uint64_t> newIds;
    int copies = 0, slacks = 0;
    for (const Memory& b : m.memorySet()) {
        // Anything not in the original model was added by the two steps. It is either a copy or,
        // failing that, counted as a slack.
        if (before.count(b) != 0) continue;
        (b.isCopy ? copies : slacks) += 1;
        EXPECT_GT(b.idPart(), handedOut) << b.name();
        // insert reports false for an id already seen, which exposes two new storages sharing one.
        EXPECT_TRUE(newIds.insert(b.idPart()).second) << "id " << b.idPart() << " taken twice";
    }
    EXPECT_GE(copies, 3) << "shared x, x in a dense constraint, u in a mixed row";
    EXPECT_GE(slacks, 1);

    rawmodel_test::Point point;
    // The value 0.25 is arbitrary and need not be feasible, since only the set of remaining
    // storages is compared at the end.
    for (const Memory& b : m.memorySet()) point[b] = std::vector<double>(static_cast<std::size_t>(b.size), 0.25);
    kp::KPSolution s = rawmodel_test::solutionOf(point);
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if ((*it)->applied) (*it)->postsolve(s);
    EXPECT_EQ(rawmodel_test::storagesOf(s), before);
}

// ---- shared piece variables ----

TEST_F(SharedObjVarTransTest, MovesTheLaterPieceOntoACopyTiedToTheOriginal) {
    RawModel m;
    m.addObjective(basic(kp::kAbsKind, Var(x)));
    m.addObjective(norm(Var(x)));
    kp::SharedObjVarTrans step;
    ASSERT_TRUE(step.check(m, params));
    // Taken before the run, since the copy gets a larger id and would change the answer.
    const std::uint64_t top = kp::largestVarId(m);
    const auto handedOut = static_cast<std::uint64_t>(kp::takeValueId());
    ASSERT_EQ(step.run(m, params), 0);
    // maxId must describe the model as it came in, not as the step left it.
    EXPECT_EQ(step.maxId, top);
    EXPECT_TRUE(m.objectiveVarsDisjoint());
    ASSERT_EQ(m.pieces.size(), 2u);
    EXPECT_EQ(m.pieces[0]->vars.front().memory(), x) << "the first piece keeps x";
    const Memory copy = m.pieces[1]->vars.front().memory();
    EXPECT_TRUE(copy.isCopy);
    EXPECT_GT(copy.idPart(), handedOut) << "the copy's id comes from the id counter";
    EXPECT_EQ(copy.name(), "x_copy" + std::to_string(copy.idPart()));
    EXPECT_EQ(copy.size, 3);
    ASSERT_EQ(m.constraints.size(), 1u);
    // The tie here reads x - copy = 0. The constraint-driven steps tested further down write it
    // the other way round, as copy - x = 0.
    EXPECT_TRUE(isTie(m.constraints[0], x, copy));
    // The step leaves itself no further work, so running it again would make no second copy.
    EXPECT_FALSE(step.check(m, params));

    // Both storages carry the same values, as the tie demands, and only the original may survive.
    kp::KPSolution s = rawmodel_test::solutionOf({{x, {1, 2, 3}}, {copy, {1, 2, 3}}});
    step.postsolve(s);
    EXPECT_EQ(rawmodel_test::storagesOf(s), (std::set<Memory>{x}));
}

TEST_F(SharedObjVarTransTest, LetsTheAffinePieceKeepTheOriginal) {
    RawModel m;
    // The norm comes first, so plain order would let it keep x. The test shows that the affine
    // piece takes precedence over position.
    m.addObjective(norm(Var(x)));
    auto linear = std::make_shared<BasicPFun>(kp::kIdentityKind, Var(x));
    linear->setCoefValue(2.0);
    m.addObjective(linear);
    ASSERT_EQ(kp::SharedObjVarTrans().run(m, params), 0);
    ASSERT_EQ(m.pieces.size(), 2u);
    // Goes by the type of each piece instead of its index, so the check holds whatever order the
    // step leaves the pieces in.
    for (const kp::ProximalFunctionPtr& p : m.pieces) {
        const bool affine = dynamic_cast<const BasicPFun*>(p.get()) != nullptr;
        EXPECT_EQ(p->vars.front().memory() == x, affine) << p->name();
    }
}

TEST_F(SharedObjVarTransTest, CopiesOnlyTheVariablesThatMeetAnEarlierPiece) {
    // Piece 2 on (x[1..3), u) meets piece 1 on x[0..2) only through x.
    RawModel m;
    // The slices x[0..2) and x[1..3) share the single element x[1], which is enough to count as a
    // shared variable.
    m.addObjective(norm(Var(x, IndexRangeList{{0, 2}})));
    auto second = std::make_shared<kp::L2Norm>(1.0, Var(x, IndexRangeList{{1, 3}}));
    // Replaces the variable list, so the second piece covers two blocks of which just the first
    // collides.
    second->setVars({Var(x, IndexRangeList{{1, 3}}), Var(u)});
    m.addObjective(second);
    ASSERT_EQ(kp::SharedObjVarTrans().run(m, params), 0);
    const std::vector<Var>& vars = m.pieces[1]->vars;
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_TRUE(vars[0].memory().isCopy);
    // The copy's variable has the two rows of the slice, not the three of the full storage.
    EXPECT_EQ(vars[0].rows(), 2);
    EXPECT_EQ(vars[1].memory(), u);
    // One copy gives one tie; u adds none because it stays where it is.
    ASSERT_EQ(m.constraints.size(), 1u);
    EXPECT_TRUE(m.objectiveVarsDisjoint());
}

TEST_F(SharedObjVarTransTest, HandsOnAnInfeasibleNormalisation) {
    RawModel m;
    m.addObjective(basic(kp::kAbsKind, Var(z)));
    m.addObjective(norm(Var(z)));
    // The bounds 5 <= z <= 3 exclude every value.
    m.addConstraint(Constraint(5.0, Var(z), 3.0));
    kp::SharedObjVarTrans step;
    // The check looks at the sharing and does not notice the empty bounds, so the run is what
    // reports them.
    ASSERT_TRUE(step.check(m, params));
    EXPECT_EQ(step.run(m, params), kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(m.pieces[1]->vars.front().memory(), z) << "no copy is made for an infeasible model";
}

// ---- copies for the constraints ----

TEST_F(ComputableQuadObjTransTest, CopiesAGeneralVectorOnlyWhenItsConstraintsAreNotSimple) {
    struct Case {
        const char* what;
        std::vector<Constraint> constraints;
        bool copied;
    };
    // A multiple of the identity in a single constraint can stay on x. A dense matrix forces a
    // copy, and so does a second constraint, even though both constraints of the last case are
    // simple and one touches just x[0].
    const Case cases[] = {
        {"one constraint with 2 I", {Constraint(Linear(2.0, Linear(Var(x))), 0, 1.0)}, false},
        {"one dense coefficient", {matrixEquality(Var(x), 2, {1, 2, 3, 4, 5, 6})}, true},
        {"two constraints",
         {Constraint(Linear(2.0, Linear(Var(x))), 0, 1.0), Constraint(Linear(Var(x, IndexRangeList{{0, 1}})), 0, 1.0)},
         true},
    };
    for (const Case& c : cases) {
        RawModel m;
        m.addObjective(norm(Var(x)));
        for (const Constraint& k : c.constraints) m.addConstraint(k);
        // Marks where the original constraints end, so they can be checked apart from the tie
        // appended behind them.
        const std::size_t before = m.constraints.size();
        kp::ComputableQuadObjTrans step;
        ASSERT_EQ(step.check(m, params), c.copied) << c.what;
        if (!c.copied) continue;
        ASSERT_EQ(step.run(m, params), 0);
        ASSERT_EQ(step.copies.size(), 1u) << c.what;
        const Memory copy = step.copies[0].memory();
        EXPECT_TRUE(copy.isCopy);
        EXPECT_EQ(blocksOfPieces(m), (std::set<Memory>{x})) << "the piece keeps x";
        // All the original constraints must have moved to the copy; one still on x would show up
        // as a second storage.
        EXPECT_EQ(blocksOfConstraints(m, 0, before), (std::set<Memory>{copy})) << c.what;
        ASSERT_EQ(m.constraints.size(), before + 1);
        // The tie is appended last and is the one constraint that links the piece's variable to
        // the rest.
        EXPECT_TRUE(isTie(m.constraints.back(), copy, x));
        // The piece's variable x is now left with a single simple constraint, the tie, so the rule
        // is satisfied.
        EXPECT_FALSE(step.check(m, params));
        kp::KPSolution s = rawmodel_test::solutionOf({{x, {1, 2, 3}}, {copy, {1, 2, 3}}});
        step.postsolve(s);
        EXPECT_EQ(rawmodel_test::storagesOf(s), (std::set<Memory>{x}));
    }
}

TEST_F(ComputableQuadObjTransTest, LeavesScalarQuadraticAndSeparableVariablesAlone) {
    struct Case {
        const char* what;
        kp::ProximalFunctionPtr piece;
        Var var;
    };
    // Each variable is exempt for a different reason: its size, a quadratic piece, or a piece that
    // works element by element.
    const Case cases[] = {
        {"a scalar", norm(Var(z)), Var(z)},
        {"a square piece", basic(kp::kSquareKind, Var(x)), Var(x)},
        {"an element-wise piece", basic(kp::kAbsKind, Var(x)), Var(x)},
    };
    for (const Case& c : cases) {
        RawModel m;
        m.addObjective(c.piece);
        m.addConstraint(Constraint(Linear(Var(c.var)), 0, 1.0));
        // The second constraint matters: two constraints are enough to make a general vector need
        // a copy, so it is the exemption that is tested here.
        m.addConstraint(Constraint(Linear(3.0, Linear(Var(c.var))), 0, 1.0));
        EXPECT_FALSE(kp::ComputableQuadObjTrans().check(m, params)) << c.what;
    }
}

TEST_F(ComputableScalarObjTransTest, CopiesAVectorWhoseCoefficientMixesElementsInARow) {
    struct Case {
        const char* what;
        std::vector<double> coefficient;  // 2 x 3, column-major
        int kind;
        bool copied;
    };
    // Read by columns, {1, 0, 1, 1, 0, 1} has the rows (1, 1, 0) and (0, 1, 1), which mix
    // elements. {1, 0, 0, 0, 0, 2} has the rows (1, 0, 0) and (0, 0, 2), which do not. The last
    // case repeats the mixing matrix under a quadratic piece, which this step leaves alone.
    const Case cases[] = {
        {"two nonzeros in a row", {1, 0, 1, 1, 0, 1}, kp::kAbsKind, true},
        {"one nonzero per row", {1, 0, 0, 0, 0, 2}, kp::kAbsKind, false},
        {"a quadratic piece", {1, 0, 1, 1, 0, 1}, kp::kSquareKind, false},
    };
    for (const Case& c : cases) {
        RawModel m;
        m.addObjective(basic(c.kind, Var(x)));
        m.addConstraint(matrixEquality(Var(x), 2, c.coefficient));
        kp::ComputableScalarObjTrans step;
        ASSERT_EQ(step.check(m, params), c.copied) << c.what;
        if (!c.copied) continue;
        ASSERT_EQ(step.run(m, params), 0);
        ASSERT_EQ(step.copies.size(), 1u);
        const Memory copy = step.copies[0].memory();
        // Looks at the original constraint alone, as the tie behind it mentions x as well.
        EXPECT_EQ(blocksOfConstraints(m, 0, 1), (std::set<Memory>{copy}));
        EXPECT_TRUE(isTie(m.constraints.back(), copy, x));
        EXPECT_FALSE(step.check(m, params));
    }
}

TEST_F(ComputableScalarObjTransTest, NeverCopiesAScalar) {
    RawModel m;
    m.addObjective(norm(Var(z)));
    Linear form;
    // The 2 x 1 column puts z into both rows, but a scalar has no second element it could be mixed
    // with.
    form.addTerm(kp::LinTerm(1.0, kp::makeOneColMatrixValue({1.0, 2.0}), Var(z)));
    // Every row of the all-ones matrix adds u[0] and u[1], so the same constraint does force a
    // copy of u.
    form.addTerm(kp::LinTerm(1.0, rawmodel_test::denseOf(2, 2, {1, 1, 1, 1}), Var(u)));
    m.addObjective(basic(kp::kAbsKind, Var(u)));
    m.addConstraint(Constraint(std::move(form), 0, 0.0));
    kp::ComputableScalarObjTrans step;
    ASSERT_EQ(step.run(m, params), 0);
    ASSERT_EQ(step.copies.size(), 1u) << "u is copied, z is not";
    // Two rows identify the copy as one of u, since z has a single row.
    EXPECT_EQ(step.copies[0].rows(), 2);
}

TEST_F(ComputableQuadObjTransTest, ThePieceUseIndexAnswersAsThePiecePredicatesDo) {
    std::mt19937 gen(4);
    int differing = 0;
    for (int k = 0; k < 30; ++k) {
        rawmodel_test::RoundTripModel r(gen);
        // Every second model first passes through the sharing step, so the index is also asked
        // about copies.
        if (k % 2 == 1) kp::SharedObjVarTrans().run(r.model, params);  // pieces on copies and parts
        const kp::PieceUses uses(r.model.pieces);
        std::set<Var> asked = r.model.allVars();
        for (const Var& v : r.model.mergedPieceVars()) asked.insert(v);
        // Walks over a snapshot of the set, so the flattened variables inserted on the way are not
        // visited in turn. v is taken by value because flattening changes it.
        for (Var v : std::set<Var>(asked)) {
            v.flattenToColumn();
            asked.insert(v);
        }
        for (const Var& v : asked) {
            // The free functions scan the pieces anew for each question and serve as the reference
            // for the prepared index.
            const bool quadratic = kp::isQuadraticIn(r.model.pieces, v);
            const bool separable = kp::onlySeparableIn(r.model.pieces, v);
            EXPECT_EQ(uses.quadraticIn(v), quadratic) << rawmodel_test::text(v);
            EXPECT_EQ(uses.separableIn(v), separable) << rawmodel_test::text(v);
            if (quadratic != separable) ++differing;
        }
    }
    // If both questions mostly had the same answer, an index that swapped them could pass
    // unnoticed.
    EXPECT_GT(differing, 10) << "the draws should tell the two questions apart";
}

// ---- zero pieces ----

TEST_F(FillZeroObjTransTest, CoversTheUncoveredConstraintElementsWithZeroPieces) {
    // x[0] has a piece, x[1..3) and z only appear in the constraint.
    RawModel m;
    m.addObjective(norm(Var(u)));
    m.addObjective(basic(kp::kAbsKind, Var(x, IndexRangeList{{0, 1}})));
    // Spans all of x while the piece covers just x[0], so the step has to find the remaining part
    // of a partly covered storage.
    m.addConstraint(Constraint(0.0, Var(x), 1.0));
    m.addConstraint(Constraint(0.0, Var(z), 1.0));
    kp::FillZeroObjTrans step;
    ASSERT_TRUE(step.check(m, params));
    ASSERT_EQ(step.run(m, params), 0);
    EXPECT_TRUE(m.constraintVarsCovered());
    // Two pieces from the model plus one zero piece for x[1..3) and one for z.
    ASSERT_EQ(m.pieces.size(), 4u);
    int zeros = 0;
    for (const kp::ProximalFunctionPtr& p : m.pieces) {
        // The norm is not a BasicPFun and gives null here; the absolute-value piece is one, but of
        // another kind, so both are passed over.
        const auto* b = dynamic_cast<const BasicPFun*>(p.get());
        if (b == nullptr || b->kind != kp::kZeroKind) continue;
        ++zeros;
        const Var& v = p->vars.front();
        if (v.memory() == x) EXPECT_EQ(v.ranges(), (IndexRangeList{{1, 3}}));
        else EXPECT_EQ(v.memory(), z);
    }
    EXPECT_EQ(zeros, 2);
    // Asks that no piece sorts before its predecessor, which still allows equal first variables.
    for (std::size_t k = 1; k < m.pieces.size(); ++k)
        EXPECT_FALSE(m.pieces[k]->vars.front() < m.pieces[k - 1]->vars.front()) << "sorted by first variable";
    EXPECT_FALSE(step.check(m, params));
}

// ---- the group ----

TEST_F(ComputableTransRoundTrip, RandomModelsRoundTripThroughTheComputableGroup) {
    std::mt19937 gen(77);
    int copiedModels = 0;
    for (int k = 0; k < 25; ++k) {
        rawmodel_test::RoundTripModel r(gen);
        const RawModel original(r.model);
        auto group = kp::makeComputableTrans();
        ASSERT_EQ(group->run(r.model, params), 0) << "model " << k;
        EXPECT_TRUE(r.model.objectiveVarsDisjoint()) << "model " << k;
        EXPECT_TRUE(r.model.constraintVarsCovered()) << "model " << k;
        // Extends the known point to the storages the group added, deriving their values from the
        // reduced model's constraints.
        const Point reduced = rawmodel_test::completePoint(r.model, r.point);
        // Any storage without a derivable value would leave the point smaller than the model's set
        // of storages.
        ASSERT_EQ(reduced.size(), r.model.memorySet().size()) << "every copy is tied to its source";
        if (reduced.size() > r.point.size()) ++copiedModels;
        // Evaluated on the original model, so it is the reference both for the reduced model and
        // for the point recovered from it.
        const double objective = rawmodel_test::objectiveAt(original, r.point);
        EXPECT_NEAR(rawmodel_test::violationAt(r.model, reduced), 0.0, 1e-12) << "model " << k;
        // The added zero pieces and the moves onto copies must not change the objective.
        EXPECT_NEAR(rawmodel_test::objectiveAt(r.model, reduced), objective, 1e-9) << "model " << k;

        expectPostsolvedBack({group}, reduced, original, objective, k);
    }
    EXPECT_GT(copiedModels, 5) << "the draws should make copies in many models";
}

TEST_F(ComputableTransRoundTrip, EachCheckAnswersAsItsOwnRunActsAndTheGroupAsItsChildrenAlone) {
    // The copy makers' checks say whether their run makes a copy; the
    // group's check, whose children share one index of the objective
    // terms, says whether some child, asked on its own, has work.  Random
    // models, half of them with terms on copies and on slices of storages.
    std::mt19937 gen(5);
    int withWork = 0, withoutWork = 0;
    for (int k = 0; k < 40; ++k) {
        rawmodel_test::RoundTripModel r(gen);
        if (k % 2 == 1) kp::SharedObjVarTrans().run(r.model, params);
        // These two children are asked through their checks alone; the two copy makers below are
        // also run, to compare their answers with what they do.
        bool anyChild = kp::SharedObjVarTrans().check(r.model, params) || kp::FillZeroObjTrans().check(r.model, params);
        {
            // Runs on a copy of its own, because the run rewrites the model and the later checks
            // must all see the same unchanged one.
            RawModel m(r.model);
            kp::ComputableQuadObjTrans step;
            const bool says = step.check(m, params);
            ASSERT_EQ(step.run(m, params), 0);
            // Both directions count: a check that says yes must lead to a copy, and one that says
            // no must not.
            EXPECT_EQ(says, !step.copies.empty()) << "quadratic-rule copies, model " << k;
            anyChild = anyChild || says;
        }
        {
            RawModel m(r.model);
            kp::ComputableScalarObjTrans step;
            const bool says = step.check(m, params);
            ASSERT_EQ(step.run(m, params), 0);
            EXPECT_EQ(says, !step.copies.empty()) << "mixed-row copies, model " << k;
            anyChild = anyChild || says;
        }
        // The group is asked about the same untouched model as its children, so its shared index
        // has to lead to the same answer as their separate checks.
        EXPECT_EQ(kp::ComputableTrans().check(r.model, params), anyChild) << "model " << k;
        ++(anyChild ? withWork : withoutWork);
    }
    // Both outcomes must occur often enough, or a group check that gave a constant answer could
    // pass.
    EXPECT_GT(withWork, 5);
    EXPECT_GT(withoutWork, 5);
}

TEST_F(ComputableTransRoundTrip, RandomModelsRoundTripThroughEliminationAndTheGroupInPipelineOrder) {
    std::mt19937 gen(91);
    for (int k = 0; k < 25; ++k) {
        rawmodel_test::RoundTripModel r(gen);
        const RawModel original(r.model);
        // The group appears twice as two separate objects, so each one undoes its own additions.
        // The second pass deals with what the elimination brought in, such as slacks without a
        // piece.
        std::vector<kp::ModelTransferPtr> steps{kp::makeComputableTrans(), kp::makeEliminateIeqTrans(),
                                                kp::makeComputableTrans()};
        for (const kp::ModelTransferPtr& step : steps) ASSERT_EQ(step->run(r.model, params), 0) << "model " << k;
        // Checked after the second group run, so that run must not bring inequalities back.
        EXPECT_TRUE(r.model.allEqualityConstraints());
        EXPECT_TRUE(r.model.objectiveVarsDisjoint());
        const Point reduced = rawmodel_test::completePoint(r.model, r.point);
        ASSERT_EQ(reduced.size(), r.model.memorySet().size());
        const double objective = rawmodel_test::objectiveAt(original, r.point);
        EXPECT_NEAR(rawmodel_test::violationAt(r.model, reduced), 0.0, 1e-12) << "model " << k;
        EXPECT_NEAR(rawmodel_test::objectiveAt(r.model, reduced), objective, 1e-9) << "model " << k;

        // The undoing goes second group, elimination, first group, and has to end at the storages
        // of the original model.
        expectPostsolvedBack(steps, reduced, original, objective, k);
    }
}

TEST_F(ComputableTransRoundTrip, RandomModelsRoundTripThroughTheSwitchedOnStepsInPipelineOrder) {
    // Simplify, free blocks bounded, the group, elimination, the group, and
    // the renumbering of the storages, undone last to first.
    std::mt19937 gen(313);
    for (int k = 0; k < 20; ++k) {
        rawmodel_test::RoundTripModel r(gen);
        // A storage no constraint touches, for the free-block step.
        const Memory free("free", 2);
        // The piece puts the storage into the model; as no constraint mentions it, the free-block
        // step is certain to have work in each round.
        r.model.addObjective(basic(kp::kAbsKind, Var(free)));
        r.point[free] = {0.5, -1.5};
        const RawModel original(r.model);
        // Kept under its own type, because the test needs the step's forward map, which the base
        // pointers in the list are not used for.
        auto renumber = std::make_shared<kp::ContinuousVarIdTrans>();
        const std::vector<kp::ModelTransferPtr> steps{kp::makeSimplifyTrans(),   kp::makeAddBoundForFreeVarTrans(),
                                                      kp::makeComputableTrans(), kp::makeEliminateIeqTrans(),
                                                      kp::makeComputableTrans(), renumber};
        for (const kp::ModelTransferPtr& step : steps) ASSERT_EQ(step->run(r.model, params), 0) << step->name();
        // Without these two steps having acted, the loop would not cover their undoing.
        ASSERT_TRUE(steps[1]->applied && renumber->applied);
        EXPECT_TRUE(r.model.allEqualityConstraints());
        EXPECT_TRUE(r.model.hasContiguousVarIds());

        Point renamed;
        // The known point is keyed by the original storages, while the reduced model uses the
        // renumbered ones. The forward map translates each key, and at() throws if a storage has
        // no entry.
        for (const auto& [block, values] : r.point) renamed[renumber->forward.at(block)] = values;
        const Point reduced = rawmodel_test::completePoint(r.model, renamed);
        ASSERT_EQ(reduced.size(), r.model.memorySet().size()) << "model " << k;
        const double objective = rawmodel_test::objectiveAt(original, r.point);
        EXPECT_NEAR(rawmodel_test::violationAt(r.model, reduced), 0.0, 1e-12) << "model " << k;
        EXPECT_NEAR(rawmodel_test::objectiveAt(r.model, reduced), objective, 1e-9) << "model " << k;

        // The renumbering ran last and is undone first, so the earlier steps meet the storages
        // under the keys they knew.
        expectPostsolvedBack(steps, reduced, original, objective, k);
    }
}
