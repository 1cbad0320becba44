/*
 * Wraps one operand in a node whose elements are worked out on demand: at() turns a position in
 * the result into a position in the child and reads it there. The base constructor takes the child
 * and derives the constant flag, leaf count and depth from it, after which the derived constructor
 * sets the shape. An empty range or a bad extent raises during construction, whereas other
 * mismatches show in valid or isDimConsistent(). The factories at the end pass each new node
 * through checkedValue before returning it.
 */
#include "CAS/UnitaryOp.h"

#include <climits>
#include <cstdint>
#include <ostream>

#include "runtime/Exception.h"

namespace kp {

// ---- UnitaryOp -------------------------------------------------------------

UnitaryOp::UnitaryOp(ValuePtr operand) : child(std::move(operand)) {
    // The operand has been moved into child, so this body and the derived constructors read child
    // instead. It must not be null, as it is dereferenced at once.
    writable = false;
    constant = child->constant;
    leafCount = child->leafCount;
    depth = child->depth + 1;
}

UnitaryOp::~UnitaryOp() = default;

bool UnitaryOp::hasVar() const { return child->hasVar(); }
bool UnitaryOp::hasParam() const { return child->hasParam(); }
bool UnitaryOp::isZero() const { return child->isZero(); }
bool UnitaryOp::isScalar() const { return child->isConstantScalar(); }
std::vector<ValuePtr> UnitaryOp::children() const { return {child}; }
bool UnitaryOp::isDimConsistent() const { return child->valid && child->isDimConsistent(); }

void UnitaryOp::setChild(ValuePtr&& newChild) {
    // Derived nodes fix their own shape from the child at construction, so a child of another
    // shape would make their index arithmetic wrong. The null test must come first, and on a
    // refusal the caller's pointer has not been moved from.
    if (!newChild || newChild->shape() != child->shape())
        ZORV_RAISE(kp::DimConsistentException, "CAS/UnitaryOp", 12, "an operand was replaced by one of another shape");
    child = std::move(newChild);
}

// ---- TransposeOp -----------------------------------------------------------

TransposeOp::TransposeOp(ValuePtr operand) : UnitaryOp(std::move(operand)) {
    // These are swapped on purpose: a 2 x 3 child gives a 3 x 2 node.
    setRows(child->cols);
    setCols(child->rows);
}

double TransposeOp::at(int row, int col) const { return childAt(col, row); }

void TransposeOp::set(int row, int col, double v) {
    // The write goes through to the child with its indices swapped. For a 2 x 3 child, set(2, 1,
    // v) writes child element (1, 2). A child that is not writable, or an index past its extents,
    // makes the call do nothing.
    if (child->writable && col < child->rows && row < child->cols) child->set(col, row, v);
}

std::ostream& TransposeOp::dump(std::ostream& os, const DumpOptions* mode) const {
    dumpWrapped(os, *child, mode);
    return os << "^T";
}

// ---- ConstantTimesOp -------------------------------------------------------

ConstantTimesOp::ConstantTimesOp(double f, ValuePtr operand) : UnitaryOp(std::move(operand)), factor(f) {
    setRows(child->rows);
    setCols(child->cols);
}

double ConstantTimesOp::at(int row, int col) const { return childAt(row, col) * factor; }

std::ostream& ConstantTimesOp::dump(std::ostream& os, const DumpOptions* mode) const {
    // A factor of exactly 1 prints the child alone, with no wrapping, since no product sign
    // follows.
    if (factor == 1.0) return child->dump(os, mode);
    os << factor << '*';
    return dumpWrapped(os, *child, mode);
}

// ---- TitleOp ---------------------------------------------------------------

TitleOp::TitleOp(int r, int c, ValuePtr operand) : UnitaryOp(std::move(operand)) {
    // The target must be a whole number of copies each way. A mismatch such as 5 rows from a 2-row
    // child does not raise: the node is marked invalid and its shape is left unset, so code that
    // constructs one directly must look at valid.
    if (r % child->rows != 0 || c % child->cols != 0) {
        valid = false;
        return;
    }
    setRows(r);
    setCols(c);
}

TitleOp::TitleOp(const MatrixShape& shape, ValuePtr operand) : TitleOp(shape.rows, shape.cols, std::move(operand)) {}

// The remainders repeat the child: with a 2 x 2 child tiled to 4 x 6, element (3, 5) reads child
// (1, 1).
double TitleOp::at(int row, int col) const { return childAt(row % child->rows, col % child->cols); }

bool TitleOp::isDimConsistent() const {
    return UnitaryOp::isDimConsistent() && rows % child->rows == 0 && cols % child->cols == 0;
}

std::ostream& TitleOp::dump(std::ostream& os, const DumpOptions* mode) const {
    const int blockRows = rows / child->rows;
    const int blockCols = cols / child->cols;
    // A single copy prints as the child itself. Otherwise a child printing as a gives "[a, a]" for
    // 1 x 2 copies and "[[ a, a][ a, a]]" for 2 x 2.
    if (blockRows <= 1 && blockCols <= 1) return child->dump(os, mode);
    os << '[';
    for (int b = 0; b < blockRows; ++b) {
        if (blockRows > 1) os << "[ ";
        for (int k = 0; k < blockCols; ++k) {
            if (k != 0) os << ", ";
            child->dump(os, mode);
        }
        if (blockRows > 1) os << ']';
    }
    return os << ']';
}

// ---- Row and column sub-ranges ---------------------------------------------

RowSubRangeOp::RowSubRangeOp(int s, int e, ValuePtr operand) : UnitaryOp(std::move(operand)), start(s), end(e) {
    // The range is half-open, and a negative bound means open on that side. On a 5-row child, (1,
    // -1) becomes 1 to 5 and selects 4 rows. The bounds must be settled before the difference is
    // taken.
    if (start < 0) start = 0;
    if (end < 0) end = child->rows;
    if (end - start <= 0) ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 84, "a row range selects no row");
    setRows(end - start);
    setCols(child->cols);
}

double RowSubRangeOp::at(int row, int col) const { return childAt(row + start, col); }

// The constructor accepts an end past the child's last row; this is the test that catches it.
bool RowSubRangeOp::isDimConsistent() const { return 0 <= start && start < end && end <= child->rows; }

namespace {
void dumpRange(std::ostream& os, int start, int end) {
    os << start;
    // A single index prints alone, so rows 2 to 3 of x show as x(2,:) and rows 2 to 5 as x(2:5,:),
    // with the end exclusive.
    if (end - start != 1) os << ':' << end;
}
}  // namespace

std::ostream& RowSubRangeOp::dump(std::ostream& os, const DumpOptions* mode) const {
    dumpWrapped(os, *child, mode);
    os << '(';
    dumpRange(os, start, end);
    return os << ",:)";
}

ColSubRangeOp::ColSubRangeOp(int s, int e, ValuePtr operand) : UnitaryOp(std::move(operand)), start(s), end(e) {
    setRows(child->rows);
    // Negative bounds are open ends, as for rows: on a 4-column child, (-1, 2) selects columns 0
    // and 1.
    if (start < 0) start = 0;
    if (end < 0) end = child->cols;
    if (end - start <= 0)
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 91, "a column range selects no column");
    setCols(end - start);
}

double ColSubRangeOp::at(int row, int col) const { return childAt(row, col + start); }

// Catches an end beyond the child's columns, which the constructor lets through.
bool ColSubRangeOp::isDimConsistent() const { return 0 <= start && start < end && end <= child->cols; }

std::ostream& ColSubRangeOp::dump(std::ostream& os, const DumpOptions* mode) const {
    dumpWrapped(os, *child, mode);
    os << "(:,";
    dumpRange(os, start, end);
    return os << ')';
}

// ---- Diagonals -------------------------------------------------------------

DiagOp::DiagOp(ValuePtr operand) : UnitaryOp(std::move(operand)) {
    setRows(child->rows);
    // The matrix is square, with the child's row count on both sides. The child is expected to be
    // one column wide, but that is tested only in isDimConsistent().
    setCols(child->rows);
}

// Positions off the diagonal return 0 without reading the child.
double DiagOp::at(int row, int col) const { return row != col ? 0.0 : childAt(row, 0); }

bool DiagOp::isDimConsistent() const { return UnitaryOp::isDimConsistent() && child->cols == 1; }

std::ostream& DiagOp::dump(std::ostream& os, const DumpOptions* mode) const {
    os << "diag(";
    child->dump(os, mode);
    return os << ')';
}

DiagBlockOp::DiagBlockOp(int r, int c, ValuePtr operand) : UnitaryOp(std::move(operand)) {
    // The shape is taken as given; whether whole blocks of the child fit it is left to
    // isDimConsistent().
    setRows(r);
    setCols(c);
}

double DiagBlockOp::at(int row, int col) const {
    const int r = child->rows, c = child->cols;
    // The quotients are the block numbers, which agree only on the diagonal. With a 2 x 3 child in
    // a 4 x 6 node, (3, 4) lies in block 1 both ways and reads child (1, 1), while (0, 4) lies in
    // blocks 0 and 1 and gives 0.
    if (row / r != col / c) return 0.0;
    return childAt(row % r, col % c);
}

bool DiagBlockOp::isDimConsistent() const {
    const int r = child->rows, c = child->cols;
    // Divisibility alone is not enough: the number of blocks down must equal the number across, or
    // the last ones would have no diagonal place.
    return rows % r == 0 && cols % c == 0 && rows / r == cols / c;
}

std::ostream& DiagBlockOp::dump(std::ostream& os, const DumpOptions* mode) const {
    const int k = rows / child->rows;
    if (k == 1) return child->dump(os, mode);
    os << "diag([";
    for (int b = 0; b < k; ++b) {
        if (b != 0) os << ',';
        child->dump(os, mode);
    }
    return os << "])";
}

// ---- VecOp -----------------------------------------------------------------

VecOp::VecOp(ValuePtr operand, bool col) : UnitaryOp(std::move(operand)), column(col) {
    // Both factors are widened first, so the product cannot overflow int before it is compared
    // with INT_MAX.
    const std::int64_t n = std::int64_t(child->rows) * std::int64_t(child->cols);
    // An element count beyond the int range is refused like any bad extent.
    const int count = n > INT_MAX ? -1 : static_cast<int>(n);
    if (column) {
        setRows(count);
        setCols(1);
    } else {
        setRows(1);
        setCols(count);
    }
}

double VecOp::at(int row, int col) const {
    const int k = column ? row : col;
    const int r = child->rows;
    // Elements are taken column by column, whether the result is a column or a row. For a 2 x 3
    // child, k = 3 reads child (1, 1) and k = 4 reads child (0, 2).
    return childAt(k % r, k / r);
}

std::ostream& VecOp::dump(std::ostream& os, const DumpOptions* mode) const {
    os << (column ? "col(" : "row(");
    child->dump(os, mode);
    return os << ')';
}

// ---- Checked factories -----------------------------------------------------

ValuePtr makeTranspose(ValuePtr operand) { return checkedValue(std::make_shared<TransposeOp>(std::move(operand))); }

ValuePtr makeConstantTimes(double c, ValuePtr operand) {
    return checkedValue(std::make_shared<ConstantTimesOp>(c, std::move(operand)));
}

ValuePtr makeConstantTimes(int c, ValuePtr operand) {
    return checkedValue(std::make_shared<ConstantTimesOp>(static_cast<double>(c), std::move(operand)));
}

// A target that is not a multiple of the operand only clears valid in the constructor, so the
// result relies on checkedValue to notice it.
ValuePtr makeTile(int rows, int cols, ValuePtr operand) {
    return checkedValue(std::make_shared<TitleOp>(rows, cols, std::move(operand)));
}

ValuePtr makeTile(const MatrixShape& shape, ValuePtr operand) {
    return checkedValue(std::make_shared<TitleOp>(shape, std::move(operand)));
}

ValuePtr makeColSubRange(int start, int end, ValuePtr operand) {
    return checkedValue(std::make_shared<ColSubRangeOp>(start, end, std::move(operand)));
}
// An empty range raises inside the constructor, before checkedValue sees the node.
ValuePtr makeRowSubRange(int start, int end, ValuePtr operand) {
    return checkedValue(std::make_shared<RowSubRangeOp>(start, end, std::move(operand)));
}
ValuePtr makeDiag(ValuePtr operand) { return checkedValue(std::make_shared<DiagOp>(std::move(operand))); }
ValuePtr makeVec(ValuePtr operand, bool column) {
    return checkedValue(std::make_shared<VecOp>(std::move(operand), column));
}

}  // namespace kp
