#include "Model/ZORV/ProximalLib/BasicPFunProx.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "CAS/ScalarValue.h"
#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"
#include "Model/ZORV/ProximalLib/BasicPFunRules.h"

namespace kp {

namespace {

using detail::convexRule;
using detail::negativeRule;
using detail::paramAt;
using detail::ParamReader;

// ---- what an operator captures ----

template <class T>
struct ProxState {
    int n = 0;
    std::vector<T> s;   // weight c_i a_i^2
    ValuePtr a, b;      // read at every call
    std::vector<T> cw;  // weight c_i
    bool uniformS = false;    // every s_i equal to s_0
    bool allPositive = false; // every s_i > 0: closed forms only, no guards
};

template <class T>
ProxState<T> buildState(const BasicPFun& f, ValuePtr a, ValuePtr b, const ValuePtr& c) {
    ProxState<T> st;
    const Var x = f.firstVar();
    st.n = x.view ? x.view->rows() : 0;
    st.s.resize(st.n);
    st.cw.resize(st.n);
    for (int i = 0; i < st.n; ++i) {
        const double ci = paramAt(*c, i), ai = paramAt(*a, i);
        const T cw = static_cast<T>(f.weight * ci);
        st.cw[i] = cw;
        st.s[i] = static_cast<T>(static_cast<double>(cw) * ai * ai);
    }
    st.uniformS = std::all_of(st.s.begin(), st.s.end(), [&](T v) { return v == st.s.front(); });
    st.allPositive = std::all_of(st.s.begin(), st.s.end(), [](T v) { return v > T(0); });
    st.a = std::move(a);
    st.b = std::move(b);
    return st;
}

// ---- one element ----

// v = a x - b and the way back (b + v') / a, both formed in double.
template <int K, class T>
T convexElement(double a, double b, T tau, T x0) {
    const T v = static_cast<T>(a * static_cast<double>(x0) - b);
    return static_cast<T>((b + static_cast<double>(convexRule<K, T>(v, tau))) / a);
}

template <int K, class T>
T generalElement(const ProxState<T>& st, int i, double a, double b, T t, T x0) {
    const T s = st.s[i];
    if (!(s >= T(0))) return negativeRule<K, T>(st.cw[i], static_cast<T>(a), static_cast<T>(b), t, x0);
    // A term that does not depend on u leaves the element where it is; the
    // rules would divide by a = 0 (or, for negEntr and recipr, by tau = 0).
    if (a == 0.0) return x0;
    if (s == T(0) && !isIndicatorKind(K)) return x0;
    return convexElement<K, T>(a, b, t * s, x0);
}

// ---- the operator ----

template <int K, class T>
class KindProxOp {
public:
    explicit KindProxOp(ProxState<T> st) : st_(std::move(st)) {}

    void operator()(T t, T* x) const {
        const ParamReader A(*st_.a, st_.n), B(*st_.b, st_.n);
        if (st_.allPositive) {
            if (A.isScalar && B.isScalar) return scalarParams(A.scalar, B.scalar, t, x);
            return perElementParams(A, B, t, x);
        }
        for (int i = 0; i < st_.n; ++i) x[i] = generalElement<K, T>(st_, i, A(i), B(i), t, x[i]);
    }

private:
    static constexpr int kBlock = 256;

    // Every s_i > 0, a and b per element: a block of a_i, b_i and tau_i is
    // gathered onto the stack first, so the rule runs over local arrays that
    // cannot overlap x and the compiler vectorises it.
    void perElementParams(const ParamReader& A, const ParamReader& B, T t, T* x) const {
        double ab[kBlock], bb[kBlock];
        T tau[kBlock];
        const T* s = st_.s.data();
        for (int i0 = 0; i0 < st_.n; i0 += kBlock) {
            const int m = std::min(kBlock, st_.n - i0);
            for (int k = 0; k < m; ++k) {
                ab[k] = A(i0 + k);
                bb[k] = B(i0 + k);
                tau[k] = t * s[i0 + k];
            }
            T* xb = x + i0;
            if (m == kBlock) {
                for (int k = 0; k < kBlock; ++k) xb[k] = convexElement<K, T>(ab[k], bb[k], tau[k], xb[k]);
            } else {
                for (int k = 0; k < m; ++k) xb[k] = convexElement<K, T>(ab[k], bb[k], tau[k], xb[k]);
            }
        }
    }

    // Common case: one a and one b, every s_i > 0.  With one s, a = 1 and
    // b = 0 the map is the rule itself (v = x and the way back is exact).
    void scalarParams(double a, double b, T t, T* x) const {
        const int n = st_.n;
        if (st_.uniformS && n > 0) {
            const T tau = t * st_.s[0];
            if (a == 1.0 && b == 0.0) {
                forEachBlocked(n, [&](int i) { x[i] = convexRule<K, T>(x[i], tau); });
            } else {
                forEachBlocked(n, [&](int i) { x[i] = convexElement<K, T>(a, b, tau, x[i]); });
            }
            return;
        }
        const T* s = st_.s.data();
        forEachBlocked(n, [&](int i) { x[i] = convexElement<K, T>(a, b, t * s[i], x[i]); });
    }

    // Blocks of a fixed length, which the compiler turns into vector code
    // without a scalar remainder, then the rest element by element.
    template <class F>
    static void forEachBlocked(int n, F f) {
        int i = 0;
        for (; i + kBlock <= n; i += kBlock)
            for (int k = 0; k < kBlock; ++k) f(i + k);
        for (; i < n; ++i) f(i);
    }

    ProxState<T> st_;
};

template <int K, class T>
std::function<void(T, T*)> opOfKind(ProxState<T>&& st) {
    return KindProxOp<K, T>(std::move(st));
}

template <class T, int... K>
std::function<void(T, T*)> dispatch(int kind, ProxState<T>&& st, std::integer_sequence<int, K...>) {
    std::function<void(T, T*)> op;
    ((kind == K ? (void)(op = opOfKind<K, T>(std::move(st))) : (void)0), ...);
    return op;
}

template <class T>
std::function<void(T, T*)> makeOp(const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c) {
    if (f.kind < 0 || f.kind >= kBasicKindCount || !a || !b || !c) return {};
    return dispatch<T>(f.kind, buildState<T>(f, std::move(a), std::move(b), c),
                       std::make_integer_sequence<int, kBasicKindCount>{});
}

}  // namespace

ProxOp makeBasicProxOp(const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c) {
    return makeOp<double>(f, std::move(a), std::move(b), std::move(c));
}

ProxOpF makeBasicProxOpF(const BasicPFun& f, ValuePtr a, ValuePtr b, ValuePtr c) {
    return makeOp<float>(f, std::move(a), std::move(b), std::move(c));
}

ProxOp BasicPFun::proxOp() { return makeBasicProxOp(*this, scale, offset, coef); }
ProxOpF BasicPFun::proxOpF() { return makeBasicProxOpF(*this, scale, offset, coef); }

}  // namespace kp
