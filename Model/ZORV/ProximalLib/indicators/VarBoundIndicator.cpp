/*
 * Keeps elementwise lower and upper bounds on one variable as a list of entries, and clips or
 * tests arrays against them. An entry names its element by position within the variable, not by
 * storage index, so edits that change the variable first translate positions to storage indices
 * and then back to positions in the new variable. The constructors and merges end in
 * normalizeBounds, which leaves the entries sorted with one per element. The operators hold a
 * pointer to the function and read its current entries. The free functions at the end derive such
 * bounds from scaled constraints and from scalar indicator functions.
 */
#include "Model/ZORV/ProximalLib/indicators/VarBoundIndicator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "CAS/storage/IndexRange.h"
#include "CAS/values/RoundingTolerance.h"
#include "matrices/ToMatrix.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Bounds at or beyond this size in their open direction count as absent, so infinities need no
// separate case.
constexpr double kMissing = 1e30;
// Absolute gap up to which two bounds are taken as one value, both for fixing an element and for
// printing it.
constexpr double kFixedTolerance = 1e-8;
constexpr double kValueTolerance = 1e-10;

// Without this check a NaN would fail the comparisons with kMissing and silently be taken for an
// absent bound. The second argument only names the caller in the message.
void refuseNaN(double v, const char* where) {
    if (std::isnan(v)) throw std::invalid_argument(std::string(where) + ": a bound is not a number");
}

// Turns a raw pair into flags and values. An absent side is stored as 0, so a value may be read
// only when its flag is set: element 3 with bounds -infinity and 5 becomes no lower, upper 5.
BoundEntry entryOf(const ElementBound& r) {
    refuseNaN(r.lower, "VarBoundIndicator");
    refuseNaN(r.upper, "VarBoundIndicator");
    BoundEntry e;
    e.element = r.element;
    e.hasLower = r.lower > -kMissing;
    e.lower = e.hasLower ? r.lower : 0.0;
    e.hasUpper = r.upper < kMissing;
    e.upper = e.hasUpper ? r.upper : 0.0;
    return e;
}

// Uses the absolute gap, so bounds that cross by no more than the tolerance also count as fixed.
bool isFixedEntry(const BoundEntry& e) {
    return e.hasLower && e.hasUpper && std::fabs(e.lower - e.upper) <= kFixedTolerance;
}

// Folds b into a: the larger lower and the smaller upper win.
void intersectInto(BoundEntry& a, const BoundEntry& b) {
    // A side that b lacks changes nothing. Folding "at least 2" into [0, 5] gives [2, 5]. The
    // result may cross, as when 6 is folded in as a lower bound; that is left for isFeasible to
    // report.
    if (b.hasLower && (!a.hasLower || a.lower < b.lower)) {
        a.hasLower = true;
        a.lower = b.lower;
    }
    if (b.hasUpper && (!a.hasUpper || a.upper > b.upper)) {
        a.hasUpper = true;
        a.upper = b.upper;
    }
}

// Normalizes a copy, so the variable keeps its own list. Entry positions are looked up in the
// normalized list.
IndexRangeList normalizedRanges(const Var& x) {
    IndexRangeList r = x.ranges();
    normalizeRanges(r);
    return r;
}

// Takes storage indices, not positions within a variable; callers translate first.
Var elementsVar(const Memory& m, const std::vector<std::int32_t>& storageIndices) {
    return Var(m, rangesFromIndices(storageIndices));
}

// ---- operators: they read the entries of the function when called ----

template <class T>
std::function<void(T, T*)> clipOp(const VarBoundIndicator* f) {
    // The captured pointer must stay valid while the operator is in use, so the function has to
    // outlive it. In return, changes to the entries take effect at the next call.
    return [f](T, T* x) {
        for (const BoundEntry& e : f->entries) {
            T& v = x[e.element];
            // Elements without an entry are left alone. The comparison is made in double, also for
            // floats, so the bound is rounded only when it is stored. The upper bound comes second
            // and therefore wins if the two cross.
            if (e.hasLower && e.lower > static_cast<double>(v)) v = static_cast<T>(e.lower);
            if (e.hasUpper && e.upper < static_cast<double>(v)) v = static_cast<T>(e.upper);
        }
    };
}

template <class T>
std::function<void(const T*, T*)> batchClipOp(const VarBoundIndicator* f) {
    // The clip ignores its step, so the 1 is a mere placeholder, and the first array is not read.
    return [clip = clipOp<T>(f)](const T*, T* x) { clip(T(1), x); };
}

ValueOp boundValueOp(const VarBoundIndicator* f) {
    return [f](const double* x) {
        for (const BoundEntry& e : f->entries) {
            const double v = x[e.element];
            // A small overshoot is accepted: with a lower bound of 0, a value of -5e-11 passes and
            // -2e-10 gives infinity.
            if (e.hasLower && e.lower - kValueTolerance > v) return kInf;
            if (e.hasUpper && v > e.upper + kValueTolerance) return kInf;
        }
        return 0.0;
    };
}

ValueOpF boundValueOpF(const VarBoundIndicator* f) {
    return [f](const float* x) {
        for (const BoundEntry& e : f->entries) {
            // Widened so that the bound is compared in double rather than rounded to float first.
            const double v = static_cast<double>(x[e.element]);
            if ((e.hasLower && e.lower > v) || (e.hasUpper && v > e.upper))
                return std::numeric_limits<float>::infinity();
        }
        return 0.0f;
    };
}

// ---- text form ----

bool sameBounds(const BoundEntry& a, const BoundEntry& b) {
    // Values are compared only where the flags say they exist, and exactly, because print puts one
    // interval on a whole group.
    return a.hasLower == b.hasLower && a.hasUpper == b.hasUpper && (!a.hasLower || a.lower == b.lower) &&
           (!a.hasUpper || a.upper == b.upper);
}

void printBounds(std::ostream& os, const BoundEntry& e) {
    if (e.hasLower && e.hasUpper) {
        // Bounds that agree within the tolerance are shown as one value, the lower: [2, 2] prints
        // " = 2", while [0, 5] prints " IN [0, 5]".
        if (e.upper <= e.lower + kFixedTolerance) os << " = " << e.lower;
        else os << " IN [" << e.lower << ", " << e.upper << "]";
    } else if (e.hasLower) {
        os << " >= " << e.lower;
    } else if (e.hasUpper) {
        os << " <= " << e.upper;
    }
}

}  // namespace

// ---- construction ----

VarBoundIndicator::VarBoundIndicator(const Var& x, const std::vector<ElementBound>& bounds) {
    vars.push_back(x);
    entries.reserve(bounds.size());
    // The records may come in any order and repeat an element; finishConstruction sorts them and
    // intersects the repeats.
    for (const ElementBound& r : bounds) entries.push_back(entryOf(r));
    finishConstruction();
}

// Adopts ready-made entries without converting or checking them, so whoever builds the list must
// have refused NaN already, as entryOf does. The tag argument selects this overload.
VarBoundIndicator::VarBoundIndicator(TakeEntries, const Var& x, std::vector<BoundEntry>&& made) : entries(std::move(made)) {
    vars.push_back(x);
    finishConstruction();
}

VarBoundIndicator::VarBoundIndicator(const Var& x, int sense, const std::vector<double>& values) {
    if (sense < 0 || sense > 2) throw std::invalid_argument("VarBoundIndicator: the sense must be 0, 1 or 2");
    // The product is taken in long long, so a large shape cannot overflow int and match by
    // accident.
    if (static_cast<long long>(values.size()) != static_cast<long long>(x.rows()) * x.cols())
        throw std::invalid_argument("VarBoundIndicator: one value per element is needed");
    vars.push_back(x);
    entries.resize(values.size());
    for (std::size_t j = 0; j < values.size(); ++j) {
        refuseNaN(values[j], "VarBoundIndicator");
        BoundEntry& e = entries[j];
        e.element = static_cast<int>(j);
        e.lower = e.upper = values[j];
        // Sense 0 pins the element to the value, 1 makes the value an upper bound and 2 a lower
        // bound. With value 4, sense 1 means x <= 4.
        e.hasLower = sense != 1;
        e.hasUpper = sense != 2;
    }
    finishConstruction();
}

void VarBoundIndicator::finishConstruction() {
    weight = 1.0;
    normalizeBounds();
    // Entries number the elements column by column, so viewing the matrix as one column makes an
    // element number a plain row index.
    if (vars.front().cols() > 1) vars.front().flattenToColumn();
}

VarBoundIndicator::~VarBoundIndicator() = default;

std::shared_ptr<ProximalFunction> VarBoundIndicator::clone() const {
    // Operators taken from the original still point at the original; the clone must hand out its
    // own.
    return std::make_shared<VarBoundIndicator>(*this);
}

std::string VarBoundIndicator::name() const { return "VarBoundIndicator"; }
void VarBoundIndicator::collectParams(std::set<ValuePtr>&) const {}
// Deliberately empty: a positive factor leaves 0 and infinity as they are, so the weight stays 1.
void VarBoundIndicator::scaleWeight(ValuePtr) {}

ProxOp VarBoundIndicator::proxOp() { return clipOp<double>(this); }
ProxOpF VarBoundIndicator::proxOpF() { return clipOp<float>(this); }
BatchProxOp VarBoundIndicator::batchProxOp() { return batchClipOp<double>(this); }
BatchProxOpF VarBoundIndicator::batchProxOpF() { return batchClipOp<float>(this); }
ValueOp VarBoundIndicator::valueOp() { return boundValueOp(this); }
ValueOpF VarBoundIndicator::valueOpF() { return boundValueOpF(this); }

// ---- queries and edits ----

namespace {

// Bounds that cross by no more than a rounding (two derived bounds of one
// pinned element) meet at one point: the element is fixed there, and no
// later step sees an empty interval.
void meetRoundedCrossings(std::vector<BoundEntry>& entries) {
    // Larger crossings are left as they stand, so that isFeasible can still find them.
    for (BoundEntry& e : entries)
        if (e.hasLower && e.hasUpper && e.lower > e.upper && !exceedsBeyondRounding(e.lower, e.upper))
            meetCrossedBounds(e.lower, e.upper);
}

}  // namespace

// The order matters. Entries without bounds go first, then repeats are folded, and only then are
// crossings mended, because a crossing may arise from the fold itself when one entry gives the
// lower bound and another the upper.
void VarBoundIndicator::normalizeBounds() {
    std::erase_if(entries, [](const BoundEntry& e) { return !e.hasLower && !e.hasUpper; });
    foldEntries();
    meetRoundedCrossings(entries);
}

// Leaves the entries in ascending element order with one per element. Repeats are found by
// comparing neighbours, which works only once the list is sorted.
void VarBoundIndicator::foldEntries() {
    const auto byElement = [](const BoundEntry& a, const BoundEntry& b) { return a.element < b.element; };
    // Most lists come in element order with one entry an element (one
    // bound row each): nothing to sort and nothing to fold then.
    if (!std::is_sorted(entries.begin(), entries.end(), byElement))
        std::stable_sort(entries.begin(), entries.end(), byElement);
    const auto sameElement = [](const BoundEntry& a, const BoundEntry& b) { return a.element == b.element; };
    if (std::adjacent_find(entries.begin(), entries.end(), sameElement) == entries.end()) return;
    std::vector<BoundEntry> folded;
    for (const BoundEntry& e : entries) {
        if (!folded.empty() && folded.back().element == e.element) intersectInto(folded.back(), e);
        else folded.push_back(e);
    }
    entries = std::move(folded);
}

// An element with one bound or none cannot fail, and an empty list is feasible. NaN is tested here
// as well because the entries can be changed directly after construction, past the checks made
// there.
bool VarBoundIndicator::isFeasible() const {
    return std::none_of(entries.begin(), entries.end(),
                        [](const BoundEntry& e) {
                            return e.hasLower && e.hasUpper &&
                                   (std::isnan(e.lower) || std::isnan(e.upper) || exceedsBeyondRounding(e.lower, e.upper));
                        });
}

// Writes a point that meets the bounds when they are feasible: the midpoint of two bounds, such as
// 4 for [2, 6], or else the single bound. Elements without an entry keep what x already holds, so
// the caller should have filled those.
void VarBoundIndicator::initialPoint(double* x) const {
    for (const BoundEntry& e : entries) {
        if (e.hasLower && e.hasUpper) x[e.element] = (e.upper + e.lower) * 0.5;
        else if (e.hasLower) x[e.element] = e.lower;
        else if (e.hasUpper) x[e.element] = e.upper;
    }
}

// Gives each pinned element as a one-element variable over the same memory, paired with its lower
// bound as the value. The function itself is not changed.
std::vector<std::pair<Var, double>> VarBoundIndicator::fixedVars() const {
    std::vector<std::pair<Var, double>> out;
    const Var& x = vars.front();
    const IndexRangeList ranges = normalizedRanges(x);
    for (const BoundEntry& e : entries) {
        if (!isFixedEntry(e)) continue;
        const std::uint64_t idx = rangesIndexAt(ranges, static_cast<std::uint64_t>(e.element));
        out.emplace_back(Var(x.memory(), IndexRangeList{{idx, idx + 1}}), e.lower);
    }
    return out;
}

// Returns true only when there were entries and all of them were fixed. In that case the variable
// and the normalized entries stay in place, and the caller has to discard the function.
bool VarBoundIndicator::dropFixed() {
    normalizeBounds();
    std::vector<BoundEntry> kept;
    for (const BoundEntry& e : entries)
        if (!isFixedEntry(e)) kept.push_back(e);
    if (kept.size() == entries.size()) return false;
    if (kept.empty()) return true;
    const Var& x = vars.front();
    const IndexRangeList ranges = normalizedRanges(x);
    // The variable is narrowed to the elements still carrying an entry, so elements without bounds
    // leave it too. If positions 2 and 5 are kept, their storage indices form the new variable and
    // the entries become 0 and 1.
    std::vector<std::int32_t> storage;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        // The old position must be translated before the next line overwrites it, and while the
        // variable still has its old ranges.
        storage.push_back(static_cast<std::int32_t>(rangesIndexAt(ranges, static_cast<std::uint64_t>(kept[k].element))));
        kept[k].element = static_cast<int>(k);
    }
    vars.front() = elementsVar(x.memory(), storage);
    entries = std::move(kept);
    return false;
}

// Intersects the bounds of two functions over the union of their elements. Storage indices are the
// common ground, so both variables must view the same memory. If one covers indices 0 to 2 and the
// other 2 to 4, element 0 of the second becomes position 2 of the union and is folded with element
// 2 of the first.
void VarBoundIndicator::mergeWith(const VarBoundIndicator& other) {
    // Both lists are taken before the variable is replaced below, as the entries still count
    // positions in the old one.
    const IndexRangeList A = normalizedRanges(vars.front());
    const IndexRangeList B = normalizedRanges(other.vars.front());
    std::vector<BoundEntry> merged;
    std::vector<std::uint64_t> storage;
    for (const VarBoundIndicator* side : {static_cast<const VarBoundIndicator*>(this), &other}) {
        const IndexRangeList& r = side == this ? A : B;
        for (const BoundEntry& e : side->entries) {
            merged.push_back(e);
            storage.push_back(rangesIndexAt(r, static_cast<std::uint64_t>(e.element)));
        }
    }
    IndexRangeList all = A;
    all.insert(all.end(), B.begin(), B.end());
    // Sorting brings overlapping and touching ranges next to each other before they are merged.
    std::sort(all.begin(), all.end());
    mergeRanges(all);
    vars.front() = Var(other.vars.front().memory(), all);
    for (std::size_t k = 0; k < merged.size(); ++k) merged[k].element = rangesPositionOf(all, storage[k]);
    entries = std::move(merged);
    normalizeBounds();
}

namespace {

// rangesIndexAt and rangesPositionOf over one list, by binary search on the
// running lengths instead of a walk along the list.
class RangeLookup {
public:
    // before_[k] counts the elements ahead of range k, and the last item is the total. The list is
    // held by reference, so it must outlive the lookup and must not change meanwhile.
    explicit RangeLookup(const IndexRangeList& r) : ranges_(r), before_(r.size() + 1, 0) {
        for (std::size_t k = 0; k < r.size(); ++k) before_[k + 1] = before_[k] + r[k].length();
    }
    std::uint64_t indexAt(std::uint64_t position) const {
        // The first range whose end, counted in positions, lies past it.
        const auto it = std::upper_bound(before_.begin() + 1, before_.end(), position);
        if (it == before_.end()) return kMissingIndex;
        // For ranges 10 to 12 and 20 to 21 the running counts are 0, 3, 5. Position 3 finds the 5,
        // so k is 1 and the index is 20.
        const std::size_t k = static_cast<std::size_t>(it - before_.begin()) - 1;
        return ranges_[k].begin + (position - before_[k]);
    }
    // For a sorted list of disjoint ranges.
    std::int32_t positionOf(std::uint64_t index) const {
        // Finds the last range that begins at or before the index, the only one that can contain
        // it. With the same ranges, index 21 gives position 4, and 15 falls in the gap and gives
        // -1.
        const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                                         [](std::uint64_t i, const IndexRange& r) { return i < r.begin; });
        if (it == ranges_.begin()) return -1;
        const std::size_t k = static_cast<std::size_t>(it - ranges_.begin()) - 1;
        if (!(ranges_[k].begin <= index && index < ranges_[k].end)) return -1;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(before_[k]) +
                                         static_cast<std::uint32_t>(index - ranges_[k].begin));
    }

private:
    const IndexRangeList& ranges_;
    std::vector<std::uint64_t> before_;
};

}  // namespace

void VarBoundIndicator::mergeWithAll(const std::vector<const VarBoundIndicator*>& others) {
    // With nothing to merge the function is left entirely as it is, not even normalized;
    // normalizeVar is the call for that.
    if (!others.empty()) joinAll(others);
}

// Joining with nobody still rebuilds the variable over sorted, merged ranges and renumbers the
// entries to match.
void VarBoundIndicator::normalizeVar() { joinAll({}); }

// Does the work of mergeWith for many functions in one pass: the union is sorted and the entries
// are folded once, not once per function. The pointers must not be null.
void VarBoundIndicator::joinAll(const std::vector<const VarBoundIndicator*>& others) {
    std::vector<BoundEntry> merged;
    std::vector<std::uint64_t> storage;
    IndexRangeList all;
    // Collects one function's entries with their storage indices. It has to run for all of them
    // before the variable is replaced, since the indices depend on the old ranges.
    auto take = [&](const VarBoundIndicator& side) {
        const IndexRangeList r = normalizedRanges(side.vars.front());
        const RangeLookup lookup(r);
        for (const BoundEntry& e : side.entries) {
            merged.push_back(e);
            storage.push_back(lookup.indexAt(static_cast<std::uint64_t>(e.element)));
        }
        all.insert(all.end(), r.begin(), r.end());
    };
    take(*this);
    for (const VarBoundIndicator* other : others) take(*other);
    std::sort(all.begin(), all.end());
    mergeRanges(all);
    // Takes the memory of the last function merged, which is also what a chain of mergeWith calls
    // would leave.
    vars.front() = Var((others.empty() ? this : others.back())->vars.front().memory(), all);
    const RangeLookup lookup(all);
    // The merged union is sorted and disjoint, as positionOf requires. Entries for the same
    // storage index now get the same position, and normalizeBounds intersects them.
    for (std::size_t k = 0; k < merged.size(); ++k) merged[k].element = lookup.positionOf(storage[k]);
    entries = std::move(merged);
    normalizeBounds();
}

std::ostream& VarBoundIndicator::print(std::ostream& os, const DumpOptions* mode) const {
    const Var& x = vars.front();
    if (entries.empty()) {
        x.dump(os, mode);
        return os << " in [-inf, inf]";
    }
    const IndexRangeList ranges = normalizedRanges(x);
    for (std::size_t g = 0; g < entries.size();) {
        // Consecutive entries with equal bounds are printed as one group, so a vector bounded by
        // [0, 1] throughout gives a single term. Equal bounds separated by a different one are
        // printed apart.
        std::size_t end = g + 1;
        while (end < entries.size() && sameBounds(entries[g], entries[end])) ++end;
        if (g > 0) os << ", ";
        os << "I( ";
        if (x.isScalar()) {
            x.dump(os, mode);
        } else {
            std::vector<std::int32_t> storage;
            for (std::size_t k = g; k < end; ++k)
                storage.push_back(static_cast<std::int32_t>(
                    rangesIndexAt(ranges, static_cast<std::uint64_t>(entries[k].element))));
            elementsVar(x.memory(), storage).dump(os, mode);
        }
        printBounds(os, entries[g]);
        os << ")";
        g = end;
    }
    return os;
}

// ---- building from a scaled constraint ----

namespace {

bool isOneConstant(const Value& v) { return v.rows == 1 && v.cols == 1 && v.constant; }

// A constant 1 x 1 value stands for all elements; anything else is read at the element's own row
// and column.
double readBound(const Value& v, int i, int j) { return isOneConstant(v) ? v.at(0, 0) : v.at(i, j); }

// The entry of l <= a x <= u on element k, if any.  A zero a constrains
// nothing when 0 lies in [l, u]; otherwise nothing can satisfy it, which
// the crossed bounds [1, -1] say.  Written as an entry straight away: a
// list of records first would only be copied into the entries.
void addScaledEntry(std::vector<BoundEntry>& out, int k, double a, double l, double u) {
    refuseNaN(a, "makeVarBoundIndicator");
    refuseNaN(l, "makeVarBoundIndicator");
    refuseNaN(u, "makeVarBoundIndicator");
    const bool hasL = l > -kMissing, hasU = u < kMissing;
    // A constraint open on both sides yields no entry, whatever the coefficient.
    if (!hasL && !hasU) return;
    if (a == 0.0) {
        if (!(l <= 0.0 && 0.0 <= u)) out.push_back(entryOf({k, 1.0, -1.0}));
        return;
    }
    // Dividing by a negative coefficient swaps the sides: 2 <= -4 x <= 8 gives lo = -0.5 and hi =
    // -2, stored as [-2, -0.5]. A missing side gets the infinity that entryOf will read as absent
    // after the swap. The quotients pass through kMissing again there, so a bound that grows too
    // large drops out.
    const double lo = hasL ? l / a : (a > 0 ? -kInf : kInf);
    const double hi = hasU ? u / a : (a > 0 ? kInf : -kInf);
    if (a > 0) out.push_back(entryOf({k, lo, hi}));
    else out.push_back(entryOf({k, hi, lo}));
}

// One scalar multiplies the whole variable, so each element has its own constraint. The number j *
// rows + r counts column by column, matching the flattened variable.
std::vector<BoundEntry> entriesOfScalar(double c, const Var& x, const Value& L, const Value& U) {
    std::vector<BoundEntry> out;
    const int rows = x.rows(), cols = x.cols();
    out.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int j = 0; j < cols; ++j)
        for (int r = 0; r < rows; ++r) addScaledEntry(out, j * rows + r, c, readBound(L, r, j), readBound(U, r, j));
    return out;
}

// Treats each stored value of S as a constraint of its own on a single element, which is right
// only if no row of S holds more than one. Column m of S acts on row m of x. Several rows may
// bound the same element: 2 x <= 6 and 4 x <= 8 give two entries, 3 and 2, and the later fold
// keeps 2.
std::vector<BoundEntry> entriesOfMatrix(const trelm::Matrix& S, const Var& x, const Value& L, const Value& U) {
    std::vector<int> starts, rowIdx;
    std::vector<double> values;
    S.toCSC(starts, rowIdx, values, trelm::kGeneralTag);
    std::vector<BoundEntry> out;
    const int rows = x.rows(), cols = x.cols();
    out.reserve(values.size() * static_cast<std::size_t>(cols));
    for (int j = 0; j < cols; ++j)
        for (std::size_t m = 0; m + 1 < starts.size(); ++m) {
            const int k = j * rows + static_cast<int>(m);
            for (int p = starts[m]; p < starts[m + 1]; ++p) {
                const int i = rowIdx[static_cast<std::size_t>(p)];
                addScaledEntry(out, k, values[static_cast<std::size_t>(p)], readBound(L, i, j), readBound(U, i, j));
            }
        }
    return out;
}

}  // namespace

std::shared_ptr<VarBoundIndicator> makeVarBoundIndicator(const ValuePtr& s, const Var& x, const ValuePtr& L,
                                                         const ValuePtr& U) {
    std::vector<BoundEntry> entries;
    // A constant 1 x 1 scale is read as a multiple of the variable, anything else as a matrix from
    // the left. The pointers are dereferenced unchecked, so none may be null.
    if (isOneConstant(*s)) entries = entriesOfScalar(s->at(0, 0), x, *L, *U);
    else entries = entriesOfMatrix(*trelm::toMatrix(s, true), x, *L, *U);
    return std::make_shared<VarBoundIndicator>(VarBoundIndicator::TakeEntries{}, x, std::move(entries));
}

// Gives the interval of x on which an indicator of a x - b is zero, as a (lower, upper) pair.
// Kinds that are not indicators bound nothing and give the whole line.
std::pair<double, double> indicatorBounds(const BasicPFun& f) {
    if (!isIndicatorKind(f.kind)) return {-kInf, kInf};
    const double a = f.scale->at(0, 0), b = f.offset->at(0, 0);
    if (a == 0.0) {
        // a x - b does not depend on x: no bound, or no point at all.
        if (scalarKindValue(f.kind, -b) == 0.0) return {-kInf, kInf};
        // No x satisfies it, which the crossed pair (+infinity, -infinity) expresses; callers must
        // expect a lower bound above the upper one.
        return {kInf, -kInf};
    }
    // The point where a x - b is zero. A negative a reverses the order of the ends, hence the two
    // forms below. For the box kind with a = -2 and b = 4 the ends are -2 and -2.5, returned as
    // (-2.5, -2).
    const double p = b / a;
    switch (f.kind) {
        case kIndBox01Kind: return a > 0 ? std::pair{p, (b + 1) / a} : std::pair{(b + 1) / a, p};
        case kIndEq0Kind: return {p, p};
        case kIndGe0Kind: return a > 0 ? std::pair{p, kInf} : std::pair{-kInf, p};
        default: return a > 0 ? std::pair{-kInf, p} : std::pair{p, kInf};  // indLe0
    }
}

}  // namespace kp
