// Joining the bound indicators of one storage block: the joined bounds are
// read back per storage element, a contradiction leaves the model as it
// was, and the objective (0 or +inf) agrees with the original everywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"
#include "Model/ZORV/presolve/MergeVarBoundTrans.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::ElementBound;
using kp::Memory;
using kp::RawModel;
using kp::VarBoundIndicator;
using rawmodel_test::partOf;

constexpr double kNone = 1e30;

// The first number of an ElementBound counts from the start of v, not from the start of the
// storage block: with partOf(x, 1, 3), the entry {0, -kNone, 5.0} bounds element 1 of x.
std::shared_ptr<VarBoundIndicator> bounds(const kp::Var& v, std::vector<ElementBound> b) {
    return std::make_shared<VarBoundIndicator>(v, b);
}

// (lower, upper) per storage index, missing bounds as -+inf.
std::map<std::int64_t, std::pair<double, double>> boundsByStorage(const VarBoundIndicator& f) {
    // Translates an entry's position within the variable to its storage index. For a variable over
    // elements 1 and 3, position 1 becomes key 3, so indicators over different parts can be
    // compared by the same keys.
    const std::vector<std::int64_t> storage = f.vars.front().elementIndices();
    const double inf = std::numeric_limits<double>::infinity();
    std::map<std::int64_t, std::pair<double, double>> out;
    // Elements without an entry stay out of the map, so comparing with an expected map also pins
    // which elements carry bounds. A position beyond the variable makes at() throw, and a second
    // entry for one element would overwrite the first.
    for (const kp::BoundEntry& e : f.entries)
        out[storage.at(static_cast<std::size_t>(e.element))] = {e.hasLower ? e.lower : -inf, e.hasUpper ? e.upper : inf};
    return out;
}

// Googletest builds a new fixture for each test, so the step starts unapplied each time. x and z
// are separate storage blocks, which lets a test tell bounds that must be joined from bounds that
// must stay apart.
class MergeVarBoundTransTest : public ::testing::Test {
protected:
    Memory x{"x", 4};
    Memory z{"z", 3};
    SolverParams params;
    kp::MergeVarBoundTrans step;
};

TEST_F(MergeVarBoundTransTest, JoinsOverlappingIndicatorsIntoOneWhoseSharedElementCarriesBothBounds) {
    RawModel m;
    // The ranges are half open: this part covers elements 0 and 1, the next one 1 and 2. Element 1
    // is therefore the shared one and must end up with the lower bound 0 from here and the upper
    // bound 5 from the other.
    m.addObjective(bounds(partOf(x, 0, 2), {{0, 0.0, kNone}, {1, 0.0, kNone}}));
    m.addObjective(bounds(partOf(x, 1, 3), {{0, -kNone, 5.0}, {1, -kNone, 5.0}}));
    ASSERT_EQ(step.run(m, params), 0);
    ASSERT_TRUE(step.applied);
    // Fatal on failure, because the next line indexes the first piece.
    ASSERT_EQ(m.pieces.size(), 1u);
    const auto* joined = dynamic_cast<const VarBoundIndicator*>(m.pieces[0].get());
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->vars.front().elementIndices(), (std::vector<std::int64_t>{0, 1, 2}));
    const double inf = std::numeric_limits<double>::infinity();
    const std::map<std::int64_t, std::pair<double, double>> expected{{0, {0.0, inf}}, {1, {0.0, 5.0}}, {2, {-inf, 5.0}}};
    EXPECT_EQ(boundsByStorage(*joined), expected);
}

TEST_F(MergeVarBoundTransTest, ContradictingBoundsGiveInfeasibleAndLeaveTheObjectiveListAsItWas) {
    RawModel m;
    // An unrelated piece ahead of the indicators, so that a reordering or a partly finished join
    // would show in the comparison at the end.
    m.addObjective(std::make_shared<kp::BasicPFun>(kp::kSquareKind, kp::Var(z)));
    m.addObjective(bounds(partOf(x, 0, 1), {{0, 0.0, kNone}}));
    // Together with the piece above this asks for x[0] >= 0 and x[0] <= -1, an empty interval.
    m.addObjective(bounds(partOf(x, 0, 1), {{0, -kNone, -1.0}}));
    // Copies the list of shared pointers, not the pieces, so the comparison after the run is one
    // of object identity and order.
    const kp::PieceList before = m.pieces;
    EXPECT_EQ(step.run(m, params), kp::SOLVE_INFEASIBLE);
    EXPECT_EQ(m.pieces, before) << "the very same piece objects, in the same order";
}

TEST_F(MergeVarBoundTransTest, HasNoWorkWithOneIndicatorPerBlockAndThenChangesNothing) {
    RawModel m;
    m.addObjective(bounds(kp::Var(x), {{0, 0.0, 1.0}}));
    // Uses the same block as the indicator above but is not a bound indicator itself, so it must
    // not count as a second one for x.
    m.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, kp::Var(x)));
    m.addObjective(bounds(kp::Var(z), {{2, -1.0, kNone}}));
    const kp::PieceList before = m.pieces;
    EXPECT_FALSE(step.check(m, params));
    // Calls apply directly, past the check that run would make first: even then it must return 0
    // and leave the list alone.
    EXPECT_EQ(step.apply(m, params), 0);
    EXPECT_EQ(m.pieces, before);
}

TEST_F(MergeVarBoundTransTest, PutsOneJoinedIndicatorAtTheEndWhileALoneIndicatorKeepsItsPlace) {
    RawModel m;
    // First of three indicators on x, which stand at positions 0, 3 and 4 among the five pieces.
    // Their parts differ and are added out of storage order, so the join has to go by block and
    // element rather than by neighbouring pieces.
    m.addObjective(bounds(partOf(x, 0, 1), {{0, -1.0, kNone}}));
    const kp::ProximalFunctionPtr alone = bounds(kp::Var(z), {{1, -2.0, 2.0}});
    m.addObjective(alone);
    const kp::ProximalFunctionPtr other = std::make_shared<kp::BasicPFun>(kp::kAbsKind, kp::Var(x));
    m.addObjective(other);
    m.addObjective(bounds(partOf(x, 3, 4), {{0, 1.0, 3.0}}));
    m.addObjective(bounds(partOf(x, 0, 2), {{0, -kNone, 4.0}, {1, 0.5, 0.5}}));
    ASSERT_TRUE(step.check(m, params));
    ASSERT_EQ(step.apply(m, params), 0);
    ASSERT_EQ(m.pieces.size(), 3u);
    // The two untouched pieces close up from positions 1 and 2 to 0 and 1, keeping their relative
    // order and their identity.
    EXPECT_EQ(m.pieces[0], alone);
    EXPECT_EQ(m.pieces[1], other);
    const auto* joined = dynamic_cast<const VarBoundIndicator*>(m.pieces[2].get());
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->vars.front().memory(), x);
    // Element 0 takes -1 from the first indicator and 4 from the last, and element 1 is fixed at
    // 0.5 by equal bounds. Element 2 has no entry since no indicator mentions it.
    const std::map<std::int64_t, std::pair<double, double>> expected{{0, {-1.0, 4.0}}, {1, {0.5, 0.5}}, {3, {1.0, 3.0}}};
    EXPECT_EQ(boundsByStorage(*joined), expected);
}

TEST_F(MergeVarBoundTransTest, JoinsALoneIndicatorOfElementBoundsAsTheElementIndicatorsItStandsFor) {
    // Elements 1 and 3 of x, carried together; the join moves it behind the
    // other pieces, writes its variable as a join does and drops the mark,
    // so that a second run has nothing to do.
    RawModel m;
    // The variable skips element 2, so entry 0 stands for x[1] and entry 1 for x[3].
    auto carried = bounds(kp::Var(x, kp::IndexRangeList{{1, 2}, {3, 4}}), {{0, -kNone, 4.0}, {1, 1.0, 3.0}});
    // This mark is what gives the step work here: an unmarked indicator that is alone on its block
    // is left where it is, as the one on z shows.
    carried->fromElementBounds = true;
    m.addObjective(carried);
    const kp::ProximalFunctionPtr other = std::make_shared<kp::BasicPFun>(kp::kAbsKind, kp::Var(x));
    m.addObjective(other);
    const kp::ProximalFunctionPtr alone = bounds(kp::Var(z), {{1, -2.0, 2.0}});
    m.addObjective(alone);
    ASSERT_TRUE(step.check(m, params));
    ASSERT_EQ(step.apply(m, params), 0);
    ASSERT_EQ(m.pieces.size(), 3u);
    EXPECT_EQ(m.pieces[0], other);
    EXPECT_EQ(m.pieces[1], alone);
    const auto* joined = dynamic_cast<const VarBoundIndicator*>(m.pieces[2].get());
    ASSERT_NE(joined, nullptr);
    // The cleared mark is what lets the check at the end of this test answer false; had it been
    // carried over, the step would find work again on its own result.
    EXPECT_FALSE(joined->fromElementBounds);
    EXPECT_TRUE(carried->fromElementBounds) << "the original piece is shared and stays as it was";
    EXPECT_EQ(joined->vars.front().elementIndices(), (std::vector<std::int64_t>{1, 3}));
    const double inf = std::numeric_limits<double>::infinity();
    const std::map<std::int64_t, std::pair<double, double>> expected{{1, {-inf, 4.0}}, {3, {1.0, 3.0}}};
    EXPECT_EQ(boundsByStorage(*joined), expected);
    EXPECT_FALSE(step.check(m, params));
}

TEST_F(MergeVarBoundTransTest, KeepsTheObjectiveOfARandomModelAtEveryPointAndItsKnownFeasiblePoint) {
    // A fixed seed, so each execution of the test sees the same four models and points.
    std::mt19937 gen(23);
    for (int trial = 0; trial < 4; ++trial) {
        rawmodel_test::KnownPointModel k = rawmodel_test::randomModelWithKnownPoint(gen);
        // Copied before the run, because the step rewrites k.model in place and the comparisons
        // below need the original objective and constraints.
        const RawModel before(k.model);
        kp::MergeVarBoundTrans merge;
        ASSERT_EQ(merge.run(k.model, params), 0);
        ASSERT_TRUE(merge.applied);
        EXPECT_FALSE(merge.check(k.model, params)) << "one indicator per block is left";

        // Nothing moves: the post-solve hands the known point back as it is.
        kp::KPSolution s = rawmodel_test::solutionOf(k.point);
        merge.postsolve(s);
        const rawmodel_test::Point recovered = rawmodel_test::pointOrZeros(s, before.memorySet());
        EXPECT_EQ(recovered, k.point);
        const double f = rawmodel_test::objectiveAt(before, recovered);
        // A bound indicator is +inf outside its bounds, so a finite value means that the recovered
        // point satisfies the bounds in the original objective.
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_TRUE(rawmodel_test::sameObjective(f, rawmodel_test::objectiveAt(k.model, k.point)));
        EXPECT_NEAR(rawmodel_test::violationAt(before, recovered), 0.0, 1e-9);

        // Points in and out of the bounds: the same 0 or +inf.
        for (int j = 0; j < 20; ++j) {
            // The point is drawn over the original's blocks and used unchanged on the joined
            // model, which works because the step renames no storage.
            const rawmodel_test::Point p = rawmodel_test::randomPoint(before.memorySet(), gen);
            EXPECT_TRUE(rawmodel_test::sameObjective(rawmodel_test::objectiveAt(before, p),
                                                     rawmodel_test::objectiveAt(k.model, p)));
        }
    }
}

TEST(MergeVarBoundTransFactory, MakesTheStepUnderItsName) {
    EXPECT_STREQ(kp::makeMergeVarBoundTrans()->name(), "MergeVarBoundTrans");
    // The pointer returned by the factory is a temporary that lives until the end of the full
    // expression, long enough for the cast and the comparison with null.
    EXPECT_NE(dynamic_cast<kp::MergeVarBoundTrans*>(kp::makeMergeVarBoundTrans().get()), nullptr);
}

}  // namespace
