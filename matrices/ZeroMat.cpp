/*
 * Answers each matrix operation from the shape alone, since no element is stored. In y := a*A*x +
 * b*y the product term vanishes, so the multiplies and axpys ignore a and x and hand y to
 * scaleVector. The length passed is rows for a plain product or a column, cols for a transposed
 * product or a row.
 */
#include "matrices/ZeroMat.h"

#include <algorithm>
#include <ostream>

#include "matrices/DenseData.h"
#include "matrices/MatrixSizes.h"

namespace trelm {

namespace {
template <class V>
void scaleAny(V* y, int n, V b) {
    if (b == 1) return;
    if (b == 0) {
        std::fill(y, y + n, V(0));
        return;
    }
    // A NaN b fails both tests above and so spreads to each element of y.
    for (int k = 0; k < n; ++k) y[k] = b * y[k];
}
}  // namespace

void scaleVector(double* y, int n, double b) { scaleAny(y, n, b); }
void scaleVector(float* y, int n, float b) { scaleAny(y, n, b); }

ZeroMat::ZeroMat(int r, int c) : Matrix(kZeroMatKind) {
    setRows(r);
    setCols(c);
}

ZeroMat::~ZeroMat() = default;

double ZeroMat::at(int, int) const { return 0.0; }
MatrixPtr ZeroMat::clone() const { return std::make_shared<ZeroMat>(*this); }

// Row and column order give the same column of zeros, so the flag is ignored: 3 by 4 becomes 12 by
// 1.
MatrixPtr ZeroMat::vectorize(bool) const {
    return std::make_shared<ZeroMat>(rowCountOrRaise(elementCount(rows, cols)), 1);
}

void ZeroMat::appendTriplets(std::vector<int>&, std::vector<int>&, std::vector<double>&) const {}

void ZeroMat::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                    std::vector<double>& values, int) const {
    // Even without elements the format needs cols + 1 starts: 3 columns give 0, 0, 0, 0.
    colStarts.assign(static_cast<std::size_t>(cols) + 1, 0);
    rowIndices.clear();
    values.clear();
}

// Only grows; a smaller r is ignored, and new rows need no filling.
void ZeroMat::growRows(int r) {
    if (r > rows) setRows(r);
}

void ZeroMat::growCols(int c) {
    if (c > cols) setCols(c);
}

// The factor is dropped, so even an infinite or NaN one leaves zeros.
void ZeroMat::scale(double) {}
std::int64_t ZeroMat::nnz() const { return 0; }
bool ZeroMat::atMostOneNonzeroPerRow() const { return true; }
int ZeroMat::rowNnz(int) const { return 0; }
int ZeroMat::colNnz(int) const { return 0; }

void ZeroMat::addToDense(double, double b, DenseData& B) const {
    // Checked even when b is 1 and B stays as it is.
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
}

void ZeroMat::axpyCol(int, double, double b, double* y) const { scaleVector(y, rows, b); }
void ZeroMat::axpyRow(int, double, double b, double* y) const { scaleVector(y, cols, b); }

void ZeroMat::multiplyFloat(const float*, float, float b, float* y, bool) const {
    scaleVector(y, rows, b);
}
void ZeroMat::multiplyDouble(const double*, double, double b, double* y, bool) const {
    scaleVector(y, rows, b);
}
void ZeroMat::multiplyTransFloat(const float*, float, float b, float* y, bool) const {
    scaleVector(y, cols, b);
}
void ZeroMat::multiplyTransDouble(const double*, double, double b, double* y, bool) const {
    scaleVector(y, cols, b);
}

// A 2 by 5 matrix gives 5 by 5 here and 2 by 2 in gramAAt.
MatrixPtr ZeroMat::gramAtA(int) const { return std::make_shared<ZeroMat>(cols, cols); }
MatrixPtr ZeroMat::gramAAt(int) const { return std::make_shared<ZeroMat>(rows, rows); }

std::ostream& ZeroMat::dump(std::ostream& os, const kp::DumpOptions*) const {
    return os << "zero(" << rows << ',' << cols << ')';
}

std::shared_ptr<ZeroMat> makeZeroMat(int rows, int cols) { return std::make_shared<ZeroMat>(rows, cols); }

}  // namespace trelm
