// Shape inference of operator and function nodes.
#include <gtest/gtest.h>

#include <vector>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/AST/nodes/ShapeInference.h"
#include "runtime/Exception.h"

namespace {

using kp::ENode;
using Shape = std::vector<int>;

// A row of the rule table. A row that expects {99} says the rule must leave the node alone, since
// node() starts each node with that shape; an empty expected shape means a scalar.
struct Case {
    const char* what;
    int type;  // 7 or 8
    int code;  // exprOP or funType
    std::vector<Shape> children;
    std::vector<int> intArgs;
    Shape expected;
};

// The nodes of all rows come from the one manager m and live side by side in it; no test deletes a
// node.
class ShapeInference : public ::testing::Test {
protected:
    // A parameter leaf with a shape but no value, which is enough because the tables decide every
    // result from kinds, shapes and intArgs.
    ENode* leaf(const Shape& s) {
        ENode* n = m.newNode(kp::kParamNode);
        n->shape = s;
        return n;
    }
    // The type decides which field receives the code: exprOP for kExprNode, funType for anything
    // else.
    ENode* node(const Case& c) {
        ENode* n = m.newNode(c.type);
        (c.type == kp::kExprNode ? n->exprOP : n->funType) = c.code;
        n->intArgs = c.intArgs;
        n->shape = {99};  // what the model gave; rules that do not apply keep it
        // The order of the children matters: [2,3] before [3,4] has a matrix product, [2,4], and
        // reshape reads its last child.
        for (const Shape& s : c.children) n->children.push_back(leaf(s));
        return n;
    }
    kp::ENodeManager m;
};

// Broadcasting lines shapes up from the last axis and stretches axes of 1. For {2,1,1}, {4,1} and
// {5} the last axis gives 5, the middle one 4 and the first 2, hence {2,4,5}.
TEST_F(ShapeInference, EveryRuleGivesTheShapeOfItsTable) {
    // A valid convolution has image - kernel + 1 entries per axis: 5 - 3 + 1 = 3, and 2 - 3 + 1 =
    // 0 is still accepted as an empty result. With a 4 x 4 kernel the count would be -1, and the
    // shape becomes the scalar one instead.
    const Case cases[] = {
        {"sum broadcasts [3,1] and [1,4]", 7, kp::kOpSum, {{3, 1}, {1, 4}}, {}, {3, 4}},
        {"sum of one child keeps its shape", 7, kp::kOpSum, {{3, 1}}, {}, {99}},
        {"three-way .* broadcast", 7, kp::kOpElemMulN, {{2, 1, 1}, {4, 1}, {5}}, {}, {2, 4, 5}},
        {"transpose of a vector", 7, kp::kOpTranspose, {{5}}, {}, {5}},
        {"transpose reverses every axis, as the tensors do", 7, kp::kOpTranspose, {{2, 3, 4}}, {}, {4, 3, 2}},
        {"transpose of [1,1] is a scalar", 7, kp::kOpTranspose, {{1, 1}}, {}, {}},
        {"scalar times matrix", 7, kp::kOpMatMul, {{1}, {2, 3}}, {}, {2, 3}},
        {"matrix product", 7, kp::kOpMatMul, {{2, 3}, {3, 4}}, {}, {2, 4}},
        {"matrix times vector", 7, kp::kOpMatMul, {{2, 3}, {3}}, {}, {2}},
        {"concat of three scalars", 7, kp::kOpConcat, {{}, {}, {}}, {0}, {3}},
        {"concat along axis 1", 7, kp::kOpConcat, {{2, 3}, {2, 5}}, {1}, {2, 8}},
        {"concat of two vectors along axis 1", 7, kp::kOpConcat, {{4}, {4}}, {1}, {4, 2}},
        {"concat without an axis keeps its shape", 7, kp::kOpConcat, {{4}, {4}}, {}, {99}},
        {"division by a scalar keeps the dividend's shape", 7, kp::kOpDiv, {{3, 2}, {}}, {}, {3, 2}},
        {"a scalar over a matrix has the matrix's shape", 7, kp::kOpDiv, {{}, {3, 2}}, {}, {3, 2}},
        {"sum_for is a scalar", 7, kp::kOpSumAll, {{3, 2}}, {}, {}},
        {"== takes the non-scalar side", 7, kp::kOpEq, {{}, {4}}, {}, {4}},
        {">=0 takes its operand's shape", 7, kp::kOpGeZero, {{2, 2}}, {}, {2, 2}},
        {"reshape takes its last child's shape", 7, kp::kOpReshape, {{6}, {2, 3}}, {}, {2, 3}},
        {"abs broadcasts", 8, kp::kFunAbs, {{3}}, {}, {3}},
        {"power broadcasts with its exponent", 8, kp::kFunPower, {{2, 3}, {}}, {}, {2, 3}},
        {"norm is a scalar", 8, kp::kFunNorm, {{3, 4}}, {2}, {}},
        {"diag of a vector", 8, kp::kFunDiag, {{4}}, {}, {4, 4}},
        {"diag of a square matrix", 8, kp::kFunDiag, {{4, 4}}, {}, {4}},
        {"diag of a rectangle keeps its shape", 8, kp::kFunDiag, {{3, 4}}, {}, {99}},
        {"valid convolution", 8, kp::kFunConv2dValid, {{5, 5}, {3, 3}}, {}, {3, 3}},
        {"valid convolution may be 0 x 0", 8, kp::kFunConv2dValid, {{2, 2}, {3, 3}}, {}, {0, 0}},
        {"valid convolution beyond the image", 8, kp::kFunConv2dValid, {{2, 2}, {4, 4}}, {}, {}},
        {"same convolution", 8, kp::kFunConv2dSame, {{5, 6}, {3, 3}}, {}, {5, 6}},
        {"full convolution keeps the model's shape", 8, kp::kFunConv2dFull, {{5, 6}, {3, 3}}, {}, {99}},
        {"sqrt", 8, kp::kFunSqrt, {{7}}, {}, {7}},
        {"user function keeps the model's shape", 8, kp::kFunUdf, {{7}}, {}, {99}},
        {"min keeps the model's shape", 8, kp::kFunMin, {{7}}, {}, {99}},
        {"TV1D is a scalar", 8, kp::kFunTV1D, {{7}, {}}, {1}, {}},
    };
    for (const Case& c : cases) {
        ENode* n = node(c);
        kp::inferShape(n);
        EXPECT_EQ(n->shape, c.expected) << c.what;
    }
}

// Even kinds that give a scalar whatever their operand's shape, such as kOpSumAll or kFunNorm,
// must keep {99} here, so the check for missing children has to come before any rule reads
// children[0].
TEST_F(ShapeInference, NodesWithoutChildrenKeepTheirShapeForEveryCode) {
    // The codes are walked as the integers from 0 up to the count, so a new operator is covered
    // once kExprOpCount grows.
    for (int op = 0; op < kp::kExprOpCount; ++op) {
        ENode* n = node({"", kp::kExprNode, op, {}, {}, {}});
        kp::inferShape(n);
        EXPECT_EQ(n->shape, Shape{99}) << "exprOP " << op;
    }
    for (int f = 0; f < kp::kFunTypeCount; ++f) {
        ENode* n = node({"", kp::kFunNode, f, {}, {}, {}});
        kp::inferShape(n);
        EXPECT_EQ(n->shape, Shape{99}) << "funType " << f;
    }
}

TEST_F(ShapeInference, LeavesAreNotTouched) {
    ENode* v = leaf({3});
    v->type = kp::kVarNode;
    // The child's shape differs from [3], so a rule that wrongly ran on the variable and copied or
    // broadcast it would show.
    v->children.push_back(leaf({4, 4}));
    kp::inferShape(v);
    EXPECT_EQ(v->shape, Shape{3});
}

// Sizes 3 and 4 on the same axis differ and neither is 1, so there is no common shape.
TEST_F(ShapeInference, ChildrenThatDoNotBroadcastRaiseAndLeaveTheShape) {
    ENode* n = node({"", kp::kFunMaximum, kp::kFunMaximum, {{3}, {4}}, {}, {}});
    n->type = kp::kFunNode;
    EXPECT_THROW(kp::inferShape(n), kp::BroadcastingDimException);
    // The exception must come before the shape is written, so that a caller who catches it still
    // has the old one.
    EXPECT_EQ(n->shape, Shape{99});
    // Kinds of the broadcasting set whose own shape is a scalar check too.
    ENode* s = node({"", kp::kFunNode, kp::kFunNorm, {{3}, {4}}, {}, {}});
    EXPECT_THROW(kp::inferShape(s), kp::BroadcastingDimException);
}

// Neither operator node is given a shape here. The negation copies its child's shape, so outer
// reaches [2,3] only if inner has first been computed from [2,1] and [1,3].
TEST_F(ShapeInference, InferShapesRefreshesTheChildrenFirst) {
    ENode* inner = m.newNode(kp::kExprNode);
    inner->exprOP = kp::kOpAdd;
    inner->children = {leaf({2, 1}), leaf({1, 3})};
    ENode* outer = m.newNode(kp::kExprNode);
    outer->exprOP = kp::kOpNeg;
    outer->children = {inner};
    // inferShapes walks the tree below the node, where inferShape in the tests above handles a
    // single node.
    kp::inferShapes(outer);
    EXPECT_EQ(inner->shape, (Shape{2, 3}));
    EXPECT_EQ(outer->shape, (Shape{2, 3}));
}

}  // namespace
