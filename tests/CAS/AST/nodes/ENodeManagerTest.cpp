// The node record, its manager's factories and edits, constant values and
// the text forms.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "CAS/AST/nodes/ENodeManager.h"
#include "CAS/storage/Var.h"
#include "tensor/Tensor.h"
#include "tests/CAS/AST/AstTestSupport.h"

namespace {

using kp::ENode;
using Shape = std::vector<int>;
using namespace ast_test;

// A manager over a real model copy and snapshot, so registrations can be
// read back through the exports.
class NodeManager : public ::testing::Test {
protected:
    NodeManager() : model(newModel()), m(&snap, model.get()) {}
    // Gives a node just a shape and no entity, data or children, which is enough for the tests
    // that look only at shape inference, text or scalar checks.
    ENode* shaped(const Shape& s) {
        ENode* n = m.newNode(kp::kParamNode);
        n->shape = s;
        return n;
    }
    // Reads a stored tensor back in three calls, because each buffer is sized from the answer
    // before it: first the rank, then the extents, then the values. An empty extent list leaves n
    // at 1, so a rank of 0 reads one value. The status checks are EXPECTs, so a failing call is
    // recorded and the helper still goes on to return a vector.
    std::vector<double> storedDense(int index) {
        int32_t ndim = 0;
        EXPECT_EQ(zorv_get_dense(model.get(), index, &ndim, nullptr, nullptr), 0);
        std::vector<int32_t> dims(static_cast<std::size_t>(ndim));
        EXPECT_EQ(zorv_get_dense(model.get(), index, &ndim, dims.data(), nullptr), 0);
        std::size_t n = 1;
        for (int d : dims) n *= static_cast<std::size_t>(d);
        std::vector<double> v(n);
        EXPECT_EQ(zorv_get_dense(model.get(), index, &ndim, dims.data(), v.data()), 0);
        return v;
    }
    // The declaration order matters: members are built from top to bottom, and m is handed the
    // address of snap and the raw model pointer, so both must come before it. Destruction runs the
    // other way, so m goes first while the two are still alive.
    Model model;
    kp::CModelSnapshot snap;
    kp::ENodeManager m;
};

// Ids come from one counter, whichever factory makes the node, and each id is also the node's
// position in m.nodes. Three nodes therefore take 0, 1 and 2 and leave nextId at 3.
TEST_F(NodeManager, NodesAreNumberedInCreationOrderAndListed) {
    ENode* a = m.newNode(7);
    ENode* b = m.newScalar(1.0);
    ENode* c = m.newNode(8);
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(c->id, 2);
    ASSERT_EQ(m.nodes.size(), 3u);
    EXPECT_EQ(m.nodes[0], a);
    EXPECT_EQ(m.nodes[2], c);
    EXPECT_EQ(a->manager, &m);
    EXPECT_EQ(m.nextId, 3);
    // A manager can be built without a snapshot or a model. Its serial is larger than that of the
    // fixture's manager, which was made earlier, so the two can be told apart.
    kp::ENodeManager other;
    EXPECT_GT(other.serial, m.serial);
}

TEST_F(NodeManager, ADefaultNodeHasTheDocumentedFields) {
    ENode* n = m.newNode(kp::kExprNode);
    EXPECT_EQ(n->entityIndex, -1);
    EXPECT_EQ(n->modelIndex, -1);
    EXPECT_EQ(n->attrKind, 0);
    EXPECT_EQ(n->mark, 0);
    EXPECT_TRUE(n->shape.empty());
    EXPECT_EQ(n->data, nullptr);
}

TEST_F(NodeManager, ADescriptionIsMovedIntoTheNode) {
    kp::EntityDesc d{4, kp::kVarNode, 1, "x", {2, 3}};
    kp::Var v(kp::Memory("x", 6), 2, 3);
    // The description is consumed here: name and dims are emptied and index falls back to -1, so d
    // can't describe a second node. The variable is handled differently: the node's data points at
    // an object held in m.vars, which compares equal to v.
    ENode* n = m.newVarNode(d, v);
    EXPECT_EQ(n->entityIndex, 4);
    EXPECT_EQ(n->type, kp::kVarNode);
    EXPECT_EQ(n->attrKind, 1);
    EXPECT_EQ(n->toString(), "x@[2,3]");
    EXPECT_TRUE(d.name.empty());
    EXPECT_TRUE(d.dims.empty());
    EXPECT_EQ(d.index, -1);
    ASSERT_EQ(m.vars.size(), 1u);
    EXPECT_EQ(n->data, m.vars[0].get());
    EXPECT_EQ(*static_cast<kp::Var*>(n->data), v);
}

// A scalar on one side keeps the other side's shape, here {3,4}. With two matrices the inner
// extent 4 drops out, so {3,4} times {4,2} gives {3,2}.
TEST_F(NodeManager, MulPicksElementwiseForAScalarSideAndMatmulOtherwise) {
    ENode* s = m.newMul(m.newScalar(2), shaped({3, 4}));
    EXPECT_EQ(s->exprOP, kp::kOpElemMulN);
    EXPECT_EQ(s->shape, (Shape{3, 4}));
    ENode* p = m.newMul(shaped({3, 4}), shaped({4, 2}));
    EXPECT_EQ(p->exprOP, kp::kOpMatMul);
    EXPECT_EQ(p->shape, (Shape{3, 2}));
}

TEST_F(NodeManager, GeConstFoldsIntoASumsConstantOrMakesANewSum) {
    ENode* x = m.newScalarVar("x");
    ENode* sum = m.newSum({x, m.newScalar(2)});
    // The node stands for sum - 5 >= 0, so the constant 2 in the sum becomes 2 - 5 = -3. Since the
    // sum is edited in place, any other holder of the same node sees the new constant too.
    ENode* r = m.newGeConst(sum, 5);
    EXPECT_EQ(r->exprOP, kp::kOpGeZero);
    ASSERT_EQ(r->children.size(), 1u);
    EXPECT_EQ(r->children[0], sum);  // the same sum, edited in place
    ASSERT_EQ(sum->children.size(), 2u);
    EXPECT_EQ(sum->children[1]->type, kp::kScalarConstNode);
    EXPECT_EQ(sum->children[1]->value, -3);

    ENode* y = m.newScalarVar("y");
    // A plain variable has no constant to fold into, so it is wrapped in a new sum of y and -5,
    // and y itself stays as it was.
    ENode* r2 = m.newGeConst(y, 5);
    ENode* s2 = r2->children.at(0);
    EXPECT_EQ(s2->exprOP, kp::kOpSum);
    ASSERT_EQ(s2->children.size(), 2u);
    EXPECT_EQ(s2->children[0], y);
    EXPECT_EQ(s2->children[1]->value, -5);

    // A sum without a constant term gets one appended.
    ENode* z = m.newScalarVar("z");
    ENode* s3 = m.newSum({z, y});
    m.newGeConst(s3, 1.5);
    ASSERT_EQ(s3->children.size(), 3u);
    EXPECT_EQ(s3->children[2]->value, -1.5);
}

// With an empty shape the value lives in the node itself, so neither the model nor the snapshot
// gains an entry.
TEST_F(NodeManager, AScalarConstantRegistersNothing) {
    ENode* n = m.newConstant({7.0}, {});
    EXPECT_EQ(n->type, kp::kScalarConstNode);
    EXPECT_EQ(n->value, 7.0);
    int32_t total = 0;
    zorv_list_entities(model.get(), ZORV_KIND_D, &total, nullptr, nullptr);
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(snap.denseConsts.empty());
}

TEST_F(NodeManager, ADenseConstantIsRegisteredInTheModelAndTheSnapshot) {
    const std::vector<double> v{1, 2, 3, 4, 5, 6};
    ENode* n = m.newConstant(v, {2, 3});
    EXPECT_EQ(n->type, kp::kDenseConstNode);
    ASSERT_GE(n->modelIndex, 0);
    EXPECT_EQ(storedDense(n->modelIndex), v);
    // The one modelIndex finds the constant both in the model and in the snapshot, and it is also
    // part of the generated name.
    const kp::CEntity& e = snap.denseAt(n->modelIndex);
    EXPECT_EQ(e.name, "DenseTensor_" + std::to_string(n->modelIndex));
    EXPECT_EQ(e.kind, kp::kDenseConstNode);
    EXPECT_EQ(e.dims, (Shape{2, 3}));
    EXPECT_TRUE(e.handleMade);
    // The snapshot's handle and the node's data are the same pointer, so the tensor is shared
    // between them. This is why takeTensor must not empty a registered constant.
    EXPECT_EQ(e.handle, n->data);
    EXPECT_EQ(n->constantValues(), v);
    EXPECT_EQ(n->tensorValues(), v);
    EXPECT_EQ(n->toString(), "D@[2,3]");
}

// Three values make a 3 x 3 constant, and constantValues spreads them into all nine elements in
// row-major order: 1, 0, 0, 0, 2, 0, 0, 0, 3.
TEST_F(NodeManager, ADiagonalConstantHoldsItsValuesOnTheDiagonal) {
    ENode* n = m.newDiagConstant({1, 2, 3});
    EXPECT_EQ(n->shape, (Shape{3, 3}));
    EXPECT_EQ(n->attrKind, kp::kAttrDiag);
    const std::vector<double> got = n->constantValues();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got[static_cast<std::size_t>(r * 3 + c)], r == c ? r + 1.0 : 0.0);
}

TEST_F(NodeManager, ShortValueListsAreZeroFilledAndLongOnesCut) {
    ENode* n = m.newConstant({1, 2}, {2, 2});
    EXPECT_EQ(n->constantValues(), (std::vector<double>{1, 2, 0, 0}));
    // A tensor with more elements than the shape asks for: only the shape's
    // worth is read into the constant.
    Tensor* big = nullptr;
    const int32_t dims[] = {10};
    std::vector<double> ten(10);
    for (int i = 0; i < 10; ++i) ten[static_cast<std::size_t>(i)] = i;
    ASSERT_EQ(zorv_create_dense(&big, 1, dims, ten.data()), 0);
    ENode* t = m.newTensorConstant(big, {3});
    EXPECT_EQ(t->constantValues(), (std::vector<double>{0, 1, 2}));
    // The test still owns big after newTensorConstant, so it destroys it here.
    zorv_destroy_tensor(big);
}

// Only the type, the value and the integer arguments change. The operator code and the child stay
// behind, so code that meets such a node has to check its type before it trusts exprOP or walks
// the children.
TEST_F(NodeManager, SetConstantKeepsChildrenAndCodes) {
    ENode* x = m.newScalarVar("x");
    ENode* n = m.newNeg(x);
    n->intArgs = {3};
    n->setConstant(0);
    EXPECT_EQ(n->type, kp::kScalarConstNode);
    EXPECT_EQ(n->exprOP, kp::kOpNeg);
    ASSERT_EQ(n->children.size(), 1u);
    EXPECT_TRUE(n->intArgs.empty());
    EXPECT_EQ(kp::getDouble(n), 0.0);
}

TEST_F(NodeManager, AssignFromKeepsIdAndMark) {
    ENode* n = m.newScalar(1);
    ENode* other = m.newNorm(m.newScalarVar("x"), 2);
    n->mark = 42;
    const int id = n->id;
    // The contents are copied but the identity is kept: id and mark still belong to n. The
    // children are the same pointers as in other, so the two nodes share their subtrees.
    n->assignFrom(*other);
    EXPECT_EQ(n->id, id);
    EXPECT_EQ(n->mark, 42);
    EXPECT_EQ(n->type, kp::kFunNode);
    EXPECT_EQ(n->children, other->children);
    EXPECT_EQ(n->intArgs, (std::vector<int>{2}));
}

TEST_F(NodeManager, TakeTensorCopiesARegisteredConstantAndHandsOverAnyOther) {
    ENode* reg = m.newConstant({1, 2, 3}, {3});
    void* before = reg->data;
    // The snapshot refers to this tensor as well, so the node keeps its pointer and the caller
    // gets a copy.
    Tensor copy = reg->takeTensor();
    EXPECT_EQ(reg->data, before);
    ASSERT_TRUE(copy.isDense());
    EXPECT_EQ(std::vector<double>(copy.dense()->data(), copy.dense()->data() + 3), (std::vector<double>{1, 2, 3}));

    Tensor* own = nullptr;
    const int32_t dims[] = {2};
    const double v[] = {5, 6};
    ASSERT_EQ(zorv_create_dense(&own, 1, dims, v), 0);
    kp::EntityDesc d{-1, kp::kDenseConstNode, 0, "", {2}};
    ENode* loose = m.newNodeWithData(d, own);
    // An unregistered tensor has no other holder, so it is handed over and the node's data becomes
    // null. That is why own is not destroyed in this test.
    Tensor moved = loose->takeTensor();
    EXPECT_EQ(loose->data, nullptr);
    EXPECT_EQ(loose->modelIndex, -1);
    EXPECT_EQ(moved.dense()->data()[1], 6);

    // A constant node without data yields a default tensor of rank 0 whose first value reads as 0.
    ENode* empty = m.newNode(kp::kDenseConstNode);
    Tensor def = empty->takeTensor();
    EXPECT_EQ(def.ndim(), 0);
    EXPECT_EQ(def.firstValue(), 0.0);
}

TEST_F(NodeManager, GetDoubleReadsOneElementConstants) {
    EXPECT_EQ(kp::getDouble(m.newScalar(2.5)), 2.5);
    EXPECT_EQ(kp::getDouble(m.newConstant({4.25}, {1, 1})), 4.25);
    Tensor* sp = nullptr;
    const int32_t one[] = {1};
    // A sparse tensor of one element with no stored entry: the element exists but is implicit, so
    // it must read as 0 rather than count as missing.
    ASSERT_EQ(zorv_create_sparse(&sp, 1, one, 0, nullptr, nullptr), 0);
    kp::EntityDesc d{-1, kp::kSparseConstNode, 0, "", {1}};
    ENode* noEntry = m.newNodeWithData(d, sp);
    EXPECT_EQ(kp::getDouble(noEntry), 0.0);
    EXPECT_EQ(noEntry->constantValues(), (std::vector<double>{0.0}));
    // The node still holds this pointer, so nothing may read its values after this call.
    zorv_destroy_tensor(sp);
}

TEST_F(NodeManager, GetDoubleOnANonConstantRaisesInsteadOfEndingTheProcess) {
    ENode* x = m.newScalarVar("x");
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(kp::getDouble(m.newNeg(x)), kp::OpMisMatchException);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The numbers are the raw codes of the negation node, so renumbering the node types or
    // operators changes this text. The funType of -1 shows that no function kind is set, and the
    // shape is empty because x is a scalar.
    EXPECT_NE(err.find("ERROR: getDouble() called on non-constant node! type=7, exprOP=1, funType=-1, shape_size=0"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("  #0: "), std::string::npos);
    // A tensor constant of more than one element is not a scalar either.
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(kp::getDouble(m.newConstant({1, 2}, {2})), kp::OpMisMatchException);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(x->constantValues(), kp::OpMisMatchException);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(NodeManager, SparseConstantsSpreadTheirEntriesIntoFlatValues) {
    Tensor* sp = nullptr;
    const int32_t dims[] = {2, 3};
    // Positions are flat and row-major: in a 2 x 3 tensor, 1 is row 0, column 1, and 5 = 1 * 3 + 2
    // is row 1, column 2.
    const int64_t idx[] = {1, 5};
    const double val[] = {-2, 7};
    ASSERT_EQ(zorv_create_sparse(&sp, 2, dims, 2, idx, val), 0);
    kp::EntityDesc d{-1, kp::kSparseConstNode, 0, "", {2, 3}};
    ENode* n = m.newNodeWithData(d, sp);
    const std::vector<double> expect{0, -2, 0, 0, 0, 7};
    EXPECT_EQ(n->constantValues(), expect);
    EXPECT_EQ(n->tensorValues(), expect);
    EXPECT_EQ(n->sparseIndices(), (std::vector<std::int64_t>{1, 5}));
    zorv_destroy_tensor(sp);
}

TEST_F(NodeManager, TextFormsFollowTheNodeType) {
    struct Case {
        ENode* node;
        const char* text;
    };
    kp::SliceRange w;
    w.push(0, 3);
    // An end of -1 marks an axis that is dropped by a single index, so it prints as 4 and not as a
    // range.
    w.push(4, -1);
    ENode* shapeArg = m.newNode(kp::kShapeArgNode);
    shapeArg->shape = {2, 6};
    ENode* plus = m.newNode(kp::kExprNode);
    plus->exprOP = kp::kOpAdd;
    ENode* mystery = m.newNode(kp::kExprNode);
    // A code without a name gives an empty text, not an error.
    mystery->exprOP = 77;
    const Case cases[] = {
        {m.newScalar(2.5), "2.500000"},
        {m.newSliceSpec(w), "[0:3, 4]"},
        {shapeArg, "@[2,6]"},
        {shaped({4}), "S@[4]"},
        {plus, "+"},
        {m.newNorm(shaped({3}), 2), "norm"},
        {mystery, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node->toString(), c.text);
    std::ostringstream os;
    kp::printShape(os, {3, 4});
    // An empty shape prints nothing, so the stream still holds only the first shape. Note that
    // printShape separates extents with a star where shapeText uses a comma.
    kp::printShape(os, {});
    EXPECT_EQ(os.str(), "@[3*4]");
    EXPECT_EQ(kp::shapeText({3, 4}), "@[3,4]");
    // The raw numbers pin the name tables to the code values. Codes outside the tables, such as 42
    // and -1 here, give an empty name.
    EXPECT_EQ(kp::exprOPName(14), ">=0");
    EXPECT_EQ(kp::funTypeName(15), " ().^2");
    EXPECT_EQ(kp::funTypeName(41), "min");
    EXPECT_EQ(kp::funTypeName(42), "");
    EXPECT_EQ(kp::exprOPName(-1), "");
}

TEST_F(NodeManager, IsScalarForEmptyShapesScalarConstantsAndAllOnes) {
    EXPECT_TRUE(kp::isScalar(shaped({1, 1, 1})));
    EXPECT_TRUE(kp::isScalar(shaped({})));
    ENode* c = m.newScalar(1);
    // The node type wins over the shape: a scalar constant counts as a scalar even when its shape
    // says three elements.
    c->shape = {3};
    EXPECT_TRUE(kp::isScalar(c));
    EXPECT_FALSE(kp::isScalar(shaped({3})));
}

TEST_F(NodeManager, ReplaceChildrenReinfersOnlyBroadcastingOperators) {
    ENode* sum = m.newNode(kp::kExprNode);
    sum->exprOP = kp::kOpSum;
    std::vector<ENode*> list{shaped({2, 1}), shaped({3})};
    // The list is taken over and left empty. The sum broadcasts its children, so {2,1} and {3}
    // give {2,3}.
    sum->replaceChildren(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(sum->shape, (Shape{2, 3}));
    ENode* neg = m.newNode(kp::kExprNode);
    neg->exprOP = kp::kOpNeg;
    std::vector<ENode*> one{shaped({5})};
    // Negation does not broadcast, so its shape is left as it was, empty here, although the child
    // has shape {5}. The caller has to set it.
    neg->replaceChildren(one);
    EXPECT_TRUE(neg->shape.empty());
}

TEST_F(NodeManager, CollectorsSeeEveryVariableAndDistinctNode) {
    ENode* x = m.newScalarVar("x");
    ENode* y = m.newScalarVar("y");
    ENode* s = m.newSum({x, y});
    // s is listed twice and x is reached both directly and through s, which separates the walk
    // that counts paths from the ones that count distinct nodes. Depth counts nodes, not edges:
    // top, s, x makes 3.
    ENode* top = m.newSum({s, s, x});
    std::vector<ENode*> pre;
    top->collectNodes(pre);
    // One entry per path: top, s, x, y, s, x, y, x.
    EXPECT_EQ(pre, (std::vector<ENode*>{top, s, x, y, s, x, y, x}));
    EXPECT_EQ(top->nodeSet(), (std::set<ENode*>{top, s, x, y}));
    std::set<kp::Var> vs;
    top->collectVars(vs);
    EXPECT_EQ(vs.size(), 2u);
    std::set<kp::Memory> ms;
    top->collectVarMemories(ms);
    EXPECT_EQ(ms.size(), 2u);
    EXPECT_EQ(top->depth(), 3);
    EXPECT_EQ(x->depth(), 1);
}

TEST_F(NodeManager, DeepChainsAndWideSharingAreWalkedWithoutRecursion) {
    // 10^5 nested negations.
    ENode* n = m.newScalarVar("x");
    // A recursive walk would need one stack frame per level here. The depth is the 100000
    // negations plus the variable.
    for (int i = 0; i < 100000; ++i) n = m.newNeg(n);
    EXPECT_EQ(n->depth(), 100001);
    EXPECT_EQ(n->nodeSet().size(), 100001u);
    std::set<kp::Var> vs;
    n->collectVars(vs);
    EXPECT_EQ(vs.size(), 1u);
    // e_{k+1} = e_k + e_k: 2^60 paths, 61 distinct nodes.
    ENode* e = m.newScalarVar("y");
    // Each round adds one node but doubles the paths, so depth and nodeSet finish only if they
    // visit a shared node once. collectNodes, with its entry per path, must not be called on such
    // a graph.
    for (int k = 0; k < 60; ++k) e = m.newSum({e, e});
    EXPECT_EQ(e->depth(), 61);
    EXPECT_EQ(e->nodeSet().size(), 61u);
}

}  // namespace
