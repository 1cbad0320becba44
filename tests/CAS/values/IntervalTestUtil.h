// Building and reading intervals in the interval tests.
#pragma once

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/values/IntervalBounds.h"
#include "tests/CAS/TestValues.h"

namespace kp::testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An interval of r x c grids, bounds given column by column.  Grids fail the
// test on any read outside their shape.
inline IntervalBounds gridInterval(int r, int c, std::vector<double> lo, std::vector<double> hi) {
    return IntervalBounds{std::make_shared<Grid>(r, c, std::move(lo)), std::make_shared<Grid>(r, c, std::move(hi))};
}

inline IntervalBounds scalarInterval(double lo, double hi) { return gridInterval(1, 1, {lo}, {hi}); }

// Element (i, j) of a bound, a 1 x 1 bound standing for every element.
inline double boundAt(const ValuePtr& v, int i, int j) { return readOperand(*v, i, j); }

// Both bounds of every element, column by column.
inline std::vector<std::pair<double, double>> elements(const IntervalBounds& I) {
    const int rows = std::max(I.lower->rows, I.upper->rows);
    const int cols = std::max(I.lower->cols, I.upper->cols);
    std::vector<std::pair<double, double>> out;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) out.emplace_back(boundAt(I.lower, i, j), boundAt(I.upper, i, j));
    return out;
}

}  // namespace kp::testing
