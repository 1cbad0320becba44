// Normalisation of the raw model: repeated zero equalities, contradictory
// and always-satisfied constraints, the constraint order, constant parts of
// pieces, zero pieces, cone projections, and determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/Predicates.h"
#include "Model/ZORV/ProximalLib/matrix/LogDet.h"
#include "Model/ZORV/ProximalLib/matrix/ProjectionToSM.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using kp::BasicPFun;
using kp::Constraint;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::text;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Terms are added in the order given; the tests rely on this to write the same equality with its
// terms swapped.
Linear formOf(std::vector<std::pair<double, Var>> terms) {
    Linear f;
    for (auto& [c, v] : terms) f.addVarTerm(c, v);
    return f;
}

// States that the form equals zero, the only kind of constraint that dedupZeroEqualities is
// expected to merge here.
Constraint zeroEq(std::vector<std::pair<double, Var>> terms) { return Constraint(formOf(std::move(terms)), 0, 0.0); }

// Gives one bound or parameter per element, in contrast to a scalar that applies to all of them.
kp::ValuePtr column(std::vector<double> v) { return kp::makeOneColMatrixValue(std::move(v)); }

// With default parameters the piece is h(x) itself; the tests then change scale, offset or
// coefficient one at a time in coef * h(scale * x - offset).
std::shared_ptr<BasicPFun> basic(int kind, const Var& x) { return std::make_shared<BasicPFun>(kind, x); }

// Supplies two scalar variables and one of three elements, which is what separates scalar from
// vector constraints below. GoogleTest builds a new fixture for each test, so nothing carries over
// between them.
class RawModelNormalize : public ::testing::Test {
protected:
    Var x{Memory("x", 1)};
    Var y{Memory("y", 1)};
    Var v{Memory("v", 3)};
};

// ---- repeated zero equalities ----

TEST_F(RawModelNormalize, RepeatedSingleZeroEqualitiesCollapseIntoOnePlainEquality) {
    RawModel m;
    m.addConstraint(zeroEq({{1.0, x}}));
    m.addConstraint(Constraint(0.0, v, 1.0));
    m.addConstraint(zeroEq({{1.0, x}}));
    m.addConstraint(zeroEq({{2.0, x}}));
    // x = 0, x = 0 and 2x = 0 all say the same, so three equalities become one.
    m.dedupZeroEqualities();
    ASSERT_EQ(m.constraints.size(), 2u);
    // The bounded constraint moves to the front because the merged equality is appended at the
    // end.
    EXPECT_EQ(text(m.constraints[0]), text(Constraint(0.0, v, 1.0)));
    const Constraint& kept = m.constraints[1];
    ASSERT_EQ(kept.form.terms.size(), 1u);
    // Any non-zero multiple of x = 0 has the same solutions, so the merged equality uses
    // coefficient 1 and drops the 2.
    EXPECT_EQ(kept.form.terms[0].coef, 1.0);
    EXPECT_TRUE(kept.form.terms[0].var == x);
    EXPECT_TRUE(kept.isEquality());
}

TEST_F(RawModelNormalize, ZeroEqualitiesWithoutRepeatsStayAsTheyAre) {
    RawModel m;
    m.addConstraint(zeroEq({{3.0, x}}));
    m.addConstraint(zeroEq({{1.0, y}}));
    // Comparing the text also covers the coefficient: 3x = 0 is not rescaled to x = 0 unless there
    // is a repeat to merge.
    const std::string before = text(m);
    m.dedupZeroEqualities();
    EXPECT_EQ(text(m), before);
}

TEST_F(RawModelNormalize, TwoTermZeroEqualitiesCollapseWhenTheirSortedPairsAgree) {
    RawModel m;
    m.addConstraint(zeroEq({{1.0, x}, {-1.0, y}}));
    m.addConstraint(zeroEq({{-1.0, y}, {1.0, x}}));
    m.addConstraint(zeroEq({{2.0, x}, {-2.0, y}}));
    m.dedupZeroEqualities();
    // The first two differ only in term order and match once their pairs are sorted. The third has
    // other coefficients, and although it is a multiple of them it is kept, since pairs are
    // compared as they are.
    ASSERT_EQ(m.constraints.size(), 2u);
    // x - y and 2x - 2y remain, each holding exactly where x == y.
    std::mt19937 gen(3);
    for (int k = 0; k < 5; ++k) {
        rawmodel_test::Point p = rawmodel_test::randomPoint(m.memorySet(), gen);
        // Copying the value makes x - y exactly zero, so the violation can be compared with 0.0
        // without a tolerance. Moving y by one afterwards must break both equalities.
        p[y.memory()] = p[x.memory()];
        EXPECT_EQ(rawmodel_test::violationAt(m, p), 0.0);
        p[y.memory()][0] += 1.0;
        EXPECT_GT(rawmodel_test::violationOf(m.constraints[0], p), 0.0);
        EXPECT_GT(rawmodel_test::violationOf(m.constraints[1], p), 0.0);
    }
}

// ---- constraint order ----

TEST_F(RawModelNormalize, TheOrderKeyRanksScalarPlainAndShortConstraintsFirst) {
    struct Case {
        const char* what;
        Constraint c;
        int key;
    };
    // The expected keys add up from two parts: -100 for a scalar plain constraint and -1 for a
    // single term, giving -101 when both hold and 0 when neither does. Smaller keys come first.
    const Case cases[] = {
        {"scalar plain, one term", Constraint(0.0, x, 1.0), -101},
        {"scalar plain, two terms", Constraint(0.0, formOf({{1.0, x}, {2.0, y}}), 1.0), -100},
        {"vector, one term", Constraint(0.0, v, 1.0), -1},
        {"vector, two terms", Constraint(0.0, formOf({{1.0, v}, {2.0, Var(Memory("w", 3))}}), 1.0), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(kp::constraintOrderKey(c.c), c.key) << c.what;
}

TEST_F(RawModelNormalize, PartitionsKeepTheOrderWithinBothGroups) {
    kp::ConstraintList list;
    // The lower bound i serves as a label for the insertion position; odd positions are scalar and
    // even ones are vectors.
    for (int i = 0; i < 6; ++i) list.emplace_back(double(i), i % 2 == 0 ? v : x, 10.0 + i);
    // Returns the position of the first constraint that is not scalar, here 3. The labels 1, 3, 5
    // and then 0, 2, 4 show that neither group is reordered, which a plain std::partition would
    // not guarantee.
    const auto mid = kp::partitionScalarConstraints(list.begin(), list.end());
    ASSERT_EQ(mid - list.begin(), 3);
    const int expected[] = {1, 3, 5, 0, 2, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i].lo->at(0, 0), expected[i]) << i;
}

// ---- pass 1 through normalizeRawModel ----

TEST_F(RawModelNormalize, AModelWithoutConstraintsAndPiecesIsLeftAsItIs) {
    RawModel m;
    // An empty model counts as feasible, and normalising it must not add a piece or a constraint.
    EXPECT_EQ(kp::normalizeRawModel(m), 0);
    EXPECT_EQ(text(m), "");
    EXPECT_EQ(m.constant, 0.0);
}

// One element with an empty interval is enough: no point satisfies the
// constraint then.
TEST_F(RawModelNormalize, AnyElementWithContradictoryBoundsMakesTheModelInfeasible) {
    struct Case {
        const char* what;
        std::vector<double> lo, hi;
        int status;
    };
    // Bounds are compared element by element, with a small tolerance: a lower bound of 1e-31 over
    // an upper bound of 0 passes, while 5 over 3 in a single element does not.
    const Case cases[] = {
        {"no element contradictory", {0, 0, 0}, {3, 1, 1}, 0},
        {"one element contradictory", {5, 0, 0}, {3, 1, 1}, 2},
        {"every element contradictory", {5, 5, 5}, {3, 3, 3}, 2},
        {"within the tolerance", {1e-31, 1e-31, 1e-31}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        RawModel m;
        m.addConstraint(Constraint(column(c.lo), Linear(v), column(c.hi)));
        // The piece x - 1 acts as a probe: its -1 moves into the constant as soon as the objective
        // passes run, so the constant shows whether normalisation stopped at the constraints.
        auto lin = basic(kp::kIdentityKind, x);
        lin->setOffsetValue(1.0);
        m.addObjective(lin);
        EXPECT_EQ(kp::normalizeRawModel(m), c.status) << c.what;
        // The objective passes run only on a feasible model.
        EXPECT_EQ(m.constant, c.status == 0 ? -1.0 : 0.0) << c.what;
    }
}

TEST_F(RawModelNormalize, AConstraintWithoutVariablesIsDroppedOnlyWhenItHolds) {
    struct Case {
        const char* what;
        double lo, hi;
        int status;
    };
    // A form without terms has the value 0, so the constraint holds exactly when 0 lies between
    // the bounds, up to the tolerance that lets 1e-31 pass as a lower bound.
    const Case cases[] = {
        {"0 inside the bounds", -1.0, 2.0, 0},
        {"0 on the bound within the tolerance", 1e-31, 3.0, 0},
        {"0 below the bounds", 1.0, 2.0, 2},
        {"0 above the bounds", -3.0, -1.0, 2},
    };
    for (const Case& c : cases) {
        RawModel m;
        m.addConstraint(Constraint(0.0, x, 1.0));
        m.addConstraint(Constraint(kp::makeScalarValue(c.lo), Linear(), kp::makeScalarValue(c.hi)));
        EXPECT_EQ(kp::normalizeRawModel(m), c.status) << c.what;
        if (c.status == 0) {
            // Only the constraint on x is left. The count is checked for feasible cases alone,
            // because an infeasible model is given up part way.
            EXPECT_EQ(m.constraints.size(), 1u) << c.what;
        }
    }
}

TEST_F(RawModelNormalize, UnboundedConstraintsAreRemovedAsAlwaysSatisfied) {
    RawModel m;
    // A finite bound of size 1e30 counts as no bound, just like a true infinity. For the vector
    // constraint every element is unbounded on both sides.
    m.addConstraint(Constraint(-1e30, x, 1e30));
    m.addConstraint(Constraint(column({-kInf, -kInf, -kInf}), Linear(v), column({kInf, kInf, kInf})));
    m.addConstraint(Constraint(0.0, y, 1.0));
    EXPECT_EQ(kp::normalizeRawModel(m), 0);
    ASSERT_EQ(m.constraints.size(), 1u);
    EXPECT_EQ(text(m.constraints[0]), text(Constraint(0.0, y, 1.0)));
}

TEST_F(RawModelNormalize, AfterNormalisationScalarPlainAndShortConstraintsComeFirst) {
    const Var w(Memory("w", 3));
    RawModel m;
    // The number behind each constraint is its order key; they are inserted roughly in reverse so
    // that sorting has to move them.
    m.addConstraint(Constraint(0.0, formOf({{1.0, v}, {2.0, w}}), 1.0));   // 0
    m.addConstraint(Constraint(0.0, v, 1.0));                              // -1
    m.addConstraint(Constraint(0.0, formOf({{1.0, x}, {2.0, y}}), 1.0));   // -100
    m.addConstraint(Constraint(0.0, x, 4.0));                              // -101
    m.addConstraint(Constraint(-1.0, w, 1.0));                             // -1
    m.addConstraint(Constraint(1.0, y, 4.0));                              // -101
    ASSERT_EQ(kp::normalizeRawModel(m), 0);
    ASSERT_EQ(m.constraints.size(), 6u);
    const int keys[] = {-101, -101, -100, -1, -1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kp::constraintOrderKey(m.constraints[i]), keys[i]) << i;
    // Equal keys keep their insertion order.
    EXPECT_EQ(m.constraints[0].hi->at(0, 0), 4.0);
    // Both constraints with key -101 have the upper bound 4, so it is the lower bound that tells
    // them apart: 1 belongs to the constraint on y, which was added second.
    EXPECT_EQ(m.constraints[1].lo->at(0, 0), 1.0);
    // The constraint on v was added before the one on w, and both have key -1.
    EXPECT_TRUE(m.constraints[3].form.terms[0].var == v);
}

TEST_F(RawModelNormalize, EqualConstraintsInAnyInsertionOrderNormaliseToTheSameModel) {
    const Var w(Memory("w", 3));
    // Swapping exchanges separate objects with equal content, so the two builds describe the same
    // model. An order that depended on object identity or address could show up as a different
    // text.
    const auto build = [&](bool swapped) {
        std::vector<Constraint> equalPair = {Constraint(0.0, formOf({{1.0, v}, {2.0, w}}), 1.0),
                                             Constraint(0.0, formOf({{1.0, v}, {2.0, w}}), 1.0)};
        std::vector<Constraint> sameKey = {Constraint(0.0, x, 1.0), Constraint(0.0, x, 1.0)};
        if (swapped) std::swap(equalPair[0], equalPair[1]), std::swap(sameKey[0], sameKey[1]);
        RawModel m;
        m.addConstraint(equalPair[0]);
        m.addConstraint(sameKey[0]);
        // Together with 2y = 0 below, this makes the merging of zero equalities part of the run,
        // as the repeated zero pieces do for the objective.
        m.addConstraint(zeroEq({{1.0, y}}));
        m.addConstraint(equalPair[1]);
        m.addConstraint(zeroEq({{2.0, y}}));
        m.addConstraint(sameKey[1]);
        m.addObjective(basic(kp::kZeroKind, x));
        m.addObjective(basic(kp::kAbsKind, v));
        m.addObjective(basic(kp::kZeroKind, y));
        m.addObjective(basic(kp::kZeroKind, x));
        EXPECT_EQ(kp::normalizeRawModel(m), 0);
        return text(m);
    };
    const std::string first = build(false);
    EXPECT_EQ(first, build(true));
    // Repeating the first build catches a result that varies from run to run even with the same
    // insertion order.
    EXPECT_EQ(first, build(false));
}

// ---- objective passes ----

TEST_F(RawModelNormalize, AnIdentityPieceGivesItsOffsetToTheObjectiveConstant) {
    RawModel m;
    auto f = basic(kp::kIdentityKind, x);
    f->setCoefValue(2.0);
    f->setOffsetValue(3.0);
    m.addObjective(f);
    std::mt19937 gen(11);
    // Drawn before normalising, so that both objective values are taken at the same point.
    const rawmodel_test::Point p = rawmodel_test::randomPoint(m.memorySet(), gen);
    const double before = rawmodel_test::objectiveAt(m, p);
    ASSERT_EQ(kp::normalizeRawModel(m), 0);
    // The piece is 2 * (x - 3) = 2x - 6, so -6 goes to the constant and 2x remains.
    EXPECT_DOUBLE_EQ(m.constant, -6.0);
    ASSERT_EQ(m.pieces.size(), 1u);
    const auto* g = dynamic_cast<const BasicPFun*>(m.pieces[0].get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->offset->at(0, 0), 0.0);
    EXPECT_NE(m.pieces[0].get(), f.get()) << "the shared piece is replaced, not changed";
    // The caller's piece keeps its offset of 3; another model that shares it would otherwise lose
    // 6 from its objective value without getting the constant.
    EXPECT_EQ(f->offset->at(0, 0), 3.0);
    EXPECT_NEAR(rawmodel_test::objectiveAt(m, p), before, 1e-12);
    EXPECT_NEAR(before, 2.0 * p.at(x.memory())[0] - 6.0, 1e-12);
    // Evaluated through a clone, to show that the cleared offset is carried along when the piece
    // is copied.
    EXPECT_NEAR(m.pieces[0]->clone()->valueOp()(p.at(x.memory()).data()), 2.0 * p.at(x.memory())[0], 1e-12);
}

TEST_F(RawModelNormalize, AScalarPieceWithoutScaleMovesItsValueIntoTheConstant) {
    RawModel m;
    auto f = basic(kp::kSquareKind, x);
    f->setOffsetValue(3.0);
    f->scale = nullptr;  // h(-b) = (0 - 3)^2 / 2 whatever x is
    m.addObjective(f);
    auto g = basic(kp::kAbsKind, y);
    // A null coefficient makes the whole piece vanish, whereas a null scale only removes its
    // dependence on y.
    g->coef = nullptr;  // no weight: nothing
    m.addObjective(g);
    ASSERT_EQ(kp::normalizeRawModel(m), 0);
    EXPECT_DOUBLE_EQ(m.constant, 4.5);
    // Both pieces stay as zero pieces instead of being deleted, so x and y still appear in the
    // objective.
    ASSERT_EQ(m.pieces.size(), 2u);
    for (const auto& p : m.pieces) {
        const auto* b = dynamic_cast<const BasicPFun*>(p.get());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->kind, kp::kZeroKind);
    }
}

TEST_F(RawModelNormalize, ZeroPiecesCollapseToOneAndVanishBesideARealPiece) {
    RawModel m;
    m.addObjective(basic(kp::kZeroKind, x));
    // This piece has an ordinary kind and is zero only through its scale, so checking for
    // kZeroKind alone would miss it.
    auto flat = basic(kp::kAbsKind, x);
    flat->setScaleValue(0.0);  // |0 * x - 0| is zero
    m.addObjective(flat);
    m.addObjective(basic(kp::kZeroKind, y));
    m.addObjective(basic(kp::kSquareKind, y));
    ASSERT_EQ(kp::normalizeRawModel(m), 0);
    // One of the two zero pieces on x is kept because x has no other piece. The zero piece on y
    // goes, since the square already covers y.
    ASSERT_EQ(m.pieces.size(), 2u);
    int zeroOnX = 0, squareOnY = 0;
    for (const auto& p : m.pieces) {
        const auto* b = dynamic_cast<const BasicPFun*>(p.get());
        ASSERT_NE(b, nullptr);
        // The comparison yields a bool that counts as 0 or 1, so the sum is the number of matching
        // pieces.
        zeroOnX += b->kind == kp::kZeroKind && b->firstVar() == x;
        squareOnY += b->kind == kp::kSquareKind && b->firstVar() == y;
    }
    EXPECT_EQ(zeroOnX, 1);
    EXPECT_EQ(squareOnY, 1);
}

TEST_F(RawModelNormalize, RepeatedPSDProjectionsCollapseAndALogDetMakesThemRedundant) {
    const Var X(Memory("X", 4), 2, 2);
    const Var Y(Memory("Y", 4), 2, 2);
    RawModel m;
    // The flag selects the cone: true is the positive semi-definite projection and false the
    // negative one, as the predicates below confirm.
    m.addObjective(std::make_shared<kp::ProjectionToSM>(true, X));
    m.addObjective(basic(kp::kAbsKind, v));
    m.addObjective(std::make_shared<kp::ProjectionToSM>(true, X));
    // log det is finite only for positive definite matrices, so it already enforces the positive
    // projection on Y, wherever that one stands in the list.
    m.addObjective(std::make_shared<kp::LogDet>(1.0, Y));
    m.addObjective(std::make_shared<kp::ProjectionToSM>(true, Y));
    m.addObjective(std::make_shared<kp::ProjectionToSM>(false, Y));
    ASSERT_EQ(kp::normalizeRawModel(m), 0);
    int psdOnX = 0, psdOnY = 0, logDet = 0, nsd = 0;
    for (const auto& p : m.pieces) {
        psdOnX += kp::isPSDProjection(*p) && p->firstVar() == X;
        psdOnY += kp::isPSDProjection(*p) && p->firstVar() == Y;
        logDet += dynamic_cast<const kp::LogDet*>(p.get()) != nullptr;
        nsd += kp::isNSDProjection(*p);
    }
    EXPECT_EQ(psdOnX, 1);
    EXPECT_EQ(psdOnY, 0);
    EXPECT_EQ(logDet, 1);
    EXPECT_EQ(nsd, 1) << "no kind forces negative semi-definiteness, so NSD projections stay";
    // The kept projection on X is appended at the end, although it was the first piece added.
    EXPECT_TRUE(kp::isPSDProjection(*m.pieces.back()));
    EXPECT_TRUE(m.pieces.back()->firstVar() == X);
}

TEST_F(RawModelNormalize, TheObjectiveKeepsItsValueAtRandomPoints) {
    RawModel m;
    // The offsets give -1 * 1 + 2 * 2 - 0.5 * 3 = 1.5 for the constant.
    auto lin = basic(kp::kIdentityKind, v);
    lin->setCoef(column({1.0, -2.0, 0.5}));
    lin->setOffset(column({1.0, 2.0, 3.0}));
    m.addObjective(lin);
    // This offset cannot be split off, because the square is not linear in it; the piece must stay
    // as it is.
    auto sq = basic(kp::kSquareKind, x);
    sq->setOffsetValue(1.5);
    m.addObjective(sq);
    // Without a scale this is |0 + 4| = 4 for any y.
    auto constantPiece = basic(kp::kAbsKind, y);
    constantPiece->setOffsetValue(-4.0);
    constantPiece->scale = nullptr;
    m.addObjective(constantPiece);
    m.addObjective(basic(kp::kZeroKind, y));
    // Starts from a non-zero constant to make sure the passes add to it: 0.25 + 1.5 + 4 = 5.75.
    m.constant = 0.25;
    const RawModel before(m);
    ASSERT_EQ(kp::normalizeRawModel(m), 0);
    std::mt19937 gen(5);
    for (int k = 0; k < 10; ++k) {
        // Points are drawn over the variables of the model before normalising, so both objectives
        // can be evaluated at them.
        const rawmodel_test::Point p = rawmodel_test::randomPoint(before.memorySet(), gen);
        EXPECT_NEAR(rawmodel_test::objectiveAt(m, p), rawmodel_test::objectiveAt(before, p), 1e-12);
    }
}

}  // namespace
