#include "matrices/SparseRows.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "CAS/UnitaryOp.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"

namespace trelm {

namespace {

// The stored entries of a sparse matrix in row order: entries [start[i],
// start[i + 1]) of `pos` and `col` are the array positions and columns of
// row i's entries, by ascending column, the first stored one only where a
// column repeats a row (the one CSC::at finds).  Two passes over the arrays.
struct RowOrder {
    std::weak_ptr<const kp::Value> owner;
    const int* colPtr = nullptr;
    const int* rowIdx = nullptr;
    int rows = 0, cols = 0, stored = 0;
    std::vector<int> start, pos, col;

    bool describes(const kp::ValuePtr& m, const sparse::CSCData& A) const {
        return !owner.expired() && owner.lock() == m && colPtr == A.colPtr() && rowIdx == A.rowIdx() &&
               rows == A.rows && cols == A.cols && stored == A.colPtr()[A.cols];
    }

    void build(const kp::ValuePtr& m, const sparse::CSCData& A) {
        owner = m;
        colPtr = A.colPtr();
        rowIdx = A.rowIdx();
        rows = A.rows;
        cols = A.cols;
        stored = colPtr[cols];
        // The last column j that placed an entry of each row drops repeats.
        std::vector<int> lastCol(static_cast<std::size_t>(rows), -1);
        start.assign(static_cast<std::size_t>(rows) + 1, 0);
        for (int j = 0; j < cols; ++j)
            for (int k = colPtr[j]; k < colPtr[j + 1]; ++k) {
                const int r = rowIdx[k];
                if (r < 0 || r >= rows || lastCol[static_cast<std::size_t>(r)] == j) continue;
                lastCol[static_cast<std::size_t>(r)] = j;
                ++start[static_cast<std::size_t>(r) + 1];
            }
        for (int r = 0; r < rows; ++r) start[static_cast<std::size_t>(r) + 1] += start[static_cast<std::size_t>(r)];
        pos.assign(static_cast<std::size_t>(start.back()), 0);
        col.assign(pos.size(), 0);
        std::vector<int> next(start.begin(), start.end() - 1);
        std::fill(lastCol.begin(), lastCol.end(), -1);
        for (int j = 0; j < cols; ++j)
            for (int k = colPtr[j]; k < colPtr[j + 1]; ++k) {
                const int r = rowIdx[k];
                if (r < 0 || r >= rows || lastCol[static_cast<std::size_t>(r)] == j) continue;
                lastCol[static_cast<std::size_t>(r)] = j;
                const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(r)]++);
                pos[at] = k;
                col[at] = j;
            }
    }
};

// The row order of the matrix last split into rows: splitting A x reads
// every row of A in turn, which now costs the row's entries instead of a
// search through every column.  Kept while the same matrix, with the same
// arrays and shape, is read; matrices held by the model are not restructured
// in place.
const RowOrder& rowOrderOf(const kp::ValuePtr& m, const sparse::CSCData& A) {
    thread_local RowOrder order;
    if (!order.describes(m, A)) order.build(m, A);
    return order;
}

// One row of a sparse matrix read straight from its arrays: the splitting of
// A x into its rows reads every row this way, and going through the view's
// and the matrix's virtual element reads made that the slowest part of it.
// Same elements, same order as the general loop below.
bool readCSCRow(const kp::Value& v, std::vector<int>& ri, std::vector<int>& ci, std::vector<double>& vals) {
    const auto* sub = dynamic_cast<const kp::RowSubRangeOp*>(&v);
    if (sub == nullptr || sub->end - sub->start != 1 || v.rows != 1) return false;
    const auto* A = dynamic_cast<const sparse::CSCData*>(sub->child.get());
    // A 1 x 1 operand or a row outside it reads with wrapping: the general loop.
    if (A == nullptr || (A->rows == 1 && A->cols == 1) || sub->start < 0 || sub->start >= A->rows || v.cols != A->cols)
        return false;
    const RowOrder& order = rowOrderOf(sub->child, *A);
    const bool isDouble = A->isDouble();
    const double* dv = isDouble ? A->doubleValues() : nullptr;
    const float* fv = isDouble ? nullptr : A->floatValues();
    const auto r = static_cast<std::size_t>(sub->start);
    for (int p = order.start[r]; p < order.start[r + 1]; ++p) {
        const int k = order.pos[static_cast<std::size_t>(p)];
        const double x = isDouble ? dv[k] : static_cast<double>(fv[k]);
        if (x == 0.0) continue;
        ri.push_back(0);
        ci.push_back(order.col[static_cast<std::size_t>(p)]);
        vals.push_back(x);
    }
    return true;
}

// The entries of a coordinate matrix by row: entries [start[i], start[i + 1])
// of `pos` are the list positions of row i's entries by ascending column,
// the first listed one only where a position repeats (the one COO::at
// finds).  A counting pass over the rows, then a sort of each row's run.
struct CooRowOrder {
    std::weak_ptr<const kp::Value> owner;
    const SparseEntry* data = nullptr;
    std::size_t count = 0;
    int rows = 0;
    std::vector<int> start, pos;

    bool describes(const kp::ValuePtr& m, const sparse::COO<double>& A) const {
        return !owner.expired() && owner.lock() == m && data == A.entries.data() && count == A.entries.size() &&
               rows == A.rows;
    }

    void build(const kp::ValuePtr& m, const sparse::COO<double>& A) {
        owner = m;
        data = A.entries.data();
        count = A.entries.size();
        rows = A.rows;
        const std::vector<SparseEntry>& e = A.entries;
        start.assign(static_cast<std::size_t>(rows) + 1, 0);
        for (const SparseEntry& x : e)
            if (x.major >= 0 && x.major < rows) ++start[static_cast<std::size_t>(x.major) + 1];
        for (int r = 0; r < rows; ++r) start[static_cast<std::size_t>(r) + 1] += start[static_cast<std::size_t>(r)];
        std::vector<int> all(static_cast<std::size_t>(start.back()));
        std::vector<int> next(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < e.size(); ++k)
            if (e[k].major >= 0 && e[k].major < rows)
                all[static_cast<std::size_t>(next[static_cast<std::size_t>(e[k].major)]++)] = static_cast<int>(k);
        // Each row's run by column, list order among equal columns; the
        // first of equal columns is kept.
        pos.clear();
        pos.reserve(all.size());
        std::vector<int> kept(static_cast<std::size_t>(rows) + 1, 0);
        for (int r = 0; r < rows; ++r) {
            const auto b = all.begin() + start[static_cast<std::size_t>(r)];
            const auto f = all.begin() + start[static_cast<std::size_t>(r) + 1];
            const auto byColumn = [&](int a, int c) {
                return e[static_cast<std::size_t>(a)].minor < e[static_cast<std::size_t>(c)].minor;
            };
            if (!std::is_sorted(b, f, byColumn)) std::stable_sort(b, f, byColumn);
            for (auto it = b; it != f; ++it)
                if (it == b || e[static_cast<std::size_t>(*it)].minor != e[static_cast<std::size_t>(*(it - 1))].minor)
                    pos.push_back(*it);
            kept[static_cast<std::size_t>(r) + 1] = static_cast<int>(pos.size());
        }
        start = std::move(kept);
    }
};

const CooRowOrder& cooRowOrderOf(const kp::ValuePtr& m, const sparse::COO<double>& A) {
    thread_local CooRowOrder order;
    if (!order.describes(m, A)) order.build(m, A);
    return order;
}

// Row r of a coordinate matrix, in the order and with the values of the
// element-by-element reading (COO::at finds the first listed entry of a
// position; columns at or beyond the matrix's width are never read).
void readCOORow(const kp::ValuePtr& m, const sparse::COO<double>& A, int r, std::vector<int>& ri,
                std::vector<int>& ci, std::vector<double>& vals) {
    const CooRowOrder& order = cooRowOrderOf(m, A);
    for (int p = order.start[static_cast<std::size_t>(r)]; p < order.start[static_cast<std::size_t>(r) + 1]; ++p) {
        const SparseEntry& e = A.entries[static_cast<std::size_t>(order.pos[static_cast<std::size_t>(p)])];
        if (e.value == 0.0 || e.minor < 0 || e.minor >= A.cols) continue;
        ri.push_back(0);
        ci.push_back(e.minor);
        vals.push_back(e.value);
    }
}

}  // namespace

bool readSparseRow(const kp::Value& v, std::vector<int>& ri, std::vector<int>& ci, std::vector<double>& vals) {
    if (readCSCRow(v, ri, ci, vals)) return true;
    const auto* sub = dynamic_cast<const kp::RowSubRangeOp*>(&v);
    if (sub == nullptr || sub->end - sub->start != 1 || v.rows != 1) return false;
    const auto* A = dynamic_cast<const sparse::COO<double>*>(sub->child.get());
    // A 1 x 1 operand or a row outside it reads with wrapping: the general loop.
    if (A == nullptr || (A->rows == 1 && A->cols == 1) || sub->start < 0 || sub->start >= A->rows || v.cols != A->cols)
        return false;
    readCOORow(sub->child, *A, sub->start, ri, ci, vals);
    return true;
}

}  // namespace trelm
