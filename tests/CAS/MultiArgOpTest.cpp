#include "CAS/MultiArgOp.h"

#include <gtest/gtest.h>

#include "CAS/BinaryOp.h"
#include "CAS/ScalarValue.h"
#include "TestValues.h"
#include "runtime/Exception.h"

namespace {

using kp::MatrixShape;
using kp::testing::dumpText;
using kp::testing::filledGrid;
using kp::testing::indexGrid;

TEST(ColBlockOpTest, StacksOperandsVertically) {
    auto a = indexGrid(2, 3, "a"), b = indexGrid(4, 3, "b");
    auto s = kp::makeColBlock({a, b});
    EXPECT_EQ(s->shape(), MatrixShape(6, 3));
    EXPECT_EQ(s->at(3, 1), b->at(1, 1));
    EXPECT_EQ(s->at(1, 2), a->at(1, 2));
    EXPECT_EQ(s->depth, 2);
    EXPECT_EQ(s->leafCount, 2);
    EXPECT_TRUE(s->constant);
    EXPECT_EQ(s->children().size(), 2u);
    EXPECT_EQ(dumpText(s), "[a; b]");
    EXPECT_EQ(dumpText(kp::makeColBlock({a, kp::makePlus(b, b)})), "[a; (b+b)]");
}

TEST(ColBlockOpTest, RefusesMismatchedColumnsAndEmptyLists) {
    auto raw = std::make_shared<kp::ColBlockOp>(std::vector<kp::ValuePtr>{indexGrid(2, 3), indexGrid(4, 2)});
    EXPECT_EQ(raw->shape(), MatrixShape(6, 3));
    EXPECT_FALSE(raw->isDimConsistent());
    EXPECT_NO_THROW(raw->at(5, 2));  // reads stay inside the narrower operand
    try {
        kp::makeColBlock({indexGrid(2, 3), indexGrid(4, 2)});
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:279");
    }
    try {
        kp::makeColBlock({});
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:84");
    }
}

TEST(ColBlockOpTest, ZeroScalarAndUpdate) {
    kp::ValuePtr z = filledGrid(2, 1, 0.0), one = kp::makeScalarValue(1.0);
    EXPECT_TRUE(kp::makeColBlock({z, z})->isZero());
    EXPECT_FALSE(kp::makeColBlock({z, one})->isZero());
    EXPECT_TRUE(kp::makeColBlock({one})->isScalar());
    EXPECT_FALSE(kp::makeColBlock({one, one})->isScalar());
    auto s = std::static_pointer_cast<kp::ColBlockOp>(kp::makeColBlock({z, one}));
    auto v = filledGrid(1, 1, 2.0);
    v->constant = false;
    v->var = true;
    s->operands[1] = kp::makePlus(v, v);
    s->update();
    EXPECT_FALSE(s->constant);
    EXPECT_EQ(s->depth, 3);
    EXPECT_EQ(s->leafCount, 3);
    EXPECT_TRUE(s->hasVar());
}

}  // namespace
