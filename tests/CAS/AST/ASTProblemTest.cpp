// The problem on expression trees: its bound records and their tests, the
// bound map the first pass builds, the lookups by storage, the objective
// terms, the validity test, the values of unused elements and the order of
// the passes.
#include "CAS/AST/ASTProblem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/reading/ModelTreeReader.h"
#include "tests/CAS/AST/AstTestSupport.h"

namespace {

using kp::ASTProblem;
using kp::ENode;
using kp::VarBound;
using namespace ast_test;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(VarBound, AFreshRecordIsUnboundedAndUsed) {
    const VarBound b(3);
    ASSERT_EQ(b.count(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(b.lowerAt(i), -kInf);
        EXPECT_EQ(b.upperAt(i), kInf);
        EXPECT_TRUE(b.used[i]);
        EXPECT_FALSE(b.isBounded(i));
    }
}

// A side counts only when strictly inside 1e30 in size: -1e30 is no bound, -1e29 is one. Crossed
// sides such as 3 and 2 also turn hasLower and hasUpper false, while equal sides such as 2 and 2
// count on both.
TEST(VarBound, SidesBeyondTenToTheThirtyAreNoBoundAndCrossedBoundsAreNone) {
    struct Case {
        double lower, upper;
        bool bounded, hasLower, hasUpper;
    };
    const Case cases[] = {
        {-kInf, kInf, false, false, false}, {-1e30, 1e30, false, false, false}, {0.0, kInf, true, true, false},
        {-kInf, 5.0, true, false, true},    {1.0, 2.0, true, true, true},        {3.0, 2.0, false, false, false},
        {-1e30, 0.0, true, false, true},    {2.0, 2.0, true, true, true},        {-1e29, 1e30, true, true, false},
        {4.0, 1e31, true, true, false},
    };
    for (const Case& c : cases) {
        VarBound b(1);
        b.lower[0] = c.lower;
        b.upper[0] = c.upper;
        const std::string where = "[" + std::to_string(c.lower) + ", " + std::to_string(c.upper) + "]";
        EXPECT_EQ(b.isBounded(0), c.bounded) << where;
        EXPECT_EQ(b.hasLower(0), c.hasLower) << where;
        EXPECT_EQ(b.hasUpper(0), c.hasUpper) << where;
    }
}

// A model made through the exported interface, read back into trees.
class ProblemOnModel : public ::testing::Test {
protected:
    // Builds the layers from the bottom up, as each takes earlier ones: snapshot, node manager,
    // reader, problem. Call it once the model is filled in; storageOf works only afterwards, since
    // it reads the snapshot. A negative objective index means the model has none, and the
    // problem's objective is then left as constructed.
    void read() {
        snap = std::make_unique<kp::CModelSnapshot>(model.get());
        manager = std::make_unique<kp::ENodeManager>(snap.get(), model.get());
        reader = std::make_unique<kp::ModelTreeReader>(*manager, model.get(), *snap);
        problem = std::make_unique<ASTProblem>(*manager);
        if (model->objective >= 0) problem->objective = reader->readObjective();
        problem->constraints = reader->readConstraints();
    }
    const kp::Memory& storageOf(int var) const { return snap->varMemories.at(var); }
    // EXPECT is used because the ASSERT macros do not compile in a function that returns a value.
    // Starting from -1, a call that fails without writing the index hands back -1.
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

    // Members are destroyed in reverse order, so the problem, reader and manager go before the
    // snapshot and model they were built from. Keep this order.
    Model model = newModel();
    std::unique_ptr<kp::CModelSnapshot> snap;
    std::unique_ptr<kp::ENodeManager> manager;
    std::unique_ptr<kp::ModelTreeReader> reader;
    std::unique_ptr<ASTProblem> problem;
};

// x stands in both the objective and a constraint and must still get a single record, since the
// map is keyed by storage. y shows that the count is the number of elements, 2 x 2 = 4.
TEST_F(ProblemOnModel, TheFirstPassGivesEveryStorageOfTheTreesOneFreshRecord) {
    ApiModel* m = model.get();
    const int x = addVar(m, {3}, "x"), y = addVar(m, {2, 2}, "y"), z = addVar(m, {}, "z");
    const int ones = addDense(m, {2, 2}, {1, 1, 1, 1}), one = addDense(m, {}, {1.0});
    ASSERT_EQ(zorv_set_objective(m, unary(111, x, ZORV_KIND_V)), 0);
    constraint(y, ZORV_KIND_V, ZORV_GE, ones, ZORV_KIND_D);
    constraint(x, ZORV_KIND_V, ZORV_LE, one, ZORV_KIND_D);
    // Added last, so that the constraint pop_back removes after read() is the one for z.
    reach(m, z, ZORV_KIND_V);
    read();
    problem->constraints.pop_back();  // z's constraint: z is in no tree now
    // A record left from before is dropped, a record of a tree is renewed.
    problem->varBounds[storageOf(z)] = VarBound(1);
    problem->varBounds[storageOf(x)] = VarBound(3);
    // The 7.0 tells a renewed record from one merely kept: after the pass the loop below must find
    // -infinity here.
    problem->varBounds[storageOf(x)].lower.assign(3, 7.0);
    problem->initVarBounds();
    ASSERT_EQ(problem->varBounds.size(), 2u);
    for (const auto& [storage, count] : {std::pair{storageOf(x), 3u}, std::pair{storageOf(y), 4u}}) {
        const VarBound& b = problem->varBounds.at(storage);
        ASSERT_EQ(b.count(), count) << storage.name();
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(b.lower[i], -kInf);
            EXPECT_EQ(b.upper[i], kInf);
            EXPECT_TRUE(b.used[i]);
        }
    }
    EXPECT_EQ(problem->varBounds.count(storageOf(z)), 0u);
}

// These accessors must raise on an unknown storage, setLower included, and not create a record on
// the fly. The exception's text is compared too, so a change to the lookup has to keep it.
TEST_F(ProblemOnModel, LookupsOfAStorageWithoutRecordRaiseTheMapKeyError) {
    const int x = addVar(model.get(), {2}, "x");
    reach(model.get(), x, ZORV_KIND_V);
    read();
    const kp::Memory& s = storageOf(x);
    // Gives the exception's text, or a fixed phrase when f returns normally, so both outcomes
    // compare as strings. Other exception types pass through and fail the test.
    const auto message = [](auto&& f) {
        try {
            f();
        } catch (const std::out_of_range& e) {
            return std::string(e.what());
        }
        return std::string("nothing raised");
    };
    EXPECT_EQ(message([&] { problem->lowerOf(s, 0); }), "invalid map<K, T> key");
    EXPECT_EQ(message([&] { problem->upperBound(s, 0); }), "invalid map<K, T> key");
    EXPECT_EQ(message([&] { problem->isFixedAt(s, 0); }), "invalid map<K, T> key");
    EXPECT_EQ(message([&] { problem->setLower(s, 0, 1.0); }), "invalid map<K, T> key");
    EXPECT_EQ(message([&] { problem->allVarsFixed(); }), "nothing raised");  // no objective
    problem->initVarBounds();
    problem->setLower(s, 1, -2.0);
    problem->setUpper(s, 1, 3.0);
    EXPECT_EQ(problem->lowerOf(s, 1), -2.0);
    EXPECT_EQ(problem->upperOf(s, 1), 3.0);
    EXPECT_THROW(problem->setUpper(s, 2, 0.0), std::out_of_range);  // past the record
}

// A gap of 1e-31 between the bounds counts as fixed and one of 1e-29 does not, which brackets the
// limit. Only elements that the objective uses are asked, so a free variable elsewhere changes
// nothing.
TEST_F(ProblemOnModel, AllVarsFixedAsksOnlyTheObjectivesElementsWithinTenToTheMinusThirty) {
    ApiModel* m = model.get();
    const int x = addVar(m, {3}, "x"), y = addVar(m, {2}, "y");
    const int zero = addDense(m, {}, {0.0});
    ASSERT_EQ(zorv_set_objective(m, unary(111, x, ZORV_KIND_V)), 0);
    constraint(y, ZORV_KIND_V, ZORV_GE, zero, ZORV_KIND_D);
    read();
    problem->initVarBounds();
    const kp::Memory& sx = storageOf(x);
    EXPECT_FALSE(problem->allVarsFixed());
    for (std::size_t i = 0; i < 3; ++i) {
        problem->setLower(sx, i, 1.5);
        problem->setUpper(sx, i, 1.5);
    }
    EXPECT_TRUE(problem->allVarsFixed());  // y stays free: it is not in the objective
    problem->setLower(sx, 2, 0.0);
    problem->setUpper(sx, 2, 1e-31);
    EXPECT_TRUE(problem->isFixedElement(sx, 2));
    EXPECT_TRUE(problem->allVarsFixed());
    problem->setUpper(sx, 2, 1e-29);
    EXPECT_FALSE(problem->isFixedAt(sx, 2));
    EXPECT_FALSE(problem->allVarsFixed());
    // A view over part of a storage asks only its own elements.
    kp::EntityDesc desc{-1, kp::kVarNode, 0, "x", {2}};
    // The view covers elements 0 and 1, both still fixed at 1.5, while element 2 keeps its gap of
    // 1e-29. Asking the whole storage would give false here.
    problem->objective = manager->newVarNode(desc, kp::Var(sx, kp::IndexRangeList{{0, 2}}));
    EXPECT_TRUE(problem->allVarsFixed());
    problem->objective = nullptr;
    EXPECT_TRUE(problem->allVarsFixed());
}

// Three objectives are tried: none, where the term itself becomes the objective with no sum around
// it; an n-ary sum, extended in place; and a two-operand node, which gets a new sum on top.
TEST_F(ProblemOnModel, ObjectiveTermsKeepTheObjectiveOneSum) {
    const int x = addVar(model.get(), {}, "x");
    reach(model.get(), x, ZORV_KIND_V);
    read();
    ENode* a = manager->newScalar(1.0);
    ENode* b = manager->newScalar(2.0);
    ENode* c = manager->newScalar(3.0);
    problem->addObjectiveTerm(a);
    EXPECT_EQ(problem->objective, a);

    // An n-ary sum takes the term as one more child.
    ENode* sum = manager->newSum({a, b});
    problem->objective = sum;
    problem->addObjectiveTerm(c);
    EXPECT_EQ(problem->objective, sum);
    EXPECT_EQ(sum->children, (std::vector<ENode*>{a, b, c}));

    // A two-operand "+" is not flattened: it becomes the new sum's first child.
    ENode* plus = manager->newNode(kp::kExprNode);
    plus->exprOP = kp::kOpAdd;
    plus->appendChildren({a, b});
    problem->objective = plus;
    problem->addObjectiveTerm(c);
    ASSERT_NE(problem->objective, plus);
    EXPECT_EQ(problem->objective->exprOP, kp::kOpSum);
    EXPECT_EQ(problem->objective->children, (std::vector<ENode*>{plus, c}));
    // The old node must not have taken the term as well, or c would count twice in the objective.
    EXPECT_EQ(plus->children.size(), 2u);
}

// Starts from a model that passes, with one <= and one =, and then changes one thing at a time so
// that each refusal has a single cause.
TEST_F(ProblemOnModel, ValidProblemsHaveOnlyRelationsWithoutInequalitiesBelowThem) {
    ApiModel* m = model.get();
    const int x = addVar(m, {2}, "x");
    const int c = addDense(m, {2}, {1.0, 2.0});
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, c, ZORV_KIND_D, &e), 0);
    ASSERT_EQ(zorv_set_objective(m, unary(104, e, ZORV_KIND_E)), 0);
    constraint(x, ZORV_KIND_V, ZORV_LE, c, ZORV_KIND_D);
    constraint(x, ZORV_KIND_V, ZORV_EQ, c, ZORV_KIND_D);
    read();
    ASSERT_TRUE(problem->isValid());
    ENode* objective = problem->objective;
    // Constraints alone make a valid problem. The objective is put back afterwards, so the cases
    // below differ from the valid problem only in their added constraint.
    problem->objective = nullptr;
    EXPECT_TRUE(problem->isValid());
    problem->objective = objective;

    struct Case {
        const char* what;
        ENode* constraint;
    };
    ENode* xNode = problem->constraints[1]->children[0];
    const Case cases[] = {
        {"a plain expression", reader->readExpression(e)},
        {"a variable", xNode},
        {"a >=0 below a relation", manager->newEq(manager->newGeZero(xNode), manager->newScalar(0.0))},
        {"no node", nullptr},
    };
    // Each case is removed again after its check: a bad constraint left in the list would make the
    // later checks pass whatever isValid did with them.
    for (const Case& k : cases) {
        problem->constraints.push_back(k.constraint);
        EXPECT_FALSE(problem->isValid()) << k.what;
        problem->constraints.pop_back();
    }
    // An objective that fails its own checks: a parameter leaf.
    problem->objective = manager->newNode(kp::kParamNode);
    EXPECT_FALSE(problem->isValid());
}

// An unused element takes the midpoint of two finite sides, else the one side it has, else 0:
// bounds 2 and 6 give 4, 2 and infinity give 2. Elements still marked used are not written.
TEST_F(ProblemOnModel, UnusedElementsTakeTheirValueFromTheirBounds) {
    ApiModel* m = model.get();
    const int M = addVar(m, {2, 3}, "M"), a = addVar(m, {6}, "a");
    reach(m, M, ZORV_KIND_V);
    reach(m, a, ZORV_KIND_V);
    read();
    problem->initVarBounds();
    VarBound& ba = problem->boundOf(storageOf(a));
    struct Case {
        double lower, upper, expect;
    };
    const Case cases[] = {{2, 6, 4}, {2, kInf, 2}, {-kInf, 6, 6}, {-kInf, kInf, 0}, {-1e30, 1e30, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        ba.lower[i] = cases[i].lower;
        ba.upper[i] = cases[i].upper;
        ba.used[i] = false;
    }
    ba.lower[5] = ba.upper[5] = -8.0;  // used: keeps the solver's value
    // M is stored column by column: storage element 1 is M[1][0], row-major 3.
    VarBound& bm = problem->boundOf(storageOf(M));
    bm.lower[1] = bm.upper[1] = 5.0;
    bm.used[1] = false;
    // A storage of no model variable has no array to write into.
    VarBound aux(2);
    aux.used.assign(2, false);
    aux.lower.assign(2, 1.0);
    // Both elements are unused and bounded, so only the lack of a model variable can keep them out
    // of the solution.
    problem->varBounds.emplace(kp::Memory("aux", 2), aux);

    // The values come from the bounds alone: they stay when the trees are
    // gone, as they are during the solve.
    problem->releaseTrees();
    EXPECT_TRUE(manager->nodes.empty());
    EXPECT_EQ(problem->objective, nullptr);
    ApiSolution solution;
    // The 99 stands for the solver's own values: a slot that still holds it afterwards was left
    // alone.
    solution.slots = std::vector<std::vector<double>>{std::vector<double>(6, 99.0), std::vector<double>(6, 99.0)};
    problem->fillUnusedSolution(&solution);
    // Slots follow the model index: M first, then a.
    EXPECT_EQ((*solution.slots)[0], (std::vector<double>{99, 99, 99, 5, 99, 99}));
    // Slot 5 keeps 99 although both its bounds are -8, because the used flag decides and not the
    // bounds.
    EXPECT_EQ((*solution.slots)[1], (std::vector<double>{4, 2, 6, 0, 0, 99}));
}

// Comparing whole lists catches a missing, extra or moved pass. simplify and applyProblemRules
// appear twice as a pair, so dropping the second round as a duplicate fails here.
TEST_F(ProblemOnModel, TheSixteenPassesRunInTheirOrderWhateverTheVerdicts) {
    const int x = addVar(model.get(), {}, "x");
    reach(model.get(), x, ZORV_KIND_V);
    read();
    const std::vector<std::string> expected = {
        "initVarBounds",           "generateConstraints",      "addVarDomainConstraints", "mergeInequalityPairs",
        "simplify",                "applyProblemRules",        "simplify",                "applyProblemRules",
        "checkPairwiseInfeasible", "removeImpliedConstraints", "markUnusedElements",      "constraintsToIndicators",
        "scalarizeObjective",      "detectInfeasibility",      "checkUnbounded",          "presolveByBounds"};
    problem->infeasible = true;  // an early verdict stops nothing
    problem->runPasses();
    EXPECT_EQ(std::vector<std::string>(problem->passesRun.begin(), problem->passesRun.end()), expected);
    const std::vector<const char*>& names = ASTProblem::passNames();
    // The names are const char*, so they are made strings first: comparing the pointers would
    // compare addresses.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);
    EXPECT_TRUE(problem->infeasible);
    EXPECT_EQ(problem->varBounds.count(storageOf(x)), 1u);  // the first pass ran
    // reset must clear the verdict along with the pass list, the bounds and the objective, or the
    // early infeasible flag would carry over to the next problem.
    problem->reset(*manager);
    EXPECT_TRUE(problem->passesRun.empty());
    EXPECT_FALSE(problem->infeasible);
    EXPECT_TRUE(problem->varBounds.empty());
    EXPECT_EQ(problem->objective, nullptr);
}

}  // namespace
