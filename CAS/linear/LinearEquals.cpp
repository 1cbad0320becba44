// Equality of forms: the same terms, or coefficient tables that agree.
#include <cmath>

#include "CAS/linear/LinearCoefTable.h"
#include "CAS/values/Simplify.h"

namespace kp {

bool LinTerm::quickEquals(const LinTerm& o) const {
    if (coef != o.coef) return false;
    const bool v = hasVar();
    if (v != o.hasVar()) return false;
    if (v && !(var == o.var)) return false;
    auto sameOperand = [](const ValuePtr& a, const ValuePtr& b) {
        // A missing operand matches only another missing one, so valueEquals is never handed a
        // null pointer.
        if (!a || !b) return !a && !b;
        return valueEquals(a, b);
    };
    return sameOperand(left, o.left) && sameOperand(right, o.right) && leftOp == o.leftOp && rightOp == o.rightOp;
}

bool Linear::equals(const Linear& other) const {
    // Terms are paired by position and compared exactly; a mismatch here proves nothing, since
    // reordered or differently factored terms can still give the same table, so it falls through
    // to the tables.
    if (constant == other.constant && terms.size() == other.terms.size()) {
        bool same = true;
        for (std::size_t k = 0; k < terms.size() && same; ++k) same = terms[k].quickEquals(other.terms[k]);
        if (same) return true;
    }
    LinearCoefTable a = toTriplets(), b = other.toTriplets();
    // The loop below pairs entries by position, so both tables need the same normal form first.
    a.normalize();
    b.normalize();
    if (a.rows != b.rows || a.cols != b.cols || a.entries.size() != b.entries.size()) return false;
    for (std::size_t k = 0; k < a.entries.size(); ++k) {
        const LinearCoefEntry &p = a.entries[k], &q = b.entries[k];
        if (p.row != q.row || p.col != q.col || p.memory != q.memory || p.index != q.index) return false;
        // The tolerance is absolute: 2.0 and 2.0000005 agree. Negating the comparison makes a NaN
        // difference count as unequal.
        if (!(std::abs(p.value - q.value) <= 1e-6)) return false;
    }
    return true;
}

}  // namespace kp
