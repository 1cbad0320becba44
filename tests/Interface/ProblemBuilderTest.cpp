// Building the problem from a model made through the exported interface:
// the objective and constraint trees with their senses, one node per
// shared expression, deep chains without deep recursion and a clear refusal
// past the depth limit, the positions of the build's failures, and the
// passes run in their order.
#include "Interface/ProblemBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/AST/reading/ModelTreeReader.h"
#include "Interface/RunOptimize.h"
#include "Sdk/ModelStore.h"
#include "runtime/Exception.h"
#include "tests/CAS/AST/AstTestSupport.h"

namespace {

using kp::ENode;
using namespace ast_test;

// A model, and the problem built from it with a manager of its own.
class ProblemBuild : public ::testing::Test {
protected:
    // Builds everything anew on each call, so a test can add to the model and build again. The
    // snapshot comes first because the manager points to it, and the problem last because it
    // refers to the manager. All three are in place before buildProblem runs, so after a throw the
    // test can still look at problem and finds the state of the refused build, not of an earlier
    // one.
    void build(int maxDepth = kp::kMaxTreeDepth) {
        snap = std::make_unique<kp::CModelSnapshot>(model.get());
        manager = std::make_unique<kp::ENodeManager>(snap.get(), model.get());
        problem = std::make_unique<kp::ASTProblem>(*manager);
        kp::buildProblem(*problem, *manager, model.get(), *snap, maxDepth);
    }
    // The trees as the build reads them, before the passes rewrite them.
    void readTrees() {
        snap = std::make_unique<kp::CModelSnapshot>(model.get());
        manager = std::make_unique<kp::ENodeManager>(snap.get(), model.get());
        problem = std::make_unique<kp::ASTProblem>(*manager);
        kp::ModelTreeReader reader(*manager, model.get(), *snap);
        problem->objective = reader.readObjective();
        problem->constraints = reader.readConstraints();
    }
    // GoogleTest's ASSERT macros need a void function, so a refused row is reported by EXPECT and
    // the test goes on.
    int32_t constraint(int32_t lref, int32_t lkind, int32_t sense, int32_t rref, int32_t rkind) {
        int32_t k = -1;
        EXPECT_EQ(zorv_add_constr(model.get(), lref, lkind, sense, rref, rkind, &k), 0);
        return k;
    }
    int32_t unary(int id, int32_t ref, int32_t kind) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_unary_fun(model.get(), id, ref, kind, &e), 0);
        return e;
    }
    // -(-(...(-x))) with n negations; returns the outermost expression.
    int32_t negChain(int32_t x, int n) {
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_neg(model.get(), x, ZORV_KIND_V, &e), 0);
        // e is passed by value and then overwritten with the index of the new entry, so each turn
        // wraps the one before. The loop starts at 1 because the negation over the variable itself
        // is already made.
        for (int i = 1; i < n; ++i) EXPECT_EQ(zorv_add_expr_neg(model.get(), e, ZORV_KIND_E, &e), 0);
        return e;
    }
    // The nodes the manager made from expression entry `index`.
    int nodesOfEntry(int index) const {
        // Nodes of other types do not count, even if their entityIndex is the same number. A
        // result of 1 means that all uses of the expression share one node; more would mean that
        // copies were built.
        int count = 0;
        for (const ENode* n : manager->nodes)
            if ((n->type == kp::kExprNode || n->type == kp::kFunNode) && n->entityIndex == index) ++count;
        return count;
    }

    // Members are destroyed in reverse order: the problem first, then the manager, the snapshot
    // and last the model. Keep this order, as each is built on those above it.
    Model model = newModel();
    std::unique_ptr<kp::CModelSnapshot> snap;
    std::unique_ptr<kp::ENodeManager> manager;
    std::unique_ptr<kp::ASTProblem> problem;
};

TEST_F(ProblemBuild, ObjectiveAndConstraintsBecomeTreesWithTheirSenses) {
    ApiModel* m = model.get();
    const int x = addVar(m, {3}, "x"), X = addVar(m, {2, 2}, "X");
    const int c = addDense(m, {3}, {1, 2, 3}), B = addDense(m, {2, 2}, {1, 0, 0, 1});
    int32_t diff = -1;
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, c, ZORV_KIND_D, &diff), 0);
    ASSERT_EQ(zorv_set_objective(m, unary(104, diff, ZORV_KIND_E)), 0);
    struct Case {
        int32_t sense, lhs, lhsKind, rhs, rhsKind;
        const char *lhsText, *rhsText;
        int op;
        bool flipped;  // (rhs - lhs) >= 0
        int attr;
    };
    // A sense that bounds the left side from above is turned round: x <= c is read as (c - x) >=
    // 0, and X below B as (B - X) with the PSD mark. Equality keeps its two sides as direct
    // children, with no subtraction.
    const Case cases[] = {
        {ZORV_LE, x, ZORV_KIND_V, c, ZORV_KIND_D, "x@[3]", "D@[3]", kp::kOpGeZero, true, kp::kAttrNone},
        {ZORV_EQ, x, ZORV_KIND_V, c, ZORV_KIND_D, "x@[3]", "D@[3]", kp::kOpEq, false, kp::kAttrNone},
        {ZORV_GE, x, ZORV_KIND_V, c, ZORV_KIND_D, "x@[3]", "D@[3]", kp::kOpGeZero, false, kp::kAttrNone},
        {ZORV_NSD, X, ZORV_KIND_V, B, ZORV_KIND_D, "X@[2,2]", "D@[2,2]", kp::kOpGeZero, true, kp::kAttrPSD},
        {ZORV_PSD, X, ZORV_KIND_V, B, ZORV_KIND_D, "X@[2,2]", "D@[2,2]", kp::kOpGeZero, false, kp::kAttrPSD},
    };
    for (const Case& k : cases) constraint(k.lhs, k.lhsKind, k.sense, k.rhs, k.rhsKind);
    readTrees();

    const ENode* obj = problem->objective;
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->toString(), "norm");
    // Function 104 is read as a norm whose integer 2 sits in intArgs and not among the children,
    // so the difference is the one child.
    EXPECT_EQ(obj->intArgs, std::vector<int>{2});
    ASSERT_EQ(obj->children.size(), 1u);
    const ENode* d = obj->children[0];
    EXPECT_EQ(d->exprOP, kp::kOpSub);
    EXPECT_EQ(d->children.at(0)->toString(), "x@[3]");
    EXPECT_EQ(d->children.at(1)->toString(), "D@[3]");

    ASSERT_EQ(problem->constraints.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        const ENode* n = problem->constraints[i];
        const std::string where = "constraint " + std::to_string(i);
        EXPECT_EQ(n->type, kp::kExprNode) << where;
        EXPECT_EQ(n->exprOP, k.op) << where;
        EXPECT_EQ(n->attrKind, k.attr) << where;
        const ENode* a = n->children.at(0);
        const ENode* b = nullptr;
        // Peels the node down to its two operands: an equality holds them itself, the other senses
        // one level lower, under the subtraction. b is taken before a is overwritten, because both
        // are read from the same subtraction node.
        if (k.op == kp::kOpEq) {
            b = n->children.at(1);
        } else {
            ASSERT_EQ(a->exprOP, kp::kOpSub) << where;
            b = a->children.at(1);
            a = a->children.at(0);
        }
        EXPECT_EQ(a->toString(), k.flipped ? k.rhsText : k.lhsText) << where;
        EXPECT_EQ(b->toString(), k.flipped ? k.lhsText : k.rhsText) << where;
    }
    EXPECT_TRUE(problem->isValid());
}

TEST_F(ProblemBuild, AnExpressionTheObjectiveAndTheConstraintsShareIsOneNode) {
    ApiModel* m = model.get();
    const int x = addVar(m, {2}, "x");
    const int c = addDense(m, {2}, {1, -1}), zero = addDense(m, {}, {0.0});
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, c, ZORV_KIND_D, &e), 0);
    ASSERT_EQ(zorv_set_objective(m, unary(111, e, ZORV_KIND_E)), 0);
    constraint(e, ZORV_KIND_E, ZORV_LE, zero, ZORV_KIND_D);
    constraint(e, ZORV_KIND_E, ZORV_GE, zero, ZORV_KIND_D);
    readTrees();
    // Compared by address below, since two separate copies of e would look the same as text.
    const ENode* shared = problem->objective->children.at(0);
    EXPECT_EQ(problem->constraints[0]->children[0]->children.at(1), shared);  // zero - e
    EXPECT_EQ(problem->constraints[1]->children[0]->children.at(0), shared);  // e - zero
    EXPECT_EQ(nodesOfEntry(e), 1);
}

TEST_F(ProblemBuild, ADoublingGraphOfTwoToTheFiftyPathsCostsOneNodePerExpression) {
    // e_{k+1} = e_k + e_k: the objective and a constraint reach the top.
    ApiModel* m = model.get();
    const int x = addVar(m, {}, "x");
    const int zero = addDense(m, {}, {0.0});
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_add(m, x, ZORV_KIND_V, x, ZORV_KIND_V, &e), 0);
    // Leaves entries 0 to 50. There are 2^50 paths from entry 50 down to entry 0, so a reader or
    // pass that followed each path separately would not finish in any useful time.
    for (int k = 0; k < 50; ++k) ASSERT_EQ(zorv_add_expr_add(m, e, ZORV_KIND_E, e, ZORV_KIND_E, &e), 0);
    ASSERT_EQ(zorv_set_objective(m, e), 0);
    constraint(e, ZORV_KIND_E, ZORV_GE, zero, ZORV_KIND_D);
    readTrees();
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(nodesOfEntry(i), 1) << "expression " << i;
    EXPECT_EQ(problem->constraints[0]->children[0]->children.at(0), problem->objective);
    // The leaf x has depth 1, entry 0 has depth 2 and entry 50 therefore 52.
    EXPECT_EQ(problem->objective->depth(), 52);
    // The passes walk the graph, not its paths.
    build();
    EXPECT_EQ(problem->passesRun.size(), 16u);
}

TEST_F(ProblemBuild, AChainTenToTheFiveDeepIsBuiltAndPassedThrough) {
    const int x = addVar(model.get(), {}, "x");
    const int32_t top = negChain(x, 100000);
    ASSERT_EQ(zorv_set_objective(model.get(), top), 0);
    readTrees();
    EXPECT_EQ(problem->objective->depth(), 100001);
    // Uses the default limit, so kMaxTreeDepth has to stay at 100001 or more: the 100000 negations
    // and the leaf.
    build();
    EXPECT_EQ(problem->passesRun.size(), 16u);
    // An even number of negations simplifies to the variable itself.
    EXPECT_EQ(problem->objective->type, kp::kVarNode);
    ASSERT_EQ(problem->varBounds.size(), 1u);
    EXPECT_EQ(problem->varBounds.begin()->first, snap->varMemories.at(x));
}

TEST_F(ProblemBuild, ATreePastTheDepthLimitIsRefusedBeforeAnyPassWithAClearMessage) {
    const int x = addVar(model.get(), {}, "x");
    const int zero = addDense(model.get(), {}, {0.0});
    // 40 negations over the leaf: depth 41, the objective.
    ASSERT_EQ(zorv_set_objective(model.get(), negChain(x, 40)), 0);
    // The limit is inclusive: a depth of 41 passes under 41 and is refused under 40.
    EXPECT_NO_THROW(build(41));
    std::string text;
    try {
        build(40);
    } catch (const std::length_error& e) {
        text = e.what();
    }
    EXPECT_EQ(text, "expression tree too deep: depth 41 exceeds the limit of 40");
    // This problem was made by the refused build, so its empty list shows that the depth check
    // comes ahead of the first pass.
    EXPECT_TRUE(problem->passesRun.empty());
    // A constraint is held to the same limit: (chain - 0) >= 0 is 43 deep.
    constraint(negChain(x, 40), ZORV_KIND_E, ZORV_GE, zero, ZORV_KIND_D);
    // The objective is 41 deep and fits within 42, so this refusal comes from the constraint:
    // chain 41, subtraction 42, comparison 43.
    EXPECT_THROW(build(42), std::length_error);
    EXPECT_NO_THROW(build(43));

    // The optimize road reports the refusal with its text, not a crash.
    const char* message = nullptr;
    ApiSolution solution;
    // The exception pointer is a temporary that ends with this statement, while message is read
    // after it. The text therefore has to live somewhere that outlasts the pointer passed in.
    const int code = reportRunFailure(
        std::make_exception_ptr(std::length_error("expression tree too deep: depth 41 exceeds the limit of 40")),
        &solution, &message);
    EXPECT_EQ(code, RUN_OTHER_ERROR);
    EXPECT_EQ(std::string(message), "expression tree too deep: depth 41 exceeds the limit of 40");
}

TEST_F(ProblemBuild, ThePassesRunOnceEachInTheirFixedOrder) {
    const int x = addVar(model.get(), {2}, "x");
    ASSERT_EQ(zorv_set_objective(model.get(), unary(103, x, ZORV_KIND_V)), 0);
    build();
    // simplify and applyProblemRules each stand twice, so 14 different passes give 16 entries. A
    // change to the sequence has to be made here too, and a change of its length also in the other
    // tests that expect 16.
    const std::vector<std::string> expected = {
        "initVarBounds",           "generateConstraints",      "addVarDomainConstraints", "mergeInequalityPairs",
        "simplify",                "applyProblemRules",        "simplify",                "applyProblemRules",
        "checkPairwiseInfeasible", "removeImpliedConstraints", "markUnusedElements",      "constraintsToIndicators",
        "scalarizeObjective",      "detectInfeasibility",      "checkUnbounded",          "presolveByBounds"};
    EXPECT_EQ(std::vector<std::string>(problem->passesRun.begin(), problem->passesRun.end()), expected);
    EXPECT_FALSE(problem->infeasible || problem->unbounded || problem->solved);
    EXPECT_EQ(problem->objectiveValue, 0.0);
    // A second build on the same problem starts it afresh.
    kp::buildProblem(*problem, *manager, model.get(), *snap);
    // The same manager and snapshot are used again, unlike in build(); a list that was not cleared
    // would hold 32 names.
    EXPECT_EQ(problem->passesRun.size(), 16u);
}

TEST_F(ProblemBuild, FailuresOfTheBuildNameTheirPositions) {
    ApiModel* m = model.get();
    const int x = addVar(m, {2}, "x");
    int32_t p = -1;
    const int32_t two[] = {2};
    ASSERT_EQ(zorv_add_param(m, 1, two, "p", 0, &p), 0);
    constraint(x, ZORV_KIND_V, ZORV_LE, p, ZORV_KIND_P);
    const auto buildHere = [&] { build(); };
    // Two faults are present at this point, the missing objective and the unbound p, and the
    // missing objective is the one reported.
    EXPECT_EQ(raisedAt<kp::CPythonGetError>(buildHere), "PyInterface:367");  // no objective
    ASSERT_EQ(zorv_set_objective(m, unary(111, x, ZORV_KIND_V)), 0);
    // The parameter was never bound and folded.
    EXPECT_EQ(raisedAt<kp::CPythonGetError>(buildHere), "ASTHelper:157");
    EXPECT_TRUE(problem->passesRun.empty());

    const auto operand = [&](int ref, int kind) {
        // ref and kind are copied because they are parameters of the outer call, which has ended
        // by the time raisedAt runs the inner lambda.
        return [&, ref, kind] { kp::buildOperandNode(*manager, m, *snap, ref, kind); };
    };
    // These calls work on the manager and snapshot of the last build, which failed only after both
    // were made.
    EXPECT_EQ(raisedAt<kp::CPythonGetError>(operand(0, ZORV_KIND_R)), "ASTHelper:143");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>(operand(0, ZORV_KIND_A)), "ASTHelper:147");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>(operand(p, ZORV_KIND_P)), "ASTHelper:157");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>(operand(0, 9)), "ASTHelper:167");
    EXPECT_THROW(kp::buildOperandNode(*manager, m, *snap, 7, ZORV_KIND_V), std::out_of_range);
    EXPECT_EQ(kp::buildOperandNode(*manager, m, *snap, x, ZORV_KIND_V)->toString(), "x@[2]");
    EXPECT_EQ(kp::buildConstraintNodes(*manager, m, *snap).size(), 1u);
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { kp::buildConstraintNode(*manager, m, *snap, 4); }),
              "ASTHelper:755");
}

TEST_F(ProblemBuild, TheOrderOfATotalVariationIsItsThirdOperandTruncatedTowardZero) {
    ApiModel* m = model.get();
    const int x = addVar(m, {5}, "x");
    const int lambda = addDense(m, {}, {0.5});
    // The values tell truncation from its neighbours: floor would turn -2.7 into -3, and rounding
    // would turn 0.99 into 1 and 2.7 into 3.
    const std::map<double, int> cases = {{2.7, 2}, {-2.7, -2}, {3.0, 3}, {0.99, 0}};
    std::vector<std::pair<int32_t, int>> exprs;
    int32_t sum = -1;
    for (const auto& [order, expect] : cases) {
        int32_t e = -1;
        const int o = addDense(m, {}, {order});
        ASSERT_EQ(zorv_add_ternary_fun(m, 302, x, ZORV_KIND_V, lambda, ZORV_KIND_D, o, ZORV_KIND_D, &e), 0);
        exprs.emplace_back(e, expect);
        // The first function starts the running sum and each later one is added to it, so all four
        // are reached from the one objective.
        if (sum < 0) sum = e;
        else ASSERT_EQ(zorv_add_expr_add(m, sum, ZORV_KIND_E, e, ZORV_KIND_E, &sum), 0);
    }
    ASSERT_EQ(zorv_set_objective(m, sum), 0);
    build();
    for (const auto& [e, expect] : exprs) {
        const ENode* n = kp::buildExpressionNode(*manager, m, *snap, e);
        EXPECT_EQ(n->funType, kp::kFunTV1D);
        EXPECT_EQ(n->children.size(), 2u);
        EXPECT_EQ(n->intArgs, std::vector<int>{expect});
    }
}

TEST_F(ProblemBuild, ThreeOperandFunctionsWithAnotherOperandCountAreRefused) {
    // The exports never store such rows; a damaged store can, so the rows
    // are written here directly.
    ApiModel* m = model.get();
    const int x = addVar(m, {3}, "x");
    const int lo = addDense(m, {3}, {0, 0, 0}), hi = addDense(m, {3}, {1, 1, 1});
    int32_t good = -1;
    ASSERT_EQ(zorv_add_ternary_fun(m, 301, x, ZORV_KIND_V, lo, ZORV_KIND_D, hi, ZORV_KIND_D, &good), 0);
    // A valid row lends its shape, feature and operand position, so the rows made below differ
    // from it just in function id, operand count and, for four operands, where the operands start.
    ExprRow row;
    ASSERT_EQ(m->store->readExpr(good, row), 0);
    struct Case {
        int id, count;
        const char* where;
    };
    const Case cases[] = {{301, 2, "ASTHelper:432"}, {303, 2, "ASTHelper:432"}, {302, 2, "ASTHelper:639"},
                          {301, 4, "ASTHelper:432"}, {302, 4, "ASTHelper:639"}};
    for (const Case& k : cases) {
        // With a count of 2 the first two operands of the valid row are used again. A row holds
        // only a start and a count, so four operands have to lie next to one another: four fresh
        // ones are appended and the index of the first is kept.
        int32_t first = row.args;
        if (k.count > 3) {
            first = m->store->appendOperand(x, ZORV_KIND_V);
            for (int i = 1; i < k.count; ++i) m->store->appendOperand(lo, ZORV_KIND_D);
        }
        const int32_t bad = m->store->appendExpr(row.shape, row.feature, k.id, k.count, first);
        int32_t top = -1;
        ASSERT_EQ(zorv_add_unary_fun(m, 111, bad, ZORV_KIND_E, &top), 0);
        ASSERT_EQ(zorv_set_objective(m, top), 0);
        EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { build(); }), k.where) << k.id << " of " << k.count;
    }
}

TEST_F(ProblemBuild, ABuiltInFunctionOfConstantsIsBuiltAsTheConstantOfItsValue) {
    ApiModel* m = model.get();
    const int x = addVar(m, {2}, "x");
    const int minus3 = addDense(m, {}, {-3.0}), v = addDense(m, {2}, {0.0, 1.0});
    const int lo = addDense(m, {2}, {-1.0, -1.0}), hi = addDense(m, {2}, {2.0, 2.0});
    const int sp = addSparse(m, {2}, {1}, {-4.0});
    const int32_t absOf3 = unary(101, minus3, ZORV_KIND_D);
    const int32_t expOfV = unary(102, v, ZORV_KIND_D);
    const int32_t absOfSparse = unary(101, sp, ZORV_KIND_S);
    const int32_t logOfNegative = unary(107, minus3, ZORV_KIND_D);  // outside the domain: stays a call
    int32_t maxOf = -1, clipped = -1, inX = -1;
    ASSERT_EQ(zorv_add_binary_fun(m, 201, v, ZORV_KIND_D, lo, ZORV_KIND_D, &maxOf), 0);
    ASSERT_EQ(zorv_add_ternary_fun(m, 301, v, ZORV_KIND_D, lo, ZORV_KIND_D, hi, ZORV_KIND_D, &clipped), 0);
    ASSERT_EQ(zorv_add_ternary_fun(m, 301, x, ZORV_KIND_V, lo, ZORV_KIND_D, hi, ZORV_KIND_D, &inX), 0);
    int32_t obj = -1;
    ASSERT_EQ(zorv_add_expr_add(m, x, ZORV_KIND_V, absOf3, ZORV_KIND_E, &obj), 0);
    ASSERT_EQ(zorv_set_objective(m, unary(111, obj, ZORV_KIND_E)), 0);
    const int zero = addDense(m, {}, {0.0});
    // The order here fixes the constraint numbers used below: 0 exp, 1 abs of the sparse vector, 2
    // log, 3 max, 4 function 301 on constants, 5 the same function on x.
    for (int32_t e : {expOfV, absOfSparse, logOfNegative, maxOf, clipped, inX})
        constraint(e, ZORV_KIND_E, ZORV_GE, zero, ZORV_KIND_D);
    readTrees();
    // Goes from the sum to x + abs(-3) and takes the right operand: a scalar 3 stands where the
    // call was.
    const ENode* three = problem->objective->children.at(0)->children.at(1);
    EXPECT_EQ(three->type, kp::kScalarConstNode);
    EXPECT_EQ(three->value, 3.0);
    // The constraints as built, before the passes drop those that always hold.
    const std::vector<ENode*> built = kp::buildConstraintNodes(*manager, model.get(), *snap);
    const auto side = [&](std::size_t i) { return built.at(i)->children.at(0)->children.at(0); };
    struct Case {
        std::size_t constraint;
        std::vector<double> values;
    };
    // exp of {0, 1} is {1, e}; abs of the sparse vector, 0 and -4, is {0, 4} with the unstored
    // element filled in; max of {0, 1} and {-1, -1} is {0, 1}; function 301 gives 0 for both 0 and
    // 1, which lie between -1 and 2.
    const Case cases[] = {{0, {1.0, std::exp(1.0)}}, {1, {0.0, 4.0}}, {3, {0.0, 1.0}}, {4, {0.0, 0.0}}};
    for (const Case& k : cases) {
        const ENode* n = side(k.constraint);
        ASSERT_EQ(n->type, kp::kDenseConstNode) << "constraint " << k.constraint;
        EXPECT_EQ(n->shape, std::vector<int>{2});
        const std::vector<double> got = n->constantValues();
        ASSERT_EQ(got.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(got[i], k.values[i], 1e-12) << "constraint " << k.constraint;
    }
    EXPECT_EQ(side(2)->type, kp::kFunNode);
    EXPECT_EQ(side(2)->funType, kp::kFunLog);
    // One variable operand is enough to keep the call, even though both bounds are constants.
    EXPECT_EQ(side(5)->type, kp::kFunNode);
    EXPECT_EQ(side(5)->funType, kp::kFunInRange);
}

TEST_F(ProblemBuild, TheLeavesOfOneConstantShareItsTensorHandle) {
    ApiModel* m = model.get();
    const int x = addVar(m, {2, 3}, "x");
    // Elements 0 and 5 are the first and last of the 2 by 3 array, so the expected values are the
    // same in row and column order.
    const int s = addSparse(m, {2, 3}, {0, 5}, {4.0, -1.5});
    int32_t a = -1, b = -1, top = -1;
    ASSERT_EQ(zorv_add_expr_mul(m, x, ZORV_KIND_V, s, ZORV_KIND_S, &a), 0);
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, s, ZORV_KIND_S, &b), 0);
    ASSERT_EQ(zorv_add_expr_add(m, a, ZORV_KIND_E, b, ZORV_KIND_E, &top), 0);
    ASSERT_EQ(zorv_set_objective(m, unary(111, top, ZORV_KIND_E)), 0);
    readTrees();
    const ENode* sum = problem->objective->children.at(0);
    const ENode* first = sum->children.at(0)->children.at(1);
    const ENode* second = sum->children.at(1)->children.at(1);
    // Each use of the constant gets a leaf of its own, unlike a shared expression, but both leaves
    // hold the same data handle, so the tensor is not copied per use.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->type, kp::kSparseConstNode);
    EXPECT_EQ(first->data, second->data);
    EXPECT_EQ(first->modelIndex, s);
    EXPECT_EQ(second->modelIndex, s);
    EXPECT_EQ(first->constantValues(), (std::vector<double>{4, 0, 0, 0, 0, -1.5}));
}

TEST_F(ProblemBuild, TheOutcomeForTheVerdictWriterCarriesFlagsValueAndLowerBounds) {
    const int x = addVar(model.get(), {3}, "x");
    // sum(square(x)): no pass settles it (sum(x) alone is unbounded).
    ASSERT_EQ(zorv_set_objective(model.get(), unary(111, unary(109, x, ZORV_KIND_V), ZORV_KIND_E)), 0);
    build();
    EXPECT_FALSE(kp::presolveOutcome(*problem).hasVerdict());
    const kp::Memory& storage = snap->varMemories.at(x);
    for (std::size_t i = 0; i < 3; ++i) problem->setLower(storage, i, 1.0 + static_cast<double>(i));
    problem->solved = true;
    // The verdict is set by hand. At these bounds the squares would add up to 1 + 4 + 9 = 14, so
    // finding 6 in the outcome shows that the value is carried over and not computed again.
    problem->objectiveValue = 6.0;
    const PresolveOutcome out = kp::presolveOutcome(*problem);
    EXPECT_TRUE(out.solved && !out.infeasible && !out.unbounded);
    EXPECT_EQ(out.objectiveValue, 6.0);
    ASSERT_EQ(out.lowerBounds.size(), 1u);
    EXPECT_EQ(out.lowerBounds.at(storage), (std::vector<double>{1, 2, 3}));
}

}  // namespace
