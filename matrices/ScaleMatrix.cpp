/*
 * Implements a square multiple of the identity that stores the factor and takes its size from the
 * base class. The matrix equals its own transpose, so the forward and transposed products share
 * scaledCopy, rows and columns behave alike, and both Gram matrices are the identity times the
 * squared factor. Growing keeps it square. Reading order and triangle tags are ignored, since the
 * diagonal lies in both triangles and reads the same either way.
 */
#include "matrices/ScaleMatrix.h"

#include <ostream>

#include "matrices/COO.h"
#include "matrices/DenseData.h"
#include "matrices/MatrixSizes.h"
#include "matrices/VectorUpdate.h"

namespace trelm {

namespace {
template <class V>
void scaledCopy(int n, double s, const V* x, V a, V b, V* y) {
    // The factor is combined with a in double once, so for float vectors the narrowing is left to
    // the final store into y.
    const double as = static_cast<double>(a) * s;
    for (int i = 0; i < n; ++i) y[i] = addScaled(as * static_cast<double>(x[i]), b, y[i]);
}
}  // namespace

ScaleMatrix::ScaleMatrix(double s, int n) : Matrix(kScaleMatrixKind), factor_(s) {
    setRows(n);
    setCols(n);
}

ScaleMatrix::~ScaleMatrix() = default;

bool ScaleMatrix::isZero() const { return factor_ == 0; }
double ScaleMatrix::at(int i, int j) const { return i == j ? factor_ : 0.0; }
MatrixPtr ScaleMatrix::clone() const { return std::make_shared<ScaleMatrix>(factor_, rows); }

MatrixPtr ScaleMatrix::vectorize(bool) const {
    // Called for its check alone: the last position is rows * rows - 1, so a passing count lets
    // the casts below fit in int.
    rowCountOrRaise(elementCount(rows, rows));
    std::vector<int> r(static_cast<std::size_t>(rows)), c(static_cast<std::size_t>(rows), 0);
    std::vector<double> v(static_cast<std::size_t>(rows), factor_);
    // Consecutive diagonal elements lie rows + 1 apart in the stacked vector, in row or column
    // order alike. For 3 rows the positions are 0, 4 and 8.
    for (int i = 0; i < rows; ++i) r[i] = static_cast<int>(std::int64_t(i) * (rows + 1));
    return std::make_shared<sparse::COO<double>>(r, c, v);
}

void ScaleMatrix::appendTriplets(std::vector<int>& r, std::vector<int>& c, std::vector<double>& v) const {
    for (int i = 0; i < rows; ++i) {
        r.push_back(i);
        c.push_back(i);
        v.push_back(factor_);
    }
}

void ScaleMatrix::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                        std::vector<double>& values, int) const {
    colStarts.clear();
    rowIndices.clear();
    values.clear();
    // A zero factor stores nothing but still needs cols + 1 pointers, all 0. appendTriplets, in
    // contrast, writes the zeros out.
    if (factor_ == 0) {
        colStarts.assign(static_cast<std::size_t>(cols) + 1, 0);
        return;
    }
    colStarts.push_back(0);
    for (int i = 0; i < rows; ++i) {
        rowIndices.push_back(i);
        values.push_back(factor_);
        colStarts.push_back(static_cast<int>(values.size()));
    }
}

void ScaleMatrix::growRows(int m) {
    if (m <= rows) return;
    setRows(m);
    setCols(m);
}

void ScaleMatrix::growCols(int m) { growRows(m); }
void ScaleMatrix::scale(double x) { factor_ = x * factor_; }
bool ScaleMatrix::isInvertible() const { return factor_ != 0; }
std::int64_t ScaleMatrix::nnz() const { return factor_ != 0 ? rows : 0; }
bool ScaleMatrix::atMostOneNonzeroPerRow() const { return true; }
int ScaleMatrix::rowNnz(int) const { return factor_ != 0 ? 1 : 0; }
int ScaleMatrix::colNnz(int) const { return factor_ != 0 ? 1 : 0; }

void ScaleMatrix::addToDense(double a, double b, DenseData& B) const {
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
    // Stepping by B.ld + 1 moves one column right and one row down. With a leading dimension of 4
    // the offsets are 0, 5, 10.
    for (int i = 0; i < rows; ++i) addDenseElement(B, std::int64_t(i) * (B.ld + 1), a * factor_);
}

void ScaleMatrix::axpyCol(int j, double a, double b, double* y) const {
    // The whole vector is scaled first; adding the factor before that would multiply it by b as
    // well.
    scaleVector(y, rows, b);
    y[j] += a * factor_;
}

void ScaleMatrix::axpyRow(int i, double a, double b, double* y) const {
    scaleVector(y, cols, b);
    y[i] += a * factor_;
}

void ScaleMatrix::multiplyFloat(const float* x, float a, float b, float* y, bool) const {
    scaledCopy(rows, factor_, x, a, b, y);
}
void ScaleMatrix::multiplyDouble(const double* x, double a, double b, double* y, bool) const {
    scaledCopy(rows, factor_, x, a, b, y);
}
void ScaleMatrix::multiplyTransFloat(const float* x, float a, float b, float* y, bool) const {
    scaledCopy(rows, factor_, x, a, b, y);
}
void ScaleMatrix::multiplyTransDouble(const double* x, double a, double b, double* y, bool) const {
    scaledCopy(rows, factor_, x, a, b, y);
}

MatrixPtr ScaleMatrix::gramAtA(int) const { return std::make_shared<ScaleMatrix>(factor_ * factor_, rows); }
MatrixPtr ScaleMatrix::gramAAt(int) const { return std::make_shared<ScaleMatrix>(factor_ * factor_, rows); }

std::ostream& ScaleMatrix::dump(std::ostream& os, const kp::DumpOptions*) const {
    os << factor_;
    if (rows == 1 && cols == 1) return os;
    os << '@';
    return print(os);
}

// The column is i even when the factor is 0, so the row structure does not depend on the value.
RowEntry ScaleMatrix::rowEntry(int i) const { return RowEntry{i, factor_}; }

}  // namespace trelm
