// Rewrites of terms and forms when variables are moved onto an auxiliary
// block, fixed, renumbered or replaced, and the per-term tests that go with
// them.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/RoundingTolerance.h"
#include "matrices/Dense.h"

namespace kp {

namespace {

// Columns `cols` of L as a dense matrix (L's rows x cols.size()).
ValuePtr columnsOf(const Value& L, const std::vector<int>& cols) {
    // Filled column by column, so the array handed to DenseMat is column-major. The columns come
    // out in the order of `cols`: with cols {2, 0}, column 2 of L is the first column of the
    // result.
    std::vector<double> a;
    a.reserve(static_cast<std::size_t>(L.rows) * cols.size());
    for (int c : cols)
        for (int r = 0; r < L.rows; ++r) a.push_back(L.at(r, c));
    return std::make_shared<trelm::DenseMat<double>>(L.rows, static_cast<int>(cols.size()), std::move(a));
}

// A 1 x 1 constant left operand scales every element alike: fold it so the
// splits only meet operands with one column per variable element.
void foldScalarLeft(LinTerm& t) {
    // With coef 2 and left [3] the term becomes coef 6 without a left operand. A 1 x 1 left that
    // is not constant stays where it is, since its value cannot be folded into a number.
    if (t.left && t.left->rows == 1 && t.left->cols == 1 && t.left->constant) {
        t.coef *= t.left->at(0, 0);
        t.left.reset();
        t.leftOp = kTermMatrixProduct;
    }
}

// The splits take column k of L as the coefficients of element k, so L must
// have one column per element of the variable.
void requireColumnPerElement(const LinTerm& t, std::size_t n, const char* who) {
    // A term without a left operand passes for every n: its coef then applies alike to each
    // element, and the splits read no columns.
    if (t.left && static_cast<std::size_t>(t.left->cols) != n)
        throw std::invalid_argument(std::string(who) + ": left operand has " + std::to_string(t.left->cols) +
                                    " columns for " + std::to_string(n) + " variable elements");
}

}  // namespace

// ---- tests ----

bool LinTerm::overlapsIndexMap(const VarIndexMap& map) const {
    if (!hasVar()) return false;
    auto it = map.entries.find(var.memory());
    return it != map.entries.end() && rangesOverlap(var.ranges(), it->second);
}

// Tests index by index and stops at the first hit, so a miss costs one lookup for each element of
// the view.
bool LinTerm::hitsIndexSet(const IndexSetMap& sets) const {
    if (!hasVar()) return false;
    auto it = sets.find(var.memory());
    if (it == sets.end()) return false;
    for (const IndexRange& r : var.ranges())
        for (std::uint64_t i = r.begin; i < r.end; ++i)
            if (it->second.count(static_cast<std::int32_t>(i)) != 0) return true;
    return false;
}

bool LinTerm::overlapsRanges(const Memory& m, const IndexRangeList& r) const {
    return hasVar() && var.memory() == m && rangesOverlap(var.ranges(), r);
}

// Compares the whole view: a term on only some of v's elements does not count, unlike in
// overlapsRanges.
bool LinTerm::isOnVar(const Var& v) const { return var.hasValidView() && var == v; }

// ---- renumbering ----

void LinTerm::rebindMemory(const Memory& from, const Memory& to) {
    if (!var.view || !(var.memory() == from)) return;
    // A view left on its old block would keep reading the wrong storage.
    if (!var.view->setMemory(to))
        throw std::invalid_argument("LinTerm::rebindMemory: the new storage block has " + std::to_string(to.size) +
                                    " elements, the view's block " + std::to_string(from.size));
}

Linear& Linear::rebindMemory(const Memory& from, const Memory& to) {
    for (LinTerm& t : terms) t.rebindMemory(from, to);
    return *this;
}

// Swaps the variable only where a term's view equals `from`; a term on part of it is left alone.
// Coefficient and left operand stay as they are, so `to` must fit them element for element.
Linear& Linear::replaceVar(const Var& from, const Var& to) {
    for (LinTerm& t : terms)
        if (t.var == from) t.var = to;
    return *this;
}

// ---- substitution onto an auxiliary block ----

bool LinTerm::substituteVar(const AuxVarMap& map, LinTerm& moved) {
    // The result is true only when the term was split and `moved` has to be added to the form.
    // False covers both a term that does not meet the map and one moved whole, in place, with
    // `moved` untouched.
    if (!hasVar()) return false;
    auto it = map.ranges.find(var.memory());
    if (it == map.ranges.end() || !rangesOverlap(var.ranges(), it->second.first)) return false;
    if (map.covers(var)) {
        var = map.toAux(var);
        return false;
    }
    // The two lists run in parallel: the element at position p of `source` goes to position p of
    // `aux`. With source [10, 14), aux [0, 4) and a view on 8 to 11, elements 8 and 9 are kept
    // with columns 0 and 1, while 10 and 11 become auxiliary elements 0 and 1 with columns 2 and
    // 3.
    const IndexRangeList& source = it->second.first;
    const IndexRangeList& aux = it->second.second;
    // Has to come before the column check, which would reject a 1 x 1 left operand on a variable
    // of several elements.
    foldScalarLeft(*this);
    const std::vector<std::int64_t> idx = var.elementIndices();
    requireColumnPerElement(*this, idx.size(), "LinTerm::substituteVar");
    std::vector<std::int32_t> kept, movedIdx;
    std::vector<int> keptCols, movedCols;
    for (std::size_t k = 0; k < idx.size(); ++k) {
        const std::int32_t p = rangesPositionOf(source, static_cast<std::uint64_t>(idx[k]));
        if (p < 0) {
            kept.push_back(static_cast<std::int32_t>(idx[k]));
            keptCols.push_back(static_cast<int>(k));
        } else {
            movedIdx.push_back(static_cast<std::int32_t>(rangesIndexAt(aux, static_cast<std::uint64_t>(p))));
            movedCols.push_back(static_cast<int>(k));
        }
    }
    const double oldCoef = coef;
    // Read before `var` is overwritten, as the kept part stays on the old block.
    const Memory block = var.memory();
    Var movedVar(map.auxiliary, rangesFromIndices(movedIdx));
    var = Var(block, rangesFromIndices(kept));
    if (left) {
        const ValuePtr L = left;
        moved = LinTerm(oldCoef, columnsOf(*L, movedCols), std::move(movedVar));
        left = columnsOf(*L, keptCols);
        // A single-row left with one kept column is only a number: coef 2 and left [3 5] with
        // column 0 kept give coef 6 and no left operand.
        if (left->rows == 1 && left->cols == 1) {
            coef *= left->at(0, 0);
            left.reset();
        }
    } else {
        moved = LinTerm(oldCoef, std::move(movedVar));
    }
    return true;
}

Linear& Linear::substituteVar(const AuxVarMap& map) {
    auto meets = [&map](const LinTerm& t) {
        if (!t.hasVar()) return false;
        auto it = map.ranges.find(t.var.memory());
        return it != map.ranges.end() && rangesOverlap(t.var.ranges(), it->second.first);
    };
    // A form that no term ties to the map returns as it was, without being merged or simplified.
    if (std::none_of(terms.begin(), terms.end(), meets)) return *this;
    // Split-off parts are gathered apart, because appending to `terms` inside the loop could
    // reallocate it and leave `t` dangling.
    std::vector<LinTerm> extra;
    for (LinTerm& t : terms) {
        LinTerm moved;
        if (!t.substituteVar(map, moved)) continue;
        if (moved.coef == 0.0) continue;
        if (!moved.right && moved.left && moved.left->isZero()) continue;
        extra.push_back(std::move(moved));
    }
    for (LinTerm& t : extra) terms.push_back(std::move(t));
    // Parts split from different terms now share the auxiliary block, and may join a term already
    // on it, so they are merged before simplifying.
    mergeTermsByMemory();
    return simplify();
}

// ---- fixed elements ----

double LinTerm::substituteFixed(const FixedValueMap& fixed, double* size) {
    // Takes the fixed elements out of the term and returns what they contribute, coef included.
    // With coef 2, left [3 4 5] and the middle element fixed at 10, the result is 2 * 4 * 10 = 80
    // and the term keeps left [3 5] on the other two elements.
    if (!hasVar()) return 0.0;
    auto it = fixed.find(var.memory());
    if (it == fixed.end() || !rangesIntersectSet(var.ranges(), it->second)) return 0.0;
    foldScalarLeft(*this);
    // Several rows would give one constant per row; a single number cannot
    // stand for them.
    if (left && left->rows != 1)
        throw std::invalid_argument("LinTerm::substituteFixed: left operand has " + std::to_string(left->rows) +
                                    " rows; fixed elements need a single-row coefficient");
    const std::vector<std::int64_t> idx = var.elementIndices();
    requireColumnPerElement(*this, idx.size(), "LinTerm::substituteFixed");
    double s = 0.0;
    std::vector<std::int32_t> kept;
    std::vector<int> keptCols;
    for (std::size_t k = 0; k < idx.size(); ++k) {
        const std::int32_t i = static_cast<std::int32_t>(idx[k]);
        auto f = it->second.find(i);
        if (f != it->second.end()) {
            const double product = (left ? left->at(0, static_cast<int>(k)) : 1.0) * f->second;
            s += product;
            // Partial sums are measured as well as single products, so contributions that cancel,
            // such as 1000 and -1000, still show in `size` although the result is 0.
            if (size != nullptr) *size = std::max({*size, finiteSize(coef * product), finiteSize(coef * s)});
        } else {
            kept.push_back(i);
            keptCols.push_back(static_cast<int>(k));
        }
    }
    const double oldCoef = coef;
    // With every element fixed, the term is reduced to coef 0 on an empty Var, and its whole
    // contribution is in the returned number.
    if (kept.empty()) {
        coef = 0.0;
        var = Var();
        return oldCoef * s;
    }
    if (left) left = columnsOf(*left, keptCols);
    const int n = static_cast<int>(kept.size());
    // The explicit n x 1 shape gives the kept elements one row for each column left in the
    // single-row operand.
    var = Var(var.memory(), rangesFromIndices(kept), n, 1);
    return oldCoef * s;
}

// The sum is returned and not added to the form's own constant, so the caller has to account for
// it. `size` is only ever raised, which lets one variable gather the maximum over several calls.
double Linear::substituteFixed(const FixedValueMap& fixed, double* size) {
    double s = 0.0;
    for (LinTerm& t : terms) {
        s += t.substituteFixed(fixed, size);
        if (size != nullptr) *size = std::max(*size, finiteSize(s));
    }
    simplify();
    return s;
}

// ---- moving coefficients between blocks ----

Linear Linear::moveVarEntries(const MemoryRanges& x, const MemoryRanges& y) const {
    // Works on the coefficient table and builds a new form from it, leaving this one unchanged.
    // Entries on another block, or on x's block but outside its ranges, keep their place.
    LinearCoefTable table = toTriplets();
    for (LinearCoefEntry& e : table.entries) {
        if (!(e.memory == x.memory)) continue;
        std::int32_t offset = 0;
        for (const IndexRange& r : x.ranges) {
            const std::uint64_t index = static_cast<std::uint64_t>(e.index);
            if (r.begin <= index && index < r.end) {
                // Position counted through all ranges of x: for ranges [2, 4) and [7, 9), index 8
                // has offset 2 and position 2 + (8 - 7) = 3, so it goes to the fourth element of
                // y's ranges.
                const std::int32_t p = offset + static_cast<std::int32_t>(index - r.begin);
                if (p < 0) break;
                const std::uint64_t target = rangesIndexAt(y.ranges, static_cast<std::uint64_t>(p));
                // A target past the end of y would read as index -1.
                if (target == kMissingIndex)
                    throw std::out_of_range("Linear::moveVarEntries: position " + std::to_string(p) +
                                            " lies past the end of the target ranges");
                e.memory = y.memory;
                e.index = static_cast<int>(target);
                // Stops at the first range holding the index; going on would test the entry's old
                // index again and could move it twice.
                break;
            }
            offset += static_cast<std::int32_t>(r.end - r.begin);
        }
    }
    return linearFromTriplets(table);
}

}  // namespace kp
