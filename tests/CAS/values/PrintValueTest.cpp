#include "CAS/values/PrintValue.h"

#include <gtest/gtest.h>

#include <sstream>

#include "CAS/ScalarValue.h"
#include "tests/CAS/TestValues.h"

namespace {

TEST(PrintValueTest, NonConstantPrintsShapeOnly) {
    auto v = kp::testing::indexGrid(2, 3);
    v->constant = false;
    std::ostringstream os;
    kp::printValue(os, v);
    EXPECT_EQ(os.str(), "[2*3]");
}

TEST(PrintValueTest, ConstantPrintsElementTable) {
    // Rows (1, 2.5) and (3, 4), stored column by column.
    auto v = std::make_shared<kp::testing::Grid>(2, 2, std::vector<double>{1.0, 3.0, 2.5, 4.0});
    std::ostringstream os;
    os << std::fixed << std::left;  // the elements keep their own format
    kp::printValue(os, v);
    EXPECT_EQ(os.str(), "[\n       1     2.5\n       3       4\n]");
    EXPECT_EQ(os.precision(), 3);  // the precision stays set
    os.str("");
    os << 1.23456;
    EXPECT_EQ(os.str(), "1.235");  // the caller's fixed format is restored
}

TEST(PrintValueTest, PrecisionIsThreeDigits) {
    std::ostringstream os;
    kp::printValue(os, kp::makeScalarValue(3.14159));
    EXPECT_EQ(os.str(), "[\n    3.14\n]");
}

}  // namespace
