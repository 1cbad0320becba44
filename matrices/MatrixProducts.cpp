/*
 * Multiplies two matrices along a path picked from how each operand is stored. The entry points
 * probe both operands for dense storage: a dense pair is summed straight into a new buffer, while
 * any other pair ends in one of the shared builders, which picks the result class. A sparse left
 * operand with a dense right one is merged here row by row and handed over already sorted. The
 * remaining pairs only list their products and leave sorting and adding to the builder. The
 * one-row entry point reuses those listers with a different builder.
 */
#include "matrices/MatrixProducts.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "matrices/MatrixBuild.h"
#include "matrices/SparseEntry.h"
#include "runtime/CallDeadline.h"

namespace trelm {

namespace {

// Parallel lists: index t of all three describes one product. A position may occur many times,
// because the builder that receives the lists adds up repeats.
struct Contributions {
    std::vector<int> rows, cols;
    std::vector<double> values;
    void add(int i, int j, double p) {
        if (p == 0.0) return;  // a NaN is not 0 and is kept
        rows.push_back(i);
        cols.push_back(j);
        values.push_back(p);
    }
};

// The float case rounds before widening, so it can overflow although the caller sums in double:
// 1e30f times 1e30f is infinite here, but about 1e60 once either operand is double.
template <class TA, class TB>
double elementProduct(TA a, TB b) {
    if constexpr (std::is_same_v<TA, float> && std::is_same_v<TB, float>)
        return static_cast<double>(a * b);
    else
        return static_cast<double>(a) * static_cast<double>(b);
}

// The cast is unchecked, so T must agree with isDouble(), which callers test first. A wrong T
// would read the buffer with the wrong element size.
template <class T>
const Dense<T>& asDense(const Matrix& m) {
    return static_cast<const Dense<T>&>(m);
}

// Turns two run-time precision flags into one of four compiled kernels. The result type R is
// independent of both.
template <class R>
MatrixPtr denseDispatch(const DenseData& A, const DenseData& B) {
    if (A.isDouble())
        return B.isDouble() ? MatrixPtr(denseTimesDense<R>(asDense<double>(A), asDense<double>(B)))
                            : MatrixPtr(denseTimesDense<R>(asDense<double>(A), asDense<float>(B)));
    return B.isDouble() ? MatrixPtr(denseTimesDense<R>(asDense<float>(A), asDense<double>(B)))
                        : MatrixPtr(denseTimesDense<R>(asDense<float>(A), asDense<float>(B)));
}

// R matters only when both operands are dense; the mixed and sparse branches return what the
// builders make, whichever entry point was called.
template <class R>
MatrixPtr multiply(const MatrixPtr& A, const MatrixPtr& B) {
    const auto* da = dynamic_cast<const DenseData*>(A.get());
    const auto* db = dynamic_cast<const DenseData*>(B.get());
    if (da && db) return denseDispatch<R>(*da, *db);
    if (da) return da->isDouble() ? denseTimesTriplets(asDense<double>(*da), *B) : denseTimesTriplets(asDense<float>(*da), *B);
    if (db) return db->isDouble() ? tripletsTimesDense(*A, asDense<double>(*db)) : tripletsTimesDense(*A, asDense<float>(*db));
    return cscTimesTriplets(*A, *B);
}

}  // namespace

template <class R, class TA, class TB>
std::shared_ptr<DenseMat<R>> denseTimesDense(const Dense<TA>& A, const Dense<TB>& B) {
    const int m = A.rows, n = B.cols, inner = A.cols;
    // Widening m first keeps m * n from wrapping in int.
    std::vector<R> c(static_cast<std::size_t>(m) * n, R(0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            double sum = 0.0;
            // Operands are column-major with a stride of ld, which need not equal the row count.
            // The result is packed, with stride m: for m = 2, element (1, 2) lands at 1 + 2 * 2 =
            // 5.
            for (int k = 0; k < inner; ++k)
                sum += elementProduct(A.data[j + A.ld * k], B.data[k + B.ld * i]);
            c[static_cast<std::size_t>(j) + static_cast<std::size_t>(m) * i] = static_cast<R>(sum);
        }
    return std::make_shared<DenseMat<R>>(m, n, std::move(c));
}

namespace {

// An entry (k, j, v) of B adds v times column k of A to column j of the product, so the work is
// A.rows times the entries of B. Float elements are widened before multiplying, unlike in a float
// pair of elementProduct.
template <class TA>
Contributions denseTimesTripletsTerms(const Dense<TA>& A, const Matrix& B) {
    const MatrixTriplets b = B.toTriplets();
    Contributions out;
    for (std::size_t t = 0; t < b.values.size(); ++t)
        for (int i = 0; i < A.rows; ++i)
            out.add(i, b.cols[t], static_cast<double>(A.data[i + A.ld * b.rows[t]]) * b.values[t]);
    return out;
}


// Each entry of B in row k visits just the stored entries of column k of A. With colPtr {0, 2, 2,
// 3}, k = 0 reads slots 0 and 1, and k = 1 reads none. Every k must be below A.cols, or the
// pointer lookup runs past the array.
Contributions cscTimesTripletsTerms(const Matrix& A, const Matrix& B) {
    std::vector<int> colPtr, rowIdx;
    std::vector<double> vals;
    A.toCSC(colPtr, rowIdx, vals, kGeneralTag);
    const MatrixTriplets b = B.toTriplets();
    Contributions out;
    for (std::size_t t = 0; t < b.values.size(); ++t) {
        const int k = b.rows[t];
        for (int q = colPtr[k]; q < colPtr[k + 1]; ++q) out.add(rowIdx[q], b.cols[t], b.values[t] * vals[q]);
    }
    return out;
}

MatrixPtr built(const Contributions& c, int rows, int cols) {
    return buildMatrixFromTriplets(c.rows, c.cols, c.values, rows, cols);
}

}  // namespace

template <class TA>
MatrixPtr denseTimesTriplets(const Dense<TA>& A, const Matrix& B) {
    return built(denseTimesTripletsTerms(A, B), A.rows, B.cols);
}

// Row i of the product is row i of A times B: the entries of A are taken
// row by row, and each element of the row gets its products at once.  Its
// sum runs over them in ascending order, as the merge of a list of
// contributions adds them, so the result is the one that list would build,
// without sorting a list of (entries of A) x (columns of B) products.
template <class TB>
MatrixPtr tripletsTimesDense(const Matrix& A, const Dense<TB>& B) {
    const MatrixTriplets a = A.toTriplets();
    if (a.values.empty()) return buildMatrixFromTriplets({}, {}, {}, A.rows, B.cols);
    // A counting sort groups the entries by row and keeps list order within a row. For rows {2, 0,
    // 2} of a three-row A, start becomes {0, 1, 1, 3} and byRow {1, 0, 2}.
    std::vector<std::size_t> start(static_cast<std::size_t>(A.rows) + 1, 0);
    for (const int r : a.rows) ++start[static_cast<std::size_t>(r) + 1];
    for (std::size_t r = 0; r < static_cast<std::size_t>(A.rows); ++r) start[r + 1] += start[r];
    std::vector<std::size_t> byRow(a.values.size());
    // The fill advances a copy, because start must still delimit each row in the main loop.
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t t = 0; t < a.values.size(); ++t) byRow[next[static_cast<std::size_t>(a.rows[t])]++] = t;
    std::size_t rowsWithEntries = 0;
    for (std::size_t r = 0; r < static_cast<std::size_t>(A.rows); ++r) rowsWithEntries += start[r + 1] > start[r] ? 1 : 0;
    std::vector<SparseEntry> records;
    // Each non-empty row yields at most one record per column of B, so the pushes below never
    // reallocate.
    records.reserve(std::min(rowsWithEntries * static_cast<std::size_t>(B.cols), a.values.size() * B.cols));
    std::vector<double> products;
    for (int r = 0; r < A.rows; ++r) {
        const std::size_t first = start[static_cast<std::size_t>(r)], last = start[static_cast<std::size_t>(r) + 1];
        if (first == last) continue;
        kp::pollDeadlineStage();
        // Ascending j inside ascending r gives sorted records without repeats, which
        // buildMatrixFromRowMajorRecords requires.
        for (int j = 0; j < B.cols; ++j) {
            products.clear();
            for (std::size_t k = first; k < last; ++k) {
                const std::size_t t = byRow[k];
                const double p = static_cast<double>(B.data[a.cols[t] + B.ld * j]) * a.values[t];
                if (p != 0.0) products.push_back(p);  // a NaN is not 0 and is kept
            }
            // A position without nonzero products gets no record, but products that cancel, such
            // as 2 and -2, still record a 0.
            if (products.empty()) continue;
            if (products.size() > 1) std::sort(products.begin(), products.end());
            double sum = products[0];
            for (std::size_t k = 1; k < products.size(); ++k) sum = products[k] + sum;
            // The field order is value, column, row; swapping the two ints would still compile.
            records.push_back(SparseEntry{sum, j, r});
        }
    }
    return buildMatrixFromRowMajorRecords(std::move(records), A.rows, B.cols);
}

MatrixPtr cscTimesTriplets(const Matrix& A, const Matrix& B) { return built(cscTimesTripletsTerms(A, B), A.rows, B.cols); }

// Null also comes back when A has more than one row, so callers need multiplyMatricesToDouble as a
// fallback.
MatrixPtr multiplyRowToDouble(const MatrixPtr& A, const MatrixPtr& B) {
    const auto* da = dynamic_cast<const DenseData*>(A.get());
    const auto* db = dynamic_cast<const DenseData*>(B.get());
    if (A->rows != 1 || db) return nullptr;
    const Contributions c = da ? (da->isDouble() ? denseTimesTripletsTerms(asDense<double>(*da), *B)
                                                 : denseTimesTripletsTerms(asDense<float>(*da), *B))
                               : cscTimesTripletsTerms(*A, *B);
    // The row list is dropped because every index in it is 0.
    return buildRowFromTriplets(c.cols, c.values, B->cols);
}

MatrixPtr multiplyMatricesToFloat(const MatrixPtr& A, const MatrixPtr& B) { return multiply<float>(A, B); }
MatrixPtr multiplyMatricesToDouble(const MatrixPtr& A, const MatrixPtr& B) { return multiply<double>(A, B); }

// The template bodies are in this source file, so other sources can link only to the combinations
// instantiated here.
template std::shared_ptr<DenseMat<float>> denseTimesDense<float>(const Dense<float>&, const Dense<float>&);
template std::shared_ptr<DenseMat<float>> denseTimesDense<float>(const Dense<float>&, const Dense<double>&);
template std::shared_ptr<DenseMat<float>> denseTimesDense<float>(const Dense<double>&, const Dense<float>&);
template std::shared_ptr<DenseMat<float>> denseTimesDense<float>(const Dense<double>&, const Dense<double>&);
template std::shared_ptr<DenseMat<double>> denseTimesDense<double>(const Dense<float>&, const Dense<float>&);
template std::shared_ptr<DenseMat<double>> denseTimesDense<double>(const Dense<float>&, const Dense<double>&);
template std::shared_ptr<DenseMat<double>> denseTimesDense<double>(const Dense<double>&, const Dense<float>&);
template std::shared_ptr<DenseMat<double>> denseTimesDense<double>(const Dense<double>&, const Dense<double>&);
template MatrixPtr denseTimesTriplets(const Dense<float>&, const Matrix&);
template MatrixPtr denseTimesTriplets(const Dense<double>&, const Matrix&);
template MatrixPtr tripletsTimesDense(const Matrix&, const Dense<float>&);
template MatrixPtr tripletsTimesDense(const Matrix&, const Dense<double>&);

}  // namespace trelm
