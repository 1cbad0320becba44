/*
 * Joins a list of operands into one expression node and reads their vertical stack element by
 * element from the operands themselves. The base class sums up its operands in update(), which
 * ends by calling operandsChanged() so that a derived node can renew what it caches. The stack
 * caches running row totals there, and at() uses them to find the operand that holds a row.
 * Changing the operand list without calling update() leaves these summaries and totals stale.
 */
#include "CAS/MultiArgOp.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>

#include "runtime/Exception.h"

namespace kp {

MultiArgOp::MultiArgOp(std::vector<ValuePtr> ops) : operands(std::move(ops)) { update(); }

MultiArgOp::~MultiArgOp() = default;

void MultiArgOp::update() {
    writable = false;
    constant = true;
    leafCount = 0;
    // With no operands the node is constant, has no leaves and has depth 1.
    int deepest = 0;
    for (const auto& op : operands) {
        constant = constant && op->constant;
        leafCount += op->leafCount;
        deepest = std::max(deepest, op->depth);
    }
    depth = deepest + 1;
    // While the base constructor runs, this call reaches the empty base version, since the derived
    // part does not exist yet.
    operandsChanged();
}

bool MultiArgOp::hasVar() const {
    return std::any_of(operands.begin(), operands.end(), [](const ValuePtr& v) { return v->hasVar(); });
}

bool MultiArgOp::hasParam() const {
    return std::any_of(operands.begin(), operands.end(), [](const ValuePtr& v) { return v->hasParam(); });
}

bool MultiArgOp::isScalar() const { return false; }
std::vector<ValuePtr> MultiArgOp::children() const { return operands; }

bool MultiArgOp::isDimConsistent() const {
    return std::all_of(operands.begin(), operands.end(),
                       [](const ValuePtr& v) { return v->valid && v->isDimConsistent(); });
}

ColBlockOp::ColBlockOp(std::vector<ValuePtr> ops) : MultiArgOp(std::move(ops)) {
    // The test must come before front(), which needs a non-empty list.
    if (operands.empty())
        ZORV_RAISE(kp::DimConsistentException, "CAS/MatrixShape", 84, "a concatenation of no operands has no shape");
    setCols(operands.front()->cols);
    std::int64_t total = 0;
    for (const auto& op : operands) total += op->rows;
    // A row count beyond the int range is refused like any bad extent.
    setRows(total > INT_MAX ? -1 : static_cast<int>(total));
    // Needed here because the update() in the base constructor could not reach this class's
    // override.
    takeRowOffsets();
}

void ColBlockOp::takeRowOffsets() {
    rowEnds.clear();
    rowEnds.reserve(operands.size());
    std::int64_t end = 0;
    for (const auto& op : operands) {
        // An operand of no valid extent leaves the walk to decide.
        if (op->rows < 0) {
            // An empty table no longer matches the operand count, which is what sends at() to
            // walkAt().
            rowEnds.clear();
            return;
        }
        // Operands of 2, 3 and 1 rows give the ends 2, 5 and 6.
        rowEnds.push_back(end += op->rows);
    }
}

bool ColBlockOp::isZero() const {
    return std::all_of(operands.begin(), operands.end(), [](const ValuePtr& v) { return v->isZero(); });
}

bool ColBlockOp::isScalar() const { return operands.size() == 1 && operands.front()->isScalar(); }

double ColBlockOp::at(int row, int col) const {
    if (row < 0 || rowEnds.size() != operands.size() || operands.empty()) return walkAt(row, col);
    // The first operand ending past the row holds it.
    const auto hit = std::upper_bound(rowEnds.begin(), rowEnds.end(), static_cast<std::int64_t>(row));
    if (hit == rowEnds.end()) return 0.0;
    const std::size_t k = static_cast<std::size_t>(hit - rowEnds.begin());
    const std::int64_t offset = k == 0 ? 0 : rowEnds[k - 1];
    return readOperand(*operands[k], row - static_cast<int>(offset), col);
}

double ColBlockOp::walkAt(int row, int col) const {
    int offset = 0;
    for (const auto& op : operands) {
        // A negative row passes this test at the first operand that has rows and is handed on
        // still negative; a row past the end falls out of the loop and reads 0.
        if (row < offset + op->rows) return readOperand(*op, row - offset, col);
        offset += op->rows;
    }
    return 0.0;
}

bool ColBlockOp::isDimConsistent() const {
    // Relies on the constructor having refused an empty list.
    const int c = operands.front()->cols;
    return std::all_of(operands.begin(), operands.end(), [c](const ValuePtr& v) { return v->cols == c; });
}

std::ostream& ColBlockOp::dump(std::ostream& os, const DumpOptions* mode) const {
    os << '[';
    for (std::size_t k = 0; k < operands.size(); ++k) {
        if (k != 0) os << "; ";
        dumpWrapped(os, *operands[k], mode);
    }
    return os << ']';
}

ValuePtr makeColBlock(const std::vector<ValuePtr>& operands) {
    return checkedValue(std::make_shared<ColBlockOp>(operands));
}

}  // namespace kp
