/*
 * Checks how a MatrixShape is built from dimension lists, changed through its checked setters,
 * ordered, matched and printed. A copied list is read from its end and a moved one from its start,
 * so the same numbers can give different shapes. A refused setter must leave the shape untouched.
 * The tests share no state.
 */
#include "CAS/MatrixShape.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/Exception.h"

namespace {

using kp::MatrixShape;

TEST(MatrixShapeTest, ConstructsFromDimensionLists) {
    EXPECT_EQ(MatrixShape(), MatrixShape(1, 1));
    const std::vector<int> none, one{5}, two{2, 3}, three{4, 2, 3};
    EXPECT_EQ(MatrixShape(none), MatrixShape(1, 1));
    EXPECT_EQ(MatrixShape(one), MatrixShape(5, 1));
    EXPECT_EQ(MatrixShape(two), MatrixShape(2, 3));
    EXPECT_EQ(MatrixShape(three), MatrixShape(2, 3));  // last two entries
    std::vector<int> consumed{4, 2, 3};
    EXPECT_EQ(MatrixShape(std::move(consumed)), MatrixShape(4, 2));  // first two entries
    EXPECT_TRUE(consumed.empty());
    EXPECT_EQ(MatrixShape(std::vector<int>{}), MatrixShape(1, 1));
    EXPECT_EQ(MatrixShape(std::vector<int>{7}), MatrixShape(7, 1));
}

TEST(MatrixShapeTest, CheckedSettersRaiseAndKeepShape) {
    MatrixShape s(3, 4);
    // Caught by hand because the location is checked too, not just the exception type. FAIL()
    // leaves the test if nothing is raised.
    try {
        s.setRows(0);
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:84");
    }
    try {
        s.setCols(-1);
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "MatrixShape:91");
    }
    EXPECT_EQ(s, MatrixShape(3, 4));
    s.setRows(6);
    s.setCols(1);
    EXPECT_EQ(s, MatrixShape(6, 1));
}

TEST(MatrixShapeTest, OrderAndCompatibility) {
    // Rows decide before columns: 2 x 5 comes first although it has 10 elements against 3.
    EXPECT_TRUE(MatrixShape(2, 5) < MatrixShape(3, 1));
    EXPECT_TRUE(MatrixShape(3, 1) < MatrixShape(3, 2));
    EXPECT_FALSE(MatrixShape(3, 2) < MatrixShape(3, 2));
    EXPECT_TRUE(MatrixShape(3, 2) > MatrixShape(3, 1));
    EXPECT_TRUE(MatrixShape(3, 2) != MatrixShape(2, 3));
    EXPECT_TRUE(MatrixShape(1, 1).isBroadcastCompatible(MatrixShape(7, 3)));
    EXPECT_TRUE(MatrixShape(7, 3).fitsOrScalar(MatrixShape(1, 1)));
    // Only a 1 x 1 shape stretches; a column and a row do not combine into 3 x 3.
    EXPECT_FALSE(MatrixShape(3, 1).isBroadcastCompatible(MatrixShape(1, 3)));
    EXPECT_TRUE(MatrixShape(3, 1).isBroadcastCompatible(MatrixShape(3, 1)));
}

TEST(MatrixShapeTest, Prints) {
    std::ostringstream os;
    MatrixShape(3, 4).print(os);
    EXPECT_EQ(os.str(), "[3 * 4]");
}

}  // namespace
