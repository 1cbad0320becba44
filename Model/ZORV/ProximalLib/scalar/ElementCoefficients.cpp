/*
 * Turns an optional coefficient value into plain per-element factors and combines successive
 * scalings into one value.
 */
#include "Model/ZORV/ProximalLib/scalar/ElementCoefficients.h"

#include <cstddef>
#include <utility>

#include "CAS/BinaryOp.h"

namespace kp::detail {

int elementCountOf(const Var& x) { return x.view ? x.rows() * x.cols() : 0; }

std::vector<double> coefficientEntries(const ValuePtr& coef, int n) {
    std::vector<double> c;
    if (!coef || n <= 0) return c;
    c.resize(static_cast<std::size_t>(n));
    const long long rows = coef->rows > 0 ? coef->rows : 1;
    const long long total = rows * (coef->cols > 0 ? coef->cols : 1);
    if (total == 1) {
        const double c0 = coef->at(0, 0);
        for (double& e : c) e = c0;
        return c;
    }
    for (int i = 0; i < n; ++i) {
        // With 2 rows and 3 columns, i = 3 reads row 1, column 1, and i = 7 wraps to k = 1, which
        // is row 1, column 0.
        const long long k = i % total;
        c[static_cast<std::size_t>(i)] = coef->at(static_cast<int>(k % rows), static_cast<int>(k / rows));
    }
    return c;
}

ValuePtr scaledCoefficient(const ValuePtr& coef, ValuePtr c) {
    if (!c) return coef;
    if (!coef) return c;
    return makeDotTimes(coef, std::move(c));
}

}  // namespace kp::detail
