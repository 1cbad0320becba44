/*
 * Reads, rewrites and builds compressed-column matrices in float or double. The reading half walks
 * entries colPtr_[j] up to colPtr_[j + 1] - 1 of each column through raw pointers, and several
 * methods rely on the rows ascending there. The owning half edits its three vectors and then calls
 * syncArrays, which derives the shape from them and points the raw pointers at them again. A
 * vector changed without that call leaves the reading half on an old shape or on released storage.
 * Element updates are computed in double and rounded back to T, except that float matrices
 * multiply float vectors in single precision.
 */
#include "matrices/CSC.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "matrices/DenseData.h"
#include "matrices/ElementSearch.h"
#include "matrices/MatrixSizes.h"
#include "matrices/SparseEntry.h"
#include "runtime/Exception.h"

namespace trelm::sparse {

namespace {

template <class T>
T rounded(double v) {
    // For float this is the one rounding of a result formed in double; for double it changes
    // nothing.
    return static_cast<T>(v);
}

// The b-step of the products: with yReady the caller's y stands as it is.
template <class V>
void scaleTarget(V* y, int n, V b, bool yReady) {
    if (yReady) return;
    // Zero is a fill, not a multiplication, so a NaN, an infinity or an unset value in y does not
    // survive b == 0.
    if (b == 0)
        std::fill(y, y + n, V(0));
    else if (b != 1)
        for (int k = 0; k < n; ++k) y[k] *= b;
}

// Float vectors with a float matrix stay in single precision; every other
// pairing forms the update in double and rounds once into y.
template <class T, class V>
using Work = std::conditional_t<std::is_same_v<T, float> && std::is_same_v<V, float>, float, double>;

// Adds a * A * x to y by scattering: entry (r, j) adds a * value * x[j] to y[r]. The sum is
// rounded to V after each entry, so the order of the walk affects the last bits.
template <class T, class V>
void addProduct(int cols, const int* cp, const int* ri, const T* val, const V* x, V a, V* y) {
    using W = Work<T, V>;
    const W aw = static_cast<W>(a);
    for (int j = 0; j < cols; ++j) {
        const W xj = static_cast<W>(x[j]);
        for (int k = cp[j]; k < cp[j + 1]; ++k) {
            V& yr = y[ri[k]];
            yr = static_cast<V>(static_cast<W>(yr) + aw * static_cast<W>(val[k]) * xj);
        }
    }
}

// The transposed product gathers instead of scattering: y[j] collects the dot product of column j
// with x, so each column writes one element. The running sum has y's type and starts from y[j],
// which must already carry the b-step.
template <class T, class V>
void addTransProduct(int cols, const int* cp, const int* ri, const T* val, const V* x, V a, V* y) {
    using W = Work<T, V>;
    const W aw = static_cast<W>(a);
    for (int j = 0; j < cols; ++j) {
        V s = y[j];
        for (int k = cp[j]; k < cp[j + 1]; ++k)
            s = static_cast<V>(static_cast<W>(s) + aw * static_cast<W>(val[k]) * static_cast<W>(x[ri[k]]));
        y[j] = s;
    }
}

}  // namespace

CSCData::CSCData(int kind) : Matrix(kind) {}
CSCData::~CSCData() = default;

// ------------------------------------------------------------------ CSC<T>

template <class T>
CSC<T>::CSC(int kind) : CSCData(kind) {}

template <class T>
CSC<T>::~CSC() = default;

template <class T>
double CSC<T>::at(int i, int j) const {
    countElementSearch();
    // The rows of a column ascend (isDimConsistent): a binary search, so
    // that reading every element of a long column stays n log n.
    const int* first = rowIdx_ + colPtr_[j];
    // lower_bound gives the first row not below i, which may be the column's end, so the end is
    // tested before the row is read. A missing position and a stored zero both read as 0.
    const int* last = rowIdx_ + colPtr_[j + 1];
    const int* k = std::lower_bound(first, last, i);
    return k != last && *k == i ? static_cast<double>(values_[static_cast<std::size_t>(k - rowIdx_)]) : 0.0;
}

template <class T>
bool CSC<T>::isDimConsistent() const {
    const int* cp = colPtr();
    const int* ri = rowIdx();
    if (cp == nullptr || cp[0] != 0) return false;
    for (int j = 0; j < cols; ++j) {
        if (cp[j + 1] < cp[j]) return false;
        for (int k = cp[j] + 1; k < cp[j + 1]; ++k)
            if (ri[k] <= ri[k - 1]) return false;
        // The rows were just found to ascend, so comparing the first with 0 and the last with the
        // row count bounds all those between.
        if (cp[j + 1] > cp[j] && (ri[cp[j]] < 0 || ri[cp[j + 1] - 1] >= rows)) return false;
    }
    return true;
}

template <class T>
MatrixPtr CSC<T>::clone() const {
    return nullptr;
}

template <class T>
MatrixPtr CSC<T>::vectorize(bool columnMajor) const {
    // A single column is already its own vector. The call is virtual, so an owning matrix returns
    // a copy here, while the base clone gives an empty pointer.
    if (cols == 1) return clone();
    const int n = rowCountOrRaise(elementCount(rows, cols));
    std::vector<int> positions;
    std::vector<double> values;
    positions.reserve(static_cast<std::size_t>(colPtr_[cols]));
    values.reserve(static_cast<std::size_t>(colPtr_[cols]));
    for (int j = 0; j < cols; ++j)
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k) {
            const std::int64_t r = rowIdx_[k];
            // Formed in 64 bits before narrowing to int. In a 3 x 2 matrix, entry (0, 1) goes to 0
            // + 1 * 3 = 3 column by column and to 0 * 2 + 1 = 1 row by row.
            positions.push_back(static_cast<int>(columnMajor ? r + std::int64_t(j) * rows
                                                             : r * cols + j));
            values.push_back(static_cast<double>(values_[k]));
        }
    // Row-major positions come out unsorted, and the constructor sorts them. The result is double
    // even for a float matrix, and its length n is held by an explicit 0 when the last position
    // has no entry.
    return std::make_shared<VecCSC<double>>(n, positions, values);
}

template <class T>
void CSC<T>::appendTriplets(std::vector<int>& r, std::vector<int>& c,
                            std::vector<double>& v) const {
    for (int j = 0; j < cols; ++j)
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k) {
            r.push_back(rowIdx_[k]);
            c.push_back(j);
            v.push_back(static_cast<double>(values_[k]));
        }
}

template <class T>
void CSC<T>::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                   std::vector<double>& values, int tag) const {
    colStarts.assign(static_cast<std::size_t>(cols) + 1, 0);
    rowIndices.clear();
    values.clear();
    const bool lower = isLowerTag(tag);
    // Lower wins if a tag should pass both tests; a tag that passes neither keeps the full matrix.
    const bool upper = !lower && isUpperTag(tag);
    for (int j = 0; j < cols; ++j) {
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k) {
            const int r = rowIdx_[k];
            // Rows ascend, so nothing after the first row below the diagonal can belong to the
            // upper triangle. The lower triangle has to skip its leading rows instead: of rows 0,
            // 1, 2 in column 1, upper keeps 0 and 1, lower keeps 1 and 2.
            if (upper && r > j) break;
            if ((lower && r < j) || values_[k] == T(0)) continue;
            rowIndices.push_back(r);
            values.push_back(static_cast<double>(values_[k]));
        }
        // Taken after the zeros and the other triangle are dropped, so the starts fit the filtered
        // lists and not colPtr_.
        colStarts[j + 1] = static_cast<int>(values.size());
    }
}

template <class T>
void CSC<T>::growRows(int) {}

template <class T>
void CSC<T>::growCols(int) {}

// Changes values only. Scaling by 0 leaves the pattern in place, so nnz() stays the same and the
// explicit 0 that records the row count is kept.
template <class T>
void CSC<T>::scale(double s) {
    const int n = colPtr_[cols];
    for (int k = 0; k < n; ++k) values_[k] = rounded<T>(s * static_cast<double>(values_[k]));
}

template <class T>
std::int64_t CSC<T>::nnz() const {
    return colPtr_[cols];
}

template <class T>
bool CSC<T>::atMostOneNonzeroPerRow() const {
    // One small counter per row is enough, because the walk ends as soon as a counter reaches 2.
    // Stored zeros are not counted, so the entry added by growRows does not affect the answer.
    std::vector<std::uint8_t> count(static_cast<std::size_t>(rows), 0);
    for (int j = 0; j < cols; ++j)
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k)
            if (values_[k] != T(0) && ++count[rowIdx_[k]] >= 2) return false;
    return true;
}

template <class T>
int CSC<T>::rowNnz(int i) const {
    // A 1 x 1 matrix with the constant flag answers for any row i with its single element.
    const bool scalar = rows == 1 && cols == 1 && constant;
    int n = 0;
    // One binary search per column, as there is no row index. Stored zeros are left out here,
    // whereas colNnz counts them.
    for (int j = 0; j < cols; ++j) n += (scalar ? at(0, 0) : at(i, j)) != 0.0;
    return n;
}

template <class T>
int CSC<T>::colNnz(int j) const {
    return colPtr_[j + 1] - colPtr_[j];
}

template <class T>
void CSC<T>::addToDense(double a, double b, DenseData& B) const {
    requireDenseCovers(B, *this);
    // Scaling comes first so that b applies to the old content of B and not to the terms added
    // below.
    if (b != 1) B.scale(b);
    for (int j = 0; j < cols; ++j)
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k)
            addDenseElement(B, rowIdx_[k] + std::int64_t(j) * B.ld, a * static_cast<double>(values_[k]));
}

template <class T>
void CSC<T>::axpyCol(int j, double a, double b, double* y) const {
    // y has one element per row and is scaled in full, including the rows where column j has no
    // entry.
    if (b != 0)
        for (int k = 0; k < rows; ++k) y[k] *= b;
    else
        std::fill(y, y + rows, 0.0);
    for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k) y[rowIdx_[k]] += a * static_cast<double>(values_[k]);
}

// Rows are not indexed, so reading one row visits every stored entry. y has one element per
// column.
template <class T>
void CSC<T>::axpyRow(int i, double a, double b, double* y) const {
    if (b != 0)
        for (int k = 0; k < cols; ++k) y[k] *= b;
    else
        std::fill(y, y + cols, 0.0);
    for (int j = 0; j < cols; ++j)
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k)
            if (rowIdx_[k] == i) y[j] += a * static_cast<double>(values_[k]);
}

template <class T>
void CSC<T>::multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const {
    scaleTarget(y, rows, b, yReady);
    // With a == 0 neither x nor the values are read, so a NaN in them does not reach y; only the
    // b-step takes effect.
    if (a != 0) addProduct(cols, colPtr_, rowIdx_, values_, x, a, y);
}

template <class T>
void CSC<T>::multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const {
    scaleTarget(y, rows, b, yReady);
    if (a != 0) addProduct(cols, colPtr_, rowIdx_, values_, x, a, y);
}

template <class T>
void CSC<T>::multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const {
    scaleTarget(y, cols, b, yReady);
    if (a != 0) addTransProduct(cols, colPtr_, rowIdx_, values_, x, a, y);
}

template <class T>
void CSC<T>::multiplyTransDouble(const double* x, double a, double b, double* y, bool yReady) const {
    scaleTarget(y, cols, b, yReady);
    if (a != 0) addTransProduct(cols, colPtr_, rowIdx_, values_, x, a, y);
}

// The factor s * v[row] is formed first and the result rounded to T once at the end. v is indexed
// by stored row, explicit zeros included.
template <class T>
void CSC<T>::scaleRows(double s, const double* v) {
    const int n = colPtr_[cols];
    for (int k = 0; k < n; ++k)
        values_[k] = rounded<T>((s * v[rowIdx_[k]]) * static_cast<double>(values_[k]));
}

template <class T>
void CSC<T>::scaleCols(double s, const double* v) {
    for (int j = 0; j < cols; ++j) {
        const double f = s * v[j];
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k)
            values_[k] = rounded<T>(f * static_cast<double>(values_[k]));
    }
}

template <class T>
bool CSC<T>::isDouble() const {
    return std::is_same_v<T, double>;
}

// The cast changes the type of the pointer, not the data, so the result may be read as float only
// when isDouble() is false; doubleValues is the counterpart.
template <class T>
float* CSC<T>::floatValues() const {
    return reinterpret_cast<float*>(values_);
}

template <class T>
double* CSC<T>::doubleValues() const {
    return reinterpret_cast<double*>(values_);
}

template <class T>
bool CSC<T>::isWellFormed() const {
    if (colPtr_ == nullptr || colPtr_[0] != 0) return false;
    for (int j = 0; j < cols; ++j) {
        if (colPtr_[j + 1] < colPtr_[j]) return false;
        for (int k = colPtr_[j]; k < colPtr_[j + 1]; ++k) {
            if (rowIdx_[k] < 0) return false;
            if (k > colPtr_[j] && rowIdx_[k] <= rowIdx_[k - 1]) return false;
        }
    }
    return true;
}

// --------------------------------------------------------------- VecCSC<T>

template <class T>
VecCSC<T>::VecCSC() : CSC<T>(kCSCKind) {}

// The base copy takes over the other matrix's raw pointers, which still point into its vectors.
// They must be moved to the copied vectors, or the two matrices would share storage.
template <class T>
VecCSC<T>::VecCSC(const VecCSC& other)
    : CSC<T>(other), colPtrVec(other.colPtrVec), rowIdxVec(other.rowIdxVec), valueVec(other.valueVec) {
    // syncArrays raises on empty column pointers, so this state is handled apart.
    if (colPtrVec.empty()) {  // a copy of the not yet filled default state
        this->colPtr_ = this->rowIdx_ = nullptr;
        this->values_ = nullptr;
        return;
    }
    syncArrays();
}

template <class T>
VecCSC<T>::VecCSC(const std::vector<int>& rowIndices, const std::vector<int>& colIndices,
                  const std::vector<double>& values)
    : CSC<T>(kCSCKind) {
    setFromTriplets(rowIndices, colIndices, values);
}

template <class T>
VecCSC<T>::VecCSC(int n, const std::vector<int>& rowIndices, const std::vector<double>& values)
    : CSC<T>(kCSCKind) {
    // All entries go to column 0, then the length is fixed. With rows 1 and 3 and n = 5 the
    // triplets give 4 rows, and growRows stores an explicit 0 at row 4. An n below the largest row
    // + 1 does not shorten the column.
    setFromTriplets(rowIndices, std::vector<int>(rowIndices.size(), 0), values);
    growRows(n);
}

template <class T>
VecCSC<T>::~VecCSC() = default;

template <class T>
MatrixPtr VecCSC<T>::clone() const {
    return std::make_shared<VecCSC<T>>(*this);
}

// Must follow every change to the vectors, since growing them can move their storage. The row
// count comes from the largest row in any column, so it can also shrink when the content is
// replaced.
template <class T>
void VecCSC<T>::syncArrays() {
    if (colPtrVec.empty())
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 84, "a sparse matrix without column pointers");
    // No stored entry: a zero matrix that keeps its row count.
    if (!rowIdxVec.empty()) this->setRows(*std::max_element(rowIdxVec.begin(), rowIdxVec.end()) + 1);
    const std::size_t colCount = colPtrVec.size() - 1;
    if (colCount > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 91,
                   "a sparse matrix of more columns than an int holds");
    this->setCols(static_cast<int>(colCount));
    this->colPtr_ = colPtrVec.data();
    this->rowIdx_ = rowIdxVec.data();
    this->values_ = valueVec.data();
}

// Sorting brings equal positions together, and one pass then writes the columns. Rows 2, 0, 2, all
// in column 1, with values 3, 5, 1 sort to (0, 5), (2, 1), (2, 3) and give column pointers 0, 0,
// 2, rows 0, 2 and values 5, 4. The column and value lists must be at least as long as the row
// list.
template <class T>
void VecCSC<T>::setFromTriplets(const std::vector<int>& rowIndices, const std::vector<int>& colIndices,
                                const std::vector<double>& values) {
    const int n = rowCountOrRaise(static_cast<std::int64_t>(rowIndices.size()));
    std::vector<SparseEntry> entries(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) entries[k] = SparseEntry{values[k], rowIndices[k], colIndices[k]};
    sortSparseEntries(entries);
    colPtrVec.assign(1, 0);
    rowIdxVec.clear();
    valueVec.clear();
    rowIdxVec.reserve(entries.size());
    valueVec.reserve(entries.size());
    int c = 0;
    for (const SparseEntry& e : entries) {
        // Opens every column up to the entry's own, empty ones included. The repeat test belongs
        // to the other branch, because an equal row at the end of the previous column is a
        // different position.
        if (c < e.major) {
            for (; c < e.major; ++c) colPtrVec.push_back(static_cast<int>(rowIdxVec.size()));
        } else if (!rowIdxVec.empty() && rowIdxVec.back() == e.minor) {
            // In float the sum is rounded after each addition. The ascending order of the values
            // makes it independent of the order in which the triplets were given.
            valueVec.back() = rounded<T>(static_cast<double>(valueVec.back()) + e.value);
            continue;
        }
        rowIdxVec.push_back(e.minor);
        valueVec.push_back(rounded<T>(e.value));
    }
    // Closes the last column. An empty list ends with pointers 0, 0, which is one column without
    // entries, so syncArrays does not raise.
    colPtrVec.push_back(static_cast<int>(rowIdxVec.size()));
    syncArrays();
}

// The arrays are taken as given, neither sorted nor checked for order. The row count follows from
// the largest stored row, so a caller that needs more rows calls growRows afterwards.
template <class T>
void VecCSC<T>::setArrays(const std::vector<int>& colPtr, const std::vector<int>& rowIdx,
                          const std::vector<double>& values) {
    colPtrVec = colPtr;
    rowIdxVec = rowIdx;
    valueVec.resize(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) valueVec[k] = rounded<T>(values[k]);
    syncArrays();
}

template <class T>
void VecCSC<T>::setArrays(std::vector<int>&& colPtr, std::vector<int>&& rowIdx, std::vector<double>&& values) {
    colPtrVec = std::move(colPtr);
    rowIdxVec = std::move(rowIdx);
    // A double matrix adopts the value storage itself; a float matrix needs a new vector of
    // rounded values and empties the source.
    if constexpr (std::is_same_v<T, double>) {
        valueVec = std::move(values);
    } else {
        valueVec.resize(values.size());
        for (std::size_t k = 0; k < values.size(); ++k) valueVec[k] = rounded<T>(values[k]);
        values.clear();
    }
    syncArrays();
}

template <class T>
void VecCSC<T>::assignCSC(int r, int c, const int* colPtr, const int* rowIdx, const double* values) {
    const int count = colPtr[c];
    colPtrVec.assign(colPtr, colPtr + c + 1);
    rowIdxVec.assign(rowIdx, rowIdx + count);
    valueVec.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) valueVec[k] = rounded<T>(values[k]);
    syncArrays();
    // The arrays alone show only the largest stored row, so trailing empty rows are recorded after
    // the sync.
    growRows(r);
}

// The new row r - 1 lies beyond every stored row, so appending it to the last column keeps that
// column ascending. Pointers 0, 1, 2 with rows 0, 2 become pointers 0, 1, 3 with rows 0, 2, 4 for
// r = 5. A smaller or equal r changes nothing.
template <class T>
void VecCSC<T>::growRows(int r) {
    if (this->rows >= r) return;
    if (colPtrVec.empty()) colPtrVec.assign(2, 0);
    colPtrVec.back() += 1;
    rowIdxVec.push_back(r - 1);
    valueVec.push_back(T(0));
    this->setRows(r);
    syncArrays();
}

template <class T>
void VecCSC<T>::growCols(int c) {
    if (this->cols >= c) return;
    if (colPtrVec.empty()) colPtrVec.assign(2, 0);
    // Repeating the last pointer adds empty columns: 0, 1, 2 grown to 4 columns becomes 0, 1, 2,
    // 2, 2. A zero stored earlier by growRows is then no longer in the last column, but still
    // holds the row count, as syncArrays looks at all columns.
    colPtrVec.resize(static_cast<std::size_t>(c) + 1, colPtrVec.back());
    syncArrays();
}

template <class T>
bool VecCSC<T>::isWellFormed() const {
    if (colPtrVec.empty()) return rowIdxVec.empty() && valueVec.empty() && this->rows == 0 && this->cols == 0;
    if (colPtrVec[0] != 0 || colPtrVec.size() != static_cast<std::size_t>(this->cols) + 1) return false;
    // The vector sizes are compared before the base check walks the entries, because that walk
    // trusts the last column pointer as the length of the row array.
    if (static_cast<std::size_t>(colPtrVec.back()) != rowIdxVec.size() || rowIdxVec.size() != valueVec.size())
        return false;
    return CSC<T>::isWellFormed();
}

// These serve the extern declarations in the header. The Gram and transpose members have their
// bodies in CSCGram.cpp and are instantiated there one by one.
template class CSC<float>;
template class CSC<double>;
template class VecCSC<float>;
template class VecCSC<double>;

// Two zero pointers describe one column without entries. Unlike a default-constructed matrix,
// whose array pointers are still null, this one can be read at once.
std::shared_ptr<VecCSC<double>> makeEmptyVecCSC() {
    auto m = std::make_shared<VecCSC<double>>();
    m->colPtrVec.assign(2, 0);
    m->syncArrays();
    return m;
}

}  // namespace trelm::sparse
