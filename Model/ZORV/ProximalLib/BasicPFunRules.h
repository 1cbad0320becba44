// What the operators of kp::BasicPFun share: the parameter reads, the
// element values h_K(v) and the closed-form proximal rules of the kinds in
// v = a u - b.  Internal to the proximal library.
//
// kindValue<K>(v) is h_K(v), the one definition behind scalarKindValue.
// convexRule<K>(v, tau) is the minimiser over v' of tau h_K(v') + (v' - v)^2 / 2
// for tau >= 0 (for the concave minNeg0, the better of its two candidates);
// negativeRule<K> the element's minimiser when its coefficient is negative.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "Model/ZORV/ProximalLib/BasicPFun.h"
#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"
#include "Model/ZORV/ProximalLib/BasicPFunNegative.h"
#include "CAS/ScalarValue.h"
#include "matrices/Dense.h"

namespace kp::detail {

// Element i of a parameter; a scalar stands for every element, and a value
// shorter than the variable (one that fails BasicPFun::isValid) is read
// periodically rather than past its end.
inline double paramAt(const Value& v, int i) { return isScalarParam(v) ? v.at(0, 0) : readOperand(v, i, 0); }

// Reads element i of a shared parameter: a scalar once per call, a column of
// numbers straight from its storage, anything else through paramAt.
struct ParamReader {
    const Value* value = nullptr;
    const double* data = nullptr;
    double scalar = 0.0;
    bool isScalar = false;

    ParamReader(const Value& v, int n) {
        const auto* col = dynamic_cast<const OneColMatrixValue*>(&v);
        if (isScalarParam(v)) {
            scalar = v.at(0, 0);
            isScalar = true;
        } else if (col && col->values.size() >= static_cast<std::size_t>(n)) {
            data = col->values.data();
        } else if (const auto* d = dynamic_cast<const trelm::Dense<double>*>(&v); d && d->cols == 1 && d->rows >= n) {
            data = d->data;
        } else {
            value = &v;
        }
    }
    double operator()(int i) const { return isScalar ? scalar : data ? data[i] : paramAt(*value, i); }
};

template <int K>
inline double kindValue(double v) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if constexpr (K == kAbsKind) return std::fabs(v);
    else if constexpr (K == kExpKind) return std::exp(v);
    else if constexpr (K == kHuberKind) return huberScalar(v);
    else if constexpr (K == kSquaredHingeKind) return squaredHingeScalar(v);
    else if constexpr (K == kIdentityKind) return v;
    else if constexpr (K == kIndBox01Kind) return v >= 0.0 && v <= 1.0 ? 0.0 : inf;
    else if constexpr (K == kIndEq0Kind) return std::fabs(v) <= 1e-6 ? 0.0 : inf;
    else if constexpr (K == kIndGe0Kind) return v >= 0.0 ? 0.0 : inf;
    else if constexpr (K == kIndLe0Kind) return v <= 0.0 ? 0.0 : inf;
    else if constexpr (K == kLogisticKind) return std::log(std::exp(v) + 1.0);
    else if constexpr (K == kMaxPos0Kind) return std::fmax(0.0, v);
    else if constexpr (K == kMinNeg0Kind) return v < 0.0 ? v : 0.0;
    else if constexpr (K == kNegEntrKind) return scalarXLogX(v);
    else if constexpr (K == kNegLogKind) return v > 0.0 ? -std::log(v) : inf;
    else if constexpr (K == kReciprKind) return reciprScalar(v);
    else if constexpr (K == kSquareKind) return v * v * 0.5;
    else return 0.0;
}

template <int K, class T>
T convexRule(T v, T tau) {
    if constexpr (K == kAbsKind) {
        // max(0, v - tau) - max(0, -v - tau), up to the sign of a zero
        // result (and a NaN v propagates), in a form that vectorises.
        return std::copysign(std::max(std::fabs(v) - tau, T(0)), v);
    } else if constexpr (K == kExpKind) {
        return v - static_cast<T>(lambertWExp(static_cast<double>(std::log(tau)) + static_cast<double>(v)));
    } else if constexpr (K == kHuberKind) {
        if (std::fabs(v) < tau + T(1))
            return static_cast<T>(static_cast<double>(v) / (static_cast<double>(tau) + 1.0));
        return v >= T(0) ? v - tau : v + tau;
    } else if constexpr (K == kSquaredHingeKind) {
        return v >= T(1) ? v : (v + T(2) * tau) / (T(2) * tau + T(1));
    } else if constexpr (K == kIdentityKind) {
        return v - tau;
    } else if constexpr (K == kIndBox01Kind) {
        return v <= T(0) ? T(0) : (v > T(1) ? T(1) : v);
    } else if constexpr (K == kIndEq0Kind) {
        return T(0);
    } else if constexpr (K == kIndGe0Kind) {
        return std::max(T(0), v);
    } else if constexpr (K == kIndLe0Kind) {
        return std::min(T(0), v);
    } else if constexpr (K == kLogisticKind) {
        return logisticProxScalar(tau, v);
    } else if constexpr (K == kMaxPos0Kind) {
        return v >= tau ? v - tau : (v < T(0) ? v : T(0));
    } else if constexpr (K == kMinNeg0Kind) {
        // Concave h: the better of its two candidates v - tau and v.
        return v <= tau / T(2) ? v - tau : v;
    } else if constexpr (K == kNegEntrKind) {
        const double arg = static_cast<double>(v) / static_cast<double>(tau) - 1.0 -
                           static_cast<double>(std::log(tau));
        return tau * static_cast<T>(lambertWExp(arg));
    } else if constexpr (K == kNegLogKind) {
        return (std::sqrt(T(4) * tau + v * v) + v) * T(0.5);
    } else if constexpr (K == kReciprKind) {
        return reciprProxCubic(tau, v);
    } else if constexpr (K == kSquareKind) {
        return v / (tau + T(1));
    } else {
        return v;  // zero
    }
}

// ---- elements whose coefficient is negative ----

// Piecewise-linear h with slopes sl (v < 0) and sr (v > 0): the best of the
// kink and the two one-sided stationary points; ties keep the earlier one.
template <class T, class H>
T candidateMinimum(T gamma, T a, T b, T t, T x0, T sl, T sr, H h) {
    const T r = T(1) / t;
    const T k = std::fabs(a) > T(1e-30) ? b / a : x0;
    T uL = x0 - gamma * a * sl / r;
    T uR = x0 - gamma * a * sr / r;
    if (a > T(0)) {
        uL = std::min(uL, k);
        uR = std::max(uR, k);
    } else {
        uL = std::max(uL, k);
        uR = std::min(uR, k);
    }
    auto F = [&](T u) { return gamma * h(a * u - b) + (r / T(2)) * (u - x0) * (u - x0); };
    T best = k, fBest = F(k);
    for (T u : {uL, uR}) {
        const T fu = F(u);
        if (fBest > fu) {
            best = u;
            fBest = fu;
        }
    }
    return best;
}

// The element's minimiser over u of gamma h(a u - b) + (u - x0)^2 / (2t) for
// gamma a^2 < 0: the candidate method for the piecewise-linear kinds, the
// global minimiser of BasicPFunNegative.h for the others; a negative
// multiple of an indicator keeps x0.
template <int K, class T>
T negativeRule(T gamma, T a, T b, T t, T x0) {
    const T rho = T(1) / t;
    if constexpr (K == kAbsKind) {
        return candidateMinimum<T>(gamma, a, b, t, x0, T(-1), T(1), [](T v) { return std::fabs(v); });
    } else if constexpr (K == kExpKind || K == kLogisticKind || K == kNegEntrKind) {
        return static_cast<T>(negativeCoefMinimiser(K, double(gamma), double(a), double(b), double(rho), double(x0)));
    } else if constexpr (K == kHuberKind) {
        return huberProxNewton(gamma, a, b, rho, x0);
    } else if constexpr (K == kSquaredHingeKind) {
        return squaredHingeProxNewton(gamma, a, b, rho, x0);
    } else if constexpr (K == kIdentityKind) {
        return candidateMinimum<T>(gamma, a, b, t, x0, T(1), T(1), [](T v) { return v; });
    } else if constexpr (K == kMaxPos0Kind) {
        return candidateMinimum<T>(gamma, a, b, t, x0, T(0), T(1), [](T v) { return std::max(T(0), v); });
    } else if constexpr (K == kMinNeg0Kind) {
        return candidateMinimum<T>(gamma, a, b, t, x0, T(1), T(0), [](T v) { return std::min(v, T(0)); });
    } else if constexpr (K == kNegLogKind) {
        return negLogProxNewton(gamma, a, b, rho, x0);
    } else if constexpr (K == kReciprKind) {
        return reciprProxNewton(gamma, a, b, rho, x0);
    } else if constexpr (K == kSquareKind) {
        return squareProxNewton(gamma, a, b, rho, x0);
    } else if constexpr (K == kZeroKind) {
        return candidateMinimum<T>(gamma, a, b, t, x0, T(0), T(0), [](T) { return T(0); });
    } else {
        return x0;  // indicators: a negative multiple of an indicator is not minimised
    }
}

}  // namespace kp::detail
