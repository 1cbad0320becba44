// Reshaping a kp::Constraint: one column, matrix-product terms only, the
// transposed constraint and one constraint per element, with the element
// forms and element terms they are built from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "CAS/linear/Constraint.h"
#include "CAS/linear/ElementCoefTable.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/ValueArith.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

constexpr const char* kSource = "CAS/ConstraintSplit";

// Element (r, c) of a bound of a rows x cols constraint: a dimension of
// size 1 is broadcast, so a scalar or a single row / column bound never
// reads outside itself.  Any other shape mismatch raises.
double boundElement(const Value& b, int r, int c, int rows, int cols) {
    if ((b.rows != 1 && b.rows != rows) || (b.cols != 1 && b.cols != cols))
        ZORV_RAISE(DimConsistentException, kSource, 25,
                   "a bound of the shape " + std::to_string(b.rows) + " x " + std::to_string(b.cols) +
                       " does not fit a constraint of " + std::to_string(rows) + " x " + std::to_string(cols) +
                       " elements");
    return b.at(b.rows == 1 ? 0 : r, b.cols == 1 ? 0 : c);
}

// The bound's elements as a (rows * cols) x 1 column in element order.
ValuePtr boundColumn(const Value& b, int rows, int cols) {
    std::vector<double> a;
    a.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) a.push_back(boundElement(b, r, c, rows, cols));
    return std::make_shared<trelm::DenseMat<double>>(rows * cols, 1, std::move(a));
}

// An element-wise product with several result columns cannot become a
// matrix product column by column.
bool hasWideElementwiseTerm(const Linear& f) {
    return std::any_of(f.terms.begin(), f.terms.end(), [](const LinTerm& t) { return !t.isColumnSeparable(); });
}

}  // namespace

// ---- one column ----

// The column is rebuilt from the form's coefficient table with element
// (r, c) moved to row r + R * c, its zero entries dropped.  Read element by
// element, in column-major order, that table is already in the order of the
// column's table, so each block's items come out normalised as they are
// listed, and no table with a Memory per entry is built.
Linear Linear::vectorize() const {
    if (cols() == 1) return *this;
    const ElementCoefTable table = elementCoefTable(*this);
    const std::size_t count = table.size();
    const int length = static_cast<int>(count);
    // The blocks in the order the split of a table takes them; the constant
    // block, whose entries the element table keeps as constants, among them.
    std::vector<Memory> memories = table.memories;
    memories.push_back(constantMemory());
    std::vector<std::uint32_t> order(memories.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return memories[a] < memories[b]; });
    const std::uint32_t constantBlock = static_cast<std::uint32_t>(table.memories.size());
    std::vector<MemoryCoefBlock> blocks(memories.size());
    for (std::uint32_t k = 0; k < blocks.size(); ++k) {
        blocks[k].memory = memories[k];
        blocks[k].rows = length;
        blocks[k].cols = 1;
    }
    for (std::size_t j = 0; j < count; ++j) {
        const int row = static_cast<int>(j);
        if (table.constant[j] != 0.0) blocks[constantBlock].items.push_back({row, 0, 0, table.constant[j]});
        for (const ElementCoef* c = table.begin(j); c != table.end(j); ++c)
            if (c->value != 0.0) blocks[c->block].items.push_back({row, 0, c->index, c->value});
    }
    Linear out;
    std::size_t used = 0;
    for (const std::uint32_t k : order) {
        if (blocks[k].items.empty()) continue;
        ++used;
        out.addLinear(blocks[k].toLinear());
        blocks[k].items = std::vector<MemoryCoefItem>();
    }
    finishFromBlocks(out, used, length, 1);
    return out;
}

void Constraint::vectorize() {
    const int R = rows(), C = cols();
    if (lo->rows != 1 || lo->cols != 1) lo = boundColumn(*lo, R, C);
    if (hi->rows != 1 || hi->cols != 1) hi = boundColumn(*hi, R, C);
    form = form.vectorize();
}

// ---- matrix-product terms ----

void Constraint::toPlainProductKinds() {
    if (form.kindSummary() > 1 && hasWideElementwiseTerm(form)) vectorize();
    if (form.kindSummary() > 1)
        for (LinTerm& t : form.terms) t.toPlainProduct();
}

std::vector<Constraint> Constraint::split() const {
    Constraint copy(*this);
    copy.toPlainProductKinds();
    const int s = copy.form.kindSummary();
    if (s <= 1) return {std::move(copy)};
    if (s == 2) return {copy.transposed()};
    // Sandwich products L * x * R, or x * R beside L * x: the coefficient
    // table of the vectorised form holds element-wise products only, which
    // become plain products.  Dropping the constraint instead would loosen
    // the model without a word.
    copy.vectorize();
    copy.toPlainProductKinds();
    if (copy.form.kindSummary() > 1)
        ZORV_RAISE(
            OpMisMatchException, kSource, 89,
            "a constraint mixes matrix and element-wise products of a variable in a way it cannot be split by rows");
    return {std::move(copy)};
}

Constraint Constraint::transposed() const {
    std::vector<LinTerm> terms = form.terms;
    // An inner product is a number and its own transpose; transposing its
    // operands would only leave a transposed matrix view for the plain
    // product rewrite to flatten.
    for (LinTerm& t : terms)
        if (t.leftOp != kTermInnerProduct && t.rightOp != kTermInnerProduct) t.transpose();
    // The constant broadcasts, so it is its own transpose; the constructor
    // moves it to the bounds.
    if (form.constant != 0.0) {
        LinTerm c;
        c.coef = form.constant;
        terms.push_back(std::move(c));
    }
    return Constraint(valueTranspose(lo), std::move(terms), valueTranspose(hi));
}

// ---- one constraint per element ----

std::vector<LinTerm> LinTerm::elementTerms(bool columnMajor) const {
    const MatrixShape s = shape();
    if (s.rows == 1 && s.cols == 1 && isWholeColumnProduct()) return {*this};
    return splitElements(columnMajor);
}

std::vector<Linear> Linear::elementForms(bool columnMajor) const {
    const std::size_t n = static_cast<std::size_t>(rows()) * static_cast<std::size_t>(cols());
    std::vector<Linear> out(n);
    if (constant != 0.0)
        for (Linear& f : out) f.constant += constant;
    for (const LinTerm& t : terms) {
        std::vector<LinTerm> parts = t.elementTerms(columnMajor);
        if (parts.size() == 1) {
            for (Linear& f : out) f.terms.push_back(parts.front());
        } else if (parts.size() == n) {
            // Both layouts number the element terms as the element forms.
            for (std::size_t k = 0; k < n; ++k) out[k].terms.push_back(std::move(parts[k]));
        } else {
            ZORV_RAISE(DimConsistentException, kSource, 131, "the terms of a constraint have different element counts");
        }
    }
    return out;
}

std::vector<Constraint> Constraint::toScalarConstraints() const {
    if (isScalarPlain()) return {Constraint(*this)};
    const int R = rows(), C = cols();
    const std::vector<Linear> forms = form.elementForms(true);
    // A 1 x 1 form broadcasts over the bounds' elements.
    const bool broadcastForm = forms.size() == 1;
    if (!broadcastForm && forms.size() != static_cast<std::size_t>(R) * static_cast<std::size_t>(C))
        ZORV_RAISE(DimConsistentException, kSource, 144,
                   "a constraint of " + std::to_string(forms.size()) + " elements does not fit its bounds of " +
                       std::to_string(R) + " x " + std::to_string(C));
    std::vector<Constraint> out;
    out.reserve(static_cast<std::size_t>(R) * static_cast<std::size_t>(C));
    for (int c = 0; c < C; ++c)
        for (int r = 0; r < R; ++r) {
            const std::size_t k = broadcastForm ? 0 : static_cast<std::size_t>(r + c * R);
            out.emplace_back(boundElement(*lo, r, c, R, C), Linear(forms[k]), boundElement(*hi, r, c, R, C));
        }
    return out;
}

}  // namespace kp
