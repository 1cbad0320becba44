#include "Model/ZORV/ProximalLib/BasicPFunValueOps.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"

namespace kp {

namespace {

using detail::convexRule;
using detail::kindValue;
using detail::negativeRule;
using detail::paramAt;
using detail::ParamReader;

int elementCount(const BasicPFun& f) {
    const Var x = f.firstVar();
    return x.view ? x.view->rows() : 0;
}

// Calls make<K>() for the kind K of the function; an empty callable for a
// code outside 0..16.
template <class Op, class Make, int... K>
Op byKind(int kind, Make&& make, std::integer_sequence<int, K...>) {
    Op op;
    ((kind == K ? (void)(op = make.template operator()<K>()) : (void)0), ...);
    return op;
}

template <class Op, class Make>
Op byKind(int kind, Make&& make) {
    return byKind<Op>(kind, std::forward<Make>(make), std::make_integer_sequence<int, kBasicKindCount>{});
}

// ---- value: per-kind form ----

struct KindValueState {
    int n = 0;
    ValuePtr a, b, c;
    double w = 1.0;
};

// weight * sum_i c_i h(a_i x_i - b_i), each term in double; the running
// total is kept in T (a float total is rounded after every addition).
template <int K, class T>
class KindValueOp {
public:
    explicit KindValueOp(KindValueState st) : st_(std::move(st)) {}

    T operator()(const T* x) const {
        const ParamReader A(*st_.a, st_.n), B(*st_.b, st_.n), C(*st_.c, st_.n);
        if (A.data && B.data && C.data) return columns(A.data, B.data, C.data, x);
        T total = 0;
        for (int i = 0; i < st_.n; ++i) {
            const double v = A(i) * static_cast<double>(x[i]) - B(i);
            total = static_cast<T>(static_cast<double>(total) + C(i) * kindValue<K>(v));
        }
        return static_cast<T>(static_cast<double>(total) * st_.w);
    }

private:
    // The same sum when a, b and c are columns of numbers, without the
    // per-element choice of how to read them.
    T columns(const double* a, const double* b, const double* c, const T* x) const {
        T total = 0;
        for (int i = 0; i < st_.n; ++i)
            total = static_cast<T>(static_cast<double>(total) + c[i] * kindValue<K>(a[i] * static_cast<double>(x[i]) - b[i]));
        return static_cast<T>(static_cast<double>(total) * st_.w);
    }

    KindValueState st_;
};

template <class T>
std::function<T(const T*)> kindValueOp(double w, const BasicPFun& f, ValuePtr a, ValuePtr b) {
    KindValueState st{elementCount(f), std::move(a), std::move(b), f.coef, w};
    return byKind<std::function<T(const T*)>>(f.kind, [&]<int K>() { return KindValueOp<K, T>(std::move(st)); });
}

// ---- value: affine and zero forms ----

// weight * sum_i k_i x_i with k_i = c_i a_i; the weight is read from the
// function at every call.
template <class T>
class AffineValueOp {
public:
    AffineValueOp(std::shared_ptr<const std::vector<double>> k, const BasicPFun* f) : k_(std::move(k)), f_(f) {}

    T operator()(const T* x) const {
        double sum = 0.0;
        const std::size_t n = k_->size();
        for (std::size_t i = 0; i < n; ++i) sum += (*k_)[i] * static_cast<double>(x[i]);
        return static_cast<T>(f_->weight * sum);
    }

private:
    std::shared_ptr<const std::vector<double>> k_;
    const BasicPFun* f_;
};

bool takesKindForm(const BasicPFun& f) {
    return !f.coef->isZero() && !f.isStructurallyZero() && !f.scale->isZero() && f.kind != kZeroKind &&
           f.kind != kIdentityKind;
}

template <class T>
std::function<T(const T*)> valueOpOf(BasicPFun& f) {
    if (!f.coef) return [](const T*) { return T(0); };
    // Without a (or b) the function is read with a x (or b) equal to 0.
    if (!f.scale) return kindValueOp<T>(f.weight, f, makeScalarValue(0.0), f.offset ? f.offset : makeScalarValue(0.0));
    if (!f.offset) return kindValueOp<T>(f.weight, f, f.scale, makeScalarValue(0.0));
    if (f.isZero()) return [](const T*) { return T(0); };
    if (takesKindForm(f)) return kindValueOp<T>(f.weight, f, f.scale, f.offset);
    auto k = std::make_shared<const std::vector<double>>(f.elementCoefficients());
    return AffineValueOp<T>(std::move(k), &f);
}

// ---- per-element steps ----

template <class T>
struct BatchState {
    int n = 0;
    std::vector<T> s;  // c_i a_i^2
    ValuePtr a, b;
    double w = 1.0;
};

template <int K, class T>
class KindBatchProxOp {
public:
    explicit KindBatchProxOp(BatchState<T> st) : st_(std::move(st)) {}

    void operator()(const T* t, T* x) const {
        const ParamReader A(*st_.a, st_.n), B(*st_.b, st_.n);
        for (int i = 0; i < st_.n; ++i) {
            const T s = st_.s[static_cast<std::size_t>(i)];
            // No step, or a term that does not depend on the element
            // (a = 0 or c = 0): the element keeps its value.
            if (!(t[i] > T(0)) || s == T(0) || std::isnan(s)) continue;
            const T tau = static_cast<T>(static_cast<double>(s) * st_.w * static_cast<double>(t[i]));
            const double a = A(i), b = B(i);
            if (tau < T(0)) {
                // A negative coefficient: the element problem need not be
                // convex, and takes its own minimiser.
                const T gamma = static_cast<T>(static_cast<double>(s) * st_.w / (a * a));
                x[i] = negativeRule<K, T>(gamma, static_cast<T>(a), static_cast<T>(b), t[i], x[i]);
                continue;
            }
            if (!(tau > T(0))) continue;
            const T v = static_cast<T>(a * static_cast<double>(x[i]) - b);
            x[i] = static_cast<T>((static_cast<double>(convexRule<K, T>(v, tau)) + b) / a);
        }
    }

private:
    BatchState<T> st_;
};

template <class T>
std::function<void(const T*, T*)> batchOpOf(double w, const BasicPFun& f, ValuePtr a, ValuePtr b,
                                             const ValuePtr& c) {
    if (!a || !b || !c) return {};
    BatchState<T> st;
    st.n = elementCount(f);
    st.s.resize(static_cast<std::size_t>(st.n));
    for (int i = 0; i < st.n; ++i) {
        const double ai = paramAt(*a, i);
        st.s[static_cast<std::size_t>(i)] = static_cast<T>(paramAt(*c, i) * ai * ai);
    }
    st.a = std::move(a);
    st.b = std::move(b);
    st.w = w;
    return byKind<std::function<void(const T*, T*)>>(f.kind,
                                                     [&]<int K>() { return KindBatchProxOp<K, T>(std::move(st)); });
}

// ---- subgradients ----

template <class T>
T clampTo(T q, T lo, T hi) {
    return std::min(hi, std::max(lo, q));
}

// The subgradient g of h at v nearest to q = y / k, times k.  Where h has
// one derivative g is it; at a kink (and for an indicator on or outside its
// set) g is q clamped to the one-sided interval, which makes k g the point of
// k times that interval nearest to y for either sign of k.
template <int K, class T>
T kindSubgradient(T k, T q, T v) {
    if constexpr (K == kAbsKind) return k * (v < T(0) ? T(-1) : v > T(0) ? T(1) : clampTo(q, T(-1), T(1)));
    else if constexpr (K == kExpKind) return k * std::exp(v);
    else if constexpr (K == kHuberKind) return k * clampTo(v, T(-1), T(1));
    else if constexpr (K == kSquaredHingeKind) return k * (T(-2) * std::max(T(1) - v, T(0)));
    else if constexpr (K == kIdentityKind) return k;
    else if constexpr (K == kIndBox01Kind) return k * (v <= T(0) ? std::min(T(0), q) : v >= T(1) ? std::max(T(0), q) : T(0));
    else if constexpr (K == kIndEq0Kind) return k * q;
    else if constexpr (K == kIndGe0Kind) return k * (v <= T(0) ? std::min(T(0), q) : T(0));
    else if constexpr (K == kIndLe0Kind) return k * (v >= T(0) ? std::max(T(0), q) : T(0));
    else if constexpr (K == kLogisticKind) return k * (std::exp(v) / (std::exp(v) + T(1)));
    else if constexpr (K == kMaxPos0Kind) return k * (v < T(0) ? T(0) : v > T(0) ? T(1) : clampTo(q, T(0), T(1)));
    else if constexpr (K == kMinNeg0Kind) return k * (v < T(0) ? T(1) : v > T(0) ? T(0) : clampTo(q, T(0), T(1)));
    else if constexpr (K == kNegEntrKind) return k * (std::log(v) + T(1));
    else if constexpr (K == kNegLogKind) return k * (T(-1) / v);
    else if constexpr (K == kReciprKind) return k * (T(-1) / (v * v));
    else if constexpr (K == kSquareKind) return k * v;
    else return k * T(0);
}

template <class T>
std::function<T(T, T)> subgradOpOf(const BasicPFun& f) {
    if (!f.scale || !f.offset || !f.coef) return {};
    const T a = static_cast<T>(paramAt(*f.scale, 0));
    const T b = static_cast<T>(paramAt(*f.offset, 0));
    const T c = static_cast<T>(f.weight * paramAt(*f.coef, 0));
    if (a == T(0) || c == T(0)) return [](T, T) { return T(0); };
    const T k = a * c;
    return byKind<std::function<T(T, T)>>(f.kind, [&]<int K>() {
        return [a, b, k](T y, T x) { return kindSubgradient<K, T>(k, (T(1) / k) * y, a * x - b); };
    });
}

}  // namespace

// ---- factories ----

ValueOp makeBasicValueOp(double weight, const BasicPFun& f) {
    if (!f.scale || !f.offset || !f.coef) return {};
    return kindValueOp<double>(weight, f, f.scale, f.offset);
}

ValueOpF makeBasicValueOpF(double weight, const BasicPFun& f) {
    if (!f.scale || !f.offset || !f.coef) return {};
    return kindValueOp<float>(weight, f, f.scale, f.offset);
}

BatchProxOp makeBasicBatchProxOp(double weight, const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c) {
    return batchOpOf<double>(weight, f, std::move(a), std::move(b), c);
}

BatchProxOpF makeBasicBatchProxOpF(double weight, const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c) {
    return batchOpOf<float>(weight, f, std::move(a), std::move(b), c);
}

SubgradOp makeBasicSubgradOp(const BasicPFun& f) { return subgradOpOf<double>(f); }
SubgradOpF makeBasicSubgradOpF(const BasicPFun& f) { return subgradOpOf<float>(f); }

// ---- the slots ----

ValueOp BasicPFun::valueOp() { return valueOpOf<double>(*this); }
ValueOpF BasicPFun::valueOpF() { return valueOpOf<float>(*this); }

BatchProxOp BasicPFun::batchProxOp() { return makeBasicBatchProxOp(weight, *this, scale, offset, coef); }
BatchProxOpF BasicPFun::batchProxOpF() { return makeBasicBatchProxOpF(weight, *this, scale, offset, coef); }

SubgradOp BasicPFun::subgradOp() const { return makeBasicSubgradOp(*this); }
SubgradOpF BasicPFun::subgradOpF() const { return makeBasicSubgradOpF(*this); }

std::function<double(double)> BasicPFun::scalarValueOp() {
    return [op = valueOp()](double x) { return op(&x); };
}

std::function<float(float)> BasicPFun::scalarValueOpF() {
    return [op = valueOpF()](float x) { return op(&x); };
}

std::function<double(double, double)> BasicPFun::scalarProxOp() {
    return [op = proxOp()](double t, double x) {
        op(t, &x);
        return x;
    };
}

std::function<float(float, float)> BasicPFun::scalarProxOpF() {
    return [op = proxOpF()](float t, float x) {
        op(t, &x);
        return x;
    };
}

}  // namespace kp
