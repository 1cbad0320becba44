// Broadcasting the terms of a form to its shape, and the products of a form
// with a constant value and with another form.
#include <algorithm>
#include <memory>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/ValueArith.h"
#include "CAS/values/ValueReshape.h"
#include "matrices/OneValueMatrix.h"

namespace kp {

namespace {

ValuePtr ones(int rows, int cols) { return std::make_shared<trelm::OneValueMatrix>(1.0, rows, cols); }

// A 1 x 1 product term on a larger variable (a row times x, x times a
// column, L x R) repeated over shape: ones(rows, 1) on the left and
// ones(1, cols) on the right.  Repeating the variable itself would make the
// operands no longer fit it.
bool broadcastReducedProduct(LinTerm& t, const MatrixShape& shape) {
    if (t.leftOp != kTermMatrixProduct || t.rightOp != kTermMatrixProduct) return false;
    if (!t.shape().isScalarShape() || (t.varRows() == 1 && t.varCols() == 1)) return false;
    if (shape.rows > 1) t.left = t.left ? valueTimes(ones(shape.rows, 1), t.left) : ones(shape.rows, 1);
    if (shape.cols > 1) t.right = t.right ? valueTimes(t.right, ones(1, shape.cols)) : ones(1, shape.cols);
    return true;
}

bool isConstantOneByOne(const ValuePtr& v) { return v->rows == 1 && v->cols == 1 && v->constant; }

// Whether the term's own product with a value (LinTerm::multiplyByValue for
// v on the left, LinTerm::applyOnRight for v on the right) gives v op t or
// t op v.  It does not where the operation would have to pass through the
// term's own element-wise or inner product (v * (L .* x), v .* (L x),
// (L x) .* v, x R .* v, ...): folding v into an operand there changes the
// value or breaks the term.
bool termProductIsExact(const LinTerm& t, const ValuePtr& v, int op, bool valueOnLeft) {
    if (isConstantOneByOne(v) || !t.hasVar()) return true;
    if (op == kTermMatrixProduct) return !t.left || t.leftOp == kTermMatrixProduct;
    if (op != kTermDotProduct) return true;  // the term's own error
    if (!t.left && !t.right) return true;
    return valueOnLeft && !t.right && (t.leftOp == kTermDotProduct || isUniformValue(v));
}

// Whether v op t (valueOnLeft) or t op v can go through the term's table:
// v is a known constant (its elements are read once) and the shapes fit.
bool productFits(const MatrixShape& ts, const ValuePtr& v, int op, bool valueOnLeft) {
    if (!v->constant || !v->isVarFree()) return false;
    const MatrixShape vs = v->shape();
    if (ts.isScalarShape() || vs.isScalarShape()) return true;
    if (op == kTermDotProduct) return ts == vs;
    if (op != kTermMatrixProduct) return false;
    return valueOnLeft ? vs.cols == ts.rows : ts.cols == vs.rows;
}

// v op t or t op v computed on the entries of t's table: an element-wise
// product (or a product with a 1 x 1 side) scales each entry, a matrix
// product combines the entries of one column (row) with v's.
Linear productThroughTable(const LinTerm& t, const ValuePtr& v, int op, bool valueOnLeft) {
    LinTerm c(t);
    c.canonicalize();
    const LinearCoefTable in = c.toTriplets();
    LinearCoefTable out;
    const bool spread = (in.rows == 1 && in.cols == 1) || op == kTermDotProduct || v->shape().isScalarShape();
    if (spread) {
        out.rows = std::max(in.rows, v->rows);
        out.cols = std::max(in.cols, v->cols);
        const bool one = in.rows == 1 && in.cols == 1;
        for (const LinearCoefEntry& e : in.entries) {
            if (!one) {
                out.addEntry(e.row, e.col, e.memory, e.index, e.value * readOperand(*v, e.row, e.col));
                continue;
            }
            for (int j = 0; j < out.cols; ++j)
                for (int i = 0; i < out.rows; ++i) out.addEntry(i, j, e.memory, e.index, e.value * readOperand(*v, i, j));
        }
    } else if (valueOnLeft) {
        out.rows = v->rows;
        out.cols = in.cols;
        for (const LinearCoefEntry& e : in.entries)
            for (int p = 0; p < v->rows; ++p) out.addEntry(p, e.col, e.memory, e.index, v->at(p, e.row) * e.value);
    } else {
        out.rows = in.rows;
        out.cols = v->cols;
        for (const LinearCoefEntry& e : in.entries)
            for (int q = 0; q < v->cols; ++q) out.addEntry(e.row, q, e.memory, e.index, e.value * v->at(e.col, q));
    }
    out.normalize();
    return linearFromTriplets(out);
}

void appendForm(std::vector<LinTerm>& terms, double& constant, Linear&& f) {
    constant += f.constant;
    for (LinTerm& t : f.terms) terms.push_back(std::move(t));
}

}  // namespace

void LinTerm::broadcastTo(const MatrixShape& target) {
    if (shape() == target) return;
    if (hasVar()) {
        if (broadcastReducedProduct(*this, target)) return;
        var = var.broadcastTo(target);
        return;
    }
    if (left) {
        left = tileValue(target.rows, target.cols, left);
        return;
    }
    left = std::make_shared<trelm::OneValueMatrix>(coef, target.rows, target.cols);
    coef = 1.0;
}

Linear& Linear::broadcastTerms() {
    if (terms.empty()) return *this;
    const MatrixShape target = shape();
    if (target.isScalarShape()) return *this;
    if (constant == 0.0) {
        const MatrixShape first = terms.front().shape();
        bool same = true;
        for (const LinTerm& t : terms) same = same && t.shape() == first;
        if (same) return *this;
    }
    if (constant != 0.0) {
        terms.emplace_back(1.0, std::make_shared<trelm::OneValueMatrix>(constant, target.rows, target.cols));
        constant = 0.0;
    }
    for (LinTerm& t : terms) t.broadcastTo(target);
    return *this;
}

Linear& Linear::multiplyByValue(const ValuePtr& v, int op) {
    broadcastTerms();
    std::vector<LinTerm> product;
    double fromTables = 0.0;
    for (LinTerm& t : terms) {
        if (termProductIsExact(t, v, op, true) || !productFits(t.shape(), v, op, true)) {
            t.multiplyByValue(v, op);
            product.push_back(std::move(t));
        } else {
            appendForm(product, fromTables, productThroughTable(t, v, op, true));
        }
    }
    terms = std::move(product);
    if (constant != 0.0) {
        terms.emplace_back(constant, v);
        constant = 0.0;
    }
    constant += fromTables;  // already multiplied by v
    return simplify();
}

Linear& Linear::multiplyByLinear(int op, const Linear& g) {
    broadcastTerms();
    const double cf = constant, cg = g.constant;
    std::vector<LinTerm> product;
    product.reserve((terms.size() + 1) * (g.terms.size() + 1));
    if (cf != 0.0)
        for (const LinTerm& u : g.terms) {
            product.push_back(u);
            product.back().scale(cf);
        }
    if (cg != 0.0)
        for (const LinTerm& t : terms) {
            product.push_back(t);
            product.back().scale(cg);
        }
    double fromTables = 0.0;
    for (const LinTerm& t : terms)
        for (const LinTerm& u : g.terms) {
            if (t.hasVar() != u.hasVar()) {
                // One side is constant: the product of the variable term
                // with the other side's coefficient value, through the
                // table where the term's own product is not exact.
                const bool tVar = t.hasVar();
                const LinTerm& var = tVar ? t : u;
                const ValuePtr value = (tVar ? u : t).coefficientValue();
                if (!termProductIsExact(var, value, op, !tVar) && productFits(var.shape(), value, op, !tVar)) {
                    appendForm(product, fromTables, productThroughTable(var, value, op, !tVar));
                    continue;
                }
            }
            product.push_back(t);
            product.back().multiplyByTerm(op, u);
        }
    constant = cf * cg + fromTables;
    terms = std::move(product);
    return simplify();
}

}  // namespace kp
