// Tensor handle, shape and built-in function exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Sdk/zorv.h"

namespace {

// Exercises tensor handles, shape arithmetic and built-in function lookup through the library's C
// exports. The creation helpers turn vectors into handles, and a test puts them in a local Handles
// object, which destroys them at scope end. Operators write their result into the first operand,
// so tests read that same handle back through shapeOf and denseValues, also after a refused call,
// to see that it kept its contents. Slicing differs and fills a separate output handle. Epsilon
// belongs to no handle, so the test that changes it puts it back.
Tensor* denseTensor(std::vector<int32_t> dims, std::vector<double> values) {
    Tensor* t = nullptr;
    EXPECT_EQ(zorv_create_dense(&t, static_cast<int32_t>(dims.size()), dims.data(), values.data()), 0);
    return t;
}

// Each idx entry is one flat position across all dimensions, not a tuple. Only idx.size() is
// passed as the entry count, so values must hold at least that many numbers.
Tensor* sparseTensor(std::vector<int32_t> dims, std::vector<int64_t> idx, std::vector<double> values) {
    Tensor* t = nullptr;
    EXPECT_EQ(zorv_create_sparse(&t, static_cast<int32_t>(dims.size()), dims.data(),
                                 static_cast<int64_t>(idx.size()), idx.data(), values.data()),
              0);
    return t;
}

std::vector<int32_t> shapeOf(Tensor* t) {
    // The export gets no buffer length, so a tensor read here may have at most eight dimensions.
    int32_t nd = -1, dd[8];
    EXPECT_EQ(zorv_tensor_get_shape(t, &nd, dd), 0);
    return std::vector<int32_t>(dd, dd + nd);
}

std::vector<double> denseValues(Tensor* t) {
    int32_t nd = 0, dd[8];
    zorv_tensor_get_shape(t, &nd, dd);
    // Starting at 1 makes a tensor without dimensions count as one value, while {2, 3} gives 1 * 2
    // * 3 = 6. The buffer must have this size before the read, because zorv_tensor_get_dense is
    // not told its length.
    size_t n = 1;
    for (int i = 0; i < nd; ++i) n *= static_cast<size_t>(dd[i]);
    std::vector<double> v(n);
    EXPECT_EQ(zorv_tensor_get_dense(t, v.data()), 0);
    return v;
}

// Owns the handles a test creates.
struct Handles {
    std::vector<Tensor*> list;
    // Hands the pointer back so that a creation call can be wrapped in place. Register a handle
    // once only, since the destructor destroys each list entry.
    Tensor* operator()(Tensor* t) {
        list.push_back(t);
        return t;
    }
    // Runs also when a failed ASSERT returns early from the test body.
    ~Handles() {
        for (Tensor* t : list) zorv_destroy_tensor(t);
    }
};

TEST(TensorExports, AdditionCutsResultsWithinTolerance) {
    Handles h;
    Tensor* a = h(denseTensor({2}, {1.0, 0.30000000000000004}));
    Tensor* b = h(denseTensor({2}, {-1.0, -0.3}));
    ASSERT_EQ(zorv_tensor_binary_op(a, b, ZORV_OP_ADD), 0);
    // In plain doubles the second sum is about 5.55e-17, not zero. It is below the default epsilon
    // of about 2.22e-16, and the exact comparison passes only if the addition cuts it to 0.0.
    EXPECT_EQ(denseValues(a), (std::vector<double>{0.0, 0.0}));
}

TEST(TensorExports, ResultKeepsTheStorageOfTheFirstOperand) {
    Handles h;
    Tensor* a = h(sparseTensor({3}, {1}, {5.0}));
    Tensor* b = h(denseTensor({3}, {1.0, 1.0, 1.0}));
    // {0, 5, 0} + {1, 1, 1} = {1, 6, 1}: no element is zero any more, yet a stays sparse and lists
    // three entries.
    ASSERT_EQ(zorv_tensor_binary_op(a, b, ZORV_OP_ADD), 0);
    ASSERT_EQ(zorv_tensor_is_dense(a), 0);
    int64_t nnz = 0;
    int64_t idx[3];
    double val[3];
    ASSERT_EQ(zorv_tensor_get_sparse(a, &nnz, idx, val), 0);
    ASSERT_EQ(nnz, 3);
    EXPECT_EQ(std::vector<double>(val, val + 3), (std::vector<double>{1.0, 6.0, 1.0}));
    EXPECT_EQ(std::vector<int64_t>(idx, idx + 3), (std::vector<int64_t>{0, 1, 2}));
    EXPECT_EQ(zorv_tensor_get_dense(a, val), ZORV_BAD_MAT_TYPE);
    EXPECT_EQ(zorv_tensor_get_sparse(b, &nnz, nullptr, nullptr), ZORV_BAD_MAT_TYPE);
}

TEST(TensorExports, RefusedBinaryOperationsLeaveTheFirstOperand) {
    Handles h;
    Tensor* a = h(denseTensor({2}, {1.0, 2.0}));
    Tensor* zero = h(denseTensor({2}, {0.0, 1.0}));
    Tensor* wide = h(denseTensor({3}, {1.0, 1.0, 1.0}));
    // One zero divisor refuses the whole division. The quotient for the second element, 2 / 1,
    // must not be stored either.
    EXPECT_EQ(zorv_tensor_binary_op(a, zero, ZORV_OP_DIV), ZORV_ALGEBRAIC_ERROR);
    EXPECT_EQ(zorv_tensor_binary_op(a, wide, ZORV_OP_DIV), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(zorv_tensor_binary_op(a, wide, ZORV_OP_ADD), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(zorv_tensor_binary_op(a, wide, ZORV_OP_POW), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(zorv_tensor_binary_op(a, zero, ZORV_OP_RSP), ZORV_INVALID_OP);
    EXPECT_EQ(zorv_tensor_binary_op(a, zero, 11), ZORV_INVALID_OP);
    // A single check after six refusals: had one of them written to a, the values or the shape
    // would differ here.
    EXPECT_EQ(denseValues(a), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(shapeOf(a), (std::vector<int32_t>{2}));

    Tensor* two = h(denseTensor({2}, {2.0, 4.0}));
    // Shows that a is still usable, now as divisor: 2 / 1 = 2 and 4 / 2 = 2.
    ASSERT_EQ(zorv_tensor_binary_op(two, a, ZORV_OP_DIV), 0);
    EXPECT_EQ(denseValues(two), (std::vector<double>{2.0, 2.0}));
}

TEST(TensorExports, VectorProductHasNoDimensions) {
    Handles h;
    Tensor* a = h(denseTensor({3}, {1.0, 2.0, 3.0}));
    Tensor* b = h(denseTensor({3}, {4.0, 5.0, 6.0}));
    // 1 * 4 + 2 * 5 + 3 * 6 = 32. The result replaces the three values of a and its shape becomes
    // empty, which denseValues reads as one value.
    ASSERT_EQ(zorv_tensor_binary_op(a, b, ZORV_OP_MML), 0);
    EXPECT_TRUE(shapeOf(a).empty());
    EXPECT_EQ(denseValues(a), (std::vector<double>{32.0}));
}

TEST(TensorExports, UnaryOperations) {
    Handles h;
    Tensor* a = h(denseTensor({2, 3}, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(zorv_tensor_unary_op(a, ZORV_OP_NOP), 0);
    EXPECT_EQ(zorv_tensor_unary_op(a, ZORV_OP_SLC), ZORV_INVALID_OP);
    EXPECT_EQ(denseValues(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // Values are stored row by row: the rows 1 2 3 and 4 5 6 turn into 1 4, 2 5 and 3 6.
    ASSERT_EQ(zorv_tensor_unary_op(a, ZORV_OP_TRS), 0);
    EXPECT_EQ(shapeOf(a), (std::vector<int32_t>{3, 2}));
    EXPECT_EQ(denseValues(a), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    ASSERT_EQ(zorv_tensor_unary_op(a, ZORV_OP_NEG), 0);
    // Position 1 holds 4 since the transposition, hence -4 and not -2.
    EXPECT_EQ(denseValues(a)[1], -4.0);
}

TEST(TensorExports, SparseEntriesAreSortedOnlyWhenRead) {
    Handles h;
    Tensor* s = h(sparseTensor({6}, {5, 2}, {1.0, 3.0}));
    int64_t nnz = 0;
    // With null buffers the call reports just the count, which lets a caller size its arrays
    // before reading the entries.
    ASSERT_EQ(zorv_tensor_get_sparse(s, &nnz, nullptr, nullptr), 0);
    EXPECT_EQ(nnz, 2);
    Tensor* copy = nullptr;
    ASSERT_EQ(zorv_tensor_copy(&copy, s), 0);
    // Registered only now, because the handle exists only after the copy has succeeded.
    h(copy);
    int64_t idx[2];
    double val[2];
    // The count may be null as well. Entries come back by ascending position and each value moves
    // with its index: 2 has 3.0 and 5 has 1.0, though they were given the other way round.
    ASSERT_EQ(zorv_tensor_get_sparse(copy, nullptr, idx, val), 0);
    EXPECT_EQ(idx[0], 2);
    EXPECT_EQ(idx[1], 5);
    EXPECT_EQ(val[0], 3.0);
    EXPECT_EQ(val[1], 1.0);
    ASSERT_EQ(zorv_tensor_toggle_type(copy), 0);
    ASSERT_EQ(zorv_tensor_is_dense(copy), 1);
    EXPECT_EQ(denseValues(copy), (std::vector<double>{0, 0, 3, 0, 0, 1}));
    // Going back to sparse drops the four zeros of the dense form, so the count is 2 again and not
    // 6.
    ASSERT_EQ(zorv_tensor_toggle_type(copy), 0);
    ASSERT_EQ(zorv_tensor_get_sparse(copy, &nnz, nullptr, nullptr), 0);
    EXPECT_EQ(nnz, 2);
}

TEST(TensorExports, CallerDataIsCheckedBeforeAHandleIsMade) {
    Tensor* t = nullptr;
    int32_t neg[1] = {-1};
    int32_t three[1] = {3};
    double v[3] = {1, 2, 3};
    // Three elements have positions 0 to 2, so 3 is the first one outside.
    int64_t outside[1] = {3};
    EXPECT_EQ(zorv_create_dense(&t, 1, neg, v), ZORV_NEGATIVE_SIZE);
    EXPECT_EQ(zorv_create_dense(&t, 1, three, nullptr), ZORV_INTERNAL_ERROR);
    EXPECT_EQ(zorv_create_sparse(&t, 1, three, 1, outside, v), ZORV_INVALID_IDX);
    // No refused call may store a handle, which is also why this test has nothing to destroy.
    EXPECT_EQ(t, nullptr);
}

TEST(TensorExports, ReshapeAndSlice) {
    Handles h;
    Tensor* a = h(denseTensor({2, 3}, {1, 2, 3, 4, 5, 6}));
    int32_t six[1] = {6}, five[1] = {5};
    // Five places cannot hold six values. The refusal must leave the shape as it was.
    EXPECT_EQ(zorv_tensor_reshape_op(a, 1, five), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(shapeOf(a), (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(zorv_tensor_reshape_op(a, 1, six), 0);
    EXPECT_EQ(shapeOf(a), (std::vector<int32_t>{6}));

    // Starts as a scalar, so the test can tell a refused slice, which keeps the empty shape, from
    // a successful one, which replaces shape and values.
    Tensor* out = h(denseTensor({}, {0.0}));
    int32_t start[1] = {1}, stop[1] = {6}, step[1] = {2}, badStep[1] = {0};
    // A zero step is reported here as a shape mismatch, whereas zorv_shape_slice answers
    // ZORV_BAD_SLICE.
    EXPECT_EQ(zorv_tensor_slice_op(a, 1, start, stop, badStep, out), ZORV_SHAPE_MISMATCHED);
    EXPECT_TRUE(shapeOf(out).empty());
    // The stop is exclusive: positions 1, 3 and 5 of a give 2, 4 and 6.
    ASSERT_EQ(zorv_tensor_slice_op(a, 1, start, stop, step, out), 0);
    EXPECT_EQ(denseValues(out), (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(shapeOf(a), (std::vector<int32_t>{6}));
}

TEST(TensorExports, IsMultiple) {
    struct Case {
        std::vector<double> a, b;
        int32_t multiple;
        double x;
    };
    // Asks whether a = x * b. Zeros in the same place fit any x, a zero a gives x = 0, and two
    // zero vectors give x = 1. {2, 4} against {1, 3} fails because 2 / 1 and 4 / 3 differ.
    const Case cases[] = {
        {{2, 4, 0}, {1, 2, 0}, 1, 2.0},
        {{0, 0}, {1, 1}, 1, 0.0},
        {{1, 0}, {0, 1}, 0, -7.0},
        {{0, 0}, {0, 0}, 1, 1.0},
        {{2, 4}, {1, 3}, 0, -7.0},
        {{0, 3}, {1, 1}, 0, -7.0},
    };
    for (const Case& c : cases) {
        Handles h;
        const int32_t n = static_cast<int32_t>(c.a.size());
        Tensor* a = h(denseTensor({n}, c.a));
        Tensor* b = h(denseTensor({n}, c.b));
        // A marker value: when a is no multiple of b, the call must leave x alone, so -7.0 is
        // expected back.
        double x = -7.0;
        int32_t multiple = -1;
        ASSERT_EQ(zorv_tensor_is_ax(a, b, &x, &multiple), 0);
        EXPECT_EQ(multiple, c.multiple) << c.a[0] << " " << c.b[0];
        EXPECT_EQ(x, c.x);
    }
    Handles h;
    Tensor* a = h(denseTensor({2}, {1, 2}));
    Tensor* b = h(denseTensor({3}, {1, 2, 3}));
    double x = 0;
    int32_t multiple = 0;
    EXPECT_EQ(zorv_tensor_is_ax(a, b, &x, &multiple), ZORV_SHAPE_MISMATCHED);
}

TEST(TensorExports, AttributeQueries) {
    const char* const* names = nullptr;
    int32_t count = 0;
    zorv_load_tensor_attrs(&names, &count);
    ASSERT_EQ(count, 9);
    EXPECT_STREQ(names[0], "nonneg");
    EXPECT_STREQ(names[6], "identify");
    zorv_load_tensor_attrs(nullptr, nullptr);

    Handles h;
    Tensor* eye = h(denseTensor({2, 2}, {1, 0, 0, 1}));
    int32_t satisfied = 0;
    // An empty request holds trivially, and satisfied still gets the nine low bits, one for each
    // attribute name.
    EXPECT_EQ(zorv_tensor_has_attr(eye, 0, &satisfied), 1);
    EXPECT_EQ(satisfied, 0x1FF);

    // nonneg | symmetric | identify hold; nonpos does not.
    satisfied = 0;
    EXPECT_EQ(zorv_tensor_has_attr(eye, 0x1 | 0x4 | 0x40, &satisfied), 1);
    satisfied = 0;
    EXPECT_EQ(zorv_tensor_has_attr(eye, 0x1 | 0x2, &satisfied), 0);
    // A bit is cleared only for an attribute that was asked for and failed. Those not asked for
    // stay set, so a set bit alone does not prove that the attribute holds.
    EXPECT_EQ(satisfied, 0x1FF & ~0x2);
    // Bits above 8 are not tested.
    EXPECT_EQ(zorv_tensor_has_attr(eye, 0x200, nullptr), 1);

    Tensor* negative = h(denseTensor({1}, {-1.0}));
    EXPECT_EQ(zorv_tensor_has_attr(negative, 0x1, nullptr), 0);
}

TEST(TensorExports, EpsilonSetterReturnsThePreviousValue) {
    const double original = zorv_get_epsilon();
    EXPECT_EQ(original, 2.220446049250313e-16);
    EXPECT_EQ(zorv_set_epsilon(1e-9), original);
    EXPECT_EQ(zorv_get_epsilon(), 1e-9);
    // Puts the default back. The checks before it are EXPECTs, so a failure there does not skip
    // this call.
    EXPECT_EQ(zorv_set_epsilon(original), 1e-9);
}

TEST(TensorExports, ShapesWithoutTensors) {
    int32_t a[3] = {1, 2, 3}, b[3] = {6, 3, 4};
    int32_t nd = -1, dd[8] = {0};
    // The last two dimensions multiply as 2 x 3 by 3 x 4, giving 2 x 4, and the leading 1
    // stretches to 6.
    ASSERT_EQ(zorv_shape_mmul(3, a, 3, b, &nd, dd), 0);
    EXPECT_EQ(std::vector<int32_t>(dd, dd + nd), (std::vector<int32_t>{6, 2, 4}));

    nd = -1;
    // The inner sizes are 3 and 2. On refusal nd keeps its -1.
    EXPECT_EQ(zorv_shape_mmul(3, a, 3, a, &nd, dd), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(nd, -1);

    int32_t col[2] = {3, 1}, row[1] = {4};
    // Shapes align at the right: {4} acts as {1, 4}, and each 1 stretches, giving {3, 4}. Below, 3
    // against 4 has no 1 to stretch.
    ASSERT_EQ(zorv_shape_add(2, col, 1, row, &nd, dd), 0);
    EXPECT_EQ(std::vector<int32_t>(dd, dd + nd), (std::vector<int32_t>{3, 4}));
    int32_t three[1] = {3};
    EXPECT_EQ(zorv_shape_add(1, three, 1, row, &nd, dd), ZORV_SHAPE_MISMATCHED);

    int32_t m23[2] = {2, 3}, six[1] = {6}, five[1] = {5};
    EXPECT_EQ(zorv_shape_reshape(2, m23, 1, six), 0);
    EXPECT_EQ(zorv_shape_reshape(2, m23, 1, five), ZORV_SHAPE_MISMATCHED);

    ASSERT_EQ(zorv_shape_t(3, a, &nd, dd), 0);
    EXPECT_EQ(std::vector<int32_t>(dd, dd + nd), (std::vector<int32_t>{3, 2, 1}));

    int32_t m104[2] = {10, 4}, start[1] = {2}, stop[1] = {9}, step[1] = {3}, zero[1] = {0};
    // Positions 2, 5 and 8 leave three rows. The second dimension has no slice and keeps its 4.
    ASSERT_EQ(zorv_shape_slice(2, m104, 1, start, stop, step, &nd, dd), 0);
    EXPECT_EQ(std::vector<int32_t>(dd, dd + nd), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(zorv_shape_slice(2, m104, 1, start, stop, zero, &nd, dd), ZORV_BAD_SLICE);
    // Three slices are too many for two dimensions. The arrays hold one entry each, so the count
    // has to be refused before they are read.
    EXPECT_EQ(zorv_shape_slice(2, m104, 3, start, stop, step, &nd, dd), ZORV_BAD_SLICE);
    EXPECT_EQ(zorv_shape_add(-1, a, 1, row, &nd, dd), ZORV_NEGATIVE_SIZE);
}

TEST(TensorExports, BuiltinFunctionListing) {
    int32_t id = -1, next = 0, arity = 0;
    const char *code = nullptr, *name = nullptr, *signature = nullptr;
    // An id of -1 asks for the first function, and the call overwrites it with the id found.
    zorv_fun_info(&id, &next, &arity, &code, &name, &signature);
    EXPECT_EQ(id, 101);
    EXPECT_EQ(next, 102);
    EXPECT_EQ(arity, 1);
    EXPECT_STREQ(code, "ABS");
    EXPECT_STREQ(name, "abs");
    EXPECT_STREQ(signature, "");

    id = 902;
    zorv_fun_info(&id, &next, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(next, -1);

    id = 108;
    next = 0;
    arity = -5;
    // 108 names no function: id becomes -1 and arity is not written, but next still leads on to
    // 109.
    zorv_fun_info(&id, &next, &arity, nullptr, nullptr, nullptr);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(next, 109);
    EXPECT_EQ(arity, -5);

    // Walking the list visits all 40 built-ins.
    int count = 0;
    id = -1;
    // -1 both starts the walk and marks its end, so count == 0 is needed to enter the loop the
    // first time.
    while (id != -1 || count == 0) {
        zorv_fun_info(&id, &next, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(id, -1);
        ++count;
        id = next;
        // Ends the walk if the next ids ever form a cycle.
        if (count > 100) break;
    }
    EXPECT_EQ(count, 40);
    zorv_fun_info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(TensorExports, BuiltinFunctionsOnHandles) {
    Handles h;
    Tensor* a = h(denseTensor({3}, {-1.0, 2.0, -3.0}));
    ASSERT_EQ(zorv_tensor_unary_fun(101, a), 0);  // abs
    EXPECT_EQ(denseValues(a), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(zorv_tensor_unary_fun(108, a), ZORV_FUNC_NOT_FOUND);
    EXPECT_EQ(denseValues(a), (std::vector<double>{1.0, 2.0, 3.0}));
    Tensor* b = h(denseTensor({2}, {1.0, 1.0}));
    Tensor* args[1] = {b};
    EXPECT_EQ(zorv_tensor_variadic_fun(902, 1, args), ZORV_BAD_ARG_NUM);

    int32_t three[1] = {3}, nd = -1, dd[4];
    // The shape exports take the same function ids and need no tensor. Abs works element by
    // element and keeps {3}.
    ASSERT_EQ(zorv_shape_unary_fun(101, 1, three, &nd, dd), 0);
    EXPECT_EQ(std::vector<int32_t>(dd, dd + nd), (std::vector<int32_t>{3}));
    EXPECT_EQ(zorv_shape_unary_fun(108, 1, three, &nd, dd), ZORV_FUNC_NOT_FOUND);
}

TEST(TensorExports, TensorsFromModelConstants) {
    ApiModel* m = nullptr;
    ASSERT_EQ(zorv_create(&m, nullptr, nullptr, nullptr), 0);
    int32_t dims[2] = {2, 2}, d = -1, s = -1;
    double values[4] = {1, 2, 3, 4};
    int64_t idx[2] = {3, 0};
    double sv[2] = {7, 8};
    ASSERT_EQ(zorv_add_dense(m, 2, dims, values, &d), 0);
    ASSERT_EQ(zorv_add_sparse(m, 2, dims, 2, idx, sv, &s), 0);
    Handles h;
    Tensor* t = nullptr;
    // The third argument picks the kind of constant, 1 for dense and 0 for sparse, and the last
    // one is its id.
    ASSERT_EQ(zorv_create_from_model(&t, m, 1, d), 0);
    h(t);
    EXPECT_EQ(denseValues(t), (std::vector<double>{1, 2, 3, 4}));
    // Reusing t loses nothing, as h already holds the first handle.
    ASSERT_EQ(zorv_create_from_model(&t, m, 0, s), 0);
    h(t);
    EXPECT_EQ(zorv_tensor_is_dense(t), 0);
    EXPECT_EQ(shapeOf(t), (std::vector<int32_t>{2, 2}));
    int64_t outIdx[2];
    ASSERT_EQ(zorv_tensor_get_sparse(t, nullptr, outIdx, nullptr), 0);
    EXPECT_EQ(outIdx[0], 0);
    EXPECT_EQ(outIdx[1], 3);
    // t is not registered after these refusals: h already owns the handle from the last success,
    // and adding it again would destroy it twice.
    EXPECT_EQ(zorv_create_from_model(&t, m, 1, 5), ZORV_DENSE_NOT_FOUND);
    EXPECT_EQ(zorv_create_from_model(&t, m, 0, 5), ZORV_SPARSE_NOT_FOUND);
    // The model goes first and h destroys the tensors afterwards, so the handles have to outlive
    // the model they came from.
    zorv_destroy(m);
}

}  // namespace
