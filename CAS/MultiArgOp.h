// Lazy operator nodes over a list of operands: vertical stacking.
#pragma once

#include <cstdint>
#include <vector>

#include "CAS/Value.h"

namespace kp {

class MultiArgOp : public Value {
public:
    ~MultiArgOp() override;

    bool hasVar() const override;
    bool hasParam() const override;
    bool isScalar() const override;
    std::vector<ValuePtr> children() const override;
    // Every operand valid and dimension-consistent (true for none).
    bool isDimConsistent() const override;

    // Recomputes writable (false), constant (every operand constant), leaf
    // count (the sum) and depth (the largest operand depth + 1), and what
    // the node keeps about its operands (operandsChanged).  Call it after
    // changing the operand list.
    void update();

    std::vector<ValuePtr> operands;

protected:
    explicit MultiArgOp(std::vector<ValuePtr> ops);
    // What a node derives from its operands, taken again by update().
    virtual void operandsChanged() {}
};

// The operands stacked vertically: (sum of rows) x (first operand's cols).
// An empty list raises kp::DimConsistentException.  Prints [a; (b+c)].
class ColBlockOp : public MultiArgOp, public ValueCommonCRTP<ColBlockOp> {
public:
    explicit ColBlockOp(std::vector<ValuePtr> ops);
    // Simplifies every operand, drops operands without rows or columns; the
    // stack's own shape is kept.
    void simplify() override;
    bool isZero() const override;
    bool isScalar() const override;
    // Finds the operand holding the row by a binary search over the row
    // offsets taken at construction, update() and simplification.
    double at(int row, int col) const override;
    // Every operand has the first operand's cols.
    bool isDimConsistent() const override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

protected:
    void operandsChanged() override { takeRowOffsets(); }

private:
    void takeRowOffsets();
    double walkAt(int row, int col) const;

    // rowEnds[k]: the rows of operands 0..k together.
    std::vector<std::int64_t> rowEnds;
};

// Checked factory (copies the list): raises kp::DimConsistentException when
// the stack is not valid or its operands' column counts differ.
ValuePtr makeColBlock(const std::vector<ValuePtr>& operands);

}  // namespace kp
