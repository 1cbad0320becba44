/*
 * Implements a column whose rows all share one stored double, so element reads, counts, exports
 * and products are computed from value_ and rows with no array behind them. The four multiply
 * slots funnel into two templates: columnProduct spreads one product over all rows, and sumProduct
 * folds x into a single result. Growing or scaling changes only the row count or the value, and
 * clones are plain copies of the object.
 */
#include "matrices/ConsVec.h"

#include <ostream>

#include "matrices/DenseData.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/VectorUpdate.h"

namespace trelm {

namespace {
// The matrix has one column, so x is read only at x[0] and each row receives the same addend. That
// product is formed once in double, even for float vectors: a = 2, v = 3, x[0] = 4 gives p = 24
// for every row.
template <class V>
void columnProduct(int n, double v, const V* x, V a, V b, V* y) {
    const double p = static_cast<double>(a) * v * static_cast<double>(x[0]);
    for (int i = 0; i < n; ++i) y[i] = addScaled(p, b, y[i]);
}

// y[0] := b y[0], then a v x[i] added in order, rounded after every addition.
template <class V>
void sumProduct(int n, double v, const V* x, V a, V b, V* y) {
    V s = b == 0 ? V(0) : b * y[0];
    const double av = static_cast<double>(a) * v;
    // Summing x first and multiplying once would be shorter but could change the low bits of the
    // result.
    for (int i = 0; i < n; ++i) s = static_cast<V>(av * static_cast<double>(x[i]) + static_cast<double>(s));
    y[0] = s;
}
}  // namespace

ConsVec::ConsVec(double value, int r) : Matrix(kConsVecKind), value_(value) {
    setRows(r);
    cols = 1;
}

ConsVec::~ConsVec() = default;

double ConsVec::at(int, int) const { return value_; }
MatrixPtr ConsVec::clone() const { return makeConsVecCopy(*this); }
// The flag is ignored because a single column has the same element order either way.
MatrixPtr ConsVec::vectorize(bool) const { return makeConsVecCopy(*this); }

// Appends to the vectors without clearing them. Entries are emitted even when value_ is 0, which
// agrees with nnz() and colNnz().
void ConsVec::appendTriplets(std::vector<int>& r, std::vector<int>& c, std::vector<double>& v) const {
    for (int i = 0; i < rows; ++i) {
        r.push_back(i);
        c.push_back(0);
        v.push_back(value_);
    }
}

void ConsVec::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                    std::vector<double>& values, int tag) const {
    // With 4 rows, an upper tag gives colStarts {0, 1} and other tags give {0, 4}, since the lower
    // triangle of column 0 is the whole column.
    const int n = isUpperTag(tag) ? 1 : rows;
    colStarts.assign({0, n});
    rowIndices.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rowIndices[i] = i;
    values.assign(static_cast<std::size_t>(n), value_);
}

void ConsVec::growRows(int m) {
    // A request for fewer or equal rows is ignored; added rows need no data because they read
    // value_ too.
    if (m > rows) setRows(m);
}

void ConsVec::growCols(int) {}
void ConsVec::scale(double x) { value_ = x * value_; }
bool ConsVec::isInvertible() const { return rows == 1 && value_ != 0; }
std::int64_t ConsVec::nnz() const { return rows; }
bool ConsVec::atMostOneNonzeroPerRow() const { return true; }
int ConsVec::rowNnz(int) const { return 1; }
int ConsVec::colNnz(int) const { return rows; }

void ConsVec::addToDense(double a, double b, DenseData& B) const {
    // The check precedes the scaling, so B is untouched if it raises.
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
    for (int i = 0; i < rows; ++i) addDenseElement(B, i, a * value_);
}

void ConsVec::axpyCol(int, double a, double b, double* y) const {
    for (int i = 0; i < rows; ++i) y[i] = b != 0 ? b * y[i] + a * value_ : a * value_;
}

void ConsVec::axpyRow(int, double a, double b, double* y) const { y[0] = a * value_ + b * y[0]; }

void ConsVec::multiplyFloat(const float* x, float a, float b, float* y, bool) const {
    columnProduct(rows, value_, x, a, b, y);
}
void ConsVec::multiplyDouble(const double* x, double a, double b, double* y, bool) const {
    columnProduct(rows, value_, x, a, b, y);
}
void ConsVec::multiplyTransFloat(const float* x, float a, float b, float* y, bool) const {
    sumProduct(rows, value_, x, a, b, y);
}
void ConsVec::multiplyTransDouble(const double* x, double a, double b, double* y, bool) const {
    sumProduct(rows, value_, x, a, b, y);
}

// With value 2 and 3 rows, A^T A is the single number 4 * 3 = 12, while A A^T is 3 by 3 with 4 in
// every place.
MatrixPtr ConsVec::gramAtA(int) const { return std::make_shared<ScaleMatrix>(value_ * value_ * rows, 1); }
MatrixPtr ConsVec::gramAAt(int) const { return std::make_shared<OneValueMatrix>(value_ * value_, rows, rows); }

std::ostream& ConsVec::dump(std::ostream& os, const kp::DumpOptions*) const {
    os << value_;
    if (rows == 1) return os;
    return os << "@[" << rows << '*' << cols << ']';
}

std::shared_ptr<ConsVec> makeConsVec(double value, int rows) { return std::make_shared<ConsVec>(value, rows); }
std::shared_ptr<ConsVec> makeConsVecCopy(const ConsVec& other) { return std::make_shared<ConsVec>(other); }

}  // namespace trelm
