/*
 * Supplies the behaviour a matrix-valued node inherits where it overrides nothing, plus the
 * printing and checking helpers shared by nodes and factories. The defaults describe a value with
 * no operands and no variable, whose elements read as 0 and whose writes are ignored. The
 * predicates and the dump go through the virtual hasVar, hasParam and at, so a derived class
 * changes their answers by overriding those.
 */
#include "CAS/Value.h"

#include <ostream>

#include "runtime/Exception.h"

namespace kp {

Value::~Value() = default;

valueKey Value::key() const { return makeValueKey(id, kOperatorValueCode); }

bool Value::hasVar() const { return false; }
bool Value::hasParam() const { return false; }
void Value::simplify() {}

// A constant with no rows or no columns has no element to fail the test and counts as zero.
bool Value::isZero() const {
    if (!constant) return false;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            if (!(readOperand(*this, i, j) == 0.0)) return false;
    return true;
}

bool Value::isScalar() const { return false; }
std::vector<ValuePtr> Value::children() const { return {}; }
bool Value::leafEquals(const ValuePtr&) const { return false; }
double Value::at(int, int) const { return 0.0; }
void Value::set(int, int, double) {}

std::ostream& Value::dump(std::ostream& os, const DumpOptions*) const {
    if (hasVar()) {
        os << "Var@";
    } else if (hasParam()) {
        os << "Param@";
    } else {
        os << "Value@";
    }
    os << keyIdPart(key());
    return print(os);
}

bool Value::isConstantScalar() const {
    return rows == 1 && cols == 1 && constant && !hasVar() && !hasParam();
}
bool Value::isConstantValue() const { return constant && !hasVar() && !hasParam(); }
bool Value::isVarFree() const { return !hasVar() && !hasParam(); }

std::ostream& dumpWrapped(std::ostream& os, const Value& v, const DumpOptions* mode) {
    if (v.isLeaf()) return v.dump(os, mode);
    os << '(';
    v.dump(os, mode);
    return os << ')';
}

// A null pointer raises as well, and a node already marked invalid is refused before its
// isDimConsistent is called.
ValuePtr checkedValue(ValuePtr v) {
    if (v && v->valid && v->isDimConsistent()) return v;
    v.reset();
    ZORV_RAISE(kp::DimConsistentException, "CAS/Value", 279,
               "the operands of a constant expression have shapes that do not fit its operation");
}

}  // namespace kp
