// The generation, bound and problem rule tables and the bound edits they
// make, each driven on a small problem built from nodes.
#include "CAS/AST/ProblemRuleTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/nodes/ENodeOrder.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using namespace kp;
constexpr double kInf = std::numeric_limits<double>::infinity();

class RuleTables : public ast_test::NodeTree {
public:
    RuleTables() : p(m) {}

    const Var& varOf(const ENode* x) const { return *static_cast<const Var*>(x->data); }
    const Memory& storageOf(const ENode* x) const { return varOf(x).memory(); }
    // A bound record for x's storage, every element in [lo, hi].
    void bound(const ENode* x, double lo, double hi) {
        p.ensureVarBound(storageOf(x), static_cast<int>(storageOf(x).size));
        VarBound& b = p.boundOf(storageOf(x));
        std::fill(b.lower.begin(), b.lower.end(), lo);
        std::fill(b.upper.begin(), b.upper.end(), hi);
    }
    double lower(const ENode* x, std::size_t i = 0) const { return p.lowerOf(storageOf(x), i); }
    double upper(const ENode* x, std::size_t i = 0) const { return p.upperOf(storageOf(x), i); }
    // a .* x + d as the n-ary sum the bound rules read.
    ENode* affine(double a, ENode* x, double d) { return op(kOpSum, {num(d), op(kOpElemMulN, {num(a), x})}); }
    ENode* ge(ENode* a) { return m.newGeZero(a); }
    ENode* eq(ENode* a, ENode* b) { return m.newEq(a, b); }

    ASTProblem p;
};

// ---- generation ----

TEST_F(RuleTables, TheObjectiveFunctionsGiveTheirDomainConstraintsOncePerOccurrence) {
    struct Case {
        const char* what;
        std::function<ENode*(RuleTables&, ENode* x, ENode* y)> objective;
        std::size_t constraints;
        std::uint64_t generated;  // not plain variable bounds
    };
    const Case cases[] = {
        {"log(x + y)", [](RuleTables& t, ENode* x, ENode* y) { return t.fun(kFunLog, {t.op(kOpSum, {x, y})}); }, 1,
         1},
        {"log(x)", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunLog, {x}); }, 1, 0},
        {"-log(x + 2)",
         [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunNegLog, {t.op(kOpSum, {t.num(2), x})}); }, 1, 0},
        {"negEntropy(x)", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunNegEntropy, {x}); }, 1, 0},
        {"log(exp(x))", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunLog, {t.fun(kFunExp, {x})}); }, 0,
         0},
        {"sqrt(x)", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunSqrt, {x}); }, 1, 0},
        {"exp(log(x)) + log(x)",
         [](RuleTables& t, ENode* x, ENode*) {
             return t.op(kOpSum, {t.fun(kFunExp, {t.fun(kFunLog, {x})}), t.fun(kFunLog, {x})});
         },
         2, 0},
        {"root q = 4", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunNegRoot, {x, t.num(4)}); }, 1, 0},
        {"root q = 3", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunNegRoot, {x, t.num(3)}); }, 0, 0},
        {"root q = 2.5", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunNegRoot, {x, t.num(2.5)}); }, 0, 0},
        {"root q = 2^40", [](RuleTables& t, ENode* x, ENode*) { return t.fun(kFunNegRoot, {x, t.num(0x1p40)}); }, 0,
         0},
        {"root q = y", [](RuleTables& t, ENode* x, ENode* y) { return t.fun(kFunNegRoot, {x, y}); }, 0, 0},
    };
    for (const Case& c : cases) {
        ENode* x = var("x");
        ENode* y = var("y");
        p.reset(m);
        p.objective = c.objective(*this, x, y);
        p.constraints.push_back(ge(fun(kFunLog, {y})));  // a log in a constraint generates nothing
        p.generateConstraints();
        EXPECT_EQ(p.constraints.size(), 1 + c.constraints) << c.what;
        EXPECT_EQ(p.generatedCount, c.generated) << c.what;
        for (std::size_t i = 1; i < p.constraints.size(); ++i)
            EXPECT_EQ(p.constraints[i]->exprOP, kOpGeZero) << c.what;
    }
}

TEST_F(RuleTables, ALogDomainConstraintSubtractsItsMarginFromTheArgumentItself) {
    ENode* x = var("x");
    ENode* y = var("y");
    ENode* withConstant = op(kOpSum, {num(3), x});
    ENode* withoutConstant = op(kOpSum, {x, y});
    p.objective = op(kOpSum, {fun(kFunLog, {withConstant}), fun(kFunLog, {withoutConstant}), fun(kFunSqrt, {y})});
    p.generateConstraints();
    ASSERT_EQ(p.constraints.size(), 3u);
    // The constraints refer to the arguments, not to copies.
    EXPECT_EQ(p.constraints[0]->children[0], withConstant);
    EXPECT_EQ(p.constraints[1]->children[0], withoutConstant);
    EXPECT_EQ(p.constraints[2]->children[0], y);
    ASSERT_EQ(withoutConstant->children.size(), 3u);
    EXPECT_EQ(getDouble(withoutConstant->children[2]), -1e-30);
    EXPECT_EQ(withConstant->children.size(), 2u);
}

// ---- bounds ----

TEST_F(RuleTables, AVariableFormInequalityMovesTheBoundItTightens) {
    struct Case {
        double a, d, lo, hi;
        double wantLo, wantHi;
        bool infeasible;
    };
    const Case cases[] = {
        {1, 0, -5, 10, 0, 10, false},   // x >= 0 raises the lower bound
        {1, 0, 1, 10, 1, 10, false},    // already tighter
        {1, 0, -5, -1, -5, -1, true},   // crosses the upper bound
        {-1, 3, -kInf, kInf, -kInf, 3, false},
        {2, -4, -kInf, kInf, 2, kInf, false},
        {-2, -4, -1, kInf, -1, kInf, true},  // x <= -2 below the lower bound -1
        {0, -4, -1, 1, -1, 1, false},      // a zero coefficient bounds nothing
    };
    for (const Case& c : cases) {
        ENode* x = var("x");
        p.reset(m);
        bound(x, c.lo, c.hi);
        p.constraints = {ge(affine(c.a, x, c.d)), ge(op(kOpSum, {x, var("y")}))};
        p.absorbVarBounds(buildVarBoundRules());
        const std::string what = std::to_string(c.a) + " x + " + std::to_string(c.d) + " on [" +
                                 std::to_string(c.lo) + ", " + std::to_string(c.hi) + "]";
        EXPECT_EQ(lower(x), c.wantLo) << what;
        EXPECT_EQ(upper(x), c.wantHi) << what;
        EXPECT_EQ(p.infeasible, c.infeasible) << what;
        ASSERT_EQ(p.constraints.size(), 1u) << what;  // absorbed in every case; x + y stays
        EXPECT_EQ(p.constraints[0]->children[0]->exprOP, kOpSum);
    }
}

TEST_F(RuleTables, PerElementBoundsOfAMatrixLandOnTheElementsTheyBelongTo) {
    // X - L >= 0 and U - X >= 0 over a 2 x 3 matrix: the lists are row-major,
    // the bound record follows the storage, column by column.
    ENode* X = var("X", {2, 3});
    bound(X, -kInf, kInf);
    const std::vector<double> L = {1, 2, 3, 4, 5, 6};
    std::vector<double> minusL, U;
    for (double v : L) minusL.push_back(-v), U.push_back(10 * v);
    p.constraints = {ge(op(kOpSum, {dense(minusL, {2, 3}), X})),
                     ge(op(kOpSum, {dense(U, {2, 3}), op(kOpElemMulN, {num(-1), X})}))};
    p.absorbVarBounds(buildVarBoundRules());
    EXPECT_TRUE(p.constraints.empty());
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            const std::size_t storage = static_cast<std::size_t>(i + 2 * j);
            EXPECT_EQ(lower(X, storage), L[static_cast<std::size_t>(3 * i + j)]) << i << "," << j;
            EXPECT_EQ(upper(X, storage), U[static_cast<std::size_t>(3 * i + j)]) << i << "," << j;
        }
}

TEST_F(RuleTables, AnEqualityOnAVariableFixesItOrMakesTheProblemInfeasible) {
    struct Case {
        double a, rhs, lo, hi;
        double want;
        bool infeasible;
    };
    const Case cases[] = {
        {1, 4, 0, 10, 4, false},
        {2, 4, 0, 10, 2, false},
        {1, 4, 5, 10, 5, true},       // below the lower bound: the bounds stay
        {1, 11, 0, 10, 0, true},      // above the upper bound
        {1, 10 + 1e-12, 0, 10, 10, false},  // rounding past a bound is clamped onto it
    };
    for (const Case& c : cases) {
        ENode* x = var("x");
        p.reset(m);
        bound(x, c.lo, c.hi);
        p.constraints = {eq(op(kOpElemMulN, {num(c.a), x}), num(c.rhs))};
        p.absorbVarBounds(buildVarBoundRules());
        const std::string what = std::to_string(c.a) + " x == " + std::to_string(c.rhs);
        EXPECT_TRUE(p.constraints.empty()) << what;
        EXPECT_EQ(p.infeasible, c.infeasible) << what;
        EXPECT_EQ(lower(x), c.infeasible ? c.lo : c.want) << what;
        EXPECT_EQ(upper(x), c.infeasible ? c.hi : c.want) << what;
    }
}

TEST_F(RuleTables, ValuesThatDifferOnlyByRoundingDoNotContradictAFixedElement) {
    // x == 3, then 0.1 x == 0.3 and 0.3 - 0.1 x >= 0: 0.3 / 0.1 is
    // 2.9999999999999996 in double arithmetic, just below 3.
    ASSERT_LT(0.3 / 0.1, 3.0);
    ENode* x = var("x");
    bound(x, -kInf, kInf);
    p.constraints = {eq(x, num(3)), eq(op(kOpElemMulN, {num(0.1), x}), num(0.3)), ge(affine(-0.1, x, 0.3)),
                     ge(affine(0.1, x, -0.3))};
    p.absorbVarBounds(buildVarBoundRules());
    EXPECT_FALSE(p.infeasible);
    EXPECT_TRUE(p.constraints.empty());
    EXPECT_EQ(lower(x), 3.0);
    EXPECT_EQ(upper(x), 3.0);
    // A real contradiction is still one.
    p.constraints = {eq(x, num(3.0001))};
    p.absorbVarBounds(buildVarBoundRules());
    EXPECT_TRUE(p.infeasible);
}

TEST_F(RuleTables, ConstantConstraintsAreDroppedAndAFailingOneAnywhereMakesTheProblemInfeasible) {
    struct Case {
        const char* what;
        std::function<ENode*(RuleTables&)> constraint;
        bool infeasible;
    };
    const Case cases[] = {
        {"2 >= 0", [](RuleTables& t) { return t.ge(t.num(2)); }, false},
        {"3 == 3", [](RuleTables& t) { return t.eq(t.num(3), t.num(3)); }, false},
        {"-1 >= 0", [](RuleTables& t) { return t.ge(t.num(-1)); }, true},
        {"(x + (-1 >= 0)) >= 0",
         [](RuleTables& t) { return t.ge(t.op(kOpSum, {t.var("x"), t.var("z"), t.ge(t.num(-1))})); }, true},
    };
    for (const Case& c : cases) {
        p.reset(m);
        p.constraints = {c.constraint(*this)};
        p.absorbVarBounds(buildVarBoundRules());
        EXPECT_TRUE(p.constraints.empty()) << c.what;
        EXPECT_EQ(p.infeasible, c.infeasible) << c.what;
    }
}

TEST_F(RuleTables, AbsorbedConstraintsLeaveTheOthersInTheirOrder) {
    // Which of five constraints are bounds (absorbed, 'b') or kept ('k');
    // the kept ones must come out in the order they went in, however the
    // absorbed ones are spread among them.
    const char* const patterns[] = {"kkkkk", "bbbbb", "bkbkb", "kbkbk", "bbkkk", "kkkbb", "kbbbk"};
    for (const char* pattern : patterns) {
        p.reset(m);
        ENode* x = var("x");
        ENode* y = var("y");
        bound(x, -kInf, kInf);
        Nodes kept;
        for (const char* c = pattern; *c != '\0'; ++c) {
            // x >= 0 is a bound; x + y >= 0 names two variables and stays.
            ENode* constraint = *c == 'b' ? ge(x) : ge(op(kOpSum, {x, y}));
            p.constraints.push_back(constraint);
            if (*c == 'k') kept.push_back(constraint);
        }
        p.absorbVarBounds(buildVarBoundRules());
        EXPECT_EQ(p.constraints, kept) << pattern;
    }
}

TEST_F(RuleTables, TwoLowerBoundsOnOneVariableKeepTheTighterAndLeaveNoConstraint) {
    ENode* x = var("x");
    bound(x, -kInf, kInf);
    p.constraints = {ge(x), ge(affine(1, x, -5)), ge(affine(1, x, -2))};
    p.absorbVarBounds(buildVarBoundRules());
    EXPECT_TRUE(p.constraints.empty());
    EXPECT_EQ(lower(x), 5.0);
    EXPECT_FALSE(p.infeasible);
}

TEST_F(RuleTables, ABoundOnAStorageWithoutARecordIsAnOutOfRangeError) {
    p.constraints = {ge(var("x"))};
    try {
        p.absorbVarBounds(buildVarBoundRules());
        FAIL() << "nothing raised";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

TEST_F(RuleTables, EnsureVarBoundAddsAFreshRecordOnlyWhenThereIsNone) {
    ENode* x = var("x", {2});
    p.ensureVarBound(storageOf(x), 2);
    EXPECT_EQ(lower(x, 1), -kInf);
    EXPECT_EQ(upper(x, 1), kInf);
    p.setLower(storageOf(x), 1, 7.0);
    p.ensureVarBound(storageOf(x), 5);
    EXPECT_EQ(p.boundOf(storageOf(x)).count(), 2u);
    EXPECT_EQ(lower(x, 1), 7.0);
}

// ---- problem rules ----

TEST_F(RuleTables, AFixedVariableBecomesTheConstantOfItsValuesInItsOwnLayout) {
    ENode* X = var("X", {2, 3});
    bound(X, -kInf, kInf);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            const double v = 10 * i + j;  // row i, column j
            p.setLower(storageOf(X), static_cast<std::size_t>(i + 2 * j), v);
            p.setUpper(storageOf(X), static_cast<std::size_t>(i + 2 * j), v);
        }
    ASSERT_TRUE(isFixedVar(p, X));
    ENode* c = fixedVarToConstant(p, X);
    ASSERT_EQ(c->type, kDenseConstNode);
    EXPECT_EQ(c->shape, (std::vector<int>{2, 3}));
    EXPECT_EQ(c->tensorValues(), (std::vector<double>{0, 1, 2, 10, 11, 12}));

    ENode* s = var("s");
    bound(s, 2.5, 2.5);
    ASSERT_TRUE(isFixedVar(p, s));
    ENode* k = fixedVarToConstant(p, s);
    ASSERT_EQ(k->type, kScalarConstNode);
    EXPECT_EQ(k->value, 2.5);

    p.setUpper(storageOf(X), 5, 13.0);
    EXPECT_FALSE(isFixedVar(p, X));
    EXPECT_FALSE(isFixedVar(p, num(1)));
}

TEST_F(RuleTables, HuberOfANormGetsABoundedVariableAndTheConstraintThatTiesItToTheNorm) {
    ENode* x = var("x", {3});
    ENode* y = var("y");
    ENode* norm = fun(kFunNorm, {x}, {2});
    ENode* huber = fun(kFunHuber, {norm, num(2)});
    p.objective = op(kOpSum, {huber, y});
    const valueKey largest = std::max(storageOf(x).idPart(), storageOf(y).idPart());
    ProblemRuleTable table = buildProblemRules();
    ASSERT_EQ(table.size(), 2u);
    ASSERT_TRUE(table[1].match(p, huber));
    EXPECT_FALSE(table[1].match(p, fun(kFunHuber, {fun(kFunAbs, {x})})));
    EXPECT_FALSE(table[1].match(p, bare(kFunNode)));
    ENode* h = table[1].apply(p, huber);
    ASSERT_EQ(h->funType, kFunHuber);
    ASSERT_EQ(h->children.size(), 2u);
    ENode* z = h->children[0];
    ASSERT_EQ(z->type, kVarNode);
    EXPECT_EQ(z->name, "z_huber_norm_" + std::to_string(largest + 1));
    EXPECT_EQ(getDouble(h->children[1]), 2.0);
    EXPECT_EQ(lower(z), 1e-6);
    EXPECT_EQ(upper(z), kInf);
    ASSERT_EQ(p.constraints.size(), 1u);
    const ENode* tie = p.constraints[0];
    ASSERT_EQ(tie->exprOP, kOpGeZero);
    ASSERT_EQ(tie->children[0]->exprOP, kOpSub);
    EXPECT_EQ(tie->children[0]->children[0], z);
    EXPECT_EQ(tie->children[0]->children[1], norm);
}

TEST_F(RuleTables, HuberOfANormInAProblemWithoutVariablesIsAnError) {
    ENode* h = fun(kFunHuber, {fun(kFunNorm, {dense({1, 2}, {2})}, {2})});
    try {
        addHuberNormAuxVar(p, h);
        FAIL() << "nothing raised";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "maxIDValue: empty set");
    }
}

TEST_F(RuleTables, TheTablesHoldTheirRowsInOrder) {
    EXPECT_EQ(buildGenRules().size(), 3u);
    const VarBoundRuleTable bounds = buildVarBoundRules();
    ASSERT_EQ(bounds.size(), 4u);
    // A holding constant constraint is taken by the first row, a failing one
    // by the second, which the first does not take.
    ENode* holds = ge(num(1));
    ENode* fails = ge(num(-1));
    EXPECT_TRUE(bounds[0].match(holds));
    EXPECT_FALSE(bounds[0].match(fails));
    EXPECT_TRUE(bounds[1].match(fails));
    ENode* x = var("x", {2});
    EXPECT_TRUE(bounds[2].match(ge(x)));
    EXPECT_TRUE(bounds[3].match(eq(var("s"), num(1))));
    EXPECT_FALSE(bounds[3].match(eq(x, dense({1, 2}, {2}))));  // two right-hand sides
}

// ---- the passes that drive the tables ----

TEST_F(RuleTables, TheRulePassAbsorbsBoundsAndReplacesFixedVariablesByTheirValues) {
    // minimise sqrt(x) + y + w  s.t.  x - 5 >= 0, w == 2, y + w >= 3:
    // x >= 0 comes from the sqrt, both x bounds are absorbed, w is fixed and
    // becomes 2 everywhere, and y + 2 >= 3 is absorbed on the second run.
    ENode* x = var("x");
    ENode* y = var("y");
    ENode* w = var("w");
    // The rules rewrite variable nodes in place, so keep the variables.
    const Var xv = varOf(x), yv = varOf(y), wv = varOf(w);
    p.objective = op(kOpSum, {fun(kFunSqrt, {x}), y, w});
    p.constraints = {ge(op(kOpSum, {num(-5), x})), eq(w, num(2)), ge(op(kOpSum, {num(-3), y, w}))};
    p.initVarBounds();
    p.generateConstraints();
    EXPECT_EQ(p.constraints.size(), 4u);
    p.simplify();
    p.applyProblemRules();
    EXPECT_EQ(p.lowerOf(xv.memory(), 0), 5.0);
    EXPECT_EQ(p.lowerOf(wv.memory(), 0), 2.0);
    EXPECT_EQ(p.upperOf(wv.memory(), 0), 2.0);
    EXPECT_EQ(p.collectVars().count(wv), 0u);  // replaced by its value
    p.simplify();
    p.applyProblemRules();
    EXPECT_TRUE(p.constraints.empty());
    EXPECT_EQ(p.lowerOf(yv.memory(), 0), 1.0);
    EXPECT_FALSE(p.infeasible);
}

// The trees as text: leaves by value or name, operators and functions by
// their code, with their operands.
std::string treeText(const ENode* n) {
    if (n == nullptr) return "null";
    if (n->type == kp::kScalarConstNode) return std::to_string(n->value);
    if (n->type == kp::kVarNode) return n->name;
    std::string s = (n->type == kExprNode ? "op" + std::to_string(n->exprOP) : "f" + std::to_string(n->funType)) + "(";
    for (const ENode* c : n->children) s += treeText(c) + " ";
    return s + ")";
}

std::string problemText(const ASTProblem& p) {
    std::string s = treeText(p.objective);
    for (const ENode* c : p.constraints) s += " | " + treeText(c);
    return s;
}

// Within the pass run a tree the simplification settled is not simplified
// again until something rewrites it.  A fixed variable shared by several
// trees is rewritten in place by the first rule run that meets it, so the
// trees after it must be simplified even where their own rule run fires
// nothing.  Both runs of the passes must leave the same trees, each at the
// simplification's fixed point.
TEST_F(RuleTables, TreesSettledWithinThePassRunEndAsWhenEverySimplificationRuns) {
    struct Case {
        const char* what;
        std::function<void(RuleTables&)> build;
    };
    const std::vector<Case> cases = {
        {"a fixed variable shared by two later constraints",
         [](RuleTables& t) {
             ENode* y = t.var("y");
             ENode* z = t.var("z");
             ENode* w = t.var("w");
             t.p.objective = t.op(kOpSum, {y, z});
             t.p.constraints = {t.eq(w, t.num(2)), t.ge(t.op(kOpSum, {t.num(-1), y, w})),
                                t.ge(t.op(kOpSum, {z, w, w}))};
         }},
        {"nothing fixed",
         [](RuleTables& t) {
             ENode* y = t.var("y");
             ENode* z = t.var("z");
             t.p.objective = t.op(kOpSum, {y, t.fun(kFunSquare, {z})});
             t.p.constraints = {t.ge(t.op(kOpSub, {y, t.op(kOpAdd, {z, t.num(1)})})), t.ge(t.op(kOpNeg, {z}))};
         }},
        {"the fixing equality absorbed on the second rule run",
         [](RuleTables& t) {
             ENode* y = t.var("y");
             ENode* w = t.var("w");
             t.p.objective = t.op(kOpSum, {y, w});
             t.p.constraints = {t.ge(t.op(kOpSum, {y, w, t.num(-4)})), t.eq(t.op(kOpElemMul, {t.num(2), w}), t.num(6))};
         }},
    };
    for (const Case& c : cases) {
        std::string texts[2];
        for (int settled = 0; settled < 2; ++settled) {
            p.reset(m);
            c.build(*this);
            p.initVarBounds();
            p.inPassRun = settled == 1;
            p.simplify();
            p.applyProblemRules();
            p.simplify();
            p.applyProblemRules();
            p.inPassRun = false;
            p.settledTrees.clear();
            texts[settled] = problemText(p);
            // Every tree is at the fixed point: simplifying again changes nothing.
            if (p.objective != nullptr) p.objective->simplify();
            for (ENode* t : p.constraints) t->simplify();
            EXPECT_EQ(problemText(p), texts[settled]) << c.what << (settled ? ", settled trees skipped" : "");
        }
        EXPECT_EQ(texts[1], texts[0]) << c.what;
    }
}

TEST_F(RuleTables, WithEveryObjectiveVariableFixedTheProblemRulesDoNotRun) {
    ENode* x = var("x");
    ENode* y = var("y");
    const Var xv = varOf(x);
    p.objective = fun(kFunExp, {x});
    ENode* kept = ge(op(kOpSum, {x, y}));
    p.constraints = {eq(x, num(3)), kept};
    p.initVarBounds();
    p.applyProblemRules();
    EXPECT_TRUE(p.allVarsFixed());
    ASSERT_EQ(p.constraints.size(), 1u);
    EXPECT_EQ(p.collectConstraintVars().count(xv), 1u);  // x not turned into 3
    EXPECT_EQ(p.objective->children[0], x);
}

TEST_F(RuleTables, AHuberNormInAConstraintAppendsItsTieWhichWaitsForTheNextRun) {
    ENode* x = var("x", {2});
    ENode* t = var("t");
    const Var xv = varOf(x);
    p.objective = t;
    ENode* huberNorm = fun(kFunHuber, {fun(kFunNorm, {x}, {2})});
    p.constraints = {ge(op(kOpSub, {t, huberNorm}))};
    p.initVarBounds();
    p.applyProblemRules();
    ASSERT_EQ(p.constraints.size(), 2u);
    const ENode* tie = p.constraints[1];
    ASSERT_EQ(tie->exprOP, kOpGeZero);
    // The huber node now takes the new variable.
    std::set<Var> vars;
    p.constraints[0]->collectVars(vars);
    EXPECT_EQ(vars.count(xv), 0u);
    EXPECT_EQ(vars.size(), 2u);  // t and the auxiliary
}

}  // namespace
