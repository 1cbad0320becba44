/*
 * Implements a matrix that keeps a single (column, value) pair for each row, indexed by row, plus
 * the conversion to that form and the test for multiples of the identity. Forward products gather
 * one input element per row, while transposed products scatter, so several rows may add into one
 * output and the scaling by b has to come first. The recorded columns are used directly as
 * indices, so they must lie within the matrix, and the entry list must stay as long as the row
 * count. Conversion and the identity test prefer stored entries and fall back to reading element
 * by element.
 */
#include "matrices/RowPermutationMatrix.h"

#include <algorithm>

#include "CAS/BinaryOp.h"
#include "matrices/CSC.h"
#include "matrices/DenseData.h"
#include "matrices/DiagMatrix.h"
#include "matrices/MatrixProducts.h"
#include "matrices/MatrixSizes.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/StoredEntries.h"
#include "matrices/VectorUpdate.h"

namespace trelm {

namespace {

// Output i depends on one input element, so scaling y and adding the term can happen in the same
// step. The loop runs over the entries, so y needs as many elements as there are entries.
template <class V>
void rowProduct(const std::vector<RowEntry>& es, const V* x, V a, V b, V* y) {
    const double ad = static_cast<double>(a);
    for (std::size_t i = 0; i < es.size(); ++i)
        y[i] = addScaled(ad * es[i].value * static_cast<double>(x[es[i].col]), b, y[i]);
}

template <class V>
void transProduct(const std::vector<RowEntry>& es, int cols, const V* x, V a, V b, V* y, bool yReady) {
    // Scaling is a separate pass because a column may be hit by several rows or by none. Doing it
    // inside the loop would apply b repeatedly in the first case and not at all in the second.
    // With yReady set, y is accumulated into as it stands.
    if (!yReady) scaleVector(y, cols, b);
    // This return must follow the scaling, since a product with a equal to 0 still has to leave b
    // y behind.
    if (a == 0) return;
    const double ad = static_cast<double>(a);
    for (std::size_t i = 0; i < es.size(); ++i) {
        V& t = y[es[i].col];
        t = static_cast<V>(static_cast<double>(t) + ad * es[i].value * static_cast<double>(x[i]));
    }
}

// The diagonal belongs to both triangles, and a tag that is neither lower nor upper lets every
// position through.
bool inTriangle(int tag, int row, int col) {
    if (isLowerTag(tag)) return row >= col;
    if (isUpperTag(tag)) return row <= col;
    return true;
}

}  // namespace

RowPermutationMatrix::RowPermutationMatrix(int r, int c, std::vector<RowEntry> entries)
    : Matrix(kRowPermutationKind), entries_(std::move(entries)) {
    setRows(r);
    setCols(c);
}

RowPermutationMatrix::~RowPermutationMatrix() = default;

double RowPermutationMatrix::at(int i, int j) const { return entries_[i].col == j ? entries_[i].value : 0.0; }
MatrixPtr RowPermutationMatrix::clone() const { return std::make_shared<RowPermutationMatrix>(*this); }

MatrixPtr RowPermutationMatrix::vectorize(bool columnMajor) const {
    // Checking the full element count up front keeps the position casts below within int, because
    // each position is smaller than n.
    const int n = rowCountOrRaise(elementCount(rows, cols));
    std::vector<int> positions;
    std::vector<double> values;
    for (int i = 0; i < rows; ++i) {
        const RowEntry& e = entries_[i];
        if (e.value == 0.0) continue;
        // For a 2 x 3 matrix, the entry at row 0, column 2 lands at 2 * 2 + 0 = 4 in column-major
        // order and at 0 * 3 + 2 = 2 in row-major order.
        positions.push_back(static_cast<int>(columnMajor ? std::int64_t(e.col) * rows + i
                                                         : std::int64_t(i) * cols + e.col));
        values.push_back(e.value);
    }
    return std::make_shared<sparse::VecCSC<double>>(n, positions, values);
}

// Zero entries are passed on too, one triplet per row, whereas toCSC leaves them out.
void RowPermutationMatrix::appendTriplets(std::vector<int>& r, std::vector<int>& c,
                                          std::vector<double>& v) const {
    for (int i = 0; i < rows; ++i) {
        r.push_back(i);
        c.push_back(entries_[i].col);
        v.push_back(entries_[i].value);
    }
}

void RowPermutationMatrix::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                                 std::vector<double>& values, int tag) const {
    // The counting pass and the filling pass share this test. If they disagreed, the slots
    // reserved per column would no longer match what is written.
    auto passes = [&](int i) { return entries_[i].value != 0.0 && inTriangle(tag, i, entries_[i].col); };
    std::vector<int> count(static_cast<std::size_t>(cols), 0);
    for (int i = 0; i < rows; ++i)
        if (passes(i)) ++count[entries_[i].col];
    colStarts.assign(static_cast<std::size_t>(cols) + 1, 0);
    for (int k = 0; k < cols; ++k) colStarts[k + 1] = colStarts[k] + count[k];
    rowIndices.assign(static_cast<std::size_t>(colStarts[cols]), 0);
    values.assign(static_cast<std::size_t>(colStarts[cols]), 0.0);
    // The counters are reused as the number of slots already filled in each column. With rows 0,
    // 1, 2 in columns 1, 0, 1, colStarts is 0, 1, 3 and rowIndices becomes 1, 0, 2. Visiting rows
    // in order leaves the row indices ascending within each column.
    std::fill(count.begin(), count.end(), 0);
    for (int i = 0; i < rows; ++i) {
        if (!passes(i)) continue;
        const int c = entries_[i].col;
        const int p = colStarts[c] + count[c]++;
        rowIndices[p] = i;
        values[p] = entries_[i].value;
    }
}

void RowPermutationMatrix::growRows(int m) {
    if (m <= rows) return;
    // The entries are extended before the row count changes, so that every row index below rows
    // has an entry to read.
    entries_.resize(static_cast<std::size_t>(m), RowEntry{0, 0.0});
    setRows(m);
}

void RowPermutationMatrix::growCols(int m) {
    if (m > cols) setCols(m);
}

void RowPermutationMatrix::scale(double x) {
    for (RowEntry& e : entries_) e.value = x * e.value;
}

bool RowPermutationMatrix::isInvertible() const {
    if (rows != cols) return false;
    // A square matrix with one entry per row is invertible exactly when the nonzero entries reach
    // every column. Columns 1, 0, 2 do so, while 1, 1, 2 leave column 0 empty and give only 2
    // distinct hits out of 3.
    std::vector<char> hit(static_cast<std::size_t>(cols), 0);
    int distinct = 0;
    for (const RowEntry& e : entries_)
        if (e.value != 0.0 && !hit[e.col]) hit[e.col] = 1, ++distinct;
    return distinct == cols;
}

std::int64_t RowPermutationMatrix::nnz() const { return rows; }
bool RowPermutationMatrix::atMostOneNonzeroPerRow() const { return true; }
int RowPermutationMatrix::rowNnz(int) const { return 1; }

int RowPermutationMatrix::colNnz(int j) const {
    // Entries are not indexed by column, so each call scans all rows.
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [j](const RowEntry& e) { return e.col == j; }));
}

void RowPermutationMatrix::addToDense(double a, double b, DenseData& B) const {
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
    for (int i = 0; i < rows; ++i) addDenseElement(B, i + B.ld * entries_[i].col, a * entries_[i].value);
}

void RowPermutationMatrix::axpyCol(int j, double a, double b, double* y) const {
    for (int i = 0; i < rows; ++i) y[i] = entries_[i].col == j ? a * entries_[i].value + b * y[i] : b * y[i];
}

void RowPermutationMatrix::axpyRow(int i, double a, double b, double* y) const {
    scaleVector(y, cols, b);
    y[entries_[i].col] += a * entries_[i].value;
}

void RowPermutationMatrix::multiplyFloat(const float* x, float a, float b, float* y, bool) const {
    rowProduct(entries_, x, a, b, y);
}
void RowPermutationMatrix::multiplyDouble(const double* x, double a, double b, double* y, bool) const {
    rowProduct(entries_, x, a, b, y);
}
void RowPermutationMatrix::multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const {
    transProduct(entries_, cols, x, a, b, y, yReady);
}
void RowPermutationMatrix::multiplyTransDouble(const double* x, double a, double b, double* y,
                                               bool yReady) const {
    transProduct(entries_, cols, x, a, b, y, yReady);
}

MatrixPtr RowPermutationMatrix::gramAtA(int) const {
    // Two different columns have no row in common, so every off-diagonal sum is 0 and the tag does
    // not matter. Rows (0, 3) and (0, 4) both add into column 0, giving 9 + 16 = 25.
    std::vector<double> d(static_cast<std::size_t>(cols), 0.0);
    for (const RowEntry& e : entries_) d[e.col] += e.value * e.value;
    return std::make_shared<DiagMatrix>(std::move(d));
}

MatrixPtr RowPermutationMatrix::gramAAt(int tag) const {
    // Rows grouped by column, ascending within each group.
    std::vector<std::vector<int>> byCol(static_cast<std::size_t>(cols));
    // Grouping first means that a row is paired just with the rows sharing its column, instead of
    // with all rows. Entries (0, 2), (1, 5), (0, 3) give 4 at (0, 0), 6 at (0, 2) and (2, 0), 9 at
    // (2, 2) and 25 at (1, 1).
    for (int i = 0; i < rows; ++i) byCol[entries_[i].col].push_back(i);
    std::vector<int> hs, ls;
    std::vector<double> vs;
    for (int h = 0; h < rows; ++h)
        for (int l : byCol[entries_[h].col]) {
            if (!inTriangle(tag, h, l)) continue;
            hs.push_back(h);
            ls.push_back(l);
            vs.push_back(entries_[h].value * entries_[l].value);
        }
    return std::make_shared<sparse::VecCSC<double>>(hs, ls, vs);
}

RowEntry RowPermutationMatrix::rowEntry(int i) const { return entries_[i]; }

std::shared_ptr<RowPermutationMatrix> makeRowPermutationMatrix(int rows, int cols,
                                                               const std::vector<RowEntry>& entries) {
    return std::make_shared<RowPermutationMatrix>(rows, cols, entries);
}

namespace {

// The first non-zero element of each row, found from the stored entries
// instead of reading the whole grid.
std::vector<RowEntry> firstEntriesOfRows(const Matrix& m) {
    std::vector<RowEntry> entries(static_cast<std::size_t>(m.rows), RowEntry{0, 0.0});
    std::vector<char> found(static_cast<std::size_t>(m.rows), 0);
    // Which entry counts as first follows the order readEntries delivers. Later entries of a row
    // are ignored, not summed, and a row without a nonzero keeps column 0 and value 0.
    for (const ReadEntry& e : readEntries(m)) {
        const auto row = static_cast<std::size_t>(e.row);
        if (e.value == 0.0 || found[row] != 0) continue;
        found[row] = 1;
        entries[row] = RowEntry{e.col, e.value};
    }
    return entries;
}

// Whether every stored entry off the diagonal is 0, read from the stored
// entries alone.
bool offDiagonalZero(const Matrix& m) {
    std::vector<int> starts, rows;
    std::vector<double> values;
    // The general tag asks for both triangles. The comparison below is written as a negated
    // equality so that a NaN off the diagonal also counts as nonzero.
    m.toCSC(starts, rows, values, kGeneralTag);
    for (std::size_t j = 0; j + 1 < starts.size(); ++j)
        for (int p = starts[j]; p < starts[j + 1]; ++p)
            if (rows[static_cast<std::size_t>(p)] != static_cast<int>(j) &&
                !(values[static_cast<std::size_t>(p)] == 0.0))
                return false;
    return true;
}

// Whether the square matrix equals c I, c its (0, 0) element, read from
// its stored entries.
bool storedScaledIdentity(const Matrix& m) {
    std::vector<int> starts, rows;
    std::vector<double> values;
    m.toCSC(starts, rows, values, kGeneralTag);
    // Starting from 0 makes a missing diagonal entry count as 0, so a 2 x 2 matrix storing just 5
    // at (0, 0) yields (5, 0) and fails. Entries repeated on the diagonal are added up before the
    // comparison.
    std::vector<double> diagonal(starts.empty() ? 0 : starts.size() - 1, 0.0);
    for (std::size_t j = 0; j + 1 < starts.size(); ++j)
        for (int p = starts[j]; p < starts[j + 1]; ++p) {
            const double value = values[static_cast<std::size_t>(p)];
            if (rows[static_cast<std::size_t>(p)] == static_cast<int>(j))
                diagonal[j] += value;
            else if (!(value == 0.0))
                return false;
        }
    return std::all_of(diagonal.begin(), diagonal.end(), [&](double d) { return d == diagonal.front(); });
}

// A product of two matrices formed once, null for any other value: each
// element of a lazy product is a sum over a row and a column of its
// operands, so even its diagonal read element by element costs n^2.
MatrixPtr formedProduct(const kp::Value& v) {
    // This applies just when both operands of the product are themselves matrices; otherwise the
    // caller goes on with element reads.
    const auto* t = dynamic_cast<const kp::TimesOp*>(&v);
    if (t == nullptr) return nullptr;
    const auto l = std::dynamic_pointer_cast<Matrix>(t->left);
    const auto r = std::dynamic_pointer_cast<Matrix>(t->right);
    if (!l || !r) return nullptr;
    return multiplyMatricesToDouble(l, r);
}

}  // namespace

MatrixPtr toRowPermutationMatrix(const MatrixPtr& m) {
    // A matrix that already has the structure is returned as the same object, not a copy, so
    // changing the result changes the argument. The pointer must not be null, as it is
    // dereferenced next.
    if (dynamic_cast<const RowPermutationAble*>(m.get()) != nullptr) return m;
    if (readsFirstTriplet(*m)) return makeRowPermutationMatrix(m->rows, m->cols, firstEntriesOfRows(*m));
    std::vector<RowEntry> entries(static_cast<std::size_t>(m->rows), RowEntry{0, 0.0});
    for (int i = 0; i < m->rows; ++i)
        for (int j = 0; j < m->cols; ++j) {
            const double v = m->at(i, j);
            if (v != 0.0) {
                entries[i] = RowEntry{j, v};
                // Stopping here keeps the leftmost nonzero of the row and saves reading the rest.
                break;
            }
        }
    return makeRowPermutationMatrix(m->rows, m->cols, entries);
}

bool isScaledIdentity(const kp::Value& v) {
    if (v.rows != v.cols) return false;
    if ((v.rows == 1 && v.constant) || dynamic_cast<const ScaleMatrix*>(&v) != nullptr) return true;
    // The product is tried before the first element read, since reading elements of a lazy product
    // is what it avoids.
    if (const MatrixPtr m = formedProduct(v)) return storedScaledIdentity(*m);
    // The cheap diagonal comparison comes before any off-diagonal work. From here on the diagonal
    // is known to be constant, so a diagonal matrix needs no further check.
    const double c = v.at(0, 0);
    for (int i = 1; i < v.rows; ++i)
        if (!(v.at(i, i) == c)) return false;
    if (dynamic_cast<const DiagMatrix*>(&v) != nullptr) return true;
    if (const auto* rp = dynamic_cast<const RowPermutationAble*>(&v)) {
        for (int i = 0; i < v.rows; ++i)
            if (rp->rowEntry(i).col != i) return false;
    }
    if (const auto* m = dynamic_cast<const Matrix*>(&v)) return offDiagonalZero(*m);
    // Values that are not matrices offer no stored entries here, so every off-diagonal element is
    // read, up to n * n - n of them.
    for (int i = 0; i < v.rows; ++i)
        for (int j = 0; j < v.cols; ++j)
            if (i != j && !(v.at(i, j) == 0.0)) return false;
    return true;
}

bool isScaledIdentity(const kp::ValuePtr& v) { return v != nullptr && isScaledIdentity(*v); }

}  // namespace trelm
