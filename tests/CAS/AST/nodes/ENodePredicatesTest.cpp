// Single-node questions: kinds of leaves, shapes, identity and zero
// constants, constant constraints, 2-norm terms and the constant-child
// counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/nodes/ENodeTolerance.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

// Small expression trees are built by hand and passed straight to the kp predicates, and the
// answers are compared with expected booleans or counts. The trees come from the builders
// inherited from NodeTree: num, dense, sparse, var, op and bare, plus newNorm on its member m.
// Where a test runs through a table, each row holds the input beside its expected answers, and the
// row's shape or label is printed on failure. The fixture adds no state of its own, so a new test
// needs only a tree and a question.
class Predicates : public NodeTree {};

TEST_F(Predicates, ADenseConstantOfAnySizeIsAConstNodeButASparseOneOnlyWithOneElement) {
    ENode* d = dense({1, 2, 3, 4, 5, 6, 7, 8, 9}, {3, 3});
    // sparse takes the shape, then flat positions, then values, while dense takes its values
    // first. Positions 0 and 4 of a 3 x 3 are the first two diagonal entries, whether counted by
    // rows or by columns.
    ENode* s = sparse({3, 3}, {0, 4}, {1, 2});
    ENode* s1 = sparse({1}, {0}, {5});
    EXPECT_TRUE(kp::isConstNode(d));
    EXPECT_FALSE(kp::isConstNode(s));
    EXPECT_TRUE(kp::isConstNode(s1));
    EXPECT_FALSE(kp::isScalarConstant(d));
    EXPECT_FALSE(kp::isScalarConstant(s));
    EXPECT_TRUE(kp::isScalarConstant(s1));
    EXPECT_TRUE(kp::isConstant(s));
    EXPECT_TRUE(kp::isSparseConstant(s));
    EXPECT_TRUE(kp::isDenseConstant(d));
    // The two scalar questions differ: the one-element sparse passes isScalarConstant above but
    // not isScalarConstNode, which does accept a plain number.
    EXPECT_FALSE(kp::isScalarConstNode(s1));
    EXPECT_TRUE(kp::isScalarConstNode(num(2)));
    EXPECT_FALSE(kp::isConstant(nullptr));
}

TEST_F(Predicates, ShapesAreSquareWhenTheirFirstTwoDimsAgreeAndTheRestAreOne) {
    struct Case {
        std::vector<int> shape;
        bool vector, matrix, square;
    };
    // The square column fits reading a missing dim as 1: {5} is 5 by 1 and fails, while {1} and {}
    // pass. {3, 3, 1} is square without being a matrix, since the matrix rows have exactly two
    // dims.
    const std::vector<Case> cases = {
        {{}, false, false, true},          {{5}, true, false, false},      {{1}, true, false, true},
        {{3, 3}, false, true, true},       {{3, 4}, false, true, false},   {{3, 3, 1}, false, false, true},
        {{3, 3, 2}, false, false, false},  {{1, 1, 1}, false, false, true},
    };
    for (const Case& c : cases) {
        ENode* n = bare(kp::kParamNode, c.shape);
        EXPECT_EQ(kp::isVectorShape(n), c.vector) << ::testing::PrintToString(c.shape);
        EXPECT_EQ(kp::isMatrixShape(n), c.matrix) << ::testing::PrintToString(c.shape);
        EXPECT_EQ(kp::isSquare(n), c.square) << ::testing::PrintToString(c.shape);
    }
}

TEST_F(Predicates, OneAndZeroAreExactForScalarsAndReadTheTensorAttributes) {
    EXPECT_TRUE(kp::isOne(num(1.0)));
    // 1e-15 is about four and a half times the spacing of doubles just above 1, so the sum differs
    // from 1.0 and an exact comparison must refuse it.
    EXPECT_FALSE(kp::isOne(num(1.0 + 1e-15)));
    EXPECT_TRUE(kp::isZero(num(0.0)));
    // Negative zero compares equal to 0.0 in floating point, so it needs no case of its own.
    EXPECT_TRUE(kp::isZero(num(-0.0)));
    EXPECT_FALSE(kp::isZero(num(1e-300)));
    EXPECT_TRUE(kp::isOne(dense({1, 0, 0, 1}, {2, 2})));
    EXPECT_FALSE(kp::isOne(dense({2, 0, 0, 2}, {2, 2})));
    EXPECT_TRUE(kp::isZero(dense({0, 0, 0, 0}, {2, 2})));
    EXPECT_FALSE(kp::isZero(dense({0, 0, 1, 0}, {2, 2})));
    // Positions 0 and 3 of a 2 x 2 are its diagonal, so this is the same identity as the dense one
    // above.
    EXPECT_TRUE(kp::isOne(sparse({2, 2}, {0, 3}, {1, 1})));
    // With no stored entries, each element of the sparse is an implicit zero.
    EXPECT_TRUE(kp::isZero(sparse({2, 2}, {}, {})));
    // A variable is neither, whatever its name.
    EXPECT_FALSE(kp::isOne(var("one")));
    EXPECT_FALSE(kp::isZero(var("zero")));
}

TEST_F(Predicates, GeZeroIsFoundAtAnyDepthAndNestedOnlyBelowTheNode) {
    ENode* x = var("x");
    ENode* ge = op(kp::kOpGeZero, {x});
    EXPECT_TRUE(kp::containsGeZero(ge));
    // The node asked about does not count as nested in itself; only a second one further down
    // does.
    EXPECT_FALSE(kp::hasNestedGeZero(ge));
    ENode* deep = ge;
    // A walk that used one call frame per level could exhaust the stack on 100000 negations, so
    // the predicates have to cope with depth as well as give the right answer.
    for (int i = 0; i < 100000; ++i) deep = op(kp::kOpNeg, {deep});
    ENode* outer = op(kp::kOpGeZero, {deep});
    EXPECT_TRUE(kp::hasNestedGeZero(outer));
    EXPECT_TRUE(kp::containsGeZero(deep));
    EXPECT_FALSE(kp::containsGeZero(op(kp::kOpAdd, {x, num(1)})));
}

TEST_F(Predicates, ConstantConstraintsHoldByTheTolerance) {
    using namespace kp;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        ENode* node;
        // A false from constantConstraintHolds does not by itself mean a violated constraint: the
        // last three rows get it because they are no constant constraints. Callers need both
        // answers to tell the two apart.
        bool constant, holds;
    };
    ENode* x = var("x");
    // The rows bracket the tolerance from both sides: 1e-9 apart is equal and 1e-7 is not. One bad
    // element fails a whole tensor, a scalar is compared with each element, and lists of different
    // length are unequal even if the extra element is 0.
    const std::vector<Case> cases = {
        {"0 >= 0", op(kOpGeZero, {num(0)}), true, true},
        // Below 0 by a rounding holds; by more, it fails.
        {"-1e-12 >= 0", op(kOpGeZero, {num(-1e-12)}), true, true},
        {"-1e-8 >= 0", op(kOpGeZero, {num(-1e-8)}), true, false},
        {"NaN >= 0", op(kOpGeZero, {num(nan)}), true, false},
        {"[1, 0, 2] >= 0", op(kOpGeZero, {dense({1, 0, 2}, {3})}), true, true},
        {"[1, NaN] >= 0", op(kOpGeZero, {dense({1, nan}, {2})}), true, false},
        {"sparse [0, -1] >= 0", op(kOpGeZero, {sparse({2}, {1}, {-1})}), true, false},
        {"1 == 1 + 1e-9", op(kOpEq, {num(1), num(1 + 1e-9)}), true, true},
        {"1 == 1 + 1e-7", op(kOpEq, {num(1), num(1 + 1e-7)}), true, false},
        {"[2, 2] == 2", op(kOpEq, {dense({2, 2}, {2}), num(2)}), true, true},
        {"2 == [2, 3]", op(kOpEq, {num(2), dense({2, 3}, {2})}), true, false},
        {"[1, 2] == [1, 2]", op(kOpEq, {dense({1, 2}, {2}), dense({1, 2}, {2})}), true, true},
        {"[1, 2] == [1, 2, 0]", op(kOpEq, {dense({1, 2}, {2}), dense({1, 2, 0}, {3})}), true, false},
        {"x >= 0 is not constant", op(kOpGeZero, {x}), false, false},
        {"x == 1 is not constant", op(kOpEq, {x, num(1)}), false, false},
        {"a sum is no constraint", op(kOpAdd, {num(1), num(2)}), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isConstantConstraint(c.node), c.constant) << c.what;
        EXPECT_EQ(constantConstraintHolds(c.node), c.holds) << c.what;
    }
}

TEST_F(Predicates, ValueListsAreEqualWithinTheToleranceAndConsumed) {
    std::vector<double> u{1, 2}, v{1 + 1e-9, 2 - 1e-9};
    EXPECT_TRUE(kp::approxEqualValues(std::move(u), std::move(v)));
    // The call takes over both vectors and leaves them empty, so a caller who still needs the
    // values must copy them first.
    EXPECT_TRUE(u.empty());
    EXPECT_TRUE(v.empty());
    EXPECT_FALSE(kp::approxEqualValues({1, 2}, {1, 2 + 2e-8}));
    EXPECT_FALSE(kp::approxEqualValues({1}, {1, 1}));
    EXPECT_FALSE(kp::nearlyEqual(std::nan(""), std::nan("")));
    std::vector<double> w{1, -2, 0.5};
    // Scaling happens in place. The products -2, 4 and -1 are exact in binary, which is why the
    // next line can compare without a tolerance.
    kp::scaleValues(w, -2);
    EXPECT_EQ(w, (std::vector<double>{-2, 4, -1}));
}

TEST_F(Predicates, ScaledTwoNormsAreOrderTwoNormsAloneOrTimesAScalarConstant) {
    using namespace kp;
    ENode* x = var("x", {3});
    ENode* n2 = m.newNorm(x, 2);
    ENode* n1 = m.newNorm(x, 1);
    EXPECT_TRUE(isScaledTwoNorm(n2));
    EXPECT_TRUE(isScaledTwoNorm(op(kOpElemMulN, {num(3), n2})));
    EXPECT_TRUE(isScaledTwoNorm(op(kOpElemMul, {n2, num(3)})));
    EXPECT_FALSE(isScaledTwoNorm(n1));
    EXPECT_FALSE(isScaledTwoNorm(op(kOpElemMulN, {num(3), n1})));
    // A product of three factors is refused even though 3 and 2 are both constants: the accepted
    // form has one constant and one norm.
    EXPECT_FALSE(isScaledTwoNorm(op(kOpElemMulN, {num(3), n2, num(2)})));
    EXPECT_FALSE(isScaledTwoNorm(op(kOpElemMulN, {var("t"), n2})));
    EXPECT_FALSE(isScaledTwoNorm(nullptr));
    // newNorm is given an order, so a norm without one has to be put together from a bare node.
    // The predicate must answer false for it instead of reading an order that is not there.
    ENode* bareNorm = bare(kFunNode);
    bareNorm->funType = kFunNorm;  // no order at all
    EXPECT_FALSE(isScaledTwoNorm(bareNorm));
}

TEST_F(Predicates, L2NormTermsAreFoundInConstraintsOverDifferencesAndSums) {
    using namespace kp;
    ENode* x = var("x", {3});
    ENode* t = var("t");
    ENode* n2 = m.newNorm(x, 2);
    // t - 3 .* norm(x) >= 0
    EXPECT_TRUE(hasL2NormTerm(op(kOpGeZero, {op(kOpSub, {t, op(kOpElemMulN, {num(3), n2})})})));
    // sum(t, -norm(x)... ) with the norm as a term
    EXPECT_TRUE(hasL2NormTerm(op(kOpGeZero, {op(kOpSum, {t, num(1), n2})})));
    EXPECT_FALSE(hasL2NormTerm(op(kOpGeZero, {op(kOpSum, {t, m.newNorm(x, 1)})})));
    // Any two-child node whose first child is an order-2 norm.
    EXPECT_TRUE(hasL2NormTerm(op(kOpAdd, {n2, t})));
    // Child order matters here: the same two children pass on the line above with the norm first.
    EXPECT_FALSE(hasL2NormTerm(op(kOpAdd, {t, n2})));
    EXPECT_FALSE(hasL2NormTerm(op(kOpGeZero, {n2})));
}

TEST_F(Predicates, ChildCountsTellScalarConstantsFromConstNodes) {
    using namespace kp;
    // Size is judged by the shape, not by the stored entries: the 2 x 2 sparse with one stored
    // value is left out of both counts, while the {1} sparse with none stored is in both.
    ENode* n = op(kOpSum, {num(1), dense({1, 2, 3, 4}, {2, 2}), sparse({2, 2}, {0}, {1}), sparse({1}, {}, {}),
                           var("x", {2, 2}), dense({7}, {1})});
    EXPECT_EQ(countConstantChildren(n), 4);        // 1, the dense 2 x 2, the one-element sparse, the dense [7]
    EXPECT_EQ(countScalarConstantChildren(n), 3);  // 1, the one-element sparse, the dense [7]
    EXPECT_EQ(countConstantChildren(op(kOpSum, {dense({1, 2, 3, 4}, {2, 2}), var("y")})), 1);
    EXPECT_EQ(countScalarConstantChildren(op(kOpSum, {dense({1, 2, 3, 4}, {2, 2}), sparse({2, 2}, {}, {})})), 0);
}

}  // namespace
