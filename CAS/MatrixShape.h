// The two-dimensional shape of a value, also used as a plain shape value.
#pragma once

#include <iosfwd>
#include <vector>

namespace kp {

class MatrixShape {
public:
    // 1 x 1.
    MatrixShape() = default;
    // Stored as given.
    MatrixShape(int rows, int cols) : rows(rows), cols(cols) {}
    // From an n-dimensional shape: [] -> 1 x 1, [d] -> d x 1, [r, c] -> r x c,
    // longer shapes give their last two entries.
    explicit MatrixShape(const std::vector<int>& dims);
    // Consumes the shape: rows = first entry (1 when none), cols = second
    // entry (1 when fewer than two); longer shapes give their first two.
    explicit MatrixShape(std::vector<int>&& dims);

    MatrixShape(const MatrixShape&) = default;
    MatrixShape& operator=(const MatrixShape&) = default;
    // Inline, so that the many short-lived shapes of the term algebra end
    // without a call.
    virtual ~MatrixShape() = default;

    // Store a dimension of at least 1; 0 or less raises
    // kp::DimConsistentException and leaves the shape unchanged.
    void setRows(int r);
    void setCols(int c);

    bool operator==(const MatrixShape& o) const { return rows == o.rows && cols == o.cols; }
    bool operator!=(const MatrixShape& o) const { return !(*this == o); }
    // Lexicographic on (rows, cols).
    bool operator<(const MatrixShape& o) const {
        return rows < o.rows || (rows == o.rows && cols < o.cols);
    }
    bool operator>(const MatrixShape& o) const { return o < *this; }

    bool isScalarShape() const { return rows == 1 && cols == 1; }
    // Equal shapes, or either one 1 x 1.
    bool isBroadcastCompatible(const MatrixShape& o) const {
        return *this == o || isScalarShape() || o.isScalarShape();
    }
    bool fitsOrScalar(const MatrixShape& o) const { return isBroadcastCompatible(o); }

    // Whether this (left) shape and `right` can meet in the operation named
    // by `operatorCode` (0 matrix product, 1 sum, 2 element-wise product).
    bool isOperandCompatible(int operatorCode, const MatrixShape& right) const;

    // Writes "[rows * cols]", e.g. [3 * 4].
    std::ostream& print(std::ostream& os) const;

    int rows = 1;
    int cols = 1;
};

}  // namespace kp
