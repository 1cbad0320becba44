/*
 * Keeps a sparse matrix as a list of records, with the row in major, the column in minor and a
 * value, and builds products, Gram matrices and a column-compressed form from it. The constructors
 * sort the records by row and then column and merge repeated positions. The products, the
 * compressed form and the Gram matrices are then made by passes over that list. The order matters:
 * gramAtA needs each row's records side by side, and toCSC gets rising row indices from it. The
 * shape starts from the largest indices and is widened where trailing rows or columns are empty.
 */
#include "matrices/COO.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "matrices/CSC.h"
#include "matrices/DenseData.h"
#include "matrices/ElementSearch.h"
#include "matrices/MatrixSizes.h"

namespace trelm::sparse {

namespace {

// Applies the b of y = a*A*x + b*y. With b = 0 the target is overwritten, not multiplied, so a NaN
// or infinity already in y does not survive. yReady says the caller has dealt with y already.
template <class V>
void scaleTarget(V* y, int n, V b, bool yReady) {
    if (yReady) return;
    if (b == 0)
        std::fill(y, y + n, V(0));
    else if (b != 1)
        for (int k = 0; k < n; ++k) y[k] *= b;
}

// y[out] += (a * v) * x[in] over the entries, formed in double.  Entries
// sort row-major, so the product by rows meets each output in one run: in
// double the run is summed in a register, in the same order and with the
// same rounding as one store per entry, but without each addition waiting
// for the store of the last.
template <class V>
void addEntries(const std::vector<SparseEntry>& es, bool trans, const V* x, V a, V* y) {
    const double ad = static_cast<double>(a);
    // Only double may use the running sum: in float, each step below rounds back to V, so one sum
    // kept in double would give other results.
    if constexpr (std::is_same_v<V, double>) {
        if (!trans) {
            const std::size_t count = es.size();
            std::size_t k = 0;
            while (k < count) {
                const int out = es[k].major;
                double sum = y[out];
                for (; k < count && es[k].major == out; ++k) sum += (ad * es[k].value) * x[es[k].minor];
                y[out] = sum;
            }
            return;
        }
    }
    for (const SparseEntry& e : es) {
        const int out = trans ? e.minor : e.major;
        const int in = trans ? e.major : e.minor;
        y[out] = static_cast<V>(static_cast<double>(y[out]) + (ad * e.value) * static_cast<double>(x[in]));
    }
}

// Tag 0 keeps both triangles; otherwise a is the row and b the column, and the diagonal belongs to
// either triangle.
bool keepPair(int tag, int a, int b) {
    if (tag == 0) return true;
    if (isLowerTag(tag)) return a >= b;
    return a <= b;
}

// For each run of entries sharing `key`, every ordered pair (p, q) of the run
// gives the entry (row p.other, column q.other, q.v * p.v).
template <class Key, class Other>
std::vector<SparseEntry> pairProducts(const std::vector<SparseEntry>& es, int tag, Key key, Other other) {
    // Records with equal keys must be adjacent, or pairs between separate runs are lost. A run of
    // three gives nine products, or six under a triangle tag when the other indices differ.
    // Positions met in several runs appear repeatedly and are summed when the result becomes a
    // COO.
    std::vector<SparseEntry> out;
    std::size_t begin = 0;
    while (begin < es.size()) {
        std::size_t end = begin;
        while (end < es.size() && key(es[end]) == key(es[begin])) ++end;
        for (std::size_t p = begin; p < end; ++p)
            for (std::size_t q = begin; q < end; ++q) {
                const int r = other(es[p]), c = other(es[q]);
                if (keepPair(tag, r, c)) out.push_back(SparseEntry{es[q].value * es[p].value, c, r});
            }
        begin = end;
    }
    return out;
}

}  // namespace

// The shape is taken from the indices as given, before zeros are dropped. Entries (0,0) = 1 and
// (4,2) = 0 give 5 by 3 here, while the constructor from records, which normalizes first, gives 1
// by 1. Both other lists must be at least as long as rowIndices.
COO<double>::COO(const std::vector<int>& rowIndices, const std::vector<int>& colIndices,
                 const std::vector<double>& values)
    : Matrix(kCOOKind) {
    int maxRow = 0, maxCol = 0;
    entries.reserve(rowIndices.size());
    for (std::size_t k = 0; k < rowIndices.size(); ++k) {
        entries.push_back(SparseEntry{values[k], colIndices[k], rowIndices[k]});
        maxRow = std::max(maxRow, rowIndices[k]);
        maxCol = std::max(maxCol, colIndices[k]);
    }
    normalize();
    setRows(maxRow + 1);
    setCols(maxCol + 1);
}

COO<double>::COO(std::vector<SparseEntry> es) : Matrix(kCOOKind), entries(std::move(es)) {
    normalize();
    setShapeFromEntries();
}

COO<double>::~COO() = default;

// Indices count from 0, so each extent is the largest index plus one; an empty list gives 1 by 1.
void COO<double>::setShapeFromEntries() {
    int maxRow = 0, maxCol = 0;
    for (const SparseEntry& e : entries) {
        maxRow = std::max(maxRow, e.major);
        maxCol = std::max(maxCol, e.minor);
    }
    setRows(maxRow + 1);
    setCols(maxCol + 1);
}

namespace {

// The records in their order (major, minor, value): left alone when sorted
// already, by the linear sparse sort for non-negative indices, else by one
// comparison sort; the three give the same list.
void sortRecords(std::vector<SparseEntry>& entries) {
    if (std::is_sorted(entries.begin(), entries.end())) return;
    const bool nonNegative = std::all_of(entries.begin(), entries.end(),
                                         [](const SparseEntry& e) { return e.major >= 0 && e.minor >= 0; });
    if (nonNegative)
        sortSparseEntries(entries);
    else
        std::sort(entries.begin(), entries.end());
}

}  // namespace

// Compacts in place: kept marks the last finished record, and a record at the same position is
// added to it. Zeros go only after merging, so values that cancel vanish too: 2 and -2 at (0,1)
// leave nothing. Equal positions are also sorted by value, so their sum does not depend on the
// input order.
void COO<double>::normalize() {
    if (entries.size() < 2) return;
    sortRecords(entries);
    std::size_t kept = 0;
    for (std::size_t k = 1; k < entries.size(); ++k) {
        SparseEntry& last = entries[kept];
        if (entries[k].major == last.major && entries[k].minor == last.minor)
            last.value = entries[k].value + last.value;
        else
            entries[++kept] = entries[k];
    }
    entries.resize(kept + 1);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const SparseEntry& e) { return e.value == 0.0; }),
                  entries.end());
}

void COO<double>::simplify() { normalize(); }

// Scans the list from the front, so each lookup costs up to the full number of records; a position
// without a record reads as 0.
double COO<double>::at(int i, int j) const {
    countElementSearch();
    for (const SparseEntry& e : entries)
        if (e.major == i && e.minor == j) return e.value;
    return 0.0;
}

MatrixPtr COO<double>::clone() const { return std::make_shared<COO<double>>(*this); }

MatrixPtr COO<double>::vectorize(bool columnMajor) const {
    const int n = rowCountOrRaise(elementCount(rows, cols));
    std::vector<int> positions;
    std::vector<double> values;
    for (const SparseEntry& e : entries) {
        // The position is formed in 64 bits so the multiplication cannot overflow int. In a 3 by 4
        // matrix, (1,2) goes to 2*3+1 = 7 by columns and to 1*4+2 = 6 by rows.
        const std::int64_t p = columnMajor ? std::int64_t(e.minor) * rows + e.major
                                           : std::int64_t(e.major) * cols + e.minor;
        positions.push_back(static_cast<int>(p));
        values.push_back(e.value);
    }
    return std::make_shared<VecCSC<double>>(n, positions, values);
}

void COO<double>::appendTriplets(std::vector<int>& r, std::vector<int>& c,
                                 std::vector<double>& v) const {
    r.reserve(r.size() + entries.size());
    c.reserve(c.size() + entries.size());
    v.reserve(v.size() + entries.size());
    for (const SparseEntry& e : entries) {
        r.push_back(e.major);
        c.push_back(e.minor);
        v.push_back(e.value);
    }
}

// A counting sort by column: count the chosen records, turn the counts into starts, then place
// each record. Counts 2, 0, 1 give starts 0, 2, 2, 3. Records keep their order within a column, so
// rows rise as they do in the list.
void COO<double>::toCSC(std::vector<int>& colStarts, std::vector<int>& rowIndices,
                        std::vector<double>& values, int tag) const {
    const bool lower = isLowerTag(tag);
    const bool upper = !lower && isUpperTag(tag);
    auto selected = [&](const SparseEntry& e) {
        if (lower) return e.major >= e.minor;
        if (upper) return e.major <= e.minor;
        return true;
    };
    std::vector<int> count(static_cast<std::size_t>(cols), 0);
    for (const SparseEntry& e : entries)
        if (selected(e)) ++count[e.minor];
    colStarts.assign(static_cast<std::size_t>(cols) + 1, 0);
    for (int c = 0; c < cols; ++c) colStarts[c + 1] = colStarts[c] + count[c];
    rowIndices.assign(static_cast<std::size_t>(colStarts[cols]), 0);
    values.assign(static_cast<std::size_t>(colStarts[cols]), 0.0);
    // The counters start again as the number of records already placed in each column.
    std::fill(count.begin(), count.end(), 0);
    for (const SparseEntry& e : entries) {
        if (!selected(e)) continue;
        const int p = colStarts[e.minor] + count[e.minor]++;
        rowIndices[p] = e.major;
        values[p] = e.value;
    }
}

// Only ever enlarges the shape, so existing records stay inside it.
void COO<double>::growRows(int r) {
    if (r > rows) setRows(r);
}

void COO<double>::growCols(int c) {
    if (c > cols) setCols(c);
}

void COO<double>::scale(double s) {
    for (SparseEntry& e : entries) e.value = s * e.value;
}

// Tests the values because scaling by 0 leaves zero records in the list.
std::int64_t COO<double>::nnz() const {
    return std::count_if(entries.begin(), entries.end(), [](const SparseEntry& e) { return e.value != 0.0; });
}

bool COO<double>::atMostOneNonzeroPerRow() const {
    std::vector<std::uint8_t> count(static_cast<std::size_t>(rows), 0);
    // Stops at the second nonzero of a row, so the 8-bit counter cannot wrap around.
    for (const SparseEntry& e : entries)
        if (e.value != 0.0 && ++count[e.major] > 1) return false;
    return true;
}

int COO<double>::rowNnz(int i) const {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [i](const SparseEntry& e) { return e.major == i; }));
}

int COO<double>::colNnz(int j) const {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                          [j](const SparseEntry& e) { return e.minor == j; }));
}

void COO<double>::addToDense(double a, double b, DenseData& B) const {
    requireDenseCovers(B, *this);
    if (b != 1) B.scale(b);
    // The dense storage is by columns with B.ld elements from one column to the next; the coverage
    // check above must come before these writes.
    for (const SparseEntry& e : entries) addDenseElement(B, e.major + std::int64_t(e.minor) * B.ld, a * e.value);
}

// y has one element per row. The records are sorted by row, so finding a column takes a scan of
// the whole list.
void COO<double>::axpyCol(int j, double a, double b, double* y) const {
    if (b == 0)
        std::fill(y, y + rows, 0.0);
    else if (b != 1)
        for (int k = 0; k < rows; ++k) y[k] *= b;
    for (const SparseEntry& e : entries)
        if (e.minor == j) y[e.major] += a * e.value;
}

void COO<double>::axpyRow(int i, double a, double b, double* y) const {
    if (b == 0)
        std::fill(y, y + cols, 0.0);
    else if (b != 1)
        for (int k = 0; k < cols; ++k) y[k] *= b;
    for (const SparseEntry& e : entries)
        if (e.major == i) y[e.minor] += a * e.value;
}

void COO<double>::multiplyFloat(const float* x, float a, float b, float* y, bool yReady) const {
    scaleTarget(y, rows, b, yReady);
    // With a = 0 only the scaling of y remains, and x is not read.
    if (a != 0) addEntries(entries, false, x, a, y);
}

void COO<double>::multiplyDouble(const double* x, double a, double b, double* y, bool yReady) const {
    scaleTarget(y, rows, b, yReady);
    if (a != 0) addEntries(entries, false, x, a, y);
}

void COO<double>::multiplyTransFloat(const float* x, float a, float b, float* y, bool yReady) const {
    // For the transpose y has one element per column and x one per row.
    scaleTarget(y, cols, b, yReady);
    if (a != 0) addEntries(entries, true, x, a, y);
}

void COO<double>::multiplyTransDouble(const double* x, double a, double b, double* y, bool yReady) const {
    scaleTarget(y, cols, b, yReady);
    if (a != 0) addEntries(entries, true, x, a, y);
}

// Entry (r, c) of A*A' sums products over shared columns, so a copy is sorted by column to bring
// those records together; the matrix itself keeps its row order.
MatrixPtr COO<double>::gramAAt(int tag) const {
    std::vector<SparseEntry> byCol = entries;
    std::sort(byCol.begin(), byCol.end(), [](const SparseEntry& p, const SparseEntry& q) {
        if (p.minor != q.minor) return p.minor < q.minor;
        if (p.major != q.major) return p.major < q.major;
        return p.value < q.value;
    });
    auto G = std::make_shared<COO<double>>(pairProducts(
        byCol, tag, [](const SparseEntry& e) { return e.minor; }, [](const SparseEntry& e) { return e.major; }));
    // The constructor sizes the result by its largest index, which falls short when the last rows
    // of A are empty.
    G->growRows(rows);
    G->growCols(rows);
    return G;
}

// The list already has each row together, so no sort is needed. A row with 1 and 2 in columns 0
// and 1 adds 1, 2, 2 and 4 to the four positions.
MatrixPtr COO<double>::gramAtA(int tag) const {
    auto G = std::make_shared<COO<double>>(pairProducts(
        entries, tag, [](const SparseEntry& e) { return e.major; }, [](const SparseEntry& e) { return e.minor; }));
    G->growRows(cols);
    G->growCols(cols);
    return G;
}

// v needs one factor per row. Positions do not change, so the list stays sorted.
void COO<double>::scaleRows(double s, const double* v) {
    for (SparseEntry& e : entries) e.value = (s * v[e.major]) * e.value;
}

void COO<double>::scaleCols(double s, const double* v) {
    for (SparseEntry& e : entries) e.value = (s * v[e.minor]) * e.value;
}

}  // namespace trelm::sparse
