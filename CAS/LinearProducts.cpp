// Broadcasting the terms of a form to its shape, and the products of a form
// with a constant value and with another form.
#include <memory>

#include "CAS/Linear.h"
#include "CAS/ValueArith.h"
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
    for (LinTerm& t : terms) t.multiplyByValue(v, op);
    if (constant != 0.0) {
        terms.emplace_back(constant, v);
        constant = 0.0;
    }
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
    for (const LinTerm& t : terms)
        for (const LinTerm& u : g.terms) {
            product.push_back(t);
            product.back().multiplyByTerm(op, u);
        }
    constant = cf * cg;
    terms = std::move(product);
    return simplify();
}

}  // namespace kp
