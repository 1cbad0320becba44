// Function nodes over arguments whose intervals the test gives directly, and
// short checks of the intervals the function rules make of them.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CAS/AST/bounds/FunctionBoundsRules.h"
#include "matrices/Dense.h"
#include "tests/CAS/AST/NodeTreeFixture.h"

namespace ast_test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Bounds of a rows x cols grid from row-major lists.
inline kp::IntervalBounds boxOf(int rows, int cols, const std::vector<double>& lo, const std::vector<double>& hi) {
    auto l = std::make_shared<trelm::DenseMat<double>>(kp::MatrixShape(rows, cols), 0.0);
    auto h = std::make_shared<trelm::DenseMat<double>>(kp::MatrixShape(rows, cols), 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            l->set(i, j, lo[static_cast<std::size_t>(i * cols + j)]);
            h->set(i, j, hi[static_cast<std::size_t>(i * cols + j)]);
        }
    return {l, h};
}

class FunctionBoundsTree : public NodeTree {
public:
    // A variable argument of this shape whose interval is [lo, hi] (row-major).
    kp::ENode* arg(const Shape& shape, const std::vector<double>& lo, const std::vector<double>& hi) {
        const kp::MatrixShape s(shape);
        kp::ENode* n = var("x" + std::to_string(given.size()), shape);
        given.push_back(boxOf(s.rows, s.cols, lo, hi));
        return n;
    }
    // A variable argument fixed at these values.
    kp::ENode* fixed(const Shape& shape, const std::vector<double>& v) { return arg(shape, v, v); }
    // A scalar constant argument, bounded by its value.
    kp::ENode* constant(double v) {
        given.push_back(boxOf(1, 1, {v}, {v}));
        return num(v);
    }
    // A dense constant argument (row-major values), bounded by its values.
    kp::ENode* denseArg(const std::vector<double>& v, const Shape& shape) {
        const kp::MatrixShape s(shape);
        given.push_back(boxOf(s.rows, s.cols, v, v));
        return dense(v, shape);
    }
    // An argument about which nothing is known.
    kp::ENode* unknown(const Shape& shape) {
        given.push_back(kp::IntervalBounds{});
        return var("u" + std::to_string(given.size()), shape);
    }
    kp::ENode* f(int kind, const Nodes& children, std::vector<int> ints = {}, std::vector<std::string> strs = {}) {
        kp::ENode* n = fun(kind, children, std::move(ints));
        n->strArgs = std::move(strs);
        return n;
    }
    kp::IntervalBounds boundsOf(const kp::ENode* n) const {
        return kp::functionBounds(n, [this](int k) { return given.at(static_cast<std::size_t>(k)); });
    }

    // The bounds of the children, in order.
    std::vector<kp::IntervalBounds> given;
};

// Equal within a relative 1e-9; infinities only to themselves.
inline bool sameBound(double got, double want) {
    if (std::isinf(want) || std::isinf(got)) return got == want;
    return std::fabs(got - want) <= 1e-9 * (1.0 + std::fabs(want));
}

}  // namespace ast_test
