// Expression exports: shape inference, feature masks and the refusal of
// every operand or operator that would corrupt the store.
#include <gtest/gtest.h>

#include <vector>

#include "Sdk/ApiModel.h"
#include "Sdk/Expression.h"
#include "Sdk/UserFunctions.h"
#include "Sdk/zorv.h"
#include "tests/Sdk/ModelFixture.h"

namespace {

// Builds expressions through the C exports on a fixture model and checks what reaches the store:
// shapes, feature masks, operands and row counts. Helpers read an expression back through
// zorv_get_expr, and counts() is taken before a refused call and compared after it. Some tests go
// below the exports to checkOperator, buildExpression and revalidateExpression, the last on rows
// appended by hand. User functions are registered without a model, so tests take unused ids from
// udfCount() or from the last id handed out. The callback here is something to register; its value
// is not checked.
int32_t constantUdf(void*, int32_t, int32_t*, int32_t*, double*, double* result) {
    *result = 1.0;
    return 0;
}

class Expressions : public ModelFixture {
protected:
    // Outputs passed as null are skipped by zorv_get_expr, so only the shape is asked for. The
    // buffer holds eight dimensions, which bounds the expressions this helper may be used on. If
    // the call fails, nd stays 0 and the result looks like a scalar, but the expectation has
    // already failed the test.
    std::vector<int> shapeOf(int32_t e) {
        int32_t nd = 0, dd[8];
        EXPECT_EQ(zorv_get_expr(m, e, nullptr, &nd, dd, nullptr, nullptr, nullptr, nullptr), 0);
        return std::vector<int>(dd, dd + nd);
    }
    int32_t featureOf(int32_t e) {
        int32_t f = 0;
        EXPECT_EQ(zorv_get_expr(m, e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &f), 0);
        return f;
    }
    // Row counts of the tables an expression writes.
    std::vector<int32_t> counts() const {
        // Covers operands and slices as well as expressions, because a refusal that came after the
        // operands were written would leave rows behind without adding an expression.
        return {m->store->rowCount(TABLE_OPERAND), m->store->rowCount(TABLE_EXPR),
                m->store->rowCount(TABLE_SHAPE), m->store->rowCount(TABLE_SLICE)};
    }
};

TEST_F(Expressions, ElementwiseAndProductShapes) {
    const int32_t a = var({3, 1}), b = var({4}), c = var({3}), d = var({2, 3}), e = var({3, 2});
    int32_t out;
    // Shapes are aligned at their last dimension: {4} acts as {1, 4}, and against {3, 1} each 1
    // stretches, giving {3, 4}. In the refused call below, 3 meets 4 and neither is 1.
    ASSERT_EQ(zorv_add_expr_add(m, a, ZORV_KIND_V, b, ZORV_KIND_V, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 4}));
    auto before = counts();
    EXPECT_EQ(zorv_add_expr_add(m, c, ZORV_KIND_V, b, ZORV_KIND_V, &out), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(counts(), before);
    // {2, 3} times {3} sums over the shared 3 and leaves {2}; d times d fails because 3 columns
    // meet 2 rows.
    ASSERT_EQ(zorv_add_expr_matmul(m, d, ZORV_KIND_V, c, ZORV_KIND_V, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{2}));
    EXPECT_EQ(zorv_add_expr_matmul(m, d, ZORV_KIND_V, d, ZORV_KIND_V, &out), ZORV_SHAPE_MISMATCHED);
    ASSERT_EQ(zorv_add_expr_trans(m, d, ZORV_KIND_V, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 2}));
    ASSERT_EQ(zorv_add_expr_neg(m, e, ZORV_KIND_V, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 2}));
    // POW broadcasts both operands, as MUL does.
    ASSERT_EQ(zorv_add_expr_pow(m, a, ZORV_KIND_V, b, ZORV_KIND_V, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 4}));
    ASSERT_EQ(zorv_add_expr_mul(m, a, ZORV_KIND_V, b, ZORV_KIND_V, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 4}));
    before = counts();
    EXPECT_EQ(zorv_add_expr_pow(m, c, ZORV_KIND_V, b, ZORV_KIND_V, &out), ZORV_SHAPE_MISMATCHED);
    EXPECT_EQ(counts(), before);
    // A stored shape (kind A) stands for itself; a slice (kind R) has none.
    ASSERT_EQ(zorv_add_expr_add(m, 0, ZORV_KIND_A, c, ZORV_KIND_V, &out), 0);
    // Shape 0 is {3, 1}, stored with a, the first variable of this test; broadcast with c of {3}
    // it gives {3, 3}.
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 3}));
}

TEST_F(Expressions, ReshapeAndSlice) {
    const int32_t x = var({2, 3}), y = var({10, 4});
    int32_t out;
    // The variable x has 6 elements: {3, 2} keeps that number, {4, 2} would need 8.
    int to[] = {3, 2}, bad[] = {4, 2};
    ASSERT_EQ(zorv_add_expr_reshape(m, x, ZORV_KIND_V, 2, to, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 2}));
    const int32_t shapes = m->store->rowCount(TABLE_SHAPE), exprs = m->store->rowCount(TABLE_EXPR);
    EXPECT_EQ(zorv_add_expr_reshape(m, x, ZORV_KIND_V, 2, bad, &out), ZORV_SHAPE_MISMATCHED);
    // The target is stored before the element counts are compared, so a refusal leaves its three
    // rows, one more than its two dimensions, but no expression.
    EXPECT_EQ(m->store->rowCount(TABLE_SHAPE), shapes + 3) << "the target shape stays stored";
    EXPECT_EQ(m->store->rowCount(TABLE_EXPR), exprs);
    // The product of -3 and -2 is 6, the element count of x, so comparing counts alone would let
    // this shape through; the signs need their own check.
    int negative[] = {-3, -2};
    EXPECT_EQ(zorv_add_expr_reshape(m, x, ZORV_KIND_V, 2, negative, &out), ZORV_NEGATIVE_SIZE);
    EXPECT_EQ(zorv_add_expr_reshape(m, x, ZORV_KIND_V, -1, to, &out), ZORV_NEGATIVE_SIZE);

    const int st[] = {2}, sp[] = {9}, sd[] = {3}, zero[] = {0}, drop[] = {-1};
    // Start 2, stop 9 and step 3 select rows 2, 5 and 8 of the 10, hence {3, 4}. The second axis
    // is not named and stays whole.
    ASSERT_EQ(zorv_add_expr_slice(m, y, ZORV_KIND_V, 1, st, sp, sd, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{3, 4}));
    EXPECT_EQ(zorv_add_expr_slice(m, y, ZORV_KIND_V, 1, st, sp, zero, &out), ZORV_BAD_SLICE);
    // A stop of -1 drops the axis: row 2 alone is selected and {10, 4} becomes {4}.
    ASSERT_EQ(zorv_add_expr_slice(m, y, ZORV_KIND_V, 1, st, drop, sd, &out), 0);
    EXPECT_EQ(shapeOf(out), (std::vector<int>{4}));
    // Coordinate 12 lies outside the 0 to 9 of the first axis.
    const int far[] = {12};
    EXPECT_EQ(zorv_add_expr_slice(m, y, ZORV_KIND_V, 1, far, drop, sd, &out), ZORV_BAD_SLICE)
        << "a dropped axis must select an existing coordinate";
    EXPECT_EQ(zorv_add_expr_slice(m, y, ZORV_KIND_V, -1, st, sp, sd, &out), ZORV_NEGATIVE_SIZE);
}

TEST_F(Expressions, FeatureMasksAndDegrees) {
    const int32_t x = var({3}), d = dense({3});
    int32_t neg, xx, xxx, dx, abs, sum, sumd, xy;
    ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &neg), 0);
    // A mask gathers the bits of the operands and adds those of the operator. Negation adds none,
    // so this is the bare 0x8 that a variable brings.
    EXPECT_EQ(featureOf(neg), 0x8);
    ASSERT_EQ(zorv_add_expr_mul(m, x, ZORV_KIND_V, x, ZORV_KIND_V, &xx), 0);
    EXPECT_EQ(featureOf(xx), 0x8 | 0x20 | 0x2000);
    ASSERT_EQ(zorv_add_expr_mul(m, xx, ZORV_KIND_E, x, ZORV_KIND_V, &xxx), 0);
    // Only the bit that a third variable factor adds is tested; the rest of the mask is left open.
    EXPECT_TRUE(featureOf(xxx) & 0x4000);
    ASSERT_EQ(zorv_add_expr_mul(m, d, ZORV_KIND_D, x, ZORV_KIND_V, &dx), 0);
    // 0x29 is 0x20 from the product, 0x8 from the variable and 0x1 from the dense constant. With
    // one constant factor, 0x2000 does not appear as it does for x times x.
    EXPECT_EQ(featureOf(dx), 0x29);
    ASSERT_EQ(zorv_add_unary_fun(m, 101, x, ZORV_KIND_V, &abs), 0);
    EXPECT_EQ(featureOf(abs), 0x8 | 0x2000);
    ASSERT_EQ(zorv_add_unary_fun(m, 111, x, ZORV_KIND_V, &sum), 0);
    // Function 111 adds no bit of its own, unlike 101 above, and reduces the three elements to a
    // scalar with an empty shape.
    EXPECT_EQ(featureOf(sum), 0x8);
    EXPECT_EQ(shapeOf(sum), std::vector<int>{});
    ASSERT_EQ(zorv_add_unary_fun(m, 111, d, ZORV_KIND_D, &sumd), 0);
    EXPECT_EQ(featureOf(sumd), 0x1);
    ASSERT_EQ(zorv_add_expr_pow(m, x, ZORV_KIND_V, d, ZORV_KIND_D, &xy), 0);
    EXPECT_EQ(featureOf(xy), 0x8000 | 0x8 | 0x1 | 0x8);
    int32_t tr, sub, add;
    ASSERT_EQ(zorv_add_expr_trans(m, x, ZORV_KIND_V, &tr), 0);
    EXPECT_EQ(featureOf(tr), 0x408);
    ASSERT_EQ(zorv_add_expr_sub(m, x, ZORV_KIND_V, d, ZORV_KIND_D, &sub), 0);
    EXPECT_EQ(featureOf(sub), 0x209);
    ASSERT_EQ(zorv_add_expr_add(m, xx, ZORV_KIND_E, sub, ZORV_KIND_E, &add), 0);
    // The union of both operand masks plus 0x100 for the addition: 0x2028 from xx and 0x209 from
    // sub give 0x2329.
    EXPECT_EQ(featureOf(add), 0x8 | 0x20 | 0x2000 | 0x209 | 0x100);
}

TEST_F(Expressions, BuiltinFunctionsAreCheckedBeforeStoring) {
    const int32_t x = var({3}), y = var({3});
    int32_t out;
    const int32_t refs[] = {x, y, x};
    const int32_t kinds[] = {ZORV_KIND_V, ZORV_KIND_V, ZORV_KIND_V};
    const auto before = counts();
    // One entry point takes every kind of id, and the range decides the code: these three are
    // refused as unknown functions, 50 and -3 as invalid operators, and a valid operator that
    // needs two operands fails on its count.
    EXPECT_EQ(zorv_add_unary_fun(m, 108, x, ZORV_KIND_V, &out), ZORV_FUNC_NOT_FOUND);
    EXPECT_EQ(zorv_add_unary_fun(m, 999, x, ZORV_KIND_V, &out), ZORV_FUNC_NOT_FOUND);
    EXPECT_EQ(zorv_add_unary_fun(m, 5000, x, ZORV_KIND_V, &out), ZORV_FUNC_NOT_FOUND);
    // Ids share the operator field with the basic operators.
    EXPECT_EQ(zorv_add_unary_fun(m, 50, x, ZORV_KIND_V, &out), ZORV_INVALID_OP);
    EXPECT_EQ(zorv_add_unary_fun(m, -3, x, ZORV_KIND_V, &out), ZORV_INVALID_OP);
    EXPECT_EQ(zorv_add_unary_fun(m, ZORV_OP_ADD, x, ZORV_KIND_V, &out), ZORV_BAD_ARG_NUM);
    // Ids are handed out consecutively from 10000, so this is the first unused one however many
    // functions other tests have registered.
    EXPECT_EQ(zorv_add_unary_fun(m, 10000 + udfCount(), x, ZORV_KIND_V, &out), ZORV_UDF_NOT_FOUND);
    EXPECT_EQ(zorv_add_variadic_fun(m, 205, 2, refs, kinds, &out), 0) << "huber takes two";
    // The accepted call above stored rows, so the refusals below need a fresh baseline.
    const auto afterHuber = counts();
    // Arity classes 1 to 3 need exactly their count; none at all never fits.
    EXPECT_EQ(zorv_add_unary_fun(m, 205, x, ZORV_KIND_V, &out), ZORV_BAD_ARG_NUM);
    EXPECT_EQ(zorv_add_variadic_fun(m, 101, 2, refs, kinds, &out), ZORV_BAD_ARG_NUM);
    EXPECT_EQ(zorv_add_variadic_fun(m, 301, 2, refs, kinds, &out), ZORV_BAD_ARG_NUM);
    EXPECT_EQ(zorv_add_variadic_fun(m, 101, 0, refs, kinds, &out), ZORV_BAD_ARG_NUM);
    EXPECT_EQ(zorv_add_variadic_fun(m, 901, 0, refs, kinds, &out), ZORV_BAD_ARG_NUM);
    EXPECT_EQ(zorv_add_variadic_fun(m, 901, 1, refs, kinds, &out), ZORV_BAD_ARG_NUM);
    // A negative count must be refused before it is used to walk refs and kinds.
    EXPECT_EQ(zorv_add_variadic_fun(m, 901, -4, refs, kinds, &out), ZORV_BAD_ARG_NUM);
    EXPECT_EQ(counts(), afterHuber);
    (void)before;
    ASSERT_EQ(zorv_add_ternary_fun(m, 301, x, ZORV_KIND_V, y, ZORV_KIND_V, x, ZORV_KIND_V, &out), 0);
    ASSERT_EQ(zorv_add_variadic_fun(m, 902, 3, refs, kinds, &out), 0);
    int32_t opr, nargs, r[3], k[3];
    // The arrays hold exactly the three operands this expression has. As y sits between two x,
    // reading it at position 1 shows that the order is kept.
    ASSERT_EQ(zorv_get_expr(m, out, &opr, nullptr, nullptr, &nargs, r, k, nullptr), 0);
    EXPECT_EQ(opr, 902);
    EXPECT_EQ(nargs, 3);
    EXPECT_EQ(r[1], y);
    EXPECT_EQ(k[2], ZORV_KIND_V);
}

// Every malformed operand is refused with its code and stores nothing.
TEST_F(Expressions, MalformedOperandsStoreNothing) {
    const int32_t x = var({3});
    int32_t e0;
    // With one variable and one expression stored, reference 1 is the first unused one for kinds V
    // and E. No sparse, dense or parameter data exists, so for those kinds even 0 is refused.
    ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &e0), 0);
    int32_t udf;
    ASSERT_EQ(zorv_custom_udf("f", constantUdf, nullptr, &udf), 0);
    struct Case {
        int32_t ref, kind, code;
    } cases[] = {
        {0, 7, ZORV_BAD_ARG_TYPE},       {0, -1, ZORV_BAD_ARG_TYPE},       {5, ZORV_KIND_R, ZORV_RANGE_NOT_FOUND},
        {99, ZORV_KIND_A, ZORV_INTERNAL_ERROR}, {0, ZORV_KIND_S, ZORV_SPARSE_NOT_FOUND},
        {0, ZORV_KIND_D, ZORV_DENSE_NOT_FOUND}, {0, ZORV_KIND_P, ZORV_PARAM_NOT_FOUND},
        {1, ZORV_KIND_V, ZORV_VAR_NOT_FOUND},   {-1, ZORV_KIND_V, ZORV_VAR_NOT_FOUND},
        {1, ZORV_KIND_E, ZORV_EXPR_NOT_FOUND},  {-1, ZORV_KIND_E, ZORV_EXPR_NOT_FOUND},
    };
    const auto before = counts();
    for (const Case& c : cases) {
        int32_t out;
        // The valid operand comes first on purpose: had it been stored before the bad one was
        // examined, the final row counts would differ.
        const int32_t refs[] = {x, c.ref};
        const int32_t kinds[] = {ZORV_KIND_V, c.kind};
        EXPECT_EQ(zorv_add_expr_add(m, x, ZORV_KIND_V, c.ref, c.kind, &out), c.code) << c.ref << " " << c.kind;
        EXPECT_EQ(zorv_add_expr_udf(m, udf, 2, refs, kinds, nullptr, &out), c.code) << c.ref << " " << c.kind;
        EXPECT_EQ(zorv_add_variadic_fun(m, 901, 2, refs, kinds, &out), c.code) << c.ref << " " << c.kind;
    }
    EXPECT_EQ(counts(), before);
}

TEST_F(Expressions, OperatorCodesAndCounts) {
    const int32_t x = var({3});
    const int32_t refs[] = {x, x};
    const int32_t kinds[] = {ZORV_KIND_V, ZORV_KIND_V};
    int32_t out;
    // These codes are refused with one operand and with two, so the operator is judged before the
    // operand count.
    for (int32_t opr : {-1, 11, 50, 99}) {
        EXPECT_EQ(checkOperator(opr, 1), INVALID_OP) << opr;
        EXPECT_EQ(buildExpression(m, opr, 2, refs, kinds, &out), INVALID_OP) << opr;
    }
    EXPECT_EQ(buildExpression(m, ADD, 1, refs, kinds, &out), BAD_ARG_NUM);
    EXPECT_EQ(buildExpression(m, NEG, 2, refs, kinds, &out), BAD_ARG_NUM);
    EXPECT_EQ(buildExpression(m, NEG, 0, refs, kinds, &out), BAD_ARG_NUM);
    // The second operand of SLC must be a slice, of RSP a shape.
    EXPECT_EQ(buildExpression(m, SLC, 2, refs, kinds, &out), BAD_ARG_TYPE);
    EXPECT_EQ(buildExpression(m, RSP, 2, refs, kinds, &out), BAD_ARG_TYPE);
    EXPECT_EQ(m->store->rowCount(TABLE_EXPR), 0);
}

TEST_F(Expressions, UserFunctions) {
    const int32_t x = var({3}), y = var({2, 2});
    int32_t udf;
    ASSERT_EQ(zorv_custom_udf("f", constantUdf, nullptr, &udf), 0);
    // The shapes {3} and {2, 2} do not broadcast, yet a user function accepts them: its operands
    // are independent and its result is a scalar.
    const int32_t refs[] = {x, y};
    const int32_t kinds[] = {ZORV_KIND_V, ZORV_KIND_V};
    int ctx = 0;
    int32_t out;
    ASSERT_EQ(zorv_add_expr_udf(m, udf, 2, refs, kinds, &ctx, &out), 0);
    EXPECT_EQ(featureOf(out), 0x18);
    EXPECT_EQ(shapeOf(out), std::vector<int>{});
    void* back = nullptr;
    ASSERT_EQ(zorv_get_expr_udfctx(m, out, &back), 0);
    EXPECT_EQ(back, &ctx);
    int32_t neg;
    ASSERT_EQ(zorv_add_expr_neg(m, x, ZORV_KIND_V, &neg), 0);
    // Set to a non-null address first, so the null found below must have been written by the call.
    back = &ctx;
    ASSERT_EQ(zorv_get_expr_udfctx(m, neg, &back), 0);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(zorv_get_expr_udfctx(m, 9, &back), ZORV_EXPR_NOT_FOUND);
    // Unregistered ids, and no operand at all.
    EXPECT_EQ(zorv_add_expr_udf(m, 10000 + udfCount(), 2, refs, kinds, nullptr, &out), ZORV_UDF_NOT_FOUND);
    // 9999 is one below the first id that can be handed out.
    EXPECT_EQ(zorv_add_expr_udf(m, 9999, 2, refs, kinds, nullptr, &out), ZORV_UDF_NOT_FOUND);
    EXPECT_EQ(zorv_add_expr_udf(m, udf, 0, refs, kinds, nullptr, &out), ZORV_BAD_ARG_NUM);
    EXPECT_EQ(zorv_add_expr_udf(m, udf, -2, refs, kinds, nullptr, &out), ZORV_BAD_ARG_NUM);
}

TEST_F(Expressions, ReadBackAndRevalidation) {
    const int32_t x = var({2, 3});
    int32_t e0, e1;
    ASSERT_EQ(zorv_add_expr_trans(m, x, ZORV_KIND_V, &e0), 0);
    ASSERT_EQ(zorv_add_expr_mul(m, e0, ZORV_KIND_E, e0, ZORV_KIND_E, &e1), 0);
    EXPECT_EQ(zorv_get_expr(m, e1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zorv_get_expr(m, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ZORV_EXPR_NOT_FOUND);
    // Wipe the computed shape and feature, as a model file reader leaves
    // them, then re-check.
    m->store->setExprFeature(e1, 0);
    m->store->setExprShape(e1, 0);
    // Shape and mask are computed again from the operands: the transposed {3, 2} multiplied
    // elementwise by itself keeps its shape, and 0x400 is carried up from e0.
    ASSERT_EQ(revalidateExpression(m, e1), OKAY);
    EXPECT_EQ(shapeOf(e1), (std::vector<int>{3, 2}));
    EXPECT_EQ(featureOf(e1), 0x8 | 0x400 | 0x20 | 0x2000);
    // An expression naming itself or a later one is refused.
    const int32_t op = m->store->appendOperand(m->store->rowCount(TABLE_EXPR), KIND_E);
    const int32_t self = m->store->appendExpr(0, 0, NEG, 1, op);
    EXPECT_EQ(revalidateExpression(m, self), EXPR_NOT_FOUND);
    const int32_t op2 = m->store->appendOperand(self + 1, KIND_E);
    const int32_t fwd = m->store->appendExpr(0, 0, NEG, 1, op2);
    EXPECT_EQ(revalidateExpression(m, fwd), EXPR_NOT_FOUND);
    EXPECT_EQ(revalidateExpression(m, 99), EXPR_NOT_FOUND);
    // The operands are said to start at the end of the operand table, so neither of the two rows
    // exists.
    const int32_t missing = m->store->appendExpr(0, 0, ADD, 2, m->store->rowCount(TABLE_OPERAND));
    EXPECT_EQ(revalidateExpression(m, missing), INTERNAL_ERROR);
}

TEST(UserFunctionRegistry, IdsAndLookups) {
    int32_t a, b;
    int ctx = 0;
    ASSERT_EQ(zorv_custom_udf("same", constantUdf, &ctx, &a), 0);
    // Names are not keys: the same one may be registered twice and each registration gets its own
    // id.
    ASSERT_EQ(zorv_custom_udf_with_grad("same", constantUdf, nullptr, &b), 0);
    EXPECT_GE(a, 10000);
    EXPECT_EQ(b, a + 1);
    const char* name = nullptr;
    zorv_udf_value_fn fn = nullptr;
    void* c = nullptr;
    ASSERT_EQ(zorv_get_udf(a, &name, &fn, &c), 0);
    EXPECT_STREQ(name, "same");
    EXPECT_EQ(fn, &constantUdf);
    EXPECT_EQ(c, &ctx);
    EXPECT_EQ(zorv_get_udf(a, nullptr, nullptr, nullptr), 0);
    // A non-null filler that is never called; it shows that the lookup writes null for a function
    // registered without a gradient.
    zorv_udf_grad_fn g = reinterpret_cast<zorv_udf_grad_fn>(&ctx);
    ASSERT_EQ(zorv_get_udf_grad(a, &g), 0);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(zorv_get_udf(9999, &name, &fn, &c), ZORV_UDF_NOT_FOUND);
    EXPECT_EQ(zorv_get_udf(b + 1, &name, &fn, &c), ZORV_UDF_NOT_FOUND);
    EXPECT_EQ(zorv_get_udf_grad(b + 1, &g), ZORV_UDF_NOT_FOUND);
    EXPECT_EQ(zorv_custom_udf(nullptr, constantUdf, nullptr, &a), ZORV_INVALID_NAME);
    // A name handed out stays valid while more functions are registered.
    ASSERT_EQ(zorv_get_udf(b, &name, nullptr, nullptr), 0);
    // Each round overwrites a, so from here on only b still names one of the two functions
    // registered first.
    for (int i = 0; i < 100; ++i) zorv_custom_udf("more", constantUdf, nullptr, &a);
    EXPECT_STREQ(name, "same");
}

}  // namespace
