// Lazy operator nodes with two operands: sum, matrix product, element-wise
// product and scalar times matrix.
//
// Like the unary nodes they fix their shape when built and compute elements
// on demand, reading operands by readOperand (a constant 1 x 1 operand is
// read at (0, 0); a dimension of size 1 is read at index 0).  Build them
// through the checked factories (makePlus, makeTimes, makeDotTimes,
// makeScalarParamTimes) or by make_shared of the constructors.
#pragma once

#include "CAS/Value.h"

namespace kp {

class BinaryOp : public Value {
public:
    ~BinaryOp() override;

    bool hasVar() const override;
    bool hasParam() const override;
    bool isScalar() const override;
    std::vector<ValuePtr> children() const override;
    // Both operands valid and dimension-consistent.
    bool isDimConsistent() const override;
    // Replaces each operand by its simplified form, left first, then
    // recomputes the flags as the constructor does.
    void simplify() override;

    // Replace an operand by one of the same shape; another shape raises
    // kp::DimConsistentException and keeps the old operand.  Flags, depth
    // and leaf count are not recomputed.
    void setLeft(ValuePtr&& newLeft);
    void setRight(ValuePtr&& newRight);

    // Writes left, the operator text, right; each operand wrapped in
    // parentheses unless it is a leaf: a+b, (a+b)*c.
    std::ostream& dumpInfix(std::ostream& os, const char* op, const DumpOptions* mode) const;

    ValuePtr left;
    ValuePtr right;

protected:
    BinaryOp(ValuePtr l, ValuePtr r);
    double leftAt(int i, int j) const { return readOperand(*left, i, j); }
    double rightAt(int i, int j) const { return readOperand(*right, i, j); }
};

// left + right, broadcast; operand shapes that do not broadcast clear
// `valid` and leave the shape 1 x 1.
class PlusOp final : public BinaryOp, public ValueCommonCRTP<PlusOp> {
public:
    PlusOp(ValuePtr l, ValuePtr r);
    bool isZero() const override;
    bool isScalar() const override;
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// The matrix product left * right: left rows x right cols.
class TimesOp final : public BinaryOp, public ValueCommonCRTP<TimesOp> {
public:
    TimesOp(ValuePtr l, ValuePtr r);
    bool isZero() const override;
    bool isScalar() const override;
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// The element-wise product; an operand smaller than the common shape (the
// larger rows x the larger cols) is tiled to it, raising
// kp::DimConsistentException when it cannot be.
class DotTimesOp final : public BinaryOp, public ValueCommonCRTP<DotTimesOp> {
public:
    DotTimesOp(ValuePtr l, ValuePtr r);
    bool isZero() const override;
    bool isScalar() const override;
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// A 1 x 1 scalar (left) times a matrix (right); the right operand's shape.
class ScalarParamTimesOp : public BinaryOp, public ValueCommonCRTP<ScalarParamTimesOp> {
public:
    ScalarParamTimesOp(ValuePtr scalar, ValuePtr matrix);
    void simplify() override;  // nothing
    bool isScalar() const override;
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// Checked factories: raise kp::DimConsistentException when the new node is
// not valid or not dimension-consistent.
ValuePtr makePlus(ValuePtr left, ValuePtr right);
ValuePtr makeTimes(ValuePtr left, ValuePtr right);
ValuePtr makeDotTimes(ValuePtr left, ValuePtr right);
ValuePtr makeScalarParamTimes(ValuePtr scalar, ValuePtr matrix);

}  // namespace kp
