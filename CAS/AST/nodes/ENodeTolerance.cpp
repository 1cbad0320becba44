/*
 * Compares constant values within a fixed absolute tolerance and scales value lists in place.
 */
#include "CAS/AST/nodes/ENodeTolerance.h"

#include <cstddef>
#include <utility>

namespace kp {

bool nearlyEqual(double a, double b) { return a >= b - kValueTolerance && a <= b + kValueTolerance; }

bool approxEqualValues(std::vector<double>&& u, std::vector<double>&& v) {
    const std::vector<double> a = std::move(u), b = std::move(v);
    // The values already sit in the locals; clearing here leaves both arguments empty on every
    // return path.
    u.clear();
    v.clear();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!nearlyEqual(a[i], b[i])) return false;
    return true;
}

void scaleValues(std::vector<double>& v, double x) {
    for (double& e : v) e *= x;
}

}  // namespace kp
