// Reference evaluation of terms, forms and coefficient tables for the
// linear-form tests: plain loops over element reads, independent of the
// code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "CAS/Linear.h"
#include "CAS/linear/LinearCoefTable.h"
#include "matrices/Dense.h"

namespace kp::lintest {

// Element values of every storage block, by block key.
using Values = std::map<valueKey, std::vector<double>>;

// A small column-major matrix; reads of a 1 x 1 matrix or along a dimension
// of 1 broadcast.
struct Mat {
    int rows = 1, cols = 1;
    std::vector<double> a{0.0};
    double operator()(int i, int j) const {
        return a[static_cast<std::size_t>((rows == 1 ? 0 : i) + (cols == 1 ? 0 : j) * rows)];
    }
};

inline Mat zeros(int r, int c) { return Mat{r, c, std::vector<double>(static_cast<std::size_t>(r * c), 0.0)}; }

inline Mat ofValue(const Value& v) {
    Mat m = zeros(v.rows, v.cols);
    for (int j = 0; j < v.cols; ++j)
        for (int i = 0; i < v.rows; ++i) m.a[static_cast<std::size_t>(i + j * v.rows)] = v.at(i, j);
    return m;
}

// Element (i, j) of x read through its own element views.
inline Mat ofVar(const Var& x, const Values& values) {
    const std::vector<double>& vals = values.at(x.memory().key);
    Mat m = zeros(x.rows(), x.cols());
    for (int j = 0; j < x.cols(); ++j)
        for (int i = 0; i < x.rows(); ++i)
            m.a[static_cast<std::size_t>(i + j * x.rows())] = vals.at(x.getAt(i, j).firstIndex());
    return m;
}

inline Mat combine(const Mat& p, int op, const Mat& q) {
    const bool pScalar = p.rows == 1 && p.cols == 1, qScalar = q.rows == 1 && q.cols == 1;
    if (op == kTermMatrixProduct && !pScalar && !qScalar) {
        Mat r = zeros(p.rows, q.cols);
        for (int j = 0; j < q.cols; ++j)
            for (int i = 0; i < p.rows; ++i)
                for (int k = 0; k < p.cols; ++k) r.a[static_cast<std::size_t>(i + j * p.rows)] += p(i, k) * q(k, j);
        return r;
    }
    Mat r = zeros(std::max(p.rows, q.rows), std::max(p.cols, q.cols));
    double sum = 0.0;
    for (int j = 0; j < r.cols; ++j)
        for (int i = 0; i < r.rows; ++i) {
            r.a[static_cast<std::size_t>(i + j * r.rows)] = p(i, j) * q(i, j);
            sum += p(i, j) * q(i, j);
        }
    if (op == kTermInnerProduct) return Mat{1, 1, {sum}};
    return r;
}

inline Mat evalTerm(const LinTerm& t, const Values& values) {
    Mat r;
    if (!t.hasVar()) {
        r = t.left ? ofValue(*t.left) : Mat{1, 1, {1.0}};
    } else {
        r = ofVar(t.var, values);
        if (t.left) r = combine(ofValue(*t.left), t.leftOp, r);
        if (t.right) r = combine(r, t.rightOp, ofValue(*t.right));
    }
    for (double& e : r.a) e *= t.coef;
    return r;
}

// The form's value: every term (a 1 x 1 term broadcast) plus the constant.
inline Mat evalForm(const Linear& f, const Values& values) {
    Mat r = zeros(f.rows(), f.cols());
    for (double& e : r.a) e = f.constant;
    for (const LinTerm& t : f.terms) {
        const Mat v = evalTerm(t, values);
        for (int j = 0; j < r.cols; ++j)
            for (int i = 0; i < r.rows; ++i) r.a[static_cast<std::size_t>(i + j * r.rows)] += v(i, j);
    }
    return r;
}

// The table's value: sum of value * element (1 for the constant block).
inline Mat evalTable(const LinearCoefTable& t, const Values& values) {
    Mat r = zeros(t.rows, t.cols);
    for (const LinearCoefEntry& e : t.entries) {
        const double x = sameKey(e.memory.key, 0) ? 1.0 : values.at(e.memory.key).at(static_cast<std::size_t>(e.index));
        r.a[static_cast<std::size_t>(e.row + e.col * t.rows)] += e.value * x;
    }
    return r;
}

inline void expectSameMat(const Mat& got, const Mat& want, const std::string& what, double tol = 1e-10) {
    ASSERT_EQ(got.rows, want.rows) << what;
    ASSERT_EQ(got.cols, want.cols) << what;
    for (std::size_t k = 0; k < want.a.size(); ++k) EXPECT_NEAR(got.a[k], want.a[k], tol) << what << " at " << k;
}

// The same form: the same terms in the same order (coefficient, variable
// view, operations, and operands of the same class holding the same
// elements, a NaN matching a NaN) and the same constant.
inline void expectSameForm(const Linear& got, const Linear& want) {
    ASSERT_EQ(got.terms.size(), want.terms.size());
    EXPECT_EQ(got.constant, want.constant);
    for (std::size_t k = 0; k < got.terms.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "term " << k);
        const LinTerm &t = got.terms[k], &u = want.terms[k];
        EXPECT_EQ(t.coef, u.coef);
        ASSERT_EQ(t.hasVar(), u.hasVar());
        if (t.hasVar()) { EXPECT_TRUE(t.var == u.var); }
        EXPECT_EQ(t.leftOp, u.leftOp);
        EXPECT_EQ(t.rightOp, u.rightOp);
        for (const auto& [a, b] : {std::pair{t.left, u.left}, std::pair{t.right, u.right}}) {
            ASSERT_EQ(!a, !b);
            if (!a) continue;
            EXPECT_EQ(typeid(*a), typeid(*b));
            ASSERT_EQ(a->rows, b->rows);
            ASSERT_EQ(a->cols, b->cols);
            for (int i = 0; i < a->rows; ++i)
                for (int j = 0; j < a->cols; ++j) {
                    const double p = a->at(i, j), q = b->at(i, j);
                    EXPECT_TRUE(p == q || (std::isnan(p) && std::isnan(q))) << i << "," << j << ": " << p << " " << q;
                }
        }
    }
}

inline std::vector<double> randomValues(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> d(-2, 2);
    std::vector<double> v(n);
    for (double& e : v) e = d(g);
    return v;
}

inline ValuePtr dense(int r, int c, unsigned seed) {
    return std::make_shared<trelm::DenseMat<double>>(r, c, randomValues(static_cast<std::size_t>(r * c), seed));
}

inline ValuePtr denseOf(int r, int c, std::vector<double> colMajor) {
    return std::make_shared<trelm::DenseMat<double>>(r, c, std::move(colMajor));
}

// Fixture of the form tests: a storage block x with random element values
// (more blocks join through addBlock) and a builder of forms from terms.
class FormFixture : public ::testing::Test {
protected:
    FormFixture(int xSize, unsigned seed)
        : xm("x", xSize), values{{xm.key, randomValues(static_cast<std::size_t>(xSize), seed)}} {}

    void addBlock(const Memory& m, int size, unsigned seed) {
        values[m.key] = randomValues(static_cast<std::size_t>(size), seed);
    }
    static Linear of(std::vector<LinTerm> ts, double c = 0.0) {
        Linear f(std::move(ts));
        f.constant = c;
        return f;
    }

    Memory xm;
    Values values;
};

inline std::string dumpText(const DumpAble& d) {
    std::ostringstream os;
    d.dump(os, nullptr);
    return os.str();
}

}  // namespace kp::lintest
