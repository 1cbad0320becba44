// Joining affine objective pieces: per storage block into one stacked
// identity piece, or all of them onto one new block.  The merged pieces are
// read back element by element, and the objective (constants included) is
// compared with the original model's at random and at known feasible points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Model/ZORV/presolve/MergeLinObjTrans.h"
#include "Model/ZORV/presolve/MergeOneVarLinObjTrans.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "matrices/ZeroMat.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::affinePiece;
using rawmodel_test::partOf;
using rawmodel_test::Point;

// An identity piece a * x[b, e) with one a for every element.
std::shared_ptr<BasicPFun> scaled(const Memory& m, std::uint64_t b, std::uint64_t e, double a) {
    // The offset and the coefficient stay at their defaults, so the piece has no constant part and
    // a is the coefficient of each element in [b, e).
    auto f = std::make_shared<BasicPFun>(kp::kIdentityKind, partOf(m, b, e));
    f->setScaleValue(a);
    return f;
}

// An index past the end throws from at(), and a piece of another type throws std::bad_cast from
// the reference cast, so a wrong merge ends the test instead of reading a wrong object.
const BasicPFun& basicAt(const RawModel& m, std::size_t k) { return dynamic_cast<const BasicPFun&>(*m.pieces.at(k)); }

// The model's objective at random points agrees with the reference's.
void expectSameObjectiveEverywhere(const RawModel& reference, const RawModel& m, std::mt19937& gen) {
    // Points are drawn over the reference's blocks, so this suits a step that adds no block of its
    // own; after a merge onto an auxiliary block the point has to be mapped first, as reducedPoint
    // does. The bound is absolute near zero and relative for large values: at want = 1000 it
    // allows about 1e-6.
    for (int j = 0; j < 10; ++j) {
        const Point p = rawmodel_test::randomPoint(reference.memorySet(), gen);
        const double want = rawmodel_test::objectiveAt(reference, p);
        EXPECT_NEAR(rawmodel_test::objectiveAt(m, p), want, 1e-9 * (1.0 + std::abs(want)));
    }
}

// The known point of the original model as a point of the model after the
// merge: the auxiliary block takes the elements it stands for.
Point reducedPoint(const Point& original, const kp::AuxVarMap& map, const std::set<Memory>& blocks) {
    // blocks is the merged model's block set. A block in it that is neither the auxiliary one nor
    // part of the original point makes at() throw, so a stray new block shows up here.
    Point p;
    for (const Memory& m : blocks) {
        if (m == map.auxiliary) continue;
        p[m] = original.at(m);
    }
    // Indexing creates the auxiliary entry even when blocks does not list it. Zero filling gives a
    // defined value to elements no range covers.
    std::vector<double>& aux = p[map.auxiliary];
    aux.assign(static_cast<std::size_t>(map.auxiliary.size), 0.0);
    // Each entry pairs ranges in the original block (first) with ranges in the auxiliary block
    // (second). The copy runs from original to auxiliary, the opposite way to postsolve, which
    // lets the tests check a full round trip.
    for (const auto& [m, ranges] : map.ranges)
        kp::copyAcrossRanges(aux.data(), ranges.second, original.at(m).data(), ranges.first);
    return p;
}

// One input for the per-block merge on a block of four elements, with the view and coefficients
// the single merged piece must have. elements and coefficients run in parallel, in stacking order.
struct StackCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; the block comes in as
    // the argument because it belongs to the fixture.
    std::vector<std::shared_ptr<BasicPFun>> (*pieces)(const Memory& x);
    std::vector<std::int64_t> elements;
    std::vector<double> coefficients;
    // True when the merged scale must be held as a ZeroMat instead of a matrix that merely
    // contains zeros.
    bool zeroScale;
};

// The second case expects the same result as the first, so stacking follows the position in the
// block and not the order of the pieces. In the overlapping case shared elements are repeated, not
// summed: x1 appears once with 1 and once with -2, which together give its true coefficient -1.
const StackCase kStackCases[] = {
    {"side by side",
     [](const Memory& x) { return std::vector<std::shared_ptr<BasicPFun>>{scaled(x, 0, 2, 2.0), scaled(x, 2, 4, 3.0)}; },
     {0, 1, 2, 3},
     {2, 2, 3, 3},
     false},
    {"given in reverse order",
     [](const Memory& x) { return std::vector<std::shared_ptr<BasicPFun>>{scaled(x, 2, 4, 3.0), scaled(x, 0, 2, 2.0)}; },
     {0, 1, 2, 3},
     {2, 2, 3, 3},
     false},
    {"overlapping",
     [](const Memory& x) { return std::vector<std::shared_ptr<BasicPFun>>{scaled(x, 0, 3, 1.0), scaled(x, 1, 4, -2.0)}; },
     {0, 1, 2, 1, 2, 3},
     {1, 1, 1, -2, -2, -2},
     false},
    {"element coefficients and weights",
     [](const Memory& x) {
         // Scale, coefficient and weight multiply into one number: x1 gets 4 * 0.5 * 3 = 6. The
         // zero for x2 must remain as an entry, since the stacked view still lists that element.
         auto f = affinePiece(partOf(x, 1, 3), {4.0, 0.0}, 0.0, 0.5);
         f->weight = 3.0;
         return std::vector<std::shared_ptr<BasicPFun>>{f, scaled(x, 0, 1, -1.0)};
     },
     {0, 1, 2},
     {-1, 6, 0},
     false},
    {"all coefficients zero",
     [](const Memory& x) { return std::vector<std::shared_ptr<BasicPFun>>{scaled(x, 0, 2, 0.0), scaled(x, 2, 4, 0.0)}; },
     {0, 1, 2, 3},
     {0, 0, 0, 0},
     true},
};

// GoogleTest builds a new fixture for each test, so the step and the seeded generator start afresh
// and the random points repeat from run to run.
class MergeOneVarLinObjTransTest : public ::testing::Test {
protected:
    Memory x{"x", 4};
    Memory y{"y", 2};
    SolverParams params;
    kp::MergeOneVarLinObjTrans step;
    std::mt19937 gen{5};
};

// There is no shared step here: MergeLinObjTrans keeps a map that belongs to the model it ran on,
// so the tests create one per model.
class MergeLinObjTransTest : public ::testing::Test {
protected:
    SolverParams params;
    std::mt19937 gen{29};
};

TEST_F(MergeOneVarLinObjTransTest, JoinsThePiecesOfOneBlockIntoOneIdentityPieceOverTheStackedView) {
    for (const StackCase& c : kStackCases) {
        SCOPED_TRACE(c.name);
        RawModel m;
        for (const auto& f : c.pieces(x)) m.addObjective(f);
        // run rewrites m in place, so the copy must be taken first to have something to compare
        // with.
        const RawModel before(m);
        ASSERT_EQ(step.run(m, params), 0);
        ASSERT_TRUE(step.applied);
        ASSERT_EQ(m.pieces.size(), 1u);
        const BasicPFun& merged = basicAt(m, 0);
        EXPECT_EQ(merged.kind, kp::kIdentityKind);
        EXPECT_EQ(merged.vars.front().elementIndices(), c.elements);
        EXPECT_EQ(merged.linearCoefficients(), c.coefficients);
        EXPECT_EQ(dynamic_cast<const trelm::ZeroMat*>(merged.scale.get()) != nullptr, c.zeroScale);
        expectSameObjectiveEverywhere(before, m, gen);
    }
}

// Calls apply although check reports no work, to pin down its ordering effect. The absolute value
// piece is not affine and stays in front, while the two affine ones go behind it, sorted by block.
TEST_F(MergeOneVarLinObjTransTest, HasNoWorkWithOneAffinePiecePerBlockAndWouldMoveThemToTheEndInBlockOrder) {
    RawModel m;
    const kp::ProximalFunctionPtr onY = scaled(y, 0, 2, 1.0), onX = scaled(x, 0, 4, 2.0);
    const kp::ProximalFunctionPtr absX = std::make_shared<BasicPFun>(kp::kAbsKind, Var(x));
    m.addObjective(onY);
    m.addObjective(absX);
    m.addObjective(onX);
    EXPECT_FALSE(step.check(m, params));
    ASSERT_EQ(step.apply(m, params), 0);
    // The expected order follows the comparison of Memory itself, the one the step sorts by,
    // instead of assuming how x and y compare.
    const bool xFirst = x < y;
    // The list holds shared pointers, so equality means the very same objects were moved and no
    // copies were made.
    EXPECT_EQ(m.pieces, (kp::PieceList{absX, xFirst ? onX : onY, xFirst ? onY : onX}));
}

// The constant parts of the merged pieces (-c'b of an identity piece, the
// whole value of a piece that is constant) move into the objective constant.
TEST_F(MergeOneVarLinObjTransTest, MovesTheConstantPartsOfMergedPiecesIntoTheObjectiveConstant) {
    RawModel m;
    m.constant = 0.25;
    // The offset is subtracted once per element, so two elements with offset 1 and coefficient 1
    // give the constant -2.
    auto shifted = affinePiece(partOf(x, 0, 2), {2.0, 2.0}, 1.0, 1.0);  // 2 x0 + 2 x1 - 2
    auto flat = std::make_shared<BasicPFun>(kp::kAbsKind, partOf(x, 2, 4));
    // With scale 0 the absolute value no longer depends on x, so the piece counts as affine and is
    // merged too, leaving zero coefficients for elements 2 and 3.
    flat->setScaleValue(0.0);
    flat->setOffsetValue(1.25);
    flat->setCoefValue(3.0);  // 3 |0 - 1.25| twice: 7.5
    m.addObjective(shifted);
    m.addObjective(flat);
    const RawModel before(m);
    ASSERT_EQ(step.run(m, params), 0);
    ASSERT_EQ(m.pieces.size(), 1u);
    EXPECT_DOUBLE_EQ(m.constant, 0.25 - 2.0 + 7.5);
    // The merged piece must keep no constant of its own, or the amount already added to the
    // model's constant would count twice.
    EXPECT_EQ(basicAt(m, 0).affineConstant(), 0.0);
    EXPECT_EQ(basicAt(m, 0).linearCoefficients(), (std::vector<double>{2, 2, 0, 0}));
    expectSameObjectiveEverywhere(before, m, gen);
}

TEST_F(MergeOneVarLinObjTransTest, KeepsARandomModelsObjectiveAndItsKnownFeasiblePoint) {
    // The generator runs on between trials, so each trial draws a new model.
    for (int trial = 0; trial < 4; ++trial) {
        rawmodel_test::KnownPointModel k = rawmodel_test::randomModelWithKnownPoint(gen);
        const RawModel before(k.model);
        ASSERT_EQ(step.run(k.model, params), 0);
        ASSERT_TRUE(step.applied);
        // A second pass must find nothing left to do on the model just merged.
        EXPECT_FALSE(step.check(k.model, params));
        kp::KPSolution s = rawmodel_test::solutionOf(k.point);
        step.postsolve(s);
        const Point recovered = rawmodel_test::pointOrZeros(s, before.memorySet());
        // This merge introduces no new variable, so postsolve has nothing to recompute and the
        // comparison can be exact. For the same reason k.point can be put straight into the merged
        // model below.
        EXPECT_EQ(recovered, k.point);
        EXPECT_NEAR(rawmodel_test::violationAt(before, recovered), 0.0, 1e-9);
        const double f = rawmodel_test::objectiveAt(before, recovered);
        ASSERT_TRUE(std::isfinite(f));
        EXPECT_NEAR(rawmodel_test::objectiveAt(k.model, k.point), f, 1e-9 * (1.0 + std::abs(f)));
    }
}

TEST_F(MergeLinObjTransTest, MovesEveryAffinePieceOntoOneBlockAndWritesTheBlockBackOntoAFeasiblePoint) {
    for (int trial = 0; trial < 4; ++trial) {
        rawmodel_test::KnownPointModel k = rawmodel_test::randomModelWithKnownPoint(gen);
        const RawModel before(k.model);
        // Created inside the loop because postsolve relies on the map stored by the run on this
        // very model.
        kp::MergeLinObjTrans merge;
        ASSERT_EQ(merge.run(k.model, params), 0);
        ASSERT_TRUE(merge.applied);
        const Memory aux = merge.map.auxiliary;
        // rfind with position 0 matches at the start alone, so this is a prefix test.
        EXPECT_EQ(aux.name().rfind("aux_x", 0), 0u) << aux.name();
        EXPECT_EQ(merge.map.ranges.size(), 3u) << "x, y and s all carry affine pieces";
        int affine = 0;
        for (const kp::ProximalFunctionPtr& p : k.model.pieces) {
            // Pieces of other types give a null pointer and are skipped, as are basic pieces that
            // are not affine.
            const auto* b = dynamic_cast<const BasicPFun*>(p.get());
            if (b == nullptr || !b->isAffine()) continue;
            ++affine;
            EXPECT_EQ(b->firstVar().memory(), aux);
        }
        EXPECT_EQ(affine, 1);

        const std::set<Memory> blocks = k.model.memorySet();
        const Point reduced = reducedPoint(k.point, merge.map, blocks);
        // The constraints must hold at the mapped point as well, with the auxiliary block holding
        // copies of the original elements.
        EXPECT_NEAR(rawmodel_test::violationAt(k.model, reduced), 0.0, 1e-9);
        kp::KPSolution s = rawmodel_test::solutionOf(reduced);
        merge.postsolve(s);
        // The auxiliary block is unknown to the original model, so postsolve has to remove it
        // after writing its values back.
        EXPECT_EQ(s.vectorValues.count(aux), 0u);
        const Point recovered = rawmodel_test::pointOrZeros(s, before.memorySet());
        for (const auto& [m, v] : k.point)
            for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(recovered.at(m)[i], v[i], 1e-15) << m.name();
        EXPECT_NEAR(rawmodel_test::violationAt(before, recovered), 0.0, 1e-9);
        const double f = rawmodel_test::objectiveAt(k.model, reduced);
        ASSERT_TRUE(std::isfinite(f));
        EXPECT_NEAR(rawmodel_test::objectiveAt(before, recovered), f, 1e-9 * (1.0 + std::abs(f)));

        // Any point of the merged model maps back onto one of the same
        // objective, constants included.
        for (int j = 0; j < 10; ++j) {
            // These points are arbitrary and need not satisfy the constraints; only the objective
            // is compared.
            const Point p = rawmodel_test::randomPoint(blocks, gen);
            kp::KPSolution back = rawmodel_test::solutionOf(p);
            merge.postsolve(back);
            const Point q = rawmodel_test::pointOf(back, before.memorySet());
            EXPECT_TRUE(rawmodel_test::sameObjective(rawmodel_test::objectiveAt(before, q),
                                                     rawmodel_test::objectiveAt(k.model, p)));
        }
    }
}

TEST_F(MergeLinObjTransTest, PutsTheConstantOfTheSummedFormsIntoTheObjectiveConstant) {
    const Memory x("x", 2), y("y", 3);
    RawModel m;
    // The offset counts per element: (x0 - 2) + (-x1 - 2) gives -4, and 2 * (0.5 y + 1) over three
    // elements gives +6, so the constant must end at 2.
    m.addObjective(affinePiece(Var(x), {1.0, -1.0}, 2.0, 1.0));       // x0 - x1 - 4
    m.addObjective(affinePiece(Var(y), {0.5, 0.5, 0.5}, -1.0, 2.0));  // y0 + y1 + y2 + 6
    m.addConstraint(kp::Constraint(-1.0, Var(x), 1.0));
    const RawModel before(m);
    kp::MergeLinObjTrans merge;
    ASSERT_EQ(merge.run(m, params), 0);
    EXPECT_DOUBLE_EQ(m.constant, 2.0);
    for (const kp::ProximalFunctionPtr& p : m.pieces) {
        if (const auto* b = dynamic_cast<const BasicPFun*>(p.get())) {
            EXPECT_EQ(b->affineConstant(), 0.0);
        }
    }
    for (int j = 0; j < 10; ++j) {
        // Drawn over the merged model's blocks, so each point needs postsolve before the original
        // objective can be evaluated.
        const Point p = rawmodel_test::randomPoint(m.memorySet(), gen);
        kp::KPSolution back = rawmodel_test::solutionOf(p);
        merge.postsolve(back);
        const Point q = rawmodel_test::pointOf(back, before.memorySet());
        EXPECT_NEAR(rawmodel_test::objectiveAt(before, q), rawmodel_test::objectiveAt(m, p), 1e-12);
    }
}

TEST_F(MergeLinObjTransTest, WithOneAffinePieceMovesItToTheEndAndKeepsTheStoredMap) {
    const Memory x("x", 2), y("y", 2);
    RawModel m;
    const kp::ProximalFunctionPtr linear = scaled(x, 0, 2, 2.0);
    const kp::ProximalFunctionPtr square = std::make_shared<BasicPFun>(kp::kSquareKind, Var(y));
    m.addObjective(linear);
    m.addObjective(square);
    kp::MergeLinObjTrans merge;
    // A single affine piece leaves nothing to join, so no auxiliary block is made. apply still
    // moves the same object behind the square, and the empty map shows that nothing was recorded.
    EXPECT_FALSE(merge.check(m, params));
    ASSERT_EQ(merge.apply(m, params), 0);
    EXPECT_EQ(m.pieces, (kp::PieceList{square, linear}));
    EXPECT_TRUE(merge.map.ranges.empty());
}

TEST_F(MergeLinObjTransTest, PostsolveLeavesASolutionWithoutUsableStatusAlone) {
    const Memory x("x", 2), y("y", 2);
    RawModel m;
    m.addObjective(scaled(x, 0, 2, 2.0));
    m.addObjective(scaled(y, 0, 2, -1.0));
    kp::MergeLinObjTrans merge;
    ASSERT_EQ(merge.run(m, params), 0);
    kp::KPSolution s;
    s.status = kp::SOLVE_INFEASIBLE;
    // Four values, because the auxiliary block stacks the two elements of x and the two of y. With
    // an infeasible status they must neither be written back to x and y nor be erased.
    s.vectorValues[merge.map.auxiliary] = {1.0, 2.0, 3.0, 4.0};
    merge.postsolve(s);
    EXPECT_EQ(s.vectorValues.size(), 1u);
    EXPECT_EQ(s.vectorValues.count(merge.map.auxiliary), 1u);
}

TEST(MergeLinObjTransFactory, MakesBothStepsUnderTheirNames) {
    EXPECT_STREQ(kp::makeMergeLinObjTrans()->name(), "MergeLinObjTrans");
    EXPECT_STREQ(kp::makeMergeOneVarLinObjTrans()->name(), "MergeOneVarLinObjTrans");
    // The factory's result is a temporary that lives to the end of the full expression, so the raw
    // pointer from get() is valid for the cast but must not be kept.
    EXPECT_NE(dynamic_cast<kp::MergeLinObjTrans*>(kp::makeMergeLinObjTrans().get()), nullptr);
    EXPECT_NE(dynamic_cast<kp::MergeOneVarLinObjTrans*>(kp::makeMergeOneVarLinObjTrans().get()), nullptr);
}


// The step closes with the normalisation; a constraint it finds without
// solution ends the solve instead of being passed over.
TEST_F(MergeLinObjTransTest, PassesOnTheInfeasibilityTheClosingNormalisationFinds) {
    const Memory x("x", 2), y("y", 2);
    RawModel m;
    // Two affine pieces on different blocks give the step real work, so it gets as far as the
    // closing normalisation.
    m.addObjective(scaled(x, 0, 2, 2.0));
    m.addObjective(scaled(y, 0, 2, -1.0));
    kp::Linear cancelled;
    // The same element with coefficients 1 and -1 sums to zero for any x, which leaves a constant
    // 0 that cannot lie in [1, 2]. The bound on y can be met, so it is not the cause of the
    // result.
    cancelled.addVarTerm(1.0, partOf(x, 0, 1));
    cancelled.addVarTerm(-1.0, partOf(x, 0, 1));
    m.addConstraint(kp::Constraint(1.0, std::move(cancelled), 2.0));  // 0 in [1, 2]
    m.addConstraint(kp::Constraint(-1.0, Var(y), 1.0));
    kp::MergeLinObjTrans merge;
    // run returns 0 on success; here the status itself must come back so that the caller can stop.
    EXPECT_EQ(merge.run(m, params), kp::SOLVE_INFEASIBLE);
}

}  // namespace
