/*
 * Pins down the behaviour that expression nodes share through their base class: ids and keys, the
 * default text form, the constant tests and reading with broadcasting. A minimal concrete node
 * with settable elements and flags stands in for real operators, so a test can change one property
 * and watch which answers follow. Ids come from a counter shared by all nodes, so tests that
 * expect particular ids must reset it before building anything.
 */
#include "CAS/Value.h"

#include <gtest/gtest.h>

#include "runtime/Exception.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// A plain operator-like value with settable elements and flags.
class Probe : public kp::Value, public kp::ValueCommonCRTP<Probe> {
public:
    // Elements are stored column by column, so (i, j) sits at i + j * rows. The node starts as
    // constant, and tests clear that flag to see its effect.
    Probe(int r, int c, double fill) : data_(static_cast<std::size_t>(r * c), fill) {
        setRows(r);
        setCols(c);
        constant = true;
    }
    double at(int i, int j) const override { return data_[static_cast<std::size_t>(i + j * rows)]; }
    void set(int i, int j, double v) override { data_[static_cast<std::size_t>(i + j * rows)] = v; }
    bool isDimConsistent() const override { return true; }
    bool var = false, param = false;
    bool hasVar() const override { return var; }
    bool hasParam() const override { return param; }

private:
    std::vector<double> data_;
};

std::string dumpText(const kp::Value& v) {
    std::ostringstream os;
    v.dump(os, nullptr);
    return os.str();
}

TEST(ValueTest, ConstructionDrawsIdAndSetsDefaults) {
    kp::resetValueIdCounter();
    Probe first(1, 1, 0.0);
    EXPECT_EQ(first.id, 0);
    EXPECT_EQ(first.key(), 10u);  // operator code 10
    EXPECT_TRUE(first.valid);
    EXPECT_FALSE(first.writable);
    EXPECT_EQ(first.depth, 1);
    EXPECT_EQ(first.leafCount, 1);
    Probe second(3, 4, 1.0);
    EXPECT_EQ(second.id, 1);
    second.setId(5);
    // The id sits above the low ten bits that hold the operator code: 5 * 1024 + 10 = 5130.
    EXPECT_EQ(second.key(), 5130u);
}

TEST(ValueTest, DumpNamesKindIdAndShape) {
    kp::resetValueIdCounter();
    Probe v(1, 1, 0.0);
    EXPECT_EQ(dumpText(v), "Value@0[1 * 1]");
    Probe m(3, 4, 0.0);
    m.setId(17);
    EXPECT_EQ(dumpText(m), "Value@17[3 * 4]");
    m.param = true;
    EXPECT_EQ(dumpText(m), "Param@17[3 * 4]");
    // The param flag is still set here, so this also shows that a variable takes precedence in the
    // printed kind.
    m.var = true;
    EXPECT_EQ(dumpText(m), "Var@17[3 * 4]");
    Probe neg(1, 1, 0.0);
    neg.setId(-1);
    // The id field is 54 bits wide and printed unsigned, so -1 appears as 2^54 - 1.
    EXPECT_EQ(dumpText(neg), "Value@18014398509481983[1 * 1]");
}

TEST(ValueTest, IsZeroNeedsConstantAndExactZeros) {
    Probe z(2, 3, 0.0);
    EXPECT_TRUE(z.isZero());
    // Negative zero compares equal to zero and does not change the answer.
    z.set(1, 2, -0.0);
    EXPECT_TRUE(z.isZero());
    z.constant = false;
    EXPECT_FALSE(z.isZero());  // elements read 0 but are not known
    Probe n(2, 2, 0.0);
    n.set(1, 1, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(n.isZero());
    Probe o(2, 2, 0.0);
    // The test is exact, with no tolerance: even 1e-300 counts as non-zero.
    o.set(0, 1, 1e-300);
    EXPECT_FALSE(o.isZero());
}

TEST(ValueTest, ConstantAndVarFreeTests) {
    Probe s(1, 1, 2.0);
    EXPECT_TRUE(s.isConstantScalar());
    EXPECT_TRUE(s.isConstantValue());
    Probe m(2, 2, 2.0);
    EXPECT_FALSE(m.isConstantScalar());
    EXPECT_TRUE(m.isConstantValue());
    s.param = true;
    EXPECT_FALSE(s.isConstantScalar());
    EXPECT_FALSE(s.isVarFree());
    // Being constant and being free of variables are separate properties: clearing the constant
    // flag ends the first and leaves the second, while a parameter ends both.
    m.constant = false;
    EXPECT_FALSE(m.isConstantValue());
    EXPECT_TRUE(m.isVarFree());
}

TEST(ValueTest, ReadOperandBroadcastsAndStaysInside) {
    Probe s(1, 1, 4.0);
    // A 1x1 operand answers for indices far outside its shape, because size-1 dimensions are read
    // at index 0.
    EXPECT_EQ(kp::readOperand(s, 7, 9), 4.0);
    Probe col(3, 1, 0.0);
    col.set(2, 0, 6.0);
    EXPECT_EQ(kp::readOperand(col, 2, 3), 6.0);  // size-1 dimension read at 0
    Probe row(1, 4, 0.0);
    row.set(0, 3, 8.0);
    EXPECT_EQ(kp::readOperand(row, 2, 3), 8.0);
}

TEST(ValueTest, CheckedValueRefusesInvalidNodes) {
    auto good = std::make_shared<Probe>(2, 2, 1.0);
    // A valid node comes back as the same pointer, not as a copy.
    EXPECT_EQ(kp::checkedValue(good), good);
    auto bad = std::make_shared<Probe>(2, 2, 1.0);
    bad->valid = false;
    try {
        kp::checkedValue(bad);
        FAIL() << "no raise";
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), "Value:279");
    }
}

TEST(ValueTest, IsMatrixValueTestsTheMatrixClass) {
    // The test looks at the class and not the shape, so a 2x2 node of another class fails. A null
    // pointer is accepted and gives false.
    EXPECT_FALSE(kp::isMatrixValue(std::make_shared<Probe>(2, 2, 1.0)));
    EXPECT_FALSE(kp::isMatrixValue(nullptr));
}

}  // namespace
