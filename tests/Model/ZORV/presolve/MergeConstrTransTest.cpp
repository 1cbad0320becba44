// The two constraint-merging steps: the stacked and joined constraints
// hold at exactly the points the original ones hold, row by row, and the
// list comes out in its fixed order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "CAS/linear/ConstraintStack.h"
#include "Model/ZORV/presolve/MergeConstrTrans.h"
#include "Model/ZORV/presolve/PresolveSteps.h"
#include "runtime/Exception.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"
#include "tests/Model/ZORV/rawmodel/RandomRawModels.h"

namespace {

using kp::Constraint;
using kp::Linear;
using kp::LinTerm;
using kp::Memory;
using kp::RawModel;
using kp::Var;
using rawmodel_test::denseValue;
using rawmodel_test::kInf;
using rawmodel_test::Point;
using rawmodel_test::viewOf;

// Takes the list by value and moves it on, so callers can pass a braced list.
Linear formOf(std::vector<LinTerm> terms) { return Linear(std::move(terms)); }

// Violation of each constraint element at p, constraint after constraint.
std::vector<double> violationsAt(const RawModel& m, const Point& p) {
    // The result is one flat list, so two models can be compared entry by entry only if their rows
    // come in the same order.
    std::vector<double> out;
    for (const Constraint& c : m.constraints) {
        // Each block is passed as a vector, even one of a single element, which is why the scalar
        // map stays empty.
        kp::VectorValueMap vectors(p.begin(), p.end());
        for (double e : c.violation({}, vectors)) out.push_back(e);
    }
    return out;
}

// As the tests below show, 0 is an equality, 1 has only an upper bound, 2 only a lower bound and 3
// both.
std::vector<int> sensesOf(const RawModel& m) {
    std::vector<int> out;
    for (const Constraint& c : m.constraints) out.push_back(c.sense());
    return out;
}

// Counts elements, not constraints. Stacking lowers the number of constraints but must leave this
// sum as it was.
int totalRows(const RawModel& m) {
    int n = 0;
    for (const Constraint& c : m.constraints) n += c.rows() * c.cols();
    return n;
}

// Two blocks of two elements and one step object for each test. The helpers build one-row forms,
// so after stacking the row count tells how many constraints went in.
struct MergeMultiConstrTransFixture : ::testing::Test {
    Memory x{"x", 2}, y{"y", 2};
    RawModel model;
    SolverParams params;
    kp::MergeMultiConstrTrans step;

    // (1 2) x + (3 4) y, or a form over x alone.
    Linear xy(double s) {
        // The factor s scales the x term only. It lets a test tell constraints apart without
        // changing their variable set.
        return formOf({LinTerm(s, denseValue(1, 2, {1, 2}), Var(x)), LinTerm(denseValue(1, 2, {3, 4}), Var(y))});
    }
    // Same variables as xy but listed in the opposite order, so grouping must go by the set and
    // not by the term order.
    Linear yx(double s) {
        return formOf({LinTerm(s, denseValue(1, 2, {0, 1}), Var(y)), LinTerm(denseValue(1, 2, {1, 0}), Var(x))});
    }
    // The form x0 - x1, whose variable set is a strict part of the one used by xy.
    Linear xOnly() { return formOf({LinTerm(denseValue(1, 2, {1, -1}), Var(x))}); }
};

}  // namespace

// The order is lexicographic, not by size: {b} is shorter than {a, c} yet does not come first,
// because b is compared with a. Equal sets are not less in either direction, and the pairwise
// search further down relies on that to recognise them.
TEST(MergeMultiConstrTransOrder, VariableSetsCompareElementByElementWithAPrefixFirst) {
    const Var a(Memory("a", 1)), b(Memory("b", 1)), c(Memory("c", 1));
    struct Case {
        std::set<Var> lhs, rhs;
        bool less;
    } cases[] = {
        {{a}, {a, b}, true},     {{a, b}, {a}, false}, {{a, b}, {a, c}, true}, {{b}, {a, c}, false},
        {{a, b}, {a, b}, false}, {{}, {a}, true},      {{}, {}, false},
    };
    for (const Case& k : cases) EXPECT_EQ(kp::varSetLess(k.lhs, k.rhs), k.less) << k.lhs.size() << " " << k.rhs.size();
}

TEST_F(MergeMultiConstrTransFixture, TwoEqualitiesOverTheSameVariablesBecomeOneWithTheFirstRowsFirst) {
    // Equal lower and upper bounds make an equality, so both constraints share sense, width and
    // variable set.
    model.constraints.push_back(Constraint(5.0, xy(1.0), 5.0));
    model.constraints.push_back(Constraint(7.0, yx(1.0), 7.0));
    const RawModel before(model);
    ASSERT_EQ(step.run(model, params), 0);
    ASSERT_TRUE(step.applied);
    ASSERT_EQ(model.constraints.size(), 1u);
    const Constraint& merged = model.constraints[0];
    EXPECT_EQ(merged.sense(), 0);
    EXPECT_EQ(merged.rows(), 2);
    // At x = (1, 1), y = (0, 0): row 1 is 3 (5 away from 5 by 2), row 2 is 1
    // (6 away from 7); the merged rows keep that order.
    const Point p{{x, {1.0, 1.0}}, {y, {0.0, 0.0}}};
    // Row 2 is y1 + x0 = 1. These are small whole numbers, exact in floating point, so plain
    // equality is enough.
    EXPECT_EQ(violationsAt(model, p), (std::vector<double>{2.0, 6.0}));
    EXPECT_EQ(violationsAt(before, p), (std::vector<double>{2.0, 6.0}));
    EXPECT_FALSE(step.check(model, params)) << "nothing left to merge";
}

TEST_F(MergeMultiConstrTransFixture, DifferentBoundKindsOrVariableSetsStayApartInKeyOrder) {
    // Ranged, lower only, upper only and equality over {x, y}, then an
    // equality over {x}: every key different.
    model.constraints.push_back(Constraint(-1.0, xy(1.0), 1.0));
    model.constraints.push_back(Constraint(-1.0, xy(2.0), kInf));
    model.constraints.push_back(Constraint(-kInf, xy(3.0), 1.0));
    model.constraints.push_back(Constraint(2.0, xy(4.0), 2.0));
    model.constraints.push_back(Constraint(3.0, xOnly(), 3.0));
    const RawModel before(model);
    // With no two constraints in one group there is nothing to merge. The test therefore calls
    // apply directly to see the ordering it gives even then.
    EXPECT_FALSE(step.check(model, params));
    ASSERT_EQ(step.apply(model, params), 0);
    // Sense is the first sort key and the variable set the second, so the equality over {x} comes
    // before the one over {x, y}, ahead of the upper, lower and ranged ones.
    EXPECT_EQ(sensesOf(model), (std::vector<int>{0, 0, 1, 2, 3}));
    EXPECT_EQ(model.constraints[0].varSet().size(), 1u) << "{x} is a prefix of {x, y} and sorts first";
    // The input happened to be in the reverse of key order, so position i now holds the former
    // constraint 4 - i. Comparing whole constraints shows that they were moved and not altered.
    EXPECT_EQ(model.constraints[0], before.constraints[4]);
    EXPECT_EQ(model.constraints[1], before.constraints[3]);
    EXPECT_EQ(model.constraints[2], before.constraints[2]);
    EXPECT_EQ(model.constraints[3], before.constraints[1]);
    EXPECT_EQ(model.constraints[4], before.constraints[0]);
    EXPECT_EQ(model.memoryIndex(x), -1) << "the variable index knows both blocks";
    // Each count is at most one, so a sum of two means that both blocks are present.
    EXPECT_EQ(model.memoryIndices.count(x) + model.memoryIndices.count(y), 2u);
}

TEST_F(MergeMultiConstrTransFixture, AModelWithoutConstraintsHasNothingToMergeButGetsItsIndexRefreshed) {
    // The objective is the only place that mentions x, so the index has to be gathered from the
    // pieces as well as from the constraints.
    model.addObjective(std::make_shared<kp::BasicPFun>(kp::kAbsKind, Var(x)));
    EXPECT_FALSE(step.check(model, params));
    EXPECT_EQ(step.apply(model, params), 0);
    EXPECT_TRUE(model.constraints.empty());
    EXPECT_EQ(model.memoryIndices.count(x), 1u);
}

// check() against a pairwise search for two constraints of one sense, one
// width and equivalent variable sets, over lists whose terms repeat a
// variable, list it in another order or use single elements of a block.
TEST_F(MergeMultiConstrTransFixture, CheckFindsTwoConstraintsOfOneGroupExactlyWhenAPairwiseSearchDoes) {
    // One block of six elements, so different constraints can use different variables of the same
    // storage.
    const Memory z("z", 6);
    // A view of the single element i; the range end is exclusive.
    auto element = [&](std::uint64_t i) { return Var(z, kp::IndexRangeList{{i, i + 1}}); };
    auto onElements = [&](std::vector<std::uint64_t> at) {
        std::vector<LinTerm> terms;
        // The coefficient is i + 1, which keeps it nonzero for element 0.
        for (std::uint64_t i : at) terms.emplace_back(1.0 + static_cast<double>(i), element(i));
        return formOf(std::move(terms));
    };
    struct Case {
        const char* name;
        std::vector<Constraint> list;
    };
    std::vector<Case> cases;
    cases.push_back({"distinct elements", {}});
    // Same sense and same width six times over, but six different elements, so no two belong
    // together.
    for (std::uint64_t i = 0; i < 6; ++i) cases.back().list.push_back(Constraint(0.0, onElements({i}), 1.0));
    // The first and third share element 2 and are both ranged. Their bounds differ and another
    // constraint stands between them; neither may hide the pair.
    cases.push_back({"one element twice", {Constraint(0.0, onElements({2}), 1.0), Constraint(0.0, onElements({4}), 1.0),
                                           Constraint(-1.0, onElements({2}), 2.0)}});
    // As a set, 3, 1, 3 is the same as 1, 3, so a repeated variable must not count twice.
    cases.push_back({"same set, other order and a repeat",
                     {Constraint(0.0, onElements({1, 3}), 1.0), Constraint(0.0, onElements({3, 1, 3}), 1.0)}});
    // Ranged, lower only and equality over one set: the sense alone keeps them apart.
    cases.push_back({"same set, other senses", {Constraint(0.0, onElements({1, 3}), 1.0),
                                                Constraint(0.0, onElements({3, 1}), kInf),
                                                Constraint(2.0, onElements({1, 3}), 2.0)}});
    cases.push_back({"sets of two blocks", {Constraint(5.0, xy(1.0), 5.0), Constraint(7.0, yx(2.0), 7.0)}});
    // A shared variable is not enough; the whole sets must agree.
    cases.push_back({"a set inside another", {Constraint(5.0, xy(1.0), 5.0), Constraint(3.0, xOnly(), 3.0)}});
    for (const Case& c : cases) {
        bool pair = false;
        for (std::size_t i = 0; i < c.list.size(); ++i)
            for (std::size_t j = i + 1; j < c.list.size(); ++j) {
                const std::set<Var> a = c.list[i].varSet(), b = c.list[j].varSet();
                // Two sets are equivalent when neither is less than the other, which tests the
                // very order the step uses for grouping.
                const bool sameSet = !kp::varSetLess(a, b) && !kp::varSetLess(b, a);
                // All three conditions must hold for the same two constraints. One such pair
                // anywhere in the list is enough.
                pair = pair || (c.list[i].sense() == c.list[j].sense() && c.list[i].cols() == c.list[j].cols() && sameSet);
            }
        RawModel m;
        m.constraints = c.list;
        EXPECT_EQ(step.check(m, params), pair) << c.name;
    }
}

// L X has two columns, X r one: they share key and variable set but cannot
// be stacked, so each width is stacked on its own.
TEST_F(MergeMultiConstrTransFixture, ConstraintsOfOneKeyButDifferentWidthsAreStackedPerWidth) {
    const Memory xm("X", 4);
    // The four elements seen as a 2 by 2 matrix.
    const Var X(xm, 2, 2);
    // A 1 by 2 factor times the 2 by 2 X gives one row with two columns.
    const auto wide = [&](double s) { return formOf({LinTerm(s, denseValue(1, 2, {1, 2}), X)}); };
    Linear narrow;
    // No left factor, and a 2 by 1 factor on the right: the result has two rows and one column.
    narrow.addTerm(LinTerm(1.0, nullptr, kp::kTermMatrixProduct, X, kp::kTermMatrixProduct, denseValue(2, 1, {1, -1})));
    // The narrow constraint is put between the two wide ones, so the wide pair has to be found
    // although it is not adjacent.
    model.constraints.push_back(Constraint(1.0, wide(1.0), 1.0));
    model.constraints.push_back(Constraint(0.0, std::move(narrow), 0.0));
    model.constraints.push_back(Constraint(2.0, wide(-1.0), 2.0));
    const RawModel before(model);
    // Shows that stacking all three at once fails on the dimensions, so a key of sense and
    // variable set would not be enough to form the groups.
    ASSERT_THROW(kp::stackConstraints(model.constraints), kp::DimConsistentException);

    EXPECT_TRUE(step.check(model, params));
    ASSERT_EQ(step.run(model, params), 0);
    ASSERT_EQ(model.constraints.size(), 2u);
    EXPECT_EQ(model.constraints[0].cols(), 1) << "the narrower one first";
    // The two wide constraints of one row each became one constraint of two rows.
    EXPECT_EQ(model.constraints[1].rows(), 2);
    EXPECT_EQ(model.constraints[1].cols(), 2);
    std::mt19937 gen(5);
    for (int k = 0; k < 5; ++k) {
        const Point p = rawmodel_test::randomPoint({xm}, gen);
        // Compares one figure for the whole model, because the narrow constraint moved to the
        // front and lists of single elements would no longer line up.
        EXPECT_NEAR(rawmodel_test::violationAt(model, p), rawmodel_test::violationAt(before, p), 1e-12);
    }
}

TEST(MergeOneConstrTrans, TermsOnTwoViewsOfOneBlockBecomeOneTermOverBoth) {
    const Memory x("x", 4), y("y", 2);
    RawModel model;
    // The first two terms cover elements 0 to 1 and 2 to 3 of x. Their 2 by 2 factors can be set
    // side by side as one 2 by 4 factor on the whole block, while the term on y stays apart.
    model.constraints.push_back(Constraint(-1.0,
                                           formOf({LinTerm(denseValue(2, 2, {1, 2, 3, 4}), viewOf(x, 0, 2)),
                                                   LinTerm(denseValue(2, 2, {5, 6, 7, 8}), viewOf(x, 2, 4)),
                                                   LinTerm(2.0, denseValue(2, 2, {1, 0, 0, 1}), Var(y))}),
                                           1.0));
    model.constraints.push_back(Constraint(0.0, formOf({LinTerm(viewOf(x, 0, 2)), LinTerm(Var(y))}), 0.0));
    const RawModel before(model);
    SolverParams params;
    kp::MergeOneConstrTrans step;
    ASSERT_EQ(step.run(model, params), 0);
    ASSERT_TRUE(step.applied);

    const Linear& joined = model.constraints[0].form;
    // Three terms became two: one over x and one over y.
    ASSERT_EQ(joined.terms.size(), 2u);
    std::set<Var> vars;
    model.constraints[0].collectVars(vars);
    // The variable on x must be the full block and not one of the two partial views.
    EXPECT_EQ(vars, (std::set<Var>{Var(x), Var(y)}));
    EXPECT_EQ(model.constraints[1], before.constraints[1]) << "two different blocks: not changed";
    EXPECT_TRUE(model.constraints[0].lo == before.constraints[0].lo &&
                model.constraints[0].hi == before.constraints[0].hi);
    std::mt19937 gen(9);
    for (int k = 0; k < 5; ++k) {
        const Point p = rawmodel_test::randomPoint({x, y}, gen);
        // Joining works on columns and leaves rows and constraint order alone, so here the
        // violations can be compared one by one.
        const std::vector<double> now = violationsAt(model, p), was = violationsAt(before, p);
        ASSERT_EQ(now.size(), was.size());
        for (std::size_t i = 0; i < now.size(); ++i) EXPECT_NEAR(now[i], was[i], 1e-12) << i;
    }
    EXPECT_FALSE(step.check(model, params));
}

TEST(MergeOneConstrTrans, ConstraintsWithoutTwoViewsOfOneJoinableBlockAreLeftAlone) {
    const Memory x("x", 8), y("y", 2);
    // Wraps one constraint in a model of its own, so that each case tests a single reason for not
    // joining.
    const auto modelOf = [](Constraint c) {
        RawModel m;
        m.constraints.push_back(std::move(c));
        return m;
    };
    // The last case is an empty model, which must pass through both calls without trouble.
    const RawModel cases[] = {
        // one variable
        modelOf(Constraint(0.0, formOf({LinTerm(denseValue(1, 2, {1, 2}), viewOf(x, 0, 2))}), 1.0)),
        // two blocks
        modelOf(Constraint(0.0, formOf({LinTerm(Var(y)), LinTerm(viewOf(x, 2, 4))}), 1.0)),
        // two views of x, but products with two columns each
        modelOf(Constraint(0.0,
                           formOf({LinTerm(denseValue(1, 2, {1, 2}), Var(x, kp::IndexRangeList{{0, 4}}, 2, 2)),
                                   LinTerm(denseValue(1, 2, {3, 4}), Var(x, kp::IndexRangeList{{4, 8}}, 2, 2))}),
                           1.0)),
        RawModel(),
    };
    SolverParams params;
    for (const RawModel& c : cases) {
        // The case itself stays untouched as the reference, since apply works on the model in
        // place.
        RawModel m(c);
        kp::MergeOneConstrTrans step;
        EXPECT_FALSE(step.check(m, params)) << rawmodel_test::text(m);
        // Called although check said no: apply must succeed and change nothing when there is
        // nothing to join.
        EXPECT_EQ(step.apply(m, params), 0);
        ASSERT_EQ(m.constraints.size(), c.constraints.size());
        for (std::size_t i = 0; i < m.constraints.size(); ++i) EXPECT_EQ(m.constraints[i], c.constraints[i]);
    }
}

// Round trip on random models: both steps keep the feasible set and the
// objective, and the post-solve hands the reduced point back unchanged.
TEST(MergeConstrTransRoundTrip, RandomModelsKeepTheirFeasibleSetAndObjective) {
    SolverParams params;
    // Count the models on which each step really did something. Without them the loop could pass
    // with both steps idle.
    int mergedModels = 0, joinedModels = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        rawmodel_test::RandomRawModel r(seed);
        const RawModel before(r.model);
        RawModel& model = r.model;
        // New step objects for each seed, so the applied flag of one model cannot carry over to
        // the next.
        const auto joinStep = kp::makeMergeOneConstrTrans();
        const auto stackStep = kp::makeMergeMultiConstrTrans();
        // Joining runs first and stacking second; the postsolve calls below undo them in the
        // opposite order.
        ASSERT_EQ(joinStep->run(model, params), 0);
        ASSERT_EQ(stackStep->run(model, params), 0);
        joinedModels += joinStep->applied;
        mergedModels += stackStep->applied;
        // Neither step may find work after both have run, so stacking must not leave new views to
        // join.
        EXPECT_FALSE(stackStep->check(model, params)) << seed;
        EXPECT_FALSE(joinStep->check(model, params)) << seed;
        EXPECT_EQ(totalRows(model), totalRows(before));
        const std::vector<int> senses = sensesOf(model);
        // The sorted order is a result of stacking. When that step did not apply, the list may
        // still be in the order in which the model was built.
        if (stackStep->applied) { EXPECT_TRUE(std::is_sorted(senses.begin(), senses.end())) << seed; }

        const std::set<Memory> blocks{r.x, r.y, r.z};
        kp::KPSolution s = rawmodel_test::solutionOf(r.known, kp::SOLVE_OPT_SUCCESS);
        stackStep->postsolve(s);
        joinStep->postsolve(s);
        const Point recovered = rawmodel_test::pointOf(s, blocks);
        // Exact equality is possible because neither step adds or replaces variables, so postsolve
        // has nothing to recompute.
        EXPECT_EQ(recovered, r.known);
        EXPECT_NEAR(rawmodel_test::violationAt(before, recovered), 0.0, 1e-9) << seed;
        // The known point is feasible before and after, which shows that the rewritten constraints
        // do not cut it off.
        EXPECT_NEAR(rawmodel_test::violationAt(model, r.known), 0.0, 1e-9) << seed;
        EXPECT_DOUBLE_EQ(rawmodel_test::objectiveAt(before, recovered), rawmodel_test::objectiveAt(model, r.known));

        std::mt19937 gen(seed);
        for (int k = 0; k < 4; ++k) {
            const Point p = rawmodel_test::randomPoint(blocks, gen);
            // Random points need not be feasible. Comparing the size of the violation there checks
            // more than the feasible point alone, where both values are close to zero.
            EXPECT_NEAR(rawmodel_test::violationAt(model, p), rawmodel_test::violationAt(before, p), 1e-9) << seed;
        }
    }
    EXPECT_GT(mergedModels, 0);
    EXPECT_GT(joinedModels, 0);
}
