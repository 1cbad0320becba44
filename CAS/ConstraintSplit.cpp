// Reshaping a kp::Constraint: one column, matrix-product terms only, the
// transposed constraint and one constraint per element, with the element
// forms and element terms they are built from.
#include <cstddef>
#include <utility>

#include "CAS/Constraint.h"
#include "CAS/LinearCoefTable.h"
#include "CAS/ValueArith.h"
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
        ZORV_RAISE(DimConsistentException, kSource, __LINE__);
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

void toPlainProductsIfMixed(Linear& f) {
    if (f.kindSummary() > 1)
        for (LinTerm& t : f.terms) t.toPlainProduct();
}

}  // namespace

// ---- one column ----

Linear Linear::vectorize() const {
    if (cols() == 1) return *this;
    LinearCoefTable table = toTriplets();
    const int R = table.rows;
    for (LinearCoefEntry& e : table.entries) {
        e.row += R * e.col;
        e.col = 0;
    }
    table.rows = R * table.cols;
    table.cols = 1;
    table.normalize();
    return linearFromTriplets(table);
}

void Constraint::vectorize() {
    const int R = rows(), C = cols();
    if (lo->rows != 1 || lo->cols != 1) lo = boundColumn(*lo, R, C);
    if (hi->rows != 1 || hi->cols != 1) hi = boundColumn(*hi, R, C);
    form = form.vectorize();
}

// ---- matrix-product terms ----

std::vector<Constraint> Constraint::split() const {
    Constraint copy(*this);
    toPlainProductsIfMixed(copy.form);
    const int s = copy.form.kindSummary();
    if (s <= 1) return {std::move(copy)};
    if (s == 2) return {copy.transposed()};
    // Sandwich products L * x * R, or x * R beside L * x: the coefficient
    // table of the vectorised form holds element-wise products only, which
    // become plain products.  Dropping the constraint instead would loosen
    // the model without a word.
    copy.vectorize();
    toPlainProductsIfMixed(copy.form);
    if (copy.form.kindSummary() > 1) ZORV_RAISE(OpMisMatchException, kSource, __LINE__);
    return {std::move(copy)};
}

Constraint Constraint::transposed() const {
    std::vector<LinTerm> terms = form.terms;
    for (LinTerm& t : terms) t.transpose();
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
            ZORV_RAISE(DimConsistentException, kSource, __LINE__);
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
        ZORV_RAISE(DimConsistentException, kSource, __LINE__);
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
