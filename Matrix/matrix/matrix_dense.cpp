#include "Matrix/matrix/matrix_dense.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Matrix/matrix/assert_report.h"
#include "Matrix/matrix/blas_kernels.h"

namespace pogs {

namespace {

bool isRowLetter(char c) { return c == 'r' || c == 'R'; }
bool isColumnLetter(char c) { return c == 'c' || c == 'C'; }

// The signs of the N stored values, one bit each, so that the balancing can
// work on squares in place without a second copy of A.
class SignBits {
public:
    explicit SignBits(std::size_t count)
        : bits(allocateOrReport<unsigned char>((count + 7) / 8, __FILE__, __LINE__, "Equil")) {}
    void set(std::size_t k) { bits[k / 8] = static_cast<unsigned char>(bits[k / 8] | (1u << (k % 8))); }
    bool test(std::size_t k) const { return (bits[k / 8] >> (k % 8)) & 1u; }

private:
    std::unique_ptr<unsigned char[]> bits;
};

}  // namespace

template <class T>
Matrix<T>::~Matrix() = default;

int OpToCblasOp(char op) {
    if (op == 'n' || op == 'N') return CblasNoTrans;
    if (op == 't' || op == 'T') return CblasTrans;
    assertFailed(__FILE__, __LINE__, "OpToCblasOp");
}

template <class T>
MatrixDense<T>::MatrixDense(char order, std::size_t m, std::size_t n, const T* values)
    : rows(m), cols(n), source(std::make_unique<const T*>(values)) {
    if (isRowLetter(order)) {
        columnMajor = false;
    } else if (isColumnLetter(order)) {
        columnMajor = true;
    } else {
        assertFailed(__FILE__, __LINE__, "MatrixDense");
    }
}

template <class T>
MatrixDense<T>::MatrixDense(const MatrixDense& other)
    : rows(other.rows), cols(other.cols), source(std::make_unique<const T*>(*other.source)),
      columnMajor(other.columnMajor) {}

template <class T>
MatrixDense<T>::~MatrixDense() = default;

template <class T>
int MatrixDense<T>::LeadingDim() const {
    return static_cast<int>(std::max<std::size_t>(1, columnMajor ? rows : cols));
}

template <class T>
int MatrixDense<T>::Init() {
    if (initialized) return 1;
    if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / sizeof(T) / cols) return 1;
    const std::size_t count = rows * cols;
    data = allocateOrReport<T>(count, __FILE__, __LINE__, "Init");
    if (count > 0) std::memcpy(data.get(), *source, count * sizeof(T));
    initialized = true;
    return 0;
}

template <class T>
int MatrixDense<T>::Mul(char op, T alpha, const T* x, T beta, T* y) const {
    if (!initialized) return 1;
    const auto trans = static_cast<CBLAS_TRANSPOSE>(OpToCblasOp(op));
    blas::gemv(columnMajor ? CblasColMajor : CblasRowMajor, trans, static_cast<int>(rows), static_cast<int>(cols),
               alpha, data.get(), LeadingDim(), x, beta, y);
    return 0;
}

// Sinkhorn-Knopp on the squared matrix S held in `data`: alternately makes
// the column sums of diag(d) S and the row sums of S diag(e) even.  The
// small additive terms keep every denominator positive, also for a zero row
// or column.
template <class T>
void MatrixDense<T>::balance(T* d, T* e) const {
    const T m = static_cast<T>(rows), n = static_cast<T>(cols);
    std::fill(d, d + rows, T(1));
    std::fill(e, e + cols, T(1));
    const T padE = static_cast<T>(1e-4) * (m + n) / m;
    const T padD = static_cast<T>(1e-4) * (m + n) / n;
    for (int pass = 0; pass < 50; ++pass) {
        Mul('t', T(1), d, T(0), e);
        for (std::size_t j = 0; j < cols; ++j) e[j] = m / (e[j] + padE);
        Mul('n', T(1), e, T(0), d);
        for (std::size_t i = 0; i < rows; ++i) d[i] = n / (d[i] + padD);
    }
}

template <class T>
void MatrixDense<T>::scaleBy(const T* d, const T* e) {
    T* a = data.get();
    if (columnMajor) {
        for (std::size_t j = 0; j < cols; ++j)
            for (std::size_t i = 0; i < rows; ++i) a[i + rows * j] *= d[i] * e[j];
    } else {
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j) a[i * cols + j] *= d[i] * e[j];
    }
}

template <class T>
int MatrixDense<T>::Equil(T* d, T* e) {
    if (!initialized) return 1;
    if (rows == 0 || cols == 0) {
        // Nothing to balance; the side that exists keeps unit scalings.
        std::fill(d, d + rows, T(1));
        std::fill(e, e + cols, T(1));
        return 0;
    }
    const std::size_t count = rows * cols;
    T* a = data.get();
    SignBits negative(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (a[k] < T(0)) negative.set(k);
        a[k] *= a[k];
    }
    balance(d, e);
    for (std::size_t k = 0; k < count; ++k) a[k] = negative.test(k) ? -std::sqrt(a[k]) : std::sqrt(a[k]);
    for (std::size_t i = 0; i < rows; ++i) d[i] = std::sqrt(d[i]);
    for (std::size_t j = 0; j < cols; ++j) e[j] = std::sqrt(e[j]);
    scaleBy(d, e);
    const T nu = blas::nrm2(static_cast<int>(count), a) / std::sqrt(static_cast<T>(std::min(rows, cols)));
    if (nu == T(0)) {
        // A matrix without a non-zero entry has nothing to balance, and the
        // normalisation would divide by zero: it keeps unit scalings (its
        // entries are all zero whatever the scaling).
        std::fill(d, d + rows, T(1));
        std::fill(e, e + cols, T(1));
        return 0;
    }
    blas::scal(static_cast<int>(count), T(1) / nu, a);
    const T root = T(1) / std::sqrt(nu);
    blas::scal(static_cast<int>(rows), root, d);
    blas::scal(static_cast<int>(cols), root, e);
    return 0;
}

template class Matrix<float>;
template class Matrix<double>;
template class MatrixDense<float>;
template class MatrixDense<double>;

}  // namespace pogs
