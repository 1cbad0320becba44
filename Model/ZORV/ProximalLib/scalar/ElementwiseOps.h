// Operator objects of the element-wise proximal functions, written once for
// all of them over an array kernel.  Internal to the proximal library: only
// the .cpp files of those classes include it (each instantiates it for its
// own kernel).
//
// A kernel K provides
//     double h(double v) const                  the element function, and
//     void prox(double* x, const double* s, int n, bool perElement) const
// which replaces x_i by the proximal point of s_i * h at x_i (perElement
// tells whether the steps came from one step or from a step per element;
// only kernels whose iteration limits differ look at it), and
//     static constexpr bool kRoundCoefStep
// true when the single-precision steps are rounded to float after the
// coefficient is applied (otherwise only t * weight is rounded).  A kernel
// over several values per element (x_0..x_{n-1}, y_0..y_{n-1}, ...) says so
// with `static constexpr int kValuesPerElement`.  A kernel may add
//     void proxUniform(double* x, double s, int n) const
// for one step shared by all elements; the double-precision one-step
// operator then skips the step array when no coefficient is set.
//
// Every operator copies n, the weight, the kernel and the coefficient
// factors when it is built, and owns its scratch arrays: two operators of
// one function may run on two threads; one operator object must not be
// called from two threads at once.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Model/ZORV/ProximalLib/ProximalFunction.h"

namespace kp::detail {

// How a single-precision value is rounded.
enum class FloatValueRounding {
    kSumThenWeight,    // float(float(sum) * w): the sum rounded first
    kWeightedSum,      // float(sum * w): one rounding
    kFloatRunningSum,  // terms c_i h(x_i) added to a float sum, then * w
};

struct ElementSetup {
    int n = 0;
    double w = 1.0;
    std::vector<double> c;  // empty: every factor 1
    double coef(int i) const { return c.empty() ? 1.0 : c[static_cast<std::size_t>(i)]; }
};

template <class K>
constexpr int valuesPerElement() {
    if constexpr (requires { K::kValuesPerElement; }) return K::kValuesPerElement;
    else return 1;
}

template <class K, class T>
double weightedTermSum(const K& k, const ElementSetup& e, const T* x) {
    double sum = 0.0;
    if (e.c.empty()) {
        for (int i = 0; i < e.n; ++i) sum += k.h(static_cast<double>(x[i]));
    } else {
        for (int i = 0; i < e.n; ++i) sum += e.c[i] * k.h(static_cast<double>(x[i]));
    }
    return sum;
}

template <class K>
ValueOp makeValueOp(K k, ElementSetup e) {
    return [k = std::move(k), e = std::move(e)](const double* x) { return e.w * weightedTermSum(k, e, x); };
}

template <class K>
ValueOpF makeValueOpF(K k, ElementSetup e, FloatValueRounding mode) {
    return [k = std::move(k), e = std::move(e), mode](const float* x) -> float {
        if (mode == FloatValueRounding::kFloatRunningSum) {
            float sum = 0.0f;
            for (int i = 0; i < e.n; ++i) sum += static_cast<float>(e.coef(i) * k.h(static_cast<double>(x[i])));
            return static_cast<float>(static_cast<double>(sum) * e.w);
        }
        const double sum = weightedTermSum(k, e, x);
        if (mode == FloatValueRounding::kWeightedSum) return static_cast<float>(sum * e.w);
        return static_cast<float>(static_cast<double>(static_cast<float>(sum)) * e.w);
    };
}

// Steps s_i = t * w * c_i (one step) or t_i * w * c_i (per element), in
// double or with the single-precision roundings of the float operators.
template <class K>
void fillSteps(const ElementSetup& e, double tw, double* s) {
    for (int i = 0; i < e.n; ++i) s[i] = tw * e.coef(i);
}

template <class K>
void fillStepsF(const ElementSetup& e, float t, double* s) {
    const float tw = static_cast<float>(static_cast<double>(t) * e.w);
    for (int i = 0; i < e.n; ++i) {
        const double si = static_cast<double>(tw) * e.coef(i);
        s[i] = K::kRoundCoefStep ? static_cast<double>(static_cast<float>(si)) : si;
    }
}

template <class K, class T>
void fillBatchSteps(const ElementSetup& e, const T* t, double* s) {
    for (int i = 0; i < e.n; ++i) {
        const double si = static_cast<double>(t[i]) * e.w * e.coef(i);
        s[i] = (K::kRoundCoefStep && sizeof(T) == sizeof(float)) ? static_cast<double>(static_cast<float>(si)) : si;
    }
}

template <class K>
class ElementProx {
public:
    ElementProx(K k, ElementSetup e)
        : k_(std::move(k)), e_(std::move(e)), s_(static_cast<std::size_t>(e_.n)) {}

    void step(double t, double* x) {
        if constexpr (requires(const K& k) { k.proxUniform(x, t, 0); }) {
            if (e_.c.empty()) return k_.proxUniform(x, t * e_.w, e_.n);
        }
        fillSteps<K>(e_, t * e_.w, s_.data());
        k_.prox(x, s_.data(), e_.n, false);
    }
    void stepF(float t, float* x) {
        fillStepsF<K>(e_, t, s_.data());
        runWidened(x, false);
    }
    void batch(const double* t, double* x) {
        fillBatchSteps<K>(e_, t, s_.data());
        k_.prox(x, s_.data(), e_.n, true);
    }
    void batchF(const float* t, float* x) {
        fillBatchSteps<K>(e_, t, s_.data());
        runWidened(x, true);
    }

private:
    void runWidened(float* x, bool perElement) {
        const int m = e_.n * valuesPerElement<K>();
        v_.resize(static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i) v_[i] = static_cast<double>(x[i]);
        k_.prox(v_.data(), s_.data(), e_.n, perElement);
        for (int i = 0; i < m; ++i) x[i] = static_cast<float>(v_[i]);
    }

    K k_;
    ElementSetup e_;
    std::vector<double> s_;  // steps, per operator
    std::vector<double> v_;  // widened values of the float operators
};

template <class K>
ProxOp makeProxOp(K k, ElementSetup e) {
    return [p = ElementProx<K>(std::move(k), std::move(e))](double t, double* x) mutable { p.step(t, x); };
}
template <class K>
ProxOpF makeProxOpF(K k, ElementSetup e) {
    return [p = ElementProx<K>(std::move(k), std::move(e))](float t, float* x) mutable { p.stepF(t, x); };
}
template <class K>
BatchProxOp makeBatchProxOp(K k, ElementSetup e) {
    return [p = ElementProx<K>(std::move(k), std::move(e))](const double* t, double* x) mutable { p.batch(t, x); };
}
template <class K>
BatchProxOpF makeBatchProxOpF(K k, ElementSetup e) {
    return [p = ElementProx<K>(std::move(k), std::move(e))](const float* t, float* x) mutable { p.batchF(t, x); };
}

}  // namespace kp::detail
