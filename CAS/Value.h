// kp::Value: the base of every matrix-valued coefficient.
//
// A value has a two-dimensional shape, an id drawn from valueIdCounter, the
// flags valid / constant / writable, the depth and leaf count of the tree
// below it, and a key built from its id and a type code.  Elements are read
// one at a time with at(row, col); operator nodes compute them on demand from
// their operands, so a tree of nodes is a lazy matrix expression.  Values are
// created by std::make_shared and shared through std::shared_ptr<kp::Value>.
//
// Element reads follow the scalar-broadcast rule: a value that is 1 x 1 and
// constant stands for a matrix of its one element (see readOperand).
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "CAS/DumpAble.h"
#include "CAS/IdAble.h"
#include "CAS/MatrixShape.h"

namespace kp {

// Empty marker naming the concrete value class.
template <class T>
class ValueCommonCRTP {};

class Value;
using ValuePtr = std::shared_ptr<Value>;

class Value : public IDAable, public IdAbleMixin<Value>, public MatrixShape, public DumpAble {
public:
    ~Value() override;

    // Id part of the id, type code 10.
    valueKey key() const override;
    // Whether the value is or contains a decision variable / a parameter.
    virtual bool hasVar() const;
    virtual bool hasParam() const;
    // Simplifies the operands in place; does nothing for leaves.
    virtual void simplify();
    // Constant and every element exactly 0 (a NaN is not 0).
    virtual bool isZero() const;
    // The value stands for one known number.
    virtual bool isScalar() const;
    // The operands, in order.
    virtual std::vector<ValuePtr> children() const;
    virtual bool leafEquals(const ValuePtr& other) const;
    // Element (row, col); callers keep 0 <= row < rows, 0 <= col < cols.
    virtual double at(int row, int col) const;
    // The node's shape fits its operands.
    virtual bool isDimConsistent() const = 0;
    // Assigns element (row, col) of a writable value; does nothing otherwise.
    virtual void set(int row, int col, double v);

    // "Var@", "Param@" or "Value@", the id part of the key, then the shape:
    // Value@17[3 * 4].
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    // 1 x 1, constant, neither a variable nor a parameter.
    bool isConstantScalar() const;
    // Constant, neither a variable nor a parameter.
    bool isConstantValue() const;
    // Neither a variable nor a parameter.
    bool isVarFree() const;
    // Depth 1 and leaf count 1.
    bool isLeaf() const { return depth == 1 && leafCount == 1; }
    const MatrixShape& shape() const { return *this; }

    bool valid = true;
    bool constant = false;
    bool writable = false;
    int depth = 1;
    int leafCount = 1;

protected:
    // A new id from valueIdCounter, shape 1 x 1, valid, not constant, not
    // writable, depth 1, leaf count 1.
    Value() = default;
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
};

// Reads element (i, j) of an operand: a 1 x 1 operand is read at (0, 0)
// (the scalar-broadcast rule), and an index beyond the operand's own extent
// wraps around it, so a dimension of size 1 is always read at index 0 and no
// read leaves the operand.
inline double readOperand(const Value& v, int i, int j) {
    if (v.rows == 1 && v.cols == 1) return v.at(0, 0);
    if (i >= v.rows) i = v.rows == 1 ? 0 : i % v.rows;
    if (j >= v.cols) j = v.cols == 1 ? 0 : j % v.cols;
    return v.at(i, j);
}

// Writes `v` as an operand: its dump alone when it is a leaf, else in
// parentheses.
std::ostream& dumpWrapped(std::ostream& os, const Value& v, const DumpOptions* mode);

// The check of every checked factory: returns the value when it is valid and
// dimension-consistent, else releases it and raises
// kp::DimConsistentException.
ValuePtr checkedValue(ValuePtr v);

// True when the value is one of the matrix classes (trelm::Matrix).
bool isMatrixValue(const ValuePtr& v);

}  // namespace kp
