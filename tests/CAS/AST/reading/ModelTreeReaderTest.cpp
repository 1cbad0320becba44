// Models read back into expression trees: every expression's node prints
// and is shaped as the store says, its children are its operands, and the
// walk is linear in the model however deep or shared it is.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CAS/AST/CModelHelper.h"
#include "CAS/AST/reading/ModelTreeReader.h"
#include "CAS/storage/SliceIndices.h"
#include "Sdk/ModelIO.h"
#include "tests/CAS/AST/AstTestSupport.h"
#include "tests/Sdk/ModelFileTestSupport.h"

namespace {

using kp::ENode;
using namespace ast_test;
using Shape = std::vector<int>;

// What the store says of one expression.
struct StoredExpr {
    int opr = 0;
    Shape dims;
    // Two parallel lists, one entry per operand: kinds[k] says which of the store's tables refs[k]
    // indexes.
    std::vector<int> refs, kinds;
};

StoredExpr storedExpr(ApiModel* m, int i) {
    StoredExpr e;
    int32_t opr = 0, ndim = 0, nargs = 0;
    // The first call passes null for the arrays and gets the counts; the vectors are sized from
    // them and the second call fills them. A scalar has ndim 0 and leaves dims empty.
    EXPECT_EQ(zorv_get_expr(m, i, &opr, &ndim, nullptr, &nargs, nullptr, nullptr, nullptr), 0);
    std::vector<int32_t> dims(static_cast<std::size_t>(ndim)), refs(static_cast<std::size_t>(nargs)),
        kinds(static_cast<std::size_t>(nargs));
    EXPECT_EQ(zorv_get_expr(m, i, nullptr, &ndim, dims.data(), &nargs, refs.data(), kinds.data(), nullptr), 0);
    e.opr = opr;
    e.dims.assign(dims.begin(), dims.end());
    e.refs.assign(refs.begin(), refs.end());
    e.kinds.assign(kinds.begin(), kinds.end());
    return e;
}

// The printed name of a stored operator or function code.
std::string nameOfCode(int opr) {
    // The texts are not unique: codes 103, 104, 105, 116, 117 and 121 all print as norm, so a
    // matching name does not prove the right norm. Codes 110, 113 and 202 print as a minus because
    // their tree has a negation on top; checkExpression looks below it.
    static const std::map<int, std::string> names = {
        {0, "( )"},           {1, "-"},
        {2, ".T"},            {3, "[]"},
        {4, ".reshape( )"},   {5, "+"},
        {6, "-"},             {7, ".*"},
        {8, "/"},             {9, "*"},
        {10, "^"},            {101, "abs"},
        {102, "exp"},         {103, "norm"},
        {104, "norm"},        {105, "norm"},
        {106, "negEntropy"},  {107, "log"},
        {109, "^"},           {110, "-"},
        {111, "sum_for"},     {112, "diag"},
        {113, "-"},           {114, "trace"},
        {116, "norm"},        {117, "norm"},
        {118, "max"},         {119, "min"},
        {121, "norm"},        {122, "squaredHinge"},
        {201, "maximum"},     {202, "-"},
        {203, "^"},           {204, "logistic"},
        {205, "huber"},       {206, "KL_div"},
        {207, "bathtub"},     {208, "squared_bathtub"},
        {209, "vapnik"},      {210, "conv2d_same"},
        {211, "conv2d_valid"}, {212, "conv2d_full"},
        {220, "corr2d_same"}, {221, "corr2d_valid"},
        {222, "corr2d_full"}, {223, "TV2D"},
        {301, "in_range"},    {302, "TV1D"},
        {303, "scalene"},     {901, "concat"},
        {902, "concat"}};
    if (opr >= 10000) return "UDF_PO";
    auto it = names.find(opr);
    return it == names.end() ? "?" : it->second;
}

Shape storedShape(ApiModel* m, int ref, int kind) {
    int32_t ndim = 0;
    // The getters write straight into this buffer, so a stored rank must not exceed 8; the models
    // here go up to rank 3.
    std::vector<int32_t> dims(8);
    switch (kind) {
        case ZORV_KIND_V: EXPECT_EQ(zorv_get_var(m, ref, &ndim, dims.data(), nullptr, nullptr), 0); break;
        case ZORV_KIND_P: EXPECT_EQ(zorv_get_param(m, ref, &ndim, dims.data(), nullptr, nullptr), 0); break;
        case ZORV_KIND_D: EXPECT_EQ(zorv_get_dense(m, ref, &ndim, dims.data(), nullptr), 0); break;
        case ZORV_KIND_S:
            EXPECT_EQ(zorv_get_sparse(m, ref, &ndim, dims.data(), nullptr, nullptr, nullptr), 0);
            break;
        case ZORV_KIND_A: EXPECT_EQ(zorv_get_shape(m, ref, &ndim, dims.data()), 0); break;
        // Expressions and slices must not get here: operandIs and leafText handle them before. An
        // unknown kind records a failure and yields an empty shape, as ndim is still 0.
        default: ADD_FAILURE() << "no stored shape for kind " << kind;
    }
    return Shape(dims.begin(), dims.begin() + ndim);
}

// The text an operand's leaf must print, from the store's own getters.
std::string leafText(ApiModel* m, int ref, int kind) {
    // A slice has no stored shape, so it is handled before storedShape is called. Its text comes
    // from a SliceRange filled with the stored triples, such as [0:2, 0] for the slice of the
    // example model.
    if (kind == ZORV_KIND_R) {
        int32_t count = 0;
        EXPECT_EQ(zorv_get_slice(m, ref, &count, nullptr, nullptr, nullptr), 0);
        std::vector<int32_t> a(static_cast<std::size_t>(count)), b(a), c(a);
        EXPECT_EQ(zorv_get_slice(m, ref, &count, a.data(), b.data(), c.data()), 0);
        kp::SliceRange r;
        for (int k = 0; k < count; ++k) r.push(a[k], b[k], c[k]);
        return r.toString();
    }
    const std::string shape = kp::shapeText(storedShape(m, ref, kind));
    switch (kind) {
        case ZORV_KIND_V: {
            const char* name = nullptr;
            EXPECT_EQ(zorv_get_var(m, ref, nullptr, nullptr, &name, nullptr), 0);
            return std::string(name ? name : "") + shape;
        }
        case ZORV_KIND_P: return "S" + shape;
        case ZORV_KIND_D: return "D" + shape;
        case ZORV_KIND_S: return "SP" + shape;
        default: return shape;  // A
    }
}

// Reads every expression and constraint of a model and checks it against
// the store.  Every expression is made reachable first.
class TreeCheck {
public:
    // The order matters: the expressions are counted, each is made reachable, and only then is the
    // snapshot taken, on which the manager and the reader are built. An expression added to the
    // model after this is not covered by exprCount.
    explicit TreeCheck(ApiModel* model) : m(model) {
        int32_t total = 0;
        zorv_list_entities(m, ZORV_KIND_E, &total, nullptr, nullptr);
        exprCount = total;
        for (int i = 0; i < total; ++i) reach(m, i, ZORV_KIND_E);
        snap = std::make_unique<kp::CModelSnapshot>(m);
        manager = std::make_unique<kp::ENodeManager>(snap.get(), m);
        reader = std::make_unique<kp::ModelTreeReader>(*manager, m, *snap);
    }

    // An expression operand must be the very node that readExpression returns when asked again,
    // which tests that a shared expression has one node. Two uses of one leaf can have two nodes,
    // so leaves are compared by their text.
    void operandIs(const ENode* child, int ref, int kind, const std::string& where) {
        if (kind == ZORV_KIND_E) EXPECT_EQ(child, reader->readExpression(ref)) << where << ": shared expression";
        else EXPECT_EQ(child->toString(), leafText(m, ref, kind)) << where;
    }

    void checkExpression(int i) {
        const StoredExpr e = storedExpr(m, i);
        const ENode* n = reader->readExpression(i);
        const std::string where = "E" + std::to_string(i) + " code " + std::to_string(e.opr);
        EXPECT_EQ(n->shape, e.dims) << where;
        EXPECT_EQ(n->toString(), nameOfCode(e.opr) + kp::shapeText(e.dims)) << where;
        const ENode* inner = n;  // the node whose children are the operands
        std::size_t operands = e.refs.size();
        switch (e.opr) {
            case 110:  // -(-x^(1/2))
            case 113:  // -log_det
                ASSERT_EQ(n->children.size(), 1u) << where;
                inner = n->children[0];
                EXPECT_EQ(inner->shape, e.dims) << where;
                break;
            case 202: {  // -maximum(-a, -b)
                // The stored operands sit three levels below n: under the outer minus, the maximum
                // and a minus of their own, since min(a, b) is -max(-a, -b). They are checked
                // here, and the common loop is skipped.
                inner = n->children.at(0);
                ASSERT_EQ(inner->children.size(), 2u) << where;
                for (std::size_t k = 0; k < 2; ++k) {
                    EXPECT_EQ(inner->children[k]->toString().substr(0, 1), "-") << where;
                    operandIs(inner->children[k]->children.at(0), e.refs[k], e.kinds[k], where);
                }
                return;
            }
            // Three operands are stored but two are checked as children; the function test looks
            // for the third in intArgs.
            case 302: operands = 2; break;  // the order becomes an int argument
            case 902:  // vectors and scalars enter as rows
                ASSERT_EQ(inner->children.size(), operands) << where;
                for (std::size_t k = 0; k < operands; ++k) {
                    const ENode* c = inner->children[k];
                    // A vector becomes a row through a reshape node that is not in the store, so
                    // the check steps through it to the operand itself. Operands without one are
                    // compared directly.
                    if (c->exprOP == kp::kOpReshape && c->type == kp::kExprNode) c = c->children.at(0);
                    operandIs(c, e.refs[k], e.kinds[k], where);
                }
                return;
            default: break;
        }
        // At least, not exactly: codes 109 and 110 store one operand while their node has a second
        // child, the constant 2, which is checked after the loop.
        ASSERT_GE(inner->children.size(), operands) << where;
        for (std::size_t k = 0; k < operands; ++k) operandIs(inner->children[k], e.refs[k], e.kinds[k], where);
        if (e.opr == 109 || e.opr == 110) { EXPECT_EQ(inner->children.at(1)->toString(), "2.000000") << where; }
    }

    void checkConstraints() {
        const std::vector<ENode*> cs = reader->readConstraints();
        ASSERT_EQ(cs.size(), static_cast<std::size_t>(m->constraints.size()));
        for (std::size_t i = 0; i < cs.size(); ++i) {
            const ApiConstraint& c = m->constraints[i];
            const std::string where = "constraint " + std::to_string(i);
            const ENode* lhs = reader->readOperand(c.lhsRef, c.lhsKind);
            const ENode* rhs = reader->readOperand(c.rhsRef, c.rhsKind);
            // A scalar left side takes the shape of the right one; otherwise the left side
            // decides. A sum of shape [2] against a scalar 0 gives a constraint of shape [2].
            const Shape expect = lhs->shape.empty() ? rhs->shape : lhs->shape;
            EXPECT_EQ(cs[i]->shape, expect) << where;
            if (c.sense == ZORV_EQ) {
                EXPECT_EQ(cs[i]->toString(), "==" + kp::shapeText(expect)) << where;
                continue;
            }
            EXPECT_EQ(cs[i]->toString(), ">=0" + kp::shapeText(expect)) << where;
            const ENode* diff = cs[i]->children.at(0);
            // lhs <= rhs is read as rhs - lhs >= 0, and the negative semidefinite sense is turned
            // round in the same way. The left side is then the second child of the difference.
            const bool flipped = c.sense == ZORV_LE || c.sense == ZORV_NSD;
            EXPECT_EQ(diff->exprOP, kp::kOpSub) << where;
            EXPECT_EQ(diff->children.at(flipped ? 1 : 0)->toString(), lhs->toString()) << where;
            // The comparison relies on the order of the sense constants, with the matrix senses
            // from ZORV_NSD upwards. An NSD constraint also ends as kAttrPSD, because its
            // difference has been turned round already.
            EXPECT_EQ(cs[i]->attrKind, c.sense >= ZORV_NSD ? kp::kAttrPSD : 0) << where;
        }
    }

    void checkAll() {
        for (int i = 0; i < exprCount; ++i) checkExpression(i);
        checkConstraints();
    }

    ApiModel* m;
    int exprCount = 0;
    // The manager is given a pointer to the snapshot, and the reader refers to both. Members are
    // destroyed in reverse order, so this sequence lets the reader go first and the snapshot last.
    std::unique_ptr<kp::CModelSnapshot> snap;
    std::unique_ptr<kp::ENodeManager> manager;
    std::unique_ptr<kp::ModelTreeReader> reader;
};

Model fromText(const std::string& text) {
    Model m = newModel();
    modelfile_test::TextIStream in(text);
    // EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns a Model.
    EXPECT_EQ(readModelFile(m.get(), in), 0) << text;
    return m;
}

// The model of the example program.
Model exampleModel() {
    Model m = newModel();
    ApiModel* p = m.get();
    int32_t e0, e1, e2, e3, col, ub, z, k;
    const int x = addVar(p, {3}, "x"), w = addVar(p, {2, 3}, "W");
    const int c = addDense(p, {3}, {1, 2, 3});
    const int s = addSparse(p, {2, 3}, {0, 5}, {4, -1.5});
    // A stop of -1 drops its dimension: the slice is rows 0 and 1 of column 0, with shape [2].
    // none has one element because standard C++ has no array of length zero; the scalar constant
    // that gets it has rank 0 and no dims to give.
    const int32_t starts[] = {0, 0}, stops[] = {2, -1}, steps[] = {1, 1}, vec3[] = {3}, none[1] = {0};
    const double zero[] = {0.0};
    EXPECT_EQ(zorv_add_expr_sub(p, x, ZORV_KIND_V, c, ZORV_KIND_D, &e0), 0);
    EXPECT_EQ(zorv_add_unary_fun(p, 104, e0, ZORV_KIND_E, &e1), 0);
    EXPECT_EQ(zorv_add_expr_matmul(p, w, ZORV_KIND_V, x, ZORV_KIND_V, &e2), 0);
    EXPECT_EQ(zorv_add_expr_slice(p, s, ZORV_KIND_S, 2, starts, stops, steps, &col), 0);
    EXPECT_EQ(zorv_add_expr_add(p, e2, ZORV_KIND_E, col, ZORV_KIND_E, &e3), 0);
    EXPECT_EQ(zorv_add_param(p, 1, vec3, "ub", 1, &ub), 0);
    EXPECT_EQ(zorv_add_dense(p, 0, none, zero, &z), 0);
    EXPECT_EQ(zorv_add_constr(p, e3, ZORV_KIND_E, ZORV_LE, z, ZORV_KIND_D, &k), 0);
    EXPECT_EQ(zorv_add_constr(p, x, ZORV_KIND_V, ZORV_LE, ub, ZORV_KIND_P, &k), 0);
    EXPECT_EQ(zorv_set_objective(p, e1), 0);
    return m;
}

TEST(ModelTreeReader, TheExampleProgramsModelReadsBackAsStored) {
    Model m = exampleModel();
    TreeCheck check(m.get());
    check.checkAll();
    // A scalar prints without a shape, so the name stands alone.
    EXPECT_EQ(check.reader->readObjective()->toString(), "norm");
    // x - c over the example's leaves, and the slice of the sparse constant.
    const ENode* e0 = check.reader->readExpression(0);
    EXPECT_EQ(e0->children[0]->toString(), "x@[3]");
    EXPECT_EQ(e0->children[1]->toString(), "D@[3]");
    // Handles count up in the order of the add calls: e0, e1, e2, then the slice as 3 and the sum
    // as 4.
    const ENode* col = check.reader->readExpression(3);
    EXPECT_EQ(col->children[1]->toString(), "[0:2, 0]");
    EXPECT_EQ(col->shape, Shape{2});
}

// The models of the model-file tests, as their file texts.
TEST(ModelTreeReader, TheModelFileTestModelsReadBackAsStored) {
    // The texts differ in what they exercise: the fourth names R1 and A1 before the sections that
    // define them, the ninth mixes upper and lower case in its keywords, and the last has
    // variables alone, so that checkAll runs over no expression and no constraint.
    const char* const texts[] = {
        "MODEL demo\n  MIN E1\nCONSTR\n  GE V0 D1\nEXPR\n  SUB V0 D0\n  NM2 E0\nVAR\n  (3) 0 x\nDENSE\n  (3) 0\n"
        "  (3) 3\n  1 2 3 0 0\n  0",
        "MODEL\nCONSTR\n  LE E0 V0\nEXPR\n  ADD V0 P0\nVAR\n  (2) 3 $v1\nPARAM\n  (2) 1 p",
        "MODEL m2\n  MAX E5\nEXPR\n  SLC V0 R0\n  RSP E0 A0\n  MUL E1 S0\n  SUM E2\n  NEG E3\n  NOP E4\n"
        "VAR\n  (10, 4) 0 x\nRANGE\n  2 9 3 0\nSHAPE\n  (12)\nSPARSE\n  (12) 3 0\n  0 -1.5 5 2\n  11 1e+20",
        "MODEL\n  MIN E3\nRANGE\n  0 2 1 0\nSHAPE\n  (4)\nEXPR\n  SLC V0 R1\n  RSP E0 A1\n  SLC V0 R0\n"
        "  SUM E1\nRANGE\n  1 3 1 1\n  0 2 1 0\nSHAPE\n  (2, 2)\nVAR\n  (4, 3) 0 x",
        "MODEL\n  MIN E1\nEXPR\n  POW V0 D0\n  SUM E0\nVAR\n  (2) 0 x\nDENSE\n  () 0\n  2",
        "MODEL\n  MIN E0\nEXPR\n  NM2X V0\nVAR\n  (2) 0 x",
        "MODEL\nCONSTR\n  LE V0 A0\nVAR\n  (2) 0 x\nSHAPE\n  (2)",
        "MODEL\nCONSTR\n  NS V0 V0\n  psd V0 V0\nVAR\n  (2, 2) 0 x",
        "MODEL\n  maximum E0\nEXPR\n  nEg V0\nVAR\n  (1) 0 x",
        "MODEL\nVAR\n  (2, 3) 0 x\n  () 0 y",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        Model m = fromText(t);
        TreeCheck check(m.get());
        check.checkAll();
    }
}

TEST(ModelTreeReader, ConstantsOfEveryRankDenseAndSparseReadBack) {
    Model m = newModel();
    ApiModel* p = m.get();
    const int x = addVar(p, {2, 3, 4}, "x");
    const int q = addVar(p, {3, 4}, "q", 2);
    int32_t par = -1;
    const int32_t d234[] = {2, 3, 4};
    ASSERT_EQ(zorv_add_param(p, 3, d234, "prm", 0, &par), 0);
    // Dense and sparse constants are numbered apart, and each shape adds one of both, so the index
    // in this list is also the handle used below: 0 is the scalar, 1 has shape [4], 2 has [3, 4]
    // and 3 has [2, 3, 4].
    const std::vector<Shape> shapes = {{}, {4}, {3, 4}, {2, 3, 4}};
    int32_t e = -1;
    for (const Shape& s : shapes) {
        const std::vector<int32_t> dims(s.begin(), s.end());
        const std::size_t n = kp::shapeSize(s);
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = 0.5 + static_cast<double>(i);
        const int d = addDense(p, dims, v);
        const int sp = addSparse(p, dims, {static_cast<int64_t>(n - 1)}, {3.0});
        ASSERT_EQ(zorv_add_expr_add(p, x, ZORV_KIND_V, d, ZORV_KIND_D, &e), 0);
        ASSERT_EQ(zorv_add_expr_sub(p, x, ZORV_KIND_V, sp, ZORV_KIND_S, &e), 0);
        ASSERT_EQ(zorv_add_expr_mul(p, sp, ZORV_KIND_S, d, ZORV_KIND_D, &e), 0);
    }
    ASSERT_EQ(zorv_add_expr_add(p, x, ZORV_KIND_V, par, ZORV_KIND_P, &e), 0);
    // The 0 is the handle of the dense scalar 0.5, not a divisor of zero.
    ASSERT_EQ(zorv_add_expr_div(p, x, ZORV_KIND_V, 0, ZORV_KIND_D, &e), 0);
    ASSERT_EQ(zorv_add_expr_div(p, 0, ZORV_KIND_D, x, ZORV_KIND_V, &e), 0);
    // Slices of a 3-d dense and a 3-d sparse constant, dropping a dim.
    const int32_t st[] = {0, 1, 0}, sp3[] = {2, -1, 4}, step[] = {1, 1, 2};
    // Read as [0:2, 1, 0:4:2]: two blocks, the middle dimension dropped, and every second of four
    // columns, which gives shape [2, 2].
    ASSERT_EQ(zorv_add_expr_slice(p, 3, ZORV_KIND_D, 3, st, sp3, step, &e), 0);
    ASSERT_EQ(zorv_add_expr_slice(p, 3, ZORV_KIND_S, 3, st, sp3, step, &e), 0);
    const int32_t to64[] = {6, 4};
    ASSERT_EQ(zorv_add_expr_reshape(p, x, ZORV_KIND_V, 2, to64, &e), 0);
    ASSERT_EQ(zorv_add_expr_trans(p, 2, ZORV_KIND_D, &e), 0);      // [3,4] -> [4,3]
    ASSERT_EQ(zorv_add_expr_matmul(p, 2, ZORV_KIND_D, 1, ZORV_KIND_D, &e), 0);  // [3,4] @ [4]
    // e still holds the handle of the matrix product just added, so e - 1 is the transpose before
    // it. Inserting another expression between them breaks this.
    ASSERT_EQ(zorv_add_expr_matmul(p, q, ZORV_KIND_V, e - 1, ZORV_KIND_E, &e), 0);  // [3,4] @ [4,3]
    ASSERT_EQ(zorv_add_expr_pow(p, x, ZORV_KIND_V, 0, ZORV_KIND_D, &e), 0);
    // Stacks of 3-d blocks: hstack joins along the second axis.
    const int32_t two[] = {x, 3}, twoKinds[] = {ZORV_KIND_V, ZORV_KIND_D};
    ASSERT_EQ(zorv_add_variadic_fun(p, 901, 2, two, twoKinds, &e), 0);  // [2,6,4]
    ASSERT_EQ(zorv_add_variadic_fun(p, 902, 2, two, twoKinds, &e), 0);  // [4,3,4]
    TreeCheck check(p);
    check.checkAll();
    // The leaves of one constant share its tensor handle.
    const ENode* a = check.reader->readExpression(0)->children[1];
    // Each round of the loop adds three expressions, a sum, a difference and a product. So 0 and 2
    // are the sum and the product of the scalar round, and 10, used below, is the difference of
    // the last round.
    const ENode* b = check.reader->readExpression(2)->children[1];
    EXPECT_NE(a, b);
    EXPECT_EQ(a->data, b->data);
    EXPECT_EQ(a->modelIndex, 0);
    EXPECT_EQ(a->constantValues(), (std::vector<double>{0.5}));
    const ENode* s3 = check.reader->readExpression(10)->children[1];
    EXPECT_EQ(check.reader->readExpression(14)->shape, (Shape{2, 3, 4}));  // scalar / x
    EXPECT_EQ(s3->type, kp::kSparseConstNode);
    EXPECT_EQ(s3->constantValues().back(), 3.0);
    EXPECT_EQ(s3->constantValues().size(), 24u);
}

int32_t unitUdf(void*, int32_t, int32_t*, int32_t*, double*, double* result) {
    *result = 1.0;
    return 0;
}

TEST(ModelTreeReader, BuiltInAndUserFunctionsReadBackAsStored) {
    Model m = newModel();
    ApiModel* p = m.get();
    const int v = addVar(p, {4}, "v");
    const int sq = addVar(p, {3, 3}, "S");
    const int img = addVar(p, {5, 5}, "img");
    const int two = addDense(p, {}, {2.0});
    const int k3 = addDense(p, {3, 3}, std::vector<double>(9, 1.0));
    const int lo = addDense(p, {4}, {0, 0, 0, 0});
    int32_t e = -1;
    for (int id : {101, 102, 103, 104, 106, 107, 109, 110, 111, 112, 116, 117, 118, 119, 122})
        ASSERT_EQ(zorv_add_unary_fun(p, id, v, ZORV_KIND_V, &e), 0) << id;
    // These four get the square matrix S, the list above the vector v. The fifteen calls before
    // take handles 0 to 14, so code 105 is expression 15, whose string argument is checked below;
    // a new code in the first list would shift it.
    for (int id : {105, 113, 114, 121}) ASSERT_EQ(zorv_add_unary_fun(p, id, sq, ZORV_KIND_V, &e), 0) << id;
    for (int id : {201, 202, 203, 204, 205, 206, 207, 208, 209})
        ASSERT_EQ(zorv_add_binary_fun(p, id, v, ZORV_KIND_V, two, ZORV_KIND_D, &e), 0) << id;
    for (int id : {210, 211, 212, 220, 221, 222})
        ASSERT_EQ(zorv_add_binary_fun(p, id, img, ZORV_KIND_V, k3, ZORV_KIND_D, &e), 0) << id;
    ASSERT_EQ(zorv_add_binary_fun(p, 223, img, ZORV_KIND_V, two, ZORV_KIND_D, &e), 0);
    for (int id : {301, 303})
        ASSERT_EQ(zorv_add_ternary_fun(p, id, v, ZORV_KIND_V, lo, ZORV_KIND_D, two, ZORV_KIND_D, &e), 0) << id;
    ASSERT_EQ(zorv_add_ternary_fun(p, 302, v, ZORV_KIND_V, two, ZORV_KIND_D, two, ZORV_KIND_D, &e), 0);
    const int tv1 = e;
    const int32_t refs[] = {v, v, lo}, kinds[] = {ZORV_KIND_V, ZORV_KIND_V, ZORV_KIND_D};
    const int32_t mrefs[] = {sq, sq}, mkinds[] = {ZORV_KIND_V, ZORV_KIND_V};
    ASSERT_EQ(zorv_add_variadic_fun(p, 901, 3, refs, kinds, &e), 0);
    ASSERT_EQ(zorv_add_variadic_fun(p, 902, 3, refs, kinds, &e), 0);
    ASSERT_EQ(zorv_add_variadic_fun(p, 901, 2, mrefs, mkinds, &e), 0);
    const int hstackMatrices = e;
    int32_t udf = -1;
    int context = 0;
    // The same address goes in twice, here as the function's context and below as the
    // expression's, so both fields are expected to equal it.
    ASSERT_EQ(zorv_custom_udf("unit", unitUdf, &context, &udf), 0);
    const int32_t urefs[] = {v, sq, lo}, ukinds[] = {ZORV_KIND_V, ZORV_KIND_V, ZORV_KIND_D};
    ASSERT_EQ(zorv_add_expr_udf(p, udf, 3, urefs, ukinds, &context, &e), 0);
    const int udfExpr = e;

    TreeCheck check(p);
    check.checkAll();
    EXPECT_EQ(check.reader->readExpression(tv1)->intArgs, (std::vector<int>{2}));
    EXPECT_EQ(check.reader->readExpression(hstackMatrices)->intArgs, (std::vector<int>{1}));
    EXPECT_EQ(check.reader->readExpression(2)->intArgs, (std::vector<int>{1}));  // NM1
    EXPECT_EQ(check.reader->readExpression(15)->strArgs, (std::vector<std::string>{"fro"}));
    const ENode* u = check.reader->readExpression(udfExpr);
    ASSERT_NE(u->data, nullptr);
    const auto* d = static_cast<const kp::UdfNodeData*>(u->data);
    EXPECT_EQ(d->name, "unit");
    // A constant operand has its dims too (it has no expression entry).
    EXPECT_EQ(d->operandDimCounts, (std::vector<int>{1, 2, 1}));
    // The dims of all operands stand in one flat list, and operandDimCounts says how to cut it: 1,
    // 2 and 1 entries give [4], [3, 3] and [4].
    EXPECT_EQ(d->operandDims, (std::vector<int>{4, 3, 3, 4}));
    EXPECT_EQ(d->exprContext, &context);
    EXPECT_EQ(d->functionContext, &context);
    EXPECT_EQ(d->valueFunction, &unitUdf);
}

TEST(ModelTreeReader, ALongChainIsReadWithoutDeepRecursion) {
    Model m = newModel();
    const int x = addVar(m.get(), {}, "x");
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_neg(m.get(), x, ZORV_KIND_V, &e), 0);
    // 99999 more negations on top of the first. A reader that called itself once per level would
    // need about that many stack frames, so it could run out of stack before giving any result.
    for (int i = 1; i < 100000; ++i) ASSERT_EQ(zorv_add_expr_neg(m.get(), e, ZORV_KIND_E, &e), 0);
    ASSERT_EQ(zorv_set_objective(m.get(), e), 0);
    kp::CModelSnapshot snap(m.get());
    kp::ENodeManager manager(&snap, m.get());
    kp::ModelTreeReader reader(manager, m.get(), snap);
    const ENode* top = reader.readObjective();
    // 100000 negations and the leaf x, both in depth and in node count.
    EXPECT_EQ(top->depth(), 100001);
    EXPECT_EQ(manager.nodes.size(), 100001u);
}

TEST(ModelTreeReader, ASharedSubexpressionIsReadOnce) {
    // e_{k+1} = e_k + e_k for k up to 60: 2^60 paths, 61 expressions.
    Model m = newModel();
    const int x = addVar(m.get(), {2}, "x");
    int32_t e = -1;
    ASSERT_EQ(zorv_add_expr_add(m.get(), x, ZORV_KIND_V, x, ZORV_KIND_V, &e), 0);
    for (int k = 0; k < 60; ++k) ASSERT_EQ(zorv_add_expr_add(m.get(), e, ZORV_KIND_E, e, ZORV_KIND_E, &e), 0);
    reach(m.get(), e, ZORV_KIND_E);
    kp::CModelSnapshot snap(m.get());
    kp::ENodeManager manager(&snap, m.get());
    kp::ModelTreeReader reader(manager, m.get(), snap);
    const ENode* top = reader.readExpression(e);
    // Both operands are one node. Without this reuse the read would follow 2^60 paths and not
    // finish.
    EXPECT_EQ(top->children[0], top->children[1]);
    EXPECT_EQ(top->depth(), 62);
    EXPECT_EQ(manager.nodes.size(), 63u);  // 61 sums and the two leaves of e_0
    EXPECT_EQ(top->shape, Shape{2});
}

TEST(ModelTreeReader, ReadFailuresNameTheirPosition) {
    Model m = newModel();
    const int x = addVar(m.get(), {2}, "x");
    reach(m.get(), x, ZORV_KIND_V);
    kp::CModelSnapshot snap(m.get());
    kp::ENodeManager manager(&snap, m.get());
    kp::ModelTreeReader reader(manager, m.get(), snap);
    // The model holds one variable and nothing else, so expression 5, an objective, a dense
    // constant and a parameter are all missing, and 9 is refused as an operand kind. These five
    // failures must each carry their own position text.
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { reader.readExpression(5); }), "ASTHelper:810");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { reader.readObjective(); }), "PyInterface:367");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { reader.readOperand(0, 9); }), "ASTHelper:167");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { reader.readOperand(0, ZORV_KIND_D); }), "CModelHelper.h:227");
    EXPECT_EQ(raisedAt<kp::CPythonGetError>([&] { reader.readOperand(0, ZORV_KIND_P); }), "ASTHelper:157");
    EXPECT_THROW(reader.readOperand(3, ZORV_KIND_V), std::out_of_range);
    // The failed reads before must leave the reader usable.
    EXPECT_EQ(reader.readOperand(x, ZORV_KIND_V)->toString(), "x@[2]");
}

}  // namespace
