/*
 * Implements a matrix built as a grid of blocks, where each block is a shared matrix with a scale
 * factor and a transpose flag. Scaling by a number, transposing and joining work on these block
 * records and mostly leave the stored entries alone, so several grids can refer to one matrix.
 * Products and element access combine scale and flag when they reach a block. A scale of zero
 * marks a zero block, which the numeric loops skip. Scaling by rows or columns does write into the
 * stored matrices, so a grid whose matrices are shared needs deepCopy first if the others must
 * keep their values.
 */
#include "Model/ZORV/bipartite/BlockMatrix.h"

#include <Eigen/Dense>
#include <Eigen/SparseCore>
#include <algorithm>
#include <iomanip>
#include <ostream>
#include <type_traits>

namespace kp {

namespace {

using EigenVec = Eigen::Map<Eigen::VectorXd>;
using ConstEigenVec = Eigen::Map<const Eigen::VectorXd>;

// y += alpha * op(m) * x for one matrix, op the transpose when asked.
void matrixMultiplyAdd(const Matrix& m, double alpha, const double* x, double* y, bool transposed) {
    // x has one entry per column of op(m) and y one per row. The two must not overlap, since
    // noalias() lets Eigen write y while it still reads x.
    const std::int32_t inLen = transposed ? m.rows : m.cols;
    const std::int32_t outLen = transposed ? m.cols : m.rows;
    ConstEigenVec xv(x, inLen);
    EigenVec yv(y, outLen);
    switch (m.kind) {
        // The maps wrap the matrix's own arrays, so nothing is copied.
        case Csc: {
            Eigen::Map<const Eigen::SparseMatrix<double, Eigen::ColMajor, std::int32_t>> s(
                m.rows, m.cols, m.nnz(), m.colStart.data(), m.rowIndex.data(), m.cscValues.data());
            if (transposed)
                yv.noalias() += alpha * (s.transpose() * xv);
            else
                yv.noalias() += alpha * (s * xv);
            break;
        }
        case DenseRowMajor: {
            Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> d(
                m.denseValues.data(), m.rows, m.cols);
            if (transposed)
                yv.noalias() += alpha * (d.transpose() * xv);
            else
                yv.noalias() += alpha * (d * xv);
            break;
        }
        // A diagonal or scaled identity equals its transpose, so the flag plays no part in these
        // two cases.
        case Diagonal:
            yv.array() += alpha * ConstEigenVec(m.diagValues.data(), m.rows).array() * xv.array();
            break;
        case ScaledIdentity:
            yv += (alpha * m.scale) * xv;
            break;
        // The remaining kinds, Empty among them, add nothing to y.
        default:
            break;
    }
}

// Prefix sums with one entry more than there are sizes: {2, 3} gives {0, 2, 5}. The last entry is
// the total, and it exists even for an empty list, where it is 0.
std::vector<std::int32_t> offsetsOf(const std::vector<std::int32_t>& sizes) {
    std::vector<std::int32_t> out(sizes.size() + 1, 0);
    for (std::size_t k = 0; k < sizes.size(); ++k) out[k + 1] = out[k] + sizes[k];
    return out;
}

// An empty matrix standing for a zero block of that shape.
MatrixBlock zeroBlock(std::int32_t h, std::int32_t w) {
    // The scale of 0.0 is what the other methods test; the matrix is kept so that the block still
    // knows its height and width.
    return MatrixBlock{std::make_shared<Matrix>(Empty, h, w), 0.0, false};
}

// The grid as one compressed matrix: for joining grids whose block
// boundaries do not line up.
BlockMatrix collapse(const BlockMatrix& g) {
    const std::int32_t m = g.numRows(), n = g.numCols();
    // Allocates every entry of the grid whatever its sparsity, column by column. The product is
    // formed in size_t, as rows times columns may exceed 32 bits.
    std::vector<double> dense(std::size_t(m) * n, 0.0);
    std::int64_t c0 = 0;
    for (std::int32_t bc = 0; bc < g.blockCols; ++bc) {
        std::int64_t r0 = 0;
        for (std::int32_t br = 0; br < g.blockRows; ++br) {
            const MatrixBlock& b = g.block(br, bc);
            // The block's top left corner lies at r0 + m * c0, and the leading dimension is the
            // height of the whole grid, so each block lands in its own part of the columns.
            b.writeTo(dense.data() + r0 + m * c0, m, true, false);
            r0 += b.height();
        }
        c0 += g.block(0, bc).width();
    }
    // Entries that are exactly zero are left out of the triplets, so stored zeros disappear here.
    std::vector<std::int32_t> r, c;
    std::vector<double> v;
    for (std::int32_t j = 0; j < n; ++j)
        for (std::int32_t i = 0; i < m; ++i)
            if (const double x = dense[std::size_t(j) * m + i]; x != 0.0) {
                r.push_back(i);
                c.push_back(j);
                v.push_back(x);
            }
    return BlockMatrix::fromMatrix(std::make_shared<Matrix>(Matrix::fromTriplets(m, n, r, c, v)));
}

std::vector<BlockMatrix> nonEmpty(const std::vector<BlockMatrix>& list) {
    std::vector<BlockMatrix> kept;
    for (const BlockMatrix& g : list)
        if (!g.isEmpty()) kept.push_back(g);
    return kept;
}

// Side by side, grids without rows or columns dropped first.  Grids whose
// block rows differ are joined as single blocks.
BlockMatrix joinRow(const std::vector<BlockMatrix>& row) {
    std::vector<BlockMatrix> kept = nonEmpty(row);
    // With nothing left the result is 0 x 0, so the dropped grids' remaining dimension is lost.
    if (kept.empty()) return BlockMatrix(0, 0);
    if (kept.size() == 1) return kept.front();
    // Block heights are compared one by one, not just in total: {2, 3} against {5} counts as
    // different, and the first grid is collapsed to one block of 5 rows. Grids that already have a
    // single block row keep their blocks. The grids must agree in their total number of rows.
    const std::vector<std::int32_t> heights = kept.front().blockRowHeights();
    for (const BlockMatrix& g : kept)
        if (g.blockRowHeights() != heights) {
            for (BlockMatrix& k : kept)
                if (k.blockRows != 1) k = collapse(k);
            break;
        }
    BlockMatrix out(kept.front().blockRows, 0);
    for (const BlockMatrix& g : kept) out.blockCols += g.blockCols;
    // Blocks are stored row by row, so each block row runs through all the grids before the next
    // one starts.
    for (std::int32_t r = 0; r < out.blockRows; ++r)
        for (const BlockMatrix& g : kept)
            for (std::int32_t c = 0; c < g.blockCols; ++c) out.blocks.push_back(g.block(r, c));
    return out;
}

// One on top of the other, empty grids dropped first; grids whose block
// columns differ are stacked as single blocks.
BlockMatrix joinColumn(const std::vector<BlockMatrix>& rows) {
    std::vector<BlockMatrix> kept = nonEmpty(rows);
    if (kept.empty()) return BlockMatrix(0, 0);
    if (kept.size() == 1) return kept.front();
    // The mirror of joinRow: the grids must have the same total number of columns, and only the
    // division into block columns may differ.
    const std::vector<std::int32_t> widths = kept.front().blockColWidths();
    for (const BlockMatrix& g : kept)
        if (g.blockColWidths() != widths) {
            for (BlockMatrix& k : kept)
                if (k.blockCols != 1) k = collapse(k);
            break;
        }
    BlockMatrix out(0, kept.front().blockCols);
    for (const BlockMatrix& g : kept) {
        out.blockRows += g.blockRows;
        // With equal block columns and storage by block rows, stacking is plain appending.
        out.blocks.insert(out.blocks.end(), g.blocks.begin(), g.blocks.end());
    }
    return out;
}

template <class T>
void writeBlock(const MatrixBlock& b, T* out, std::int64_t ld, bool columnMajor, bool skipIfZero) {
    // With skipIfZero set, even a zero block is handed on, and the flag goes along with it.
    // Writing a transposed block by columns is the same as writing its stored matrix by rows,
    // hence columnMajor != b.transposed: a stored 2 x 3 matrix seen as 3 x 2 has its stored rows
    // as columns.
    if ((b.scale != 0.0 && !b.matrix->isZero()) || skipIfZero) {
        if constexpr (std::is_same_v<T, double>)
            b.matrix->writeScaled(b.scale, out, ld, columnMajor != b.transposed, skipIfZero);
        else
            b.matrix->writeScaledFloat(b.scale, out, ld, columnMajor != b.transposed, skipIfZero);
        return;
    }
    // A zero block: its own region only, in the caller's layout.
    const std::int64_t inner = columnMajor ? b.height() : b.width();
    const std::int64_t outer = columnMajor ? b.width() : b.height();
    // Fills line by line and leaves the gap up to ld untouched: a 2 x 3 block by columns with ld =
    // 5 clears positions 0-1, 5-6 and 10-11.
    for (std::int64_t o = 0; o < outer; ++o) std::fill(out + o * ld, out + o * ld + inner, T(0));
}

}  // namespace

double MatrixBlock::at(std::int32_t i, std::int32_t j) const {
    // Answers before the stored matrix is read; multiplying by zero would turn an infinite entry
    // into NaN.
    if (scale == 0.0) return 0.0;
    return scale * (transposed ? matrix->at(j, i) : matrix->at(i, j));
}

void MatrixBlock::writeTo(double* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const {
    writeBlock(*this, out, ld, columnMajor, skipIfZero);
}

void MatrixBlock::writeToFloat(float* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const {
    writeBlock(*this, out, ld, columnMajor, skipIfZero);
}

// The blocks are only default-constructed; their matrices must be set before heights, widths or
// entries are asked for.
BlockMatrix::BlockMatrix(std::int32_t r, std::int32_t c) : blocks(std::size_t(r) * c), blockRows(r), blockCols(c) {}

// The pointer is taken over, not the entries, so a later scaleRows or scaleCols on the grid
// changes the matrix passed in.
BlockMatrix BlockMatrix::fromMatrix(MatrixPtr m) {
    BlockMatrix g(1, 1);
    g.blocks[0].matrix = std::move(m);
    return g;
}

BlockMatrix BlockMatrix::fromBlock(const MatrixBlock& b) {
    BlockMatrix g(1, 1);
    g.blocks[0] = b;
    return g;
}

BlockMatrix BlockMatrix::zeros(std::int32_t rows, std::int32_t cols) { return fromBlock(zeroBlock(rows, cols)); }

BlockMatrix BlockMatrix::identity(std::int32_t n) {
    return fromMatrix(std::make_shared<Matrix>(Matrix::scaledIdentity(n, 1.0)));
}

// Read from the first block column alone, so all blocks of one block row must have the same
// height. A grid without block columns has no heights, and numRows() is then 0.
std::vector<std::int32_t> BlockMatrix::blockRowHeights() const {
    std::vector<std::int32_t> out;
    if (blockCols == 0) return out;
    for (std::int32_t r = 0; r < blockRows; ++r) out.push_back(block(r, 0).height());
    return out;
}

std::vector<std::int32_t> BlockMatrix::blockColWidths() const {
    std::vector<std::int32_t> out;
    if (blockRows == 0) return out;
    for (std::int32_t c = 0; c < blockCols; ++c) out.push_back(block(0, c).width());
    return out;
}

// Summed anew from the blocks on each call, which is why the loops here keep the result in a
// variable.
std::int32_t BlockMatrix::numRows() const { return offsetsOf(blockRowHeights()).back(); }
std::int32_t BlockMatrix::numCols() const { return offsetsOf(blockColWidths()).back(); }

// Returns the block row and the row inside it. With heights {2, 3}, row 3 gives {1, 1} and row 5,
// past the end, gives {-1, -1}. A grid without blocks gives {0, 0}, so the caller must check for
// that case, as at() does. The index must not be negative, since it would pass the first
// comparison.
std::pair<std::int32_t, std::int32_t> BlockMatrix::locateRow(std::int32_t i) const {
    if (blockRows == 0 || blockCols == 0) return {0, 0};
    for (std::int32_t r = 0; r < blockRows; ++r) {
        const std::int32_t h = block(r, 0).height();
        if (i < h) return {r, i};
        i -= h;
    }
    return {-1, -1};
}

std::pair<std::int32_t, std::int32_t> BlockMatrix::locateCol(std::int32_t j) const {
    if (blockRows == 0 || blockCols == 0) return {0, 0};
    for (std::int32_t c = 0; c < blockCols; ++c) {
        const std::int32_t w = block(0, c).width();
        if (j < w) return {c, j};
        j -= w;
    }
    return {-1, -1};
}

double BlockMatrix::at(std::int32_t i, std::int32_t j) const {
    const auto [br, li] = locateRow(i);
    const auto [bc, lj] = locateCol(j);
    // A position past the end reads as zero, and so does any position in a grid without blocks.
    if (br < 0 || bc < 0 || blocks.empty()) return 0.0;
    return block(br, bc).at(li, lj);
}

std::vector<double> BlockMatrix::diagonal() const {
    const std::int32_t n = std::min(numRows(), numCols());
    std::vector<double> d(n);
    for (std::int32_t i = 0; i < n; ++i) d[i] = at(i, i);
    return d;
}

// True when more than a tenth of the entries are stored: in a 10 x 10 grid 11 are enough and 10
// are not. Zero blocks do not count, whatever their matrix holds.
bool BlockMatrix::isDenseEnough() const {
    std::int64_t nnz = 0;
    for (const MatrixBlock& b : blocks)
        if (b.scale != 0.0) nnz += b.matrix->nnz();
    return nnz * 10 > std::int64_t(numRows()) * numCols();
}

bool BlockMatrix::isDiagonal() const {
    const std::vector<std::int32_t> rowAt = offsetsOf(blockRowHeights());
    const std::vector<std::int32_t> colAt = offsetsOf(blockColWidths());
    // Each block is asked whether its part of a grid row (column) holds a
    // non-zero away from the grid's diagonal; the scan follows the storage
    // of the sparse kinds when the grid is sparse.
    const std::int32_t rows = rowAt.back(), cols = colAt.back();
    if (isDenseEnough()) {
        for (std::int32_t i = 0; i < rows; ++i) {
            const std::int32_t br = locateRow(i).first;
            for (std::int32_t bc = 0; bc < blockCols; ++bc) {
                const MatrixBlock& b = block(br, bc);
                if (b.scale == 0.0) continue;
                // Row i has its diagonal entry in grid column i, here counted from the block's
                // left edge. The result falls outside the block when the diagonal does not cross
                // it in this row: with block columns starting at 0 and 2, row 3 gives 3 for the
                // first, which is 2 wide, and 1 for the second.
                const std::int32_t li = i - rowAt[br], lj = i - colAt[bc];
                // A row of a transposed block is a column of its stored matrix, so the query is
                // swapped.
                const bool other = b.transposed ? b.matrix->columnHasOtherNonzero(li, lj)
                                                : b.matrix->rowHasOtherNonzero(li, lj);
                if (other) return false;
            }
        }
        return true;
    }
    // The sparse case makes the same check column by column, with the roles of li and lj
    // exchanged.
    for (std::int32_t j = 0; j < cols; ++j) {
        const std::int32_t bc = locateCol(j).first;
        for (std::int32_t br = 0; br < blockRows; ++br) {
            const MatrixBlock& b = block(br, bc);
            if (b.scale == 0.0) continue;
            const std::int32_t lj = j - colAt[bc], li = j - rowAt[br];
            const bool other = b.transposed ? b.matrix->rowHasOtherNonzero(lj, li)
                                            : b.matrix->columnHasOtherNonzero(lj, li);
            if (other) return false;
        }
    }
    return true;
}

// Compares with exactly zero, without a tolerance. A grid with no diagonal entries passes, which
// is why the tall and wide tests first ask for at least one column or row.
bool BlockMatrix::hasNonsingularDiagonal() const {
    if (!isDiagonal()) return false;
    for (double d : diagonal())
        if (d == 0.0) return false;
    return true;
}

// A 3 x 2 grid with diagonal 2, 5 is tall but not wide; a square one can pass both tests.
bool BlockMatrix::isTallNonsingularDiagonal() const {
    return numCols() > 0 && numRows() >= numCols() && hasNonsingularDiagonal();
}

bool BlockMatrix::isWideNonsingularDiagonal() const {
    return numRows() > 0 && numCols() >= numRows() && hasNonsingularDiagonal();
}

// Only a single, untransposed, non-zero block in dense row-major storage prefers rows. With the
// transpose flag set, that same storage reads as column-major from outside.
bool BlockMatrix::prefersColumnMajor() const {
    if (blockRows != 1 || blockCols != 1) return true;
    const MatrixBlock& b = blocks[0];
    return !(b.matrix->kind == DenseRowMajor && !b.transposed && b.scale != 0.0);
}

// Adds to y, so the caller must set y beforehand; x and y must not overlap.
void BlockMatrix::multiplyAdd(double alpha, const double* x, double* y, bool transposed) const {
    const std::vector<std::int32_t> rowAt = offsetsOf(blockRowHeights());
    const std::vector<std::int32_t> colAt = offsetsOf(blockColWidths());
    for (std::int32_t r = 0; r < blockRows; ++r)
        for (std::int32_t c = 0; c < blockCols; ++c) {
            const MatrixBlock& b = block(r, c);
            if (b.scale == 0.0) continue;
            // For the transposed product the offsets change places: a block whose columns start at
            // 2 reads from x + 2 normally and writes to y + 2 when transposed.
            const double* in = x + (transposed ? rowAt[r] : colAt[c]);
            double* out = y + (transposed ? colAt[c] : rowAt[r]);
            // Two transpositions cancel, so the stored matrix is transposed only when exactly one
            // of the two flags is set.
            matrixMultiplyAdd(*b.matrix, alpha * b.scale, in, out, transposed != b.transposed);
        }
}

BlockMatrix BlockMatrix::deepCopy() const {
    BlockMatrix out(*this);
    // Each non-zero block gets a matrix of its own, even where two blocks shared one. Zero blocks
    // keep just their shape, and the entries behind them are not copied.
    for (MatrixBlock& b : out.blocks)
        b = b.scale != 0.0 ? MatrixBlock{std::make_shared<Matrix>(*b.matrix), b.scale, b.transposed}
                           : zeroBlock(b.height(), b.width());
    return out;
}

BlockMatrix BlockMatrix::scaled(double x) const {
    BlockMatrix out(*this);
    for (MatrixBlock& b : out.blocks) {
        // A factor of zero swaps in an empty matrix of the same shape, so the result no longer
        // holds on to the old one. Any other factor only multiplies the scale, and the matrix
        // stays shared.
        if (x == 0.0)
            b = zeroBlock(b.height(), b.width());
        else
            b.scale *= x;
    }
    return out;
}

// Block (r, c) moves to (c, r) with its flag flipped; no entries are moved, and the matrices are
// shared with this grid.
BlockMatrix BlockMatrix::transpose() const {
    BlockMatrix out(blockCols, blockRows);
    for (std::int32_t r = 0; r < blockRows; ++r)
        for (std::int32_t c = 0; c < blockCols; ++c) {
            MatrixBlock b = block(r, c);
            b.transposed = !b.transposed;
            out.block(c, r) = std::move(b);
        }
    return out;
}

BlockMatrix BlockMatrix::hconcat(const BlockMatrix& left, const BlockMatrix& right) { return joinRow({left, right}); }

// Joins each row first, then stacks the results. A row made up entirely of empty grids vanishes,
// and the remaining rows must agree in their total width.
BlockMatrix BlockMatrix::stack(const std::vector<std::vector<BlockMatrix>>& grid) {
    std::vector<BlockMatrix> rows;
    rows.reserve(grid.size());
    for (const std::vector<BlockMatrix>& row : grid) rows.push_back(joinRow(row));
    return joinColumn(rows);
}

BlockMatrix BlockMatrix::stack2x2(const BlockMatrix& a, const BlockMatrix& b, const BlockMatrix& c,
                                  const BlockMatrix& d) {
    return stack({{a, b}, {c, d}});
}

BlockMatrix BlockMatrix::stack3x2(const BlockMatrix& a, const BlockMatrix& b, const BlockMatrix& c,
                                  const BlockMatrix& d, const BlockMatrix& e, const BlockMatrix& f) {
    return stack({{a, b}, {c, d}, {e, f}});
}

// d holds one factor per row of the grid, so with block heights {2, 3} the second block row starts
// at d + 2. The factors go into the stored matrices: other grids sharing them see the change, and
// a matrix used by two blocks of this grid is scaled once for each.
void BlockMatrix::scaleRows(const double* d) {
    const std::vector<std::int32_t> rowAt = offsetsOf(blockRowHeights());
    for (std::int32_t r = 0; r < blockRows; ++r)
        for (std::int32_t c = 0; c < blockCols; ++c) {
            MatrixBlock& b = block(r, c);
            if (b.scale == 0.0) continue;
            // The rows of a transposed block are the columns of its stored matrix.
            if (b.transposed)
                b.matrix->scaleCols(d + rowAt[r]);
            else
                b.matrix->scaleRows(d + rowAt[r]);
        }
}

// As scaleRows, but d holds one factor per column of the grid, and the stored matrices are changed
// in the same way.
void BlockMatrix::scaleCols(const double* d) {
    const std::vector<std::int32_t> colAt = offsetsOf(blockColWidths());
    for (std::int32_t r = 0; r < blockRows; ++r)
        for (std::int32_t c = 0; c < blockCols; ++c) {
            MatrixBlock& b = block(r, c);
            if (b.scale == 0.0) continue;
            if (b.transposed)
                b.matrix->scaleRows(d + colAt[c]);
            else
                b.matrix->scaleCols(d + colAt[c]);
        }
}

std::ostream& operator<<(std::ostream& os, const BlockMatrix& m) {
    os << "[";
    const std::int32_t rows = m.numRows(), cols = m.numCols();
    for (std::int32_t i = 0; i < rows; ++i) {
        if (i > 0) os << " ";
        // Each entry is looked up through at(), which searches the block rows and columns again,
        // so printing a large grid is slow.
        for (std::int32_t j = 0; j < cols; ++j) os << " " << std::setw(7) << m.at(i, j);
        os << "\n";
    }
    return os << "]";
}

}  // namespace kp
