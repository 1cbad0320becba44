#include "Interface/SingletonRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/AST/ASTProblem.h"
#include "CAS/ScalarValue.h"
#include "CAS/Value.h"
#include "CAS/linear/LinTerm.h"
#include "matrices/Matrix.h"
#include "matrices/MatrixBuild.h"
#include "matrices/StoredEntries.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Entry {
    int row, col;
    double value;
};

// The nonzero elements of L, row by row.
std::vector<Entry> nonzerosOf(const trelm::Matrix& L) {
    std::vector<Entry> out;
    if (trelm::readsFirstTriplet(L)) {
        for (const trelm::ReadEntry& e : trelm::readEntries(L))
            if (e.value != 0.0) out.push_back({e.row, e.col, e.value});
        return out;
    }
    for (int i = 0; i < L.rows; ++i)
        for (int j = 0; j < L.cols; ++j) {
            const double v = L.at(i, j);
            if (v != 0.0) out.push_back({i, j, v});
        }
    return out;
}

// A side at or beyond kInfiniteBound is no bound.
double lowerSide(double v) { return v <= -kInfiniteBound ? -kInf : v; }
double upperSide(double v) { return v >= kInfiniteBound ? kInf : v; }

// The side values of the kept rows: a 1 x 1 side stays shared, another is
// read row by row.
ValuePtr keptSide(const ValuePtr& side, const std::vector<int>& kept) {
    if (side->rows == 1 && side->cols == 1) return side;
    std::vector<double> values;
    values.reserve(kept.size());
    for (int i : kept) values.push_back(readOperand(*side, i, 0));
    return makeOneColMatrixValue(std::move(values));
}

// lo <= coef * x <= hi over one column of elements of x (a slice of a
// variable, x[i] >= c among them): every row states a bound of its element,
// recorded in the problem's stated bounds; the constraint stays as it is.
void recordStatedBounds(ASTProblem& problem, const Constraint& c) {
    const LinTerm& t = c.form.terms.front();
    if (!t.hasVar() || t.right != nullptr || t.var.cols() != 1 || !std::isfinite(t.coef) || t.coef == 0.0) return;
    const Memory& storage = t.var.memory();
    const int rows = t.var.rows();
    const auto fits = [&](const ValuePtr& v) { return (v->rows == 1 || v->rows == rows) && v->cols == 1; };
    if (rows < 1 || !fits(c.lo) || !fits(c.hi)) return;
    const std::vector<std::int64_t> elements = t.var.elementIndices();
    if (elements.size() != static_cast<std::size_t>(rows)) return;
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(storage.size, 0));
    VarBound& record = problem.statedBounds.try_emplace(storage, n).first->second;
    for (int i = 0; i < rows; ++i) {
        const double rowLo = readOperand(*c.lo, i, 0), rowHi = readOperand(*c.hi, i, 0);
        if (std::isnan(rowLo) || std::isnan(rowHi)) continue;
        double lo = lowerSide(rowLo) / t.coef, hi = upperSide(rowHi) / t.coef;
        if (t.coef < 0.0) std::swap(lo, hi);
        const auto s = static_cast<std::size_t>(elements[static_cast<std::size_t>(i)]);
        if (s >= record.count()) continue;
        if (std::isfinite(lo)) record.lower[s] = std::max(record.lower[s], lo);
        if (std::isfinite(hi)) record.upper[s] = std::min(record.upper[s], hi);
    }
}

}  // namespace

bool liftSingletonRows(ASTProblem& problem, Constraint& c) {
    if (c.elementBounds || c.form.terms.size() != 1 || c.cols() != 1 || c.lo == nullptr || c.hi == nullptr)
        return true;
    const LinTerm& t = c.form.terms.front();
    if (t.left == nullptr) {
        recordStatedBounds(problem, c);
        return true;
    }
    if (!t.hasVar() || t.right != nullptr || t.leftOp != kTermMatrixProduct || t.left == nullptr ||
        !isMatrixValue(t.left) || t.var.cols() != 1 || !std::isfinite(t.coef) || t.coef == 0.0)
        return true;
    const auto L = std::dynamic_pointer_cast<trelm::Matrix>(t.left);
    if (L == nullptr || L->rows < 1 || L->cols != t.var.rows()) return true;
    const Memory& storage = t.var.memory();
    if (problem.varBounds.count(storage) == 0) return true;
    const auto fits = [&](const ValuePtr& v) { return (v->rows == 1 || v->rows == L->rows) && v->cols == 1; };
    if (!fits(c.lo) || !fits(c.hi)) return true;

    const std::vector<Entry> entries = nonzerosOf(*L);
    const auto rows = static_cast<std::size_t>(L->rows);
    std::vector<int> count(rows, 0), column(rows, -1);
    std::vector<double> coefficient(rows, 0.0);
    for (const Entry& e : entries) {
        const auto i = static_cast<std::size_t>(e.row);
        ++count[i];
        column[i] = e.col;
        coefficient[i] = t.coef * e.value;
    }
    const std::vector<std::int64_t> elements = t.var.elementIndices();
    if (elements.size() != static_cast<std::size_t>(L->cols)) return true;

    // Rows in order: a single-entry row is lifted; every other row stays.
    // A row that leaves its element no value (against its bounds or an
    // earlier row, beyond a rounding) sets the verdict as the same row
    // written as a scalar constraint does.
    std::vector<int> kept;
    for (std::size_t i = 0; i < rows; ++i) {
        const double a = coefficient[i];
        const double rowLo = readOperand(*c.lo, static_cast<int>(i), 0);
        const double rowHi = readOperand(*c.hi, static_cast<int>(i), 0);
        if (count[i] != 1 || !std::isfinite(a) || a == 0.0 || std::isnan(rowLo) || std::isnan(rowHi)) {
            kept.push_back(static_cast<int>(i));
            continue;
        }
        double lo = lowerSide(rowLo) / a, hi = upperSide(rowHi) / a;
        if (a < 0.0) std::swap(lo, hi);
        const std::int64_t s = elements[static_cast<std::size_t>(column[i])];
        if (std::isfinite(lo)) problem.tightenBound(t.var, s, lo, true);
        if (std::isfinite(hi)) problem.tightenBound(t.var, s, hi, false);
    }
    if (kept.size() == rows) return true;
    if (kept.empty()) return false;

    // The kept rows, renumbered in their order.
    std::vector<int> renumber(rows, -1);
    for (std::size_t k = 0; k < kept.size(); ++k) renumber[static_cast<std::size_t>(kept[k])] = static_cast<int>(k);
    std::vector<int> r, col;
    std::vector<double> v;
    for (const Entry& e : entries) {
        const int k = renumber[static_cast<std::size_t>(e.row)];
        if (k < 0) continue;
        r.push_back(k);
        col.push_back(e.col);
        v.push_back(e.value);
    }
    const int keptRows = static_cast<int>(kept.size());
    trelm::MatrixPtr keptL = trelm::buildMatrixFromTriplets(r, col, v, keptRows, L->cols);
    const bool shared = c.lo == c.hi;
    ValuePtr lo = keptSide(c.lo, kept);
    ValuePtr hi = shared ? lo : keptSide(c.hi, kept);
    std::vector<LinTerm> terms;
    terms.emplace_back(t.coef, std::move(keptL), t.var);
    c = Constraint(std::move(lo), std::move(terms), std::move(hi));
    return true;
}

}  // namespace kp
