// Structural rewrites of the raw model.  Each one moves uses of variable
// elements between storages; the model before and after must mean the same:
// at random points (with the moved elements carried over) the objective and
// the constraint violations agree.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/Dense.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::Linear;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::Point;
using rawmodel_test::text;

Var part(const Memory& m, std::uint64_t b, std::uint64_t e) { return Var(m, kp::IndexRangeList{{b, e}}); }

kp::ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }

// Storage values for `to` read from `from` at the given storage indices.
void carry(Point& p, const Memory& from, const std::vector<int>& indices, const Memory& to) {
    // Indexing creates the entry for `to` if there is none, while `from` must already be in the
    // point because at() throws otherwise. With indices {2, 3, 4}, to[0] takes from[2] and to[2]
    // takes from[4].
    std::vector<double>& dst = p[to];
    dst.resize(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) dst[k] = p.at(from)[indices[k]];
}

// One point serves both models, so it must hold values for the storages of both. Call carry()
// first, or the rewritten model is evaluated without the values its moved elements need.
void expectSameMeaning(const RawModel& before, const RawModel& after, const Point& p, const char* what) {
    EXPECT_NEAR(rawmodel_test::objectiveAt(after, p), rawmodel_test::objectiveAt(before, p), 1e-9) << what;
    EXPECT_NEAR(rawmodel_test::violationAt(after, p), rawmodel_test::violationAt(before, p), 1e-9) << what;
}

// The fixture is built anew for each test, so the generator restarts from its fixed seed and a
// test draws the same points whichever tests ran before it.
class RawModelRewrites : public ::testing::Test {
protected:
    Memory xm{"x", 4};
    Memory aux{"aux", 2};
    std::mt19937 gen{21};
};

TEST_F(RawModelRewrites, AConstraintInsideTheListMovesWholeOntoTheAuxiliaryStorage) {
    RawModel m;
    m.addConstraint(Constraint(0.0, part(xm, 0, 2), 1e30));
    // The rewrite changes m in place, so the model to compare with has to be copied before the
    // call.
    const RawModel before(m);
    EXPECT_EQ(m.redirectConstraintsToAux({part(xm, 0, 2)}, aux), 0);
    ASSERT_EQ(m.constraints.size(), 1u);
    const auto vars = m.constraints[0].form.variables();
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].memory(), aux);
    EXPECT_EQ(vars[0].ranges(), (kp::IndexRangeList{{0, 2}}));
    for (int k = 0; k < 10; ++k) {
        Point p = rawmodel_test::randomPoint({xm}, gen);
        carry(p, xm, {0, 1}, aux);
        expectSameMeaning(before, m, p, "whole");
    }
}

TEST_F(RawModelRewrites, AConstraintPartlyInsideTheListIsScalarisedAndOnlyItsSharedElementsMove) {
    RawModel m;
    // A single constraint of four rows, of which the list covers the first two. It cannot move
    // whole, so it becomes four one-row constraints.
    m.addConstraint(Constraint(column({1, 2, 3, 4}), Linear(Var(xm)), column({1, 2, 3, 4})));
    const RawModel before(m);
    EXPECT_EQ(m.redirectConstraintsToAux({part(xm, 0, 2)}, aux), 0);
    ASSERT_EQ(m.constraints.size(), 4u);
    // Rows 0 and 1 now read aux[0] and aux[1]. Rows 2 and 3 stay on x and keep their storage
    // indices 2 and 3, with no shift for the elements that left.
    const Memory expected[] = {aux, aux, xm, xm};
    const std::uint64_t index[] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        const auto vars = m.constraints[i].form.variables();
        ASSERT_EQ(vars.size(), 1u) << i;
        EXPECT_EQ(vars[0].memory(), expected[i]) << i;
        EXPECT_EQ(vars[0].firstIndex(), index[i]) << i;
    }
    for (int k = 0; k < 10; ++k) {
        Point p = rawmodel_test::randomPoint({xm}, gen);
        carry(p, xm, {0, 1}, aux);
        expectSameMeaning(before, m, p, "partial");
    }
}

TEST_F(RawModelRewrites, TheKeptPartOfAVariableMovesOntoItsNewStorage) {
    // The new storage has room for exactly the kept elements x[2], x[3] and x[4].
    const Memory mx("x", 6), kept("x_used", 3);
    RawModel m;
    m.addConstraint(Constraint(-1.0, part(mx, 3, 4), 1.0));
    m.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, part(mx, 2, 5)));
    const RawModel before(m);
    EXPECT_EQ(m.removeUnusedVarParts(part(mx, 2, 5), kept), 0);
    ASSERT_EQ(m.constraints.size(), 1u);
    const auto vars = m.constraints[0].form.variables();
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].memory(), kept);
    // Positions are counted from the start of the kept part: x[3] becomes kept[3 - 2], that is
    // kept[1].
    EXPECT_EQ(vars[0].firstIndex(), 1u);
    EXPECT_EQ(m.pieces[0]->firstVar().memory(), kept);
    // Pieces are held through pointers, so a copied model could refer to the same piece objects.
    // This check fails if the rewrite changes such a shared piece instead of giving m its own.
    EXPECT_EQ(before.pieces[0]->firstVar().memory(), mx) << "the source's piece is not changed";
    for (int k = 0; k < 10; ++k) {
        Point p = rawmodel_test::randomPoint({mx}, gen);
        carry(p, mx, {2, 3, 4}, kept);
        expectSameMeaning(before, m, p, "kept part");
    }
}

TEST_F(RawModelRewrites, RenumberingMovesIndexPiecesAndConstraintsAndRefusesAMissingStorage) {
    const Memory y("y", 1), xNew("x", 4), yNew("y", 1);
    RawModel m;
    m.addConstraint(Constraint(0.0, Linear(Var(xm)), 1.0));
    m.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, Var(y)));
    m.setVarIndex(xm, 1);
    const RawModel before(m);
    // The map must name each storage the model uses; the second half of the test leaves one out.
    // The solver index moves with its storage, so xNew takes over the 1 of xm and a lookup of xm
    // gives -1 afterwards.
    EXPECT_EQ(m.renumberMemories({{xm, xNew}, {y, yNew}}), 0);
    EXPECT_EQ(m.memoryIndex(xNew), 1);
    EXPECT_EQ(m.memoryIndex(yNew), -1);
    EXPECT_EQ(m.memoryIndex(xm), -1);
    EXPECT_EQ(m.pieces[0]->firstVar().memory(), yNew);
    EXPECT_EQ(m.constraints[0].form.variables()[0].memory(), xNew);
    for (int k = 0; k < 5; ++k) {
        Point p = rawmodel_test::randomPoint({xm, y}, gen);
        p[xNew] = p[xm];
        p[yNew] = p[y];
        // This point has values for the new storages alone, so a use of xm or y left behind in m
        // would have no value to read.
        Point renamed{{xNew, p[xm]}, {yNew, p[y]}};
        EXPECT_NEAR(rawmodel_test::objectiveAt(m, renamed), rawmodel_test::objectiveAt(before, p), 1e-12);
        EXPECT_NEAR(rawmodel_test::violationAt(m, renamed), rawmodel_test::violationAt(before, p), 1e-12);
    }

    RawModel missing(before);
    try {
        // The map leaves out xm, which the constraint still uses. The rewrite has to throw rather
        // than keep the old storage, and the message text is part of what is checked.
        missing.renumberMemories({{y, yNew}});
        FAIL() << "no throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

TEST_F(RawModelRewrites, FormRewritesLeaveAnEmptyModelAloneAndKeepTheMeaningOfOthers) {
    RawModel empty;
    EXPECT_EQ(empty.toAvaForm(), 0);
    EXPECT_EQ(empty.toAxForm(), 0);
    EXPECT_EQ(text(empty), "");

    const Var X(xm, 2, 2);
    Linear form;
    // The term is 2 * A * X, with X the four elements of x seen as 2 by 2. The second constraint
    // reads row 0 of the same X, so the rewrites meet a matrix product and a plain selection on
    // shared elements.
    form.addTerm(kp::LinTerm(2.0, std::make_shared<trelm::DenseMat<double>>(2, 2, std::vector<double>{1, 2, 3, 4}),
                             X));
    RawModel m;
    m.addConstraint(Constraint(-1.0, std::move(form), 1.0));
    m.addConstraint(Constraint(0.0, Linear(X.rowAt(0)), 1.0));
    const RawModel before(m);
    // Both forms start from their own copy of m, so neither result depends on the other rewrite
    // having run.
    RawModel ava(m), ax(m);
    EXPECT_EQ(ava.toAvaForm(), 0);
    EXPECT_EQ(ax.toAxForm(), 0);
    for (int k = 0; k < 10; ++k) {
        const Point p = rawmodel_test::randomPoint({xm}, gen);
        expectSameMeaning(before, ava, p, "ava");
        expectSameMeaning(before, ax, p, "ax");
    }
}

TEST_F(RawModelRewrites, AnAuxiliaryMapMovesEveryCoveredUseOntoTheAuxiliaryStorage) {
    const Memory y("y", 1);
    // The map takes two elements of x and the one of y, three in all, which is the size given to
    // the auxiliary values below.
    const std::vector<Var> mapped = {part(xm, 0, 2), Var(y)};
    const kp::AuxVarMap map = kp::makeAuxVarMap(mapped);
    RawModel m;
    m.addConstraint(Constraint(-1.0, Linear(Var(xm)), 1.0));  // partly covered
    Linear sum;
    sum.addVarTerm(1.0, part(xm, 0, 1));
    sum.addVarTerm(2.0, Var(y));
    m.addConstraint(Constraint(0.0, std::move(sum), 2.0));  // covered
    m.addObjective(std::make_shared<BasicPFun>(kp::kSquareKind, part(xm, 0, 2)));
    m.addObjective(std::make_shared<BasicPFun>(kp::kAbsKind, part(xm, 2, 4)));
    const RawModel before(m);
    EXPECT_EQ(m.applyAuxVarMap(map), 0);
    // allVars() takes in pieces and constraints alike. Elements 2 and 3 of x are outside the map
    // and may stay on x, while y is mapped completely and must be gone.
    for (const Var& v : m.allVars()) {
        if (v.memory() == xm) {
            EXPECT_GE(v.firstIndex(), 2u) << "x[0:2] is used through the map only";
        }
        EXPECT_NE(v.memory(), y);
    }
    for (int k = 0; k < 10; ++k) {
        Point p = rawmodel_test::randomPoint({xm, y}, gen);
        // The auxiliary storage holds each source range at its mapped range.
        std::vector<double>& a = p[map.auxiliary];
        a.assign(3, 0.0);
        // In each pair the first ranges are positions in the model's storage and the second are
        // positions in the auxiliary one. Reading them from the map means the test does not assume
        // in which order x and y are packed.
        for (const auto& [memory, ranges] : map.ranges) {
            const std::vector<std::uint64_t> src = kp::expandRanges(ranges.first);
            const std::vector<std::uint64_t> dst = kp::expandRanges(ranges.second);
            ASSERT_EQ(src.size(), dst.size());
            for (std::size_t i = 0; i < src.size(); ++i) a[dst[i]] = p[memory][src[i]];
        }
        EXPECT_NEAR(rawmodel_test::objectiveAt(m, p), rawmodel_test::objectiveAt(before, p), 1e-9);
        // The comparison asks whether both models accept the point, not by how much they miss. It
        // therefore still holds if a rewritten row has a violation of another size.
        EXPECT_EQ(rawmodel_test::violationAt(m, p) == 0.0, rawmodel_test::violationAt(before, p) == 0.0);
    }
}

TEST_F(RawModelRewrites, FixedValuesMoveIntoTheBoundsAndAConflictIsReported) {
    RawModel m;
    Linear sum;
    sum.addVarTerm(1.0, part(xm, 0, 1));
    sum.addVarTerm(1.0, part(xm, 1, 2));
    // With x[1] fixed at 2, x[0] + x[1] <= 3 amounts to x[0] <= 1: the fixed part moves from the
    // form into the bound.
    m.addConstraint(Constraint(-1e30, std::move(sum), 3.0));
    // Row 1 of this constraint holds the fixed element alone, and 2 lies between -1 and 2.5, so
    // the row is met and causes no conflict.
    m.addConstraint(Constraint(column({-1, -1, -1, -1}), Linear(Var(xm)), column({2.5, 2.5, 2.5, 2.5})));
    const RawModel before(m);
    const kp::FixedIndexSets fixedElements{{xm, {1}}};
    const kp::FixedValueMap fixedValues{{xm, {{1, 2.0}}}};
    EXPECT_EQ(m.substituteFixedValues(fixedElements, fixedValues), 0);
    for (const Var& v : m.constraintVars()) {
        // Ranges are compared just for variables with a valid view; the others are skipped.
        if (v.hasValidView()) {
            EXPECT_FALSE(kp::rangesIntersectSet(v.ranges(), std::unordered_set<std::int32_t>{1}));
        }
    }
    for (int k = 0; k < 20; ++k) {
        Point p = rawmodel_test::randomPoint({xm}, gen);
        // The original model still reads x[1], so the point must carry the fixed value. With a
        // random one the two models would be asked different questions.
        p[xm][1] = 2.0;
        EXPECT_EQ(rawmodel_test::violationAt(m, p) == 0.0, rawmodel_test::violationAt(before, p) == 0.0);
        EXPECT_NEAR(rawmodel_test::violationAt(m, p), rawmodel_test::violationAt(before, p), 1e-12);
    }

    RawModel conflict;
    // The constraint demands x[1] = 1 while the fixed value is 2. The call answers 2 instead of 0,
    // even though the other constraint, on x[0], can be met.
    conflict.addConstraint(Constraint(1.0, part(xm, 1, 2), 1.0));
    conflict.addConstraint(Constraint(0.0, part(xm, 0, 1), 1.0));
    EXPECT_EQ(conflict.substituteFixedValues(fixedElements, fixedValues), 2);
}

TEST_F(RawModelRewrites, ARewriteHandsOnTheInfeasibilityItsNormalisationFinds) {
    const Memory mx("x", 6), kept("x_used", 3);
    RawModel m;
    m.addConstraint(Constraint(-1.0, part(mx, 3, 4), 1.0));
    // The lower bound 5 is above the upper bound 3, so no value of x[2] fits. Both constraints lie
    // inside the kept part and can be moved, so the 2 comes from these bounds and not from the
    // move.
    m.addConstraint(Constraint(5.0, part(mx, 2, 3), 3.0));
    EXPECT_EQ(m.removeUnusedVarParts(part(mx, 2, 5), kept), 2);
}

}  // namespace
