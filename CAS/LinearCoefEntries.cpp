// The expanded coefficients of one term: one generator per term kind.
//
// Element (r, c) of a variable x is the storage element idx[r + c * m] of
// x's memory, m = x.rows(), with idx the storage indices of x in logical
// column-major order.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "CAS/LinearCoefTable.h"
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

class ElementIndex {
public:
    explicit ElementIndex(const Var& x) : idx_(logicalElementIndices(x)), m_(x.rows()) {}
    int at(int r, int c) const { return at(static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * m_); }
    int at(std::size_t k) const {
        if (k >= idx_.size())
            throw std::out_of_range("LinTerm::appendCoefEntries: element " + std::to_string(k) +
                                    " beyond the variable's " + std::to_string(idx_.size()));
        return static_cast<int>(idx_[k]);
    }
    int rows() const { return m_; }

private:
    std::vector<std::int64_t> idx_;
    std::size_t m_;
};

struct Triplets {
    std::vector<int> rows, cols;
    std::vector<double> values;
};

// The stored elements of an operand as (row, col, value).
Triplets tripletsOf(const ValuePtr& v) {
    Triplets t;
    const trelm::MatrixPtr m = trelm::toMatrix(v, true);
    const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(m->nnz(), 0));
    t.rows.reserve(n);
    t.cols.reserve(n);
    t.values.reserve(n);
    m->appendTriplets(t.rows, t.cols, t.values);
    return t;
}

// The elements of an operand column by column, rows ascending.
Triplets columnsOf(const ValuePtr& v) {
    std::vector<int> starts, rowIdx;
    std::vector<double> values;
    trelm::toMatrix(v, true)->toCSC(starts, rowIdx, values, trelm::kGeneralTag);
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

}  // namespace

void LinTerm::appendConstantEntries(LinearCoefTable& table) const {
    const Memory& cm = constantMemory();
    if (!left) {
        table.addEntry(0, 0, cm, 0, coef);
        return;
    }
    const Triplets l = columnsOf(left);
    reserveMore(table, l.values.size());
    for (std::size_t k = 0; k < l.values.size(); ++k) table.addEntry(l.rows[k], l.cols[k], cm, 0, l.values[k] * coef);
}

void LinTerm::appendProductEntries(LinearCoefTable& table) const {
    const Memory& m = var.memory();
    const ElementIndex idx(var);
    if (!left) {
        const int r = rows(), c = cols();
        reserveMore(table, static_cast<std::size_t>(r) * c);
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < r; ++j) table.addEntry(j, i, m, idx.at(j, i), coef);
        return;
    }
    const Triplets l = tripletsOf(left);
    reserveMore(table, l.values.size() * static_cast<std::size_t>(var.cols()));
    if (var.rows() == 1 && var.cols() == 1) {
        for (std::size_t k = 0; k < l.values.size(); ++k) table.addEntry(l.rows[k], l.cols[k], m, idx.at(0), l.values[k] * coef);
    } else {
        const int xc = var.cols();
        for (std::size_t k = 0; k < l.values.size(); ++k)
            for (int j = 0; j < xc; ++j) table.addEntry(l.rows[k], j, m, idx.at(l.cols[k], j), l.values[k] * coef);
    }
}

void LinTerm::appendRightProductEntries(LinearCoefTable& table) const {
    const Memory& m = var.memory();
    const ElementIndex idx(var);
    const Triplets r = tripletsOf(right);
    reserveMore(table, r.values.size() * static_cast<std::size_t>(idx.rows()));
    for (std::size_t k = 0; k < r.values.size(); ++k)
        for (int i = 0; i < idx.rows(); ++i) table.addEntry(i, r.cols[k], m, idx.at(i, r.rows[k]), r.values[k] * coef);
}

void LinTerm::appendSandwichEntries(LinearCoefTable& table) const {
    const Memory& m = var.memory();
    const ElementIndex idx(var);
    const Triplets l = columnsOf(left);
    const Triplets r = columnsOf(right);
    reserveMore(table, l.values.size() * r.values.size());
    for (std::size_t p = 0; p < l.values.size(); ++p)
        for (std::size_t q = 0; q < r.values.size(); ++q)
            table.addEntry(l.rows[p], r.cols[q], m, idx.at(l.cols[p], r.rows[q]), l.values[p] * r.values[q] * coef);
}

void LinTerm::appendElementwiseEntries(LinearCoefTable& table) const {
    const Memory& m = var.memory();
    const ElementIndex idx(var);
    const Triplets l = columnsOf(left);
    reserveMore(table, l.values.size());
    for (std::size_t k = 0; k < l.values.size(); ++k)
        table.addEntry(l.rows[k], l.cols[k], m, idx.at(l.rows[k], l.cols[k]), l.values[k] * coef);
}

void LinTerm::appendInnerProductEntries(LinearCoefTable& table) const {
    const Memory& m = var.memory();
    const ElementIndex idx(var);
    const Triplets l = columnsOf(left);
    reserveMore(table, l.values.size());
    for (std::size_t k = 0; k < l.values.size(); ++k)
        table.addEntry(0, 0, m, idx.at(l.rows[k], l.cols[k]), l.values[k] * coef);
}

void LinTerm::appendCoefEntries(LinearCoefTable& table) const {
    switch (kind()) {
        case 0: appendConstantEntries(table); break;
        case 1: appendProductEntries(table); break;
        case 2: appendRightProductEntries(table); break;
        case 3: appendSandwichEntries(table); break;
        case 4: appendElementwiseEntries(table); break;
        default: appendInnerProductEntries(table); break;
    }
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
