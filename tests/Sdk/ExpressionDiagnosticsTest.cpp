// Refused operand kinds and operator codes are reported on stderr with the
// texts the expression builder uses.
#include <gtest/gtest.h>

#include <string>

#include "tests/Sdk/ModelFixture.h"

namespace {

// Captures stderr around calls to the expression exports and compares the whole text, so a surplus
// line fails just as a missing one does, and checks the returned code with it.
class ExpressionDiagnostics : public ModelFixture {};

TEST_F(ExpressionDiagnostics, UnknownOperandKindIsNamed) {
    const int32_t x = var({3});
    for (int32_t kind : {7, -1, 42}) {
        // GetCapturedStderr ends the capture it reads, so each round opens its own and sees only
        // the text of its own call.
        testing::internal::CaptureStderr();
        int32_t out = -1;
        EXPECT_EQ(zorv_add_expr_neg(m, x, kind, &out), ZORV_BAD_ARG_TYPE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unexpected arg type\n") << kind;
    }
}

TEST_F(ExpressionDiagnostics, UnknownOperatorCodeIsNamed) {
    const int32_t x = var({3});
    struct Case { int32_t id; const char* text; };
    const Case cases[] = {{11, "Unknown operator 11\n"}, {99, "Unknown operator 99\n"}, {-3, "Unknown operator -3\n"}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        int32_t out = -1;
        EXPECT_EQ(zorv_add_unary_fun(m, c.id, x, ZORV_KIND_V, &out), ZORV_INVALID_OP);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    }
}

TEST_F(ExpressionDiagnostics, AcceptedExpressionsWriteNothing) {
    const int32_t x = var({3});
    testing::internal::CaptureStderr();
    int32_t out = -1;
    EXPECT_EQ(zorv_add_unary_fun(m, kFunAbs, x, ZORV_KIND_V, &out), ZORV_OKAY);
    // The first result is the operand here and is then overwritten by the second; it is passed by
    // value, so the two uses of out do not clash.
    EXPECT_EQ(zorv_add_expr_neg(m, out, ZORV_KIND_E, &out), ZORV_OKAY);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
