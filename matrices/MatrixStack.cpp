#include "matrices/MatrixStack.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/MatrixBuild.h"
#include "matrices/MatrixSizes.h"
#include "matrices/ZeroMat.h"
#include "runtime/Exception.h"
#include "runtime/FreshArrays.h"

namespace trelm {

namespace {

// The least stacked entries the compressed-column result is built for.
constexpr std::int64_t kFewestCompressed = 30;

// A block the direct stacking reads: a double compressed-column matrix, or
// a zero matrix, which stores nothing.
const sparse::CSCData* compressedBlock(const Matrix& m) {
    const auto* c = dynamic_cast<const sparse::CSCData*>(&m);
    return c != nullptr && c->isDouble() ? c : nullptr;
}

bool isZeroBlock(const Matrix& m) { return dynamic_cast<const ZeroMat*>(&m) != nullptr; }

// The blocks whose values the stacking can scale as it copies them, with
// the products their own scale() would store.
bool readsScaled(const Matrix& m) {
    return dynamic_cast<const sparse::COO<double>*>(&m) != nullptr || compressedBlock(m) != nullptr || isZeroBlock(m);
}

// Coordinate and double compressed-column blocks are read with their
// factor applied on the way; any other block is scaled in a copy first.
void scaleCopiesOfOtherBlocks(std::vector<MatrixPtr>& list, std::vector<double>& factors) {
    for (std::size_t b = 0; b < list.size(); ++b) {
        if (factors[b] == 1.0 || readsScaled(*list[b])) continue;
        list[b] = list[b]->clone();
        list[b]->scale(factors[b]);
        factors[b] = 1.0;
    }
}

[[noreturn]] void raiseFactorCount() {
    ZORV_RAISE(kp::DimConsistentException, "matrices/MatrixStack", 21,
               "a stack of matrices is given a scale factor count unlike its matrix count");
}

// Every block's rows inside its own row range and strictly ascending in each
// column: then the stacked entries have no repeated position, and in each
// column they come block after block in ascending row.  Counts the entries
// and finds the largest column holding one.
bool stacksDirectly(const std::vector<MatrixPtr>& list, std::int64_t& count, int& lastCol) {
    count = 0;
    lastCol = -1;
    for (const MatrixPtr& m : list) {
        if (isZeroBlock(*m)) continue;
        const sparse::CSCData* c = compressedBlock(*m);
        if (c == nullptr) return false;
        const int* p = c->colPtr();
        const int* r = c->rowIdx();
        for (int j = 0; j < c->cols; ++j) {
            for (int k = p[j]; k < p[j + 1]; ++k) {
                if (r[k] < 0 || r[k] >= c->rows || (k > p[j] && r[k] <= r[k - 1])) return false;
            }
            if (p[j + 1] > p[j]) lastCol = std::max(lastCol, j);
        }
        count += p[c->cols] - p[0];
    }
    return true;
}

// The compressed-column stack of blocks that stack directly, with the
// columns [0, lastCol] the triplet build gives them.
MatrixPtr stackColumns(const std::vector<MatrixPtr>& list, const std::vector<double>& factors, std::int64_t count,
                       int lastCol) {
    const int cols = lastCol + 1;
    std::vector<int> colPtr(static_cast<std::size_t>(cols) + 1, 0);
    std::vector<int> rowIdx;
    std::vector<double> values;
    kp::reserveFresh(rowIdx, static_cast<std::size_t>(count) + 1);  // and the zero growRows may store
    kp::reserveFresh(values, static_cast<std::size_t>(count) + 1);
    std::vector<const sparse::CSCData*> blocks;
    std::vector<int> firstRow;
    std::vector<double> factor;
    int row0 = 0;
    for (std::size_t b = 0; b < list.size(); ++b) {
        if (const sparse::CSCData* c = compressedBlock(*list[b])) {
            blocks.push_back(c);
            firstRow.push_back(row0);
            factor.push_back(factors[b]);
        }
        row0 += list[b]->rows;
    }
    for (int j = 0; j < cols; ++j) {
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const sparse::CSCData& c = *blocks[b];
            if (j >= c.cols) continue;
            const int* p = c.colPtr();
            const int* r = c.rowIdx();
            const double* v = c.doubleValues();
            const double f = factor[b];
            for (int k = p[j]; k < p[j + 1]; ++k) {
                rowIdx.push_back(r[k] + firstRow[b]);
                values.push_back(f == 1.0 ? v[k] : f * v[k]);
            }
        }
        colPtr[static_cast<std::size_t>(j) + 1] = static_cast<int>(rowIdx.size());
    }
    auto out = std::make_shared<sparse::VecCSC<double>>();
    out->setArrays(std::move(colPtr), std::move(rowIdx), std::move(values));
    return out;
}

// The largest row holding a stacked entry.
int lastStackedRow(const std::vector<MatrixPtr>& list) {
    int last = -1, row0 = 0;
    for (const MatrixPtr& m : list) {
        if (const sparse::CSCData* c = compressedBlock(*m)) {
            const int* p = c->colPtr();
            const int* r = c->rowIdx();
            for (int j = 0; j < c->cols; ++j)
                if (p[j + 1] > p[j]) last = std::max(last, r[p[j + 1] - 1] + row0);
        }
        row0 += m->rows;
    }
    return last;
}

// Coordinate blocks (sorted row-major, one entry per position, inside
// their own rows) with the block's first row added give, in stack order,
// records sorted row-major too.  False when a block is of another class or
// its list is not in that state; else counts the entries and finds the
// largest row and column holding one.
bool stacksRowMajor(const std::vector<MatrixPtr>& list, std::size_t& count, int& lastRow, int& lastCol) {
    count = 0;
    lastRow = lastCol = 0;
    int row0 = 0;
    for (const MatrixPtr& m : list) {
        if (isZeroBlock(*m)) {
            row0 += m->rows;
            continue;
        }
        const auto* c = dynamic_cast<const sparse::COO<double>*>(m.get());
        if (c == nullptr) return false;
        const std::vector<SparseEntry>& e = c->entries;
        for (std::size_t k = 0; k < e.size(); ++k) {
            if (e[k].major < 0 || e[k].major >= c->rows || e[k].minor < 0) return false;
            if (k > 0 && !(e[k - 1].major < e[k].major || (e[k - 1].major == e[k].major && e[k - 1].minor < e[k].minor)))
                return false;
            lastCol = std::max(lastCol, e[k].minor);
        }
        if (!e.empty()) lastRow = std::max(lastRow, e.back().major + row0);
        count += e.size();
        row0 += m->rows;
    }
    return true;
}

// The stacked records of blocks that stack row-major.
std::vector<SparseEntry> rowMajorRecords(const std::vector<MatrixPtr>& list, const std::vector<double>& factors,
                                         std::size_t count) {
    std::vector<SparseEntry> recs;
    recs.reserve(count);
    int row0 = 0;
    for (std::size_t b = 0; b < list.size(); ++b) {
        const double f = factors[b];
        if (const auto* c = dynamic_cast<const sparse::COO<double>*>(list[b].get()))
            for (const SparseEntry& e : c->entries)
                recs.push_back(SparseEntry{f == 1.0 ? e.value : f * e.value, e.minor, e.major + row0});
        row0 += list[b]->rows;
    }
    return recs;
}

// The compressed columns [0, lastCol] of blocks that stack row-major: the
// matrix the build from their records gives, filled from the blocks' lists
// without the records.  In stack order the rows of each column ascend.
MatrixPtr rowMajorColumns(const std::vector<MatrixPtr>& list, const std::vector<double>& factors, std::size_t count,
                          int lastCol) {
    std::vector<int> colPtr(static_cast<std::size_t>(lastCol) + 2, 0);
    for (const MatrixPtr& m : list)
        if (const auto* c = dynamic_cast<const sparse::COO<double>*>(m.get()))
            for (const SparseEntry& e : c->entries) ++colPtr[static_cast<std::size_t>(e.minor) + 1];
    for (int j = 0; j <= lastCol; ++j) colPtr[j + 1] += colPtr[j];
    std::vector<int> rowIdx;
    std::vector<double> values;
    kp::reserveFresh(rowIdx, count + 1);  // and the zero growRows may store
    kp::reserveFresh(values, count + 1);
    rowIdx.resize(count);
    values.resize(count);
    std::vector<int> next(colPtr.begin(), colPtr.end() - 1);
    int row0 = 0;
    for (std::size_t b = 0; b < list.size(); ++b) {
        const double f = factors[b];
        if (const auto* c = dynamic_cast<const sparse::COO<double>*>(list[b].get()))
            for (const SparseEntry& e : c->entries) {
                const int p = next[e.minor]++;
                rowIdx[p] = e.major + row0;
                values[p] = f == 1.0 ? e.value : f * e.value;
            }
        row0 += list[b]->rows;
    }
    auto out = std::make_shared<sparse::VecCSC<double>>();
    out->setArrays(std::move(colPtr), std::move(rowIdx), std::move(values));
    return out;
}

// The stack grown to its rows and the first block's columns, as the build
// from the stacked triplets leaves it.
MatrixPtr grownStack(MatrixPtr out, int rows, int cols) {
    for (int k = 0; k < 2; ++k) {
        out->growRows(rows);
        out->growCols(cols);
    }
    return out;
}

// Reused buffers of the stacking of blocks read through toCSC.
struct StackScratch {
    std::vector<int> colStarts, rowIdx, count;
    std::vector<double> values;
};

// Appends what m->toCSC(kGeneralTag) gives after the columns already in
// the arrays, its column pointers moved past the entries stored before.
// With a factor f other than 1 (coordinate and compressed-column blocks
// only), the values are f times the stored ones, as in a scaled copy.
void appendColumns(const Matrix& m, double f, std::vector<int>& colPtr, std::vector<int>& rowIdx,
                   std::vector<double>& values, StackScratch& s) {
    const std::size_t base = values.size();
    if (const auto* coo = dynamic_cast<const sparse::COO<double>*>(&m)) {
        // Every listed entry in its column, in list (row-major) order.
        const std::vector<SparseEntry>& es = coo->entries;
        rowCountOrRaise(static_cast<std::int64_t>(base + es.size()));  // 32-bit column pointers
        s.count.assign(static_cast<std::size_t>(coo->cols), 0);
        for (const SparseEntry& e : es) ++s.count[e.minor];
        std::size_t at = base;
        for (int& c : s.count) {
            const std::size_t here = at;
            at += static_cast<std::size_t>(c);
            colPtr.push_back(static_cast<int>(at));
            c = static_cast<int>(here);
        }
        rowIdx.resize(at);
        values.resize(at);
        for (const SparseEntry& e : es) {
            const int p = s.count[e.minor]++;
            rowIdx[p] = e.major;
            values[p] = f == 1.0 ? e.value : f * e.value;
        }
        return;
    }
    if (const sparse::CSCData* c = compressedBlock(m)) {
        // The stored nonzero values, column by column.
        const int* p = c->colPtr();
        const int* r = c->rowIdx();
        const double* v = c->doubleValues();
        rowCountOrRaise(static_cast<std::int64_t>(base) + (p[c->cols] - p[0]));
        for (int j = 0; j < c->cols; ++j) {
            for (int k = p[j]; k < p[j + 1]; ++k) {
                const double x = f == 1.0 ? v[k] : f * v[k];
                if (x != 0.0) {
                    rowIdx.push_back(r[k]);
                    values.push_back(x);
                }
            }
            colPtr.push_back(static_cast<int>(values.size()));
        }
        return;
    }
    m.toCSC(s.colStarts, s.rowIdx, s.values, kGeneralTag);
    rowCountOrRaise(static_cast<std::int64_t>(base + s.values.size()));
    for (std::size_t k = 1; k < s.colStarts.size(); ++k)
        colPtr.push_back(static_cast<int>(base + static_cast<std::size_t>(s.colStarts[k])));
    rowIdx.insert(rowIdx.end(), s.rowIdx.begin(), s.rowIdx.end());
    values.insert(values.end(), s.values.begin(), s.values.end());
}

}  // namespace

MatrixPtr hstackMatrices(const std::vector<MatrixPtr>& list) {
    return hstackMatrices(list, std::vector<double>(list.size(), 1.0));
}

MatrixPtr hstackMatrices(const std::vector<MatrixPtr>& given, const std::vector<double>& givenFactors) {
    if (given.empty()) return nullptr;
    if (givenFactors.size() != given.size()) raiseFactorCount();
    std::vector<MatrixPtr> list = given;
    std::vector<double> factors = givenFactors;
    scaleCopiesOfOtherBlocks(list, factors);
    const int rows = list.front()->rows;
    std::int64_t totalCols = 0, expected = 0;
    for (const MatrixPtr& m : list) {
        totalCols += m->cols;
        if (const auto* coo = dynamic_cast<const sparse::COO<double>*>(m.get()))
            expected += static_cast<std::int64_t>(coo->entries.size());
        else if (const sparse::CSCData* c = compressedBlock(*m))
            expected += c->colPtr()[c->cols] - c->colPtr()[0];
        else
            expected += std::max<std::int64_t>(m->nnz(), 0);  // what its toCSC will give, for the others
    }
    std::vector<int> colPtr, rowIdx;
    std::vector<double> values;
    // The stack is written once into arrays of its final size: coordinate
    // and compressed-column blocks straight from their own lists, the others
    // through their toCSC.  One spare place for the explicit zero a later
    // growRows stores.
    colPtr.reserve(static_cast<std::size_t>(std::min<std::int64_t>(totalCols, std::numeric_limits<int>::max())) + 1);
    colPtr.push_back(0);
    const auto spare = static_cast<std::size_t>(std::min<std::int64_t>(expected, std::numeric_limits<int>::max())) + 1;
    kp::reserveFresh(rowIdx, spare);
    kp::reserveFresh(values, spare);
    StackScratch scratch;
    for (std::size_t b = 0; b < list.size(); ++b) appendColumns(*list[b], factors[b], colPtr, rowIdx, values, scratch);
    return buildMatrixFromCSCArrays(rows, colCountOrRaise(totalCols), std::move(colPtr), std::move(rowIdx),
                                    std::move(values));
}

MatrixPtr vstackMatrices(const std::vector<MatrixPtr>& list) {
    return vstackMatrices(list, std::vector<double>(list.size(), 1.0));
}

MatrixPtr vstackMatrices(const std::vector<MatrixPtr>& given, const std::vector<double>& givenFactors) {
    if (given.empty()) return nullptr;
    if (givenFactors.size() != given.size()) raiseFactorCount();
    std::vector<MatrixPtr> list = given;
    std::vector<double> factors = givenFactors;
    scaleCopiesOfOtherBlocks(list, factors);
    const int cols = list.front()->cols;
    // Coordinate or compressed-column blocks are stacked without the sort of
    // the triplet build; the result is the matrix that build gives (the same
    // class choice, arrays and shape).
    std::int64_t stackedRows = 0;
    for (const MatrixPtr& m : list) stackedRows = rowCountOrRaise(stackedRows + m->rows);
    const int totalRows = static_cast<int>(stackedRows);
    std::size_t listed = 0;
    int lastListedRow = 0, lastListedCol = 0;
    if (stacksRowMajor(list, listed, lastListedRow, lastListedCol)) {
        // The class choice of buildMatrixFromRowMajorRecords; its
        // compressed-column case is filled from the blocks directly.
        const double box = (static_cast<double>(lastListedRow) + 1) * 0.05 * (static_cast<double>(lastListedCol) + 1);
        if (listed >= 30 && box > static_cast<double>(listed))
            return grownStack(rowMajorColumns(list, factors, listed, lastListedCol), totalRows, cols);
        return grownStack(buildMatrixFromRowMajorRecords(rowMajorRecords(list, factors, listed), totalRows, cols),
                          totalRows, cols);
    }
    std::int64_t count = 0;
    int lastCol = -1;
    if (stacksDirectly(list, count, lastCol) && count >= kFewestCompressed) {
        const int lastRow = lastStackedRow(list);
        const double cells = (static_cast<double>(lastRow) + 1) * 0.05 * (static_cast<double>(lastCol) + 1);
        if (cells > static_cast<double>(count))
            return grownStack(stackColumns(list, factors, count, lastCol), totalRows, cols);
    }
    std::vector<int> rowIdx, colIdx, fresh;
    std::vector<double> values;
    int row0 = 0;
    for (std::size_t b = 0; b < list.size(); ++b) {
        fresh.clear();
        const std::size_t first = values.size();
        list[b]->appendTriplets(fresh, colIdx, values);
        if (factors[b] != 1.0)
            for (std::size_t k = first; k < values.size(); ++k) values[k] = factors[b] * values[k];
        for (int r : fresh) rowIdx.push_back(r + row0);
        row0 += list[b]->rows;
    }
    MatrixPtr out = buildMatrixFromTriplets(rowIdx, colIdx, values, totalRows, cols);
    out->growRows(totalRows);
    out->growCols(cols);
    return out;
}

}  // namespace trelm
