// Whether a prepared problem has the form the solver takes: the objective
// walk of isProximable and the constraint checks of isZORVComputable, with
// the line each failure writes to the error stream.
#include "Interface/Computability.h"

#include <gtest/gtest.h>

#include <string>

#include "CAS/AST/ASTProblem.h"
#include "Interface/ProximalTrans.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using ast_test::raisedAt;

// Fixture whose tests fill in the objective and constraints of one problem and then ask the checks
// about it. Nodes come from the inherited tree builders, so a test only states the expression it
// cares about.
class Computability : public ast_test::NodeTree {
public:
    // The base class is built before the members, so the inherited m exists by the time problem
    // receives it.
    Computability() : problem(m) {}

    // isZORVComputable and what it wrote to the error stream.
    std::pair<bool, std::string> check() {
        // Capture has to start before the call and end after it, since GetCapturedStderr also
        // stops the capture. The verdict is therefore held in ok until the text is collected.
        testing::internal::CaptureStderr();
        const bool ok = kp::isZORVComputable(problem);
        return {ok, testing::internal::GetCapturedStderr()};
    }
    kp::ENode* geZero(kp::ENode* a) { return op(kp::kOpGeZero, {a}); }

    kp::ASTProblem problem;
};

// Nothing is assigned to problem here, so this pins the state straight after construction:
// accepted, with no output.
TEST_F(Computability, AProblemWithNeitherObjectiveNorConstraintsPasses) {
    const auto [ok, err] = check();
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "");
}

TEST_F(Computability, TheFirstNonLinearConstraintIsNamedByItsPosition) {
    // The builders are plain function pointers, so their lambdas cannot capture and take the
    // fixture as a parameter instead.
    struct Case {
        const char* what;
        kp::ENode* (*make)(Computability&);
    };
    const Case cases[] = {
        {"a product of two variables",
         [](Computability& t) { return t.geZero(t.op(kp::kOpElemMul, {t.var("x"), t.var("y")})); }},
        {"a semidefinite relation over a linear operand",
         [](Computability& t) {
             kp::ENode* c = t.geZero(t.var("X", {2, 2}));
             // The operand is linear, so the attribute alone causes the refusal; the same relation
             // without it passes in the next test.
             c->attrKind = kp::kAttrPSD;
             return c;
         }},
        {"a function of a variable", [](Computability& t) { return t.geZero(t.fun(kp::kFunExp, {t.var("x")})); }},
    };
    for (const Case& c : cases) {
        // The offending relation stands at indices 1 and 2 behind a linear one at 0. Expecting
        // exactly one line naming 1 shows that counting starts at zero and that checking stops at
        // the first failure.
        problem.constraints = {geZero(var("a")), c.make(*this), c.make(*this)};
        const auto [ok, err] = check();
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(err, "***Constraint 1 is not linear\n") << c.what;
    }
}

TEST_F(Computability, LinearRelationsOfEveryElementWiseKindPass) {
    kp::ENode* x = var("x", {3});
    kp::ENode* nonneg = geZero(op(kp::kOpSub, {x, dense({1, 2, 3}, {3})}));
    nonneg->attrKind = kp::kAttrNonneg;
    problem.constraints = {geZero(x), op(kp::kOpEq, {op(kp::kOpAdd, {x, x}), dense({1, 1, 1}, {3})}), nonneg};
    EXPECT_TRUE(check().first);
}

TEST_F(Computability, ANullConstraintIsReportedAfterTheOnesBeforeItPassed) {
    // The product at index 3 would be refused as well, but only the null at index 2 may be
    // reported.
    problem.constraints = {geZero(var("x")), geZero(var("y")), nullptr, geZero(op(kp::kOpElemMul, {var("a"), var("b")}))};
    const auto [ok, err] = check();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "ERROR: isZORVComputable - constraint 2 is null!\n");
}

TEST_F(Computability, AnObjectiveThatIsNotProximableFailsBeforeAnyConstraintIsLookedAt) {
    // abs of a 2 x 2 matrix is neither scalar nor linear nor quadratic.
    problem.objective = fun(kp::kFunAbs, {var("X", {2, 2})});
    // A null constraint produces its own error, as the test above shows, so output that begins
    // with the objective's line proves the order of the checks.
    problem.constraints = {nullptr};
    EXPECT_FALSE(kp::isProximable(problem.objective));
    const auto [ok, err] = check();
    EXPECT_FALSE(ok);
    // The fixed line, then one naming the term refused.
    EXPECT_EQ(err.rfind("***Obj is not proximal fun\n***", 0), 0u) << err;
    EXPECT_NE(err.find("abs (id 101)"), std::string::npos) << err;
}

TEST_F(Computability, LinearAndQuadraticObjectivesPassWithoutTheRuleTable) {
    kp::ENode* x = var("x");
    kp::ENode* y = var("y");
    const kp::ENode* passing[] = {
        op(kp::kOpAdd, {x, num(3)}),
        op(kp::kOpElemMul, {x, y}),  // quadratic
        op(kp::kOpSumAll, {op(kp::kOpElemMul, {dense({1, 2}, {2}), fun(kp::kFunAbs, {var("v", {2})})})}),
        op(kp::kOpSum, {op(kp::kOpElemMul, {x, x}), op(kp::kOpNeg, {y})}),
    };
    for (const kp::ENode* n : passing) EXPECT_TRUE(kp::isProximable(n)) << n->toString();
}

TEST_F(Computability, ObjectivesOutsideTheConvertibleFormFail) {
    kp::ENode* x = var("x");
    kp::ENode* y = var("y");
    // Near twins of accepted forms: the third differs from a passing sum only in its leading
    // factor, the variable u where the other has the constant (1, 2).
    const kp::ENode* failing[] = {
        // a relation inside the sum
        op(kp::kOpSum, {op(kp::kOpElemMul, {x, x}), geZero(x)}),
        // a variable leading factor of an element-wise product
        op(kp::kOpElemMulN, {x, fun(kp::kFunAbs, {y})}),
        // the element sum of a product of two variable vectors
        op(kp::kOpSumAll, {op(kp::kOpElemMul, {var("u", {2}), fun(kp::kFunAbs, {var("w", {2})})})}),
    };
    for (const kp::ENode* n : failing) EXPECT_FALSE(kp::isProximable(n)) << n->toString();
}

TEST_F(Computability, NodesThatCannotStandInAnObjectiveRaiseWithTheirPosition) {
    kp::ENode* x = var("x");
    struct Case {
        const kp::ENode* node;
        const char* at;
    };
    // Positions are compared as exact text, so code that changes what an error reports needs these
    // strings updated too.
    const Case cases[] = {
        {op(kp::kOpDiv, {fun(kp::kFunLog, {x}), var("y")}), "ASTToRawModel:224"},
        {op(kp::kOpTranspose, {fun(kp::kFunExp, {x})}), "ASTToRawModel:196"},
        {op(kp::kOpEq, {fun(kp::kFunExp, {x}), num(1)}), "ASTToRawModel:269"},
        {bare(kp::kParamNode), "ASTToRawModel:182"},
    };
    // Unlike the forms above, these raise rather than return false; the lambda delays the call so
    // that raisedAt can observe it.
    for (const Case& c : cases)
        EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { kp::isProximable(c.node); }), c.at) << c.node->toString();
}

TEST_F(Computability, FunctionNodesAreAskedOfTheTranslationRules) {
    kp::ENode* sum = op(kp::kOpAdd, {fun(kp::kFunExp, {var("x")}), fun(kp::kFunHuber, {var("y"), num(1)})});
    EXPECT_TRUE(kp::isProximable(sum));
    // A constant leading factor is accepted, whereas the variable x in that place is refused
    // above.
    EXPECT_TRUE(kp::isProximable(op(kp::kOpElemMulN, {num(2), fun(kp::kFunAbs, {var("z")})})));
}

}  // namespace
