/*
 * Implements a square matrix held as the vector of its diagonal, so most operations are one loop
 * over that vector. The shape and the vector's length must stay equal: the constructor sets the
 * shape from the length, and growTo changes both together. Triangle tags and transposition make no
 * difference to a diagonal, so those arguments are ignored and the transposed products share the
 * plain kernel.
 */
#include "matrices/DiagMatrix.h"

#include "matrices/CSC.h"
#include "matrices/DenseData.h"
#include "matrices/MatrixSizes.h"
#include "matrices/VectorUpdate.h"

namespace trelm {

namespace {
template <class V>
void diagonalProduct(const std::vector<double>& d, const V* x, V a, V b, V* y) {
    // a is widened before it meets d, so the float products also form a * d * x in double.
    const double ad = static_cast<double>(a);
    for (std::size_t i = 0; i < d.size(); ++i) y[i] = addScaled(ad * d[i] * static_cast<double>(x[i]), b, y[i]);
}
}  // namespace

DiagMatrix::DiagMatrix(std::vector<double> diag) : Matrix(kDiagKind), diag_(std::move(diag)) {
    // The size is read from the member because the parameter has been moved from.
    const int n = rowCountOrRaise(static_cast<std::int64_t>(diag_.size()));
    setRows(n);
    setCols(n);
}

DiagMatrix::~DiagMatrix() = default;

double DiagMatrix::at(int i, int j) const { return i == j ? diag_[i] : 0.0; }
MatrixPtr DiagMatrix::clone() const { return std::make_shared<DiagMatrix>(diag_); }

// Element (i, i) goes to i * rows + i in row-major and column-major order alike, so the flag is
// not needed. For rows = 3 the positions are 0, 4 and 8 of a 9-element column.
MatrixPtr DiagMatrix::vectorize(bool) const {
    const int n2 = rowCountOrRaise(elementCount(rows, rows));
    std::vector<int> r(static_cast<std::size_t>(rows));
    // The product is taken in 64 bits; the largest position is n2 - 1, which fits an int because
    // n2 does.
    for (int i = 0; i < rows; ++i) r[i] = static_cast<int>(std::int64_t(i) * (rows + 1));
    return std::make_shared<sparse::VecCSC<double>>(n2, r, diag_);
}

void DiagMatrix::appendTriplets(std::vector<int>& r, std::vector<int>& c, std::vector<double>& v) const {
    for (int i = 0; i < rows; ++i) {
        r.push_back(i);
        c.push_back(i);
        v.push_back(diag_[i]);
    }
}

// Each column holds exactly one entry, which lies in both triangles, so the tag changes nothing.
// Diagonal (5, 0, 7) gives starts 0, 1, 2, 3 and keeps the zero as a value.
void DiagMatrix::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                       std::vector<double>& values, int) const {
    colStarts.resize(static_cast<std::size_t>(cols) + 1);
    rowIndices.resize(static_cast<std::size_t>(cols));
    values.resize(static_cast<std::size_t>(cols));
    colStarts[0] = 0;
    for (int i = 0; i < rows; ++i) {
        rowIndices[i] = i;
        values[i] = diag_[i];
        colStarts[i + 1] = i + 1;
    }
}

// The matrix stays square: growRows(5) on a 3 x 3 matrix also makes 5 columns. The added zeros
// make isInvertible false.
void DiagMatrix::growTo(int m) {
    if (m <= rows) return;
    diag_.resize(static_cast<std::size_t>(m), 0.0);
    setRows(m);
    setCols(m);
}

void DiagMatrix::growRows(int m) { growTo(m); }
void DiagMatrix::growCols(int m) { growTo(m); }

void DiagMatrix::scale(double x) {
    for (double& d : diag_) d = x * d;
}

// The test is for exact zero, so a tiny or NaN element does not make the matrix singular here.
bool DiagMatrix::isInvertible() const {
    for (double d : diag_)
        if (d == 0) return false;
    return true;
}

std::int64_t DiagMatrix::nnz() const { return rows; }
bool DiagMatrix::atMostOneNonzeroPerRow() const { return true; }
// These two count by value while nnz counts stored entries: for diagonal (5, 0, 7) nnz is 3 but
// rowNnz(1) is 0.
int DiagMatrix::rowNnz(int i) const { return diag_[i] != 0 ? 1 : 0; }
int DiagMatrix::colNnz(int j) const { return diag_[j] != 0 ? 1 : 0; }

void DiagMatrix::addToDense(double a, double b, DenseData& B) const {
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
    // Stepping by ld + 1 goes one column right and one row down: with ld = 4, element (2, 2) is at
    // 10.
    for (int i = 0; i < rows; ++i) addDenseElement(B, std::int64_t(i) * (B.ld + 1), a * diag_[i]);
}

void DiagMatrix::axpyCol(int j, double a, double b, double* y) const {
    // The whole of y is scaled before the addition; the other order would multiply the new term by
    // b as well.
    scaleVector(y, rows, b);
    y[j] += a * diag_[j];
}

void DiagMatrix::axpyRow(int i, double a, double b, double* y) const {
    scaleVector(y, cols, b);
    y[i] += a * diag_[i];
}

void DiagMatrix::multiplyFloat(const float* x, float a, float b, float* y, bool) const {
    diagonalProduct(diag_, x, a, b, y);
}
void DiagMatrix::multiplyDouble(const double* x, double a, double b, double* y, bool) const {
    diagonalProduct(diag_, x, a, b, y);
}
void DiagMatrix::multiplyTransFloat(const float* x, float a, float b, float* y, bool) const {
    diagonalProduct(diag_, x, a, b, y);
}
void DiagMatrix::multiplyTransDouble(const double* x, double a, double b, double* y, bool) const {
    diagonalProduct(diag_, x, a, b, y);
}

MatrixPtr DiagMatrix::gramAtA(int) const {
    std::vector<double> sq(diag_.size());
    for (std::size_t i = 0; i < diag_.size(); ++i) sq[i] = diag_[i] * diag_[i];
    return std::make_shared<DiagMatrix>(std::move(sq));
}

// A diagonal matrix equals its transpose, so both Gram products are the same squares.
MatrixPtr DiagMatrix::gramAAt(int tag) const { return gramAtA(tag); }

RowEntry DiagMatrix::rowEntry(int i) const { return RowEntry{i, diag_[i]}; }

std::shared_ptr<DiagMatrix> makeDiagMatrix(const std::vector<double>& diag) {
    return std::make_shared<DiagMatrix>(diag);
}

}  // namespace trelm
