#include "matrices/MatrixStack.h"

#include <algorithm>
#include <memory>

#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/MatrixBuild.h"
#include "matrices/MatrixSizes.h"
#include "matrices/ZeroMat.h"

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
MatrixPtr stackColumns(const std::vector<MatrixPtr>& list, std::int64_t count, int lastCol) {
    const int cols = lastCol + 1;
    std::vector<int> colPtr(static_cast<std::size_t>(cols) + 1, 0);
    std::vector<int> rowIdx;
    std::vector<double> values;
    rowIdx.reserve(static_cast<std::size_t>(count));
    values.reserve(static_cast<std::size_t>(count));
    std::vector<const sparse::CSCData*> blocks;
    std::vector<int> firstRow;
    int row0 = 0;
    for (const MatrixPtr& m : list) {
        if (const sparse::CSCData* c = compressedBlock(*m)) {
            blocks.push_back(c);
            firstRow.push_back(row0);
        }
        row0 += m->rows;
    }
    for (int j = 0; j < cols; ++j) {
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const sparse::CSCData& c = *blocks[b];
            if (j >= c.cols) continue;
            const int* p = c.colPtr();
            const int* r = c.rowIdx();
            const double* v = c.doubleValues();
            for (int k = p[j]; k < p[j + 1]; ++k) {
                rowIdx.push_back(r[k] + firstRow[b]);
                values.push_back(v[k]);
            }
        }
        colPtr[static_cast<std::size_t>(j) + 1] = static_cast<int>(rowIdx.size());
    }
    auto out = std::make_shared<sparse::VecCSC<double>>();
    out->setArrays(colPtr, rowIdx, values);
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

// The records of coordinate blocks (sorted row-major, one entry per
// position, inside their own rows) with the block's first row added: in
// stack order they are sorted row-major too.  False when a block is of
// another class or its list is not in that state.
bool rowMajorRecords(const std::vector<MatrixPtr>& list, std::vector<SparseEntry>& recs) {
    std::size_t count = 0;
    for (const MatrixPtr& m : list) {
        if (isZeroBlock(*m)) continue;
        const auto* c = dynamic_cast<const sparse::COO<double>*>(m.get());
        if (c == nullptr) return false;
        const std::vector<SparseEntry>& e = c->entries;
        for (std::size_t k = 0; k < e.size(); ++k) {
            if (e[k].major < 0 || e[k].major >= c->rows || e[k].minor < 0) return false;
            if (k > 0 && !(e[k - 1].major < e[k].major || (e[k - 1].major == e[k].major && e[k - 1].minor < e[k].minor)))
                return false;
        }
        count += e.size();
    }
    recs.clear();
    recs.reserve(count);
    int row0 = 0;
    for (const MatrixPtr& m : list) {
        if (const auto* c = dynamic_cast<const sparse::COO<double>*>(m.get()))
            for (const SparseEntry& e : c->entries) recs.push_back(SparseEntry{e.value, e.minor, e.major + row0});
        row0 += m->rows;
    }
    return true;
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

}  // namespace

MatrixPtr hstackMatrices(const std::vector<MatrixPtr>& list) {
    if (list.empty()) return nullptr;
    const int rows = list.front()->rows;
    std::vector<int> colPtr{0}, rowIdx, c, r;
    std::vector<double> values, v;
    std::int64_t totalCols = 0;
    for (const MatrixPtr& m : list) {
        totalCols += m->cols;
        m->toCSC(c, r, v, kGeneralTag);
        const std::int64_t base = colPtr.back();
        rowCountOrRaise(base + static_cast<std::int64_t>(v.size()));  // 32-bit column pointers
        for (std::size_t k = 1; k < c.size(); ++k) colPtr.push_back(static_cast<int>(base + c[k]));
        rowIdx.insert(rowIdx.end(), r.begin(), r.end());
        values.insert(values.end(), v.begin(), v.end());
    }
    return buildMatrixFromCSCArrays(rows, colCountOrRaise(totalCols), colPtr, rowIdx, values);
}

MatrixPtr vstackMatrices(const std::vector<MatrixPtr>& list) {
    if (list.empty()) return nullptr;
    const int cols = list.front()->cols;
    // Coordinate or compressed-column blocks are stacked without the sort of
    // the triplet build; the result is the matrix that build gives (the same
    // class choice, arrays and shape).
    std::int64_t stackedRows = 0;
    for (const MatrixPtr& m : list) stackedRows = rowCountOrRaise(stackedRows + m->rows);
    const int totalRows = static_cast<int>(stackedRows);
    std::vector<SparseEntry> recs;
    if (rowMajorRecords(list, recs))
        return grownStack(buildMatrixFromRowMajorRecords(std::move(recs), totalRows, cols), totalRows, cols);
    std::int64_t count = 0;
    int lastCol = -1;
    if (stacksDirectly(list, count, lastCol) && count >= kFewestCompressed) {
        const int lastRow = lastStackedRow(list);
        const double cells = (static_cast<double>(lastRow) + 1) * 0.05 * (static_cast<double>(lastCol) + 1);
        if (cells > static_cast<double>(count)) return grownStack(stackColumns(list, count, lastCol), totalRows, cols);
    }
    std::vector<int> rowIdx, colIdx, fresh;
    std::vector<double> values;
    int row0 = 0;
    for (const MatrixPtr& m : list) {
        fresh.clear();
        m->appendTriplets(fresh, colIdx, values);
        for (int r : fresh) rowIdx.push_back(r + row0);
        row0 += m->rows;
    }
    MatrixPtr out = buildMatrixFromTriplets(rowIdx, colIdx, values, totalRows, cols);
    out->growRows(totalRows);
    out->growCols(cols);
    return out;
}

}  // namespace trelm
