// The term algebra of kp::LinTerm: canonical form, products with values and
// terms, transpose and the merge of like terms.
#include <utility>

#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "CAS/linear/LinTerm.h"
#include "CAS/values/Simplify.h"
#include "CAS/values/ValueArith.h"
#include "CAS/values/ValueReshape.h"
#include "matrices/OneValueMatrix.h"
#include "matrices/ScaleMatrix.h"
#include "matrices/ToMatrix.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

bool constantOneByOne(const ValuePtr& v) { return v && v->rows == 1 && v->cols == 1 && v->constant; }

// Simplifies first, so an operand that reduces to a constant 1 x 1 value is caught too, then moves
// that value into the coefficient: coef 2 with operand [3] becomes coef 6 and a null operand.
void foldIfScalar(double& coef, ValuePtr& operand) {
    operand = simplifyValue(operand);
    if (constantOneByOne(operand)) {
        coef *= operand->at(0, 0);
        operand.reset();
    }
}

// Keeps a stale dot or inner op from outliving the factor it belonged to.
void dropOpsOfMissingOperands(LinTerm& t) {
    if (!t.left) t.leftOp = kTermMatrixProduct;
    if (!t.right) t.rightOp = kTermMatrixProduct;
}

// The one storage index every element of x shows, or -1.
std::int64_t singleStorageIndex(const Var& x) {
    const std::vector<std::int64_t> idx = x.elementIndices();
    if (idx.empty()) return -1;
    for (std::int64_t i : idx)
        if (i != idx[0]) return -1;
    return idx[0];
}

Var elementVar(const Var& x, std::int64_t i) {
    return Var(x.memory(), IndexRangeList{{static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i + 1)}});
}

ValuePtr onesColumn(int n) { return std::make_shared<trelm::OneValueMatrix>(1.0, n, 1); }

ValuePtr identity(int n) { return std::make_shared<trelm::ScaleMatrix>(1.0, n); }

}  // namespace

// The order of steps matters: constants are folded first, then a lone right factor moves to the
// left, then the operands are evaluated to matrices, and the last steps rewrite a variable that
// repeats one storage element.
void LinTerm::canonicalize() {
    // A zero term needs no factors; its variable is left in place.
    if (coef == 0.0) {
        left.reset();
        right.reset();
    }
    dropOpsOfMissingOperands(*this);
    if (left) foldIfScalar(coef, left);
    if (right) foldIfScalar(coef, right);
    // Folding may just have emptied an operand, so the ops are reset once more.
    dropOpsOfMissingOperands(*this);
    // Element-wise and inner products commute, so x .* R is stored as R .* x and the steps below
    // can look at the left side for them.
    if (!left && right && (rightOp == kTermDotProduct || rightOp == kTermInnerProduct)) {
        left = std::move(right);
        right.reset();
        leftOp = rightOp;
        rightOp = kTermMatrixProduct;
        dropOpsOfMissingOperands(*this);
    }
    const MatrixShape s = shape();
    // A scalar equals its own transpose, so x R = R^T x^T: a 1 x 3 variable with a 3 x 1 R becomes
    // a 1 x 3 left factor times a 3 x 1 view.
    if (s.rows == 1 && s.cols == 1 && right && !left && rightOp == kTermMatrixProduct) {
        left = valueTranspose(std::move(right));
        right.reset();
        leftOp = kTermMatrixProduct;
        if (var.view) var.view->transpose();
    }
    if (left) left = trelm::evalAsMatrix(simplifyValue(left), true);
    if (right) right = trelm::evalAsMatrix(simplifyValue(right), true);
    const bool withVar = hasVar();
    // A factor with one value everywhere is a plain scaling: coef 3 with [2 2 2] .* x becomes coef
    // 6 and no factor.
    if (withVar && !right && left && leftOp == kTermDotProduct && isUniformValue(left)) {
        coef *= left->at(0, 0);
        left.reset();
        leftOp = kTermMatrixProduct;
    }
    if (withVar && right) return;
    const MatrixShape r = shape();
    if (withVar && r.cols == 1 && r.rows > 1) {
        // If every element of x reads the same storage element t, then x = ones * t and L x = (L *
        // ones) t: L = [1 2 3; 4 5 6] becomes the column [6 15] times t. An element-wise L is kept
        // as it is. The row count n must be taken before var shrinks to one element.
        const std::int64_t i = singleStorageIndex(var);
        if (i >= 0) {
            const int n = varRows();
            if (!left) {
                left = onesColumn(n);
                leftOp = kTermMatrixProduct;
            } else if (leftOp == kTermMatrixProduct) {
                left = valueTimes(left, onesColumn(n));
            }
            var = elementVar(var, i);
        }
    }
    // On a 1 x 1 variable the factor merely scales, so the plain product op stands for the others.
    if (withVar && !right && var.view && var.view->rows() == 1 && var.view->cols() == 1) leftOp = kTermMatrixProduct;
}

LinTerm::LinTerm(double s, const LinTerm& t) : LinTerm() {
    // Scaling by 0 leaves the default term, so the variable of t is dropped as well.
    if (s == 0.0) return;
    *this = t;
    // A coefficient of 0 is not multiplied, because 0 times an infinite s would be NaN.
    if (coef != 0.0) coef *= s;
    canonicalize();
}

LinTerm premultiplyTerm(ValuePtr v, const LinTerm& t) {
    LinTerm r = t;
    r.left = r.left ? valueTimes(std::move(v), r.left) : std::move(v);
    r.canonicalize();
    // The check follows canonicalize(), which has by then folded a factor that came down to a
    // constant 1 x 1 value into coef.
    if (!r.isWellFormed())
        ZORV_RAISE(kp::DimConsistentException, "CAS/Linear", 5196,
                   "a constant factor does not fit the linear term it multiplies");
    return r;
}

LinTerm makeProductTerm(ValuePtr v, const Var& x) {
    if (constantOneByOne(v)) return LinTerm(v->at(0, 0), x);
    const int xRows = x.view ? x.view->rows() : 0;
    // The product needs as many columns in v as x has rows, so a v of another width is tiled to
    // v->rows x xRows.
    if (xRows != v->cols) v = tileValue(v->rows, xRows, v);
    return LinTerm(std::move(v), x);
}

// Multiplies from the left. A constant 1 x 1 factor ends up in the coefficient, an existing left
// factor absorbs v, and otherwise v becomes the left factor itself.
void LinTerm::multiplyByValue(ValuePtr v, int op) {
    if (constantOneByOne(v)) {
        scale(v->at(0, 0));
        return;
    }
    if (left) {
        if (op == kTermMatrixProduct) {
            left = valueTimes(std::move(v), left);
        } else if (op == kTermDotProduct) {
            if (isUniformValue(v))
                coef *= v->at(0, 0);
            else
                left = valueDotTimes(1.0, 0, std::move(v), 0, left);
        } else {
            ZORV_RAISE(kp::OpMisMatchException, "CAS/Linear", 1421,
                       "a linear term is multiplied by a factor of an operation it does not take");
        }
        canonicalize();
        return;
    }
    if (op == kTermDotProduct && varRows() > 1 && varCols() == 1) {
        if (isUniformValue(v)) {
            coef *= v->at(0, 0);
            return;
        }
        // With x = ones * t, v .* x is simply v t, so v can serve as an ordinary left factor of
        // the single element.
        const std::int64_t d = singleStorageIndex(var);
        if (d >= 0) {
            left = std::move(v);
            leftOp = kTermMatrixProduct;
            var = elementVar(var, d);
        } else {
            // v .* x = diag(v) x for a column: v = [2 5] and x = [a b] give [2a 5b]. This turns
            // the element-wise product into a matrix product.
            left = makeDiag(std::move(v));
            leftOp = kTermMatrixProduct;
        }
        return;
    }
    left = std::move(v);
    leftOp = op;
}

void LinTerm::applyOnRight(int op, ValuePtr v) {
    // Tested first, so a zero term accepts any factor unchanged, even one that holds a variable.
    if (coef == 0.0) return;
    if (v->hasVar())
        ZORV_RAISE(kp::OpMisMatchException, "CAS/Linear", 1327,
                   "a linear term is multiplied by a factor that holds a variable, which is not linear");
    if (constantOneByOne(v)) {
        scale(v->at(0, 0));
        return;
    }
    if (op == kTermMatrixProduct) {
        const MatrixShape s = shape();
        // A 1 x 1 term scales whatever follows it, so it is exempt from the inner dimension check.
        if (!(s.rows == 1 && s.cols == 1) && v->rows != s.cols)
            ZORV_RAISE(kp::OpMisMatchException, "CAS/Linear", 1337);
    }
    if (hasVar()) {
        if (right) {
            right = valueProduct(right, op, std::move(v));
        } else {
            right = std::move(v);
            rightOp = op;
        }
        return;
    }
    // Without a variable the term is a constant kept in left, so v is multiplied into it or takes
    // its place.
    if (left) {
        left = valueProduct(left, op, std::move(v));
        canonicalize();
    } else {
        left = std::move(v);
    }
}

void LinTerm::setVariable(int op, const Var& x) {
    // A second variable would make the term quadratic, and a right factor already closes the
    // product, so a variable can be added just to coef * left.
    if (hasVar() || right)
        ZORV_RAISE(kp::OpMisMatchException, "CAS/Linear", 1364, "a linear term is given a second variable");
    if (left) leftOp = x.isScalar() ? kTermMatrixProduct : op;
    var = x;
}

// Appends the parts of g in reading order: coefficient, left factor, variable, right factor. With
// 2 A and 3 B x, coef becomes 6, left becomes A B, and x is then attached with g's own left op. If
// both terms have a variable, setVariable raises.
void LinTerm::multiplyByTerm(int op, const LinTerm& g) {
    coef *= g.coef;
    if (g.left) {
        applyOnRight(op, g.left);
        if (g.hasVar()) setVariable(g.leftOp, g.var);
    } else if (!g.hasVar()) {
        if (g.right) applyOnRight(op, g.right);
        return;
    } else {
        setVariable(op, g.var);
    }
    if (g.right) applyOnRight(g.rightOp, g.right);
}

void LinTerm::transpose() {
    if (left) left = valueTranspose(left);
    if (right) right = valueTranspose(right);
    if (!hasVar()) return;
    // (L x R)^T = R^T x^T L^T, so the transposed factors change sides together with their ops. A
    // constant returns earlier and stays in left.
    std::swap(left, right);
    std::swap(leftOp, rightOp);
    if (var.view) var.view->transpose();
}

// Adds o into this term. The variables are not compared here, so the caller must pass terms over
// the same one. Each false is returned before anything is changed, so the two terms can still be
// kept apart.
bool LinTerm::mergeWith(const LinTerm& o) {
    const double c = coef, c2 = o.coef;
    if (hasVar() && right) {
        if (left) return false;
        if (o.right) {
            right = valuePlus(constantTimesValue(c, right), constantTimesValue(c2, o.right));
        } else if (varCols() == 1) {
            right = valuePlusConstant(constantTimesValue(c, right), c2);
        } else if (right->rows == varCols() && right->cols == varCols()) {
            // x R + c' x = x (R + c' I): the identity, not c' on every element.
            right = valuePlus(constantTimesValue(c, right), constantTimesValue(c2, identity(varCols())));
        } else {
            return false;
        }
        coef = 1.0;
        return true;
    }
    if (left && o.left) {
        left = valuePlus(constantTimesValue(c, left), constantTimesValue(c2, o.left));
    } else if (left || o.left) {
        // L is the factor of whichever term has one; onL is that term's coefficient and onX the
        // one of the bare variable. For 2 A x + 3 x the result is (2 A + 3 I) x.
        const ValuePtr& L = left ? left : o.left;
        const double onL = left ? c : c2, onX = left ? c2 : c;
        const int n = varRows();
        if (!hasVar() || n <= 1) {
            left = left ? valuePlusConstant(constantTimesValue(c, left), c2)
                        : constantPlusValue(c, constantTimesValue(c2, o.left));
        } else if (L->rows == n && L->cols == n && (left ? leftOp : o.leftOp) == kTermMatrixProduct) {
            // c x + L' x = (L' + c I) x for a variable of more than one row.
            left = valuePlus(constantTimesValue(onL, L), constantTimesValue(onX, identity(n)));
            // This term may have had no left factor until now, so its op is set along with it.
            leftOp = kTermMatrixProduct;
        } else {
            return false;
        }
    } else {
        coef = c + c2;
        return true;
    }
    // Both coefficients are now inside the factor, so keeping the old one would count it twice.
    coef = 1.0;
    return true;
}

}  // namespace kp
