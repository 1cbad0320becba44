// Construction, in-place sums and scaling, and the queries of kp::Linear.
#include "CAS/Linear.h"

#include <algorithm>
#include <memory>

#include "CAS/ScalarValue.h"
#include "CAS/values/ValueArith.h"
#include "matrices/ZeroMat.h"

namespace kp {

namespace {

// A copy of t scaled as the sums scale it: a zero coefficient stays, a
// non-zero s (NaN included) multiplies, s == 0 zeroes the coefficient and
// drops the left operand.
LinTerm scaledCopy(const LinTerm& t, double s) {
    LinTerm c(t);
    c.scale(s);
    return c;
}

}  // namespace

Linear::Linear() = default;
Linear::Linear(const Linear& other) = default;
Linear::Linear(Linear&& other) noexcept = default;
Linear& Linear::operator=(const Linear& other) = default;
Linear& Linear::operator=(Linear&& other) noexcept = default;
Linear::~Linear() = default;

Linear::Linear(std::vector<LinTerm>&& ts) : terms(std::move(ts)) {}

Linear::Linear(const Var& x) { terms.emplace_back(1.0, x); }

Linear::Linear(const ValuePtr& v) {
    if (v->isConstantScalar()) {
        constant = v->at(0, 0);
        return;
    }
    terms.emplace_back(v);
}

Linear::Linear(double s, const Linear& f) {
    if (s == 0.0) return;
    *this = f;
    flag = false;
    scale(s);
    simplify();
}

Linear& Linear::addLinear(const Linear& f) {
    constant += f.constant;
    terms.insert(terms.end(), f.terms.begin(), f.terms.end());
    return simplify();
}

Linear& Linear::addScaledLinear(double s, const Linear& f) {
    constant += s * f.constant;
    // Room for the new terms without losing the doubling growth: a reserve
    // of the exact size on every call would copy all the terms each time a
    // long sum adds its forms one by one.
    if (terms.capacity() < terms.size() + f.terms.size())
        terms.reserve(std::max(terms.size() + f.terms.size(), 2 * terms.capacity()));
    for (const LinTerm& t : f.terms) terms.push_back(scaledCopy(t, s));
    return *this;
}

Linear& Linear::addTerm(const LinTerm& t) {
    terms.push_back(t);
    return *this;
}

Linear& Linear::addVarTerm(double s, const Var& x) {
    terms.emplace_back(s, x);
    return *this;
}

Linear& Linear::addConstantValue(const ValuePtr& v) {
    if (v->rows == 1 && v->cols == 1 && v->constant) {
        constant += v->at(0, 0);
        return *this;
    }
    terms.emplace_back(v);
    return *this;
}

Linear& Linear::addScaledValue(double s, const ValuePtr& v) {
    if (v->isConstantScalar()) {
        constant += v->at(0, 0) * s;
        return *this;
    }
    terms.emplace_back(s, v);
    return *this;
}

Linear& Linear::scale(double s) {
    if (s != 0.0) {
        constant *= s;
        for (LinTerm& t : terms) t.scale(s);
        return *this;
    }
    const MatrixShape before = shape();
    constant = 0.0;
    terms.clear();
    // A zero form larger than 1 x 1 keeps its shape through a zero matrix.
    if (!before.isScalarShape()) terms.emplace_back(1.0, std::make_shared<trelm::ZeroMat>(before.rows, before.cols));
    return *this;
}

int Linear::rows() const {
    int r = 1;
    for (const LinTerm& t : terms) r = std::max(r, t.rows());
    return r;
}

int Linear::cols() const {
    int c = 1;
    for (const LinTerm& t : terms) c = std::max(c, t.cols());
    return c;
}

MatrixShape Linear::shape() const {
    int r = 1, c = 1;
    for (const LinTerm& t : terms) {
        const MatrixShape s = t.shape();
        r = std::max(r, s.rows);
        c = std::max(c, s.cols);
    }
    return MatrixShape(r, c);
}

std::vector<Var> Linear::variables() const {
    std::set<Var> vars;
    collectVars(vars);
    return std::vector<Var>(vars.begin(), vars.end());
}

void Linear::collectVars(std::set<Var>& out) const {
    for (const LinTerm& t : terms)
        if (t.hasVar()) out.insert(t.var);
}

ValuePtr Linear::coefficientOf(const Var& x) const {
    for (const LinTerm& t : terms)
        if (t.hasVar() && t.var.view->isValid() && t.var == x) return t.coefficientValue();
    return makeCheckedScalarValueInt(0);
}

ValuePtr Linear::constantValue() const {
    ValuePtr result = checkedValue(makeScalarValue(constant));
    for (const LinTerm& t : terms)
        if (!t.hasVar()) result = valuePlus(result, t.coefficientValue());
    return result;
}

bool Linear::isZero() const {
    if (constant != 0.0) return false;
    if (terms.empty()) return true;
    if (terms.size() > 1) return false;
    const LinTerm& t = terms.front();
    if (t.coef == 0.0) return true;
    if (t.right) return false;
    return t.left && t.left->isZero();
}

bool Linear::isHomogeneous() const {
    if (constant != 0.0) return false;
    return std::all_of(terms.begin(), terms.end(), [](const LinTerm& t) { return t.hasVar(); });
}

bool Linear::hasOnlyScalarTerms() const {
    for (const LinTerm& t : terms) {
        if (!t.isWellFormed() || t.right || t.leftOp != kTermMatrixProduct) return false;
        if (t.hasVar() && t.var.view->rows() != 1) return false;
    }
    return true;
}

bool Linear::isWellFormed() const {
    // Each term is held against the form's own shape: comparing with the
    // first term alone would pass a 1 x 1 first term beside terms of two
    // different larger shapes.
    const MatrixShape s = shape();
    for (const LinTerm& t : terms) {
        if (!t.isWellFormed()) return false;
        const MatrixShape ts = t.shape();
        if (ts != s && !ts.isScalarShape()) return false;
    }
    return true;
}

int Linear::kindSummary() const {
    std::set<int> kinds;
    bool plain = false;
    for (const LinTerm& t : terms) {
        if (!t.hasVar()) continue;
        if (t.left || t.right)
            kinds.insert(t.kind());
        else
            plain = true;
    }
    if (kinds.empty()) return plain ? 1 : 0;
    if (kinds.size() == 1) return *kinds.begin();
    return 6;
}

Linear linearSum(const Linear& a, const Linear& b) {
    Linear r(a);
    r.addScaledLinear(1.0, b);
    r.simplify();
    return r;
}

Linear linearOfTerms(const LinTerm& a, const LinTerm& b) {
    Linear r(std::vector<LinTerm>{a, b});
    r.simplify();
    return r;
}

}  // namespace kp
