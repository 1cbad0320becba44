// The passes that read interval bounds: contradicting pairs, constraints
// the bounds imply, the infeasibility tests, the unboundedness test and
// presolve by bounds, each on small problems whose answer is worked out by
// hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/passes/ASTProblemFeasibility.h"
#include "CAS/AST/passes/UnboundedRay.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using namespace kp;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The members are public because the table lambdas receive the fixture as a BoundPasses& and fill
// in p through it.
class BoundPasses : public ast_test::NodeTree {
public:
    // The problem works on the manager of the base class, which is constructed before p, so nodes
    // built by the helpers and nodes made by the passes share one manager.
    BoundPasses() : p(m) {}

    // A variable over a new block of n elements, registered in the bound
    // map with these bounds.
    ENode* boxed(const std::string& name, const Shape& shape, const std::vector<double>& lo,
                 const std::vector<double>& hi) {
        ENode* x = var(name, shape);
        // The size comes from lo, but both vectors are then replaced as a whole, so lo and hi must
        // have the same length, one entry per element.
        VarBound b(lo.size());
        b.lower = lo, b.upper = hi;
        // Bounds are keyed by the memory block and not by the node, so all nodes that refer to the
        // same block share one entry.
        p.varBounds[memOf(x)] = b;
        return x;
    }
    // A scalar has the empty shape but still one element, hence one entry in each bound vector.
    ENode* scalarIn(const std::string& name, double lo, double hi) { return boxed(name, {}, {lo}, {hi}); }
    // x[i] of a vector variable, as a slice node.
    ENode* element(ENode* x, int i) {
        SliceRange w;
        w.push(i, -1);
        return op(kOpSlice, {x, m.newSliceSpec(w)});
    }
    // x must be a variable node: the cast of its data is unchecked, so an operator node passed
    // here would be undefined behaviour.
    static const Memory& memOf(const ENode* x) { return static_cast<const Var*>(x->data)->memory(); }

    // Inequalities are stored as "expression >= 0", so x >= 3 is written ge(sub(x, num(3))) and x
    // <= 1 as ge(sub(num(1), x)).
    ENode* ge(ENode* a) { return op(kOpGeZero, {a}); }
    ENode* eq(ENode* a, ENode* b) { return op(kOpEq, {a, b}); }
    ENode* sub(ENode* a, ENode* b) { return op(kOpSub, {a, b}); }
    ENode* add(ENode* a, ENode* b) { return op(kOpAdd, {a, b}); }
    // c .* x + d, the variable form the bound tests read.
    ENode* affine(double c, ENode* x, double d) { return op(kOpSum, {num(d), op(kOpElemMul, {num(c), x})}); }

    ASTProblem p;
};

// Two inequalities a >= 0 and b >= 0 imply a + b >= 0. For x - 3 and 1 - x the sum is -2, a
// contradiction; for x - 3 and 3 - x it is 0, which x = 3 meets. With x - 3 and 1 - y the
// variables do not cancel, so nothing follows.
TEST_F(BoundPasses, PairsOfScalarInequalitiesContradictWhenTheirSumIsANegativeConstant) {
    struct Case {
        std::string what;
        std::function<std::vector<ENode*>(ENode*, ENode*)> make;
        bool infeasible;
    };
    const Case cases[] = {
        {"x - 3 >= 0, 1 - x >= 0", [&](ENode* x, ENode*) { return std::vector{ge(sub(x, num(3))), ge(sub(num(1), x))}; },
         true},
        {"x - 3 >= 0, 3 - x >= 0", [&](ENode* x, ENode*) { return std::vector{ge(sub(x, num(3))), ge(sub(num(3), x))}; },
         false},
        {"sum -1e-9 is rounding",
         [&](ENode* x, ENode*) { return std::vector{ge(sub(x, num(1e-9))), ge(op(kOpNeg, {x}))}; }, false},
        {"x + y - 1 >= 0, -x - y >= 0, apart",
         [&](ENode* x, ENode* y) {
             // The row 5 - x stands between the two that contradict, so comparing neighbours alone
             // would miss them. (x + y - 1) + (-x - y) leaves -1, while neither sum with the
             // middle row is a constant.
             return std::vector{ge(sub(add(x, y), num(1))), ge(sub(num(5), x)), ge(sub(op(kOpNeg, {x}), y))};
         },
         true},
        {"x - 3 >= 0, 1 - y >= 0", [&](ENode* x, ENode* y) { return std::vector{ge(sub(x, num(3))), ge(sub(num(1), y))}; },
         false},
    };
    for (const Case& c : cases) {
        // Each row starts from a reset problem, so the constraints and verdict of the row before
        // cannot decide this one.
        p.reset(m);
        // The label in the name gives each row variables of its own. Their bounds are infinite, so
        // only the constraints can cause a contradiction.
        ENode* x = scalarIn("x" + c.what, -kInf, kInf);
        ENode* y = scalarIn("y" + c.what, -kInf, kInf);
        p.constraints = c.make(x, y);
        p.checkPairwiseInfeasible();
        EXPECT_EQ(p.infeasible, c.infeasible) << c.what;
    }
}

TEST_F(BoundPasses, ThePairwiseTestStaysLinearInTheNumberOfConstraints) {
    // 3000 distinct inequalities x >= k and one contradicting partner at the
    // end; comparing every pair by simplification would take minutes.
    ENode* x = scalarIn("x", -kInf, kInf);
    // Row k reads (k + 1) x - k >= 0. All of these hold at x = 1, and as the coefficients are
    // positive no two rows cancel x, so the first run must find nothing.
    for (int k = 0; k < 3000; ++k) p.constraints.push_back(ge(sub(op(kOpElemMul, {num(k + 1), x}), num(k))));
    p.checkPairwiseInfeasible();
    EXPECT_FALSE(p.infeasible);
    // Only the row with k = 1999 has the opposite coefficient: (2000 x - 1999) + (-1 - 2000 x) =
    // -2000.
    p.constraints.push_back(ge(sub(num(-1), op(kOpElemMul, {num(2000), x}))));  // 2000 x <= -1 against 2000 x >= 1999
    // The second run works on the same problem without a reset, so the test must take in
    // constraints appended since the first.
    p.checkPairwiseInfeasible();
    EXPECT_TRUE(p.infeasible);
}

// A constraint is implied when its worst value over the box still meets it: x + y is at least 0
// and goes, x + w can reach -1 and stays. An equality needs both sides fixed, as in f1 - f2 = 2 -
// 2.
TEST_F(BoundPasses, ConstraintsTheBoundsImplyAreDroppedAndTheRestKeepTheirOrder) {
    ENode* x = scalarIn("x", 0, kInf);
    ENode* y = scalarIn("y", 0, kInf);
    ENode* w = scalarIn("w", -1, kInf);
    ENode* f1 = scalarIn("f1", 2, 2);
    ENode* f2 = scalarIn("f2", 2, 2);
    ENode* v = boxed("v", {2}, {0, 0}, {1, 1});
    // Row 0 is v[0] - 5 v[1], which falls to -5 on the unit box, so the constraint must stay. Were
    // the matrix read by columns, the rows would be v[0] and -5 v[0] + v[1] + 5, both at least 0,
    // and it would be dropped.
    ENode* rowMajor = ge(add(op(kOpMatMul, {dense({1, -5, 0, 1}, {2, 2}), v}), dense({0, 5}, {2})));
    ENode* open1 = ge(add(x, w));
    ENode* open2 = eq(sub(f1, x), num(0));
    // Dropped and kept constraints alternate, so a removal that swaps or skips entries would show
    // in the result.
    p.constraints = {ge(add(x, y)), open1, eq(sub(f1, f2), num(0)), rowMajor, eq(f1, f2), open2};
    p.removeImpliedConstraints();
    // Pointers are compared: the constraints that stay must be the same nodes, not rebuilt copies.
    EXPECT_EQ(p.constraints, (std::vector<ENode*>{open1, rowMajor, open2}));
}

TEST_F(BoundPasses, InfeasibilityIsFoundInConstantsBoundsAndEqualities) {
    struct Case {
        std::string what;
        // Fills in the objective or constraints of the fixture's problem, which the loop has just
        // reset.
        std::function<void(BoundPasses&)> build;
        bool infeasible;
    };
    // An inequality is impossible when its best value over the bounds is negative: 2 x - 10 with x
    // <= 4 reaches only -2, while -x + 10 with x >= 4 reaches 6. A radius of -1e-31 counts as zero
    // and not as negative.
    const Case cases[] = {
        {"NaN in a dense constant of the objective",
         [](BoundPasses& t) { t.p.objective = t.op(kOpMatMul, {t.dense({1, kNaN}, {1, 2}), t.boxed("a", {2}, {0, 0}, {1, 1})}); },
         true},
        {"x - 5 >= 0 with x in [0, 1]", [](BoundPasses& t) { t.p.constraints = {t.ge(t.sub(t.scalarIn("b", 0, 1), t.num(5)))}; },
         true},
        {"ball of radius -1",
         [](BoundPasses& t) { t.p.objective = t.fun(kFunIndicatorNorm, {t.scalarIn("c", -kInf, kInf), t.num(-1)}, {2}); },
         true},
        {"ball of radius -1e-31",
         [](BoundPasses& t) { t.p.objective = t.fun(kFunIndicatorNorm, {t.scalarIn("d", -kInf, kInf), t.num(-1e-31)}, {2}); },
         false},
        {"2 x - 10 >= 0 with x <= 4",
         [](BoundPasses& t) { t.p.constraints = {t.ge(t.affine(2, t.scalarIn("e", -kInf, 4), -10))}; }, true},
        {"-x + 10 >= 0 with x >= 4 holds",
         [](BoundPasses& t) { t.p.constraints = {t.ge(t.affine(-1, t.scalarIn("f", 4, kInf), 10))}; }, false},
        {"x == 1 and x == 2",
         [](BoundPasses& t) {
             // Both equalities use one variable node, so each fixes the same element, to 1 and to
             // 2. In the next row the two values belong to different variables and do not meet.
             ENode* x = t.scalarIn("g", -kInf, kInf);
             t.p.constraints = {t.eq(x, t.num(1)), t.eq(x, t.num(2))};
         },
         true},
        {"x == 1 and y == 2",
         [](BoundPasses& t) { t.p.constraints = {t.eq(t.scalarIn("h", -kInf, kInf), t.num(1)), t.eq(t.scalarIn("i", -kInf, kInf), t.num(2))}; },
         false},
        {"0.1 x == 0.3 with x fixed at 3 (rounded quotient)",
         [](BoundPasses& t) {
             // In doubles 0.3 / 0.1 comes out just below 3, so the value an equality gives has to
             // be compared with a tolerance.
             ENode* x = t.scalarIn("k", 3, 3);
             t.p.constraints = {t.eq(t.op(kOpElemMul, {t.num(0.1), x}), t.num(0.3)), t.eq(x, t.num(3))};
         },
         false},
        {"[1,2] .* x == [3,6] and [2,4] .* x == [6,11]",
         [](BoundPasses& t) {
             // Dividing by the coefficients gives x = [3, 3] from the first equality and [3, 5.5]
             // from the second. Element 0 agrees, and the conflict in element 1 alone is enough.
             ENode* x = t.boxed("l", {2}, {-kInf, -kInf}, {kInf, kInf});
             t.p.constraints = {t.eq(t.op(kOpElemMul, {t.dense({1, 2}, {2}), x}), t.dense({3, 6}, {2})),
                                t.eq(t.op(kOpElemMul, {t.dense({2, 4}, {2}), x}), t.dense({6, 11}, {2}))};
         },
         true},
        {"[1,2] .* x == [3,6] and [2,4] .* x == [6,12]",
         [](BoundPasses& t) {
             // Here both quotients are [3, 3], so the second equality merely repeats the first.
             ENode* x = t.boxed("n", {2}, {-kInf, -kInf}, {kInf, kInf});
             t.p.constraints = {t.eq(t.op(kOpElemMul, {t.dense({1, 2}, {2}), x}), t.dense({3, 6}, {2})),
                                t.eq(t.op(kOpElemMul, {t.dense({2, 4}, {2}), x}), t.dense({6, 12}, {2}))};
         },
         false},
        {"bounds crossed, lower 5 upper 4", [](BoundPasses& t) { t.p.objective = t.scalarIn("o", 5, 4); }, true},
        {"-1 - abs(x) >= 0 over a vector x",
         [](BoundPasses& t) {
             // The bounds of x say nothing here; the verdict needs the range of abs. As abs(x) >=
             // 0, each element of -1 - abs(x) is at most -1.
             ENode* x = t.boxed("q", {3}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf});
             t.p.constraints = {t.ge(t.sub(t.num(-1), t.fun(kFunAbs, {x})))};
         },
         true},
        {"1 - abs(x) >= 0 over a vector x",
         [](BoundPasses& t) {
             ENode* x = t.boxed("r", {3}, {-kInf, -kInf, -kInf}, {kInf, kInf, kInf});
             t.p.constraints = {t.ge(t.sub(t.num(1), t.fun(kFunAbs, {x})))};
         },
         false},
        {"x - 2 >= 0 over a vector x with one element at most 1",
         [](BoundPasses& t) {
             // The largest values of x - 2 are [inf, -1]. One element that cannot reach 0 makes
             // the whole constraint impossible, even if the others can.
             ENode* x = t.boxed("s", {2}, {-kInf, -kInf}, {kInf, 1});
             t.p.constraints = {t.ge(t.sub(x, t.num(2)))};
         },
         true},
    };
    for (const Case& c : cases) {
        p.reset(m);
        c.build(*this);
        p.detectInfeasibility();
        EXPECT_EQ(p.infeasible, c.infeasible) << c.what;
    }
}

// The NaN sits two levels below the root and the ball one level below a sum, so looking only at
// the root would miss both. The radius is the ball's second child.
TEST_F(BoundPasses, NaNAndNegativeRadiiAreFoundAnywhereInTheTree) {
    ENode* x = var("x");
    EXPECT_TRUE(containsNaN(op(kOpAdd, {x, op(kOpNeg, {num(kNaN)})})));
    EXPECT_FALSE(containsNaN(op(kOpAdd, {x, num(1)})));
    ENode* ball = fun(kFunIndicatorSOC, {x, num(-2)});
    EXPECT_TRUE(hasNegativeRadiusBall(op(kOpSum, {num(1), ball})));
    EXPECT_FALSE(hasNegativeRadiusBall(fun(kFunIndicatorSOC, {x, num(2)})));
}

TEST_F(BoundPasses, OnlyAnObjectiveThatTrulyFallsWithoutEndIsUnbounded) {
    struct Case {
        std::string what;
        std::function<void(BoundPasses&)> build;
        bool unbounded;
    };
    // An objective is unbounded only if some direction lowers it for ever while bounds and
    // constraints hold. -x falls as x grows, so x >= 0 leaves it unbounded and x <= 5 stops it at
    // -5.
    const Case cases[] = {
        {"x free", [](BoundPasses& t) { t.p.objective = t.scalarIn("a", -kInf, kInf); }, true},
        {"x >= 0", [](BoundPasses& t) { t.p.objective = t.scalarIn("b", 0, kInf); }, false},
        {"-x with x <= 5", [](BoundPasses& t) { t.p.objective = t.op(kOpNeg, {t.scalarIn("c", -kInf, 5)}); }, false},
        {"-x with x >= 0", [](BoundPasses& t) { t.p.objective = t.op(kOpNeg, {t.scalarIn("d", 0, kInf)}); }, true},
        {"x - x cancels",
         [](BoundPasses& t) {
             // The same node appears twice, with coefficients 1 and -1. They must be added up
             // before a direction is judged; taken alone, either term would seem to fall.
             ENode* x = t.scalarIn("e", -kInf, kInf);
             t.p.objective = t.sub(x, x);
         },
         false},
        {"abs(x) - x, x twice",
         [](BoundPasses& t) {
             // The sum is 0 for x >= 0 and -2 x for x < 0, so it never drops below 0, although the
             // term -x on its own does.
             ENode* x = t.scalarIn("f", -kInf, kInf);
             t.p.objective = t.sub(t.fun(kFunAbs, {x}), x);
         },
         false},
        {"x + y with x + y >= 0 binding them",
         [](BoundPasses& t) {
             ENode* x = t.scalarIn("g", -kInf, kInf);
             ENode* y = t.scalarIn("h", -kInf, kInf);
             t.p.objective = t.add(x, y);
             t.p.constraints = {t.ge(t.add(x, y))};
         },
         false},
        {"x + indicator", [](BoundPasses& t) {
             // The indicator is infinite outside the ball of radius 1 and so confines x to [-1,
             // 1], although the bounds leave it free.
             ENode* x = t.scalarIn("i", -kInf, kInf);
             t.p.objective = t.op(kOpSum, {x, t.fun(kFunIndicatorNorm, {x, t.num(1)}, {2})});
         },
         false},
    };
    for (const Case& c : cases) {
        p.reset(m);
        c.build(*this);
        p.checkUnbounded();
        EXPECT_EQ(p.unbounded, c.unbounded) << c.what;
    }
}

// The ray test reads the rows only on the blocks that could lead a fall;
// a row or piece that also holds another block must still give the
// falling element its own coefficients.
TEST_F(BoundPasses, ARayIsJudgedOnTheFallingElementInRowsOfSeveralBlocks) {
    struct Case {
        std::string what;
        std::function<void(BoundPasses&)> build;
        bool falls;
    };
    // The variable y in the code is the t of the labels. A ray moves a single element and holds
    // the rest, so false means that no one element leads a fall, not that the objective has a
    // least value: -t with x - t >= 0 still falls if x and t grow together.
    const Case cases[] = {
        {"-t with x + t >= 0",
         [](BoundPasses& t) {
             // Raising t alone lowers -t and raises x + t, so the row never stops it.
             ENode* x = t.scalarIn("a1", -kInf, kInf);
             ENode* y = t.scalarIn("a2", -kInf, kInf);
             t.p.objective = t.op(kOpNeg, {y});
             t.p.constraints = {t.ge(t.add(x, y))};
         },
         true},
        {"-t with x - t >= 0",
         [](BoundPasses& t) {
             ENode* x = t.scalarIn("b1", -kInf, kInf);
             ENode* y = t.scalarIn("b2", -kInf, kInf);
             t.p.objective = t.op(kOpNeg, {y});
             t.p.constraints = {t.ge(t.sub(x, y))};
         },
         false},
        {"-t with x + t == 0",
         [](BoundPasses& t) {
             // With x held, t is fixed at -x by the equality and cannot move in either direction.
             ENode* x = t.scalarIn("c1", -kInf, kInf);
             ENode* y = t.scalarIn("c2", -kInf, kInf);
             t.p.objective = t.op(kOpNeg, {y});
             t.p.constraints = {t.eq(t.add(x, y), t.num(0))};
         },
         false},
        {"-t + x^2 with t >= 0 and x + t >= 0",
         [](BoundPasses& t) {
             // The square depends on x alone and stays constant while t grows, so a convex piece
             // in another block must not block the ray.
             ENode* x = t.scalarIn("d1", -kInf, kInf);
             ENode* y = t.scalarIn("d2", 0, kInf);
             t.p.objective = t.add(t.op(kOpNeg, {y}), t.fun(kFunSquare, {x}));
             t.p.constraints = {t.ge(t.add(x, y))};
         },
         true},
        {"-t + (x + t)^2",
         [](BoundPasses& t) {
             // Here the square contains t as well, and with x held it outgrows the linear fall of
             // -t.
             ENode* x = t.scalarIn("e1", -kInf, kInf);
             ENode* y = t.scalarIn("e2", -kInf, kInf);
             t.p.objective = t.add(t.op(kOpNeg, {y}), t.fun(kFunSquare, {t.add(x, y)}));
         },
         false},
        {"-t - x with t <= 0, x + t >= 0 and x - t >= 0",
         [](BoundPasses& t) {
             // The bound t <= 0 stops t, so x has to lead. It has coefficient 1 in both rows and
             // raises both; if t's coefficient -1 were taken for it in x - t, the ray would seem
             // blocked.
             ENode* x = t.scalarIn("f1", -kInf, kInf);
             ENode* y = t.scalarIn("f2", -kInf, 0);
             t.p.objective = t.sub(t.op(kOpNeg, {y}), x);
             t.p.constraints = {t.ge(t.add(x, y)), t.ge(t.sub(x, y))};
         },
         true},
    };
    for (const Case& c : cases) {
        p.reset(m);
        c.build(*this);
        EXPECT_EQ(objectiveFallsAlongRay(p, 1.0), c.falls) << c.what;
    }
}

// With each variable of the objective fixed, its value is known at once, but it counts as the
// optimum only if some point meets the constraints too. That point is formed from the bounds and
// tested against them.
TEST_F(BoundPasses, AnObjectiveFixedByTheBoundsIsSolvedOnlyWhenTheRestCanBeMet) {
    // minimise 2 x + 1 with x fixed at 3: the value 7.  y, z of the
    // constraints get values from their bounds.
    ENode* x = scalarIn("x", 3, 3);
    ENode* y = scalarIn("y", 1, 5);
    p.objective = affine(2, x, 1);
    p.constraints = {ge(affine(1, y, -1))};  // y >= 1, a bound left in the list
    p.presolveByBounds();
    // The later checks read values that exist only once the problem is solved, so a failure here
    // ends the test.
    ASSERT_TRUE(p.solved);
    EXPECT_EQ(p.objectiveValue, 7.0);
    // A solved problem reports its point through the bounds: lower and upper both become the
    // chosen value. At y = 3 the constraint y - 1 >= 0 holds with 2.
    EXPECT_EQ(p.lowerOf(memOf(y), 0), 3.0);  // the middle of [1, 5]
    EXPECT_EQ(p.upperOf(memOf(y), 0), 3.0);

    // x == 1 fixed, x + y >= 5 left: not a bound, so no verdict.
    p.reset(m);
    ENode* a = scalarIn("a", 1, 1);
    ENode* b = scalarIn("b", -kInf, kInf);
    p.objective = a;
    p.constraints = {ge(sub(add(a, b), num(5)))};
    p.presolveByBounds();
    EXPECT_FALSE(p.solved);
    EXPECT_EQ(p.lowerOf(memOf(b), 0), -kInf);  // bounds as they were

    // y <= 2 left as a constraint while its bounds say [3, 5]: the resting
    // value 4 breaks it, so no verdict.
    p.reset(m);
    ENode* c = scalarIn("c", 3, 3);
    ENode* d = scalarIn("d", 3, 5);
    p.objective = c;
    // This reads 2 - d >= 0, and at the middle of [3, 5] it gives -2.
    p.constraints = {ge(affine(-1, d, 2))};
    p.presolveByBounds();
    EXPECT_FALSE(p.solved);
    // A point that was tried and rejected must leave no trace: the upper bound is still 5, not 4.
    EXPECT_EQ(p.upperOf(memOf(d), 0), 5.0);
}

TEST_F(BoundPasses, AConstantObjectiveWithOnlyBoundsIsSolvedAtFiniteValues) {
    // The three elements cover the ways to rest: (-inf, 4] takes its one finite bound 4, [2, 6]
    // its middle 4, and a free element 0.
    ENode* y = boxed("y", {3}, {-kInf, 2, -kInf}, {4, 6, kInf});
    p.objective = num(5);
    // y >= -10 left in the list; the values the bounds give, (4, 4, 0),
    // meet it.
    p.constraints = {ge(op(kOpSum, {num(10), op(kOpElemMul, {num(1), y})}))};
    p.presolveByBounds();
    ASSERT_TRUE(p.solved);
    EXPECT_EQ(p.objectiveValue, 5.0);
    const VarBound& b = p.boundOf(memOf(y));
    EXPECT_EQ(b.lower, (std::vector<double>{4, 4, 0}));
}

TEST_F(BoundPasses, AMonotoneFunctionOfOneLinearArgumentTakesItsBestCorner) {
    struct Case {
        std::string what;
        // Returns the objective and stores its variables in the vector, so that the loop can look
        // up where they ended.
        std::function<ENode*(BoundPasses&, std::vector<ENode*>&)> build;
        double value;
        std::vector<double> at;  // the chosen element values, in variable order
    };
    const Case cases[] = {
        {"abs(x - 2), x in [0, 5]: the root",
         [](BoundPasses& t, std::vector<ENode*>& v) {
             // The argument x - 2 runs from -2 to 3 and so passes through 0, where abs has its
             // minimum, at x = 2 inside the box and not at a corner.
             v = {t.scalarIn("a", 0, 5)};
             return t.fun(kFunAbs, {t.affine(1, v[0], -2)});
         },
         0, {2}},
        {"square(x + 1), x in [0, 4]: the low end",
         [](BoundPasses& t, std::vector<ENode*>& v) {
             // x + 1 runs over [1, 5] and never reaches 0, so the end nearest to 0 wins: 1 at x =
             // 0.
             v = {t.scalarIn("b", 0, 4)};
             return t.fun(kFunSquare, {t.affine(1, v[0], 1)});
         },
         1, {0}},
        {"square(x - 10), x in [0, 4]: the high end",
         [](BoundPasses& t, std::vector<ENode*>& v) {
             // x - 10 runs over [-10, -6]. Its value nearest to 0 is -6, at the upper end x = 4,
             // which gives 36.
             v = {t.scalarIn("c", 0, 4)};
             return t.fun(kFunSquare, {t.affine(1, v[0], -10)});
         },
         36, {4}},
        // Both elements on one block with opposite signs: each goes its
        // own way, so g = 0 - 1 + 5 = 4, its least value on the box.
        {"abs(y[0] - y[1] + 5), y in [0, 1]^2",
         [](BoundPasses& t, std::vector<ENode*>& v) {
             ENode* y = t.boxed("d", {2}, {0, 0}, {1, 1});
             v = {y};
             return t.fun(kFunAbs, {t.op(kOpSum, {t.num(5), t.element(y, 0), t.op(kOpNeg, {t.element(y, 1)})})});
         },
         4, {0, 1}},
    };
    for (const Case& c : cases) {
        p.reset(m);
        std::vector<ENode*> vars;
        p.objective = c.build(*this, vars);
        p.presolveByBounds();
        ASSERT_TRUE(p.solved) << c.what;
        EXPECT_NEAR(p.objectiveValue, c.value, 1e-12) << c.what;
        // Only the first variable's bounds are read, so the values in a row's "at" are the
        // elements of that one block.
        const VarBound& b = p.boundOf(memOf(vars[0]));
        for (std::size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_NEAR(b.lower[i], c.at[i], 1e-12) << c.what << " element " << i;
            // Exact equality is meant: each element is pinned to a single value, even where that
            // value itself is compared with a tolerance.
            EXPECT_EQ(b.lower[i], b.upper[i]) << c.what << " element " << i;
        }
    }
}

// The slope of -x^2 is 0 at x = 0, yet it falls without end on both sides, so the verdict cannot
// rest on linear terms alone. The plain square never drops below 0.
TEST_F(BoundPasses, MinusASquareOfAFreeVariableIsUnbounded) {
    p.objective = op(kOpNeg, {fun(kFunSquare, {scalarIn("x", -kInf, kInf)})});
    p.checkUnbounded();
    EXPECT_TRUE(p.unbounded);
    p.reset(m);
    p.objective = fun(kFunSquare, {scalarIn("y", -kInf, kInf)});
    p.checkUnbounded();
    EXPECT_FALSE(p.unbounded);
}

// The least value, 0 at x = 0, could be read off the box, but presolve gives no verdict on a
// linear objective that can still vary and must leave the bounds as they were.
TEST_F(BoundPasses, ALinearObjectiveOverABoxIsLeftToTheSolver) {
    p.objective = scalarIn("x", 0, 5);
    p.presolveByBounds();
    EXPECT_FALSE(p.solved);
    EXPECT_EQ(p.upperOf(memOf(p.objective), 0), 5.0);
}

}  // namespace
