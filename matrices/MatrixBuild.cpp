/*
 * Builds a matrix from triplets, sorted records or compressed columns and picks its storage class
 * from the number and spread of the entries. Triplets are sorted and merged into row-major
 * records, which become a zero, dense, coordinate or compressed-column matrix. Sorted columns go
 * straight to compressed form when they are many and sparse, and otherwise join the record path.
 * Ready compressed arrays follow a density rule of their own.
 */
#include "matrices/MatrixBuild.h"

#include <algorithm>

#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/Dense.h"
#include "matrices/MatrixSizes.h"
#include "matrices/SparseEntry.h"
#include "matrices/ZeroMat.h"

namespace trelm {

namespace {

// Sorted row-major records with equal positions merged (values added in
// ascending order).
std::vector<SparseEntry> mergedRecords(const std::vector<int>& rowIdx, const std::vector<int>& colIdx,
                                       const std::vector<double>& values) {
    // The input must not be empty, since the final resize keeps at least one record; the callers
    // handle the empty case first.
    std::vector<SparseEntry> recs(rowIdx.size());
    for (std::size_t k = 0; k < rowIdx.size(); ++k) recs[k] = SparseEntry{values[k], colIdx[k], rowIdx[k]};
    sortSparseEntries(recs);
    // kept is the index of the last merged record. Sorted entries (0, 1) = 2, (0, 1) = 5, (2, 0) =
    // 1 become (0, 1) = 7 and (2, 0) = 1. A sum of 0 stays as a record.
    std::size_t kept = 0;
    for (std::size_t k = 1; k < recs.size(); ++k) {
        if (recs[k].major == recs[kept].major && recs[k].minor == recs[kept].minor)
            recs[kept].value = recs[k].value + recs[kept].value;
        else
            recs[++kept] = recs[k];
    }
    recs.resize(kept + 1);
    return recs;
}

// Refuses a dimension below 1 before any buffer is sized from it.
void checkShape(int rows, int cols) {
    kp::MatrixShape s;
    s.setRows(rows);
    s.setCols(cols);
}

MatrixPtr denseFromRecords(const std::vector<SparseEntry>& recs, int rows, int cols) {
    checkShape(rows, cols);
    std::vector<double> a(denseBufferSize(rows, cols, sizeof(double)), 0.0);
    // Records must lie inside rows x cols. The column is widened before the multiplication; with
    // rows = 4 the element (2, 3) goes to 2 + 3 * 4 = 14.
    for (const SparseEntry& e : recs) a[e.major + static_cast<std::size_t>(e.minor) * rows] = e.value;
    return std::make_shared<DenseMat<double>>(rows, cols, std::move(a));
}

// The compressed-column matrix of merged row-major records.  It equals the
// matrix built from the input lists themselves: that build sums a repeated
// position over the same values in the same ascending order, and keeps a sum
// of 0 just as the records do; this way the lists are not sorted twice.
MatrixPtr cscFromRecords(const std::vector<SparseEntry>& recs, int cols) {
    std::vector<int> colPtr(static_cast<std::size_t>(cols) + 1, 0);
    // Counts are kept one place to the right so that the running sum turns them into starts.
    // Entries in columns 0, 2, 2 of three give 0, 1, 0, 2 and then 0, 1, 1, 3.
    for (const SparseEntry& e : recs) ++colPtr[e.minor + 1];
    for (int j = 0; j < cols; ++j) colPtr[j + 1] += colPtr[j];
    // One spare place each: growing the rows afterwards stores one explicit
    // zero, which then does not move the arrays.
    std::vector<int> rowIdx;
    std::vector<double> values;
    rowIdx.reserve(recs.size() + 1);
    values.reserve(recs.size() + 1);
    rowIdx.resize(recs.size());
    values.resize(recs.size());
    // The next free place of each column, kept in a copy because colPtr must still hold the starts
    // afterwards.
    std::vector<int> next(colPtr.begin(), colPtr.end() - 1);
    for (const SparseEntry& e : recs) {  // row-major, so rows ascend per column
        const int p = next[e.minor]++;
        rowIdx[p] = e.major;
        values[p] = e.value;
    }
    auto m = std::make_shared<sparse::VecCSC<double>>();
    m->setArrays(std::move(colPtr), std::move(rowIdx), std::move(values));
    return m;
}

}  // namespace

MatrixPtr buildMatrixFromTriplets(const std::vector<int>& rowIdx, const std::vector<int>& colIdx,
                                  const std::vector<double>& values, int rows, int cols) {
    if (rowIdx.empty()) return makeZeroMat(rows, cols);
    return buildMatrixFromRowMajorRecords(mergedRecords(rowIdx, colIdx, values), rows, cols);
}

// The records must be in row-major order with no position repeated: nothing here sorts or merges,
// and the compressed form takes its ascending rows from that order.
MatrixPtr buildMatrixFromRowMajorRecords(std::vector<SparseEntry> recs, int rows, int cols) {
    if (recs.empty()) return makeZeroMat(rows, cols);
    int R = 0, C = 0;
    for (const SparseEntry& e : recs) {
        R = std::max(R, e.major);
        C = std::max(C, e.minor);
    }
    // Density is judged over the extent the records occupy, not the requested shape, so a small
    // full block in a huge matrix becomes dense.
    if (!elementsStaySparse(R, C, recs.size())) return denseFromRecords(recs, rows, cols);
    MatrixPtr out;
    // From 30 records on, the compressed form is used; fewer stay a coordinate list that takes
    // over the records.
    if (recs.size() >= 30)
        out = cscFromRecords(recs, C + 1);
    else
        out = std::make_shared<sparse::COO<double>>(std::move(recs));
    // The sparse forms cover only the occupied extent so far. Growing never shrinks, so an index
    // beyond the requested shape leaves a larger matrix.
    out->growRows(rows);
    out->growCols(cols);
    return out;
}

// Rows must ascend within each column without repeats, because neither road from here merges
// entries.
MatrixPtr buildMatrixFromSortedColumns(std::vector<int> colPtr, std::vector<int> rowIdx, std::vector<double> values,
                                       int rows, int cols) {
    const std::size_t n = rowIdx.size();
    if (n == 0) return makeZeroMat(rows, cols);
    int R = 0, C = 0;
    for (const int r : rowIdx) R = std::max(R, r);
    // Searches backwards for the last column that holds an entry: starts 0, 2, 2, 5, 5 give C = 2.
    for (int j = static_cast<int>(colPtr.size()) - 2; j >= 0; --j)
        if (colPtr[static_cast<std::size_t>(j) + 1] > colPtr[static_cast<std::size_t>(j)]) {
            C = j;
            break;
        }
    if (n < 30 || !elementsStaySparse(R, C, n)) {
        // The small and the dense classes keep the row-major records.
        std::vector<SparseEntry> recs;
        recs.reserve(n);
        for (int j = 0; j <= C; ++j)
            for (int k = colPtr[static_cast<std::size_t>(j)]; k < colPtr[static_cast<std::size_t>(j) + 1]; ++k)
                recs.push_back(SparseEntry{values[static_cast<std::size_t>(k)], j, rowIdx[static_cast<std::size_t>(k)]});
        // The records were gathered column by column, so they need sorting into the row-major
        // order the next call expects.
        sortSparseEntries(recs);
        return buildMatrixFromRowMajorRecords(std::move(recs), rows, cols);
    }
    // What cscFromRecords builds over the columns up to the last stored one.
    colPtr.resize(static_cast<std::size_t>(C) + 2);
    // Leaves the same spare place as cscFromRecords, for the explicit zero that growing the rows
    // may store.
    if (rowIdx.capacity() < n + 1) rowIdx.reserve(n + 1);
    if (values.capacity() < n + 1) values.reserve(n + 1);
    auto m = std::make_shared<sparse::VecCSC<double>>();
    m->setArrays(std::move(colPtr), std::move(rowIdx), std::move(values));
    m->growRows(rows);
    m->growCols(cols);
    return m;
}

MatrixPtr buildRowFromTriplets(const std::vector<int>& colIdx, const std::vector<double>& values, int cols) {
    if (colIdx.empty()) return makeZeroMat(1, cols);
    std::vector<SparseEntry> recs = mergedRecords(std::vector<int>(colIdx.size(), 0), colIdx, values);
    int C = 0;
    for (const SparseEntry& e : recs) C = std::max(C, e.minor);
    // With one row the test is 0.05 * (C + 1) > count: a single entry at column 19 gives 1 > 1 and
    // turns dense, at column 20 it stays sparse. Unlike the general builder, a sparse row remains
    // a coordinate list however many entries it has.
    if (!elementsStaySparse(0, C, recs.size())) return denseFromRecords(recs, 1, cols);
    MatrixPtr out = std::make_shared<sparse::COO<double>>(std::move(recs));
    out->growRows(1);
    out->growCols(cols);
    return out;
}

// True when the entries fill less than a twentieth of the occupied extent. For 20 x 20 the limit
// is 20: 19 entries stay sparse, 20 do not. Computing in double avoids overflow for large extents.
bool elementsStaySparse(int maxRow, int maxCol, std::size_t count) {
    return (static_cast<double>(maxRow) + 1) * 0.05 * (static_cast<double>(maxCol) + 1) > static_cast<double>(count);
}

MatrixPtr buildMatrixFromCSCArrays(int rows, int cols, std::vector<int>&& colPtr, std::vector<int>&& rowIdx,
                                   std::vector<double>&& values) {
    // The arrays can be taken over only if they have no surplus elements; colPtr needs at least
    // one element for back().
    const bool exact = colPtr.size() == static_cast<std::size_t>(cols) + 1 &&
                       rowIdx.size() == static_cast<std::size_t>(colPtr.back()) && values.size() == rowIdx.size();
    const int nnz = colPtr.back();
    const bool dense = static_cast<double>(nnz) > (static_cast<double>(rows) * 0.1) * static_cast<double>(cols);
    // The named parameters are lvalues here, so this reaches the const-reference overload and does
    // not recurse. The density test must match the one there.
    if (!exact || nnz == 0 || dense) return buildMatrixFromCSCArrays(rows, cols, colPtr, rowIdx, values);
    // What assignCSC gives, with the arrays taken over.
    auto m = std::make_shared<sparse::VecCSC<double>>();
    m->setArrays(std::move(colPtr), std::move(rowIdx), std::move(values));
    // colPtr already has cols + 1 starts, so only the rows may need growing.
    m->growRows(rows);
    return m;
}

MatrixPtr buildMatrixFromCSCArrays(int rows, int cols, const std::vector<int>& colPtr,
                                   const std::vector<int>& rowIdx, const std::vector<double>& values) {
    const int nnz = colPtr.back();
    if (nnz == 0) return makeZeroMat(rows, cols);
    // More than a tenth filled makes it dense: for 10 x 10, 11 entries do and 10 do not. The whole
    // requested shape counts here, unlike in elementsStaySparse.
    if (static_cast<double>(nnz) > (static_cast<double>(rows) * 0.1) * static_cast<double>(cols)) {
        checkShape(rows, cols);
        std::vector<double> a(denseBufferSize(rows, cols, sizeof(double)), 0.0);
        // Values are assigned, not added, so of a position listed twice the last value remains.
        for (int j = 0; j < cols; ++j)
            for (int k = colPtr[j]; k < colPtr[j + 1]; ++k)
                a[rowIdx[k] + static_cast<std::size_t>(j) * rows] = values[k];
        return std::make_shared<DenseMat<double>>(rows, cols, std::move(a));
    }
    std::shared_ptr<sparse::VecCSC<double>> m = sparse::makeEmptyVecCSC();
    m->assignCSC(rows, cols, colPtr.data(), rowIdx.data(), values.data());
    return m;
}

}  // namespace trelm
