// Shared by the objective-conversion tests: a node fixture with random
// variable values (ast_test::FormTree), a raw model and an accumulator, and
// the value of a conversion result at the fixture's point, read through
// the functions' own value operators.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CAS/AST/ENodeConverter.h"
#include "Interface/LinearQuadPieces.h"
#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/ProximalFunction.h"
#include "Model/ZORV/ProximalLib/QuadPFun.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "tests/CAS/AST/FormTreeFixture.h"

namespace conv_test {

using kp::lintest::Values;

// The variables' elements stacked in list order, each column-major through
// its own view: the point a function's operators take.
inline std::vector<double> stackedPoint(const std::vector<kp::Var>& vars, const Values& point) {
    std::vector<double> x;
    for (const kp::Var& v : vars) {
        const kp::lintest::Mat m = kp::lintest::ofVar(v, point);
        x.insert(x.end(), m.a.begin(), m.a.end());
    }
    return x;
}

inline double functionValue(kp::ProximalFunction& f, const Values& point) {
    const std::vector<double> x = stackedPoint(f.vars, point);
    return f.valueOp()(x.data());
}

// The functions' values plus the constant.
inline double resultValue(const kp::ConversionResult& r, const Values& point) {
    double s = r.constant;
    for (const auto& f : r.functions) {
        EXPECT_TRUE(f) << "a null function in the result";
        if (f) s += functionValue(*f, point);
    }
    return s;
}

// The sum of all elements of a reference value.
inline double elementSum(const ast_test::Nd& v) {
    double s = 0.0;
    for (double e : v.a) s += e;
    return s;
}

// sum_k a[k] b[k] of a row and a column of equal length, or of a one-element
// side with every element of the other.
inline double innerProduct(const ast_test::Nd& a, const ast_test::Nd& b) {
    double s = 0.0;
    const std::size_t n = std::max(a.a.size(), b.a.size());
    for (std::size_t k = 0; k < n; ++k) s += a.a[a.a.size() == 1 ? 0 : k] * b.a[b.a.size() == 1 ? 0 : k];
    return s;
}

inline const kp::BasicPFun* asBasic(const kp::ConversionResult& r, std::size_t k) {
    return k < r.functions.size() ? dynamic_cast<const kp::BasicPFun*>(r.functions[k].get()) : nullptr;
}
inline const kp::QuadPFun* asQuad(const kp::ConversionResult& r, std::size_t k) {
    return k < r.functions.size() ? dynamic_cast<const kp::QuadPFun*>(r.functions[k].get()) : nullptr;
}

// A node tree with random values, plus what a conversion writes into.
class ConversionTree : public ast_test::FormTree {
  protected:
    kp::RawModel raw;
    kp::ProductAccumulator acc;
    int nextVarId = 1000;

    // The accumulator's value at the point: its products and linear part.
    double accumulatorValue(double scale = 1.0) {
        double s = kp::lintest::evalForm(acc.linear, point).a.at(0);
        for (const kp::LinearProduct& p : acc.products) {
            const kp::lintest::Mat f = kp::lintest::evalForm(p.left, point);
            const kp::lintest::Mat g = kp::lintest::evalForm(p.right, point);
            const kp::lintest::Mat h = kp::lintest::evalForm(p.linear, point);
            double fg = 0.0;
            const std::size_t n = std::max(f.a.size(), g.a.size());
            for (std::size_t k = 0; k < n; ++k) fg += f.a[f.a.size() == 1 ? 0 : k] * g.a[g.a.size() == 1 ? 0 : k];
            s += p.factor * (fg + h.a.at(0));
        }
        return scale * s;
    }
};

}  // namespace conv_test
