// Constant folding: every kind on scalar operands (values computed by hand),
// the domain failures that give the always-false constraint, the tensor
// kernels, operands that only broadcast, and the kinds that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/AST/passes/ConstantFolding.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using namespace ast_test;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Compared exactly with ==, which works because the tables store this same constant unchanged. No
// row may have it as a real result.
const double kFalse = -12345.0;  // marks "the always-false constraint" in the tables

class ConstantFolding : public NodeTree {
public:
    // The folded node, checked to be no longer foldable (so the rule engine
    // cannot fire on it again).
    ENode* folded(ENode* n) {
        // A node that is not foldable would come back unchanged from foldConstant, so this is
        // checked first to tell a refusal from a wrong value.
        EXPECT_TRUE(kp::isFoldable(n)) << n->toString();
        ENode* r = kp::foldConstant(m, n);
        EXPECT_NE(r, nullptr);
        EXPECT_FALSE(kp::isFoldable(r)) << r->toString();
        return r;
    }
};

// Matches one exact form: (-1 + 0) >= 0, a constraint that no point can meet. Both the two scalar
// constants and their order count.
bool isFalseConstraint(const ENode* n) {
    if (n->type != kp::kExprNode || n->exprOP != kp::kOpGeZero || n->children.size() != 1) return false;
    const ENode* s = n->children[0];
    if (s->exprOP != kp::kOpSum || s->children.size() != 2) return false;
    return s->children[0]->type == kp::kScalarConstNode && s->children[0]->value == -1.0 &&
           s->children[1]->type == kp::kScalarConstNode && s->children[1]->value == 0.0;
}

// Compares element by element. ASSERT_EQ returns from this helper only, so a row with the wrong
// size is reported and the caller's loop goes on.
void expectValues(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // NaN equals nothing, not even itself, and the difference of two equal infinities is NaN,
        // so neither can go through EXPECT_NEAR.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " [" << i << "]";
        else if (std::isinf(want[i]))
            EXPECT_EQ(got[i], want[i]) << what << " [" << i << "]";
        else
            EXPECT_NEAR(got[i], want[i], 1e-12) << what << " [" << i << "]";
    }
}

struct ScalarCase {
    const char* name;
    int kind;
    std::vector<double> args;
    double want;  // kFalse: the always-false constraint
};

// Failures take different forms by kind. log of 0, sqrt of -1 and a reciprocal of 0 give the
// always-false constraint; in_range outside its limits and KL_div against 0 give an infinite
// value; negRoot of -8 with 2.5 gives NaN.
TEST_F(ConstantFolding, EveryFunctionKindFoldsItsScalarOperands) {
    const double e = std::exp(1.0);
    // Some values by hand: huber uses threshold 1 by default, so 3 gives 3 - 0.5 = 2.5, while with
    // threshold 4 it is still in the quadratic part, 9 / 2 = 4.5. squared_bathtub of 3 with 1 is
    // (3 - 1)^2 / 2 = 2. scalene multiplies by its second operand below 0, -2 * 3, and by its
    // third above, 2 * 5.
    const std::vector<ScalarCase> cases = {
        {"abs", kp::kFunAbs, {-2}, 2},
        {"exp", kp::kFunExp, {1}, e},
        {"power", kp::kFunPower, {2, 3}, 8},
        {"negRoot of 8, 3", kp::kFunNegRoot, {8, 3}, -2},
        {"negRoot of 4, 2", kp::kFunNegRoot, {4, 2}, -2},
        {"negRoot of -8, 3", kp::kFunNegRoot, {-8, 3}, kFalse},
        {"negRoot of 0, -1", kp::kFunNegRoot, {0, -1}, kFalse},
        {"negRoot with q 0", kp::kFunNegRoot, {4, 0}, kFalse},
        {"negRoot of -8, 2.5", kp::kFunNegRoot, {-8, 2.5}, kNaN},
        {"huber without threshold", kp::kFunHuber, {3}, 2.5},
        {"huber with threshold 4", kp::kFunHuber, {3, 4}, 4.5},
        {"huber inside", kp::kFunHuber, {0.5}, 0.125},
        {"squaredHinge", kp::kFunSquaredHinge, {0.5}, 0.25},
        {"squaredHinge past 1", kp::kFunSquaredHinge, {2}, 0},
        {"in_range inside", kp::kFunInRange, {2, 1, 3}, 0},
        {"in_range outside", kp::kFunInRange, {4, 1, 3}, kInf},
        {"log", kp::kFunLog, {e}, 1},
        {"log of 0", kp::kFunLog, {0}, kFalse},
        {"-log", kp::kFunNegLog, {e}, -1},
        {"-log of -1", kp::kFunNegLog, {-1}, kFalse},
        {"logistic", kp::kFunLogistic, {0}, std::log(2.0)},
        {"logistic with c 1", kp::kFunLogistic, {0, 1}, std::log(2.0)},
        {"negEntropy", kp::kFunNegEntropy, {2}, 2 * std::log(2.0)},
        {"negEntropy of 0", kp::kFunNegEntropy, {0}, 0},
        {"negEntropy of -1", kp::kFunNegEntropy, {-1}, kFalse},
        {"maximum", kp::kFunMaximum, {2, 5}, 5},
        {"reciprocal", kp::kFunInverse, {4}, 0.25},
        {"reciprocal of -2", kp::kFunInverse, {-2}, 1e30},
        {"reciprocal of 0", kp::kFunInverse, {0}, kFalse},
        {"square", kp::kFunSquare, {-3}, 9},
        {"KL_div", kp::kFunKLDiv, {2, 1}, 2 * std::log(2.0)},
        {"KL_div at 0", kp::kFunKLDiv, {0, 1}, 0},
        {"KL_div against 0", kp::kFunKLDiv, {1, 0}, kInf},
        {"sqrt", kp::kFunSqrt, {4}, 2},
        {"sqrt of -1", kp::kFunSqrt, {-1}, kFalse},
        {"bathtub", kp::kFunBathtub, {-3, 1}, 2},
        {"squared_bathtub", kp::kFunSquaredBathtub, {3, 1}, 2},
        {"scalene below 0", kp::kFunScalene, {-2, 3, 5}, -6},
        {"scalene above 0", kp::kFunScalene, {2, 3, 5}, 10},
        {"trace", kp::kFunTrace, {7}, 7},
        {"diag", kp::kFunDiag, {7}, 7},
    };
    for (const ScalarCase& c : cases) {
        Nodes args;
        for (double v : c.args) args.push_back(num(v));
        ENode* r = folded(fun(c.kind, args));
        // The marker rows are settled before the check for a scalar constant, since their result
        // is a constraint node and has no value to compare.
        if (c.want == kFalse) {
            EXPECT_TRUE(isFalseConstraint(r)) << c.name;
            continue;
        }
        // Scalar operands must give a scalar constant node, not a dense tensor of one element.
        ASSERT_EQ(r->type, kp::kScalarConstNode) << c.name;
        expectValues({r->value}, {c.want}, c.name);
    }
}

// Values are listed row by row. The shape is checked separately because the same list fits several
// shapes, such as {2} and {2, 1}.
struct OperatorCase {
    const char* name;
    std::function<ENode*(ConstantFolding&)> build;
    std::vector<double> want;
    std::vector<int> shape;
};

TEST_F(ConstantFolding, OperatorsAndTensorOperandsFoldToTheirValues) {
    using F = ConstantFolding;
    // In the matrix product, row (1, 2, 3) meets the columns (1, 0, 1) and (0, 1, 1) and gives 4
    // and 5; row (4, 5, 6) gives 10 and 11. A tensor holding 0 keeps -inf in that element under
    // log, where the scalar case becomes the always-false constraint. diag of a 2x3 has shape {2,
    // 1}, but of a 2x2 {2}.
    const std::vector<OperatorCase> cases = {
        {"negation", [](F& f) { return f.op(kp::kOpNeg, {f.dense({1, -2}, {2})}); }, {-1, 2}, {2}},
        {"transpose of a 2x3",
         [](F& f) { return f.op(kp::kOpTranspose, {f.dense({1, 2, 3, 4, 5, 6}, {2, 3})}); },
         {1, 4, 2, 5, 3, 6},
         {3, 2}},
        {"element sum", [](F& f) { return f.op(kp::kOpSumAll, {f.dense({1, 2, 3.5}, {3})}); }, {6.5}, {}},
        {"division", [](F& f) { return f.op(kp::kOpDiv, {f.dense({1, -4}, {2}), f.num(-2)}); }, {-0.5, 2}, {2}},
        {"scalar division", [](F& f) { return f.op(kp::kOpDiv, {f.num(1), f.num(-2)}); }, {-0.5}, {}},
        {"scaled tensor", [](F& f) { return f.op(kp::kOpElemMulN, {f.num(3), f.dense({1, 2}, {2})}); }, {3, 6}, {2}},
        {"element-wise product",
         [](F& f) { return f.op(kp::kOpElemMul, {f.dense({1, 2}, {2}), f.dense({3, 4}, {2})}); },
         {3, 8},
         {2}},
        // A row against a matrix broadcasts row by row.
        {"broadcast product",
         [](F& f) { return f.op(kp::kOpElemMulN, {f.dense({1, 2, 3, 4, 5, 6}, {2, 3}), f.dense({1, 10, 100}, {3})}); },
         {1, 20, 300, 4, 50, 600},
         {2, 3}},
        // Leading dimensions of 1 stay: a row is not a vector once transposed.
        {"element-wise product of two rows",
         [](F& f) { return f.op(kp::kOpElemMulN, {f.dense({1, 2, 3}, {1, 3}), f.dense({4, 5, 6}, {1, 3})}); },
         {4, 10, 18},
         {1, 3}},
        {"maximum of a row against a scalar",
         [](F& f) { return f.fun(kp::kFunMaximum, {f.dense({-1, 2, 3}, {1, 3}), f.num(0)}); },
         {0, 2, 3},
         {1, 3}},
        {"matrix product",
         [](F& f) { return f.op(kp::kOpMatMul, {f.dense({1, 2, 3, 4, 5, 6}, {2, 3}), f.dense({1, 0, 0, 1, 1, 1}, {3, 2})}); },
         {4, 5, 10, 11},
         {2, 2}},
        {"exp of a tensor", [](F& f) { return f.fun(kp::kFunExp, {f.dense({0, 1}, {2})}); }, {1, std::exp(1.0)}, {2}},
        {"log of a tensor holding 0", [](F& f) { return f.fun(kp::kFunLog, {f.dense({1, 0}, {2})}); }, {0, -kInf}, {2}},
        {"square of a tensor", [](F& f) { return f.fun(kp::kFunSquare, {f.dense({-2, 3}, {2})}); }, {4, 9}, {2}},
        // The threshold applies to each element of a tensor too.
        {"huber of a tensor with threshold 2",
         [](F& f) { return f.fun(kp::kFunHuber, {f.dense({0.5, -3}, {2}), f.num(2)}); },
         {0.125, 4},
         {2}},
        {"power of a tensor", [](F& f) { return f.fun(kp::kFunPower, {f.dense({2, 3}, {2}), f.num(2)}); }, {4, 9}, {2}},
        {"negRoot of a tensor", [](F& f) { return f.fun(kp::kFunNegRoot, {f.dense({4, 9}, {2}), f.num(2)}); }, {-2, -3}, {2}},
        {"maximum against a scalar",
         [](F& f) { return f.fun(kp::kFunMaximum, {f.dense({-1, 2}, {2}), f.num(0)}); },
         {0, 2},
         {2}},
        {"in_range of a tensor",
         [](F& f) { return f.fun(kp::kFunInRange, {f.dense({0, 5}, {2}), f.num(-1), f.num(1)}); },
         {0, kInf},
         {2}},
        {"trace of a 2x2", [](F& f) { return f.fun(kp::kFunTrace, {f.dense({1, 2, 3, 4}, {2, 2})}); }, {5}, {}},
        {"diag of a vector", [](F& f) { return f.fun(kp::kFunDiag, {f.dense({1, 2}, {2})}); }, {1, 0, 0, 2}, {2, 2}},
        {"diag of a 2x2", [](F& f) { return f.fun(kp::kFunDiag, {f.dense({1, 2, 3, 4}, {2, 2})}); }, {1, 4}, {2}},
        {"diag of a 2x3", [](F& f) { return f.fun(kp::kFunDiag, {f.dense({1, 2, 3, 4, 5, 6}, {2, 3})}); }, {1, 5}, {2, 1}},
    };
    for (const OperatorCase& c : cases) {
        ENode* r = folded(c.build(*this));
        // Both scalar and dense results pass here; the values are read only after this check.
        ASSERT_TRUE(kp::isConstant(r)) << c.name;
        expectValues(r->constantValues(), c.want, c.name);
        EXPECT_EQ(r->shape, c.shape) << c.name;
    }
}

// Other kinds are replaced by their result, but a sum is edited: its constant children are merged
// into one and the node itself is returned.
TEST_F(ConstantFolding, ASumMergesItsConstantsInPlaceAndKeepsTheRest) {
    ENode* small = op(kp::kOpAdd, {num(3), num(4)});
    // Even with nothing but constants the node stays a sum, now with the single child 3 + 4 = 7.
    EXPECT_EQ(folded(small), small);
    ASSERT_EQ(small->children.size(), 1u);
    EXPECT_EQ(small->children[0]->value, 7.0);

    ENode* x = var("x", {3});
    // The merged constant takes the shape of the sum: 1 + 2 = 3 is spread over the three elements
    // of x.
    ENode* sum = op(kp::kOpSum, {x, num(1), num(2)});
    EXPECT_EQ(folded(sum), sum);
    ASSERT_EQ(sum->children.size(), 2u);
    // The variable stays in front and the merged constant comes after it.
    EXPECT_EQ(sum->children[0], x);
    expectValues(sum->children[1]->constantValues(), {3, 3, 3}, "x + 1 + 2");

    // A row added to a matrix sum broadcasts over its rows.
    ENode* y = var("y", {2, 3});
    // Three constants of different shapes are merged at once. The first element is 1 + 10 + 0.5 =
    // 11.5, and the row {1, 2, 3} is used again below it, where 1 + 40 + 0.5 = 41.5.
    ENode* wide = op(kp::kOpSum, {y, dense({1, 2, 3}, {3}), dense({10, 20, 30, 40, 50, 60}, {2, 3}), num(0.5)});
    folded(wide);
    ASSERT_EQ(wide->children.size(), 2u);
    EXPECT_EQ(wide->children[0], y);
    expectValues(wide->children[1]->constantValues(), {11.5, 22.5, 33.5, 41.5, 52.5, 63.5}, "broadcast sum");
    EXPECT_EQ(wide->children[1]->shape, (std::vector<int>{2, 3}));
}

// Transpose, element sum, trace and diag of a scalar are the scalar itself. They therefore fold
// without any constant operand, and a caller may not take isFoldable to mean that the operands are
// constants.
TEST_F(ConstantFolding, ScalarNodesOfTheShapeKindsAreReturnedAsTheyAre) {
    ENode* v = var("v");
    for (ENode* n : {op(kp::kOpTranspose, {v}), op(kp::kOpSumAll, {v}), fun(kp::kFunTrace, {v}), fun(kp::kFunDiag, {v})}) {
        ASSERT_TRUE(kp::isFoldable(n)) << n->toString();
        // The operand node itself must come back, not a copy or a new wrapper.
        EXPECT_EQ(kp::foldConstant(m, n), v) << n->toString();
    }
}

// isFoldable and foldConstant have to agree: where the first says no, the second returns the node
// it was given.
TEST_F(ConstantFolding, NodesThatCannotBeFoldedAreRefusedAndLeftAlone) {
    ENode* x = var("x", {2});
    // Several rows sit next to a case that does fold: logistic is folded with c = 1 but not 2, and
    // a sum needs two constants before there is anything to merge. The matrix factors fail on
    // their inner sizes, 3 against 2.
    const std::vector<std::pair<const char*, ENode*>> cases = {
        {"logistic with c not 1", fun(kp::kFunLogistic, {num(1), num(2)})},
        {"variable operand", fun(kp::kFunExp, {x})},
        {"one constant in a sum", op(kp::kOpSum, {x, num(2)})},
        {"products that do not broadcast", op(kp::kOpElemMulN, {dense({1, 2}, {2}), dense({1, 2, 3}, {3})})},
        {"matrix factors that do not fit", op(kp::kOpMatMul, {dense({1, 2, 3, 4, 5, 6}, {2, 3}), dense({1, 2, 3, 4, 5, 6}, {2, 3})})},
        {"huber with a variable threshold", fun(kp::kFunHuber, {num(1), var("t")})},
        {"norm", fun(kp::kFunNorm, {dense({3, 4}, {2})}, {2})},
        {"constraint", op(kp::kOpGeZero, {num(1)})},
        {"leaf", num(3)},
    };
    for (const auto& [name, n] : cases) {
        EXPECT_FALSE(kp::isFoldable(n)) << name;
        EXPECT_EQ(kp::foldConstant(m, n), n) << name;
    }
    // Operands that do not broadcast (set directly: shape inference would
    // refuse to build such a node).
    ENode* maxNode = fun(kp::kFunMaximum, {});
    maxNode->children = {dense({1, 2}, {2}), dense({1, 2, 3}, {3})};
    EXPECT_FALSE(kp::isFoldable(maxNode));
    // A sum whose constants do not broadcast to it is refused too.
    ENode* bad = op(kp::kOpSum, {dense({1, 2}, {2}), dense({1, 2, 3}, {3})});
    // With the sum's shape set to {3}, the second constant fits and the first, of size 2, does
    // not. One misfit is enough to refuse the whole sum.
    bad->shape = {3};
    EXPECT_FALSE(kp::isFoldable(bad));
}

}  // namespace
