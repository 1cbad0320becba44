// Building and reading intervals in the interval tests.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "CAS/IntervalBounds.h"
#include "TestValues.h"

namespace kp::testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A bound as a grid that fails the test on any read outside its shape.
inline std::shared_ptr<Grid> bound(int r, int c, std::vector<double> colMajor) {
    return std::make_shared<Grid>(r, c, std::move(colMajor));
}

// An interval of r x c grids, elements listed column by column.
inline IntervalBounds gridInterval(int r, int c, std::vector<double> lo, std::vector<double> hi) {
    return {bound(r, c, std::move(lo)), bound(r, c, std::move(hi))};
}

// A 1 x 1 interval [lo, hi].
inline IntervalBounds scalarInterval(double lo, double hi) { return gridInterval(1, 1, {lo}, {hi}); }

// Element (i, j) of a bound, read the way the tests expect it without the
// library's own read helper: a 1 x 1 bound stands for every element.
inline double elem(const ValuePtr& v, int i, int j) {
    if (v->rows == 1 && v->cols == 1) return v->at(0, 0);
    return v->at(i, j);
}

// Same value, where NaN equals NaN.
inline bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace kp::testing
