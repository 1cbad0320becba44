// Values of constant nodes: scalars, tensor constants inside windows, and
// the raise lines of everything that is not a constant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CAS/AST/forms/ENodeToValue.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace {

using kp::ENode;
using kp::SliceRange;
using namespace ast_test;

// Checks what toValue returns for constant nodes and how it fails for the rest. A scalar ignores
// the window, a dense constant returns just the selected block, and an empty window means the
// whole tensor. Operator nodes and other non-constant nodes raise different exception types, and
// the location text is compared as well.
class ToValue : public NodeTree {};

TEST_F(ToValue, AScalarConstantIsOneByOneWhateverTheWindow) {
    SliceRange w;
    w.push(1, 3);
    w.push(0, 2);
    // Runs once with an empty window and once with a 2 x 2 one; the scalar stays 1 x 1 and is not
    // spread over the window.
    for (const SliceRange& r : {SliceRange(), w}) {
        const kp::ValuePtr v = num(-3.5)->toValue(r);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->rows, 1);
        EXPECT_EQ(v->cols, 1);
        EXPECT_EQ(v->at(0, 0), -3.5);
    }
}

TEST_F(ToValue, ADenseConstantGivesTheElementsItsWindowSelects) {
    // Row-major 3 x 4: element (i, j) holds 10 i + j.
    std::vector<double> values;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) values.push_back(10.0 * i + j);
    ENode* d = dense(values, {3, 4});
    SliceRange w;
    w.push(1, 3);
    w.push(1, 4);
    // Parentheses read through to the leaf.
    const kp::ValuePtr v = op(kp::kOpParen, {op(kp::kOpParen, {d})})->toValue(w);
    ASSERT_EQ(v->rows, 2);
    ASSERT_EQ(v->cols, 3);
    // The window starts at (1, 1), so block element (i, j) is source element (i + 1, j + 1); (1,
    // 2) reads source (2, 3) and holds 23.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(v->at(i, j), 10.0 * (i + 1) + (j + 1)) << i << "," << j;
    const kp::ValuePtr whole = d->toValue(SliceRange());
    EXPECT_EQ(whole->rows, 3);
    EXPECT_EQ(whole->cols, 4);
    EXPECT_EQ(whole->at(2, 3), 23.0);
}

TEST_F(ToValue, OperatorNodesRaiseAtTheirOwnLineAndOtherNodesAtOne) {
    using namespace kp;
    ENode* a = num(1.0);
    ENode* b = num(2.0);
    struct Case {
        int exprOP;
        const char* line;
    };
    // Locations do not rise with the operator code: 10 comes before 9, and 12 and 13 before 11.
    // The pairs must therefore stay listed one by one.
    const std::vector<Case> cases = {{1, "ENode:1512"},  {2, "ENode:1515"},  {3, "ENode:1518"},  {4, "ENode:1521"},
                                     {5, "ENode:1525"},  {6, "ENode:1528"},  {7, "ENode:1531"},  {8, "ENode:1534"},
                                     {9, "ENode:1541"},  {10, "ENode:1538"}, {11, "ENode:1551"}, {12, "ENode:1544"},
                                     {13, "ENode:1548"}, {14, "ENode:1554"}, {15, "ENode:1557"}};
    for (const Case& c : cases) {
        ENode* n = m.newNode(kExprNode);
        n->exprOP = c.exprOP;
        // Both operands are constants, so the raise comes from the operator node itself and not
        // from a non-constant child.
        n->children = {a, b};
        EXPECT_EQ(raisedAt<CPythonGetError>([&] { n->toValue(SliceRange()); }), c.line) << c.exprOP;
    }
    for (ENode* n : {var("x", {2}), fun(kFunAbs, {a}), bare(kParamNode), bare(kShapeArgNode, {2})})
        EXPECT_EQ(raisedAt<OpMisMatchException>([&] { n->toValue(SliceRange()); }), "ENode:1567") << n->toString();
}

}  // namespace
