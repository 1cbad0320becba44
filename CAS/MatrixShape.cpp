/*
 * Reduces lists of extents to rows and columns, and guards later changes to them. The setters test
 * before they store, while the constructors take extents unchecked.
 */
#include "CAS/MatrixShape.h"

#include <ostream>

#include "runtime/Exception.h"

namespace kp {

MatrixShape::MatrixShape(const std::vector<int>& dims) {
    const std::size_t n = dims.size();
    if (n == 1) {
        rows = dims[0];
    } else if (n >= 2) {
        rows = dims[n - 2];
        cols = dims[n - 1];
    }
}

// The overload decides which entries count: [5, 3, 4] gives 5 x 3 here but 3 x 4 through the const
// reference constructor, so adding std::move at a call can change the shape.
MatrixShape::MatrixShape(std::vector<int>&& dims) {
    std::vector<int> taken = std::move(dims);
    dims.clear();
    if (!taken.empty()) rows = taken[0];
    if (taken.size() >= 2) cols = taken[1];
}

void MatrixShape::setRows(int r) {
    if (r <= 0)
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 84,
                   "a matrix needs at least one row, and was given " + std::to_string(r));
    rows = r;
}

void MatrixShape::setCols(int c) {
    if (c <= 0)
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 91,
                   "a matrix needs at least one column, and was given " + std::to_string(c));
    cols = c;
}

std::ostream& MatrixShape::print(std::ostream& os) const {
    return os << '[' << rows << " * " << cols << ']';
}

}  // namespace kp
