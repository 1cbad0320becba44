// The canonical form of a kp::Constraint and the rewrites that rescale it:
// normalize, the constructors from terms, scale, negate, the division by the
// largest coefficient and the column layout of the bounds.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CAS/ScalarValue.h"
#include "CAS/linear/Constraint.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/Simplify.h"
#include "CAS/values/ValueArith.h"
#include "CAS/values/ValueReshape.h"
#include "matrices/COO.h"
#include "matrices/CSC.h"
#include "matrices/DenseData.h"
#include "matrices/ScaleMatrix.h"
#include "runtime/CallDeadline.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Bound elements beyond these count as absent in the canonical form.
constexpr double kNoLower = -1e30;
constexpr double kNoUpper = 1e30;

bool isOneByOne(const Value& v) { return v.rows == 1 && v.cols == 1; }

// Whether pred holds for every element of the bound over its own shape.
template <class Pred>
bool everyElementOf(const Value& b, Pred pred) {
    for (int c = 0; c < b.cols; ++c)
        for (int r = 0; r < b.rows; ++r)
            if (!pred(b.at(r, c))) return false;
    return true;
}

// A larger bound whose elements all agree is the number itself.
ValuePtr scalarIfUniformMatrix(const ValuePtr& b) {
    if (isOneByOne(*b) || !isUniformValue(b)) return b;
    return makeCheckedScalarValue(b->at(0, 0));
}

// Steps of the canonical lower / upper bound; an all-absent lower bound is
// pinned at -1e30 while an all-absent upper bound becomes +infinity.
ValuePtr canonicalLower(const ValuePtr& lo) {
    if (isUniformValue(lo)) return makeCheckedScalarValue(lo->at(0, 0));
    if (everyElementOf(*lo, [](double v) { return !(v > kNoLower); })) return makeCheckedScalarValue(kNoLower);
    return lo;
}

ValuePtr canonicalUpper(const ValuePtr& hi) {
    if (isUniformValue(hi)) return makeCheckedScalarValue(hi->at(0, 0));
    if (everyElementOf(*hi, [](double v) { return !(v < kNoUpper); })) return makeCheckedScalarValue(kInf);
    return hi;
}

bool bothSidesAbsent(const Value& lo, const Value& hi) {
    return isOneByOne(lo) && lo.at(0, 0) <= kNoLower && isOneByOne(hi) && hi.at(0, 0) >= kNoUpper;
}

// A bound laid out like the stacked columns of a form that had c columns.
ValuePtr columnLayout(const ValuePtr& b, int c) {
    if (isOneByOne(*b) && b->constant) return b;
    if (b->cols < 2) return tileValue(c * b->rows, 1, b);
    return valueVectorize(b);
}

}  // namespace

// ---- constructors from terms ----

Constraint::Constraint(std::vector<LinTerm>&& terms, int s, double number) : Constraint() {
    form = Linear(std::move(terms));
    terms.clear();
    ValuePtr v = makeCheckedScalarValue(number);
    boundBySense(s, std::move(v));
    normalize();
}

Constraint::Constraint(ValuePtr l, std::vector<LinTerm>&& terms, ValuePtr h) : Constraint() {
    form = Linear(std::move(terms));
    terms.clear();
    lo = std::move(l);
    hi = std::move(h);
    normalize();
}

// ---- canonical form ----

void Constraint::normalize() {
    form.simplify();
    toPlainProductKinds();
    form.broadcastTerms();
    lo = scalarIfUniformMatrix(lo);
    hi = scalarIfUniformMatrix(hi);
    if (bothSidesAbsent(*lo, *hi)) {
        // Nothing bounds the form, so its terms carry no information.
        form.terms.clear();
    } else {
        form.simplify();
        if (!form.isHomogeneous()) {
            const ValuePtr c = form.constantValue();
            lo = valueMinus(lo, c);
            hi = valueMinus(hi, c);
            form.removeConstantPart();
        }
    }
    lo = canonicalLower(simplifyValue(lo));
    hi = canonicalUpper(simplifyValue(hi));
}

// ---- rescaling ----

void Constraint::negate() {
    ValuePtr newLo = valueTimesConstant(hi, -1.0);
    ValuePtr newHi = valueTimesConstant(lo, -1.0);
    lo = std::move(newLo);
    hi = std::move(newHi);
    form.scale(-1.0);
}

void Constraint::scale(double x) {
    // A zero or non-finite factor would turn the bounds into 0 or NaN and
    // silently lose the constraint.
    if (!std::isfinite(x) || x == 0.0)
        throw std::invalid_argument("Constraint::scale: factor " + std::to_string(x) + " is not a finite non-zero number");
    if (x < 0.0) {
        negate();
        x = -x;
    }
    if (x == 1.0) return;
    normalize();
    lo = valueTimesConstant(lo, x);
    hi = valueTimesConstant(hi, x);
    form.scale(x);
}

namespace {

// Whether distinct elements of x's view are distinct storage elements: its
// joined ranges cover as many elements as the view has.
bool viewIsInjective(const Var& x) {
    IndexRangeList r = x.ranges();
    std::sort(r.begin(), r.end());
    mergeRanges(r);
    std::uint64_t covered = 0;
    for (const IndexRange& e : r) covered += e.end - e.begin;
    return covered == static_cast<std::uint64_t>(x.rows()) * static_cast<std::uint64_t>(x.cols());
}

// Elements of a dense operand read between two looks at the call's deadline.
constexpr std::int64_t kElementsPerDeadlineCheck = std::int64_t{1} << 18;

// The largest |element| of a dense matrix that holds its whole grid (no
// triangle tag), read in place column by column; the walk looks at the
// call's deadline between chunks of columns.
bool denseMaxAbs(const trelm::DenseData& D, double& out) {
    const int tag = D.structureTag();
    if (trelm::isLowerTag(tag) || trelm::isUpperTag(tag)) return false;
    const std::int64_t rows = D.rows;
    std::int64_t sinceCheck = 0;
    for (int j = 0; j < D.cols; ++j) {
        const std::int64_t first = static_cast<std::int64_t>(j) * D.ld;
        if (D.isDouble()) {
            const double* col = D.doubleData() + first;
            for (std::int64_t i = 0; i < rows; ++i)
                if (!std::isnan(col[i])) out = std::max(out, std::abs(col[i]));
        } else {
            const float* col = D.floatData() + first;
            for (std::int64_t i = 0; i < rows; ++i)
                if (!std::isnan(col[i])) out = std::max(out, static_cast<double>(std::abs(col[i])));
        }
        sinceCheck += rows;
        if (sinceCheck >= kElementsPerDeadlineCheck) {
            sinceCheck = 0;
            checkCallDeadline("while scaling the constraints");
        }
    }
    return true;
}

// The largest |value| of L's stored entries that are numbers, for a dense
// matrix of its whole grid, a compressed-column or coordinate matrix of
// distinct positions or a scaled identity; false for any other operand.
bool operandMaxAbs(const Value* L, double& out) {
    out = 0.0;
    if (const auto* S = dynamic_cast<const trelm::ScaleMatrix*>(L)) {
        if (S->rows > 0 && !std::isnan(S->factor())) out = std::abs(S->factor());
        return true;
    }
    if (const auto* C = dynamic_cast<const trelm::sparse::COO<double>*>(L)) {
        // Entries in strictly increasing (row, column) order hold distinct
        // positions, as normalising leaves them.
        const std::vector<trelm::SparseEntry>& es = C->entries;
        for (std::size_t k = 0; k < es.size(); ++k) {
            if (k > 0 && !(es[k - 1].major < es[k].major ||
                           (es[k - 1].major == es[k].major && es[k - 1].minor < es[k].minor)))
                return false;
            if (!std::isnan(es[k].value)) out = std::max(out, std::abs(es[k].value));
        }
        return true;
    }
    if (const auto* D = dynamic_cast<const trelm::DenseData*>(L)) return denseMaxAbs(*D, out);
    const auto* A = dynamic_cast<const trelm::sparse::CSCData*>(L);
    if (A == nullptr || !A->isDimConsistent()) return false;
    const int nnz = A->cols > 0 ? A->colPtr()[A->cols] : 0;
    for (int k = 0; k < nnz; ++k) {
        const double v = A->isDouble() ? A->doubleValues()[k] : static_cast<double>(A->floatValues()[k]);
        if (!std::isnan(v)) out = std::max(out, std::abs(v));
    }
    return true;
}

// A term whose table entries are exactly coef times its operand's values:
// a product L * x (L a dense matrix, a sparse matrix of distinct positions
// or a scaled identity) or a bare variable x of the form's shape, over a view of
// distinct elements.  `own` is then the largest |entry|.
bool plainProductMaxAbs(const LinTerm& t, const MatrixShape& shape, double& own) {
    if (t.right || t.leftOp != kTermMatrixProduct || !t.hasVar() || std::isnan(t.coef) || t.coef == 0.0) return false;
    if (t.shape() != shape || !viewIsInjective(t.var)) return false;
    double l = 1.0;
    if (t.left && !operandMaxAbs(t.left.get(), l)) return false;
    if (!t.left && t.var.rows() * t.var.cols() == 0) l = 0.0;
    own = std::abs(t.coef) * l;
    return true;
}

// Expanding a table is not interruptible: its cost is predicted from the
// most entries the terms can give (dense operands) at this rate.
constexpr double kSecondsPerTableEntry = 5e-6;

double tableEntryBound(const Linear& f) {
    double n = static_cast<double>(f.rows()) * f.cols();
    for (const LinTerm& t : f.terms)
        n += static_cast<double>(t.rows()) * t.cols() * (t.left ? std::max(1, t.varRows()) : 1) *
             (t.right ? std::max(1, t.varCols()) : 1);
    return n;
}

// Entries on different storages never meet in the coefficient table, so
// its largest |entry| is the largest over the storages.  A plain product
// alone on its storage gives its own without the table (see
// plainProductMaxAbs); the other terms, with the constant, are tabled
// together, in the form's order so that their sums are the form's.
double maxAbsByStorage(const Linear& f) {
    const MatrixShape shape(f.rows(), f.cols());
    std::map<Memory, int> termsOnStorage;
    for (const LinTerm& t : f.terms)
        if (t.hasVar()) ++termsOnStorage[t.var.memory()];
    double m = 0.0;
    Linear rest;
    rest.constant = f.constant;
    for (const LinTerm& t : f.terms) {
        double own = 0.0;
        if (t.hasVar() && termsOnStorage[t.var.memory()] == 1 && plainProductMaxAbs(t, shape, own)) {
            m = std::max(m, own);
            continue;
        }
        rest.terms.push_back(t);
    }
    // A rest of another shape would broadcast its terms differently: the
    // whole form is tabled then.
    const bool sameShape = rest.terms.empty() || MatrixShape(rest.rows(), rest.cols()) == shape;
    if (!sameShape) m = 0.0;
    const Linear& tabled = sameShape ? rest : f;
    // Under a time limit, a table that would not be ready before it is
    // not started: the call ends at the limit instead of past it.
    if (!tabled.terms.empty())
        checkCallDeadlineFor(kSecondsPerTableEntry * tableEntryBound(tabled), "while scaling the constraints");
    for (const LinearCoefEntry& e : tabled.toTriplets().entries)
        if (!std::isnan(e.value)) m = std::max(m, std::abs(e.value));
    return m;
}

}  // namespace

double Linear::maxAbsCoefficient() const {
    return maxAbsByStorage(*this);
}

void Constraint::normalizeByMaxCoefficient() {
    const double m = form.maxAbsCoefficient();
    // An infinite coefficient would give the factor 0.
    if (m != 0.0 && std::isfinite(m)) scale(1.0 / m);
}

// ---- column layout ----

void Constraint::broadcastBounds() {
    const int c = cols();
    form.rowTermsToColumns();
    // Only a form that now is one column matches bounds laid out as one.
    if (form.cols() > 1) return;
    lo = columnLayout(lo, c);
    hi = columnLayout(hi, c);
}

}  // namespace kp
