/*
 * Holds numbers directly as the leaves of an expression: a single number, or a column of them.
 * Both constructors mark their node constant and not writable, and at() reads straight from the
 * stored numbers. The keys come from the object id, so they do not reflect the numbers held;
 * comparing by number is the job of leafEquals().
 */
#include "CAS/ScalarValue.h"

#include <ostream>

namespace kp {

ScalarValue::ScalarValue(double v) : value(v) {
    constant = true;
    writable = false;
}

valueKey ScalarValue::key() const { return makeValueKey(id, kScalarValueCode); }
bool ScalarValue::isZero() const { return value == 0.0; }
bool ScalarValue::isScalar() const { return true; }

bool ScalarValue::leafEquals(const ValuePtr& other) const {
    // The null test comes first, and at(0, 0) is reached only for a 1 x 1 constant, so a
    // variable's element is never compared. The comparison is exact, with no tolerance, and 0.0
    // equals -0.0.
    if (!other || other->rows != 1 || other->cols != 1 || !other->constant) return false;
    return other->at(0, 0) == value;
}

double ScalarValue::at(int, int) const { return value; }
bool ScalarValue::isDimConsistent() const { return true; }
void ScalarValue::set(int, int, double v) { value = v; }

std::ostream& ScalarValue::dump(std::ostream& os, const DumpOptions*) const { return os << value; }

OneColMatrixValue::OneColMatrixValue(std::vector<double> v) : values(std::move(v)) {
    setCols(1);
    // An empty vector gives 0 here and setRows raises, so construction stops before the lines
    // below.
    setRows(static_cast<int>(values.size()));
    valid = !values.empty();
    constant = true;
    writable = false;
}

valueKey OneColMatrixValue::key() const { return makeValueKey(id, kMatrixValueCode); }

bool OneColMatrixValue::isZero() const {
    // A NaN fails the comparison with zero, so a column holding one is not zero.
    for (double x : values)
        if (!(x == 0.0)) return false;
    return true;
}

bool OneColMatrixValue::isScalar() const { return values.size() == 1; }
// There is no range check: row must lie between 0 and values.size() - 1, while any column index
// reads the same element.
double OneColMatrixValue::at(int row, int) const { return values[static_cast<std::size_t>(row)]; }
bool OneColMatrixValue::isDimConsistent() const { return true; }
void OneColMatrixValue::set(int row, int, double v) { values[static_cast<std::size_t>(row)] = v; }

std::ostream& OneColMatrixValue::dump(std::ostream& os, const DumpOptions*) const {
    os << '[';
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k != 0) os << "; ";
        os << values[k];
    }
    return os << ']';
}

ValuePtr makeScalarValue(double v) { return std::make_shared<ScalarValue>(v); }
ValuePtr makeCheckedScalarValue(double v) { return checkedValue(std::make_shared<ScalarValue>(v)); }
ValuePtr makeCheckedScalarValueInt(int v) {
    return checkedValue(std::make_shared<ScalarValue>(static_cast<double>(v)));
}
// The vector is moved twice, into the constructor and then into the node, so the numbers are not
// copied here when the caller passes a temporary.
ValuePtr makeOneColMatrixValue(std::vector<double> values) {
    return std::make_shared<OneColMatrixValue>(std::move(values));
}

}  // namespace kp
