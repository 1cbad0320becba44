/*
 * Implements column-major matrices in two layers: shared routines that reach elements through a
 * data pointer and leading dimension, and an owning layer that keeps them in a vector.
 * Constructors settle the shape first, then build the storage, then point data at it; both layers
 * must keep describing the same buffer. The four multiply slots meet in multiplyAny, which picks a
 * BLAS call or a double-accumulating loop by comparing precisions. Gram products go through one
 * syrk call that fills a single triangle, mirrored on request. Copying, scaling and triplet export
 * poll a deadline as they go.
 */
#include "matrices/Dense.h"

#include <cblas.h>

#include <algorithm>
#include <type_traits>

#include "matrices/CSC.h"
#include "matrices/MatrixSizes.h"
#include "runtime/BlasThreads.h"
#include "runtime/CallDeadline.h"

namespace trelm {

namespace {

// Rows of column j that the triangle of `tag` selects: [first, last).
struct RowRange {
    int first;
    int last;
};

// For 3 rows and column 1, a lower tag gives [1, 3) and an upper tag [0, 2), both including the
// diagonal. The min calls handle wide matrices: at column 5 the lower range is the empty [3, 3)
// and the upper one the full [0, 3).
RowRange tagRows(int tag, int j, int rows) {
    if (isLowerTag(tag)) return {std::min(j, rows), rows};
    if (isUpperTag(tag)) return {0, std::min(j + 1, rows)};
    return {0, rows};
}

// y := a * op(A) * x + b * y for vectors of the other precision than the
// matrix: the products and sums in double, y rounded once when stored.
template <class T, class V>
void mixedGemv(const Dense<T>& A, bool trans, const V* x, V a, V b, V* y) {
    const int outLen = trans ? A.cols : A.rows;
    // Results gather here rather than in y, so a float y loses no precision between additions, and
    // y keeps its old values until the final loop applies b.
    std::vector<double> acc(static_cast<std::size_t>(outLen), 0.0);
    for (int j = 0; j < A.cols; ++j) {
        const T* col = A.data + static_cast<std::int64_t>(j) * A.ld;
        // Both branches walk A column by column, in storage order. The transposed product finishes
        // one output per column as a dot product; the plain one adds a multiple of each column to
        // all outputs.
        if (trans) {
            double s = 0.0;
            for (int i = 0; i < A.rows; ++i) s += static_cast<double>(col[i]) * static_cast<double>(x[i]);
            acc[j] = s;
        } else {
            const double xj = static_cast<double>(x[j]);
            for (int i = 0; i < A.rows; ++i) acc[i] += static_cast<double>(col[i]) * xj;
        }
    }
    for (int k = 0; k < outLen; ++k) {
        // With b equal to 0 the old y[k] is not read, so an uninitialised or NaN y cannot reach
        // the result.
        const double start = b == 0 ? 0.0 : static_cast<double>(b) * static_cast<double>(y[k]);
        y[k] = static_cast<V>(static_cast<double>(a) * acc[k] + start);
    }
}

void gemv(const Dense<float>& A, bool trans, const float* x, float a, float b, float* y) {
    const int lda = blasDimension(A.ld);
    if (b == 0) std::fill(y, y + (trans ? A.cols : A.rows), 0.0f);
    // The leading 2.0 makes the whole work estimate a double product, so large dimensions do not
    // overflow int.
    blas::BlasScope threads(2.0 * A.rows * A.cols);
    cblas_sgemv(CblasColMajor, trans ? CblasTrans : CblasNoTrans, A.rows, A.cols, a, A.data, lda,
                x, 1, b, y, 1);
}

void gemv(const Dense<double>& A, bool trans, const double* x, double a, double b, double* y) {
    const int lda = blasDimension(A.ld);
    // BLAS does not read y when beta is 0; the fill makes that independent of
    // the BLAS build.
    if (b == 0) std::fill(y, y + (trans ? A.cols : A.rows), 0.0);
    blas::BlasScope threads(2.0 * A.rows * A.cols);
    cblas_dgemv(CblasColMajor, trans ? CblasTrans : CblasNoTrans, A.rows, A.cols, a, A.data, lda,
                x, 1, b, y, 1);
}

template <class T, class V>
void multiplyAny(const Dense<T>& A, bool trans, const V* x, V a, V b, V* y) {
    // The test is made at compile time because gemv has overloads only for matching precisions; a
    // mixed pair would not compile in that branch.
    if constexpr (std::is_same_v<T, V>)
        gemv(A, trans, x, a, b, y);
    else
        mixedGemv(A, trans, x, a, b, y);
}

// Computes A A^T, or A^T A when trans is set, into an n by n C with leading dimension n. Only the
// chosen triangle is written; the other keeps what C held before. Beta is 0, so the old contents
// are not added in.
void syrk(bool trans, bool lower, int n, int k, const float* A, int lda, float* C) {
    blas::BlasScope threads(static_cast<double>(n) * n * k);
    cblas_ssyrk(CblasColMajor, lower ? CblasLower : CblasUpper, trans ? CblasTrans : CblasNoTrans,
                n, k, 1.0f, A, lda, 0.0f, C, n);
}

void syrk(bool trans, bool lower, int n, int k, const double* A, int lda, double* C) {
    blas::BlasScope threads(static_cast<double>(n) * n * k);
    cblas_dsyrk(CblasColMajor, lower ? CblasLower : CblasUpper, trans ? CblasTrans : CblasNoTrans,
                n, k, 1.0, A, lda, 0.0, C, n);
}

// Gram of the stored matrix by one syrk call; trans picks A^T A.
template <class T>
MatrixPtr denseGram(const DenseMat<T>& A, bool trans, int tag) {
    // For a 2 by 3 matrix, A^T A has n = 3 and k = 2, while A A^T has n = 2 and k = 3.
    const int n = trans ? A.cols : A.rows;
    const int k = trans ? A.rows : A.cols;
    // The new matrix starts as zeros, so the triangle syrk does not write stays zero when a
    // one-triangle result is returned.
    auto C = std::make_shared<DenseMat<T>>(n, n);
    const bool lower = isLowerTag(tag);
    syrk(trans, lower, n, k, A.storage.data(), blasDimension(A.ld), C->storage.data());
    if (lower) {
        C->setStructureTag(kLowerGramTag);
        return C;
    }
    C->setStructureTag(kUpperGramTag);
    if (isUpperTag(tag)) return C;
    C->setStructureTag(kGeneralTag);
    T* c = C->storage.data();
    const std::int64_t ldc = n;
    // A general request is computed as an upper triangle and completed here: each element below
    // the diagonal takes its value from the transposed place above it, which makes the result
    // exactly symmetric.
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) c[i + j * ldc] = c[j + i * ldc];
    return C;
}

template <class T>
T rounded(double v) {
    return static_cast<T>(v);
}

}  // namespace

// ---------------------------------------------------------------- Dense<T>

template <class T>
Dense<T>::Dense(int kind, int r, int c) : DenseData(kind) {
    setRows(r);
    setCols(c);
    ld = rows;
}

template <class T>
Dense<T>::~Dense() = default;

template <class T>
double Dense<T>::at(int i, int j) const {
    // The column offset is widened before multiplying, since j * ld can exceed int in a large
    // matrix.
    return static_cast<double>(data[i + static_cast<std::int64_t>(j) * ld]);
}

template <class T>
MatrixPtr Dense<T>::vectorize(bool columnMajor) const {
    // Raising here when the element count does not fit a row count also keeps the int position
    // arithmetic below in range.
    const int n = rowCountOrRaise(elementCount(rows, cols));
    std::vector<int> positions;
    std::vector<double> values;
    // The flag decides both the numbering and the loop order, so positions come out ascending. In
    // a 2 by 3 matrix, element (0, 1) becomes position 2 column-major and position 1 row-major.
    if (columnMajor) {
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i) {
                const double v = at(i, j);
                if (v != 0.0) {
                    positions.push_back(i + j * rows);
                    values.push_back(v);
                }
            }
    } else {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const double v = at(i, j);
                if (v != 0.0) {
                    positions.push_back(i * cols + j);
                    values.push_back(v);
                }
            }
    }
    return std::make_shared<sparse::VecCSC<double>>(n, positions, values);
}

template <class T>
void Dense<T>::appendTriplets(std::vector<int>& r, std::vector<int>& c,
                              std::vector<double>& v) const {
    // The matrix's own tag applies here, so a stored triangle exports only that triangle; toCSC
    // goes by its argument instead.
    const int tag = structureTag();
    for (int j = 0; j < cols; ++j) {
        // A large constant's walk is one of the long single operations of
        // the stages before the iteration: it looks at their deadline.
        kp::pollDeadlineStage();
        const RowRange range = tagRows(tag, j, rows);
        // The column read in place: every element read is data[i + j * ld].
        const T* col = data + static_cast<std::int64_t>(j) * ld;
        for (int i = range.first; i < range.last; ++i) {
            const double x = static_cast<double>(col[i]);
            // Zeros of either sign are dropped, while a NaN compares unequal to 0 and is kept.
            if (x == 0.0) continue;
            r.push_back(i);
            c.push_back(j);
            v.push_back(x);
        }
    }
}

template <class T>
void Dense<T>::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                     std::vector<double>& values, int tag) const {
    colStarts.assign(static_cast<std::size_t>(cols) + 1, 0);
    rowIndices.clear();
    values.clear();
    for (int j = 0; j < cols; ++j) {
        const RowRange range = tagRows(tag, j, rows);
        const T* col = data + static_cast<std::int64_t>(j) * ld;
        for (int i = range.first; i < range.last; ++i) {
            const double x = static_cast<double>(col[i]);
            if (x == 0.0) continue;
            rowIndices.push_back(i);
            values.push_back(x);
        }
        // The running total is both the end of column j and the start of column j + 1, so an empty
        // column repeats the previous value. Column counts 2, 0, 1 give {0, 2, 2, 3}. The total is
        // checked because the starts are int.
        colStarts[j + 1] = rowCountOrRaise(static_cast<std::int64_t>(values.size()));
    }
}

template <class T>
std::int64_t Dense<T>::nnz() const {
    // The columns counted in place, as colNnz counts each.
    std::int64_t n = 0;
    // Every stored element is examined whatever the structure tag, so the count can exceed what a
    // tagged export emits. The sum is 64-bit although one column's count fits an int.
    for (int j = 0; j < cols; ++j) {
        const T* col = data + static_cast<std::int64_t>(j) * ld;
        int c = 0;
        for (int i = 0; i < rows; ++i) c += col[i] != T(0);
        n += c;
    }
    return n;
}

template <class T>
bool Dense<T>::atMostOneNonzeroPerRow() const {
    for (int i = 0; i < rows; ++i) {
        int count = 0;
        // The count advances only on a nonzero, because && skips the increment otherwise; the
        // second one in a row ends the search.
        for (int j = 0; j < cols; ++j)
            if (at(i, j) != 0.0 && ++count >= 2) return false;
    }
    return true;
}

template <class T>
int Dense<T>::rowNnz(int i) const {
    int n = 0;
    for (int j = 0; j < cols; ++j) n += at(i, j) != 0.0;
    return n;
}

template <class T>
int Dense<T>::colNnz(int j) const {
    int n = 0;
    const T* col = data + static_cast<std::int64_t>(j) * ld;
    for (int i = 0; i < rows; ++i) n += col[i] != T(0);
    return n;
}

template <class T>
void Dense<T>::addToDense(double a, double b, DenseData& B) const {
    // Equal shapes need one pass, with scaling and addition done in double before a single store.
    // Each matrix is indexed by its own leading dimension, as the two may differ. When b is 0, B's
    // old elements are not read.
    if (B.rows == rows && B.cols == cols) {
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i) {
                const std::int64_t p = i + j * B.ld;
                const double ax = a * at(i, j);
                setDenseElement(B, p, b != 0 ? ax + b * denseElement(B, p) : ax);
            }
        return;
    }
    // A differently shaped B must cover this matrix. It is scaled first as a whole, because
    // elements outside the overlap need the factor b as well; the loop then adds only where this
    // matrix has elements.
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) addDenseElement(B, i + j * B.ld, a * at(i, j));
}

template <class T>
void Dense<T>::axpyCol(int j, double a, double b, double* y) const {
    // A zero b overwrites y instead of multiplying it, since 0 times a NaN or infinity would leave
    // NaN behind.
    if (b != 0)
        for (int i = 0; i < rows; ++i) y[i] *= b;
    else
        std::fill(y, y + rows, 0.0);
    for (int i = 0; i < rows; ++i) y[i] += a * at(i, j);
}

template <class T>
void Dense<T>::axpyRow(int i, double a, double b, double* y) const {
    if (b != 0)
        for (int j = 0; j < cols; ++j) y[j] *= b;
    else
        std::fill(y, y + cols, 0.0);
    for (int j = 0; j < cols; ++j) y[j] += a * at(i, j);
}

template <class T>
void Dense<T>::multiplyFloat(const float* x, float a, float b, float* y, bool) const {
    multiplyAny(*this, false, x, a, b, y);
}

template <class T>
void Dense<T>::multiplyDouble(const double* x, double a, double b, double* y, bool) const {
    multiplyAny(*this, false, x, a, b, y);
}

template <class T>
void Dense<T>::multiplyTransFloat(const float* x, float a, float b, float* y, bool) const {
    multiplyAny(*this, true, x, a, b, y);
}

template <class T>
void Dense<T>::multiplyTransDouble(const double* x, double a, double b, double* y, bool) const {
    multiplyAny(*this, true, x, a, b, y);
}

template <class T>
void Dense<T>::scaleRows(double s, const double* v) {
    // Row i is multiplied by s * v[i], so v needs one entry per row. The product is formed in
    // double and rounded to T once per element.
    for (int j = 0; j < cols; ++j) {
        T* col = data + static_cast<std::int64_t>(j) * ld;
        for (int i = 0; i < rows; ++i) col[i] = rounded<T>((s * v[i]) * static_cast<double>(col[i]));
    }
}

template <class T>
void Dense<T>::scaleCols(double s, const double* v) {
    for (int j = 0; j < cols; ++j) {
        T* col = data + static_cast<std::int64_t>(j) * ld;
        // The factor is the same for the whole column, so it is computed once; v needs one entry
        // per column.
        const double f = s * v[j];
        for (int i = 0; i < rows; ++i) col[i] = rounded<T>(f * static_cast<double>(col[i]));
    }
}

template <class T>
bool Dense<T>::isDouble() const {
    return std::is_same_v<T, double>;
}

template <class T>
float* Dense<T>::floatData() const {
    // The cast reinterprets the pointer and converts no elements, so the result is meaningful only
    // when isDouble() is false; doubleData() is the counterpart for true.
    return reinterpret_cast<float*>(data);
}

template <class T>
double* Dense<T>::doubleData() const {
    return reinterpret_cast<double*>(data);
}

template <class T>
void Dense<T>::fillFromTriplets(const std::vector<int>& r, const std::vector<int>& c,
                                const std::vector<double>& v) {
    // With no gap between columns the buffer is cleared in one run. Otherwise each column is
    // cleared separately, leaving the elements between rows and ld untouched.
    if (ld == rows) {
        std::fill(data, data + elementCount(rows, cols), T(0));
    } else {
        for (int j = 0; j < cols; ++j) std::fill(data + j * ld, data + j * ld + rows, T(0));
    }
    // The three vectors run in parallel and indices are not checked here, so they must lie inside
    // the matrix. Each addition rounds to T: 1 and then 2 at the same position leave 3.
    for (std::size_t k = 0; k < r.size(); ++k) {
        T& e = data[r[k] + static_cast<std::int64_t>(c[k]) * ld];
        e = rounded<T>(static_cast<double>(e) + v[k]);
    }
}

// ------------------------------------------------------------- DenseMat<T>

template <class T>
DenseMat<T>::DenseMat(int r, int c)
    : Dense<T>(kDenseKind, r, c), storage(denseBufferSize(r, c, sizeof(T)), T(0)) {
    // The base class is constructed before storage exists, so data can be set only in the body.
    // The other constructors follow the same order.
    this->data = storage.data();
}

template <class T>
DenseMat<T>::DenseMat(int r, int c, std::vector<T> elements)
    : Dense<T>(kDenseKind, r, c), storage(std::move(elements)) {
    this->data = storage.data();
}

template <class T>
DenseMat<T>::DenseMat(const kp::MatrixShape& shape, std::vector<T> elements)
    : DenseMat(shape.rows, shape.cols, std::move(elements)) {}

template <class T>
DenseMat<T>::DenseMat(const kp::MatrixShape& shape, double fill)
    : Dense<T>(kDenseKind, shape.rows, shape.cols),
      storage(denseBufferSize(shape.rows, shape.cols, sizeof(T)), static_cast<T>(fill)) {
    this->data = storage.data();
}

// A copy or a scaling of a large matrix (a dense coupling of millions of
// elements) is one of the long single operations of the stages before the
// iteration: it goes in bands of this many elements and looks at their
// deadline between them.
constexpr std::size_t kElementsPerBand = std::size_t{1} << 12;

// Copying the base also copies data, which at that point still refers to the other matrix's
// buffer; the last statement redirects it to the new storage.
template <class T>
DenseMat<T>::DenseMat(const DenseMat& other) : Dense<T>(other) {
    const std::size_t n = other.storage.size();
    // Reserving the full size first keeps the inserts from reallocating and recopying the earlier
    // bands.
    storage.reserve(n);
    // Ten thousand elements go as 4096, 4096 and 1808, with a poll before each band; an empty
    // matrix does not poll at all.
    for (std::size_t first = 0; first < n; first += kElementsPerBand) {
        kp::pollDeadlineStage();
        const std::size_t last = std::min(n, first + kElementsPerBand);
        storage.insert(storage.end(), other.storage.begin() + static_cast<std::ptrdiff_t>(first),
                       other.storage.begin() + static_cast<std::ptrdiff_t>(last));
    }
    this->data = storage.data();
}

// The base part is copied, so the source keeps its shape while its vector is left empty. Its data
// pointer is refreshed to match, but its elements must no longer be read.
template <class T>
DenseMat<T>::DenseMat(DenseMat&& other) noexcept : Dense<T>(other), storage(std::move(other.storage)) {
    this->data = storage.data();
    other.data = other.storage.data();
}

template <class T>
DenseMat<T>::~DenseMat() = default;

template <class T>
double DenseMat<T>::at(int i, int j) const {
    // Indexing by rows instead of ld relies on the two being equal for an owning matrix.
    return static_cast<double>(storage[i + static_cast<std::size_t>(j) * this->rows]);
}

template <class T>
void DenseMat<T>::set(int i, int j, double v) {
    storage[i + static_cast<std::size_t>(j) * this->rows] = static_cast<T>(v);
}

template <class T>
MatrixPtr DenseMat<T>::clone() const {
    return std::make_shared<DenseMat<T>>(*this);
}

template <class T>
void DenseMat<T>::growRows(int) {}

template <class T>
void DenseMat<T>::growCols(int) {}

// Works on the flat vector, since element position does not matter to a uniform factor. Each
// product is taken in double and rounded once to T.
template <class T>
void DenseMat<T>::scale(double s) {
    const std::size_t n = storage.size();
    for (std::size_t first = 0; first < n; first += kElementsPerBand) {
        kp::pollDeadlineStage();
        const std::size_t last = std::min(n, first + kElementsPerBand);
        for (std::size_t k = first; k < last; ++k) storage[k] = rounded<T>(static_cast<double>(storage[k]) * s);
    }
}

template <class T>
MatrixPtr DenseMat<T>::gramAtA(int tag) const {
    return denseGram(*this, true, tag);
}

template <class T>
MatrixPtr DenseMat<T>::gramAAt(int tag) const {
    return denseGram(*this, false, tag);
}

// The template bodies live in this source file and the header declares these instances extern, so
// another element type needs its own line here to link.
template class Dense<float>;
template class Dense<double>;
template class DenseMat<float>;
template class DenseMat<double>;

std::shared_ptr<DenseMat<float>> makeDenseMatFloat(int rows, int cols, std::vector<float> elements) {
    return std::make_shared<DenseMat<float>>(rows, cols, std::move(elements));
}

std::shared_ptr<DenseMat<double>> makeZeroDenseMat(const kp::MatrixShape& shape) {
    return std::make_shared<DenseMat<double>>(shape.rows, shape.cols);
}

}  // namespace trelm
