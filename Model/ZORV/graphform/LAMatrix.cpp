/*
 * Stores a matrix in one of several layouts (compressed columns, dense rows, a diagonal, a scaled
 * identity or empty) and answers the same questions for each by switching on kind. Only the fields
 * of the current kind carry the values, so code that changes kind must fill the new fields as
 * well. Scaling works in place, while the writers copy a multiple of the matrix into a caller's
 * dense buffer of either major order, in double or float.
 */
#include "Model/ZORV/graphform/LAMatrix.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kp {

namespace {

// A NaN is not equal to 0, so it counts as a non-zero everywhere.
bool nonZero(double v) { return !(v == 0.0); }

// An empty vector counts as all zero.
bool allZero(const std::vector<double>& v) {
    return std::none_of(v.begin(), v.end(), [](double x) { return nonZero(x); });
}

// Sorts the entries of each column by (row, value).
void sortColumns(Matrix& m) {
    std::vector<std::pair<std::int32_t, double>> run;
    for (std::int32_t j = 0; j < m.cols; ++j) {
        const std::int32_t b = m.colStart[j], e = m.colStart[j + 1];
        run.clear();
        for (std::int32_t k = b; k < e; ++k) run.emplace_back(m.rowIndex[k], m.cscValues[k]);
        std::sort(run.begin(), run.end());
        for (std::int32_t k = b; k < e; ++k) {
            m.rowIndex[k] = run[k - b].first;
            m.cscValues[k] = run[k - b].second;
        }
    }
}

// Clears only the matrix's own cells, so padding between lines survives. For 2 rows, 3 columns,
// column-major with ld 4, cells 0-1, 4-5 and 8-9 are cleared and 2-3 and 6-7 are left alone. When
// ld equals the line length there is no padding and one fill does it.
template <class T>
void zeroRegion(T* out, std::int32_t rows, std::int32_t cols, std::int64_t ld, bool columnMajor) {
    const std::int64_t inner = columnMajor ? rows : cols;
    const std::int64_t outer = columnMajor ? cols : rows;
    if (ld == inner) {
        std::fill(out, out + inner * outer, T(0));
        return;
    }
    for (std::int64_t o = 0; o < outer; ++o) std::fill(out + o * ld, out + o * ld + inner, T(0));
}

template <class T>
void writeScaledTo(const Matrix& m, double alpha, T* out, std::int64_t ld, bool columnMajor, bool skipIfZero) {
    auto at = [&](std::int64_t i, std::int64_t j) -> T& { return columnMajor ? out[j * ld + i] : out[i * ld + j]; };
    // Entries are not read when alpha is 0, so a stored NaN does not reach the output. With
    // skipIfZero the buffer keeps its old contents; the flag looks at alpha and the Empty kind,
    // not at whether the stored values are zero.
    if (alpha == 0.0 || m.kind == Empty) {
        if (!skipIfZero) zeroRegion(out, m.rows, m.cols, ld, columnMajor);
        return;
    }
    // The dense case assigns every cell, so it needs no clearing first; the other kinds write just
    // their stored entries and rely on the zeroed region.
    if (m.kind == DenseRowMajor) {
        for (std::int32_t i = 0; i < m.rows; ++i)
            for (std::int32_t j = 0; j < m.cols; ++j)
                at(i, j) = static_cast<T>(alpha * m.denseValues[std::size_t(i) * m.cols + j]);
        return;
    }
    zeroRegion(out, m.rows, m.cols, ld, columnMajor);
    if (m.kind == Csc) {
        for (std::int32_t j = 0; j < m.cols; ++j)
            for (std::int32_t k = m.colStart[j]; k < m.colStart[j + 1]; ++k)
                at(m.rowIndex[k], j) = static_cast<T>(alpha * m.cscValues[k]);
    } else {
        for (std::int32_t i = 0; i < m.rows; ++i)
            out[i * (ld + 1)] = static_cast<T>(alpha * (m.kind == Diagonal ? m.diagValues[i] : m.scale));
    }
}

}  // namespace

// Starts as a zero matrix of the given kind, except that a scaled identity starts with scale 1.
// The two diagonal kinds are square, so they take their size from c and ignore r.
Matrix::Matrix(MatrixKind k, std::int32_t r, std::int32_t c) : rows(r), cols(c), kind(k) {
    switch (k) {
        case Csc:
            cscRows = r;
            cscCols = c;
            colStart.assign(std::size_t(c) + 1, 0);
            break;
        case DenseRowMajor:
            denseRows = r;
            denseCols = c;
            denseValues.assign(std::size_t(r) * c, 0.0);
            break;
        case Diagonal:
            rows = c;
            diagValues.assign(c, 0.0);
            break;
        case ScaledIdentity:
            rows = c;
            scale = 1.0;
            break;
        default:
            break;
    }
}

Matrix Matrix::diagonal(const std::vector<double>& d) {
    Matrix m(Diagonal, std::int32_t(d.size()), std::int32_t(d.size()));
    m.diagValues = d;
    return m;
}

Matrix Matrix::scaledIdentity(std::int32_t n, double s) {
    Matrix m(ScaledIdentity, n, n);
    m.scale = s;
    return m;
}

Matrix Matrix::fromTriplets(std::int32_t rows, std::int32_t cols, const std::vector<std::int32_t>& r,
                            const std::vector<std::int32_t>& c, const std::vector<double>& v) {
    // The given sizes are minimums: an index beyond them enlarges the matrix, so a row index of 7
    // gives at least 8 rows.
    for (std::int32_t x : r) rows = std::max(rows, x + 1);
    for (std::int32_t x : c) cols = std::max(cols, x + 1);
    const std::int64_t n = std::int64_t(v.size());
    // Dense storage is chosen once the triplets fill a fifth of the cells: in a 4 by 5 matrix 4
    // triplets give 20 >= 20 and go dense, while 3 give 15 and stay compressed. The 64-bit
    // products keep the comparison from overflowing.
    if (n * 5 >= std::int64_t(rows) * cols) {
        Matrix m(DenseRowMajor, rows, cols);
        for (std::int64_t k = 0; k < n; ++k) m.denseValues[std::size_t(r[k]) * cols + c[k]] = v[k];
        return m;
    }
    Matrix m(Csc, rows, cols);
    // Counts are stored one place to the right so that the running sum turns them into column
    // starts: columns 0, 2, 2 of three give 0 1 0 2, then 0 1 1 3.
    for (std::int64_t k = 0; k < n; ++k) ++m.colStart[c[k] + 1];
    std::partial_sum(m.colStart.begin(), m.colStart.end(), m.colStart.begin());
    m.rowIndex.resize(n);
    m.cscValues.resize(n);
    // A separate cursor per column is advanced while filling, which leaves colStart intact.
    std::vector<std::int32_t> next(m.colStart.begin(), m.colStart.end() - 1);
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int32_t slot = next[c[k]]++;
        m.rowIndex[slot] = r[k];
        m.cscValues[slot] = v[k];
    }
    sortColumns(m);
    return m;
}

double Matrix::at(std::int32_t i, std::int32_t j) const {
    switch (kind) {
        case Csc:
            // Scans the column from its start, so the cost grows with the column's stored entries.
            for (std::int32_t k = colStart[j]; k < colStart[j + 1]; ++k)
                if (rowIndex[k] == i) return cscValues[k];
            return 0.0;
        case DenseRowMajor:
            return denseValues[std::size_t(i) * cols + j];
        case Diagonal:
            return i == j ? diagValues[i] : 0.0;
        case ScaledIdentity:
            return i == j ? scale : 0.0;
        default:
            return 0.0;
    }
}

// Counts stored entries, not values that differ from 0: a dense matrix reports all its cells and a
// diagonal its full length. Only the scaled identity looks at its value. isZero is the test on
// values.
std::int32_t Matrix::nnz() const {
    switch (kind) {
        case Csc:
            return colStart.empty() ? 0 : colStart.back();
        case DenseRowMajor:
            return rows * cols;
        case Diagonal:
            return rows;
        case ScaledIdentity:
            return scale != 0.0 ? rows : 0;
        default:
            return 0;
    }
}

bool Matrix::isZero() const {
    // A matrix without rows or columns is zero whatever its kind, including a scaled identity of
    // size 0 whose scale is 1.
    if (kind == Empty || rows == 0 || cols == 0) return true;
    switch (kind) {
        case Csc:
            return allZero(cscValues);
        case DenseRowMajor:
            return allZero(denseValues);
        case Diagonal:
            return allZero(diagValues);
        default:
            return !nonZero(scale);
    }
}

// Tells whether a column has a non-zero outside one given row. Stored zeros are ignored, and for
// the diagonal kinds the only candidate is the entry in row col.
bool Matrix::columnHasOtherNonzero(std::int32_t col, std::int32_t exceptRow) const {
    switch (kind) {
        case Csc:
            for (std::int32_t k = colStart[col]; k < colStart[col + 1]; ++k)
                if (rowIndex[k] != exceptRow && nonZero(cscValues[k])) return true;
            return false;
        case DenseRowMajor:
            for (std::int32_t i = 0; i < rows; ++i)
                if (i != exceptRow && nonZero(denseValues[std::size_t(i) * cols + col])) return true;
            return false;
        case Diagonal:
            return col != exceptRow && nonZero(diagValues[col]);
        case ScaledIdentity:
            return col != exceptRow && nonZero(scale);
        default:
            return false;
    }
}

bool Matrix::rowHasOtherNonzero(std::int32_t row, std::int32_t exceptCol) const {
    switch (kind) {
        case Csc:
            // Compressed columns have no row index to look up, so this walks the entries of every
            // column but the excepted one; it costs far more than the column query.
            for (std::int32_t j = 0; j < cols; ++j) {
                if (j == exceptCol) continue;
                for (std::int32_t k = colStart[j]; k < colStart[j + 1]; ++k)
                    if (rowIndex[k] == row && nonZero(cscValues[k])) return true;
            }
            return false;
        case DenseRowMajor:
            for (std::int32_t j = 0; j < cols; ++j)
                if (j != exceptCol && nonZero(denseValues[std::size_t(row) * cols + j])) return true;
            return false;
        case Diagonal:
            return row != exceptCol && nonZero(diagValues[row]);
        case ScaledIdentity:
            return row != exceptCol && nonZero(scale);
        default:
            return false;
    }
}

// Takes one factor per row in d, and d must hold at least rows values.
void Matrix::scaleRows(const double* d) {
    switch (kind) {
        case Csc:
            for (std::size_t k = 0; k < cscValues.size(); ++k) cscValues[k] *= d[rowIndex[k]];
            break;
        case DenseRowMajor:
            for (std::int32_t i = 0; i < rows; ++i)
                for (std::int32_t j = 0; j < cols; ++j) denseValues[std::size_t(i) * cols + j] *= d[i];
            break;
        case Diagonal:
            for (std::int32_t i = 0; i < rows; ++i) diagValues[i] *= d[i];
            break;
        case ScaledIdentity:
            // Different factors per row no longer fit a single scale, so the matrix becomes a
            // Diagonal: scale 2 with factors 1 and 3 gives 2 and 6. The old scale must be
            // multiplied in before it is reset.
            diagValues.assign(d, d + rows);
            for (double& x : diagValues) x *= scale;
            kind = Diagonal;
            scale = 0.0;
            break;
        default:
            break;
    }
}

void Matrix::scaleCols(const double* d) {
    switch (kind) {
        case Csc:
            // The factor depends on the column, which the entries do not store, so the loop goes
            // through the column starts.
            for (std::int32_t j = 0; j < cols; ++j)
                for (std::int32_t k = colStart[j]; k < colStart[j + 1]; ++k) cscValues[k] *= d[j];
            break;
        case DenseRowMajor:
            for (std::int32_t i = 0; i < rows; ++i)
                for (std::int32_t j = 0; j < cols; ++j) denseValues[std::size_t(i) * cols + j] *= d[j];
            break;
        default:
            // Diagonal kinds: row and column scaling are the same thing.
            scaleRows(d);
            break;
    }
}

void Matrix::writeScaled(double alpha, double* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const {
    writeScaledTo(*this, alpha, out, ld, columnMajor, skipIfZero);
}

void Matrix::writeScaledFloat(double alpha, float* out, std::int64_t ld, bool columnMajor, bool skipIfZero) const {
    writeScaledTo(*this, alpha, out, ld, columnMajor, skipIfZero);
}

}  // namespace kp
