/*
 * Checks the two constant leaf values, a single number and a one-column matrix. The number has
 * type code 0 and gives the same answer for whatever index is read, while the column keeps type
 * code 1 even with one element. Equality between the two is not symmetric, and ids come from a
 * global counter that some tests reset or compare.
 */
#include "CAS/ScalarValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestValues.h"
#include "runtime/Exception.h"

namespace {

using kp::testing::dumpText;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ScalarValueTest, CheckedIntFactoryGivesScalarLeaf) {
    // The reset makes the id drawn next 0, which the check below relies on.
    kp::resetValueIdCounter();
    auto s = kp::makeCheckedScalarValueInt(3);
    EXPECT_EQ(s->at(0, 0), 3.0);
    EXPECT_EQ(s->at(4, 7), 3.0);  // whatever the indices
    EXPECT_EQ(s->id, 0);
    EXPECT_EQ(kp::keyTypeCode(s->key()), 0u);
    EXPECT_EQ(dumpText(s), "3");
    EXPECT_TRUE(s->constant);
    EXPECT_TRUE(s->valid);
    EXPECT_FALSE(s->writable);
    EXPECT_TRUE(s->isScalar());
    EXPECT_TRUE(s->isConstantScalar());
    EXPECT_EQ(s->shape(), kp::MatrixShape(1, 1));
    // Id 5 gives key 5120.
    s->setId(5);
    EXPECT_EQ(s->key(), 5120u);
}

TEST(ScalarValueTest, PrintsNumberInDefaultFormat) {
    EXPECT_EQ(dumpText(kp::makeScalarValue(2.5)), "2.5");
    EXPECT_EQ(dumpText(kp::makeCheckedScalarValue(1e-07)), "1e-07");
}

TEST(ScalarValueTest, LeafEquality) {
    auto a = kp::makeScalarValue(2.0), b = kp::makeScalarValue(2.0);
    EXPECT_TRUE(a->leafEquals(b));
    EXPECT_TRUE(b->leafEquals(a));
    // A number equals a constant 1 x 1 value holding the same number, whatever its type; the
    // reverse question, put to the column at the end, is answered false.
    EXPECT_TRUE(a->leafEquals(kp::makeOneColMatrixValue({2.0})));
    EXPECT_FALSE(a->leafEquals(kp::makeScalarValue(3.0)));
    EXPECT_FALSE(a->leafEquals(kp::makeOneColMatrixValue({2.0, 2.0})));
    auto nonConstant = kp::testing::filledGrid(1, 1, 2.0);
    nonConstant->constant = false;
    EXPECT_FALSE(a->leafEquals(nonConstant));
    EXPECT_FALSE(a->leafEquals(nullptr));
    auto nan = kp::makeScalarValue(kNaN);
    // NaN compares unequal to itself, so even the identical object is not leaf-equal.
    EXPECT_FALSE(nan->leafEquals(nan));
    // Columns never answer true.
    auto c = kp::makeOneColMatrixValue({2.0});
    EXPECT_FALSE(c->leafEquals(a));
}

TEST(ScalarValueTest, ZeroTests) {
    // Negative zero compares equal to zero and counts as zero; NaN does not.
    EXPECT_TRUE(kp::makeScalarValue(-0.0)->isZero());
    EXPECT_FALSE(kp::makeScalarValue(kNaN)->isZero());
    EXPECT_TRUE(kp::makeOneColMatrixValue({0.0, 0.0})->isZero());
    EXPECT_FALSE(kp::makeOneColMatrixValue({0.0, 1.0})->isZero());
    EXPECT_FALSE(kp::makeOneColMatrixValue({0.0, kNaN})->isZero());
}

TEST(ScalarValueTest, ColumnShapeKeyAndPrint) {
    auto c = kp::makeOneColMatrixValue({1.0, 2.0, 3.0});
    EXPECT_EQ(c->shape(), kp::MatrixShape(3, 1));
    EXPECT_EQ(kp::keyTypeCode(c->key()), 1u);
    EXPECT_EQ(c->at(2, 0), 3.0);
    EXPECT_FALSE(c->isScalar());
    EXPECT_EQ(dumpText(c), "[1; 2; 3]");
    c->set(1, 0, 7.5);
    EXPECT_EQ(c->at(1, 0), 7.5);
    auto one = kp::makeOneColMatrixValue({4.0});
    EXPECT_TRUE(one->isScalar());
    EXPECT_EQ(kp::keyTypeCode(one->key()), 1u);  // still a matrix value
}

TEST(ScalarValueTest, EmptyColumnRaises) {
    const std::int64_t before = kp::valueIdCounter;
    // Caught by hand so that the location, and afterwards the counter, can be checked: the refused
    // column still uses up one id.
    try {
        kp::makeOneColMatrixValue({});
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:84");
    }
    EXPECT_EQ(kp::valueIdCounter, before + 1);  // the id was drawn first
}

}  // namespace
