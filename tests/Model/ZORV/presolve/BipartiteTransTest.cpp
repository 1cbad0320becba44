// The two-block partition step on small raw models without colours: wide
// constraints become hyperplane pieces, the groups are coloured, edges
// inside one colour are split, and the post-solve drops what the step
// added.  Every check reads the rewritten model itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BipartiteTransChecks.h"
#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/indicators/HyperPlaneIndicator.h"
#include "Model/ZORV/presolve/BipartiteTrans.h"
#include "matrices/Dense.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/BipartiteModels.h"
#include "tests/Model/ZORV/RawModelTestSupport.h"

namespace {

using bipartite_test::isTwoBlockForm;
using rawmodel_test::Point;

// Builds a column variable that covers a whole storage created for it. Rows default to 1, so
// freshVar("x") is a scalar.
kp::Var freshVar(const std::string& name, int rows = 1) { return kp::Var(kp::Memory(name, rows), rows, 1); }

// Runs apply alone, without asking check first, under default parameters. The step's status comes
// back unchanged: the tests read 0 as success and kp::SOLVE_INFEASIBLE as an infeasible model.
int applyStep(kp::BipartiteTrans& step, kp::RawModel& m) {
    SolverParams params;
    return step.apply(m, params);
}

// True means the step still has work to do on m, so a model already in two-block form answers
// false.
bool checkStep(kp::BipartiteTrans& step, const kp::RawModel& m) {
    const SolverParams params;
    return step.check(m, params);
}

// Adds lo <= sum of c * v <= hi. Equal bounds make the row an equality, and the number of terms
// decides whether the step sees a one-term row, an edge or a wide constraint.
void addSum(kp::RawModel& m, const std::vector<std::pair<double, kp::Var>>& terms, double lo, double hi) {
    kp::Linear form;
    for (const auto& [c, v] : terms) form.addVarTerm(c, v);
    m.addConstraint(kp::Constraint(lo, std::move(form), hi));
}

// A model of scalar storages, each under its own square piece.
struct ScalarModel {
    kp::RawModel m;
    std::vector<kp::Var> x;

    // Puts each variable under a piece of its own, so every storage forms its own group and edges
    // come from the constraints alone. The piece data differ from variable to variable (0, 0.5 and
    // 1 for n = 3).
    explicit ScalarModel(int n) {
        for (int k = 0; k < n; ++k) {
            x.push_back(freshVar("x" + std::to_string(k)));
            m.addObjective(bgtest::squarePiece(x.back(), {0.5 * k}));
        }
    }
};

// Returns null both when there is no hyperplane piece and when there are several, so a non-null
// result proves there is exactly one. The pointer is borrowed from m.pieces and must not outlive
// them.
const kp::HyperPlaneIndicator* onlyPlane(const kp::RawModel& m) {
    const kp::HyperPlaneIndicator* found = nullptr;
    for (const kp::ProximalFunctionPtr& f : m.pieces)
        if (const auto* p = dynamic_cast<const kp::HyperPlaneIndicator*>(f.get())) {
            if (found != nullptr) return nullptr;
            found = p;
        }
    return found;
}

// Counts the appearances of one storage in the constraints' storage lists. A result of 1 on a new
// variable shows that nothing but its defining equality mentions it.
int constraintsOn(const kp::RawModel& m, const kp::Memory& block) {
    int count = 0;
    for (const kp::Constraint& c : m.constraints)
        for (const kp::Memory& b : c.memories()) count += b == block ? 1 : 0;
    return count;
}

// Counts the storages marked as copies, which is how the tests tell a split group from the
// auxiliary variables of a wide constraint.
int copyCount(const kp::RawModel& m) {
    int count = 0;
    for (const kp::Memory& b : m.memorySet()) count += b.isCopy ? 1 : 0;
    return count;
}

// Adds up one element across several variables. The at() calls throw if a storage has not been
// given a value, so the point must have been completed first.
double sumOver(const Point& p, const std::vector<kp::Var>& vars, std::size_t element) {
    double s = 0.0;
    for (const kp::Var& v : vars) s += p.at(v.memory()).at(element);
    return s;
}

}  // namespace

TEST(BipartiteTrans, AWideConstraintBecomesAHyperplanePieceOverNewVariablesAndOneEqualityPerTerm) {
    ScalarModel s(3);
    // Three terms are too many for an edge between two blocks, so 1 <= 2 x0 - x1 + 3 x2 <= 4 has
    // to be rewritten.
    addSum(s.m, {{2.0, s.x[0]}, {-1.0, s.x[1]}, {3.0, s.x[2]}}, 1.0, 4.0);
    kp::BipartiteTrans step;
    ASSERT_TRUE(checkStep(step, s.m));
    ASSERT_EQ(applyStep(step, s.m), 0);

    // Three square pieces from the model plus the one hyperplane piece.
    ASSERT_EQ(s.m.pieces.size(), 4u);
    const kp::HyperPlaneIndicator* plane = onlyPlane(s.m);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(plane->vars.size(), 3u);
    // The factors 2, -1 and 3 move into the equalities that define the new variables, so the plane
    // sums them with coefficient 1 and takes over the bounds 1 and 4 unchanged.
    EXPECT_EQ(plane->coefficients, (std::vector<double>{1.0, 1.0, 1.0}));
    EXPECT_EQ(plane->lower->at(0, 0), 1.0);
    EXPECT_EQ(plane->upper->at(0, 0), 4.0);
    for (const kp::Var& y : plane->vars) {
        const kp::Memory& b = y.memory();
        EXPECT_EQ(b.typeCode(), 7u);
        EXPECT_EQ(b.size, 1);
        EXPECT_EQ(b.name(), "_" + std::to_string(b.idPart()));
        EXPECT_EQ(y.cols(), 1);
        EXPECT_EQ(constraintsOn(s.m, b), 1) << "each new variable is tied to one term";
    }
    // The wide row itself is gone; what remains is one equality for each of its three terms.
    ASSERT_EQ(s.m.constraints.size(), 3u);
    for (const kp::Var& x : s.x) EXPECT_EQ(constraintsOn(s.m, x.memory()), 1);
    for (const kp::Constraint& c : s.m.constraints) EXPECT_TRUE(c.isEquality());

    // The new variables carry the terms: their sum is the old form.
    Point p{{s.x[0].memory(), {0.7}}, {s.x[1].memory(), {-1.1}}, {s.x[2].memory(), {0.4}}};
    // The point holds values for the x variables alone. Completing it derives each new variable
    // from the equality that ties it to a term, and fails if one cannot be reached.
    ASSERT_TRUE(rawmodel_test::completeFromPairs(s.m, p));
    // The terms are 1.4, 1.1 and 1.2, so the new variables must add up to 3.7.
    EXPECT_NEAR(sumOver(p, plane->vars, 0), 2.0 * 0.7 + 1.1 + 3.0 * 0.4, 1e-12);
    EXPECT_TRUE(isTwoBlockForm(s.m));
}

TEST(BipartiteTrans, NewVariablesOfAWideMatrixConstraintHaveTheRowsOfTheirTerms) {
    kp::RawModel m;
    std::vector<kp::Var> x;
    kp::Linear form;
    for (int k = 0; k < 3; ++k) {
        x.push_back(freshVar("w" + std::to_string(k), 3));
        m.addObjective(bgtest::squarePiece(x.back(), {1.0, 2.0, 3.0}));
        std::vector<double> a(6);
        // The entries run from 1 to 6 for k = 0, 11 to 16 for k = 1 and 21 to 26 for k = 2, so a
        // mix-up of matrices or of rows and columns changes the result.
        for (int i = 0; i < 6; ++i) a[static_cast<std::size_t>(i)] = 1.0 + i + 10.0 * k;
        // A 2 x 3 coefficient on a 3-row variable gives a 2-row term. The differing sizes let the
        // test tell the rows of the term from those of the variable.
        form.addTerm(kp::LinTerm(1.0, std::make_shared<trelm::DenseMat<double>>(2, 3, a), x.back()));
    }
    m.addConstraint(kp::Constraint(std::move(form), 0, 2.0));
    kp::BipartiteTrans step;
    ASSERT_EQ(applyStep(step, m), 0);

    const kp::HyperPlaneIndicator* plane = onlyPlane(m);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->n, 2);
    for (const kp::Var& y : plane->vars) EXPECT_EQ(y.memory().size, 2);
    // Sum of the new variables = A1 w0 + A2 w1 + A3 w2, recomputed by hand.
    Point p;
    // The three variables get the same values, which is why the hand computation below can read
    // x[0] for every k.
    for (const kp::Var& v : x) p[v.memory()] = {1.0, -1.0, 0.5};
    ASSERT_TRUE(rawmodel_test::completeFromPairs(m, p));
    for (std::size_t row = 0; row < 2; ++row) {
        // Row 0 gives 1 - 3 + 2.5 = 0.5 for the first matrix, then 5.5 and 10.5, so 16.5 in total;
        // row 1 gives 1 + 6 + 11 = 18.
        double expected = 0.0;
        for (int k = 0; k < 3; ++k)  // column-major 2 x 3: a(row, j) = 1 + row + 2 j + 10 k
            for (int j = 0; j < 3; ++j)
                expected += (1.0 + static_cast<double>(row) + 2.0 * j + 10.0 * k) * p.at(x[0].memory())[j];
        EXPECT_NEAR(sumOver(p, plane->vars, row), expected, 1e-12);
    }
    EXPECT_TRUE(isTwoBlockForm(m));
}

TEST(BipartiteTrans, APathOfTwoTermConstraintsKeepsItsShapeAndAlternatesBlocks) {
    ScalarModel s(4);
    // The rows chain x0 - x1 - x2 - x3 without closing a cycle. Such a graph can be coloured with
    // two blocks, so neither a copy nor a new piece is needed.
    addSum(s.m, {{1.0, s.x[0]}, {-1.0, s.x[1]}}, 1.0, 1.0);
    addSum(s.m, {{1.0, s.x[1]}, {-1.0, s.x[2]}}, 2.0, 2.0);
    addSum(s.m, {{1.0, s.x[2]}, {1.0, s.x[3]}}, 0.0, 0.0);
    kp::BipartiteTrans step;
    ASSERT_TRUE(checkStep(step, s.m)) << "no storage has a block yet";
    ASSERT_EQ(applyStep(step, s.m), 0);
    EXPECT_EQ(s.m.constraints.size(), 3u);
    EXPECT_EQ(s.m.pieces.size(), 4u);
    EXPECT_EQ(s.m.memorySet().size(), 4u);
    // Only neighbours are compared; which end of the path gets block 0 is left open.
    for (int k = 0; k < 3; ++k) EXPECT_NE(s.m.varIndex(s.x[k]), s.m.varIndex(s.x[k + 1]));
    EXPECT_TRUE(isTwoBlockForm(s.m));
    EXPECT_FALSE(checkStep(step, s.m)) << "the result passes the step's own test";
}

TEST(BipartiteTrans, AConstraintInsideOneGroupMovesItsFirstTermOntoACopyOfTheGroup) {
    // One slab piece over x and y makes them one group; x - y = 1 is an
    // edge from that group to itself.
    kp::RawModel m;
    const kp::Var x = freshVar("x"), y = freshVar("y");
    m.addObjective(std::make_shared<kp::HyperPlaneIndicator>(
        kp::makeScalarValue(-10.0), std::vector<kp::HyperPlaneTerm>{{1.0, x}, {1.0, y}}, kp::makeScalarValue(10.0)));
    // Both ends of this row lie in the same group and would get the same block, so no colouring
    // can separate them and the group has to be split.
    addSum(m, {{1.0, x}, {-1.0, y}}, 1.0, 1.0);
    kp::BipartiteTrans step;
    ASSERT_EQ(applyStep(step, m), 0);

    EXPECT_EQ(copyCount(m), 2) << "both storages of the group are copied";
    // The original row, now with one term on a copy, plus one tie for each of the two copied
    // storages.
    EXPECT_EQ(m.constraints.size(), 3u);
    for (const kp::Memory& b : m.memorySet()) {
        if (!b.isCopy) continue;
        const std::string id = std::to_string(b.idPart());
        EXPECT_TRUE(b.name() == "x_copy" + id || b.name() == "y_copy" + id) << b.name();
    }
    EXPECT_TRUE(isTwoBlockForm(m));
    Point p{{x.memory(), {3.0}}, {y.memory(), {2.0}}};
    // The point is feasible: 3 - 2 = 1 meets the row and 3 + 2 = 5 lies inside the slab.
    // Completing it must give the copies values that keep it so.
    ASSERT_TRUE(rawmodel_test::completeFromPairs(m, p));
    EXPECT_NEAR(rawmodel_test::violationAt(m, p), 0.0, 1e-12);
}

TEST(BipartiteTrans, TwoConstraintsBetweenTwoGroupsGiveOneEdge) {
    ScalarModel s(2);
    addSum(s.m, {{1.0, s.x[0]}, {-1.0, s.x[1]}}, 0.0, 0.0);
    // Names the same two variables in the opposite order, so the edge must be put in ascending
    // order before duplicates are dropped; otherwise {0, 1} and {1, 0} would both appear.
    addSum(s.m, {{1.0, s.x[1]}, {2.0, s.x[0]}}, 1.0, 1.0);
    kp::BipartiteTrans step;
    // The stages are driven by hand here. The grouping comes first because edges join groups, not
    // single storages.
    step.groupPieceStorages(s.m);
    const std::vector<kp::GroupEdge> edges = step.groupEdges(s.m);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0], (kp::GroupEdge{0, 1}));
}

TEST(BipartiteTrans, AnOddCycleOfDoubledConstraintsIsSplitOnceAndBothConstraintsOfTheEdgeMove) {
    ScalarModel s(3);
    // Closes the triangle 0-1, 1-2, 2-0 with two rows on each side: a - b = 0 and a + b = 2. Three
    // mutually joined groups cannot share two blocks.
    for (int k = 0; k < 3; ++k) {
        const kp::Var& a = s.x[static_cast<std::size_t>(k)];
        const kp::Var& b = s.x[static_cast<std::size_t>((k + 1) % 3)];
        addSum(s.m, {{1.0, a}, {-1.0, b}}, 0.0, 0.0);
        addSum(s.m, {{1.0, a}, {1.0, b}}, 2.0, 2.0);
    }
    kp::BipartiteTrans step;
    ASSERT_EQ(applyStep(step, s.m), 0);
    EXPECT_EQ(copyCount(s.m), 1) << "a triangle needs one split of a one-storage group";
    // Six original rows plus one tie for the single copy. Both rows of the split edge must use
    // that copy, since one left behind would keep the edge inside a colour.
    EXPECT_EQ(s.m.constraints.size(), 7u);
    EXPECT_TRUE(isTwoBlockForm(s.m));
    Point p{{s.x[0].memory(), {1.0}}, {s.x[1].memory(), {1.0}}, {s.x[2].memory(), {1.0}}};
    // The value 1 for all three variables is the one solution of the six rows, and the copy has to
    // take it over through its tie.
    ASSERT_TRUE(rawmodel_test::completeFromPairs(s.m, p));
    EXPECT_NEAR(rawmodel_test::violationAt(s.m, p), 0.0, 1e-12);
}

TEST(BipartiteTrans, AModelWithoutTwoTermConstraintsGetsBlockZeroEverywhere) {
    ScalarModel s(3);
    // A row with one term joins nothing, so it gives no edge.
    addSum(s.m, {{1.0, s.x[0]}}, -1.0, 3.0);
    // A block set before the step must be overwritten, not kept.
    s.m.setVarIndex(s.x[1].memory(), 1);
    kp::BipartiteTrans step;
    ASSERT_EQ(applyStep(step, s.m), 0);
    for (const kp::Memory& b : s.m.memorySet()) EXPECT_EQ(s.m.memoryIndex(b), 0) << b.name();
}

TEST(BipartiteTrans, ATermOnAStorageWithoutAPieceGivesNoEdgeAndBlockZero) {
    ScalarModel s(2);
    const kp::Var loose = freshVar("loose");
    // Although this row has two terms, one end belongs to no piece and hence to no group, so there
    // is nothing to join.
    addSum(s.m, {{1.0, s.x[0]}, {-1.0, loose}}, 0.0, 0.0);
    kp::BipartiteTrans step;
    step.groupPieceStorages(s.m);
    EXPECT_EQ(step.pieceIndexOf(loose.memory()), -1);
    EXPECT_TRUE(step.groupEdges(s.m).empty());
    // Its term in a wide constraint ties it to a new variable: no edge either.
    addSum(s.m, {{1.0, s.x[0]}, {1.0, s.x[1]}, {1.0, loose}}, 1.0, 1.0);
    // The wide row was added after the manual grouping above, so apply has to work from the model
    // as it is now.
    ASSERT_EQ(applyStep(step, s.m), 0);
    EXPECT_EQ(s.m.varIndex(loose), 0);
    for (const kp::Memory& b : s.m.memorySet()) EXPECT_LE(s.m.memoryIndex(b), 1);
}

TEST(BipartiteTrans, NewStoragesNeverTakeTheKeyOfAStorageTheModelHas) {
    // Four storages, one of them an auxiliary block whose id is 4: the ids
    // from the variable count on (4, 5, ...) would alias it.
    ScalarModel s(3);
    const kp::Var aux(kp::Memory(kp::makeValueKey(4, kp::kAuxStorageCode), 1));
    s.m.addObjective(bgtest::squarePiece(aux, {1.0}));
    addSum(s.m, {{1.0, s.x[0]}, {1.0, s.x[1]}, {1.0, s.x[2]}, {1.0, aux}}, 1.0, 1.0);
    kp::BipartiteTrans step;
    ASSERT_EQ(applyStep(step, s.m), 0);
    // If a new storage reused the key of aux, the set would merge the two and hold fewer than
    // eight.
    EXPECT_EQ(s.m.memorySet().size(), 8u) << "four storages and four distinct new ones";
    const kp::HyperPlaneIndicator* plane = onlyPlane(s.m);
    ASSERT_NE(plane, nullptr);
    for (const kp::Var& y : plane->vars) EXPECT_NE(y.memory(), aux.memory());
    EXPECT_TRUE(isTwoBlockForm(s.m));
}

TEST(BipartiteTrans, AnInfeasibleConstraintFoundByTheClosingNormalisationIsReported) {
    ScalarModel s(2);
    kp::Linear form;
    form.addVarTerm(1.0, s.x[0]);
    form.addVarTerm(-1.0, s.x[1]);
    // The lower bound 2 lies above the upper bound 1, so no point satisfies the row. It is placed
    // directly into the list of constraints.
    s.m.constraints.emplace_back(kp::makeScalarValue(2.0), std::move(form), kp::makeScalarValue(1.0));
    kp::BipartiteTrans step;
    EXPECT_EQ(applyStep(step, s.m), kp::SOLVE_INFEASIBLE);
}

TEST(BipartiteTrans, RunsOnCopiesOfOneModelGiveTheSameModel) {
    std::mt19937 gen(5);
    rawmodel_test::FeasibleModel f = rawmodel_test::randomFeasibleModel(gen, 8, 7);
    // Both copies come from the same source and get a step object of their own, so equal results
    // show that the outcome depends on the model and not on earlier runs.
    kp::RawModel a(f.model), b(f.model);
    kp::BipartiteTrans first, second;
    ASSERT_EQ(applyStep(first, a), 0);
    ASSERT_EQ(applyStep(second, b), 0);
    EXPECT_EQ(a.memoryIndices, b.memoryIndices);
    EXPECT_EQ(rawmodel_test::text(a), rawmodel_test::text(b));
}

TEST(BipartiteTrans, TheCallersRandomSequenceIsLeftAlone) {
    ScalarModel s(3);
    // A triangle again, so the step has to search for a colouring and split an edge.
    for (int k = 0; k < 3; ++k) addSum(s.m, {{1.0, s.x[k]}, {-1.0, s.x[(k + 1) % 3]}}, 0.0, 0.0);
    std::srand(99);
    const int first = std::rand();
    const int second = std::rand();
    // Seeding again rewinds the sequence to its start. If the step drew from std::rand or reseeded
    // it, the two numbers read afterwards would no longer match the recorded ones.
    std::srand(99);
    kp::BipartiteTrans step;
    ASSERT_EQ(applyStep(step, s.m), 0);
    EXPECT_EQ(std::rand(), first);
    EXPECT_EQ(std::rand(), second);
}

TEST(BipartiteTrans, PostsolveDropsTheAddedStoragesOnlyForAUsableStatus) {
    ScalarModel s(3);
    addSum(s.m, {{1.0, s.x[0]}, {1.0, s.x[1]}, {1.0, s.x[2]}}, 1.0, 1.0);
    kp::BipartiteTrans step;
    ASSERT_EQ(applyStep(step, s.m), 0);
    Point p{{s.x[0].memory(), {0.2}}, {s.x[1].memory(), {0.3}}, {s.x[2].memory(), {0.5}}};
    ASSERT_TRUE(rawmodel_test::completeFromPairs(s.m, p));
    // Three original storages and three for the terms of the wide row.
    ASSERT_EQ(p.size(), 6u);

    // The status alone differs between the two solutions, so it alone decides whether the added
    // storages are dropped.
    kp::KPSolution failed = rawmodel_test::solutionOf(p, kp::SOLVE_INFEASIBLE);
    step.postsolve(failed);
    EXPECT_EQ(rawmodel_test::pointOf(failed), p) << "an unusable solution is returned as it is";

    kp::KPSolution usable = rawmodel_test::solutionOf(p);
    step.postsolve(usable);
    const Point back = rawmodel_test::pointOf(usable);
    // The comparison is exact: postsolve removes storages but must leave the remaining values
    // untouched.
    EXPECT_EQ(back, (Point{{s.x[0].memory(), {0.2}}, {s.x[1].memory(), {0.3}}, {s.x[2].memory(), {0.5}}}));
}

TEST(BipartiteTrans, TheTestOfTwoBlockFormFollowsEachOfItsConditions) {
    struct Case {
        const char* what;
        int blockX, blockY;
        bool threeStorages;
        bool matrixFirst;
        bool expected;
    };
    const Case cases[] = {
        {"two blocks", 0, 1, false, false, true},
        {"an index above 1", 2, 0, false, false, false},
        {"both unassigned", -1, -1, false, false, false},
        {"both in block 0", 0, 0, false, false, false},
        {"three storages in one constraint", 0, 1, true, false, false},
        {"a matrix constraint before a scalar one", 0, 1, false, true, false},
    };
    // Each case after the first departs from the accepted model in one respect, so a wrong answer
    // points at the condition that failed.
    for (const Case& c : cases) {
        kp::RawModel m;
        const kp::Var x = freshVar("x"), y = freshVar("y"), v = freshVar("v", 2);
        m.setVarIndex(x.memory(), c.blockX);
        m.setVarIndex(y.memory(), c.blockY);
        // The block of v is set in each case, so the matrix case is refused for its position and
        // not for a missing block.
        m.setVarIndex(v.memory(), 0);
        kp::Linear matrixForm(v);
        if (c.matrixFirst) m.constraints.emplace_back(std::move(matrixForm), 0, 1.0);
        kp::Linear form;
        form.addVarTerm(1.0, x);
        form.addVarTerm(-1.0, y);
        // This adds a third storage to the row, which has no block set.
        if (c.threeStorages) form.addVarTerm(1.0, freshVar("z"));
        m.constraints.emplace_back(std::move(form), 0, 0.0);
        EXPECT_EQ(kp::BipartiteTrans::isBipartite(m), c.expected) << c.what;
    }
}

// Presolve random models with a known feasible point, post-solve that point
// extended to the new storages, and get the point back: feasible, with the
// same objective, and nothing the step added.
TEST(BipartiteTrans, ARandomModelRoundTripsThroughTheStep) {
    int planes = 0, copies = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 gen(seed);
        rawmodel_test::FeasibleModel f = rawmodel_test::randomFeasibleModel(gen, 7, 6);
        // Normalising first means the original and the reduced model start from the same form, so
        // the piece counts and values compared below differ by the step's own work.
        ASSERT_EQ(kp::normalizeRawModel(f.model), 0);
        const kp::RawModel original(f.model);
        const double objective = rawmodel_test::objectiveAt(original, f.point);
        ASSERT_NEAR(rawmodel_test::violationAt(original, f.point), 0.0, 1e-9);

        kp::RawModel reduced(f.model);
        kp::BipartiteTrans step;
        ASSERT_EQ(applyStep(step, reduced), 0);
        EXPECT_TRUE(isTwoBlockForm(reduced));
        EXPECT_FALSE(checkStep(step, reduced));
        // Added pieces stand for rewritten wide rows and copies for split groups; the totals are
        // checked after the loop.
        planes += static_cast<int>(reduced.pieces.size() - original.pieces.size());
        copies += copyCount(reduced);

        Point q = f.point;
        // Works on q, a copy of the known point, so f.point stays available as the expected
        // result.
        ASSERT_TRUE(rawmodel_test::completeFromPairs(reduced, q));
        EXPECT_NEAR(rawmodel_test::violationAt(reduced, q), 0.0, 1e-9);
        EXPECT_NEAR(rawmodel_test::objectiveAt(reduced, q), objective, 1e-9);

        kp::KPSolution s = rawmodel_test::solutionOf(q);
        step.postsolve(s);
        const Point back = rawmodel_test::pointOf(s);
        EXPECT_EQ(back, f.point) << "the model's own storages keep their values, the rest is gone";
        EXPECT_NEAR(rawmodel_test::violationAt(original, back), 0.0, 1e-9);
        EXPECT_NEAR(rawmodel_test::objectiveAt(original, back), objective, 1e-9);
    }
    // The models exercise both rewrites.
    EXPECT_GT(planes, 10);
    // Without these totals the loop could pass on models that the step hardly changes.
    EXPECT_GT(copies, 10);
}
