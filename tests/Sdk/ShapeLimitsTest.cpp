// Shapes beyond what the library can count, and refusals that must leave
// the model as it was.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// These tests give the model and the tensor functions shapes whose element count passes int64, or
// names they must refuse, and check both the error code and that nothing changed. The pattern is
// the same throughout: put -7 in the output or take rowCounts(), make the refused call, then
// compare. The two shape tests share one pair of operands, each countable alone and too large once
// broadcast together.
class ShapeLimits : public ModelFixture {};

// (2^31-1, 1, 1) + (1, 2^31-1, 2^31-1) has about 9.9e27 elements, beyond
// int64, though each operand fits.
const int32_t kTall[3] = {INT_MAX, 1, 1};
// Alone this shape has (2^31-1)^2, about 4.6e18 elements, which is under the int64 limit of about
// 9.2e18, so it can be added as a variable.
const int32_t kWide[3] = {1, INT_MAX, INT_MAX};

TEST_F(ShapeLimits, AnExpressionShapeBeyondInt64IsRefusedAsAVariableShapeIs) {
    const int32_t huge[3] = {INT_MAX, INT_MAX, INT_MAX};
    int32_t v = -1;
    EXPECT_EQ(zorv_add_var(m, 3, huge, nullptr, 0, &v), ZORV_INTERNAL_ERROR);
    int32_t tall = -1, wide = -1;
    ASSERT_EQ(zorv_add_var(m, 3, kTall, "tall", 0, &tall), 0);
    ASSERT_EQ(zorv_add_var(m, 3, kWide, "wide", 0, &wide), 0);
    // Taken after both operands are stored, so any difference later can only come from the refused
    // expressions.
    const std::vector<int32_t> before = rowCounts();
    int32_t e = -7;
    using Build = int32_t (*)(ApiModel*, int32_t, int32_t, int32_t, int32_t, int32_t*);
    for (Build build : {Build(zorv_add_expr_add), Build(zorv_add_expr_sub), Build(zorv_add_expr_mul),
                        Build(zorv_add_expr_div), Build(zorv_add_expr_pow)}) {
        EXPECT_EQ(build(m, tall, ZORV_KIND_V, wide, ZORV_KIND_V, &e), ZORV_INTERNAL_ERROR);
        EXPECT_EQ(e, -7);
    }
    // Built-in functions whose result broadcasts their arguments (201 maximum).
    EXPECT_EQ(zorv_add_binary_fun(m, 201, tall, ZORV_KIND_V, wide, ZORV_KIND_V, &e), ZORV_INTERNAL_ERROR);
    EXPECT_EQ(rowCounts(), before) << "a refused expression stores nothing";
    // A result just below the limit is accepted.
    const int32_t tallish[3] = {2, 1, 1};
    // (2, 1, 1) with kWide broadcasts to 2 * (2^31-1)^2 = 2^63 - 2^33 + 2 elements, just under
    // 2^63 - 1. A first extent of 3 would already be too large.
    int32_t small = -1;
    ASSERT_EQ(zorv_add_var(m, 3, tallish, "small", 0, &small), 0);
    ASSERT_EQ(zorv_add_expr_add(m, small, ZORV_KIND_V, wide, ZORV_KIND_V, &e), 0);
    int32_t nd = 0, d[3];
    ASSERT_EQ(zorv_get_expr(m, e, nullptr, &nd, d, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::vector<int32_t>(d, d + nd), (std::vector<int32_t>{2, INT_MAX, INT_MAX}));
}

TEST_F(ShapeLimits, TensorArithmeticRefusesAResultBeyondInt64) {
    // One stored entry at element 0 is valid in both shapes, and sparse storage lets such shapes
    // exist without memory for their elements.
    const int64_t first[1] = {0};
    const double one[1] = {1.0};
    Tensor *a = nullptr, *b = nullptr;
    ASSERT_EQ(zorv_create_sparse(&a, 3, kTall, 1, first, one), 0);
    ASSERT_EQ(zorv_create_sparse(&b, 3, kWide, 1, first, one), 0);
    // The operation has no separate output: a is the operand to look at afterwards. It is also
    // reused by the next operator, so a changed shape would spoil the later rounds.
    for (int op : {ZORV_OP_ADD, ZORV_OP_MUL, ZORV_OP_SUB}) {
        EXPECT_EQ(zorv_tensor_binary_op(a, b, op), ZORV_INTERNAL_ERROR) << op;
        int32_t nd = 0, d[3];
        ASSERT_EQ(zorv_tensor_get_shape(a, &nd, d), 0);
        EXPECT_EQ(std::vector<int32_t>(d, d + nd), std::vector<int32_t>(kTall, kTall + 3)) << "left unchanged";
    }
    zorv_destroy_tensor(a);
    zorv_destroy_tensor(b);
}

TEST_F(ShapeLimits, RefusedVariablesAndParametersLeaveNoRows) {
    const int32_t dims[2] = {2, 3};
    int32_t i = -1;
    ASSERT_EQ(zorv_add_var(m, 2, dims, "x", 0, &i), 0);
    ASSERT_EQ(zorv_add_param(m, 2, dims, "p", 0, &i), 0);
    struct Case {
        const char* what;
        bool var;
        const char* name;
        int32_t code;
    };
    const Case cases[] = {
        {"variable named with a dollar", true, "$x", ZORV_INVALID_NAME},
        {"variable name with a blank", true, "a b", ZORV_INVALID_NAME},
        {"variable name with a newline", true, "a\nb", ZORV_INVALID_NAME},
        {"variable name in use", true, "x", ZORV_NAME_DUPLICATED},
        {"parameter without a name", false, nullptr, ZORV_INVALID_NAME},
        {"parameter name with a tab", false, "a\tb", ZORV_INVALID_NAME},
        {"parameter name in use", false, "p", ZORV_NAME_DUPLICATED},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> before = rowCounts();
        // Reset for each case, since i still holds an index from the accepted calls above.
        i = -7;
        const int32_t code = c.var ? zorv_add_var(m, 2, dims, c.name, 0, &i) : zorv_add_param(m, 2, dims, c.name, 0, &i);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(i, -7) << c.what;
        EXPECT_EQ(rowCounts(), before) << c.what;
    }
    // The same names are still free in the other kind, and accepted there.
    ASSERT_EQ(zorv_add_param(m, 2, dims, "x", 0, &i), 0);
    ASSERT_EQ(zorv_add_var(m, 2, dims, "p", 0, &i), 0);
    // A null name is accepted for a variable, though the table above has it refused for a
    // parameter. The variables x and p came first, so this one has index 2 and gets the name $v2;
    // the four refused variables would have made it $v6.
    ASSERT_EQ(zorv_add_var(m, 2, dims, nullptr, 0, &i), 0);
    const char* name = nullptr;
    ASSERT_EQ(zorv_get_var(m, i, nullptr, nullptr, &name, nullptr), 0);
    EXPECT_STREQ(name, "$v2") << "refusals do not count as variables";
}

}  // namespace
