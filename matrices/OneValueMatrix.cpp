/*
 * Implements a matrix whose elements all equal one stored number, so what is kept is that number
 * and the two dimensions. Products reduce to one sum over the input vector, broadcast to the
 * output by sumBroadcast, and the Gram matrices are again single-value matrices with a computed
 * value. Row and column arguments are ignored throughout, because no position differs from
 * another. The exporting methods write the elements out one by one, a value of 0 included, whereas
 * the counting methods report no nonzeros for 0.
 */
#include "matrices/OneValueMatrix.h"

#include <algorithm>
#include <ostream>

#include "matrices/DenseData.h"
#include "matrices/MatrixSizes.h"
#include "matrices/VectorUpdate.h"

namespace trelm {

namespace {
// s = sum of x in the vector's own precision, index order; then
// y := a v s + b y over the output.
template <class V>
void sumBroadcast(int inLen, int outLen, double v, const V* x, V a, V b, V* y) {
    // The sum is rounded in V, while the product with a and v is formed in double. For a 2 x 3
    // matrix of value 2, x = (1, 2, 3), a = 1 and b = 0, s is 6 and both outputs become 12.
    V s = 0;
    for (int k = 0; k < inLen; ++k) s += x[k];
    const double p = static_cast<double>(a) * v * static_cast<double>(s);
    for (int i = 0; i < outLen; ++i) y[i] = addScaled(p, b, y[i]);
}
}  // namespace

OneValueMatrix::OneValueMatrix(double value, int r, int c) : Matrix(kOneValueKind), value_(value) {
    setRows(r);
    setCols(c);
}

OneValueMatrix::~OneValueMatrix() = default;

double OneValueMatrix::at(int, int) const { return value_; }
MatrixPtr OneValueMatrix::clone() const { return std::make_shared<OneValueMatrix>(value_, rows, cols); }

// The order flag has no effect, since either reading order yields the same constant column. The
// element count is computed first and must pass as a row count.
MatrixPtr OneValueMatrix::vectorize(bool) const {
    return std::make_shared<OneValueMatrix>(value_, rowCountOrRaise(elementCount(rows, cols)), 1);
}

void OneValueMatrix::appendTriplets(std::vector<int>& r, std::vector<int>& c, std::vector<double>& v) const {
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            r.push_back(i);
            c.push_back(j);
            v.push_back(value_);
        }
}

void OneValueMatrix::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                           std::vector<double>& values, int tag) const {
    rowCountOrRaise(elementCount(rows, cols));  // 32-bit column pointers
    colStarts.assign(static_cast<std::size_t>(cols) + 1, 0);
    rowIndices.clear();
    values.clear();
    // Each column is a contiguous run of rows, cut at the diagonal for a triangular tag. A 2 x 3
    // matrix with the lower tag keeps rows 0 and 1, then row 1, then nothing, so colStarts is 0,
    // 2, 3, 3. The min with rows keeps the run inside the matrix for columns beyond the last row.
    for (int k = 0; k < cols; ++k) {
        int first = 0, last = rows;
        if (isLowerTag(tag)) first = std::min(k, rows);
        else if (isUpperTag(tag)) last = std::min(k + 1, rows);
        for (int i = first; i < last; ++i) {
            rowIndices.push_back(i);
            values.push_back(value_);
        }
        colStarts[k + 1] = static_cast<int>(values.size());
    }
}

void OneValueMatrix::growRows(int m) {
    if (m > rows) setRows(m);
}

void OneValueMatrix::growCols(int m) {
    if (m > cols) setCols(m);
}

void OneValueMatrix::scale(double x) { value_ = x * value_; }
// With more than one row the rows are equal, so the rank is at most 1 and no larger square matrix
// can be inverted.
bool OneValueMatrix::isInvertible() const { return value_ != 0 && rows == 1 && cols == 1; }
std::int64_t OneValueMatrix::nnz() const { return value_ != 0 ? elementCount(rows, cols) : 0; }
bool OneValueMatrix::atMostOneNonzeroPerRow() const { return value_ == 0 || cols <= 1; }
int OneValueMatrix::rowNnz(int) const { return value_ != 0 ? cols : 0; }
int OneValueMatrix::colNnz(int) const { return value_ != 0 ? rows : 0; }

void OneValueMatrix::addToDense(double a, double b, DenseData& B) const {
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
    // A float target sees the factor in its own precision.
    const double av = (B.isDouble() ? a : static_cast<double>(static_cast<float>(a))) * value_;
    // The offset is column-major with stride B.ld, widened to 64 bits before multiplying so that a
    // large target does not overflow int.
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) addDenseElement(B, std::int64_t(j) * B.ld + i, av);
}

void OneValueMatrix::axpyCol(int, double a, double b, double* y) const {
    // With b equal to 0 the old y is not read, so a NaN or infinity left in it cannot reach the
    // result.
    for (int i = 0; i < rows; ++i) y[i] = (b != 0 ? b * y[i] : 0.0) + a * value_;
}

void OneValueMatrix::axpyRow(int, double a, double b, double* y) const {
    for (int k = 0; k < cols; ++k) y[k] = (b != 0 ? b * y[k] : 0.0) + a * value_;
}

void OneValueMatrix::multiplyFloat(const float* x, float a, float b, float* y, bool) const {
    sumBroadcast(cols, rows, value_, x, a, b, y);
}
void OneValueMatrix::multiplyDouble(const double* x, double a, double b, double* y, bool) const {
    sumBroadcast(cols, rows, value_, x, a, b, y);
}
void OneValueMatrix::multiplyTransFloat(const float* x, float a, float b, float* y, bool) const {
    sumBroadcast(rows, cols, value_, x, a, b, y);
}
void OneValueMatrix::multiplyTransDouble(const double* x, double a, double b, double* y, bool) const {
    sumBroadcast(rows, cols, value_, x, a, b, y);
}

MatrixPtr OneValueMatrix::gramAtA(int) const {
    // Each element of the product sums rows equal terms v * v. A 3 x 2 matrix of value 2 gives a 2
    // x 2 matrix of value 12.
    return std::make_shared<OneValueMatrix>(value_ * value_ * rows, cols, cols);
}
MatrixPtr OneValueMatrix::gramAAt(int) const {
    return std::make_shared<OneValueMatrix>(value_ * value_ * cols, rows, rows);
}

std::ostream& OneValueMatrix::dump(std::ostream& os, const kp::DumpOptions*) const {
    if (rows == 1 && cols == 1) return os << value_;
    os << "all(" << value_ << ")@";
    return print(os);
}

}  // namespace trelm
