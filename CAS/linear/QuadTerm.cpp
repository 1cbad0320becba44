// Quadratic terms, products of forms and their expansion, and the export of
// quadratic terms as entries of the model's quadratic matrix.
#include "CAS/linear/QuadTerm.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "CAS/storage/IndexRange.h"
#include "CAS/values/ValueArith.h"
#include "matrices/ToMatrix.h"

namespace kp {

// ---- quadratic terms ----

QuadTerm::QuadTerm(const Var& xv, const ValuePtr& c, const Var& yv) : x(xv), y(yv) {
    coefficient = trelm::evalAsMatrix(c, true);
    if (coefficient && coefficient->rows == 1 && coefficient->cols == 1 && coefficient->constant &&
        !coefficient->hasVar() && !coefficient->hasParam()) {
        scale = coefficient->at(0, 0);
        coefficient.reset();
    }
}

QuadTerm::QuadTerm(double s, const Var& xv, const Var& yv) : scale(s), x(xv), y(yv) {}

namespace {

// The position of element k of a variable; an element outside the layout
// has none and must not turn into the index -1.
int positionAt(const IndexRangeList& positions, std::size_t k, const char* side) {
    const std::uint64_t p = rangesIndexAt(positions, k);
    if (p == kMissingIndex)
        throw std::out_of_range(std::string("QuadTerm::appendQTriplets: element ") + std::to_string(k) + " of " +
                                side + " has no position in the variable list");
    return static_cast<int>(p);
}

// A diagonal contribution in whole, an off-diagonal one split evenly between
// its two symmetric positions.
void appendSymmetric(int a, int b, double v, std::vector<int>& rows, std::vector<int>& cols,
                     std::vector<double>& values) {
    if (a == b) {
        rows.push_back(a);
        cols.push_back(a);
        values.push_back(v);
        return;
    }
    rows.push_back(a);
    cols.push_back(b);
    values.push_back(v * 0.5);
    rows.push_back(b);
    cols.push_back(a);
    values.push_back(v * 0.5);
}

}  // namespace

void QuadTerm::appendQTriplets(const std::vector<MemoryRanges>& layout, std::vector<int>& rows,
                               std::vector<int>& cols, std::vector<double>& values) const {
    Var xt(x);
    if (xt.view) xt.view->transpose();
    const IndexRangeList px = varPositions(layout, xt);
    const IndexRangeList py = varPositions(layout, y);
    if (coefficient) {
        std::vector<int> ci, cj;
        std::vector<double> cv;
        coefficient->appendTriplets(ci, cj, cv);
        for (std::size_t e = 0; e < cv.size(); ++e) {
            const int a = positionAt(px, static_cast<std::size_t>(ci[e]), "x");
            const int b = positionAt(py, static_cast<std::size_t>(cj[e]), "y");
            appendSymmetric(a, b, cv[e] * scale, rows, cols, values);
        }
        return;
    }
    // Every element of x pairs with one of y; counting x's own elements (not
    // the positions found) makes an x outside the list raise rather than
    // vanish from the model.
    const std::size_t n = static_cast<std::size_t>(x.rows()) * static_cast<std::size_t>(x.cols());
    for (std::size_t k = 0; k < n; ++k)
        appendSymmetric(positionAt(px, k, "x"), positionAt(py, k, "y"), scale, rows, cols, values);
}

bool quadCoefShapeMatches(const std::vector<int>& xs, const std::vector<int>& cs, const std::vector<int>& ys) {
    if (xs.empty() || cs.empty() || ys.empty()) return false;
    if (xs.size() == 1) return ys.size() == 1 && cs.size() == 2 && cs[0] == xs[0] && cs[1] == ys[0];
    if (xs.size() == 2) return ys.size() == 2 && cs.size() == 2 && cs[0] == xs[1] && cs[1] == ys[0];
    return false;
}

std::size_t firstNonzeroOrClear(QuadParts& parts) {
    for (std::size_t k = 0; k < parts.q.size(); ++k)
        if (parts.q[k] != 0.0) return k;
    const std::size_t n = parts.q.size();
    parts.q.clear();
    return n;
}

// ---- products of forms ----

void LinearProduct::scale(double s) {
    factor *= s;
    if (factor == 0.0) {
        left = Linear();
        right = Linear();
        linear = Linear();
    }
}

namespace {

// The order of preparation matters: the left form is transposed term by
// term so that f^T g pairs up column terms of both sides.
void prepare(Linear& F, Linear& G) {
    F.broadcastTerms();
    G.broadcastTerms();
    F.simplify();
    G.simplify();
    for (LinTerm& t : F.terms) t.transpose();
    F.normalizeTermKinds().rowTermsToColumns();
    G.normalizeTermKinds().rowTermsToColumns();
    F.broadcastTerms();
    G.broadcastTerms();
}

bool plainVarTerm(const LinTerm& t) { return !t.left && !t.right; }

// q^T r for one pair of terms: a quadratic term when both carry a variable,
// otherwise a linear or constant part added to R.
void multiplyPair(const LinTerm& q, const LinTerm& r, std::vector<QuadTerm>& out, Linear& R) {
    if (plainVarTerm(q) && plainVarTerm(r)) {
        out.emplace_back(q.coef * r.coef, q.var, r.var);
        return;
    }
    const ValuePtr M = valueTimes(valueTranspose(q.coefficientValue()), r.coefficientValue());
    if (q.hasVar() && r.hasVar()) {
        out.emplace_back(q.var, M, r.var);
    } else if (q.hasVar()) {
        LinTerm t(valueTranspose(M), q.var);
        t.transpose();
        R.addTerm(t);
    } else if (r.hasVar()) {
        R.addTerm(LinTerm(M, r.var));
    } else {
        R.addConstantValue(M);
    }
}

}  // namespace

QuadExpansion expandLinearProduct(const LinearProduct& p) {
    const double c = p.factor;
    QuadExpansion result;
    if (p.left.isZero() && p.linear.isZero()) return result;
    Linear R(p.linear);
    if (p.left.isZero()) {
        R.scale(c);
        result.linear = std::move(R);
        return result;
    }
    Linear F(p.left), G(p.right);
    prepare(F, G);
    const double b = F.constant, d = G.constant;
    if (b != 0.0) {
        R.addScaledLinear(b, G);
        if (d != 0.0) {
            R.addScaledLinear(d, F);
            R.constant -= d * b;
        }
    } else if (d != 0.0) {
        R.addScaledLinear(d, F);
    }
    for (const LinTerm& q : F.terms)
        for (const LinTerm& r : G.terms) multiplyPair(q, r, result.terms, R);
    R.simplify();
    if (c != 1.0) R.scale(c);
    for (QuadTerm& t : result.terms) t.scale = (c + c) * t.scale;
    result.linear = std::move(R);
    return result;
}

}  // namespace kp
