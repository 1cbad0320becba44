// The vertical stack [F1; F2; ...; Fk] of linear forms as one form that holds,
// per variable, a single term M_x * x whose coefficient stacks the forms'
// coefficient blocks on x (a zero block where a form does not use x).
//
// Only plain products of the form's own shape can be stacked that way: a
// broadcast 1 x 1 term or an element-wise / inner-product term is first
// rewritten as a plain product of the form's shape, and a term that still is
// not one (a right operand on a matrix variable) is refused rather than
// stacked into a block of the wrong shape.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "CAS/BinaryOp.h"
#include "CAS/Linear.h"
#include "CAS/MultiArgOp.h"
#include "CAS/UnitaryOp.h"
#include "CAS/values/Simplify.h"
#include "CAS/values/ValueArith.h"
#include "matrices/MatrixProducts.h"
#include "matrices/MatrixStack.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ToMatrix.h"
#include "matrices/ZeroMat.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

[[noreturn]] void raiseShape(int line) {
    ZORV_RAISE(DimConsistentException, "CAS/LinearStack", line, "the operands of a stack do not have fitting shapes");
}

// A variable term that is one row block B * x of the form.
bool isRowBlock(const LinTerm& t, const MatrixShape& form) {
    return t.isPlainProduct() && t.shape() == form;
}

bool allRowBlocks(const Linear& f) {
    const MatrixShape s = f.shape();
    return std::all_of(f.terms.begin(), f.terms.end(),
                       [&](const LinTerm& t) { return !t.hasVar() || isRowBlock(t, s); });
}

// The variable terms of a form as row blocks, in the order of their
// variables: the form's own terms where they are row blocks already, else
// those of a rewritten copy that the cursor keeps.
struct Cursor {
    Linear own;
    std::vector<const LinTerm*> terms;
    std::size_t next = 0;
    int rows = 0;
    bool done() const { return next >= terms.size(); }
    const Var& head() const { return terms[next]->var; }
};

void takeStackableTerms(const Linear& form, Cursor& c) {
    const Linear* f = &form;
    if (!allRowBlocks(form)) {
        c.own = form;
        c.own.broadcastTerms();
        for (LinTerm& t : c.own.terms)
            if (t.hasVar() && !t.isPlainProduct()) t.toPlainProduct();
        if (!allRowBlocks(c.own)) raiseShape(47);
        f = &c.own;
    }
    for (const LinTerm& t : f->terms)
        if (t.hasVar()) c.terms.push_back(&t);
    // Stable, so that two terms on one variable keep their order.
    std::stable_sort(c.terms.begin(), c.terms.end(), [](const LinTerm* a, const LinTerm* b) { return a->var < b->var; });
}

// f * B with t == f * B * x for a row block t of a form of `rows` rows.  A
// coefficient c * M over a matrix M is kept as M and c, for the stacking to
// scale as it copies; otherwise f is 1.
struct ScaledBlock {
    trelm::MatrixPtr matrix;
    double factor = 1.0;
};

// A one-row product of two matrices (a row's coefficients times the
// selection of its elements from the whole variable) with the elements
// toMatrix gives it, but a sparse one kept as coordinates: compressed columns
// would hold a pointer per column of the variable for every stacked row.
// Null for any other value.
trelm::MatrixPtr oneRowProduct(const Value& v) {
    const auto* t = dynamic_cast<const TimesOp*>(&v);
    if (t == nullptr || v.rows != 1) return nullptr;
    const auto l = std::dynamic_pointer_cast<trelm::Matrix>(t->left);
    const auto r = std::dynamic_pointer_cast<trelm::Matrix>(t->right);
    if (!l || !r) return nullptr;
    trelm::MatrixPtr m = trelm::multiplyRowToDouble(l, r);
    if (m) {
        m->growCols(v.cols);
        m->growRows(v.rows);
    }
    return m;
}

ScaledBlock blockOf(const LinTerm& t, int rows) {
    const ValuePtr K = t.coefficientValue();
    if (t.var.rows() != K->cols) return {std::make_shared<trelm::ScaleMatrix>(K->at(0, 0), rows), 1.0};
    const ValuePtr s = simplifyValue(K);
    if (const auto* ct = dynamic_cast<const ConstantTimesOp*>(s.get())) {
        trelm::MatrixPtr m = std::dynamic_pointer_cast<trelm::Matrix>(ct->child);
        if (m && m->rows == s->rows && m->cols == s->cols) return {std::move(m), ct->factor};
    }
    // What evalAsMatrix gives, without simplifying again.
    if (trelm::MatrixPtr m = std::dynamic_pointer_cast<trelm::Matrix>(s)) return {std::move(m), 1.0};
    if (trelm::MatrixPtr m = oneRowProduct(*s)) return {std::move(m), 1.0};
    return {trelm::toMatrix(s, true), 1.0};
}

// The smallest variable under the cursors, or null when every list is done.
const Var* smallestHead(const std::vector<Cursor>& lists) {
    const Var* x = nullptr;
    for (const Cursor& c : lists)
        if (!c.done() && (x == nullptr || c.head() < *x)) x = &c.head();
    return x;
}

// The stacked constant parts as one variable-less term, or nothing when every
// form's constant part is zero.
void appendStackedConstant(const std::vector<Linear>& forms, std::vector<LinTerm>& out) {
    std::vector<ValuePtr> parts;
    bool anyNonZero = false;
    for (const Linear& f : forms) {
        parts.push_back(tileValue(f.rows(), f.cols(), f.constantValue()));
        anyNonZero = anyNonZero || !parts.back()->isZero();
    }
    if (anyNonZero) out.emplace_back(1.0, makeColBlock(parts));
}

}  // namespace

Linear::Linear(const std::vector<Linear>& forms) {
    if (forms.empty()) return;
    if (forms.size() == 1) {
        *this = forms.front();
        return;
    }
    // Rows of forms of different widths would not line up.
    const int width = forms.front().cols();
    for (const Linear& f : forms)
        if (f.cols() != width) raiseShape(105);

    appendStackedConstant(forms, terms);
    // Reserved: a cursor's terms may point into its own copy of its form.
    std::vector<Cursor> lists(forms.size());
    for (std::size_t k = 0; k < forms.size(); ++k) {
        lists[k].rows = forms[k].rows();
        takeStackableTerms(forms[k], lists[k]);
    }

    while (const Var* head = smallestHead(lists)) {
        const Var x = *head;  // the cursors move on below
        std::vector<trelm::MatrixPtr> blocks;
        std::vector<double> factors;
        for (Cursor& c : lists) {
            if (!c.done() && c.head() == x) {
                ScaledBlock b = blockOf(*c.terms[c.next], c.rows);
                blocks.push_back(std::move(b.matrix));
                factors.push_back(b.factor);
                ++c.next;
            } else {
                blocks.push_back(trelm::makeZeroMat(c.rows, x.rows()));
                factors.push_back(1.0);
            }
        }
        terms.emplace_back(1.0, trelm::vstackMatrices(blocks, factors), x);
    }
}

}  // namespace kp
