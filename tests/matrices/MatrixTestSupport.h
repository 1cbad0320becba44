// Test helpers shared by the matrix tests: a plain column-major reference of
// a matrix's elements and reference products computed by plain loops.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "matrices/Matrix.h"
#include "runtime/Exception.h"

namespace mtest {

// Column-major elements of a matrix, read through at().
struct Ref {
    int rows = 0;
    int cols = 0;
    std::vector<double> a;
    double operator()(int i, int j) const { return a[i + static_cast<std::size_t>(j) * rows]; }
};

inline Ref refOf(const trelm::Matrix& m) {
    Ref r{m.rows, m.cols, std::vector<double>(static_cast<std::size_t>(m.rows) * m.cols)};
    for (int j = 0; j < m.cols; ++j)
        for (int i = 0; i < m.rows; ++i) r.a[i + static_cast<std::size_t>(j) * m.rows] = m.at(i, j);
    return r;
}

// A reference from the (row, col, value) lists, repeated positions added.
inline Ref refOfTriplets(int rows, int cols, const std::vector<int>& r, const std::vector<int>& c,
                         const std::vector<double>& v) {
    Ref out{rows, cols, std::vector<double>(static_cast<std::size_t>(rows) * cols, 0.0)};
    for (std::size_t k = 0; k < r.size(); ++k) out.a[r[k] + static_cast<std::size_t>(c[k]) * rows] += v[k];
    return out;
}

// y := a * op(A) x + b * y by a plain loop in double (b == 0 ignores y).
inline std::vector<double> refProduct(const Ref& A, bool trans, const std::vector<double>& x, double a,
                                      double b, const std::vector<double>& y) {
    const int n = trans ? A.cols : A.rows;
    std::vector<double> out(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        double s = 0.0;
        const int inner = trans ? A.rows : A.cols;
        for (int l = 0; l < inner; ++l) s += (trans ? A(l, k) : A(k, l)) * x[l];
        out[k] = a * s + (b == 0 ? 0.0 : b * y[k]);
    }
    return out;
}

// A^T A (trans) or A A^T by a plain loop.
inline Ref refGram(const Ref& A, bool atA) {
    const int n = atA ? A.cols : A.rows;
    Ref g{n, n, std::vector<double>(static_cast<std::size_t>(n) * n, 0.0)};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            const int inner = atA ? A.rows : A.cols;
            for (int l = 0; l < inner; ++l) s += atA ? A(l, i) * A(l, j) : A(i, l) * A(j, l);
            g.a[i + static_cast<std::size_t>(j) * n] = s;
        }
    return g;
}

// The triangle of a tag applied to a reference (outside elements set to 0).
inline Ref triangleOf(Ref r, int tag) {
    for (int j = 0; j < r.cols; ++j)
        for (int i = 0; i < r.rows; ++i) {
            const bool out = (trelm::isLowerTag(tag) && i < j) || (trelm::isUpperTag(tag) && i > j);
            if (out) r.a[i + static_cast<std::size_t>(j) * r.rows] = 0.0;
        }
    return r;
}

inline void expectNear(const Ref& got, const Ref& want, double tol, const std::string& what) {
    ASSERT_EQ(got.rows, want.rows) << what;
    ASSERT_EQ(got.cols, want.cols) << what;
    for (std::size_t k = 0; k < want.a.size(); ++k)
        EXPECT_NEAR(got.a[k], want.a[k], tol * (1 + std::fabs(want.a[k]))) << what << " at " << k;
}

template <class V>
void expectVecNear(const std::vector<V>& got, const std::vector<double>& want, double tol,
                   const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(static_cast<double>(got[k]), want[k], tol * (1 + std::fabs(want[k]))) << what << " at " << k;
}

// Random sparse (row, col, value) lists: about density * rows * cols
// positions, values in [-2, 2] avoiding 0.
struct Triplets {
    std::vector<int> r, c;
    std::vector<double> v;
};

inline Triplets randomTriplets(int rows, int cols, double density, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Triplets t;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            if (u(gen) < density) {
                t.r.push_back(i);
                t.c.push_back(j);
                const double x = u(gen) * 4 - 2;
                t.v.push_back(x == 0 ? 0.5 : x);
            }
    return t;
}

inline std::vector<double> randomVector(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& e : x) e = u(gen);
    return x;
}

// Expects the call to raise kp::DimConsistentException at `location`.
template <class F>
void expectDimRaise(F&& f, const std::string& location) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << location;
    } catch (const kp::DimConsistentException& e) {
        EXPECT_EQ(e.location(), location);
    }
}

template <class V>
std::vector<V> cast(const std::vector<double>& x) {
    return std::vector<V>(x.begin(), x.end());
}

}  // namespace mtest
