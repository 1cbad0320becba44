/*
 * Checks that error codes and their names map onto each other, that a lookup outside the table
 * falls back to -1 for a name and to an empty text for a code, and that the name tables and the
 * version text agree with the headers.
 */
#include <gtest/gtest.h>

#include <string>

#include "Sdk/ApiTypes.h"
#include "Sdk/zorv.h"

namespace {

TEST(ErrorCodes, EveryNameRoundTrips) {
    // 36 is the last code, OPTIMIZER_ERROR below. A code added after it means raising this bound
    // and the 37 in the out-of-range test together.
    for (int32_t c = 0; c <= 36; ++c) {
        const char* name = zorv_explain_err(c);
        ASSERT_NE(name, nullptr);
        EXPECT_NE(std::string(name), "");
        EXPECT_EQ(zorv_error_code(name), c) << name;
    }
    EXPECT_STREQ(zorv_explain_err(18), "SHAPE_MISMATCHED");
    EXPECT_EQ(zorv_error_code("OKAY"), 0);
    EXPECT_EQ(zorv_error_code("OPTIMIZER_ERROR"), 36);
}

TEST(ErrorCodes, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(zorv_error_code("okay"), -1);
    EXPECT_EQ(zorv_error_code(""), -1);
    EXPECT_EQ(zorv_error_code("OKAY "), -1);
    EXPECT_EQ(zorv_error_code(nullptr), -1);
}

TEST(ErrorCodes, OutOfRangeCodesHaveAnEmptyName) {
    for (int32_t c : {-1, 37, 1000, INT32_MIN, INT32_MAX}) EXPECT_STREQ(zorv_explain_err(c), "") << c;
}

TEST(ErrorCodes, UserDefinedFunctionIds) {
    // 9999 and 10000 stand on the two sides of the point where user-defined ids begin.
    EXPECT_EQ(zorv_is_udf_opr(9999), 0);
    EXPECT_EQ(zorv_is_udf_opr(10000), 1);
    EXPECT_EQ(zorv_is_udf_opr(-5), 0);
    EXPECT_EQ(zorv_is_udf_opr(100), 0);
}

TEST(ErrorCodes, EnumerationNameTables) {
    EXPECT_STREQ(kOperandKindNames[KIND_E], "E");
    EXPECT_STREQ(kOperatorCodeNames[POW], "POW");
    EXPECT_STREQ(kConstrSenseNames[PSD], "PSD");
}

TEST(ErrorCodes, VersionTextIsTheHeadersVersionNumbers) {
    const std::string numbers = std::to_string(ZORV_VERSION_MAJOR) + "." + std::to_string(ZORV_VERSION_MINOR) +
                                "." + std::to_string(ZORV_VERSION_PATCH);
    EXPECT_STREQ(versionText(), ZORV_VERSION_TEXT);
    EXPECT_EQ(numbers, ZORV_VERSION_TEXT);
}

}  // namespace
