// Shared helpers of the element-wise proximal-function tests: operators in
// either precision behind one call, a brute-force one-dimensional
// minimiser, and the element formulas written out independently of the
// library's kernels.
#pragma once

#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace elemtest {

template <class T>
void applyProx(kp::BatchScalarProxFun& f, double t, std::vector<T>& x) {
    if constexpr (std::is_same_v<T, double>) f.proxOp()(t, x.data());
    else f.proxOpF()(static_cast<float>(t), x.data());
}

template <class T>
void applyBatch(kp::BatchScalarProxFun& f, const std::vector<T>& t, std::vector<T>& x) {
    if constexpr (std::is_same_v<T, double>) f.batchProxOp()(t.data(), x.data());
    else f.batchProxOpF()(t.data(), x.data());
}

template <class T>
double valueOf(kp::BatchScalarProxFun& f, const std::vector<T>& x) {
    if constexpr (std::is_same_v<T, double>) return f.valueOp()(x.data());
    else return static_cast<double>(f.valueOpF()(x.data()));
}

// Minimiser of a unimodal phi on [lo, hi] by golden sections down to the
// resolution of double.
inline double goldenMinimum(const std::function<double(double)>& phi, double lo, double hi) {
    const double r = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    double c = b - r * (b - a), d = a + r * (b - a);
    double fc = phi(c), fd = phi(d);
    for (int k = 0; k < 300 && b - a > 1e-15 * (1.0 + std::fabs(a) + std::fabs(b)); ++k) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - r * (b - a);
            fc = phi(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + r * (b - a);
            fd = phi(d);
        }
    }
    return fc <= fd ? c : d;
}

inline double sgn(double v) { return (v > 0) - (v < 0); }

// The element functions, from their definitions.
inline double bathtubH(double v, double d) { return std::max(0.0, std::abs(v) - d); }
inline double squaredBathtubH(double v, double d) { return 0.5 * std::pow(std::max(0.0, std::abs(v) - d), 2); }
inline double squaredHingeH(double v) { return std::pow(std::max(0.0, 1.0 - v), 2); }
inline double thresholderH(double v, double a, double b) { return v < 0 ? a * v : b * v; }
inline double huberH(double v, double M) { return std::abs(v) <= M ? v * v / 2 : M * std::abs(v) - M * M / 2; }
inline double powerH(double v, double p) { return std::pow(std::abs(v), p); }
inline double negativeRootH(double v, double p) { return v < 0 ? 1e30 : -std::pow(v, 1.0 / p); }

}  // namespace elemtest
