#include "CAS/values/PrintValue.h"

#include <iomanip>
#include <ostream>

namespace kp {

std::ostream& printValue(std::ostream& os, const Value& v) {
    if (!v.constant) return os << '[' << v.rows << '*' << v.cols << ']';
    os << "[\n";
    os.precision(3);
    // Elements in the default floating-point format, right-aligned; the
    // caller's format flags other than the precision are kept.
    const std::ios_base::fmtflags saved = os.flags();
    os.setf(std::ios_base::right, std::ios_base::adjustfield);
    os.unsetf(std::ios_base::floatfield);
    for (int i = 0; i < v.rows; ++i) {
        for (int j = 0; j < v.cols; ++j) os << ' ' << std::setw(7) << readOperand(v, i, j);
        os << '\n';
    }
    os.flags(saved);
    return os << ']';
}

std::ostream& printValue(std::ostream& os, const ValuePtr& v) {
    if (!v) return os;
    return printValue(os, *v);
}

}  // namespace kp
