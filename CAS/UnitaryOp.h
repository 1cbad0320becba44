// Lazy operator nodes with one operand: transpose, multiplication by a
// constant, tiling, row and column sub-ranges, a diagonal matrix from a
// column, block-diagonal repetition and vectorisation.
//
// Each node fixes its shape when it is built and computes its elements on
// demand from the operand (read by readOperand, so a constant 1 x 1 operand
// stands for a matrix of its value).  Build nodes through the checked
// factories (makeTranspose, makeConstantTimes, makeTile) or by make_shared
// of the constructors; dimensions below 1 raise kp::DimConsistentException.
#pragma once

#include "CAS/Value.h"

namespace kp {

class UnitaryOp : public Value {
public:
    ~UnitaryOp() override;

    bool hasVar() const override;
    bool hasParam() const override;
    bool isZero() const override;
    // The operand is a constant scalar.
    bool isScalar() const override;
    std::vector<ValuePtr> children() const override;
    bool isDimConsistent() const override;
    // Replaces the operand by its simplified form, then recomputes writable
    // (false), constant, leaf count and depth from it.
    void simplify() override;

    // Replaces the operand by one of the same shape; another shape raises
    // kp::DimConsistentException and keeps the old operand.  Flags, depth
    // and leaf count are not recomputed.
    void setChild(ValuePtr&& newChild);

    ValuePtr child;

protected:
    explicit UnitaryOp(ValuePtr operand);
    // Element (i, j) of the operand by the operand-read rule.
    double childAt(int i, int j) const { return readOperand(*child, i, j); }
};

// Operand cols x operand rows; prints x^T.
class TransposeOp final : public UnitaryOp, public ValueCommonCRTP<TransposeOp> {
public:
    explicit TransposeOp(ValuePtr operand);
    double at(int row, int col) const override;
    // Sets the operand's element (col, row) when the operand is writable.
    void set(int row, int col, double v) override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// factor * operand; prints 2*x (the operand alone when the factor is 1).
class ConstantTimesOp final : public UnitaryOp, public ValueCommonCRTP<ConstantTimesOp> {
public:
    ConstantTimesOp(double factor, ValuePtr operand);
    // As every unary node; then an operand that is itself a ConstantTimesOp
    // is folded in (one level per call).
    void simplify() override;
    double at(int row, int col) const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    double factor;
};

// The operand repeated to rows x cols (multiples of the operand's shape;
// otherwise `valid` is cleared and the shape stays 1 x 1).  Prints
// [[ x, x][ x, x]] for a 2 x 2 tiling, [x, x, x] for 1 x 3.
class TitleOp final : public UnitaryOp, public ValueCommonCRTP<TitleOp> {
public:
    TitleOp(int rows, int cols, ValuePtr operand);
    TitleOp(const MatrixShape& shape, ValuePtr operand);
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// Rows [start, end) of the operand; a negative start means 0, a negative end
// the operand's rows.  Prints x(2:5,:), or x(2,:) for one row.
class RowSubRangeOp : public UnitaryOp, public ValueCommonCRTP<RowSubRangeOp> {
public:
    RowSubRangeOp(int start, int end, ValuePtr operand);
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    int start;
    int end;
};

// Columns [start, end) of the operand; prints x(:,2:5), or x(:,3).
class ColSubRangeOp : public UnitaryOp, public ValueCommonCRTP<ColSubRangeOp> {
public:
    ColSubRangeOp(int start, int end, ValuePtr operand);
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    int start;
    int end;
};

// The n x n diagonal matrix of an n x 1 column; prints diag(x).
class DiagOp : public UnitaryOp, public ValueCommonCRTP<DiagOp> {
public:
    explicit DiagOp(ValuePtr operand);
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// The operand repeated along the block diagonal of a rows x cols matrix;
// prints diag([x,x]).
class DiagBlockOp : public UnitaryOp, public ValueCommonCRTP<DiagBlockOp> {
public:
    DiagBlockOp(int rows, int cols, ValuePtr operand);
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;
};

// The operand's columns stacked into one column (or laid out as one row);
// prints col(x) or row(x).
class VecOp : public UnitaryOp, public ValueCommonCRTP<VecOp> {
public:
    VecOp(ValuePtr operand, bool column);
    double at(int row, int col) const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    bool column;
};

// Checked factories: raise kp::DimConsistentException when the new node is
// not valid or not dimension-consistent.
ValuePtr makeTranspose(ValuePtr operand);
ValuePtr makeConstantTimes(double c, ValuePtr operand);
ValuePtr makeConstantTimes(int c, ValuePtr operand);
ValuePtr makeTile(int rows, int cols, ValuePtr operand);
ValuePtr makeTile(const MatrixShape& shape, ValuePtr operand);
ValuePtr makeColSubRange(int start, int end, ValuePtr operand);
ValuePtr makeRowSubRange(int start, int end, ValuePtr operand);
ValuePtr makeDiag(ValuePtr operand);
ValuePtr makeVec(ValuePtr operand, bool column);

}  // namespace kp
