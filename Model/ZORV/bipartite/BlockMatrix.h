// BlockMatrix: a rectangular grid of blocks, each a shared kp::Matrix seen
// through a scale factor and an optional transposition.
//
// Grids are composed, stacked, transposed and scaled by a number without
// copying matrix data; only deepCopy copies, and the in-place row and
// column scalings are meant for such private copies (blocks of other grids
// may share the matrices).  Blocks of one block row share their height and
// blocks of one block column their width; heights are read from the first
// block of each block row, widths from the first block row.  This is relied
// on, not checked.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "Model/ZORV/graphform/LAMatrix.h"

namespace kp {

struct MatrixBlock {
    MatrixPtr matrix = std::make_shared<Matrix>();
    double scale = 1.0;
    bool transposed = false;

    std::int32_t height() const { return transposed ? matrix->cols : matrix->rows; }
    std::int32_t width() const { return transposed ? matrix->rows : matrix->cols; }
    double at(std::int32_t i, std::int32_t j) const;
    // scale x matrix (transposed when marked) into a height x width region;
    // a zero block zeroes the region unless skipIfZero.
    void writeTo(double* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const;
    void writeToFloat(float* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const;
};

class BlockMatrix {
public:
    // blockRows x blockCols blocks, each a fresh empty 0 x 0 matrix.
    BlockMatrix(std::int32_t blockRows = 0, std::int32_t blockCols = 0);

    static BlockMatrix fromMatrix(MatrixPtr m);
    static BlockMatrix fromBlock(const MatrixBlock& b);
    // One block: an empty rows x cols matrix with scale 0.
    static BlockMatrix zeros(std::int32_t rows, std::int32_t cols);
    static BlockMatrix identity(std::int32_t n);

    std::int32_t numRows() const;
    std::int32_t numCols() const;
    std::vector<std::int32_t> blockRowHeights() const;
    std::vector<std::int32_t> blockColWidths() const;
    bool isEmpty() const { return numRows() == 0 || numCols() == 0; }

    // (block, local index); (0, 0) on a grid without blocks, (-1, -1) past
    // the end.
    std::pair<std::int32_t, std::int32_t> locateRow(std::int32_t i) const;
    std::pair<std::int32_t, std::int32_t> locateCol(std::int32_t j) const;
    double at(std::int32_t i, std::int32_t j) const;
    std::vector<double> diagonal() const;
    // More than one element in ten is stored (blocks with scale 0 count
    // nothing).
    bool isDenseEnough() const;
    bool isDiagonal() const;
    bool hasNonsingularDiagonal() const;
    bool isTallNonsingularDiagonal() const;
    bool isWideNonsingularDiagonal() const;
    // False only for one non-transposed dense block with a non-zero scale,
    // whose storage is row-major already.
    bool prefersColumnMajor() const;

    // y := alpha * op(this) * x + y, op the transpose when `transposed`.
    // x and y are as long as the columns and rows of op(this).
    void multiplyAdd(double alpha, const double* x, double* y, bool transposed = false) const;

    BlockMatrix deepCopy() const;
    BlockMatrix scaled(double x) const;
    BlockMatrix transpose() const;
    static BlockMatrix hconcat(const BlockMatrix& left, const BlockMatrix& right);
    // Grids with no rows or no columns are dropped before joining, in each
    // row of grids and then among the joined rows.
    static BlockMatrix stack(const std::vector<std::vector<BlockMatrix>>& grid);
    static BlockMatrix stack2x2(const BlockMatrix& a, const BlockMatrix& b, const BlockMatrix& c,
                                const BlockMatrix& d);
    static BlockMatrix stack3x2(const BlockMatrix& a, const BlockMatrix& b, const BlockMatrix& c,
                                const BlockMatrix& d, const BlockMatrix& e, const BlockMatrix& f);

    // In place, for grids whose matrices nobody else shares (a deepCopy):
    // row i (column j) of the grid times d[i] (d[j]).
    void scaleRows(const double* d);
    void scaleCols(const double* d);

    MatrixBlock& block(std::int32_t r, std::int32_t c) { return blocks[std::size_t(r) * blockCols + c]; }
    const MatrixBlock& block(std::int32_t r, std::int32_t c) const { return blocks[std::size_t(r) * blockCols + c]; }

    std::vector<MatrixBlock> blocks;
    std::int32_t blockRows = 0;
    std::int32_t blockCols = 0;
};

// "[" then one line per grid row (a blank before every row but the first),
// each element as a blank and a field of width 7, then "]".
std::ostream& operator<<(std::ostream& os, const BlockMatrix& m);

}  // namespace kp
