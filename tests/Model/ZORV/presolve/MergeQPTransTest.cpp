// The quadratic model of a piece and the step that joins square pieces per
// block: the model 0.5 x'Px + q'x + constant is checked against the piece's
// own value operator, the merged objective against the original one.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/SolveDriver.h"
#include "Model/ZORV/SolveInput.h"
#include "Model/ZORV/presolve/MergeConstrTrans.h"
#include "Model/ZORV/presolve/MergeQPTrans.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "Model/ZORV/rawmodel/QuadraticForm.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/BipartiteModels.h"
#include "tests/Model/ZORV/rawmodel/RandomRawModels.h"

namespace {

using kp::BasicPFun;
using kp::Memory;
using kp::ProximalFunctionPtr;
using kp::QuadParts;
using kp::QuadPFun;
using kp::RawModel;
using kp::Var;
using rawmodel_test::basicPiece;
using rawmodel_test::columnValue;
using rawmodel_test::denseValue;
using rawmodel_test::viewOf;

// Sums over the full matrix, so a symmetric off-diagonal pair is counted twice and then halved: P
// = {2, 1; 1, 3} at x = (1, 1) gives 0.5 * (2 + 1 + 1 + 3) = 3.5. An empty q stands for no linear
// part; P must not be null.
double modelValue(const QuadParts& m, const std::vector<double>& x) {
    double v = m.constant;
    for (std::size_t i = 0; i < x.size(); ++i) {
        for (std::size_t j = 0; j < x.size(); ++j)
            v += 0.5 * x[i] * m.P->at(static_cast<int>(i), static_cast<int>(j)) * x[j];
        if (!m.q.empty()) v += m.q[i] * x[i];
    }
    return v;
}

// Walks the rows and reads at(i, i), so P needs at least as many columns as rows.
std::vector<double> diagonalOf(const trelm::Matrix& P) {
    std::vector<double> d;
    for (int i = 0; i < P.rows; ++i) d.push_back(P.at(i, i));
    return d;
}

// The comparison with zero is exact: the merges are expected to leave off-diagonal entries
// untouched, not merely small.
bool isDiagonal(const trelm::Matrix& P) {
    for (int i = 0; i < P.rows; ++i)
        for (int j = 0; j < P.cols; ++j)
            if (i != j && P.at(i, j) != 0.0) return false;
    return true;
}

// make receives the block, so each case picks its own view, either the whole block or part of it.
struct QuadraticCase {
    const char* name;
    std::function<ProximalFunctionPtr(const Memory&)> make;
};

}  // namespace

// The model must reproduce the function wherever it has one: random points,
// the piece's own value operator as the reference.
TEST(QuadraticForm, TheModelOfAQuadraticOrAffinePieceHasThePiecesValueEverywhere) {
    const QuadraticCase cases[] = {
        {"scalar square",
         [](const Memory& m) {
             // The arguments after the view are a, b, c and the weight of weight * 0.5 * c * (a x
             // - b)^2. Here that gives P = 3 * 2 * 1.5^2 = 13.5, q = 4.5 and constant 0.75, on the
             // single element 1 of the block.
             return basicPiece(kp::kSquareKind, viewOf(m, 1, 2), kp::makeScalarValue(1.5), kp::makeScalarValue(-0.5),
                               kp::makeScalarValue(2.0), 3.0);
         }},
        {"vector square, constant a",
         [](const Memory& m) {
             return basicPiece(kp::kSquareKind, Var(m), kp::makeScalarValue(2.0), columnValue({1, -2, 3}),
                               columnValue({0.5, 1, 2}), 0.5);
         }},
        {"vector square, defaults",
         [](const Memory& m) { return basicPiece(kp::kSquareKind, Var(m), nullptr, nullptr, nullptr); }},
        {"vector identity",
         [](const Memory& m) {
             // An identity piece is weight * c * (a x - b) summed over the elements, so P is zero,
             // q is (4, 4, -6) and the constant is -2 * (1 + 1 + 6) = -16.
             return basicPiece(kp::kIdentityKind, Var(m), columnValue({1, 2, -1}), columnValue({0.5, 1, 2}),
                               columnValue({2, 1, 3}), 2.0);
         }},
        {"scalar identity",
         [](const Memory& m) {
             return basicPiece(kp::kIdentityKind, viewOf(m, 0, 1), kp::makeScalarValue(-3.0), kp::makeScalarValue(2.0),
                               kp::makeScalarValue(1.0), 1.5);
         }},
        {"weighted quadratic",
         [](const Memory& m) {
             // Off-diagonal entries make sure the matrix is carried over in full and not just its
             // diagonal; the weight 2.5 has to reach both matrix and linear part.
             return std::make_shared<QuadPFun>(2.5, denseValue(3, 3, {2, 1, 0, 1, 3, 1, 0, 1, 4}),
                                               denseValue(1, 3, {1, -1, 2}), std::vector<Var>{Var(m)});
         }},
        {"quadratic without q",
         [](const Memory& m) {
             // Built without a linear term on elements 1 and 2, so the model must have the size of
             // the view, 2, and not that of the block, 3.
             return std::make_shared<QuadPFun>(1.0, denseValue(2, 2, {1, 0.5, 0.5, 2}),
                                               std::vector<Var>{viewOf(m, 1, 3)});
         }},
    };
    std::mt19937 gen(11);
    for (const QuadraticCase& c : cases) {
        const Memory m("x", 3);
        ProximalFunctionPtr f = c.make(m);
        const QuadParts parts = kp::quadraticForm(*f);
        // ASSERT, because the lines below dereference P, and a null P means the piece has no
        // model.
        ASSERT_TRUE(parts.P) << c.name;
        const int n = kp::varElementCount(*f);
        ASSERT_EQ(parts.P->rows, n) << c.name;
        for (int k = 0; k < 5; ++k) {
            const rawmodel_test::Point p = rawmodel_test::randomPoint({m}, gen);
            std::vector<double> x;
            // The random point covers the whole block; gatherValues picks out the elements of the
            // view in its own order, which is the order P and q are indexed in. Assigning inside
            // the loop is enough because each case has exactly one variable.
            for (const Var& v : f->vars) x = v.gatherValues(p.at(m));
            EXPECT_NEAR(modelValue(parts, x), rawmodel_test::pieceValue(*f, p), 1e-12) << c.name;
        }
    }
}

TEST(QuadraticForm, AQuadraticFunctionGivesACopyOfItsWeightedMatrixAndDropsAZeroLinearPart) {
    const Var x(Memory("x", 2));
    // The weight is multiplied into the model, 2 * 1 on the diagonal and in q, so the model's
    // reader needs no separate factor.
    const QuadPFun weighted(2.0, denseValue(2, 2, {1, 0, 0, 1}), denseValue(1, 2, {1, 1}), {x});
    const QuadParts w = kp::quadraticForm(weighted);
    EXPECT_EQ(diagonalOf(*w.P), (std::vector<double>{2, 2}));
    EXPECT_TRUE(isDiagonal(*w.P));
    EXPECT_EQ(w.q, (std::vector<double>{2, 2}));
    EXPECT_EQ(w.constant, 0.0);
    // The scaling must happen on a copy: the function shares its matrix through a pointer, and
    // scaling in place would change its value and apply the weight again on the next call.
    EXPECT_EQ(weighted.Q->at(0, 0), 1.0) << "the function's own matrix is not scaled";

    // With weight 1 there is nothing to scale, yet the result must still be a separate matrix, so
    // that whoever adds to P does not alter the function.
    const QuadPFun plain(1.0, denseValue(2, 2, {1, 0, 0, 1}), denseValue(1, 2, {0, 0}), {x});
    const QuadParts p = kp::quadraticForm(plain);
    EXPECT_NE(p.P.get(), plain.Q.get()) << "a copy, not the shared matrix";
    EXPECT_EQ(diagonalOf(*p.P), (std::vector<double>{1, 1}));
    EXPECT_TRUE(p.q.empty()) << "an all-zero q gives no linear part";

    // A missing matrix still gives a model: P is a zero matrix of the variable's size, because a
    // null P is kept for pieces without a model.
    const QuadParts none = kp::quadraticForm(QuadPFun(1.0, nullptr, {x}));
    ASSERT_TRUE(none.P);
    EXPECT_EQ(none.P->rows, 2);
    EXPECT_TRUE(none.P->isZero());
}

TEST(QuadraticForm, AOneElementSquareCarriesItsWeightIntoEveryPart) {
    const Var x(Memory("x", 1));
    // Written out, 3 * 0.5 * 2 * (x - 1)^2 = 3x^2 - 6x + 3. The 0.5 in the model's definition
    // makes P = 6, not 3.
    const auto f = basicPiece(kp::kSquareKind, x, kp::makeScalarValue(1.0), kp::makeScalarValue(1.0),
                              kp::makeScalarValue(2.0), 3.0);
    const QuadParts m = kp::quadraticForm(*f);
    ASSERT_EQ(m.P->rows, 1);
    EXPECT_EQ(m.P->at(0, 0), 6.0);
    EXPECT_EQ(m.q, (std::vector<double>{-6.0}));
    EXPECT_EQ(m.constant, 3.0);
}

TEST(QuadraticForm, AConstantScaleStandsForEveryElement) {
    // The scalar a = 2 meets vector b and c and has to be spread over the three elements; the last
    // one gives P = 4 * 2 = 8 and q = -2 * 3 * 2 = -12.
    const auto f = basicPiece(kp::kSquareKind, Var(Memory("x", 3)), kp::makeScalarValue(2.0), columnValue({1, 2, 3}),
                              columnValue({1, 0.5, 2}));
    const QuadParts m = kp::quadraticForm(*f);
    EXPECT_TRUE(isDiagonal(*m.P));
    EXPECT_EQ(diagonalOf(*m.P), (std::vector<double>{4, 2, 8}));                // a^2 c
    EXPECT_EQ(m.q, (std::vector<double>{-2, -2, -12}));                         // -a b c
    // The sum is 0.5 * (1 + 2 + 18) = 10.5; the scale a has no part in it.
    EXPECT_DOUBLE_EQ(m.constant, 0.5 * (1 * 1 * 1 + 2 * 2 * 0.5 + 3 * 3 * 2));  // 0.5 b^2 c
}

// Tells apart two outcomes: a zero model of the right size for a piece on one variable, and a null
// P when there is no variable or more than one. For the absolute value a zero model does not mean
// a zero function, so a caller has to look at the piece's kind before using it.
TEST(QuadraticForm, PiecesWithoutAQuadraticModelGiveTheZeroModelOrNone) {
    const Memory m("x", 4), other("y", 1);
    struct Case {
        const char* name;
        ProximalFunctionPtr f;
        int size;  // 0: no model (P null)
    };
    auto twoVars = basicPiece(kp::kSquareKind, viewOf(m, 0, 1), nullptr, nullptr, nullptr);
    twoVars->vars.push_back(Var(other));
    auto matrixView = basicPiece(kp::kAbsKind, viewOf(m, 0, 1), nullptr, nullptr, nullptr);
    // Replaces the one-element view with a 2 by 2 view on the same block. The model's size is the
    // element count 4, not the row count 2.
    matrixView->vars = {Var(m, 2, 2)};
    // The structurally zero pieces have coefficient 0 and a nonzero offset, so an offset that
    // leaked into q or the constant would be caught by the checks below.
    const Case cases[] = {
        {"absolute value on one element", basicPiece(kp::kAbsKind, viewOf(m, 0, 1), nullptr, nullptr, nullptr), 1},
        {"absolute value on three elements", basicPiece(kp::kAbsKind, viewOf(m, 0, 3), nullptr, nullptr, nullptr), 3},
        {"structurally zero square",
         basicPiece(kp::kSquareKind, viewOf(m, 0, 3), nullptr, columnValue({1, 2, 3}), kp::makeScalarValue(0.0)), 3},
        {"structurally zero identity",
         basicPiece(kp::kIdentityKind, viewOf(m, 0, 1), nullptr, kp::makeScalarValue(4.0), kp::makeScalarValue(0.0)),
         1},
        {"matrix view: every element counts", matrixView, 4},
        {"no variable", std::make_shared<BasicPFun>(kp::kSquareKind), 0},
        {"two variables", twoVars, 0},
    };
    for (const Case& c : cases) {
        const QuadParts q = kp::quadraticForm(*c.f);
        EXPECT_TRUE(q.q.empty()) << c.name;
        EXPECT_EQ(q.constant, 0.0) << c.name;
        if (c.size == 0) {
            EXPECT_FALSE(q.P) << c.name;
            // P is null in these cases, so the size checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(q.P) << c.name;
        EXPECT_EQ(q.P->rows, c.size) << c.name;
        EXPECT_EQ(q.P->cols, c.size) << c.name;
        EXPECT_TRUE(q.P->isZero()) << c.name;
    }
}

TEST(MergeQPTrans, TwoSquaresOnOneScalarBecomeOneQuadraticAndTheirConstantsMove) {
    const Memory x("x", 1);
    RawModel model;
    model.constant = 1.0;
    // Each piece is 0.5 * (x - b)^2. For b = 1 and b = 2 the sum is x^2 - 3x + 2.5, hence the
    // expected Q = 2, q = -3 and the 2.5 added to the model's constant.
    const auto square = [&](double b) {
        return basicPiece(kp::kSquareKind, Var(x), kp::makeScalarValue(1.0), kp::makeScalarValue(b),
                          kp::makeScalarValue(1.0));
    };
    model.addObjective(square(1.0));
    model.addObjective(square(2.0));
    SolverParams params;
    kp::MergeQPTrans step;
    EXPECT_EQ(kp::squarePiecesOn(model, x).size(), 2u);
    ASSERT_EQ(step.run(model, params), 0);
    ASSERT_TRUE(step.applied);
    ASSERT_EQ(model.pieces.size(), 1u);
    const auto* merged = dynamic_cast<const QuadPFun*>(model.pieces[0].get());
    ASSERT_NE(merged, nullptr);
    // The pieces' own weights are already inside Q and q, so the merged function must carry weight
    // 1.
    EXPECT_EQ(merged->weight, 1.0);
    EXPECT_EQ(merged->Q->at(0, 0), 2.0);
    ASSERT_TRUE(merged->q);
    EXPECT_EQ(merged->q->at(0, 0), -3.0);
    EXPECT_DOUBLE_EQ(model.constant, 1.0 + 2.5);
    // The merged function is a QuadPFun and no longer a basic square piece, so the step finds no
    // pair on x a second time.
    EXPECT_FALSE(step.check(model, params));
}

TEST(MergeQPTrans, OverlappingSquaresAddTheirContributionsOnTheSharedElement) {
    const Memory x("x", 3);
    RawModel model;
    // Covers elements 0 and 1 with a = (1, 2), b = (1, 1), c = (1, 1); the next piece covers
    // elements 1 and 2 with a = (3, 1), b = (0, 2), c = (2, 1). Element 1 is the shared one.
    model.addObjective(
        basicPiece(kp::kSquareKind, viewOf(x, 0, 2), columnValue({1, 2}), columnValue({1, 1}), columnValue({1, 1})));
    model.addObjective(
        basicPiece(kp::kSquareKind, viewOf(x, 1, 3), columnValue({3, 1}), columnValue({0, 2}), columnValue({2, 1})));
    const RawModel before(model);
    SolverParams params;
    ASSERT_EQ(kp::makeMergeQPTrans()->run(model, params), 0);
    ASSERT_EQ(model.pieces.size(), 1u);
    const auto* merged = dynamic_cast<const QuadPFun*>(model.pieces[0].get());
    ASSERT_NE(merged, nullptr);
    ASSERT_EQ(merged->vars.size(), 1u);
    // Neither view covers the block, but their union does, so the merged variable is the whole of
    // x.
    EXPECT_EQ(merged->vars[0], Var(x));
    // Overlap adds up on the diagonal; two squares sharing an element must not create a coupling
    // between different elements.
    EXPECT_TRUE(isDiagonal(*merged->Q));
    // c a^2 per element: (1, 4) and (18, 1) added at element 1.
    EXPECT_EQ(diagonalOf(*merged->Q), (std::vector<double>{1, 4 + 18, 1}));
    // -c a b: (-1, -2) and (0, -2).
    EXPECT_EQ(merged->q->at(0, 0), -1.0);
    // Element 1 gets -2 from the first piece and 0 from the second, whose offset there is 0.
    EXPECT_EQ(merged->q->at(0, 1), -2.0);
    EXPECT_EQ(merged->q->at(0, 2), -2.0);
    EXPECT_DOUBLE_EQ(model.constant, 0.5 * (1 + 1) + 0.5 * (0 + 4));
    std::mt19937 gen(2);
    for (int k = 0; k < 5; ++k) {
        const rawmodel_test::Point p = rawmodel_test::randomPoint({x}, gen);
        EXPECT_NEAR(rawmodel_test::objectiveAt(model, p), rawmodel_test::objectiveAt(before, p), 1e-12);
    }
}

TEST(MergeQPTrans, AStructurallyZeroSquareAddsOnlyItsElements) {
    const Memory x("x", 3);
    RawModel model;
    model.addObjective(basicPiece(kp::kSquareKind, viewOf(x, 0, 1), kp::makeScalarValue(2.0), kp::makeScalarValue(1.0),
                                  kp::makeScalarValue(1.0)));
    // Coefficient 0 removes this piece's value, offsets 5 and 6 included. Its elements 1 and 2
    // must still be part of the merged variable, with zero rows in Q, or they would drop out of
    // the objective's view.
    model.addObjective(
        basicPiece(kp::kSquareKind, viewOf(x, 1, 3), nullptr, columnValue({5, 6}), kp::makeScalarValue(0.0)));
    SolverParams params;
    ASSERT_EQ(kp::makeMergeQPTrans()->run(model, params), 0);
    ASSERT_EQ(model.pieces.size(), 1u);
    const auto* merged = dynamic_cast<const QuadPFun*>(model.pieces[0].get());
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->vars[0], Var(x));
    EXPECT_EQ(diagonalOf(*merged->Q), (std::vector<double>{4, 0, 0}));
    EXPECT_TRUE(isDiagonal(*merged->Q));
    // The first piece alone sets the numbers: 0.5 * (2 x0 - 1)^2 gives Q = 4, q = -2 and constant
    // 0.5.
    EXPECT_EQ(merged->q->at(0, 0), -2.0);
    EXPECT_EQ(merged->q->at(0, 1), 0.0);
    EXPECT_EQ(merged->q->at(0, 2), 0.0);
    EXPECT_DOUBLE_EQ(model.constant, 0.5) << "the zero piece's b does not count";
}

TEST(MergeQPTrans, OneSquarePerBlockIsNoWorkButApplyStillMovesThemToTheEndByBlock) {
    const Memory x("x", 2), y("y", 2);
    RawModel model;
    const ProximalFunctionPtr onY = basicPiece(kp::kSquareKind, Var(y), nullptr, nullptr, nullptr);
    const ProximalFunctionPtr abs = basicPiece(kp::kAbsKind, Var(x), nullptr, nullptr, nullptr);
    const ProximalFunctionPtr onX = basicPiece(kp::kSquareKind, Var(x), nullptr, nullptr, nullptr);
    const ProximalFunctionPtr quad =
        std::make_shared<QuadPFun>(1.0, denseValue(2, 2, {1, 0, 0, 1}), std::vector<Var>{Var(y)});
    // Inserted with squares and other pieces mixed, so the result shows both effects of apply:
    // pieces that are not basic squares keep their relative order in front, and the squares follow
    // sorted by block.
    for (const ProximalFunctionPtr& p : {onY, abs, onX, quad}) model.addObjective(p);
    SolverParams params;
    kp::MergeQPTrans step;
    // Block y carries a square and a QuadPFun, but the latter does not count as a square piece, so
    // there is no pair to join on either block.
    EXPECT_FALSE(step.check(model, params));
    EXPECT_EQ(kp::squarePiecesOn(model, x), (kp::PieceList{onX}));
    ASSERT_EQ(step.apply(model, params), 0);
    EXPECT_EQ(model.pieces, (kp::PieceList{abs, quad, onX, onY})) << "x was made before y, so it sorts first";
    EXPECT_EQ(model.constant, 0.0);

    // A model without pieces must be handled as well and simply gives no work.
    RawModel empty;
    EXPECT_FALSE(step.check(empty, params));
}

// Round trip on random models: the merged objective has the original's
// value at every point, and the post-solve hands the point back unchanged.
TEST(MergeQPTransRoundTrip, RandomModelsKeepTheirObjectiveAndFeasibleSet) {
    SolverParams params;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        rawmodel_test::RandomRawModel r(seed, 4);
        const RawModel before(r.model);
        // A reference, so run rewrites the model inside r; before holds the state needed for the
        // comparisons.
        RawModel& model = r.model;
        const auto step = kp::makeMergeQPTrans();
        ASSERT_EQ(step->run(model, params), 0);
        ASSERT_TRUE(step->applied) << "x carries three square pieces";
        EXPECT_FALSE(step->check(model, params));
        EXPECT_LT(model.pieces.size(), before.pieces.size());
        // Equal counts are asserted first because the loop below indexes both lists with one
        // counter. The constraints must come through in the same order, which keeps the feasible
        // set unchanged.
        ASSERT_EQ(model.constraints.size(), before.constraints.size());
        for (std::size_t i = 0; i < model.constraints.size(); ++i)
            EXPECT_EQ(model.constraints[i], before.constraints[i]);

        const std::set<Memory> blocks{r.x, r.y, r.z};
        kp::KPSolution s = rawmodel_test::solutionOf(r.known, kp::SOLVE_OPT_SUCCESS);
        step->postsolve(s);
        const rawmodel_test::Point recovered = rawmodel_test::pointOf(s, blocks);
        // The merge adds no variable, so postsolve has no value to compute and the point must
        // match exactly, not within a tolerance.
        EXPECT_EQ(recovered, r.known);
        EXPECT_NEAR(rawmodel_test::violationAt(before, recovered), 0.0, 1e-9);
        EXPECT_NEAR(rawmodel_test::objectiveAt(before, recovered), rawmodel_test::objectiveAt(model, r.known), 1e-10)
            << seed;

        // Seeded with the model's own seed, so a failure can be repeated from the number in the
        // message.
        std::mt19937 gen(seed);
        for (int k = 0; k < 4; ++k) {
            const rawmodel_test::Point p = rawmodel_test::randomPoint(blocks, gen);
            // The points need not be feasible: the merged objective has to agree everywhere, not
            // just on the feasible set.
            EXPECT_NEAR(rawmodel_test::objectiveAt(model, p), rawmodel_test::objectiveAt(before, p), 1e-10) << seed;
        }
    }
}

// Through the whole solve: both blocks carry two square pieces and both
// equalities are over {x, z}, so the merges run before the iterations.
TEST(MergeQPTransSolve, MergedSquaresAndStackedEqualitiesSolveToTheOriginalOptimum) {
    // min 0.5 (x-1)^2 + 0.5 (x-3)^2 + 0.5 (z-2)^2 + 0.5 (z-4)^2 + 1
    // s.t. x - z = 0, x + z = 4: x = z = 2, value 1 + 0 + 2 + 1 = 4.
    RawModel raw;
    const Var x = bgtest::addVar(raw, "x", 1, 0);
    const Var z = bgtest::addVar(raw, "z", 1, 1);
    // The first entry spells out std::pair because the list's element type is deduced from it; the
    // bare braces after it convert to that type.
    for (const auto& [v, b] : {std::pair{x, 1.0}, {x, 3.0}, {z, 2.0}, {z, 4.0}})
        raw.addObjective(bgtest::squarePiece(v, {b}));
    // The two equalities alone fix x = z = 2, so the solution values test the stacked constraints,
    // while the objective value below is what tests the merged squares.
    bgtest::addScalarEquality(raw, {{1.0, x}, {-1.0, z}}, 0.0);
    bgtest::addScalarEquality(raw, {{1.0, x}, {1.0, z}}, 4.0);
    raw.constant = 1.0;
    SolverParams params;
    // check on temporary steps leaves raw as it is. It shows that both merges have work on this
    // model, otherwise the solve could pass without running them.
    ASSERT_TRUE(kp::MergeQPTrans().check(raw, params));
    ASSERT_TRUE(kp::MergeMultiConstrTrans().check(raw, params));

    SolveInput input;
    // The input holds a plain pointer to raw, so raw has to stay alive until solveModel returns.
    input.rawModel = &raw;
    const kp::KPSolution s = kp::solveModel(input, bgtest::quiet());
    ASSERT_EQ(s.status, kp::SOLVE_OPT_SUCCESS);
    // One-element variables are read from the scalar map. The iterations stop at a finite
    // accuracy, hence the loose 1e-4.
    EXPECT_NEAR(s.scalarValues.at(x.memory()), 2.0, 1e-4);
    EXPECT_NEAR(s.scalarValues.at(z.memory()), 2.0, 1e-4);
    // Needs the moved constants: the merged squares give -4 for x and -8 for z at the optimum, the
    // offsets add 0.5 * (1 + 9 + 4 + 16) = 15, and the model's own constant adds 1, which makes 4.
    EXPECT_NEAR(s.primalObjective, 4.0, 1e-4);
    EXPECT_EQ(raw.pieces.size(), 4u) << "the caller's model is not rewritten";
}
