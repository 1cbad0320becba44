/*
 * Selects elements, rows, columns and blocks of a matrix laid over index ranges of a storage
 * block, without reading the stored values. getAt, rowAt and colAt take logical coordinates, test
 * them, account for the transposition flag and call the virtual selections, which know only the
 * stored column-by-column layout. Those turn matrix positions into storage indices through
 * flatIndex or subRanges and build the result with makeView. A view built that way starts with
 * flag and kind 0, so the logical callers copy both onto it afterwards. Constructors take ranges
 * unchecked, and isValid has to be asked before a view is relied on.
 */
#include "CAS/storage/MemSet.h"

#include <ostream>
#include <stdexcept>
#include <string>

#include "runtime/Exception.h"

namespace kp {

namespace {

// Position of stored element (i, j), widened to the unsigned index domain
// (a negative position becomes a huge one that no range reaches).
std::uint64_t position(std::int64_t i, std::int64_t j, std::int64_t rows) {
    // The int arguments arrive widened to 64 bits, so j * rows is formed without 32-bit overflow.
    return static_cast<std::uint64_t>(i + j * rows);
}

std::string boundsText(const char* op, const char* what, int index, int bound) {
    return std::string(op) + ": " + what + " index " + std::to_string(index) + " out of bounds [0, " +
           std::to_string(bound) + ")";
}

}  // namespace

// ---- MemSet -----------------------------------------------------------------

MemSet::MemSet(Memory m, int viewClass) : memory(std::move(m)), viewClass(viewClass) {}

MemSet::~MemSet() = default;

// The transposition flag matters just for kind 0: a stored 2 x 3 matrix with the flag set has 3
// rows and 2 columns, while its row view is 1 x 6 with or without the flag.
int MemSet::rows() const {
    switch (viewKind) {
        case 0: return transposed == 1 ? viewCols() : viewRows();
        case 1: return 1;
        case 2: return viewRows() * viewCols();
        default: return 1;
    }
}

int MemSet::cols() const {
    switch (viewKind) {
        case 0: return transposed == 1 ? viewRows() : viewCols();
        case 1: return viewRows() * viewCols();
        case 2: return 1;
        default: return 1;
    }
}

std::shared_ptr<MemSet> MemSet::getAt(int i, int j) const {
    if (!isValid()) throw std::runtime_error("MemSet::getAt: Invalid MemSet");
    const int nr = rows(), nc = cols();
    if (i < 0 || i >= nr) throw std::out_of_range(boundsText("MemSet::getAt", "Row", i, nr));
    if (j < 0 || j >= nc) throw std::out_of_range(boundsText("MemSet::getAt", "Column", j, nc));
    int si = i, sj = j;
    if (viewKind == 1 || viewKind == 2) {
        // A row or column view lists the (possibly transposed) stored matrix
        // column by column.
        const int p = viewKind == 1 ? j : i;
        // The bounds tests above have already rejected a view without elements, so r is not 0. For
        // a transposed 2 x 3 matrix seen as a row, j = 3 gives r = 3, si = 0 and sj = 1;
        // element(1, 0) is then stored position 1.
        const int r = transposed == 1 ? viewCols() : viewRows();
        si = p % r;
        sj = p / r;
    }
    std::shared_ptr<MemSet> v = transposed == 1 ? element(sj, si) : element(si, sj);
    v->transposed = transposed;
    v->viewKind = viewKind;
    return v;
}

std::shared_ptr<MemSet> MemSet::rowAt(int i) const {
    if (!isValid()) throw std::runtime_error("MemSet::rowAt: Invalid MemSet");
    const int nr = rows();
    if (i < 0 || i >= nr) throw std::out_of_range(boundsText("MemSet::rowAt", "Row", i, nr));
    // A row of the transposed matrix is a stored column. col(i) returns it as n x 1, and the flag
    // copied below makes it read as 1 x n.
    std::shared_ptr<MemSet> v = transposed == 1 ? col(i) : row(i);
    v->transposed = transposed;
    v->viewKind = viewKind;
    return v;
}

std::shared_ptr<MemSet> MemSet::colAt(int j) const {
    if (!isValid()) throw std::runtime_error("MemSet::colAt: Invalid MemSet");
    const int nc = cols();
    if (j < 0 || j >= nc) throw std::out_of_range(boundsText("MemSet::colAt", "Column", j, nc));
    std::shared_ptr<MemSet> v = transposed == 1 ? row(j) : col(j);
    v->transposed = transposed;
    v->viewKind = viewKind;
    return v;
}

bool MemSet::sameElements(const MemSet& other) const {
    if (!(memory == other.memory)) return false;
    const int nr = rows(), nc = cols();
    if (nr != other.rows() || nc != other.cols()) return false;
    // A single element looks the same either way round, so its flag is ignored. For larger views
    // the same ranges under different flags put elements in different logical places.
    if (!(nr == 1 && nc == 1) && transposed != other.transposed) return false;
    // Views of one class compare their lists directly; lists from different classes may split
    // touching ranges differently, so both are normalised first.
    if (viewClass == other.viewClass) return equals(other);
    return normalizedRanges() == other.normalizedRanges();
}

IndexRangeList MemSet::normalizedRanges() const {
    IndexRangeList r = ranges();
    normalizeRanges(r);
    return r;
}

bool MemSet::setMemory(const Memory& m) {
    // The ranges and shape are kept, which is why the sizes must match: an index inside the old
    // block is then inside the new one. An invalid current block gives nothing to compare with, so
    // any block is accepted and isValid decides afterwards.
    if (memory.isValid() && m.size != memory.size) return false;
    memory = m;
    return true;
}

int MemSet::transpose() {
    if (viewKind != 0) {
        // The transposition flag is left alone here, so the elements keep their order and just the
        // direction changes.
        viewKind = viewKind == 2 ? 1 : 2;
        return viewKind;
    }
    transposed = transposed == 1 ? 0 : 1;
    return transposed;
}

// ---- MemLogicalVew ------------------------------------------------------------

MemLogicalVew::MemLogicalVew(Memory m, IndexRangeList ranges, int rows, int cols)
    : MemSet(std::move(m), kViewClass), rangeList(std::move(ranges)), rowCount(rows), colCount(cols) {
    // isWhole and equals compare range lists literally and depend on this joining: over a block of
    // 4, {[0, 2), [2, 4)} becomes [0, 4) and is recognised as whole.
    normalizeRanges(rangeList);
    if (rows == 0 || cols == 0) rowCount = colCount = 0;
}

MemLogicalVew::MemLogicalVew(Memory m, IndexRange range, int rows, int cols)
    : MemLogicalVew(std::move(m), IndexRangeList{range}, rows, cols) {}

MemLogicalVew::MemLogicalVew(const Memory& m)
    : MemSet(m, kViewClass),
      rangeList{IndexRange{0, static_cast<std::uint64_t>(m.size)}},
      rowCount(static_cast<int>(m.size)),
      colCount(1) {}

MemLogicalVew::~MemLogicalVew() = default;

// The selections below pass single-element or per-column ranges and leave it to the constructor to
// join those that touch.
std::shared_ptr<MemSet> MemLogicalVew::makeView(IndexRangeList r, int rows, int cols) const {
    return std::make_shared<MemLogicalVew>(memory, std::move(r), rows, cols);
}

std::ostream& MemLogicalVew::dump(std::ostream& os, const DumpOptions* /*mode*/) const {
    if (viewKind != 0) {
        os << (viewKind == 2 ? "col(" : "row(");
        printName(os);
        if (transposed == 1) os << "^T";
        return os << ")";
    }
    printName(os);
    if (rowCount > 1 || colCount > 1) os << "@[" << rowCount << "*" << colCount << "]";
    if (transposed == 1 && !(rows() == 1 && cols() == 1)) os << "^T";
    return os;
}

bool MemLogicalVew::isWhole() const {
    return rangeList.size() == 1 && rangeList[0] == IndexRange{0, static_cast<std::uint64_t>(memory.size)};
}

std::uint64_t MemLogicalVew::firstIndex() const {
    // This is the first element in view order, not the lowest index: {[8, 9), [2, 3)} gives 8.
    return rangeList.empty() ? kMissingIndex : rangeList.front().begin;
}

// Copying the object also carries over the flag and kind, which makeView does not.
std::shared_ptr<MemSet> MemLogicalVew::clone() const { return std::make_shared<MemLogicalVew>(*this); }

bool MemLogicalVew::isValid() const {
    if (!memory.isValid() || rangeList.empty()) return false;
    const std::uint64_t blockSize = static_cast<std::uint64_t>(memory.size);
    std::int64_t total = 0;
    for (const IndexRange& r : rangeList) {
        // An inverted range (such as the missing range [-1, 0)) lies outside
        // every block.
        if (r.end > blockSize || r.begin > r.end) return false;
        // The test above keeps this subtraction from wrapping. An index listed twice counts twice,
        // so {[0, 2), [0, 2)} is valid as a 2 x 2 view.
        total += static_cast<std::int64_t>(r.end - r.begin);
    }
    return total == std::int64_t(rowCount) * colCount;
}

std::ostream& MemLogicalVew::printName(std::ostream& os) const {
    os << memory.name();
    if (isWhole()) return os;
    // The ranges {[3, 4), [6, 8)} print as ".at([3, [6, 8)])".
    os << ".at([";
    for (std::size_t k = 0; k < rangeList.size(); ++k) {
        const IndexRange& r = rangeList[k];
        if (k > 0) os << ", ";
        if (r.length() == 1)
            os << r.begin;
        else
            os << "[" << r.begin << ", " << r.end << ")";
    }
    return os << "])";
}

bool MemLogicalVew::equals(const MemSet& other) const {
    if (other.viewClass != kViewClass) return false;
    // The cast gives access to the list itself, whereas ranges() returns a copy.
    if (const auto* o = dynamic_cast<const MemLogicalVew*>(&other)) return rangeList == o->rangeList;
    return rangeList == other.ranges();
}

// Walks the ranges, counting the elements passed in before. With ranges {[10, 12), [20, 23)} and 2
// rows, (1, 1) is position 3; the first range covers positions 0 and 1, so the result is 20 + (3 -
// 2) = 21.
std::uint64_t MemLogicalVew::flatIndex(int i, int j) const {
    const std::uint64_t p = position(i, j, rowCount);
    std::uint64_t before = 0;
    for (const IndexRange& r : rangeList) {
        const std::uint64_t len = r.end - r.begin;
        if (p < before + len) return r.begin + (p - before);
        before += len;
    }
    ZORV_RAISE(OUT_BOUNDARY_Exception, "CAS/Memory", 1216,
               "element (" + std::to_string(i) + ", " + std::to_string(j) + ") is outside the " +
                   std::to_string(before) + " elements a part of a variable selects");
}

std::shared_ptr<MemSet> MemLogicalVew::element(int i, int j) const {
    const std::uint64_t k = flatIndex(i, j);
    return makeView(IndexRangeList{{k, k + 1}}, 1, 1);
}

std::shared_ptr<MemSet> MemLogicalVew::row(int i) const {
    IndexRangeList r;
    // Neighbours in a row lie rowCount positions apart, so each needs its own lookup: row 1 of a
    // whole 2 x 3 block is 1, 3, 5.
    for (int j = 0; j < colCount; ++j) {
        const std::uint64_t k = flatIndex(i, j);
        r.push_back({k, k + 1});
    }
    return makeView(std::move(r), 1, colCount);
}

std::shared_ptr<MemSet> MemLogicalVew::col(int j) const {
    // A stored column is a run of consecutive positions, so it can be cut out of the ranges in one
    // piece.
    const std::uint64_t a = position(0, j, rowCount);
    return makeView(subRanges(rangeList, a, a + static_cast<std::uint64_t>(std::int64_t(rowCount))), rowCount, 1);
}

std::shared_ptr<MemSet> MemLogicalVew::rowRange(int a, int b) const {
    IndexRangeList r;
    for (int j = 0; j < colCount; ++j) {
        // Each column contributes the positions from row a up to row b: rows [1, 3) of a 4 x 2
        // matrix are positions [1, 3) and [5, 7).
        const IndexRangeList piece = subRanges(rangeList, position(a, j, rowCount), position(b, j, rowCount));
        r.insert(r.end(), piece.begin(), piece.end());
    }
    return makeView(std::move(r), b - a, colCount);
}

std::shared_ptr<MemSet> MemLogicalVew::colRange(int a, int b) const {
    IndexRangeList r;
    for (int c = a; c < b; ++c) {
        const std::uint64_t from = position(0, c, rowCount);
        const IndexRangeList piece =
            subRanges(rangeList, from, from + static_cast<std::uint64_t>(std::int64_t(rowCount)));
        r.insert(r.end(), piece.begin(), piece.end());
    }
    return makeView(std::move(r), rowCount, b - a);
}

std::shared_ptr<MemSet> MemLogicalVew::rowsAt(const std::vector<int>& rowList) const {
    IndexRangeList r;
    // Columns form the outer loop because the new view is again read column by column. Rows keep
    // the order of rowList, and a row listed twice appears twice.
    for (int j = 0; j < colCount; ++j)
        for (int i : rowList) {
            const std::uint64_t k = flatIndex(i, j);
            r.push_back({k, k + 1});
        }
    return makeView(std::move(r), static_cast<int>(rowList.size()), colCount);
}

std::shared_ptr<MemSet> MemLogicalVew::colsAt(const std::vector<int>& colList) const {
    IndexRangeList r;
    for (int c : colList) {
        const std::uint64_t from = position(0, c, rowCount);
        const IndexRangeList piece =
            subRanges(rangeList, from, from + static_cast<std::uint64_t>(std::int64_t(rowCount)));
        r.insert(r.end(), piece.begin(), piece.end());
    }
    return makeView(std::move(r), rowCount, static_cast<int>(colList.size()));
}

std::shared_ptr<MemSet> MemLogicalVew::block(int r0, int r1, int c0, int c1) const {
    IndexRangeList r;
    // Column by column again, to match the new view's layout. An empty row or column span adds no
    // ranges, and the constructor then makes the shape 0 x 0.
    for (int j = c0; j < c1; ++j)
        for (int i = r0; i < r1; ++i) {
            const std::uint64_t k = flatIndex(i, j);
            r.push_back({k, k + 1});
        }
    return makeView(std::move(r), r1 - r0, c1 - c0);
}

}  // namespace kp
