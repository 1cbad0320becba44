// Interval bounds of function nodes: the dispatch, the element-wise kinds
// and the simple reductions.  The kinds that look at a whole argument are in
// FunctionBoundsNorms.cpp, the total variations and 2-D convolutions in
// FunctionBoundsConv.cpp.
#include "CAS/AST/bounds/ENodeBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "CAS/AST/ASTProblem.h"
#include "CAS/AST/bounds/FunctionBoundsRules.h"
#include "CAS/AST/nodes/ENodePredicates.h"
#include "CAS/values/IntervalArith.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Smallest and largest |x| over [lo, hi].
double minAbsOf(double lo, double hi) { return (lo <= 0 && hi >= 0) ? 0.0 : std::min(std::fabs(lo), std::fabs(hi)); }
double maxAbsOf(double lo, double hi) { return std::max(std::fabs(lo), std::fabs(hi)); }

// The element-wise pattern: rule(lo, hi, L, U) sees one element with L and
// U preset to -inf and +inf, and returns false when the element has no
// admissible value, which makes the whole result empty.
template <class Rule>
IntervalBounds elementwise(const IntervalBounds& X, Rule&& rule) {
    const MatrixShape s = intervalShape(X);
    if (isEmptyInterval(X)) return emptyInterval(s);
    IntervalBounds R = unboundedInterval(s);
    for (int c = 0; c < s.cols; ++c)
        for (int r = 0; r < s.rows; ++r) {
            double L = -kInf, U = kInf;
            if (!rule(lowerAt(X, r, c), upperAt(X, r, c), L, U)) return emptyInterval(s);
            setLowerAt(R, r, c, L);
            setUpperAt(R, r, c, U);
        }
    return R;
}

bool absRule(double lo, double hi, double& L, double& U) {
    L = minAbsOf(lo, hi);
    U = maxAbsOf(lo, hi);
    return true;
}

bool expRule(double lo, double hi, double& L, double& U) {
    L = std::exp(lo);
    U = std::exp(hi);
    return true;
}

bool squareRule(double lo, double hi, double& L, double& U) {
    if (lo >= 0) {
        L = lo * lo, U = hi * hi;
    } else if (hi <= 0) {
        L = hi * hi, U = lo * lo;
    } else {
        L = 0, U = std::max(lo * lo, hi * hi);
    }
    return true;
}

// The solver reads x^p as |x|^p; an odd integer p over negative values may
// also mean the signed power, so both readings are enclosed there.  The
// signed power of a non-integer p is not defined below 0.
struct PowerRule {
    double p;
    bool evenInteger() const {
        if (!(std::fabs(p) < 2147483647.0)) return false;
        const auto k = static_cast<std::int32_t>(p);
        return static_cast<double>(k) == p && k % 2 == 0;
    }
    bool oddInteger() const { return std::fabs(p) < 2147483647.0 && std::trunc(p) == p && !evenInteger(); }
    bool operator()(double lo, double hi, double& L, double& U) const {
        const double m = std::pow(minAbsOf(lo, hi), p), M = std::pow(maxAbsOf(lo, hi), p);
        L = std::min(m, M), U = std::max(m, M);  // |x|^p, rising or falling in |x|
        if (lo >= 0 || evenInteger() || !oddInteger()) return true;
        if (p > 0) {
            L = std::pow(lo, p);  // the signed power reaches lo^p < 0
        } else {
            L = -kInf, U = kInf;
        }
        return true;
    }
};

// Roots are taken of the non-negative part of the argument: below 0 there is
// no value, so only an argument entirely below 0 is empty.
struct NegRootRule {
    double q;
    bool operator()(double lo, double hi, double& L, double& U) const {
        if (hi < 0) return false;
        // Falling in x for q > 0, rising for q < 0: take the ends in order.
        const double a = -std::pow(std::max(lo, 0.0), 1.0 / q), b = -std::pow(hi, 1.0 / q);
        L = std::min(a, b);
        U = std::max(a, b);
        return true;
    }
};

bool sqrtRule(double lo, double hi, double& L, double& U) {
    if (hi < 0) return false;
    L = std::sqrt(std::max(lo, 0.0));
    U = std::sqrt(hi);
    return true;
}

struct HuberRule {
    double M;
    double f(double x) const { return std::fabs(x) <= M ? 0.5 * x * x : M * std::fabs(x) - 0.5 * M * M; }
    bool operator()(double lo, double hi, double& L, double& U) const {
        const double a = f(lo), b = f(hi);
        L = lo * hi > 0 ? std::min(a, b) : 0.0;
        U = std::max(a, b);
        return true;
    }
};

bool squaredHingeRule(double lo, double hi, double& L, double& U) {
    if (lo >= 1) {
        L = U = 0;
        return true;
    }
    U = (1 - lo) * (1 - lo);
    L = hi <= 1 ? (1 - hi) * (1 - hi) : 0.0;
    return true;
}

bool logRule(double lo, double hi, double& L, double& U) {
    if (hi <= 0) return false;
    if (lo > 0) L = std::log(lo);
    U = std::log(hi);
    return true;
}

bool negLogRule(double lo, double hi, double& L, double& U) {
    if (hi <= 0) return false;
    if (lo > 0) {
        L = -std::log(hi);
        U = -std::log(lo);
    }
    return true;
}

// log(e^x + c), written so that a large x does not overflow.
double logExpPlus(double x, double c) { return x > 0 ? x + std::log1p(c * std::exp(-x)) : std::log(std::exp(x) + c); }

struct LogisticRule {
    double c;
    bool operator()(double lo, double hi, double& L, double& U) const {
        L = logExpPlus(lo, c);
        U = logExpPlus(hi, c);
        return true;
    }
};

double xLogX(double x) { return x > 0 ? x * std::log(x) : 0.0; }

bool negEntropyRule(double lo, double hi, double& L, double& U) {
    if (hi < 0) return false;
    U = std::max(xLogX(lo), xLogX(hi));
    if (lo < 0) return true;
    const double turn = 1.0 / std::exp(1.0);
    L = (lo <= turn && turn <= hi) ? -turn : std::min(xLogX(lo), xLogX(hi));
    return true;
}

// max(0, |x| - d) for d in [dLo, dHi], optionally squared and halved.
struct BathtubRule {
    double dLo, dHi;
    bool squared;
    double shape(double v) const { return squared ? 0.5 * v * v : v; }
    bool operator()(double lo, double hi, double& L, double& U) const {
        L = shape(std::max(0.0, minAbsOf(lo, hi) - dHi));
        U = shape(std::max(0.0, maxAbsOf(lo, hi) - dLo));
        return true;
    }
};

// [a] * [x] by corner products, 0 * inf counted as 0.
Range productRange(double al, double ah, double xl, double xh) {
    const double c[4] = {cornerProduct(al, xl), cornerProduct(al, xh), cornerProduct(ah, xl), cornerProduct(ah, xh)};
    return {*std::min_element(c, c + 4), *std::max_element(c, c + 4)};
}

// a * x below 0 and b * x above 0: the two pieces of the argument are
// bounded apart, with the slopes' own intervals.
struct ScaleneRule {
    Range a, b;
    bool operator()(double lo, double hi, double& L, double& U) const {
        L = kInf, U = -kInf;
        auto join = [&](Range r) { L = std::min(L, r.lo), U = std::max(U, r.hi); };
        if (lo <= 0) join(productRange(a.lo, a.hi, lo, std::min(hi, 0.0)));
        if (hi >= 0) join(productRange(b.lo, b.hi, std::max(lo, 0.0), hi));
        return true;
    }
};

double lastDouble(const FunArgs& a) { return getDouble(a.node->children.back()); }

Range scalarRangeOf(const IntervalBounds& I) { return {lowerAt(I, 0, 0), upperAt(I, 0, 0)}; }

IntervalBounds bathtubBounds(const FunArgs& a, bool squared) {
    const IntervalBounds X = a.at(0);
    if (isEmptyInterval(X)) return emptyInterval(intervalShape(X));
    Range d{1.0, 1.0};
    if (a.count() >= 2) d = scalarRangeOf(a.at(1));
    return elementwise(X, BathtubRule{d.lo, d.hi, squared});
}

IntervalBounds scaleneBounds(const FunArgs& a) {
    const IntervalBounds X = a.at(0);
    if (isEmptyInterval(X)) return emptyInterval(intervalShape(X));
    if (a.count() < 3) return unboundedInterval(intervalShape(X));
    return elementwise(X, ScaleneRule{scalarRangeOf(a.at(1)), scalarRangeOf(a.at(2))});
}

IntervalBounds logisticBounds(const FunArgs& a) {
    const IntervalBounds X = a.at(0);
    if (isEmptyInterval(X)) return emptyInterval(intervalShape(X));
    double c = 1.0;
    if (a.count() >= 2 && isScalarConstant(a.childNode(1))) c = getDouble(a.childNode(1));
    return elementwise(X, LogisticRule{c});
}

// The kinds whose further input is a constant read after the emptiness
// test of the first argument.
template <class MakeRule>
IntervalBounds withParameter(const FunArgs& a, MakeRule&& make) {
    const IntervalBounds X = a.at(0);
    if (isEmptyInterval(X)) return emptyInterval(intervalShape(X));
    return elementwise(X, make());
}

// x^p with an exponent of x's shape, constant per element: each element
// by the power rule of its own exponent.  An exponent of another shape, or
// one not known to a point, leaves the result unbounded.
IntervalBounds powerPerElementBounds(const FunArgs& a) {
    const IntervalBounds X = a.at(0), P = a.at(1);
    const MatrixShape s = intervalShape(X);
    const MatrixShape ps = intervalShape(P);
    if (isEmptyInterval(X)) return emptyInterval(s);
    IntervalBounds R = unboundedInterval(s);
    if (ps.rows != s.rows || ps.cols != s.cols || isUnknownInterval(P)) return R;
    for (int c = 0; c < s.cols; ++c)
        for (int r = 0; r < s.rows; ++r) {
            const double p = lowerAt(P, r, c);
            if (!(p == upperAt(P, r, c))) return unboundedInterval(s);
            double L = -kInf, U = kInf;
            if (!PowerRule{p}(lowerAt(X, r, c), upperAt(X, r, c), L, U)) return emptyInterval(s);
            setLowerAt(R, r, c, L);
            setUpperAt(R, r, c, U);
        }
    return R;
}

// The verdict of a <= x <= b over every element: always, never (some
// element cannot lie in its range), or undecided.
IntervalBounds inRangeBounds(const FunArgs& a) {
    if (a.count() < 3) return scalarInterval(0, kInf);
    const IntervalBounds X = a.at(0), A = a.at(1), B = a.at(2);
    // Over the broadcast grid, so that a scalar x is held against every
    // element of a range given per element.
    const int rows = std::max({intervalRows(X), intervalRows(A), intervalRows(B)});
    const int cols = std::max({intervalCols(X), intervalCols(A), intervalCols(B)});
    bool always = true;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double xl = lowerAt(X, i, j), xh = upperAt(X, i, j);
            const double al = lowerAt(A, i, j), ah = upperAt(A, i, j);
            const double bl = lowerAt(B, i, j), bh = upperAt(B, i, j);
            if (xh < al - kIntervalTolerance || xl > bh + kIntervalTolerance || al > bh + kIntervalTolerance)
                return scalarInterval(kInf, kInf);
            if (!(ah <= xl && xh <= bl)) always = false;
        }
    return always ? scalarInterval(0, 0) : scalarInterval(0, kInf);
}

MatrixShape broadcastShape(const MatrixShape& a, const MatrixShape& b) { return a.isScalarShape() ? b : a; }

IntervalBounds maximumBounds(const FunArgs& a) {
    const IntervalBounds X = a.at(0);
    if (a.count() < 2) return elementwise(X, [](double lo, double hi, double& L, double& U) {
        L = lo, U = hi;
        return true;
    });
    const IntervalBounds Y = a.at(1);
    const MatrixShape s = broadcastShape(intervalShape(X), intervalShape(Y));
    if (isEmptyInterval(X) || isEmptyInterval(Y)) return emptyInterval(s);
    IntervalBounds R = unboundedInterval(s);
    for (int c = 0; c < s.cols; ++c)
        for (int r = 0; r < s.rows; ++r) {
            setLowerAt(R, r, c, std::max(lowerAt(X, r, c), lowerAt(Y, r, c)));
            setUpperAt(R, r, c, std::max(upperAt(X, r, c), upperAt(Y, r, c)));
        }
    return R;
}

// The largest (smallest) lower and upper element over the element grid.
IntervalBounds extremeBounds(const FunArgs& a, bool largest) {
    const IntervalBounds X = a.at(0);
    if (isEmptyInterval(X)) return emptyInterval(MatrixShape(1, 1));
    double L = lowerAt(X, 0, 0), U = upperAt(X, 0, 0);
    const auto pick = [largest](double u, double v) { return largest ? std::max(u, v) : std::min(u, v); };
    for (int c = 0; c < intervalCols(X); ++c)
        for (int r = 0; r < intervalRows(X); ++r) {
            L = pick(L, lowerAt(X, r, c));
            U = pick(U, upperAt(X, r, c));
        }
    return scalarInterval(L, U);
}

IntervalBounds sumForBounds(const FunArgs& a) {
    const IntervalBounds X = a.at(0);
    if (isEmptyInterval(X)) return emptyInterval(nodeShape(a.node));
    double L = 0, U = 0;
    for (int c = 0; c < intervalCols(X); ++c)
        for (int r = 0; r < intervalRows(X); ++r) {
            L += lowerAt(X, r, c);
            U += upperAt(X, r, c);
        }
    return scalarInterval(L, U);
}

IntervalBounds elementKindBounds(const FunArgs& a) {
    switch (a.node->funType) {
        case kFunAbs: return elementwise(a.at(0), absRule);
        case kFunExp: return elementwise(a.at(0), expRule);
        case kFunPower:
            if (a.count() < 2) return unboundedInterval(intervalShape(a.at(0)));
            if (!isScalarConstant(a.childNode(1))) return powerPerElementBounds(a);
            return withParameter(a, [&] { return PowerRule{getDouble(a.childNode(1))}; });
        case kFunNegRoot: return withParameter(a, [&] { return NegRootRule{lastDouble(a)}; });
        case kFunHuber: return withParameter(a, [&] { return HuberRule{a.count() >= 2 ? lastDouble(a) : 1.0}; });
        case kFunSquaredHinge: return elementwise(a.at(0), squaredHingeRule);
        case kFunLog: return elementwise(a.at(0), logRule);
        case kFunNegLog: return elementwise(a.at(0), negLogRule);
        case kFunLogistic: return logisticBounds(a);
        case kFunNegEntropy: return elementwise(a.at(0), negEntropyRule);
        case kFunSquare: return elementwise(a.at(0), squareRule);
        case kFunSqrt: return elementwise(a.at(0), sqrtRule);
        case kFunBathtub: return bathtubBounds(a, false);
        case kFunSquaredBathtub: return bathtubBounds(a, true);
        case kFunScalene: return scaleneBounds(a);
        default: return IntervalBounds{};
    }
}

bool isElementKind(int f) {
    return (f >= kFunAbs && f <= kFunSquaredHinge) || (f >= kFunLog && f <= kFunNegEntropy) || f == kFunSquare ||
           (f >= kFunSqrt && f <= kFunScalene);
}

IntervalBounds wholeArgumentBounds(const FunArgs& a) {
    switch (a.node->funType) {
        case kFunNorm: return normKindBounds(a);
        case kFunRank: return rankBounds(a);
        case kFunVapnik: return vapnikBounds(a);
        case kFunGQuad: return gquadBounds(a);
        case kFunIndicatorPSD: return psdIndicatorBounds(a);
        case kFunTrace: return traceBounds(a);
        case kFunLogDet: return logDetBounds(a);
        case kFunIndicatorNorm: return normBallIndicatorBounds(a);
        case kFunIndicatorSOC: return socIndicatorBounds(a);
        case kFunKLDiv: return klDivBounds(a);
        case kFunDiag: return diagBounds(a);
        case kFunTV1D: return tv1dBounds(a);
        case kFunTV2D: return tv2dBounds(a);
        default: return convolutionBounds(a);
    }
}

}  // namespace

IntervalBounds FunArgs::at(int k) const {
    IntervalBounds I = child(k);
    if (IntervalBounds::isValid(I)) return I;
    return unboundedInterval(nodeShape(childNode(k)));
}

IntervalBounds functionBounds(const ENode* node, const ChildBounds& child) {
    const int f = node->funType;
    if (f < 0 || f >= kFunTypeCount) return IntervalBounds{};
    if (f == kFunZero) return pointInterval(nodeShape(node), 0.0);
    if (f == kFunUdf) return unboundedInterval(nodeShape(node));
    // Every other kind reads at least its first argument.
    if (node->children.empty()) return unboundedInterval(nodeShape(node));
    const FunArgs a{node, child};
    if (isElementKind(f)) return elementKindBounds(a);
    switch (f) {
        case kFunInRange: return inRangeBounds(a);
        case kFunMaximum: return maximumBounds(a);
        case kFunMax: return extremeBounds(a, true);
        case kFunMin: return extremeBounds(a, false);
        case kFunInverse: return reciprocalInterval(a.at(0));
        case kFunSumFor: return sumForBounds(a);
        default: return wholeArgumentBounds(a);
    }
}

IntervalBounds funBounds(const ASTProblem& problem, const ENode* node, bool ignoreVarBounds) {
    if (node == nullptr) return IntervalBounds{};
    return functionBounds(node, [&](int k) {
        return bounds(problem, node->children[static_cast<std::size_t>(k)], ignoreVarBounds);
    });
}

int intervalRows(const IntervalBounds& X) {
    return std::max(X.lower ? X.lower->rows : 1, X.upper ? X.upper->rows : 1);
}

int intervalCols(const IntervalBounds& X) {
    return std::max(X.lower ? X.lower->cols : 1, X.upper ? X.upper->cols : 1);
}

void setLowerAt(IntervalBounds& X, int i, int j, double v) {
    if (X.lower && X.lower->writable) X.lower->set(i, j, v);
}

void setUpperAt(IntervalBounds& X, int i, int j, double v) {
    if (X.upper && X.upper->writable) X.upper->set(i, j, v);
}

MatrixShape nodeShape(const ENode* node) {
    const MatrixShape s = boundsShape(node);
    return MatrixShape(std::max(s.rows, 1), std::max(s.cols, 1));
}

}  // namespace kp
