// Folding a form into coefficient values: the combined form of one
// variable, the split into coefficient and offset parts, the sum of the
// coefficients and the dense coefficient matrix.
#include <memory>

#include "CAS/Linear.h"
#include "CAS/ScalarValue.h"
#include "CAS/values/ValueArith.h"
#include "matrices/Dense.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

bool isBareTermOn(const LinTerm& t, const Var& x) { return t.hasVar() && !t.left && !t.right && t.var == x; }

// Sends the coefficient value of t into f: a constant scalar into the
// constant, anything else as a variable-less term.
void addCoefficientOf(const LinTerm& t, Linear& f) {
    const ValuePtr v = t.coefficientValue();
    if (v->rows == 1 && v->cols == 1 && v->constant)
        f.constant += v->at(0, 0);
    else
        f.terms.emplace_back(v);
}

}  // namespace

Linear Linear::combineTerms() const {
    const std::vector<Var> vars = variables();
    ValuePtr acc = checkedValue(makeScalarValue(constant));
    if (vars.size() != 1) {
        for (const LinTerm& t : terms) acc = valuePlus(acc, t.coefficientValue());
        return Linear(acc);
    }
    // Only the bare terms c * x fold into one coefficient.  A term with an
    // operand (L * x, x * R) or on another view of the same elements (x^T)
    // is kept as it is: summing its plain coefficient would drop what it
    // multiplies.
    const Var& x = vars.front();
    double s = 0.0;
    std::vector<LinTerm> kept;
    for (const LinTerm& t : terms) {
        if (!t.hasVar())
            acc = valuePlus(acc, t.coefficientValue());
        else if (isBareTermOn(t, x))
            s += t.coef;
        else
            kept.push_back(t);
    }
    Linear r = linearOfTerms(LinTerm(s, x), LinTerm(acc));
    if (kept.empty()) return r;
    r.terms.insert(r.terms.end(), kept.begin(), kept.end());
    r.simplify();
    return r;
}

std::pair<Linear, Linear> affineParts(const Linear& form, const Var&) {
    Linear a, b;
    b.constant = form.constant;
    for (const LinTerm& t : form.terms) addCoefficientOf(t, t.hasVar() ? a : b);
    a.simplify();
    b.simplify();
    return {std::move(a), std::move(b)};
}

ValuePtr Linear::coefficientSum() const {
    ValuePtr acc = makeCheckedScalarValue(constant);
    for (const LinTerm& t : terms) acc = valuePlus(acc, t.coefficientValue());
    return acc;
}

void LinTerm::addCoefficientsTo(const MatrixShape& s, double* data) const {
    const std::size_t n = static_cast<std::size_t>(s.rows) * s.cols;
    if (!left || (left->rows == 1 && left->cols == 1)) {
        const double c = left ? coef * left->at(0, 0) : coef;
        for (std::size_t k = 0; k < n; ++k) data[k] += c;
        return;
    }
    const int lr = left->rows, lc = left->cols;
    // Tiles that do not fit the shape exactly would be written past it.
    if (s.rows % lr != 0 || s.cols % lc != 0) ZORV_RAISE(DimConsistentException, "CAS/Linear", 2571);
    for (int bj = 0; bj < s.cols; bj += lc)
        for (int bi = 0; bi < s.rows; bi += lr)
            for (int c = 0; c < lc; ++c)
                for (int r = 0; r < lr; ++r)
                    data[static_cast<std::size_t>(bi + r) + static_cast<std::size_t>(bj + c) * s.rows] +=
                        coef * left->at(r, c);
}

std::shared_ptr<trelm::DenseMat<double>> Linear::toCoefficientMatrix() const {
    const MatrixShape s = shape();
    auto m = std::make_shared<trelm::DenseMat<double>>(s.rows, s.cols);
    double* data = m->storage.data();
    for (const LinTerm& t : terms) t.addCoefficientsTo(s, data);
    if (constant == 0.0) return m;
    if (s.rows == s.cols) {
        for (int i = 0; i < s.rows; ++i) data[static_cast<std::size_t>(i) * (s.rows + 1)] += constant;
    } else if (s.rows == 1 || s.cols == 1) {
        for (double& e : m->storage) e += constant;
    }
    return m;
}

}  // namespace kp
