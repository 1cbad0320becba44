// Moving variable elements onto auxiliary storages without splitting a large
// constraint into its scalar rows.
//
// RawModel::redirectConstraintsToAux splits every constraint that a move
// reaches only in part into its scalar rows, and MergeMultiConstrTrans later
// stacks those rows again, one constraint per (bound kind, storages, column
// count).  For a constraint of matrix products over column variables (a
// sparse A times one vector x, the usual statement of a QP) that costs a
// form, a bound pair and a coefficient row per row of A.  Here such a
// constraint's entries are read in place, pass by pass: every entry goes
// where the moves send its element, and the rows are sorted by their bound
// kind and the storages their entries end on.  The rows of one kind become one constraint
// whose terms are, per storage, a sparse matrix times the whole storage,
// rows in their order: what the stacking of the scalar rows gives.
//
// Everything else, and every case where the two roads could part (an
// element of a term moved whole, bounds the canonical form would read
// otherwise row by row than stacked, repeated or empty rows, a form with a
// constant), takes redirectConstraintsToAux, move after move.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "CAS/linear/LinearCoefTable.h"
#include "Model/ZORV/presolve/PresolveDeadline.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/DenseData.h"
#include "matrices/Matrix.h"
#include "matrices/MatrixBuild.h"
#include "matrices/SparseEntry.h"
#include "matrices/ToMatrix.h"
#include "runtime/FreshArrays.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Bound elements beyond these the canonical form of a stacked constraint
// reads as absent, where a scalar row keeps them as numbers.
constexpr double kNoLower = -1e30;
constexpr double kNoUpper = 1e30;
// Constraints reached by the moves that the row-kind split cannot take are
// moved one by one; past this many the whole list takes the moves at once,
// as before.
constexpr std::size_t kMostSingleRedirects = 64;
// Storages one split constraint may end on (one bit each).
constexpr std::size_t kMostStorages = 64;

bool sharesElements(const Var& a, const Var& b) {
    return a.memory() == b.memory() && rangesOverlap(a.ranges(), b.ranges());
}

bool ascendingDisjoint(const IndexRangeList& ranges) {
    for (std::size_t k = 0; k < ranges.size(); ++k)
        if (ranges[k].begin > ranges[k].end || (k > 0 && ranges[k - 1].end > ranges[k].begin)) return false;
    return true;
}

// Where each moved element goes: per source storage and element, the move
// (its auxiliary storage) and the index there.  The first move, and in it
// the first variable of the list, holding an element takes it, as the moves
// one after the other do.  `usable` is false for a list variable whose
// ranges are out of order or overlap.
class ElementTargets {
public:
    struct Target {
        int move = -1;
        int index = 0;
    };

    explicit ElementTargets(const std::vector<AuxRedirect>& moves) {
        for (std::size_t k = 0; k < moves.size(); ++k) {
            std::uint64_t offset = 0;
            for (const Var& v : moves[k].vars) {
                const IndexRangeList ranges = v.ranges();
                if (!ascendingDisjoint(ranges) || v.memory().size <= 0) {
                    usable = false;
                    return;
                }
                std::vector<Target>& at = targets_[v.memory()];
                if (at.empty()) at.resize(static_cast<std::size_t>(v.memory().size));
                std::uint64_t position = offset;
                for (const IndexRange& r : ranges) {
                    if (r.end > at.size()) {
                        usable = false;
                        return;
                    }
                    for (std::uint64_t i = r.begin; i < r.end; ++i, ++position)
                        if (at[i].move < 0) at[i] = Target{static_cast<int>(k), static_cast<int>(position)};
                }
                offset += static_cast<std::uint64_t>(v.rows()) * static_cast<std::uint64_t>(v.cols());
            }
        }
    }

    // The target of an element, or null when it stays.
    const Target* find(const std::vector<Target>* at, int index) const {
        if (at == nullptr || index < 0 || static_cast<std::size_t>(index) >= at->size()) return nullptr;
        const Target& t = (*at)[static_cast<std::size_t>(index)];
        return t.move < 0 ? nullptr : &t;
    }
    const std::vector<Target>* of(const Memory& m) const {
        const auto it = targets_.find(m);
        return it == targets_.end() ? nullptr : &it->second;
    }

    bool usable = true;

private:
    std::map<Memory, std::vector<Target>> targets_;
};

// Whether a move reaches the variable: some element of it moves.
bool reached(const Var& w, const ElementTargets& targets) {
    const std::vector<ElementTargets::Target>* at = targets.of(w.memory());
    if (at == nullptr) return false;
    for (const IndexRange& r : w.ranges())
        for (std::uint64_t i = r.begin; i < r.end && i < at->size(); ++i)
            if ((*at)[i].move >= 0) return true;
    return false;
}

bool reachedConstraint(const Constraint& c, const ElementTargets& targets) {
    for (const LinTerm& t : c.form.terms)
        if (t.var.hasValidView() && reached(t.var, targets)) return true;
    return false;
}

// The bound's element per row of a rows x 1 constraint, by the element rule
// of Constraint::toScalarConstraints: a 1 x 1 bound for every row, a column
// read in place or, for any other value, through its matrix.
bool boundColumn(const ValuePtr& b, int rows, std::vector<double>& out) {
    out.clear();
    if (b->rows == 1 && b->cols == 1) {
        out.assign(static_cast<std::size_t>(rows), b->at(0, 0));
        return true;
    }
    if (b->rows != rows || b->cols != 1) return false;
    if (const auto* c = dynamic_cast<const OneColMatrixValue*>(b.get())) {
        out = c->values;
        return out.size() == static_cast<std::size_t>(rows);
    }
    if (const auto* d = dynamic_cast<const trelm::DenseData*>(b.get()); d != nullptr && d->isDouble()) {
        const double* p = d->doubleData();
        out.assign(p, p + rows);
        return true;
    }
    const trelm::MatrixPtr m = trelm::toMatrix(b, true);
    if (m == nullptr || m->rows != rows || m->cols != 1) return false;
    std::vector<int> r, c;
    std::vector<double> v;
    m->appendTriplets(r, c, v);
    out.assign(static_cast<std::size_t>(rows), 0.0);
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (r[k] < 0 || r[k] >= rows) return false;
        out[static_cast<std::size_t>(r[k])] = v[k];
    }
    return true;
}

// Constraint::sense of the scalar row lo <= form <= hi.
int rowSense(double lo, double hi) {
    if (lo - hi >= -1e-30 && hi - lo >= -1e-30) return 0;
    if (!(kInf > hi)) return 2;
    if (!(lo > -kInf)) return 1;
    return 3;
}

// A bound element a scalar row and a stacked constraint read alike: a
// number, infinite or inside (-1e30, 1e30).
bool readsAlike(double v) { return !std::isnan(v) && (std::isinf(v) || (v > kNoLower && v < kNoUpper)); }

// A matrix, or a number times one: an operand whose entries a row of it
// and the whole of it give alike.
bool isStoredMatrix(const ValuePtr& v) {
    if (std::dynamic_pointer_cast<trelm::Matrix>(v) != nullptr) return true;
    const auto* ct = dynamic_cast<const ConstantTimesOp*>(v.get());
    return ct != nullptr && std::dynamic_pointer_cast<trelm::Matrix>(ct->child) != nullptr;
}

// The terms the split takes: products of a matrix (or of nothing) and a
// column variable over distinct elements, one storage per term.
bool splittableTerms(const Constraint& q, const std::vector<AuxRedirect>& moves) {
    std::vector<Memory> seen;
    for (const LinTerm& t : q.form.terms) {
        if (!t.hasVar() || t.kind() != 1 || t.right || t.leftOp != kTermMatrixProduct) return false;
        if (!t.var.hasValidView() || t.var.cols() != 1 || t.rows() != q.rows() || t.cols() != 1) return false;
        if (t.left && (!isStoredMatrix(t.left) || t.left->rows != q.rows() || t.left->cols != t.var.rows()))
            return false;
        if (!(std::isfinite(t.coef)) || t.coef == 0.0) return false;
        if (t.var.view->transposed || !ascendingDisjoint(t.var.ranges())) return false;
        if (std::find(seen.begin(), seen.end(), t.var.memory()) != seen.end()) return false;
        seen.push_back(t.var.memory());
        // A variable some list holds whole is rewritten in place by the
        // moves, not split.
        for (const AuxRedirect& m : moves)
            for (const Var& v : m.vars)
                if (sharesElements(t.var, v) && contain(m.vars, t.var)) return false;
    }
    return !seen.empty();
}

// Entries in strictly increasing (row, column) order: distinct positions.
bool strictlyRowMajor(const std::vector<trelm::SparseEntry>& es) {
    for (std::size_t k = 1; k < es.size(); ++k)
        if (!(es[k - 1].major < es[k].major || (es[k - 1].major == es[k].major && es[k - 1].minor < es[k].minor)))
            return false;
    return true;
}

// The storages the entries end on, numbered in the order first met.
class StorageList {
public:
    int of(const Memory& m) {
        for (std::size_t k = 0; k < list.size(); ++k)
            if (list[k] == m) return static_cast<int>(k);
        list.push_back(m);
        return static_cast<int>(list.size() - 1);
    }
    std::vector<Memory> list;
};

// One term's entries after the moves: entry (row, element of the term's
// variable, value) lands on storage target[element].first at index
// target[element].second.  A compressed-column operand the table reads as
// it is (no structure tag), a coordinate one of distinct positions, either
// times a number, or no operand, is read in place; any other operand once
// through visitCoefEntries, as the table reads it.
class TermEntries : public CoefEntrySink {
public:
    TermEntries(const LinTerm& t, const ElementTargets& targets, const std::vector<AuxRedirect>& moves,
                StorageList& storages)
        : term_(t) {
        const std::vector<std::int64_t> idx = t.var.elementIndices();
        const std::vector<ElementTargets::Target>* at = targets.of(t.var.memory());
        const int home = storages.of(t.var.memory());
        std::vector<int> auxStorage(moves.size(), -1);
        target_.resize(idx.size());
        for (std::size_t c = 0; c < idx.size(); ++c) {
            const ElementTargets::Target* g = targets.find(at, static_cast<int>(idx[c]));
            if (g == nullptr) {
                target_[c] = {home, static_cast<int>(idx[c])};
                if (idx[c] < 0 || idx[c] >= t.var.memory().size) wellFormed_ = false;
            } else {
                const Memory& aux = moves[static_cast<std::size_t>(g->move)].aux;
                int& s = auxStorage[static_cast<std::size_t>(g->move)];
                if (s < 0) s = storages.of(aux);
                target_[c] = {s, g->index};
                if (g->index < 0 || g->index >= aux.size) wellFormed_ = false;
            }
        }
        if (!t.left) return;
        // A number times a compressed-column matrix reads as the matrix
        // scaled by it, as its conversion into a matrix gives it.
        const Value* operand = t.left.get();
        if (const auto* ct = dynamic_cast<const ConstantTimesOp*>(operand); ct != nullptr && ct->child) {
            operand = ct->child.get();
            factor_ = ct->factor;
        }
        const auto* csc = dynamic_cast<const trelm::sparse::CSCData*>(operand);
        if (csc != nullptr && csc->isDouble() && csc->structureTag() == trelm::kGeneralTag && csc->isDimConsistent() &&
            csc->cols == static_cast<int>(idx.size())) {
            csc_ = csc;
            return;
        }
        const auto* coo = dynamic_cast<const trelm::sparse::COO<double>*>(operand);
        if (coo != nullptr && coo->structureTag() == trelm::kGeneralTag && coo->cols == static_cast<int>(idx.size()) &&
            strictlyRowMajor(coo->entries)) {
            coo_ = &coo->entries;
            return;
        }
        factor_ = 1.0;
        const std::int64_t size = std::max<std::int64_t>(t.var.memory().size, 0);
        position_.assign(static_cast<std::size_t>(size), -1);
        for (std::size_t c = 0; c < idx.size(); ++c)
            if (idx[c] >= 0 && idx[c] < size) position_[static_cast<std::size_t>(idx[c])] = static_cast<int>(c);
        visitCoefEntries(t, *this);
    }

    // Entries not on the constraint's rows or repeated within a column of
    // the operand (which the table would add up).
    bool wellFormed(int rows) const { return wellFormed_ && checkRows(rows); }

    // f(row, storage, index, value) for every entry of non-zero value, column
    // by column, rows ascending within a column for an operand read in place.
    template <class F>
    void forEach(F&& f) const {
        const double coef = term_.coef;
        if (csc_ != nullptr) {
            const int* p = csc_->colPtr();
            const int* r = csc_->rowIdx();
            const double* v = csc_->doubleValues();
            for (int c = 0; c < csc_->cols; ++c) {
                const auto [s, index] = target_[static_cast<std::size_t>(c)];
                for (int k = p[c]; k < p[c + 1]; ++k) {
                    const double value = (v[k] * factor_) * coef;
                    if (value != 0.0) f(r[k], s, index, value);
                }
            }
            return;
        }
        if (coo_ != nullptr) {
            for (const trelm::SparseEntry& e : *coo_) {
                const double value = (e.value * factor_) * coef;
                if (value == 0.0) continue;
                const auto [s, index] = target_[static_cast<std::size_t>(e.minor)];
                f(e.major, s, index, value);
            }
            return;
        }
        if (!term_.left) {
            if (coef == 0.0) return;
            for (std::size_t c = 0; c < target_.size(); ++c) f(static_cast<int>(c), target_[c].first, target_[c].second, coef);
            return;
        }
        for (const Visited& e : visited_) {
            const auto [s, index] = target_[static_cast<std::size_t>(e.column)];
            f(e.row, s, index, e.value);
        }
    }

    void reserve(std::size_t n) override {
        if (visited_.capacity() < visited_.size() + n)
            visited_.reserve(std::max(visited_.size() + n, 2 * visited_.capacity()));
    }
    void add(int row, int, int index, double value) override {
        // The table of a form leaves zeros out.
        if (value == 0.0) return;
        if (index < 0 || static_cast<std::size_t>(index) >= position_.size() ||
            position_[static_cast<std::size_t>(index)] < 0) {
            wellFormed_ = false;
            return;
        }
        visited_.push_back(Visited{row, position_[static_cast<std::size_t>(index)], value});
    }

private:
    struct Visited {
        int row;
        int column;
        double value;
    };

    bool checkRows(int rows) const {
        if (coo_ != nullptr) {
            for (const trelm::SparseEntry& e : *coo_)
                if (e.major < 0 || e.major >= rows || e.minor < 0 ||
                    static_cast<std::size_t>(e.minor) >= target_.size())
                    return false;
            return true;
        }
        if (csc_ != nullptr) {
            const int* p = csc_->colPtr();
            const int* r = csc_->rowIdx();
            for (int c = 0; c < csc_->cols; ++c)
                for (int k = p[c]; k < p[c + 1]; ++k)
                    if (r[k] < 0 || r[k] >= rows || (k > p[c] && r[k - 1] >= r[k])) return false;
            return true;
        }
        if (!term_.left) return static_cast<int>(target_.size()) == rows;
        std::vector<std::pair<int, int>> seen;
        seen.reserve(visited_.size());
        for (const Visited& e : visited_) {
            if (e.row < 0 || e.row >= rows) return false;
            seen.emplace_back(e.column, e.row);
        }
        std::sort(seen.begin(), seen.end());
        return std::adjacent_find(seen.begin(), seen.end()) == seen.end();
    }

    const LinTerm& term_;
    std::vector<std::pair<int, int>> target_;
    std::vector<int> position_;  // storage index -> element of the variable
    const trelm::sparse::CSCData* csc_ = nullptr;
    const std::vector<trelm::SparseEntry>* coo_ = nullptr;
    double factor_ = 1.0;
    std::vector<Visited> visited_;
    bool wellFormed_ = true;
};

// The rows of one kind: their positions in the constraint, in order.
struct RowKind {
    int sense = 0;
    std::uint64_t storages = 0;
    std::vector<int> rows;
};

// The entries of one kind on one storage as compressed columns over the
// storage's elements, filled straight from the passes over the terms.  A
// storage element takes the entries of one column of one term (the terms
// are on distinct memories and the moves send distinct elements to
// distinct places), so its rows come in the order that column gives them:
// ascending for an operand read in place.
struct KindColumns {
    std::vector<int> colPtr;
    std::vector<int> rowIdx;
    std::vector<double> values;

    // After the count pass, colPtr[i + 2] holds the entries of element i;
    // afterwards colPtr[i + 1] is where element i's entries go next, so
    // that the fill pass leaves colPtr[i] at the start of element i.
    void startFill() {
        for (std::size_t i = 2; i < colPtr.size(); ++i) colPtr[i] += colPtr[i - 1];
        const std::size_t n = static_cast<std::size_t>(colPtr.back());
        // One spare place, as the build from records keeps.  The matrices of
        // a large split are new memory that the fill writes once.
        reserveFresh(rowIdx, n + 1);
        reserveFresh(values, n + 1);
        rowIdx.resize(n);
        values.resize(n);
    }
    void add(int row, int index, double value) {
        const int p = colPtr[static_cast<std::size_t>(index) + 1]++;
        rowIdx[static_cast<std::size_t>(p)] = row;
        values[static_cast<std::size_t>(p)] = value;
    }
    // The rows of every element ascending: an operand read through the
    // coefficient table may give a column's entries in another order.
    void finishFill() {
        colPtr.pop_back();
        std::vector<std::pair<int, double>> run;
        for (std::size_t j = 0; j + 1 < colPtr.size(); ++j) {
            const int b = colPtr[j], e = colPtr[j + 1];
            if (std::is_sorted(rowIdx.begin() + b, rowIdx.begin() + e)) continue;
            run.clear();
            for (int k = b; k < e; ++k)
                run.emplace_back(rowIdx[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)]);
            std::sort(run.begin(), run.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            for (int k = b; k < e; ++k) {
                rowIdx[static_cast<std::size_t>(k)] = run[static_cast<std::size_t>(k - b)].first;
                values[static_cast<std::size_t>(k)] = run[static_cast<std::size_t>(k - b)].second;
            }
        }
    }
};

Constraint kindConstraint(const RowKind& kind, std::vector<KindColumns>& columns, const std::vector<Memory>& storages,
                          const std::vector<double>& lo, const std::vector<double>& hi) {
    const int rows = static_cast<int>(kind.rows.size());
    std::vector<int> order;
    for (std::size_t s = 0; s < storages.size(); ++s)
        if ((kind.storages >> s) & 1U) order.push_back(static_cast<int>(s));
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return Var(storages[static_cast<std::size_t>(a)]) < Var(storages[static_cast<std::size_t>(b)]);
    });
    std::vector<LinTerm> terms;
    for (const int s : order) {
        const Memory& m = storages[static_cast<std::size_t>(s)];
        const int size = static_cast<int>(m.size);
        KindColumns& c = columns[static_cast<std::size_t>(s)];
        trelm::MatrixPtr a = trelm::buildMatrixFromSortedColumns(std::move(c.colPtr), std::move(c.rowIdx),
                                                                 std::move(c.values), rows, size);
        a->growRows(rows);
        a->growCols(size);
        terms.emplace_back(1.0, std::move(a), Var(m, size, 1));
    }
    std::vector<double> l, h;
    l.reserve(kind.rows.size());
    h.reserve(kind.rows.size());
    for (const int i : kind.rows) {
        l.push_back(lo[static_cast<std::size_t>(i)]);
        h.push_back(hi[static_cast<std::size_t>(i)]);
    }
    const auto bound = [](std::vector<double>&& b) {
        const bool uniform = std::all_of(b.begin(), b.end(), [&](double x) { return x == b.front(); });
        return uniform ? makeCheckedScalarValue(b.front()) : makeOneColMatrixValue(std::move(b));
    };
    return Constraint(bound(std::move(l)), std::move(terms), bound(std::move(h)));
}

// The constraint split by row kind into `out`; false (out unchanged) when
// the split cannot give what the scalar rows would.  Each term's entries are
// read three times in place: the storages of each row, the entries of each
// kind on each storage element, and the entries themselves into the
// compressed columns of their matrices.
bool splitByRowKind(const Constraint& q, const std::vector<AuxRedirect>& moves, const ElementTargets& targets,
                    ConstraintList& out, bool& stacked) {
    const int rows = q.rows();
    if (rows < 2 || q.cols() != 1 || q.form.constant != 0.0 || !splittableTerms(q, moves)) return false;
    std::vector<double> lo, hi;
    if (!boundColumn(q.lo, rows, lo) || !boundColumn(q.hi, rows, hi)) return false;
    for (int i = 0; i < rows; ++i) {
        const double l = lo[static_cast<std::size_t>(i)], h = hi[static_cast<std::size_t>(i)];
        if (!readsAlike(l) || !readsAlike(h) || (l == -kInf && h == kInf)) return false;
    }
    StorageList storages;
    std::vector<std::unique_ptr<TermEntries>> terms;
    for (const LinTerm& t : q.form.terms) {
        terms.push_back(std::make_unique<TermEntries>(t, targets, moves, storages));
        if (!terms.back()->wellFormed(rows) || storages.list.size() > kMostStorages) return false;
    }
    // Distinct memories per term and an injective view per variable keep
    // the entries of one row on distinct elements.
    std::vector<std::uint64_t> rowStorages(static_cast<std::size_t>(rows), 0);
    for (const auto& t : terms)
        t->forEach([&](int row, int s, int, double) { rowStorages[static_cast<std::size_t>(row)] |= std::uint64_t{1} << s; });
    // A row without entries is left to the scalar rows.
    if (std::any_of(rowStorages.begin(), rowStorages.end(), [](std::uint64_t s) { return s == 0; })) return false;
    pollPresolveDeadline();
    // The kinds in the order of their first rows.
    std::vector<RowKind> kinds;
    std::map<std::pair<int, std::uint64_t>, std::size_t> kindOf;
    std::vector<int> kindOfRow(static_cast<std::size_t>(rows)), rowInKind(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const int sense = rowSense(lo[static_cast<std::size_t>(i)], hi[static_cast<std::size_t>(i)]);
        const auto [it, added] = kindOf.emplace(std::make_pair(sense, rowStorages[static_cast<std::size_t>(i)]), kinds.size());
        if (added) kinds.push_back(RowKind{sense, rowStorages[static_cast<std::size_t>(i)], {}});
        RowKind& k = kinds[it->second];
        kindOfRow[static_cast<std::size_t>(i)] = static_cast<int>(it->second);
        rowInKind[static_cast<std::size_t>(i)] = static_cast<int>(k.rows.size());
        k.rows.push_back(i);
    }
    // Per kind and storage, compressed columns over the storage's elements
    // (those of the storages the kind's rows are on), counted, then filled.
    const std::size_t nStorages = storages.list.size();
    std::vector<std::vector<KindColumns>> columns(kinds.size(), std::vector<KindColumns>(nStorages));
    std::vector<KindColumns*> at(kinds.size() * nStorages, nullptr);
    for (std::size_t k = 0; k < kinds.size(); ++k)
        for (std::size_t s = 0; s < nStorages; ++s)
            if ((kinds[k].storages >> s) & 1U) {
                columns[k][s].colPtr.assign(static_cast<std::size_t>(storages.list[s].size) + 2, 0);
                at[k * nStorages + s] = &columns[k][s];
            }
    const auto columnsOf = [&](int row, int s) {
        return at[static_cast<std::size_t>(kindOfRow[static_cast<std::size_t>(row)]) * nStorages +
                  static_cast<std::size_t>(s)];
    };
    for (const auto& t : terms)
        t->forEach([&](int row, int s, int index, double) { ++columnsOf(row, s)->colPtr[static_cast<std::size_t>(index) + 2]; });
    for (KindColumns* c : at)
        if (c != nullptr) c->startFill();
    pollPresolveDeadline();
    for (const auto& t : terms)
        t->forEach([&](int row, int s, int index, double value) {
            columnsOf(row, s)->add(rowInKind[static_cast<std::size_t>(row)], index, value);
        });
    for (KindColumns* c : at)
        if (c != nullptr) c->finishFill();
    pollPresolveDeadline();
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        pollPresolveDeadline();
        out.push_back(kindConstraint(kinds[k], columns[k], storages.list, lo, hi));
        if (kinds[k].rows.size() > 1) stacked = true;
    }
    return true;
}

}  // namespace

int RawModel::redirectConstraintsToAuxStorages(const std::vector<AuxRedirect>& moves) {
    const auto oneAfterTheOther = [&]() {
        for (const AuxRedirect& m : moves)
            if (const int r = redirectConstraintsToAux(m.vars, m.aux); r != 0) return r;
        return 0;
    };
    const ElementTargets targets(moves);
    if (!targets.usable) return oneAfterTheOther();
    // What each constraint the moves reach becomes; the list itself is not
    // changed until every one is known.
    std::vector<ConstraintList> replaced(constraints.size());
    std::vector<char> reachedAt(constraints.size(), 0);
    std::vector<std::size_t> alone;
    bool stacked = false;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        pollPresolveDeadline();
        if (!reachedConstraint(constraints[i], targets)) continue;
        reachedAt[i] = 1;
        if (splitByRowKind(constraints[i], moves, targets, replaced[i], stacked)) continue;
        alone.push_back(i);
        if (alone.size() > kMostSingleRedirects) return oneAfterTheOther();
    }
    for (const std::size_t i : alone) {
        // This constraint alone takes the moves one after the other: the
        // moves rewrite each constraint on its own, in its place.
        RawModel one;
        one.constraints.push_back(constraints[i]);
        for (const AuxRedirect& m : moves)
            if (const int r = one.redirectConstraintsToAux(m.vars, m.aux); r != 0) return r;
        replaced[i] = std::move(one.constraints);
    }
    ConstraintList next;
    next.reserve(constraints.size());
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        if (reachedAt[i] == 0) {
            next.push_back(std::move(constraints[i]));
            continue;
        }
        for (Constraint& c : replaced[i]) next.push_back(std::move(c));
    }
    constraints = std::move(next);
    rowsAwaitingMerge = rowsAwaitingMerge || stacked;
    return 0;
}

}  // namespace kp
