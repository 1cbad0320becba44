// One check of the four products of any matrix against a plain loop over its
// elements, in both vector precisions, for a table of (a, b, yReady) cases.
#pragma once

#include <limits>
#include <sstream>

#include "MatrixTestSupport.h"

namespace mtest {

// Whether the class takes yReady as "y holds its start value, ignore b".
struct YReadyRule {
    bool plain = false;
    bool trans = false;
};

template <class V>
void callProduct(const trelm::Matrix& m, bool trans, const V* x, V a, V b, V* y, bool ready) {
    if constexpr (std::is_same_v<V, float>) {
        if (trans) m.multiplyTransFloat(x, a, b, y, ready);
        else m.multiplyFloat(x, a, b, y, ready);
    } else {
        if (trans) m.multiplyTransDouble(x, a, b, y, ready);
        else m.multiplyDouble(x, a, b, y, ready);
    }
}

template <class V>
void checkProductsIn(const trelm::Matrix& m, YReadyRule rule, double tol, const std::string& name) {
    struct Case {
        double a, b;
        bool ready;
        bool nanY;  // y starts as NaN: only a b of 0 without yReady may clear it
    };
    const Case cases[] = {{1, 0, false, true}, {2.5, 1, false, false}, {-1.5, 0.5, false, false},
                          {0, 2, false, false}, {1.5, 0.75, true, false}, {1, 0, true, false}};
    const Ref A = refOf(m);
    for (bool trans : {false, true}) {
        const int inLen = trans ? m.rows : m.cols;
        const int outLen = trans ? m.cols : m.rows;
        const std::vector<double> x = randomVector(inLen, 11);
        const std::vector<double> y0 = randomVector(outLen, 12);
        for (const Case& c : cases) {
            std::vector<V> xv = cast<V>(x);
            std::vector<V> yv = c.nanY ? std::vector<V>(outLen, std::numeric_limits<V>::quiet_NaN()) : cast<V>(y0);
            callProduct<V>(m, trans, xv.data(), V(c.a), V(c.b), yv.data(), c.ready);
            const bool honoured = c.ready && (trans ? rule.trans : rule.plain);
            const std::vector<double> want = refProduct(A, trans, x, c.a, honoured ? 1.0 : c.b, y0);
            std::ostringstream what;
            what << name << (trans ? " trans" : " plain") << (sizeof(V) == 4 ? " float" : " double") << " a=" << c.a
                 << " b=" << c.b << " ready=" << c.ready;
            expectVecNear(yv, want, tol, what.str());
        }
    }
}

inline void checkProducts(const trelm::Matrix& m, YReadyRule rule, const std::string& name) {
    checkProductsIn<float>(m, rule, 2e-5, name);
    checkProductsIn<double>(m, rule, 1e-12, name);
}

}  // namespace mtest
