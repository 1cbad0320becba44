// kp::Matrix: the storage unit of the graph-form solver's linear-algebra
// model.
//
// One real matrix of doubles kept in one of five kinds: empty (all zero),
// compressed columns, dense row-major, diagonal, or a scaled identity.  It
// is a plain record held through shared pointers so that several blocks of
// a BlockMatrix can show the same data; it has nothing to do with the
// modelling layer's trelm::Matrix values (no identity, no symbolic side).
//
// Only the arrays of the matrix's own kind are filled.  Compressed columns
// keep the entries of a column ordered by (row, value); duplicate
// positions stay separate entries (`at` answers the first, a dense write
// lets the last one stand).  Indices are taken on trust everywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kp {

enum MatrixKind : std::int32_t {
    Empty = 0,
    Csc = 1,
    DenseRowMajor = 2,
    Diagonal = 3,
    ScaledIdentity = 4,
};

class Matrix {
public:
    // Kind Empty, 0 x 0.
    Matrix() = default;
    // Empty gives an all-zero rows x cols matrix; ScaledIdentity a cols x cols
    // identity with scale 1.  Other kinds get their shape and zeroed storage.
    Matrix(MatrixKind kind, std::int32_t rows, std::int32_t cols);

    // Three equally long lists.  The dimensions grow to cover every index;
    // the matrix is dense when at least one position in five is listed,
    // else compressed by columns.
    static Matrix fromTriplets(std::int32_t rows, std::int32_t cols, const std::vector<std::int32_t>& r,
                               const std::vector<std::int32_t>& c, const std::vector<double>& v);
    static Matrix diagonal(const std::vector<double>& d);
    static Matrix scaledIdentity(std::int32_t n, double s);

    std::int32_t numRows() const { return rows; }
    std::int32_t numCols() const { return cols; }
    double at(std::int32_t i, std::int32_t j) const;
    // Stored entries: compressed entries, rows x cols when dense, rows for a
    // diagonal (stored zeros included), rows for a non-zero scaled identity.
    std::int32_t nnz() const;
    // Every stored value equals 0 (a NaN does not).
    bool isZero() const;
    // Column col (row row) holds a non-zero or NaN element outside row
    // exceptRow (column exceptCol).
    bool columnHasOtherNonzero(std::int32_t col, std::int32_t exceptRow) const;
    bool rowHasOtherNonzero(std::int32_t row, std::int32_t exceptCol) const;

    // Row i (column j) times d[i] (d[j]).  A scaled identity becomes a
    // diagonal; an empty matrix stays as it is.
    void scaleRows(const double* d);
    void scaleCols(const double* d);

    // alpha x this into a rows x cols region of out: element (i, j) at
    // out[j*ld + i] when columnMajor, else out[i*ld + j].  With alpha 0 or an
    // empty matrix the region is zeroed, or left alone when skipIfZero.
    void writeScaled(double alpha, double* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const;
    // The same into single precision; alpha x value is formed in double.
    void writeScaledFloat(double alpha, float* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const;

    // Fields, in this order; only the arrays of `kind` are used.
    std::int32_t cscRows = 0;
    std::int32_t cscCols = 0;
    std::vector<std::int32_t> colStart;
    std::vector<std::int32_t> rowIndex;
    std::vector<double> cscValues;
    std::int32_t denseRows = 0;
    std::int32_t denseCols = 0;
    std::vector<double> denseValues;
    std::vector<double> diagValues;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    MatrixKind kind = Empty;
    double scale = 0.0;
};

using MatrixPtr = std::shared_ptr<Matrix>;

}  // namespace kp
