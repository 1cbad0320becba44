// The passes that reshape constraints and objective: domain constraints of
// the variables, opposite inequalities merged, unused elements, constraints
// turned into cone indicators or objective terms, and the scalar objective.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/passes/ConePatterns.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using namespace kp;

// Runs the ASTProblem passes that rewrite constraints and objective on small trees built by hand,
// and checks the resulting lists node by node. A fixture test builds nodes in the manager m, puts
// them straight into p.constraints or p.objective, calls the pass under test and reads its effect
// from p again. Kept nodes are compared by pointer, so such a check also shows that a node was not
// rebuilt. Tests that run several cases call p.reset(m) between them where old state would
// disturb, while nodes already built in m stay usable. The first test instead works on a stored
// model with its own snapshot and manager.
class ProblemPasses : public ast_test::NodeTree {
public:
    ProblemPasses() : p(m) {}

    ENode* ge(ENode* a) { return m.newGeZero(a); }
    ENode* eq(ENode* a, ENode* b) { return m.newEq(a, b); }
    ENode* norm2(ENode* x) { return fun(kFunNorm, {x}, {2}); }
    ENode* sub(ENode* a, ENode* b) { return op(kOpSub, {a, b}); }
    // The objective's terms (the objective itself when it is no sum).
    Nodes terms() const {
        // Opens a top-level kOpSum one level deep and nothing else: a kOpAdd or a function node
        // comes back as a single term, and an unset objective as an empty list. Tests can
        // therefore count terms without asking first whether the pass had to build a sum.
        if (p.objective == nullptr) return {};
        if (p.objective->type == kExprNode && p.objective->exprOP == kOpSum) return p.objective->children;
        return {p.objective};
    }

    ASTProblem p;
};

// ---- domain constraints ----

TEST(ProblemDomainConstraints, EachSignOrConeAttributeAddsItsConstraintAtTheEnd) {
    using namespace ast_test;
    Model model = newModel();
    ApiModel* mm = model.get();
    const int plain = addVar(mm, {2}, "plain");
    const int nonneg = addVar(mm, {2}, "pos", 1);
    const int nonpos = addVar(mm, {}, "neg", 2);
    const int sym = addVar(mm, {2, 2}, "sym", 4);
    const int psd = addVar(mm, {2, 2}, "psd", 16);
    const int nsd = addVar(mm, {2, 2}, "nsd", 32);
    // No expression uses these variables, so each is made reachable before the snapshot is taken.
    // varMemories.at below throws for a variable the snapshot does not hold.
    for (int v : {plain, nonneg, nonpos, sym, psd, nsd}) reach(mm, v, ZORV_KIND_V);
    CModelSnapshot snap(mm);
    ENodeManager manager(&snap, mm);
    ASTProblem p(manager);
    ENode* first = manager.newGeZero(manager.newScalar(1));
    p.constraints = {first};
    p.addVarDomainConstraints();
    // One existing constraint plus four new ones: plain, without an attribute, and sym, with
    // attribute 4, add none.
    ASSERT_EQ(p.constraints.size(), 5u);
    EXPECT_EQ(p.constraints[0], first);
    struct Want {
        int var;
        // True where the variable is expected under a kOpNeg: an upper bound of zero is stated as
        // -x >= 0, so nsd carries kAttrPSD on its negation rather than a kind of its own.
        bool negated;
        int attrKind;
    };
    const Want wants[] = {{nonneg, false, kAttrNone}, {nonpos, true, kAttrNone}, {psd, false, kAttrPSD},
                          {nsd, true, kAttrPSD}};
    for (std::size_t i = 0; i < 4; ++i) {
        const ENode* c = p.constraints[i + 1];
        ASSERT_EQ(c->exprOP, kOpGeZero) << i;
        EXPECT_EQ(c->attrKind, wants[i].attrKind) << i;
        const ENode* x = wants[i].negated ? c->children[0]->children[0] : c->children[0];
        if (wants[i].negated) { EXPECT_EQ(c->children[0]->exprOP, kOpNeg) << i; }
        ASSERT_EQ(x->type, kVarNode) << i;
        const Var& v = *static_cast<const Var*>(x->data);
        // The constraint must refer to the variable's own memory block and cover it completely:
        // four element indices for a 2 by 2 matrix, one for the scalar.
        EXPECT_EQ(v.memory(), snap.varMemories.at(wants[i].var)) << i;
        EXPECT_EQ(v.elementIndices().size(), static_cast<std::size_t>(snap.varMemories.at(wants[i].var).size));
    }
}

// ---- opposite inequalities ----

TEST_F(ProblemPasses, AnInequalityAndItsNegationBecomeOneEqualityAfterTheOthers) {
    // x - y >= 0 and y - x >= 0, in the simplified form the earlier passes
    // leave.
    ENode* x = var("x");
    ENode* y = var("y");
    ENode* xy = ge(sub(x, y));
    ENode* yx = ge(sub(y, x));
    xy->simplify();
    yx->simplify();
    ENode* other = ge(op(kOpSum, {num(1), x}));
    ENode* eqBefore = eq(x, num(2));
    p.constraints = {xy, other, yx, eqBefore};
    p.mergeInequalityPairs();
    ASSERT_EQ(p.constraints.size(), 3u);
    // The kept ones may change places; the equality comes last.
    EXPECT_TRUE((p.constraints[0] == other && p.constraints[1] == eqBefore) ||
                (p.constraints[0] == eqBefore && p.constraints[1] == other));
    const ENode* merged = p.constraints[2];
    ASSERT_EQ(merged->exprOP, kOpEq);
    EXPECT_TRUE(merged->children[1]->type == kScalarConstNode && merged->children[1]->value == 0.0);
    // The argument kept is that of xy, which stands before yx in the list, so the result reads x -
    // y == 0.
    EXPECT_EQ(merged->children[0], xy->children[0]);
    EXPECT_EQ(p.objective, nullptr);
    // x - y >= 0 and x - y - 1 >= 0 are no pair.
    ENode* shifted = ge(op(kOpSum, {num(-1), y, op(kOpElemMulN, {num(-1), x})}));
    // shifted says -1 + y - x >= 0. Its variable part is the exact negation of x - y, and the
    // constant -1 alone has to keep the two from being taken for a pair.
    shifted->simplify();
    p.reset(m);
    p.constraints = {xy, shifted};
    p.mergeInequalityPairs();
    EXPECT_EQ(p.constraints.size(), 2u);
    for (const ENode* c : p.constraints) EXPECT_EQ(c->exprOP, kOpGeZero);
}

TEST_F(ProblemPasses, APlainSumMeetsItsNegationInEitherOrder) {
    // x + y - 1 >= 0 (a sum of variables and a constant) and its negation
    // 1 - x - y >= 0: the first of the two in the list meets the other's
    // negated copy, and the equality keeps the first one's argument.
    ENode* x = var("x");
    ENode* y = var("y");
    auto plain = [&] {
        ENode* c = ge(op(kOpSum, {x, y, num(-1)}));
        c->simplify();
        return c;
    };
    auto negated = [&] {
        ENode* c = ge(op(kOpSum, {num(1), op(kOpElemMulN, {num(-1), x}), op(kOpElemMulN, {num(-1), y})}));
        c->simplify();
        return c;
    };
    // The pair is tried in both orders because the result depends on it: with the plain form first
    // the equality reads x + y - 1 == 0, with the negated form first 1 - x - y == 0. The lambdas
    // build new constraints for each round, so none rewritten in the first reaches the second.
    for (bool plainFirst : {true, false}) {
        ENode* a = plainFirst ? plain() : negated();
        ENode* b = plainFirst ? negated() : plain();
        ENode* apart = ge(op(kOpSum, {var("z"), num(2)}));
        p.reset(m);
        p.constraints = {a, apart, b};
        p.mergeInequalityPairs();
        ASSERT_EQ(p.constraints.size(), 2u) << plainFirst;
        EXPECT_EQ(p.constraints[0], apart) << plainFirst;
        const ENode* merged = p.constraints[1];
        ASSERT_EQ(merged->exprOP, kOpEq) << plainFirst;
        EXPECT_EQ(merged->children[0], a->children[0]) << plainFirst;
    }
}

TEST_F(ProblemPasses, PlainSumsAloneMakeNoCopiesAndAnyOtherFormStillFindsItsNegation) {
    // Plain sums of variables and constants can never be one another's
    // negation: among themselves the merge leaves them as they are without
    // making a node.  One constraint of another form among them, and the
    // pairs are looked for as before.
    ENode* x = var("x");
    ENode* y = var("y");
    ENode* z = var("z");
    auto simplified = [&](ENode* c) {
        c->simplify();
        return c;
    };
    auto plain = [&] { return simplified(ge(op(kOpSum, {x, y, num(-1)}))); };
    auto negation = [&] {
        return simplified(ge(op(kOpSum, {num(1), op(kOpElemMulN, {num(-1), x}), op(kOpElemMulN, {num(-1), y})})));
    };
    auto shifted = [&] { return simplified(ge(op(kOpSum, {z, num(2)}))); };
    // 2 z - 3 has a scaled term, so it is no plain sum. It has no partner in the list it is used
    // in and serves to start the search without a merge.
    auto scaled = [&] { return simplified(ge(op(kOpSum, {op(kOpElemMulN, {num(2), z}), num(-3)}))); };
    auto pair = [&] { return simplified(ge(op(kOpSum, {x, z}))); };
    struct Case {
        const char* what;
        std::vector<std::function<ENode*()>> list;
        std::size_t equalities;
        // Whether the merge adds nodes to the manager. This can be true with no equality: the
        // third case looks for pairs, finds none and still leaves new nodes behind in m.
        bool nodesMade;
    };
    const Case cases[] = {
        {"plain sums only", {plain, shifted, pair}, 0, false},
        {"a plain sum and its negation", {plain, shifted, negation}, 1, true},
        {"a scaled term, no negation", {plain, scaled, pair}, 0, true},
    };
    for (const Case& c : cases) {
        Nodes list;
        for (const auto& make : c.list) list.push_back(make());
        p.reset(m);
        p.constraints = list;
        // Read after the list is built, so the difference counts only what the merge itself makes.
        const std::size_t nodesBefore = m.nodes.size();
        p.mergeInequalityPairs();
        EXPECT_EQ(m.nodes.size() != nodesBefore, c.nodesMade) << c.what;
        std::size_t equalities = 0;
        for (const ENode* k : p.constraints) equalities += k->exprOP == kOpEq ? 1 : 0;
        EXPECT_EQ(equalities, c.equalities) << c.what;
        EXPECT_EQ(p.constraints.size(), list.size() - c.equalities) << c.what;
        if (c.equalities == 0) { EXPECT_EQ(p.constraints, list) << c.what; }
    }
}

TEST_F(ProblemPasses, ConstraintsThatAreNoInequalityOrEqualityMoveIntoTheObjective) {
    ENode* x = var("x", {2});
    ENode* objective = fun(kFunExp, {var("t")});
    ENode* f = fun(kFunIndicatorSOC, {x, var("s")});
    ENode* kept = ge(x);
    p.objective = objective;
    p.constraints = {f, kept};
    p.mergeInequalityPairs();
    ASSERT_EQ(p.constraints.size(), 1u);
    EXPECT_EQ(p.constraints[0], kept);
    // An indicator is a function node, neither inequality nor equality, so it does not stay in the
    // list. It is added behind the objective that was there, which is why the terms are compared
    // in this order.
    EXPECT_EQ(terms(), (Nodes{objective, f}));
}

// ---- unused elements ----

TEST_F(ProblemPasses, ElementsNoExpressionRefersToAreMarkedUnused) {
    const Memory block("x", 5);
    EntityDesc d{-1, kVarNode, 0, "x", {2}};
    // The node sees elements 1 and 2 of the five-element block, as the range 1 to 3 excludes its
    // end. The mask checked below is therefore false, true, true, false, false.
    ENode* middle = m.newVarNode(d, Var(block, IndexRangeList{{1, 3}}));
    ENode* other = var("w", {3});
    ENode* y = var("y", {2});
    p.objective = op(kOpSum, {fun(kFunExp, {middle}), y});
    p.constraints = {ge(other)};
    // The bounds are set up while w still occurs in a constraint. That constraint goes afterwards,
    // and markUnusedElements must then judge by the expressions that remain, not by what was there
    // at set-up.
    p.initVarBounds();
    p.constraints.clear();  // w is now in no expression
    p.markUnusedElements();
    EXPECT_EQ(p.boundOf(block).used, (std::vector<bool>{false, true, true, false, false}));
    EXPECT_EQ(p.boundOf(static_cast<const Var*>(other->data)->memory()).used, std::vector<bool>(3, false));
    EXPECT_EQ(p.boundOf(static_cast<const Var*>(y->data)->memory()).used, std::vector<bool>(2, true));
}

// ---- constraints to indicators ----

TEST_F(ProblemPasses, LinearConstraintsStayAndNormConstraintsBecomeConesOfTheRightScale) {
    struct Case {
        const char* what;
        std::function<ENode*(ProblemPasses&, ENode* x, ENode* t)> constraint;
        double scale;  // t / scale is the cone's bound; 0: no cone, the constraint moves unchanged
    };
    // t - 4 norm(x) >= 0 is norm(x) <= t / 4, so its scale is 4. The cone needs a norm of order 2
    // that is bounded from above: norm(x) - t bounds it from below, t + 2 norm(x) gives it a
    // positive factor, and norm1 has another order, so these three have scale 0.
    const Case cases[] = {
        {"t - norm(x)", [](ProblemPasses& s, ENode* x, ENode* t) { return s.ge(s.sub(t, s.norm2(x))); }, 1},
        {"t - 4 norm(x)",
         [](ProblemPasses& s, ENode* x, ENode* t) {
             return s.ge(s.sub(t, s.op(kOpElemMulN, {s.num(4), s.norm2(x)})));
         },
         4},
        {"-2 norm(x) + t", [](ProblemPasses& s, ENode* x, ENode* t) {
             return s.ge(s.op(kOpSum, {s.op(kOpElemMulN, {s.num(-2), s.norm2(x)}), t}));
         },
         2},
        {"t + norm(x) * -1", [](ProblemPasses& s, ENode* x, ENode* t) {
             return s.ge(s.op(kOpSum, {t, s.op(kOpElemMulN, {s.norm2(x), s.num(-1)})}));
         },
         1},
        {"norm(x) - t", [](ProblemPasses& s, ENode* x, ENode* t) { return s.ge(s.sub(s.norm2(x), t)); }, 0},
        {"t + 2 norm(x)", [](ProblemPasses& s, ENode* x, ENode* t) {
             return s.ge(s.op(kOpSum, {t, s.op(kOpElemMulN, {s.num(2), s.norm2(x)})}));
         },
         0},
        {"t - norm1(x)",
         [](ProblemPasses& s, ENode* x, ENode* t) { return s.ge(s.sub(t, s.fun(kFunNorm, {x}, {1}))); }, 0},
    };
    for (const Case& c : cases) {
        ENode* x = var("x", {3});
        ENode* t = var("t");
        ENode* linear = ge(op(kOpSum, {num(1), t}));
        ENode* cone = c.constraint(*this, x, t);
        p.reset(m);
        p.constraints = {cone, linear};
        p.constraintsToIndicators();
        ASSERT_EQ(p.constraints, (Nodes{linear})) << c.what;
        ASSERT_EQ(terms().size(), 1u) << c.what;
        ENode* w = terms()[0];
        if (c.scale == 0) {
            EXPECT_EQ(w, cone) << c.what;
            continue;
        }
        ASSERT_EQ(w->type, kFunNode) << c.what;
        ASSERT_EQ(w->funType, kFunIndicatorSOC) << c.what;
        ASSERT_EQ(w->children.size(), 2u) << c.what;
        EXPECT_EQ(w->children[0], x) << c.what;
        const ENode* bound = w->children[1];
        // With scale 1 the bound is t itself, and no multiplication by 1 is wrapped round it. For
        // scale 4 it is 0.25 .* t.
        if (c.scale == 1) {
            EXPECT_EQ(bound, t) << c.what;
        } else {
            ASSERT_EQ(bound->children.size(), 2u) << c.what;
            EXPECT_DOUBLE_EQ(getDouble(bound->children[0]), 1.0 / c.scale) << c.what;
            EXPECT_EQ(bound->children[1], t) << c.what;
        }
    }
}

TEST_F(ProblemPasses, ANormBoundedByASumOfSeveralTermsIsBoundedByTheirScaledSum) {
    // -2 norm(x) + t + 1 >= 0 is norm(x) <= 0.5 (t + 1).
    ENode* x = var("x", {2});
    ENode* t = var("t");
    ENode* one = num(1);
    p.constraints = {ge(op(kOpSum, {op(kOpElemMulN, {num(-2), norm2(x)}), t, one}))};
    p.constraintsToIndicators();
    ASSERT_TRUE(p.constraints.empty());
    const ENode* w = p.objective;
    ASSERT_EQ(w->funType, kFunIndicatorSOC);
    EXPECT_EQ(w->children[0], x);
    const ENode* bound = w->children[1];
    ASSERT_EQ(bound->exprOP, kOpElemMulN);
    EXPECT_EQ(getDouble(bound->children[0]), 0.5);
    EXPECT_EQ(bound->children[1]->children, (Nodes{t, one}));
}

TEST_F(ProblemPasses, ConeConstraintsOnLinearArgumentsBecomePsdIndicators) {
    ENode* X = var("X", {2, 2});
    ENode* psd = ge(X);
    psd->attrKind = kAttrPSD;
    ENode* nsd = ge(op(kOpSum, {X, dense({1, 0, 0, 1}, {2, 2})}));
    nsd->attrKind = kAttrNSD;
    p.constraints = {psd, nsd};
    p.constraintsToIndicators();
    EXPECT_TRUE(p.constraints.empty());
    const Nodes t = terms();
    ASSERT_EQ(t.size(), 2u);
    for (const ENode* w : t) {
        EXPECT_EQ(w->funType, kFunIndicatorPSD);
        ASSERT_EQ(w->children.size(), 1u);
    }
    EXPECT_EQ(t[0]->children[0], X);
    ASSERT_EQ(t[1]->children[0]->exprOP, kOpNeg);
    EXPECT_EQ(t[1]->children[0]->children[0], nsd->children[0]);
}

TEST_F(ProblemPasses, ANormEqualityAndAnUnknownEqualityAreRefusedUnlessTheyHoldNowhere) {
    ENode* x = var("x", {2});
    ENode* t = var("t");
    for (ENode* c : {eq(norm2(x), t), eq(fun(kFunExp, {t}), num(1))}) {
        p.reset(m);
        p.constraints = {c};
        p.initVarBounds();
        EXPECT_EQ(ast_test::raisedAt<CPythonGetError>([&] { p.constraintsToIndicators(); }),
                  "ASTProblem:1795");
        // The refusal is an exception, not a verdict: infeasible stays false for equations that
        // some point satisfies, as exp(t) == 1 does at t = 0.
        EXPECT_FALSE(p.infeasible);
    }
    // One that holds nowhere (exp is never 0, a norm never negative) makes
    // the problem infeasible instead.
    for (ENode* c : {eq(norm2(x), num(-1)), eq(fun(kFunExp, {t}), num(0))}) {
        p.reset(m);
        p.constraints = {c};
        p.initVarBounds();
        p.constraintsToIndicators();
        EXPECT_TRUE(p.infeasible);
        EXPECT_TRUE(p.constraints.empty());
    }
    // An equality with a linear first operand stays a constraint.
    ENode* kept = eq(t, norm2(x));
    p.reset(m);
    p.constraints = {kept};
    p.constraintsToIndicators();
    // This is the first refused equation with its sides swapped, so the order of the operands
    // decides: t in first place is linear.
    EXPECT_EQ(p.constraints, (Nodes{kept}));
}

// c0 - x^T Q x >= 0 as the tree a model gives: c0 + (-1) .* (x * (Q * x)).
class QuadraticBalls : public ProblemPasses {
public:
    // Q is given row by row and must hold n * n values, with n the length of x. The same node x is
    // used on both sides of Q.
    ENode* quadratic(ENode* x, const std::vector<double>& Q, int n) {
        return op(kOpMatMul, {x, op(kOpMatMul, {dense(Q, {n, n}), x})});
    }
    ENode* ball(double c0, ENode* q) { return ge(op(kOpSum, {num(c0), op(kOpElemMulN, {num(-1), q})})); }
};

TEST_F(QuadraticBalls, APositiveDefiniteBallOfOneVariableBecomesTheConeOfItsFactor) {
    // The leading minors are 4, 11 and 18, all positive, so a factor A with A^T A = Q exists, and
    // x^T Q x <= 4 is the same as norm(A x) <= 2.
    const std::vector<double> Q = {4, 1, 0, 1, 3, 1, 0, 1, 2};  // positive definite, row-major
    ENode* x = var("x", {3});
    p.constraints = {ball(4, quadratic(x, Q, 3))};
    p.constraintsToIndicators();
    ASSERT_TRUE(p.constraints.empty());
    const ENode* w = p.objective;
    ASSERT_EQ(w->funType, kFunIndicatorSOC);
    EXPECT_EQ(getDouble(w->children[1]), 2.0);
    const ENode* u = w->children[0];
    ASSERT_EQ(u->exprOP, kOpMatMul);
    EXPECT_EQ(u->children[1], x);
    const std::vector<double> A = u->children[0]->tensorValues();  // row-major
    ASSERT_EQ(A.size(), 9u);
    // A^T A == Q, recomputed entry by entry.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            // A[3 * k + r] is row k, column r, so the sum over k gives entry (r, c) of A^T A.
            // Comparing the product leaves open which factor the pass picks, triangular or not.
            for (int k = 0; k < 3; ++k) s += A[static_cast<std::size_t>(3 * k + r)] * A[static_cast<std::size_t>(3 * k + c)];
            EXPECT_NEAR(s, Q[static_cast<std::size_t>(3 * r + c)], 1e-12) << r << "," << c;
        }
}

TEST_F(QuadraticBalls, BallsThatAreNoSingleVariableDefiniteFormStayAsTheyAre) {
    struct Case {
        const char* what;
        std::function<ENode*(QuadraticBalls&)> constraint;
        // Whether the pass prints the nonconvexity message. Only the first case does, where the
        // matrix diag(1, -1) is not definite; the others are no pure form x^T Q x in one variable
        // and move without the message.
        bool reportsMatrix;
    };
    const Case cases[] = {
        {"indefinite",
         [](QuadraticBalls& s) { return s.ball(4, s.quadratic(s.var("x", {2}), {1, 0, 0, -1}, 2)); }, true},
        {"cross term x^T y",
         [](QuadraticBalls& s) { return s.ball(4, s.op(kOpMatMul, {s.var("x", {2}), s.var("y", {2})})); }, false},
        {"x^T Q x + y^T y",
         [](QuadraticBalls& s) {
             ENode* y = s.var("y", {2});
             return s.ball(4, s.op(kOpSum, {s.quadratic(s.var("x", {2}), {1, 0, 0, 1}, 2), s.op(kOpMatMul, {y, y})}));
         },
         false},
        {"x^T Q x + 3 x1",
         [](QuadraticBalls& s) {
             ENode* x = s.var("x", {2});
             ENode* lin = s.op(kOpMatMul, {s.dense({3, 0}, {2}), x});
             return s.ball(4, s.op(kOpSum, {s.quadratic(x, {1, 0, 0, 1}, 2), lin}));
         },
         false},
        {"x^T Q x + 1", [](QuadraticBalls& s) {
             return s.ball(4, s.op(kOpSum, {s.num(1), s.quadratic(s.var("x", {2}), {1, 0, 0, 1}, 2)}));
         },
         false},
    };
    for (const Case& c : cases) {
        p.reset(m);
        ENode* ball = c.constraint(*this);
        p.constraints = {ball};
        // gtest permits one stdout capture at a time, so each start needs its GetCapturedStdout
        // before the next round.
        testing::internal::CaptureStdout();
        p.constraintsToIndicators();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(p.constraints.empty()) << c.what;
        EXPECT_EQ(p.objective, ball) << c.what;
        EXPECT_EQ(out.find("Nonconvex quadratic constraint is not supported") != std::string::npos, c.reportsMatrix)
            << c.what;
    }
}

// ---- scalar objective ----

TEST_F(ProblemPasses, NonScalarObjectiveTermsAreSummedOverTheirElements) {
    ENode* v = var("v", {3, 1});
    p.objective = v;
    p.scalarizeObjective();
    ASSERT_EQ(p.objective->exprOP, kOpSumAll);
    EXPECT_EQ(p.objective->children[0], v);

    ENode* s = var("s");
    ENode* M = var("M", {2, 2});
    ENode* plus = op(kOpAdd, {s, M});
    p.objective = plus;
    p.scalarizeObjective();
    // The kOpAdd node survives and is changed in place: its matrix term M is wrapped, while s, a
    // scalar already, stays. The objective becomes s + sum(M).
    ASSERT_EQ(p.objective, plus);
    EXPECT_EQ(plus->children[0], s);
    ASSERT_EQ(plus->children[1]->exprOP, kOpSumAll);
    EXPECT_EQ(plus->children[1]->children[0], M);

    ENode* e = fun(kFunExp, {s});
    p.objective = e;
    p.scalarizeObjective();
    EXPECT_EQ(p.objective, e);
}

}  // namespace
