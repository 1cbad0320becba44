/*
 * Represents a matrix of decision-variable elements as one owned view over a storage block, with
 * construction, ordering, hashing, reshaping and value lookup. Constructors that take a block end
 * in a MemLogicalVew, while element access adopts the view that the current view returns. Readers
 * such as rows, ranges and memory fall back to fixed values without a view, and ordering and
 * hashing build on the same fallbacks, so they also work for an empty variable. Range lists follow
 * the stored matrix and ignore the transposition flag, so gatherValues and flattenToColumn reorder
 * elements for a transposed view. Helpers at the end check names and scan block ids.
 */
#include "CAS/storage/Var.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace kp {

namespace {

std::uint64_t totalLength(const IndexRangeList& ranges) {
    std::uint64_t n = 0;
    for (const IndexRange& r : ranges) n += r.length();
    return n;
}

bool isVariableTypeCode(unsigned code) { return code >= 4 && code <= 7; }

// FNV-1a over the n low bytes of a number, least significant first.
std::uint64_t fnv1a(std::uint64_t number, int bytes) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (int b = 0; b < bytes; ++b) {
        h ^= (number >> (8 * b)) & 0xFFu;
        h *= 0x100000001B3ULL;
    }
    return h;
}

// The result depends on the order of the calls, because the running value is shifted and added
// before the xor. This lets hashVar tell a 2 x 3 variable from a 3 x 2 one in general.
void hashCombine(std::uint64_t& s, std::uint64_t v) {
    s ^= v + 0x9E3779B9ULL + (s << 6) + (s >> 2);
}

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes above 127 fail these tests whatever the locale, so a UTF-8 letter is not a name character.
bool isNameChar(unsigned char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }

// Being noreturn, it lets colAt, rowAt and getAt use the view right after their null test.
[[noreturn]] void raiseEmptyVariable(const char* what) {
    throw std::runtime_error(std::string("MemSet::") + what + ": Invalid MemSet");
}

// firstIndex(), read without a virtual call from a logical view.
std::uint64_t storedFirstIndex(const Var& v) {
    if (!v.view) return kMissingIndex;
    if (v.view->viewClass != MemLogicalVew::kViewClass) return v.view->firstIndex();
    // The cast is valid only because the class code was compared just before; other view classes
    // take the virtual call.
    const IndexRangeList& r = static_cast<const MemLogicalVew&>(*v.view).rangeList;
    return r.empty() ? kMissingIndex : r.front().begin;
}

// The logical view's own range list when normalising it changes nothing
// (no empty range, no range starting where the one before ends); else null.
const IndexRangeList* normalStoredRanges(const Var& v) {
    // Returns a pointer into the view, not a copy, so it must not outlive the view or a change to
    // its ranges. Order is no obstacle: {[5,7), [0,2)} is returned as it is, while {[0,2), [2,5)}
    // gives null because normalising joins the two.
    if (!v.view || v.view->viewClass != MemLogicalVew::kViewClass) return nullptr;
    const IndexRangeList& r = static_cast<const MemLogicalVew&>(*v.view).rangeList;
    for (std::size_t k = 0; k < r.size(); ++k) {
        if (r[k].begin == r[k].end) return nullptr;
        if (k > 0 && r[k - 1].end == r[k].begin) return nullptr;
    }
    return &r;
}

}  // namespace

std::shared_ptr<MemSet> makeWholeView(const Memory& m) { return std::make_shared<MemLogicalVew>(m); }

Var::Var() = default;
Var::Var(const Var& other) : view(other.view ? other.view->clone() : nullptr) {}
Var::Var(Var&& other) noexcept = default;
Var::Var(const Memory& m) : view(makeWholeView(m)) {}

Var::Var(const Memory& m, IndexRangeList ranges) {
    // Normalising has to come before the whole-block test: over a block of 4 elements, {[0,2),
    // [2,4)} becomes the single range [0,4) and so gets the whole view.
    normalizeRanges(ranges);
    const std::uint64_t n = totalLength(ranges);
    if (n == 0) {
        Memory fresh(std::string(), 0);
        view = std::make_shared<MemLogicalVew>(fresh, IndexRangeList{}, 0, 0);
    } else if (ranges.size() == 1 && ranges[0].begin == 0 &&
               ranges[0].end == static_cast<std::uint64_t>(m.size)) {
        view = makeWholeView(m);
    } else {
        view = std::make_shared<MemLogicalVew>(m, std::move(ranges), static_cast<int>(n), 1);
    }
}

Var::Var(const Memory& m, IndexRangeList ranges, int rows, int cols)
    : view(std::make_shared<MemLogicalVew>(m, std::move(ranges), rows, cols)) {}

Var::Var(const Memory& m, IndexRangeList ranges, const MatrixShape& shape)
    : Var(m, std::move(ranges), shape.rows, shape.cols) {}

Var::Var(const Memory& m, int rows, int cols)
    : view(std::make_shared<MemLogicalVew>(
          m, IndexRange{0, static_cast<std::uint64_t>(m.size)}, rows, cols)) {}

Var::Var(valueKey key, std::string name, const MatrixShape& shape) {
    const Memory m(key, std::move(name), shape.rows * shape.cols, 1);
    view = std::make_shared<MemLogicalVew>(m, IndexRange{0, static_cast<std::uint64_t>(m.size)},
                                           shape.rows, shape.cols);
}

// The view is taken over without a clone, so the caller must not keep another reference to it that
// it goes on changing.
Var::Var(std::shared_ptr<MemSet>&& adopted) : view(std::move(adopted)) {}

Var& Var::operator=(const Var& other) {
    if (this != &other) view = other.view ? other.view->clone() : nullptr;
    return *this;
}

Var& Var::operator=(Var&& other) noexcept = default;
Var::~Var() = default;

std::ostream& Var::dump(std::ostream& os, const DumpOptions* mode) const {
    if (view) view->dump(os, mode);
    return os;
}

std::string Var::toString() const {
    std::ostringstream os;
    dump(os, nullptr);
    return os.str();
}

bool Var::operator==(const Var& other) const {
    if (!view || !other.view) return false;
    if (!hasValidView() || !other.hasValidView()) return false;
    return view->sameElements(*other.view);
}

bool Var::operator!=(const Var& other) const { return !(*this == other); }

bool Var::operator<(const Var& other) const {
    // The steps run from cheap to costly. Each one tests both directions before the next may
    // decide; with only the less-than test, a variable with the greater key could still order
    // first through its index or shape, and ordered sets would break.
    const valueKey a = memory().key, b = other.memory().key;
    if (keyLess(a, b)) return true;
    if (keyGreater(a, b)) return false;

    const std::uint64_t fa = storedFirstIndex(*this), fb = storedFirstIndex(other);
    if (fa != fb) return fa < fb;

    const MatrixShape sa = shape(), sb = other.shape();
    if (sa < sb) return true;
    if (sa > sb) return false;

    // Lists that normalising would leave as they are are compared in place.
    const IndexRangeList* la = normalStoredRanges(*this);
    const IndexRangeList* lb = la != nullptr ? normalStoredRanges(other) : nullptr;
    if (lb != nullptr) return std::lexicographical_compare(la->begin(), la->end(), lb->begin(), lb->end());
    // Reached when either list would change under normalising or its view is not a logical one.
    // The copies compare by the same rule as the lists in place, so the shortcut affects speed,
    // not the order.
    const IndexRangeList ra = ranges(), rb = other.ranges();
    return std::lexicographical_compare(ra.begin(), ra.end(), rb.begin(), rb.end());
}

// The reference points into the view, so it is no longer valid once the view is replaced, as
// assignment, normalizeView and flattenToColumn can do.
const Memory& Var::memory() const { return view ? view->memory : defaultMemory(); }

bool Var::hasValidView() const {
    if (!view) return false;
    const valueKey k = view->memory.key;
    return isVariableTypeCode(keyTypeCode(k)) && keyHasId(k) && view->isValid();
}

int Var::rows() const { return view ? view->rows() : 0; }
int Var::cols() const { return view ? view->cols() : 0; }

std::uint64_t Var::firstIndex() const { return view ? view->firstIndex() : kMissingIndex; }

IndexRangeList Var::ranges() const { return view ? view->normalizedRanges() : IndexRangeList{}; }

bool Var::isScalar() const { return view && view->rows() == 1 && view->cols() == 1; }

bool Var::isSymmetric() const {
    if (!hasValidView()) return false;
    const int n = rows();
    if (n != cols()) return false;
    if (n == 1) return true;
    const IndexRangeList r = ranges();
    // Compares each element above the diagonal with its mirror image, by position in the
    // column-major list; for n = 2 that is position 1 against position 2. Transposing only swaps
    // the two positions of a pair, so the flag need not be looked at.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const std::uint64_t a = rangesIndexAt(r, static_cast<std::uint64_t>(j) + std::uint64_t(i) * n);
            const std::uint64_t b = rangesIndexAt(r, static_cast<std::uint64_t>(i) + std::uint64_t(j) * n);
            if (a != b) return false;
        }
    return true;
}

std::vector<std::int64_t> Var::elementIndices() const {
    const std::vector<std::uint64_t> all = expandRanges(ranges());
    return std::vector<std::int64_t>(all.begin(), all.end());
}

std::vector<double> Var::gatherValues(const std::vector<double>& values) const {
    std::vector<double> gathered;
    for (const IndexRange& r : ranges()) {
        for (std::uint64_t k = r.begin; k < r.end; ++k) {
            if (k >= values.size()) {
                throw std::out_of_range("Var::gatherValues: storage index " + std::to_string(k) +
                                        " out of bounds [0, " + std::to_string(values.size()) + ")");
            }
            gathered.push_back(values[k]);
        }
    }
    if (!view || !view->transposed) return gathered;
    const int r = rows(), c = cols();
    // A single row or column reads the same in both orders. The length test keeps the reordering
    // below within bounds when the ranges do not fill the shape; the values then come back in
    // stored order.
    if (r <= 1 || c <= 1 || gathered.size() != static_cast<std::size_t>(r) * c) return gathered;
    std::vector<double> result(gathered.size());
    // The stored matrix is c x r, so logical (j, i) sits at i + j * c. With r = 2 and c = 3, the
    // gathered values g0 to g5 come out as g0, g3, g1, g4, g2, g5.
    for (int i = 0; i < c; ++i)
        for (int j = 0; j < r; ++j)
            result[j + static_cast<std::size_t>(i) * r] = gathered[i + static_cast<std::size_t>(j) * c];
    return result;
}

IndexRangeList Var::commonRanges(const Var& other) const {
    if (!hasValidView() || !other.hasValidView()) return {};
    // An index names an element only within its own block, so equal indices of two blocks have
    // nothing in common.
    if (!(memory() == other.memory())) return {};
    return intersectRanges(ranges(), other.ranges());
}

Var Var::colAt(int j) const {
    if (!view) raiseEmptyVariable("colAt");
    return Var(view->colAt(j));
}

Var Var::rowAt(int i) const {
    if (!view) raiseEmptyVariable("rowAt");
    return Var(view->rowAt(i));
}

Var Var::getAt(int i, int j) const {
    if (!view) raiseEmptyVariable("getAt");
    return Var(view->getAt(i, j));
}

Var Var::makeCopyVar(int index) const {
    const int r = rows(), c = cols();
    Memory copy(memory().name(), r * c);
    copy.isCopy = true;
    // Replaces the key the block got when it was built, so the key depends on index alone: two
    // calls with the same index give equal keys, whatever the source variables.
    copy.key = makeValueKey(index, kAuxStorageCode);
    return Var(copy, r, c);
}

Var Var::broadcastTo(const MatrixShape& target) const {
    if (!view) return Var();
    const int r = rows(), c = cols();
    if (r <= 0 || c <= 0) return *this;
    const IndexRangeList list = ranges();
    IndexRangeList out;
    // The general path would build the same list for one element; this branch just avoids slicing
    // out columns.
    if (r == 1 && c == 1) {
        const std::int64_t count = static_cast<std::int64_t>(target.rows) * target.cols;
        for (std::int64_t k = 0; k < count; ++k) out.insert(out.end(), list.begin(), list.end());
    } else {
        // Expects the target to be a multiple of the shape in both directions, since the divisions
        // drop remainders. Broadcasting a 2 x 1 variable over [4,6) to 4 x 2 gives down = 2 and
        // across = 2, so the list holds [4,6) four times, two per target column.
        const int down = target.rows / r, across = target.cols / c;
        for (int b = 0; b < across; ++b)
            for (int j = 0; j < c; ++j) {
                // The list is column-major, so column j occupies the r positions from j * r on.
                const std::uint64_t from = static_cast<std::uint64_t>(j) * r;
                const IndexRangeList column = subRanges(list, from, from + r);
                for (int k = 0; k < down; ++k) out.insert(out.end(), column.begin(), column.end());
            }
    }
    return Var(view->memory, std::move(out), target.rows, target.cols);
}

void Var::normalizeView() {
    if (!hasValidView()) return;
    if (rows() != static_cast<int>(view->memory.size) || cols() != 1) return;
    if (ranges().size() != 1) return;
    if (view->viewClass != MemLogicalVew::kViewClass) view = makeWholeView(view->memory);
}

void Var::flattenToColumn() {
    if (!view || cols() <= 1) return;
    const int r = rows(), c = cols();
    IndexRangeList list = ranges();
    // With one row the stored order already is the logical order, so the expansion to single
    // indices is skipped.
    if (view->transposed && r > 1) {
        // The ranges list the stored matrix column by column; the logical
        // element (i, j) of a transposed view is the stored (j, i), so the
        // logical columns are the stored rows.
        const std::vector<std::uint64_t> stored = expandRanges(list);
        if (stored.size() == static_cast<std::size_t>(r) * c) {
            std::vector<std::int32_t> logical;
            logical.reserve(stored.size());
            // For r = 2 and c = 3 the stored positions are taken in the order 0, 3, 1, 4, 2, 5,
            // the same order gatherValues uses.
            for (int j = 0; j < c; ++j)
                for (int i = 0; i < r; ++i)
                    logical.push_back(static_cast<std::int32_t>(stored[static_cast<std::size_t>(j) +
                                                                       static_cast<std::size_t>(i) * c]));
            list = indicesToRanges(logical);
        }
    }
    // The new view is built in full before the assignment, because it reads the block from the
    // view being replaced.
    view = std::make_shared<MemLogicalVew>(view->memory, std::move(list), r * c, 1);
}

std::uint64_t hashVar(const Var& v) {
    std::uint64_t s = v.memory().key + 0x9E3779B9ULL;
    hashCombine(s, fnv1a(v.firstIndex(), 8));
    hashCombine(s, fnv1a(static_cast<std::uint32_t>(v.rows()), 4));
    hashCombine(s, fnv1a(static_cast<std::uint32_t>(v.cols()), 4));
    return s;
}

bool isValidVariableName(const std::string& name) {
    if (name.empty()) throw std::invalid_argument("isValidVariableName: Variable name cannot be empty");
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t n = name.size();
    // A lone "(" does not pass, since its last character is not ")"; it then fails the letter test
    // below. "()" passes.
    if (p[0] == '(' && p[n - 1] == ')') return true;
    if (p[0] == '$') {
        // Needed because all_of accepts an empty range, which would make a bare "$" valid.
        if (n < 2) return false;
        return std::all_of(p + 1, p + n, isNameChar);
    }
    if (!(isAsciiLetter(p[0]) || p[0] == '_')) return false;
    return std::all_of(p + 1, p + n, isNameChar);
}

namespace {

// Clears the type code and shifts the id down: a key of (5 << 10) | 7 gives 5.
std::uint64_t idPartOf(const Memory& m) { return (m.key & ~kTypeCodeMask) >> kTypeCodeBits; }

}  // namespace

std::uint64_t maxIDValue(const std::set<Memory>& blocks) {
    if (blocks.empty()) throw std::invalid_argument("maxIDValue: empty set");
    std::uint64_t best = idPartOf(*blocks.begin());
    // Visits each block and relies on nothing about how the set orders them.
    for (const Memory& m : blocks) best = std::max(best, idPartOf(m));
    return best;
}

std::uint64_t minIDValue(const std::set<Memory>& blocks) {
    if (blocks.empty()) throw std::invalid_argument("minIDValue: empty set");
    std::uint64_t best = idPartOf(*blocks.begin());
    for (const Memory& m : blocks) best = std::min(best, idPartOf(m));
    return best;
}

}  // namespace kp
