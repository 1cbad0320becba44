/*
 * Changes the shape or memory layout of values and reads them element by element. valueReshape
 * copies into a dense matrix when it has to, whereas valueVectorize builds a node over column
 * ranges of the value. The two layout functions work on plain arrays and share the in-place
 * transpose for square matrices. Index arithmetic is widened before multiplying, so large matrices
 * do not overflow int.
 */
#include "CAS/values/ValueReshape.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "CAS/MultiArgOp.h"
#include "CAS/UnitaryOp.h"
#include "matrices/Dense.h"
#include "matrices/OneValueMatrix.h"
#include "runtime/Exception.h"

namespace kp {

ValuePtr valueReshape(const ValuePtr& v, const MatrixShape& shape) {
    // Comes before the element count check, so a single element can fill any target shape. Its
    // value is read now.
    if (v->rows == 1 && v->cols == 1)
        return std::make_shared<trelm::OneValueMatrix>(v->at(0, 0), shape.rows, shape.cols);
    // As int, 50000 * 50000 would overflow; long long holds the 2500000000.
    const long long want = static_cast<long long>(shape.rows) * shape.cols;
    if (want != static_cast<long long>(v->rows) * v->cols)
        ZORV_RAISE(kp::DimConsistentException, "CAS/Value", 1470,
                   "a reshape of " + std::to_string(static_cast<long long>(v->rows) * v->cols) + " elements into " +
                       std::to_string(want) + " elements; a reshape keeps the number of elements");
    if (v->shape() == shape) return v;
    std::vector<double> buf(static_cast<std::size_t>(want), 0.0);
    for (int i = 0; i < v->cols; ++i)
        for (int j = 0; j < v->rows; ++j)
            buf[static_cast<std::size_t>(j) + static_cast<std::size_t>(i) * v->rows] = readOperand(*v, j, i);
    return std::make_shared<trelm::DenseMat<double>>(shape, std::move(buf));
}

ValuePtr valueVectorize(const ValuePtr& v) {
    std::vector<ValuePtr> columns;
    columns.reserve(static_cast<std::size_t>(v->cols));
    // Ranges are half-open, so (i, i + 1) is column i alone. A 2 x 3 value gives three 2 x 1
    // pieces, stacked to 6 x 1.
    for (int i = 0; i < v->cols; ++i) columns.push_back(checkedValue(std::make_shared<ColSubRangeOp>(i, i + 1, v)));
    return makeColBlock(columns);
}

double valueSum(const ValuePtr& v) {
    double s = 0.0;
    for (int i = 0; i < v->cols; ++i)
        for (int j = 0; j < v->rows; ++j) s += readOperand(*v, j, i);
    return s;
}

bool isUniformValue(const ValuePtr& v) {
    // Answers without reading the element, so a 1 x 1 constant NaN counts as uniform although it
    // would fail the comparison below.
    if (v->rows == 1 && v->cols == 1 && v->constant) return true;
    const double x0 = v->at(0, 0);
    for (int i = 0; i < v->rows; ++i)
        for (int j = 0; j < v->cols; ++j)
            if (!(readOperand(*v, i, j) == x0)) return false;
    return true;
}

void collectParams(const ValuePtr& v, std::set<ValuePtr>& params) {
    if (!v) return;
    if (!v->isLeaf()) {
        for (const auto& c : v->children()) collectParams(c, params);
        return;
    }
    // No leaf class is a parameter value; a leaf reporting one is not a
    // parameter object either, so nothing is added.
}

namespace {

void transposeSquareInPlace(double* a, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            std::swap(a[static_cast<std::size_t>(i) * n + j], a[static_cast<std::size_t>(j) * n + i]);
}

}  // namespace

void colMajorToRowMajor(double* dst, const double* src, int rows, int cols) {
    if (rows == cols) {
        std::copy(src, src + static_cast<std::size_t>(rows) * cols, dst);
        transposeSquareInPlace(dst, rows);
        return;
    }
    // For 2 x 3, element (0, 1) moves from position 1 * 2 + 0 = 2 to 0 * 3 + 1 = 1.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            dst[static_cast<std::size_t>(i) * cols + j] = src[static_cast<std::size_t>(j) * rows + i];
}

// Undoes colMajorToRowMajor when given the same rows and cols, which describe the matrix and not
// the array order. For a square matrix both functions do the same transpose.
void rowMajorToColMajor(double* dst, const double* src, int rows, int cols) {
    if (rows == cols) {
        std::copy(src, src + static_cast<std::size_t>(rows) * cols, dst);
        transposeSquareInPlace(dst, rows);
        return;
    }
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            dst[static_cast<std::size_t>(j) * rows + i] = src[static_cast<std::size_t>(i) * cols + j];
}

}  // namespace kp
