// The numeric leaves: one number (kp::ScalarValue) and a column of numbers
// (kp::OneColMatrixValue), with their factories.
#pragma once

#include <vector>

#include "CAS/Value.h"

namespace kp {

// A 1 x 1 constant.  Key type code 0; prints the number alone.
class ScalarValue : public Value, public ValueCommonCRTP<ScalarValue> {
public:
    explicit ScalarValue(double v);

    valueKey key() const override;
    bool isZero() const override;
    bool isScalar() const override;
    // The other value is 1 x 1, constant, and its element equals this number
    // (a NaN equals nothing).
    bool leafEquals(const ValuePtr& other) const override;
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    void set(int row, int col, double v) override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    double value;
};

// An n x 1 constant column.  Key type code 1 (also when n is 1); prints
// [1; 2; 3].  An empty column raises kp::DimConsistentException.
class OneColMatrixValue : public Value, public ValueCommonCRTP<OneColMatrixValue> {
public:
    explicit OneColMatrixValue(std::vector<double> values);

    valueKey key() const override;
    bool isZero() const override;
    bool isScalar() const override;
    // Element `row`; the column index is not used.
    double at(int row, int col) const override;
    bool isDimConsistent() const override;
    void set(int row, int col, double v) override;
    std::ostream& dump(std::ostream& os, const DumpOptions* mode) const override;

    std::vector<double> values;
};

// A new scalar, unchecked.
ValuePtr makeScalarValue(double v);
// A new scalar through the check of the checked factories.
ValuePtr makeCheckedScalarValue(double v);
ValuePtr makeCheckedScalarValueInt(int v);
// A new n x 1 column taking the vector over (callers check it).
ValuePtr makeOneColMatrixValue(std::vector<double> values);
// A new rows x cols trelm::ZeroMat; a dimension below 1 raises
// kp::DimConsistentException ("CAS/MatrixShape", 84 / 91).
ValuePtr makeZeroMat(int rows, int cols);

}  // namespace kp
