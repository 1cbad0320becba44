/*
 * Builds expression-tree nodes over two shared operands and computes a single element per at()
 * call, caching nothing. The base constructor derives flags, depth and leaf count from the
 * operands, then the derived constructor sets the shape. A constructor may accept operands that do
 * not fit; the factories at the end pass the finished node through checkedValue, which raises in
 * that case. Code that calls make_shared directly has to look at valid and isDimConsistent itself.
 */
#include "CAS/BinaryOp.h"

#include <algorithm>
#include <ostream>

#include "CAS/ShapeArith.h"
#include "CAS/UnitaryOp.h"
#include "runtime/Exception.h"

namespace kp {

// ---- BinaryOp --------------------------------------------------------------

BinaryOp::BinaryOp(ValuePtr l, ValuePtr r) : left(std::move(l)), right(std::move(r)) {
    // Both operands must be non-null, since the flags below are read through them. Depth counts
    // the longest path: operands of depth 1 and 3 give 4.
    writable = false;
    constant = left->constant && right->constant;
    leafCount = left->leafCount + right->leafCount;
    depth = std::max(left->depth, right->depth) + 1;
}

BinaryOp::~BinaryOp() {
    right.reset();
    left.reset();
}

bool BinaryOp::hasVar() const { return left->hasVar() || right->hasVar(); }
bool BinaryOp::hasParam() const { return left->hasParam() || right->hasParam(); }
bool BinaryOp::isScalar() const { return false; }
std::vector<ValuePtr> BinaryOp::children() const { return {left, right}; }

bool BinaryOp::isDimConsistent() const {
    return left->valid && left->isDimConsistent() && right->valid && right->isDimConsistent();
}

void BinaryOp::setLeft(ValuePtr&& newLeft) {
    // The comparison is with the current operand, not with the other one, so the node's own rows
    // and cols stay right after the swap. The test comes before the move, so a refused operand
    // leaves the node as it was.
    if (!newLeft || newLeft->shape() != left->shape())
        ZORV_RAISE(kp::DimConsistentException, "CAS/BinaryOp", 20, "an operand was replaced by one of another shape");
    left = std::move(newLeft);
}

void BinaryOp::setRight(ValuePtr&& newRight) {
    if (!newRight || newRight->shape() != right->shape())
        ZORV_RAISE(kp::DimConsistentException, "CAS/BinaryOp", 27, "an operand was replaced by one of another shape");
    right = std::move(newRight);
}

std::ostream& BinaryOp::dumpInfix(std::ostream& os, const char* op, const DumpOptions* mode) const {
    dumpWrapped(os, *left, mode);
    os << op;
    return dumpWrapped(os, *right, mode);
}

// ---- PlusOp ----------------------------------------------------------------

namespace {
NdShapeList shapePair(const Value& a, const Value& b) {
    return NdShapeList{NdShape{a.rows, a.cols}, NdShape{b.rows, b.cols}};
}
}  // namespace

PlusOp::PlusOp(ValuePtr l, ValuePtr r) : BinaryOp(std::move(l), std::move(r)) {
    const NdShapeList shapes = shapePair(*left, *right);
    // Shapes that do not fit do not raise here: the node is only marked, and makePlus turns the
    // mark into an exception. broadcastShapes runs only once the pair has passed this test.
    if (!shapesBroadcastable(shapes)) {
        valid = false;
        return;
    }
    const NdShape out = broadcastShapes(shapes);
    // Operands of 3 x 1 and 1 x 4 give a 3 x 4 node; at() then reads the size-1 dimensions at
    // index 0.
    setRows(out[0]);
    setCols(out[1]);
}

// A structural test: both operands must report zero themselves, so a sum whose terms merely cancel
// is not recognised.
bool PlusOp::isZero() const { return left->isZero() && right->isZero(); }
bool PlusOp::isScalar() const { return left->isScalar() && right->isScalar(); }
double PlusOp::at(int row, int col) const { return leftAt(row, col) + rightAt(row, col); }
bool PlusOp::isDimConsistent() const { return shapesBroadcastable(shapePair(*left, *right)); }

std::ostream& PlusOp::dump(std::ostream& os, const DumpOptions* mode) const { return dumpInfix(os, "+", mode); }

// ---- TimesOp ---------------------------------------------------------------

TimesOp::TimesOp(ValuePtr l, ValuePtr r) : BinaryOp(std::move(l), std::move(r)) {
    // Only the outer dimensions are taken, without comparing the inner ones; that is left to
    // isDimConsistent. A 2 x 3 times a 3 x 4 operand gives 2 x 4.
    setRows(left->rows);
    setCols(right->cols);
}

bool TimesOp::isZero() const { return left->isZero() || right->isZero(); }

bool TimesOp::isScalar() const {
    // A product with a zero operand counts as scalar whatever the other operand is.
    return (left->isScalar() && right->isScalar()) || left->isZero() || right->isZero();
}

double TimesOp::at(int row, int col) const {
    double sum = 0.0;
    // Each element costs left->cols reads of both operands, and an operand that is itself a
    // product repeats its own sum for each read. An empty inner dimension gives 0.
    for (int k = 0; k < left->cols; ++k) sum += leftAt(row, k) * rightAt(k, col);
    return sum;
}

bool TimesOp::isDimConsistent() const {
    return left->rows == rows && right->cols == cols && right->rows == left->cols;
}

std::ostream& TimesOp::dump(std::ostream& os, const DumpOptions* mode) const { return dumpInfix(os, "*", mode); }

// ---- DotTimesOp ------------------------------------------------------------

DotTimesOp::DotTimesOp(ValuePtr l, ValuePtr r) : BinaryOp(std::move(l), std::move(r)) {
    const MatrixShape common(std::max(left->rows, right->rows), std::max(left->cols, right->cols));
    // Each operand is compared with the common shape separately, so both may be tiled: 3 x 1 and 1
    // x 4 both become 3 x 4. From here on left and right may hold tile nodes instead of the values
    // passed in.
    if (left->shape() != common) left = makeTile(common, left);
    if (right->shape() != common) right = makeTile(common, right);
    setRows(left->rows);
    setCols(left->cols);
}

bool DotTimesOp::isZero() const { return left->isZero() || right->isZero(); }

bool DotTimesOp::isScalar() const {
    return (left->isScalar() && right->isScalar()) || left->isZero() || right->isZero();
}

double DotTimesOp::at(int row, int col) const { return leftAt(row, col) * rightAt(row, col); }

bool DotTimesOp::isDimConsistent() const { return right->shape() == shape() && left->shape() == right->shape(); }

std::ostream& DotTimesOp::dump(std::ostream& os, const DumpOptions* mode) const {
    return dumpInfix(os, ".*", mode);
}

// ---- ScalarParamTimesOp ----------------------------------------------------

ScalarParamTimesOp::ScalarParamTimesOp(ValuePtr scalar, ValuePtr matrix)
    : BinaryOp(std::move(scalar), std::move(matrix)) {
    setRows(right->rows);
    setCols(right->cols);
}

bool ScalarParamTimesOp::isScalar() const { return false; }

// The scalar is read at (0, 0) for every element, which is why isDimConsistent insists on a 1 x 1
// left operand.
double ScalarParamTimesOp::at(int row, int col) const { return rightAt(row, col) * left->at(0, 0); }

bool ScalarParamTimesOp::isDimConsistent() const {
    return BinaryOp::isDimConsistent() && left->rows == 1 && left->cols == 1;
}

std::ostream& ScalarParamTimesOp::dump(std::ostream& os, const DumpOptions* mode) const {
    // A leaf scalar is written bare and a compound one in parentheses, giving a*c or (a+b)*c.
    if (left->isLeaf()) {
        left->dump(os, mode);
        os << '*';
    } else {
        os << '(';
        left->dump(os, mode);
        os << ")*";
    }
    return dumpWrapped(os, *right, mode);
}

// ---- Checked factories -----------------------------------------------------

ValuePtr makePlus(ValuePtr left, ValuePtr right) {
    // The node is built first and tested afterwards, so the check sees the final shape and valid
    // flag.
    return checkedValue(std::make_shared<PlusOp>(std::move(left), std::move(right)));
}

ValuePtr makeTimes(ValuePtr left, ValuePtr right) {
    return checkedValue(std::make_shared<TimesOp>(std::move(left), std::move(right)));
}

ValuePtr makeDotTimes(ValuePtr left, ValuePtr right) {
    return checkedValue(std::make_shared<DotTimesOp>(std::move(left), std::move(right)));
}

ValuePtr makeScalarParamTimes(ValuePtr scalar, ValuePtr matrix) {
    return checkedValue(std::make_shared<ScalarParamTimesOp>(std::move(scalar), std::move(matrix)));
}

}  // namespace kp
