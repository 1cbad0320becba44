// Columns, rows and the trace of kp::Linear, and its printed form.
#include <ostream>

#include "CAS/Linear.h"

namespace kp {

Linear Linear::column(int j) const {
    Linear r;
    r.constant = constant;
    for (const LinTerm& t : terms) r.terms.push_back(t.cols() == 1 ? t : t.column(j));
    r.simplify();
    return r;
}

Linear Linear::row(int i) const {
    Linear r;
    r.constant = constant;
    for (const LinTerm& t : terms) r.terms.push_back(t.rows() == 1 ? t : t.row(i));
    r.simplify();
    return r;
}

Linear LinTerm::trace() const {
    // trace(L X') = <L, X>: one inner product over X's storage, where the
    // diagonal read element by element takes a column of X' per element,
    // a row of X's storage, one index range per element.
    if (kind() == 1 && left && var.view && var.view->viewKind == 0 && var.view->transposed != 0 &&
        left->rows == var.cols() && left->cols == var.rows()) {
        Var x = var;
        x.view->transpose();
        std::vector<LinTerm> inner;
        inner.emplace_back(coef, left, kTermInnerProduct, std::move(x), 0, nullptr);
        return Linear(std::move(inner));
    }
    Linear r;
    for (int i = 0; i < rows(); ++i) r.terms.push_back(element(i, i));
    r.simplify();
    return r;
}

Linear Linear::trace() const {
    if (rows() == 1) return *this;
    const int n = rows();
    Linear r;
    r.constant = n * constant;
    for (const LinTerm& t : terms) {
        if (t.rows() == 1) {
            LinTerm c(t);
            c.coef *= n;
            r.terms.push_back(std::move(c));
            continue;
        }
        Linear d = t.trace();
        r.constant += d.constant;
        r.terms.insert(r.terms.end(), d.terms.begin(), d.terms.end());
        r.simplify();
    }
    return r;
}

std::ostream& Linear::dump(std::ostream& os, const DumpOptions* mode) const {
    for (std::size_t k = 0; k < terms.size(); ++k) {
        if (k > 0) {
            os << ' ';
            if (terms[k].coef > 0.0) os << '+';
        }
        terms[k].dump(os, mode);
    }
    if (constant != 0.0) {
        if (!terms.empty()) {
            os << ' ';
            if (constant > 0.0) os << '+';
        }
        os << constant;
    }
    return os;
}

}  // namespace kp
