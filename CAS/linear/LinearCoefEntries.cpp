// The expanded coefficients of one term: one generator per term kind.
//
// Element (r, c) of a variable x is the storage element idx[r + c * m] of
// x's memory, m = x.rows(), with idx the storage indices of x in logical
// column-major order.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "CAS/linear/LinearCoefTable.h"
#include "matrices/COO.h"
#include "matrices/ToMatrix.h"

namespace kp {

// The storage indices of x's elements, column by column in logical order.
// The ranges list them in stored order; a transposed view reads its stored
// element (j, i) as logical (i, j), as Var::gatherValues does.
std::vector<std::int64_t> logicalElementIndices(const Var& x) {
    std::vector<std::int64_t> stored = x.elementIndices();
    const int r = x.rows(), c = x.cols();
    if (!x.view || !x.view->transposed || r <= 1 || c <= 1) return stored;
    if (stored.size() != static_cast<std::size_t>(r) * c) return stored;
    std::vector<std::int64_t> logical(stored.size());
    for (int i = 0; i < c; ++i)
        for (int j = 0; j < r; ++j)
            logical[static_cast<std::size_t>(j) + static_cast<std::size_t>(i) * r] =
                stored[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * c];
    return logical;
}

namespace {

// The storage index of every element of a variable, by logical position.
// A variable read in its stored order (no transposed matrix view) is looked
// up in its ranges, so that a term reading a few of a long variable's
// elements (a row of A times x) costs those elements, not the variable's
// length; a transposed view lists every index once.
class ElementIndex {
public:
    explicit ElementIndex(const Var& x) : m_(x.rows()) {
        const int r = x.rows(), c = x.cols();
        if (x.view && x.view->transposed && r > 1 && c > 1) {
            idx_ = logicalElementIndices(x);
            size_ = idx_.size();
            listed_ = true;
            return;
        }
        ranges_ = x.ranges();
        ends_.reserve(ranges_.size());
        // As Var::elementIndices counts them: a range ending before it begins
        // holds nothing.
        for (const IndexRange& g : ranges_) ends_.push_back(size_ += g.end > g.begin ? g.end - g.begin : 0);
    }
    int at(int r, int c) const { return at(static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * m_); }
    int at(std::size_t k) const {
        if (k >= size_)
            throw std::out_of_range("LinTerm::appendCoefEntries: element " + std::to_string(k) +
                                    " beyond the variable's " + std::to_string(size_));
        if (listed_) return static_cast<int>(idx_[k]);
        const std::size_t g = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), k) - ends_.begin());
        const std::uint64_t before = g == 0 ? 0 : ends_[g - 1];
        return static_cast<int>(ranges_[g].begin + (k - before));
    }
    int rows() const { return static_cast<int>(m_); }

private:
    std::vector<std::int64_t> idx_;
    IndexRangeList ranges_;
    std::vector<std::uint64_t> ends_;  // positions past each range
    std::size_t size_ = 0;
    bool listed_ = false;
    std::size_t m_;
};

struct Triplets {
    std::vector<int> rows, cols;
    std::vector<double> values;
};

// The operand as a matrix to read: a matrix operand itself (a copy would
// only be read once and dropped), anything else converted.  A matrix with a
// structure tag goes through the conversion, whose copy may rebuild it.
trelm::MatrixPtr readableMatrix(const ValuePtr& v) {
    if (auto m = std::dynamic_pointer_cast<trelm::Matrix>(v); m && m->structureTag() == 0) return m;
    return trelm::toMatrix(v, true);
}

// The stored elements of an operand as (row, col, value), in the order of
// appendTriplets; a coordinate matrix is read in place rather than copied
// into lists first.
class StoredEntries {
public:
    explicit StoredEntries(const ValuePtr& v) : m_(readableMatrix(v)) {
        if (const auto* coo = dynamic_cast<const trelm::sparse::COO<double>*>(m_.get())) {
            coo_ = &coo->entries;
            return;
        }
        const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(m_->nnz(), 0));
        t_.rows.reserve(n);
        t_.cols.reserve(n);
        t_.values.reserve(n);
        m_->appendTriplets(t_.rows, t_.cols, t_.values);
    }
    std::size_t size() const { return coo_ ? coo_->size() : t_.values.size(); }
    int row(std::size_t k) const { return coo_ ? (*coo_)[k].major : t_.rows[k]; }
    int col(std::size_t k) const { return coo_ ? (*coo_)[k].minor : t_.cols[k]; }
    double value(std::size_t k) const { return coo_ ? (*coo_)[k].value : t_.values[k]; }

private:
    trelm::MatrixPtr m_;
    const std::vector<trelm::SparseEntry>* coo_ = nullptr;
    Triplets t_;
};

// The elements of an operand column by column, rows ascending.
Triplets columnsOf(const ValuePtr& v) {
    std::vector<int> starts, rowIdx;
    std::vector<double> values;
    readableMatrix(v)->toCSC(starts, rowIdx, values, trelm::kGeneralTag);
    Triplets t;
    for (std::size_t c = 0; c + 1 < starts.size(); ++c)
        for (int k = starts[c]; k < starts[c + 1]; ++k) {
            t.rows.push_back(rowIdx[static_cast<std::size_t>(k)]);
            t.cols.push_back(static_cast<int>(c));
            t.values.push_back(values[static_cast<std::size_t>(k)]);
        }
    return t;
}

// Room for n more entries: a Memory is copied, not moved, when the entry
// vector grows, so growing it entry by entry costs a copy of every entry.
// The room at least doubles, or a form of many terms would copy the whole
// table once per term.
void reserveMore(LinearCoefTable& table, std::size_t n) {
    std::vector<LinearCoefEntry>& es = table.entries;
    if (es.capacity() >= es.size() + n) return;
    es.reserve(std::max(es.size() + n, 2 * es.capacity()));
}

// The generators write through a sink: reserve(n) announces n more entries,
// add(row, col, index, value) appends one entry on the term's block (the
// constant block for a term without variable).

struct TableSink {
    LinearCoefTable& table;
    const Memory& memory;
    void reserve(std::size_t n) { reserveMore(table, n); }
    void add(int row, int col, int index, double value) { table.addEntry(row, col, memory, index, value); }
};

// Passes every entry on to an outside sink, zero values too.
struct ForwardingSink {
    CoefEntrySink& sink;
    void reserve(std::size_t n) { sink.reserve(n); }
    void add(int row, int col, int index, double value) { sink.add(row, col, index, value); }
};

template <class Sink>
void constantEntries(const LinTerm& t, Sink& sink) {
    if (!t.left) {
        sink.add(0, 0, 0, t.coef);
        return;
    }
    const Triplets l = columnsOf(t.left);
    sink.reserve(l.values.size());
    for (std::size_t k = 0; k < l.values.size(); ++k) sink.add(l.rows[k], l.cols[k], 0, l.values[k] * t.coef);
}

template <class Sink>
void productEntries(const LinTerm& t, Sink& sink) {
    const ElementIndex idx(t.var);
    const double coef = t.coef;
    if (!t.left) {
        const int r = t.rows(), c = t.cols();
        sink.reserve(static_cast<std::size_t>(r) * c);
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < r; ++j) sink.add(j, i, idx.at(j, i), coef);
        return;
    }
    const StoredEntries l(t.left);
    sink.reserve(l.size() * static_cast<std::size_t>(t.var.cols()));
    if (t.var.rows() == 1 && t.var.cols() == 1) {
        for (std::size_t k = 0; k < l.size(); ++k) sink.add(l.row(k), l.col(k), idx.at(0), l.value(k) * coef);
    } else {
        const int xc = t.var.cols();
        for (std::size_t k = 0; k < l.size(); ++k)
            for (int j = 0; j < xc; ++j) sink.add(l.row(k), j, idx.at(l.col(k), j), l.value(k) * coef);
    }
}

template <class Sink>
void rightProductEntries(const LinTerm& t, Sink& sink) {
    const ElementIndex idx(t.var);
    const StoredEntries r(t.right);
    sink.reserve(r.size() * static_cast<std::size_t>(idx.rows()));
    for (std::size_t k = 0; k < r.size(); ++k)
        for (int i = 0; i < idx.rows(); ++i) sink.add(i, r.col(k), idx.at(i, r.row(k)), r.value(k) * t.coef);
}

template <class Sink>
void sandwichEntries(const LinTerm& t, Sink& sink) {
    const ElementIndex idx(t.var);
    const Triplets l = columnsOf(t.left);
    const Triplets r = columnsOf(t.right);
    sink.reserve(l.values.size() * r.values.size());
    for (std::size_t p = 0; p < l.values.size(); ++p)
        for (std::size_t q = 0; q < r.values.size(); ++q)
            sink.add(l.rows[p], r.cols[q], idx.at(l.cols[p], r.rows[q]), l.values[p] * r.values[q] * t.coef);
}

template <class Sink>
void elementwiseEntries(const LinTerm& t, Sink& sink) {
    const ElementIndex idx(t.var);
    const Triplets l = columnsOf(t.left);
    sink.reserve(l.values.size());
    for (std::size_t k = 0; k < l.values.size(); ++k)
        sink.add(l.rows[k], l.cols[k], idx.at(l.rows[k], l.cols[k]), l.values[k] * t.coef);
}

template <class Sink>
void innerProductEntries(const LinTerm& t, Sink& sink) {
    const ElementIndex idx(t.var);
    const Triplets l = columnsOf(t.left);
    sink.reserve(l.values.size());
    for (std::size_t k = 0; k < l.values.size(); ++k) sink.add(0, 0, idx.at(l.rows[k], l.cols[k]), l.values[k] * t.coef);
}

template <class Sink>
void coefEntries(const LinTerm& t, Sink& sink) {
    switch (t.kind()) {
        case 0: constantEntries(t, sink); break;
        case 1: productEntries(t, sink); break;
        case 2: rightProductEntries(t, sink); break;
        case 3: sandwichEntries(t, sink); break;
        case 4: elementwiseEntries(t, sink); break;
        default: innerProductEntries(t, sink); break;
    }
}

}  // namespace

void LinTerm::appendConstantEntries(LinearCoefTable& table) const {
    TableSink sink{table, constantMemory()};
    constantEntries(*this, sink);
}

void LinTerm::appendProductEntries(LinearCoefTable& table) const {
    TableSink sink{table, var.memory()};
    productEntries(*this, sink);
}

void LinTerm::appendRightProductEntries(LinearCoefTable& table) const {
    TableSink sink{table, var.memory()};
    rightProductEntries(*this, sink);
}

void LinTerm::appendSandwichEntries(LinearCoefTable& table) const {
    TableSink sink{table, var.memory()};
    sandwichEntries(*this, sink);
}

void LinTerm::appendElementwiseEntries(LinearCoefTable& table) const {
    TableSink sink{table, var.memory()};
    elementwiseEntries(*this, sink);
}

void LinTerm::appendInnerProductEntries(LinearCoefTable& table) const {
    TableSink sink{table, var.memory()};
    innerProductEntries(*this, sink);
}

void LinTerm::appendCoefEntries(LinearCoefTable& table) const {
    TableSink sink{table, kind() == 0 ? constantMemory() : var.memory()};
    coefEntries(*this, sink);
}

void visitCoefEntries(const LinTerm& t, CoefEntrySink& sink) {
    ForwardingSink forward{sink};
    coefEntries(t, forward);
}

LinearCoefTable LinTerm::toTriplets() const {
    LinearCoefTable t;
    t.rows = rows();
    t.cols = cols();
    appendCoefEntries(t);
    if (kind() != 0) t.normalize();
    return t;
}

}  // namespace kp
