// More helpers for the interval tests, beside those of IntervalTestUtil.h.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "IntervalTestUtil.h"

namespace kp::testing {

// A bound as a grid that fails the test on any read outside its shape.
inline std::shared_ptr<Grid> bound(int r, int c, std::vector<double> colMajor) {
    return std::make_shared<Grid>(r, c, std::move(colMajor));
}

// Element (i, j) of a bound, read the way the tests expect it without the
// library's own read helper: a 1 x 1 bound stands for every element.
inline double elem(const ValuePtr& v, int i, int j) {
    if (v->rows == 1 && v->cols == 1) return v->at(0, 0);
    return v->at(i, j);
}

// Same value, where NaN equals NaN.
inline bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace kp::testing
