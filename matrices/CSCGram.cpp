// Gram products and transposes of compressed-column matrices, and the direct
// product of two small sparse matrices.
//
// The Gram matrix A^T A holds at (j, i) the dot product of columns j and i,
// summed over the shared rows in ascending row order, starting from 0 in
// double; only nonzero sums are stored.  Rather than trying every column
// pair with a merge walk (n^2 walks, hopeless for wide blocks), each result
// column i is accumulated row by row: for every entry (r, i) of column i, in
// ascending r, every entry (r, j) of row r adds its product to a scatter
// accumulator at j.  Each sum therefore sees the same products in the same
// order as the merge walk, so the stored values are bit-identical, at the
// cost of the products actually present.
#include <algorithm>
#include <limits>
#include <type_traits>

#include "matrices/CSC.h"
#include "matrices/MatrixBuild.h"

namespace trelm::sparse {

namespace {

// Row-wise copy of a CSC pattern: the entries of row r are positions
// rowPtr[r] .. rowPtr[r + 1] - 1, their columns ascending.
template <class T>
struct RowMajor {
    std::vector<int> rowPtr;
    std::vector<int> col;
    std::vector<T> val;
};

template <class T>
RowMajor<T> toRowMajor(int rows, int cols, const int* cp, const int* ri, const T* v) {
    RowMajor<T> m;
    const int n = cp[cols];
    m.rowPtr.assign(static_cast<std::size_t>(rows) + 1, 0);
    for (int k = 0; k < n; ++k) ++m.rowPtr[ri[k] + 1];
    for (int r = 0; r < rows; ++r) m.rowPtr[r + 1] += m.rowPtr[r];
    m.col.resize(static_cast<std::size_t>(n));
    m.val.resize(static_cast<std::size_t>(n));
    std::vector<int> next(m.rowPtr.begin(), m.rowPtr.end() - 1);
    for (int j = 0; j < cols; ++j)
        for (int k = cp[j]; k < cp[j + 1]; ++k) {
            const int p = next[ri[k]]++;
            m.col[p] = j;
            m.val[p] = v[k];
        }
    return m;
}

// The sparse accumulator of one result column.
struct Accumulator {
    explicit Accumulator(int n) : sum(static_cast<std::size_t>(n), 0.0), seen(static_cast<std::size_t>(n), 0) {}
    void add(int j, double p) {
        if (!seen[j]) {
            seen[j] = 1;
            touched.push_back(j);
        }
        sum[j] += p;
    }
    // Appends the touched rows in ascending order with nonzero sums, clears.
    template <class T>
    void flush(int first, int last, std::vector<int>& R, std::vector<T>& V) {
        auto emit = [&](int j) {
            if (sum[j] != 0.0) {
                R.push_back(j);
                V.push_back(static_cast<T>(sum[j]));
            }
            sum[j] = 0.0;
            seen[j] = 0;
        };
        // A crowded column is cheaper to scan than to sort.
        if (touched.size() * 8 > static_cast<std::size_t>(last - first)) {
            for (int j = first; j < last; ++j)
                if (seen[j]) emit(j);
        } else {
            std::sort(touched.begin(), touched.end());
            for (int j : touched) emit(j);
        }
        touched.clear();
    }
    std::vector<double> sum;
    std::vector<char> seen;
    std::vector<int> touched;
};

// After the first columns, room for the whole result as they predict it
// (bounded by the full pattern), so that wide Gram results are not copied
// again and again while they grow.
constexpr int kSampleColumns = 15;

template <class T>
void reserveByExtrapolation(std::vector<int>& R, std::vector<T>& V, int done, int n, bool triangle) {
    const double perColumn = static_cast<double>(R.size()) / done;
    const double full = triangle ? 0.5 * n * (n + 1.0) : static_cast<double>(n) * n;
    const double want = std::min(full, perColumn * n * 1.05);
    if (want > static_cast<double>(std::numeric_limits<int>::max())) return;
    R.reserve(static_cast<std::size_t>(want));
    V.reserve(static_cast<std::size_t>(want));
}

template <class T>
std::unique_ptr<VecCSC<T>> gramOfArrays(int rows, int cols, const int* cp, const int* ri, const T* v,
                                        int tag) {
    const RowMajor<T> byRow = toRowMajor(rows, cols, cp, ri, v);
    const bool lower = isLowerTag(tag);
    const bool upper = !lower && isUpperTag(tag);
    auto G = std::make_unique<VecCSC<T>>();
    std::vector<int>& P = G->colPtrVec;
    std::vector<int>& R = G->rowIdxVec;
    std::vector<T>& V = G->valueVec;
    P.assign(1, 0);
    Accumulator acc(cols);
    for (int i = 0; i < cols; ++i) {
        const int first = lower ? i : 0;
        const int last = upper ? i + 1 : cols;
        for (int k = cp[i]; k < cp[i + 1]; ++k) {
            const int r = ri[k];
            const T vi = v[k];
            const int* c0 = byRow.col.data() + byRow.rowPtr[r];
            const int* c1 = byRow.col.data() + byRow.rowPtr[r + 1];
            const int* c = lower ? std::lower_bound(c0, c1, first) : c0;
            for (; c != c1 && *c < last; ++c) {
                // The product in the element type, the sum in double.
                const T p = byRow.val[c - byRow.col.data()] * vi;
                acc.add(*c, static_cast<double>(p));
            }
        }
        acc.flush(first, last, R, V);
        P.push_back(static_cast<int>(R.size()));
        if (i == kSampleColumns) reserveByExtrapolation(R, V, i + 1, cols, lower || upper);
    }
    G->syncArrays();
    G->growRows(cols);
    return G;
}

// The three lists of every stored entry with row and column exchanged.
template <class T>
void transposedLists(int cols, const int* cp, const int* ri, const T* v, std::vector<int>& r,
                     std::vector<int>& c, std::vector<double>& x) {
    const int n = cp[cols];
    r.reserve(static_cast<std::size_t>(n));
    c.reserve(static_cast<std::size_t>(n));
    x.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < cols; ++j)
        for (int k = cp[j]; k < cp[j + 1]; ++k) {
            r.push_back(j);
            c.push_back(ri[k]);
            x.push_back(static_cast<double>(v[k]));
        }
}

}  // namespace

template <class T>
MatrixPtr CSC<T>::gramAtA(int tag) const {
    return gramOfArrays(rows, cols, colPtr_, rowIdx_, values_, tag);
}

template <class T>
MatrixPtr CSC<T>::gramAAt(int tag) const {
    std::shared_ptr<VecCSC<T>> t = transposed();
    t->growCols(rows);
    return t->gramAtA(tag);
}

template <class T>
std::shared_ptr<VecCSC<T>> CSC<T>::transposed() const {
    std::vector<int> r, c;
    std::vector<double> x;
    transposedLists(cols, colPtr_, rowIdx_, values_, r, c, x);
    auto t = std::make_shared<VecCSC<T>>();
    t->setFromTriplets(r, c, x);
    return t;
}

template <class T>
std::unique_ptr<VecCSC<T>> VecCSC<T>::computeGram(int tag) const {
    return gramOfArrays(this->rows, this->cols, this->colPtr_, this->rowIdx_, this->values_, tag);
}

template <class T>
MatrixPtr VecCSC<T>::gramAtA(int tag) const {
    return computeGram(tag);
}

template <class T>
void VecCSC<T>::transposeInPlace() {
    std::vector<int> r, c;
    std::vector<double> x;
    transposedLists(this->cols, this->colPtr_, this->rowIdx_, this->values_, r, c, x);
    setFromTriplets(r, c, x);
}

template <class T>
std::shared_ptr<VecCSC<T>> VecCSC<T>::gramOfTranspose(int tag) const {
    VecCSC<T> t(*this);
    t.transposeInPlace();
    // A matrix without entries transposes to one column; give it the rows.
    t.growCols(this->rows);
    return t.computeGram(tag);
}

template <class T>
MatrixPtr VecCSC<T>::gramAAt(int tag) const {
    return gramOfTranspose(tag);
}

template MatrixPtr CSC<float>::gramAtA(int) const;
template MatrixPtr CSC<double>::gramAtA(int) const;
template MatrixPtr CSC<float>::gramAAt(int) const;
template MatrixPtr CSC<double>::gramAAt(int) const;
template std::shared_ptr<VecCSC<float>> CSC<float>::transposed() const;
template std::shared_ptr<VecCSC<double>> CSC<double>::transposed() const;
template std::unique_ptr<VecCSC<float>> VecCSC<float>::computeGram(int) const;
template std::unique_ptr<VecCSC<double>> VecCSC<double>::computeGram(int) const;
template MatrixPtr VecCSC<float>::gramAtA(int) const;
template MatrixPtr VecCSC<double>::gramAtA(int) const;
template void VecCSC<float>::transposeInPlace();
template void VecCSC<double>::transposeInPlace();
template std::shared_ptr<VecCSC<float>> VecCSC<float>::gramOfTranspose(int) const;
template std::shared_ptr<VecCSC<double>> VecCSC<double>::gramOfTranspose(int) const;
template MatrixPtr VecCSC<float>::gramAAt(int) const;
template MatrixPtr VecCSC<double>::gramAAt(int) const;

namespace {

// The entries of a triplet list in column-major order, as the compressed
// columns of a build from it would hold them; false when a position repeats
// (the build would merge it).  Unlike the build, it keeps no column
// pointers, so a short list spread over wide columns costs its own length.
bool columnMajorEntries(const MatrixTriplets& m, std::vector<SparseEntry>& out) {
    const std::size_t n = m.values.size();
    out.resize(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = SparseEntry{m.values[k], m.rows[k], m.cols[k]};
    sortSparseEntries(out);
    for (std::size_t k = 1; k < n; ++k)
        if (out[k].major == out[k - 1].major && out[k].minor == out[k - 1].minor) return false;
    return true;
}

// The products of every left entry (i, k) with every right entry (k, j),
// column by column of the right operand: the work is the products' count,
// not the left rows times the right columns.  Only for operands without a
// repeated position, where it lists what the row-by-column walk lists.
void productsByColumn(const MatrixTriplets& left, const std::vector<SparseEntry>& right, std::vector<int>& I,
                      std::vector<int>& J, std::vector<double>& W) {
    const VecCSC<double> l(left.rows, left.cols, left.values);
    const int* lp = l.colPtr();
    const int* li = l.rowIdx();
    const double* lv = l.doubleValues();
    for (const SparseEntry& e : right) {
        const int k = e.minor;
        if (k < 0 || k >= l.cols) continue;
        for (int p = lp[k]; p < lp[k + 1]; ++p) {
            I.push_back(li[p]);
            J.push_back(e.major);
            W.push_back(e.value * lv[p]);
        }
    }
}

}  // namespace

MatrixPtr cscTimesCsc(const MatrixTriplets& left, const MatrixTriplets& right, int rows, int cols) {
    // Column i of lt holds row i of the left operand.
    VecCSC<double> lt;
    lt.setFromTriplets(left.cols, left.rows, left.values);
    const int* lp = lt.colPtr();
    const int* li = lt.rowIdx();
    const double* lv = lt.doubleValues();
    std::vector<int> I, J;
    std::vector<double> W;
    int maxI = -1, maxJ = -1;
    // No position repeated in either operand (the builds merged nothing):
    // the same products are listed column by column, and the build below
    // sorts them into the same matrix.  The right operand is walked in its
    // sorted entries rather than built into columns: a selection of a few
    // elements of a long storage would otherwise cost the storage's length.
    std::vector<SparseEntry> rightEntries;
    if (static_cast<std::size_t>(lp[lt.cols]) == left.values.size() && columnMajorEntries(right, rightEntries)) {
        productsByColumn(left, rightEntries, I, J, W);
        for (std::size_t t = 0; t < I.size(); ++t) {
            maxI = std::max(maxI, I[t]);
            maxJ = std::max(maxJ, J[t]);
        }
        return buildMatrixFromTriplets(I, J, W, std::max(maxI + 1, rows), std::max(maxJ + 1, cols));
    }
    const VecCSC<double> r(right.rows, right.cols, right.values);
    const int* rp = r.colPtr();
    const int* rr = r.rowIdx();
    const double* rv = r.doubleValues();
    for (int i = 0; i < lt.cols; ++i) {
        if (lp[i] == lp[i + 1]) continue;
        for (int j = 0; j < r.cols; ++j) {
            int p = lp[i], q = rp[j];
            while (p < lp[i + 1] && q < rp[j + 1]) {
                if (li[p] < rr[q]) {
                    ++p;
                } else if (rr[q] < li[p]) {
                    ++q;
                } else {
                    I.push_back(i);
                    J.push_back(j);
                    W.push_back(rv[q] * lv[p]);
                    maxI = std::max(maxI, i);
                    maxJ = std::max(maxJ, j);
                    ++p;
                    ++q;
                }
            }
        }
    }
    return buildMatrixFromTriplets(I, J, W, std::max(maxI + 1, rows), std::max(maxJ + 1, cols));
}

}  // namespace trelm::sparse
