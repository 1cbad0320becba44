/*
 * Builds, classifies, orders, scales and prints a single term coef * (L leftOp x) rightOp R.
 * Constructors fold 1 x 1 constant operands into the coefficient, so later queries see an operand
 * there mainly when it carries real structure. hasVar() decides whether the variable counts, and
 * kind(), the shapes, the sort order and dump() build on that answer. Construction accepts
 * mismatched parts; isWellFormed() is the separate check that combines operand soundness,
 * operation pairing and shapes.
 */
#include "CAS/linear/LinTerm.h"

#include <ostream>

#include "CAS/ScalarValue.h"
#include "CAS/UnitaryOp.h"
#include "runtime/Exception.h"

namespace kp {

namespace {

// A null operand answers false, so folding leaves an absent side as it is.
bool isConstantOneByOne(const ValuePtr& v) {
    return v && v->rows == 1 && v->cols == 1 && v->constant;
}

// Folds a 1 x 1 constant operand into the coefficient: the operand is
// dropped and its operation set to 0.
void foldScalarOperand(double& coef, ValuePtr& operand, int* op) {
    if (!isConstantOneByOne(operand)) return;
    // The element must be read before the reset releases the operand. With coef 3 and a 1 x 1
    // constant holding 2, coef becomes 6.
    coef *= operand->at(0, 0);
    operand.reset();
    if (op != nullptr) *op = kTermMatrixProduct;
}

// An absent operand takes part as 1 x 1, the neutral shape for both the fit test and the result
// shape.
MatrixShape shapeOrScalar(const ValuePtr& v) { return v ? v->shape() : MatrixShape(); }

// Operand compatibility of a term: a 1 x 1 side always fits; a matrix
// product needs a's cols equal to b's rows; the element-wise and inner
// products need equal shapes; any other code fits nothing.
bool termOperandsFit(const MatrixShape& a, int op, const MatrixShape& b) {
    // A 1 x 1 side waives the shape comparison but not the range check, so an unknown operation
    // code is still refused.
    if (a.isScalarShape() || b.isScalarShape()) return op >= 0 && op <= 2;
    switch (op) {
        case kTermMatrixProduct: return a.cols == b.rows;
        case kTermDotProduct:
        case kTermInnerProduct: return a == b;
        default: return false;
    }
}

// Result shape of a op b: a matrix product gives a's rows by b's cols (a
// 1 x 1 side gives the other shape), the element-wise product the broadcast
// shape, and every other code (the inner product) 1 x 1.  Never raises: a
// malformed term still has a shape.
MatrixShape termResultShape(const MatrixShape& a, int op, const MatrixShape& b) {
    switch (op) {
        case kTermMatrixProduct:
            if (a.isScalarShape()) return b;
            if (b.isScalarShape()) return a;
            return MatrixShape(a.rows, b.cols);
        case kTermDotProduct:
            // With two larger shapes a is returned without comparing it to b; termOperandsFit does
            // that comparison.
            return a.isScalarShape() ? b : a;
        default:
            return MatrixShape();
    }
}

bool operandSound(const ValuePtr& v) {
    // Precondition: v is not null. A 1 x 1 operand that is not constant survives the constructors'
    // folding and is refused here.
    return v->valid && v->isDimConsistent() && !(v->rows == 1 && v->cols == 1);
}

}  // namespace

LinTerm::LinTerm() = default;
LinTerm::LinTerm(const LinTerm& other) = default;
LinTerm::LinTerm(LinTerm&& other) noexcept = default;
LinTerm& LinTerm::operator=(const LinTerm& other) = default;
LinTerm& LinTerm::operator=(LinTerm&& other) noexcept = default;
LinTerm::~LinTerm() = default;

LinTerm::LinTerm(Var x) : coef(1.0), var(std::move(x)) {}

LinTerm::LinTerm(double c, Var x) : coef(c), var(std::move(x)) {}

LinTerm::LinTerm(double c, ValuePtr v) : coef(c), left(std::move(v)) {
    foldScalarOperand(coef, left, &leftOp);
}

LinTerm::LinTerm(ValuePtr v) : LinTerm(1.0, std::move(v)) {}

LinTerm::LinTerm(double c, ValuePtr L, Var x) : coef(c), left(std::move(L)), var(std::move(x)) {
    foldScalarOperand(coef, left, &leftOp);
}

LinTerm::LinTerm(ValuePtr L, Var x) : LinTerm(1.0, std::move(L), std::move(x)) {}

LinTerm::LinTerm(double c, ValuePtr L, int lOp, Var x, int rOp, ValuePtr R)
    : coef(c), left(std::move(L)), right(std::move(R)), leftOp(lOp), rightOp(rOp), var(std::move(x)) {
    // The addresses of the members are passed, not the parameters, so folding resets the stored
    // operations. For coef 2, L = 3 and R = 5, both 1 x 1 constants, coef ends at 30.
    foldScalarOperand(coef, left, &leftOp);
    foldScalarOperand(coef, right, &rightOp);
}

LinTerm LinTerm::scaledVar(double c, const Var& x) {
    // The test is exact: -0.0 gives the empty term too, while NaN compares unequal and keeps its
    // variable.
    if (c == 0.0) return LinTerm();
    return LinTerm(c, x);
}

bool LinTerm::hasVar() const {
    if (!var.view) return false;
    const valueKey k = var.view->memory.key;
    const unsigned code = keyTypeCode(k);
    return code >= 4 && code <= 7 && keyIdPart(k) < kNoIdPart;
}

int LinTerm::kind() const {
    if (!hasVar()) return 0;
    // The right operand is tested before leftOp, so leftOp decides the kind only when R is absent.
    if (right && !left) return 2;
    if (right && left) return 3;
    if (!left || leftOp == kTermMatrixProduct) return 1;
    if (leftOp == kTermDotProduct) return 4;
    return 5;
}

int LinTerm::varRows() const { return hasVar() ? var.view->rows() : 1; }
int LinTerm::varCols() const { return hasVar() ? var.view->cols() : 1; }

MatrixShape LinTerm::shape() const {
    // Evaluated left to right: L 2 x 3, x 3 x 4 and R 4 x 5 give 2 x 4 here, then 2 x 5 below.
    const MatrixShape s1 = termResultShape(shapeOrScalar(left), leftOp, MatrixShape(varRows(), varCols()));
    return termResultShape(s1, rightOp, shapeOrScalar(right));
}

bool LinTerm::isWellFormed() const {
    // 1. Sound operands.
    if (left && !operandSound(left)) return false;
    if (right && !operandSound(right)) return false;

    // 2. Allowed combinations of operations and operands.
    bool allowed = false;
    // At most one operation may be nonzero, and then its own operand must be present and the other
    // absent. Two plain products accept any presence of L and R.
    if (leftOp == kTermMatrixProduct && rightOp == kTermMatrixProduct) {
        allowed = true;
    } else if (leftOp == kTermMatrixProduct && (rightOp == kTermDotProduct || rightOp == kTermInnerProduct)) {
        allowed = !left && right;
    } else if ((leftOp == kTermDotProduct || leftOp == kTermInnerProduct) && rightOp == kTermMatrixProduct) {
        allowed = left && !right;
    }
    if (!allowed) return false;

    // 3. A valid variable, or no right operand without one.
    if (hasVar()) {
        // hasVar() looks only at the block key, so the view itself needs this further check.
        if (!var.hasValidView()) return false;
    } else if (right) {
        return false;
    }

    // 4. Shapes: L against the variable, the variable against R.
    const MatrixShape xs(varRows(), varCols());
    return termOperandsFit(shapeOrScalar(left), leftOp, xs) &&
           termOperandsFit(xs, rightOp, shapeOrScalar(right));
}

bool LinTerm::isPlainProduct() const {
    // A term without variable can pass as well; callers that need one must also test hasVar().
    return isWellFormed() && !right && leftOp == kTermMatrixProduct;
}

bool LinTerm::isColumnSeparable() const { return !(leftOp == kTermDotProduct && cols() > 1); }

bool LinTerm::isWholeColumnProduct() const {
    return cols() == 1 && hasVar() && var.view->isWhole() && !right && leftOp == kTermMatrixProduct;
}

// Reads one element whatever L's shape, so the result is the whole coefficient only when L is 1 x
// 1.
double LinTerm::scalarCoef() const { return left ? coef * left->at(0, 0) : coef; }

ValuePtr LinTerm::coefficientValue() const {
    if (!left) return makeCheckedScalarValue(coef);
    // An exact 1 shares L itself and avoids building a product node.
    if (coef == 1.0) return left;
    return checkedValue(std::make_shared<ConstantTimesOp>(coef, left));
}

const Memory& LinTerm::memory() const { return hasVar() ? var.memory() : defaultMemory(); }

bool LinTerm::operator<(const LinTerm& other) const {
    const int ka = kind(), kb = other.kind();
    if (ka != kb) return ka < kb;
    const bool va = hasVar(), vb = other.hasVar();
    if (va != vb) return !va;
    // Two constants are equivalent, neither before the other, which keeps the order strict without
    // comparing absent variables.
    if (!va) return false;
    return var < other.var;
}

void LinTerm::scale(double s) {
    // Leaving early keeps a zero coefficient at 0 even for an infinite or NaN s, where multiplying
    // would give NaN.
    if (coef == 0.0) return;
    // NaN compares unequal to 0 and therefore takes the multiplying branch.
    if (s != 0.0) {
        coef *= s;
        return;
    }
    coef = 0.0;
    left.reset();
}

std::ostream& LinTerm::dump(std::ostream& os, const DumpOptions* mode) const {
    // The star is held back until something is known to follow, so a bare constant 2 prints as 2
    // and not 2*.
    bool owesStar = false;
    if (coef == 1.0) {
    } else if (coef == -1.0) {
        os << '-';
    } else {
        os << coef;
        owesStar = true;
    }

    if (!hasVar()) {
        if (left) {
            if (owesStar) os << '*';
            left->dump(os, mode);
        }
        return os;
    }

    // A variable is present from here on, so an owed star has something to join.
    if (owesStar) os << '*';
    if (left) {
        if (leftOp == kTermInnerProduct) {
            os << '<';
            left->dump(os, mode);
            os << " , ";
            var.dump(os, mode);
            os << '>';
        } else if (leftOp == kTermMatrixProduct) {
            left->dump(os, mode);
            os << '*';
            var.dump(os, mode);
        } else if (leftOp == kTermDotProduct) {
            left->dump(os, mode);
            os << ".*";
            var.dump(os, mode);
        }
        // With both operands R is appended after the L part, giving L*x*R when both operations are
        // 0.
        if (right) {
            if (rightOp == kTermMatrixProduct) {
                os << '*';
                right->dump(os, mode);
            } else if (rightOp == kTermDotProduct) {
                os << ".*";
                right->dump(os, mode);
            }
        }
        return os;
    }

    if (!right) return var.dump(os, mode);
    if (rightOp == kTermInnerProduct) {
        os << '<';
        var.dump(os, mode);
        os << " , ";
        right->dump(os, mode);
        os << '>';
    } else if (rightOp == kTermMatrixProduct) {
        var.dump(os, mode);
        os << '*';
        right->dump(os, mode);
    } else if (rightOp == kTermDotProduct) {
        var.dump(os, mode);
        os << ".*";
        right->dump(os, mode);
    }
    return os;
}

const LinTerm& emptyTerm() {
    // Created on the first call and deliberately not deleted, so the returned reference stays
    // valid even while other static objects are destroyed at exit.
    static const LinTerm* const term = new LinTerm();
    return *term;
}

}  // namespace kp
