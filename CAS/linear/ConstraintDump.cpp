// The one-line printed form of a constraint: the terms, then the bounds.
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "CAS/linear/Constraint.h"

namespace kp {

namespace {

// A constant scalar bound prints as its number (in the stream's current
// format) when it is a real bound, as nothing when it is absent; any other
// bound prints its own dump.
std::string boundText(const Value& b, std::ostream& os, const DumpOptions* mode, bool lower) {
    std::ostringstream t;
    t.copyfmt(os);
    if (!b.isConstantScalar()) {
        b.dump(t, mode);
        return t.str();
    }
    const double v = b.at(0, 0);
    const double inf = std::numeric_limits<double>::infinity();
    if (lower ? v > -inf : v < inf) t << v;
    return t.str();
}

}  // namespace

std::ostream& Constraint::dump(std::ostream& os, const DumpOptions* mode) const {
    const std::string l = boundText(*lo, os, mode, true);
    const std::string u = boundText(*hi, os, mode, false);
    if (form.terms.empty()) os << '0';
    for (std::size_t k = 0; k < form.terms.size(); ++k) {
        if (k > 0) os << (form.terms[k].coef < 0.0 ? " " : " +");
        form.terms[k].dump(os, mode);
    }
    if (l.empty() && u.empty())
        os << " in [ -inf, inf ]";
    else if (!l.empty() && l == u)
        os << " == " << l;
    else if (!l.empty() && !u.empty())
        os << " in [" << l << ", " << u << "]";
    else if (!l.empty())
        os << " >= " << l;
    else
        os << " <= " << u;
    return os;
}

}  // namespace kp
