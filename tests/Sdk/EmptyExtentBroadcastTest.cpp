// An extent 0 broadcasts by NumPy's rule everywhere: with 0 or 1 it gives 0,
// with any extent above 1 the shapes do not fit.  The shape exports, tensor
// arithmetic, the expression builder and folding all agree.
#include <gtest/gtest.h>

#include <string>

#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Folding.h"
#include "Sdk/zorv.h"
#include "tensor/Tensor.h"

namespace {

using Dims = std::vector<int32_t>;

// One broadcasting case. An empty list of dimensions means a scalar, and result has a meaning only
// where fits is true.
struct Pair {
    Dims a, b;
    bool fits;
    Dims result;
};

// Axes are aligned from the last one backwards, and a missing axis counts as 1. For (0) with (3,
// 1) the last axes 0 and 1 give 0 and the missing one gives 3, hence (3, 0). For (2, 1) with (0,
// 3) the leading 2 meets 0, so the shapes do not fit.
const std::vector<Pair> kPairs = {
    {{0}, {0}, true, {0}},
    {{1}, {0}, true, {0}},
    {{0}, {1}, true, {0}},
    {{}, {0}, true, {0}},
    {{0}, {}, true, {0}},
    {{2, 0}, {1}, true, {2, 0}},
    {{0}, {3, 1}, true, {3, 0}},
    {{1, 0}, {4, 1}, true, {4, 0}},
    {{0}, {8, 7}, false, {}},
    {{0}, {2}, false, {}},
    {{3, 0}, {3, 2}, false, {}},
    {{2, 1}, {0, 3}, false, {}},
};

// Non-zero values, so that sparse operands hold entries.
std::vector<double> filled(const Dims& d) {
    // The product starts at 1, so a scalar gets one value. Any extent of 0 makes it 0 and the
    // vector empty.
    size_t n = 1;
    for (int32_t e : d) n *= static_cast<size_t>(e);
    return std::vector<double>(n, 1.5);
}

Dims shapeOf(Tensor* t) {
    // Eight axes are ample for the shapes tested here, which have at most three. If the call
    // fails, nd stays 0 and the result is an empty list.
    int32_t nd = 0, d[8];
    EXPECT_EQ(zorv_tensor_get_shape(t, &nd, d), 0);
    return Dims(d, d + nd);
}

TEST(EmptyExtentBroadcast, ShapeExportsFollowNumPy) {
    for (const Pair& p : kPairs) {
        // The -1 makes an output that was never written visible, since no shape has a negative
        // number of axes.
        int32_t nd = -1, d[8];
        const int32_t code = zorv_shape_add(static_cast<int32_t>(p.a.size()), p.a.data(),
                                            static_cast<int32_t>(p.b.size()), p.b.data(), &nd, d);
        ASSERT_EQ(code, p.fits ? 0 : ZORV_SHAPE_MISMATCHED) << ::testing::PrintToString(p.a) << " "
                                                            << ::testing::PrintToString(p.b);
        // The outputs are compared only after a success, because a refused pair has no result
        // shape.
        if (p.fits) { EXPECT_EQ(Dims(d, d + nd), p.result); }
        // Built-in functions broadcasting their arguments (201 maximum) agree.
        nd = -1;
        const int32_t fun = zorv_shape_binary_fun(201, static_cast<int32_t>(p.a.size()), p.a.data(),
                                                  static_cast<int32_t>(p.b.size()), p.b.data(), &nd, d);
        EXPECT_EQ(fun, code);
        if (p.fits) { EXPECT_EQ(Dims(d, d + nd), p.result); }
    }
    // Batch axes of a matrix product broadcast the same way.
    const Dims empty{0, 2, 2}, one{1, 2, 2}, three{3, 2, 2};
    int32_t nd = -1, d[8];
    ASSERT_EQ(zorv_shape_mmul(3, empty.data(), 3, one.data(), &nd, d), 0);
    EXPECT_EQ(Dims(d, d + nd), (Dims{0, 2, 2}));
    // Batch extents 0 and 3 clash although the 2 x 2 matrices themselves would multiply.
    EXPECT_EQ(zorv_shape_mmul(3, empty.data(), 3, three.data(), &nd, d), ZORV_SHAPE_MISMATCHED);
}

TEST(EmptyExtentBroadcast, TensorArithmeticInventsNoElement) {
    // Twelve pairs, three operations and four mixes of dense and sparse storage make 144 runs.
    // Each builds its own tensors, because the operation writes its result into a.
    for (const Pair& p : kPairs)
        for (int op : {ZORV_OP_ADD, ZORV_OP_MUL, ZORV_OP_POW})
            for (bool sparseA : {false, true})
                for (bool sparseB : {false, true}) {
                    const std::vector<double> va = filled(p.a), vb = filled(p.b);
                    Tensor *a = nullptr, *b = nullptr;
                    ASSERT_EQ(zorv_create_dense(&a, static_cast<int32_t>(p.a.size()), p.a.data(), va.data()), 0);
                    ASSERT_EQ(zorv_create_dense(&b, static_cast<int32_t>(p.b.size()), p.b.data(), vb.data()), 0);
                    // The tensors are created dense, so one toggle makes them sparse.
                    if (sparseA) { ASSERT_EQ(zorv_tensor_toggle_type(a), 0); }
                    if (sparseB) { ASSERT_EQ(zorv_tensor_toggle_type(b), 0); }
                    // Kept for the refused pairs: a failed operation has to leave the shape of a
                    // as it was.
                    const Dims before = shapeOf(a);
                    const int32_t code = zorv_tensor_binary_op(a, b, op);
                    EXPECT_EQ(code, p.fits ? 0 : ZORV_SHAPE_MISMATCHED)
                        << ::testing::PrintToString(p.a) << " op " << op << " " << ::testing::PrintToString(p.b);
                    EXPECT_EQ(shapeOf(a), p.fits ? p.result : before) << ::testing::PrintToString(p.a);
                    // For (1) with (0) the sparse left operand starts with one entry of 1.5. The
                    // result has no elements, so that entry must not survive in it.
                    if (p.fits && zorv_tensor_is_dense(a) == 0) {
                        int64_t nnz = -1;
                        ASSERT_EQ(zorv_tensor_get_sparse(a, &nnz, nullptr, nullptr), 0);
                        EXPECT_EQ(nnz, 0) << "no entry in a tensor of no elements";
                    }
                    zorv_destroy_tensor(a);
                    zorv_destroy_tensor(b);
                }
    // A product over an empty batch axis has no elements.
    const Dims empty{0, 2, 2}, one{1, 2, 2};
    const double four[4] = {1, 2, 3, 4};
    Tensor *a = nullptr, *b = nullptr;
    // The shape (0, 2, 2) has no elements, so there are no values to pass and a null pointer is
    // enough.
    ASSERT_EQ(zorv_create_dense(&a, 3, empty.data(), nullptr), 0);
    ASSERT_EQ(zorv_create_dense(&b, 3, one.data(), four), 0);
    ASSERT_EQ(zorv_tensor_binary_op(a, b, ZORV_OP_MML), 0);
    EXPECT_EQ(shapeOf(a), empty);
    zorv_destroy_tensor(a);
    zorv_destroy_tensor(b);
}

// Gives each test a fresh model and two views of an expression's shape: exprShape reads what the
// builder recorded, foldedShape what folding produces. The tests require both to agree.
class EmptyExtentModel : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0); }
    void TearDown() override { zorv_destroy(m); }
    int32_t dense(const Dims& d) {
        const std::vector<double> v = filled(d);
        int32_t i = -1;
        EXPECT_EQ(zorv_add_dense(m, static_cast<int32_t>(d.size()), d.data(), v.data(), &i), 0);
        return i;
    }
    Dims exprShape(int32_t e) {
        int32_t nd = 0, d[8];
        EXPECT_EQ(zorv_get_expr(m, e, nullptr, &nd, d, nullptr, nullptr, nullptr, nullptr), 0);
        return Dims(d, d + nd);
    }
    // The shape of the constant the expression folds to.
    Dims foldedShape(int32_t e) {
        // Folding works through this context. It starts out naming the expression, and its ref and
        // kind are read again afterwards to find the operand that now stands for it.
        FoldContext context{m, ZORV_KIND_E, e, nullptr};
        EXPECT_EQ(foldOperand(context), 0);
        Tensor t;
        // The tensor is looked up by the context's ref and kind, not by e, since folding may have
        // turned the operand into a constant.
        EXPECT_EQ(operandTensor(m, context.ref, context.kind, t), 0);
        return Dims(t.shape().begin(), t.shape().end());
    }
    ApiModel* m = nullptr;
};

TEST_F(EmptyExtentModel, TheBuilderAndFoldingAgreeOnEveryPair) {
    for (const Pair& p : kPairs) {
        const int32_t a = dense(p.a), b = dense(p.b);
        int32_t e = -1;
        EXPECT_EQ(zorv_add_expr_add(m, a, ZORV_KIND_D, b, ZORV_KIND_D, &e), p.fits ? 0 : ZORV_SHAPE_MISMATCHED)
            << ::testing::PrintToString(p.a) << " + " << ::testing::PrintToString(p.b);
        // A refused sum returned no expression, so there is nothing to compare.
        if (!p.fits) continue;
        EXPECT_EQ(exprShape(e), p.result);
        EXPECT_EQ(foldedShape(e), p.result) << ::testing::PrintToString(p.a) << " + " << ::testing::PrintToString(p.b);
    }
}

TEST_F(EmptyExtentModel, AModelTheBuilderAcceptsGetsPastFolding) {
    // (0) + (0) reshaped to (0, 5): the sum has no elements, so the reshape
    // fits, and the folded constraint side keeps the builder's shape.
    const Dims flat{0}, target{0, 5}, two{2};
    int32_t x = -1, y = -1, sum = -1, reshaped = -1, obj = -1;
    ASSERT_EQ(zorv_add_var(m, 1, two.data(), "x", 0, &x), 0);
    ASSERT_EQ(zorv_add_var(m, 2, target.data(), "y", 0, &y), 0);
    // The objective must have exactly one element, so x goes through a function that reduces its
    // two to one.
    ASSERT_EQ(zorv_add_unary_fun(m, 111, x, ZORV_KIND_V, &obj), 0);
    ASSERT_EQ(zorv_set_objective(m, obj), 0);
    // C++ leaves open which of the two dense calls runs first. Both add the same constant, so the
    // order does not affect the sum.
    ASSERT_EQ(zorv_add_expr_add(m, dense(flat), ZORV_KIND_D, dense(flat), ZORV_KIND_D, &sum), 0);
    ASSERT_EQ(zorv_add_expr_reshape(m, sum, ZORV_KIND_E, 2, target.data(), &reshaped), 0);
    ASSERT_EQ(zorv_add_constr(m, y, ZORV_KIND_V, ZORV_LE, reshaped, ZORV_KIND_E, nullptr), 0);
    EXPECT_EQ(foldedShape(reshaped), target);
    ProblemCtx* ctx = nullptr;
    ASSERT_EQ(zorv_create_problem_ctx(&ctx), 0);
    const char* message = nullptr;
    // Folding lets the model through; the solve then refuses the variable
    // without elements by name, before any of its elements is read.
    EXPECT_EQ(zorv_optimize(m, ctx, nullptr, nullptr, &message), 36) << message;
    // The message has to name the variable and its shape, which shows that the solve stopped at y
    // and not at the reshaped side.
    EXPECT_NE(std::string(message).find("('y') has the shape [0, 5]"), std::string::npos) << message;
    int32_t status = -1;
    // The status can be read even after a refused solve. It must not be 1, the value the solves in
    // these tests report for success.
    EXPECT_EQ(zorv_get_int_attr(m, "status", &status), 0);
    EXPECT_NE(status, 1);
    zorv_destroy_problem_ctx(ctx);
}

}  // namespace
