// Interval bounds of the total variations and of the 2-D convolutions and
// correlations.  Total variation is bounded from the ranges of differences
// of neighbouring elements; each convolution output element is a sum of
// interval products over the kernel window.
//
// A node whose arguments do not fit together (a weight list of the wrong
// length, a variant other than 1 or 2, an argument smaller than its kernel
// in a mode that needs it larger) says nothing about its value, so it gets
// (-inf, +inf) rather than the empty interval.
#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Core>

#include "CAS/AST/bounds/FunctionBoundsRules.h"
#include "CAS/values/IntervalArith.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

Range neighbourDifferenceBounds(const IntervalBounds& X, int r1, int c1, int r2, int c2) {
    return differenceBounds(lowerAt(X, r1, c1), upperAt(X, r1, c1), lowerAt(X, r2, c2), upperAt(X, r2, c2));
}

Range productRange(double xl, double xu, double kl, double ku) {
    const double c[4] = {cornerProduct(xl, kl), cornerProduct(xu, kl), cornerProduct(xl, ku), cornerProduct(xu, ku)};
    return {*std::min_element(c, c + 4), *std::max_element(c, c + 4)};
}

Range weightedPowerBounds(double dmin, double dmax, double wLow, double wHigh, int p) {
    if (p != 1) {
        dmin = std::pow(dmin, p);
        dmax = std::pow(dmax, p);
    }
    return productRange(dmin, dmax, wLow, wHigh);
}

// Position k of a vector laid out as a row or a column; the first row of a
// matrix.
struct Sequence {
    int rows, cols;
    int length() const { return rows == 1 || cols > 1 ? cols : rows; }
    int row(int k) const { return rows == 1 || cols > 1 ? 0 : k; }
    int col(int k) const { return rows == 1 || cols > 1 ? k : 0; }
};

// The modes as (output size, kernel flip, offset of the argument index):
// argument index = output index + sign * kernel index + shift.
struct ConvMode {
    int outRows, outCols;
    int sign;        // -1 convolution over the kernel as given, +1 correlation
    bool flip;       // kernel read backwards
    int shiftR, shiftC;
    bool needsFit;   // argument at least as large as the kernel
};

ConvMode convModeOf(int kind, int R, int C, int kr, int kc) {
    const int hr = (kr - 1) / 2, hc = (kc - 1) / 2;
    switch (kind) {
        case kFunConv2dSame: return {R, C, -1, false, hr, hc, false};
        case kFunConv2dValid: return {R - kr + 1, C - kc + 1, +1, true, 0, 0, true};
        case kFunConv2dFull: return {R + kr - 1, C + kc - 1, -1, false, 0, 0, false};
        case kFunCorr2dSame: return {R, C, +1, false, -hr, -hc, true};
        case kFunCorr2dValid: return {R - kr + 1, C - kc + 1, +1, false, 0, 0, true};
        default: return {R + kr - 1, C + kc - 1, -1, true, 0, 0, false};  // corr2d_full
    }
}

// The bounds of an argument's element grid, read once, so that the window
// walk does not go through the bound values' element access for every term.
struct Grid {
    explicit Grid(const IntervalBounds& X) : lo(intervalRows(X), intervalCols(X)), hi(lo.rows(), lo.cols()) {
        for (Eigen::Index j = 0; j < lo.cols(); ++j)
            for (Eigen::Index i = 0; i < lo.rows(); ++i) {
                lo(i, j) = lowerAt(X, static_cast<int>(i), static_cast<int>(j));
                hi(i, j) = upperAt(X, static_cast<int>(i), static_cast<int>(j));
            }
    }
    int rows() const { return static_cast<int>(lo.rows()); }
    int cols() const { return static_cast<int>(lo.cols()); }
    Eigen::MatrixXd lo, hi;
};

Range outputElementBounds(const Grid& x, const Grid& k, const ConvMode& m, int i, int j) {
    const int R = x.rows(), C = x.cols(), kr = k.rows(), kc = k.cols();
    Range acc{0, 0};
    for (int a = 0; a < kr; ++a)
        for (int b = 0; b < kc; ++b) {
            const int xr = i + m.sign * a + m.shiftR, xc = j + m.sign * b + m.shiftC;
            if (xr < 0 || xr >= R || xc < 0 || xc >= C) continue;
            const int ka = m.flip ? kr - 1 - a : a, kb = m.flip ? kc - 1 - b : b;
            const Range t = productRange(x.lo(xr, xc), x.hi(xr, xc), k.lo(ka, kb), k.hi(ka, kb));
            acc.lo += t.lo;
            acc.hi += t.hi;
        }
    return acc;
}

}  // namespace

Range differenceBounds(double a, double b, double c, double d) {
    const double cand[4] = {std::fabs(c - b), std::fabs(d - b), std::fabs(c - a), std::fabs(d - a)};
    const double hi = *std::max_element(cand, cand + 4);
    const double lo = (b >= c && a <= d) ? 0.0 : *std::min_element(cand, cand + 4);
    return {lo, hi};
}

IntervalBounds tv1dBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    const IntervalBounds W = args.count() >= 2 ? args.at(1) : scalarInterval(1, 1);
    if (args.node->intArgs.empty()) return scalarInterval(0, kInf);
    const int p = args.node->intArgs.front();
    if (isEmptyInterval(X) || isEmptyInterval(W)) return emptyInterval(MatrixShape(1, 1));
    if (p < 1) return scalarInterval(-kInf, kInf);
    const Sequence xs{intervalRows(X), intervalCols(X)}, ws{intervalRows(W), intervalCols(W)};
    const int n = xs.length();
    const bool perDifference = ws.rows > 1 || ws.cols > 1;
    if (perDifference && n != ws.length() + 1) return unboundedInterval(nodeShape(args.node));
    Range acc{0, 0};
    for (int i = 0; i + 1 < n; ++i) {
        const Range d = neighbourDifferenceBounds(X, xs.row(i), xs.col(i), xs.row(i + 1), xs.col(i + 1));
        const int wr = perDifference ? ws.row(i) : 0, wc = perDifference ? ws.col(i) : 0;
        const Range t = weightedPowerBounds(d.lo, d.hi, lowerAt(W, wr, wc), upperAt(W, wr, wc), p);
        acc.lo += t.lo;
        acc.hi += t.hi;
    }
    if (p > 1) {
        acc.lo = std::pow(std::max(acc.lo, 0.0), 1.0 / p);
        acc.hi = std::pow(std::max(acc.hi, 0.0), 1.0 / p);
    }
    return scalarInterval(acc.lo, acc.hi);
}

IntervalBounds tv2dBounds(const FunArgs& args) {
    const IntervalBounds X = args.at(0);
    if (isEmptyInterval(X)) return emptyInterval(MatrixShape(1, 1));
    double variant = 1;
    if (args.count() >= 2) {
        const IntervalBounds E = args.at(1);
        if (isEmptyInterval(E)) return emptyInterval(MatrixShape(1, 1));
        variant = std::trunc(lowerAt(E, 0, 0));
    }
    const int R = intervalRows(X), C = intervalCols(X);
    if (variant == 1) {
        Range acc{0, 0};
        const auto add = [&](Range d) { acc.lo += d.lo, acc.hi += d.hi; };
        for (int r = 0; r < R; ++r)
            for (int c = 1; c < C; ++c) add(neighbourDifferenceBounds(X, r, c - 1, r, c));
        for (int c = 0; c < C; ++c)
            for (int r = 1; r < R; ++r) add(neighbourDifferenceBounds(X, r - 1, c, r, c));
        return scalarInterval(acc.lo, acc.hi);
    }
    if (variant != 2) return scalarInterval(-kInf, kInf);
    // One gradient length per cell off the last row and column.
    double hi = 0;
    for (int r = 0; r + 1 < R; ++r)
        for (int c = 0; c + 1 < C; ++c) {
            const double v = neighbourDifferenceBounds(X, r, c, r + 1, c).hi;
            const double h = neighbourDifferenceBounds(X, r, c, r, c + 1).hi;
            hi += std::sqrt(v * v + h * h);
        }
    return scalarInterval(0, hi);
}

IntervalBounds convolutionBounds(const FunArgs& args) {
    const int kind = args.node->funType;
    if (kind < kFunConv2dSame || kind > kFunCorr2dFull || args.count() < 2)
        return unboundedInterval(nodeShape(args.node));
    const IntervalBounds X = args.at(0), K = args.at(1);
    const int R = intervalRows(X), C = intervalCols(X), kr = intervalRows(K), kc = intervalCols(K);
    const ConvMode m = convModeOf(kind, R, C, kr, kc);
    if (m.needsFit && (R < kr || C < kc)) return unboundedInterval(nodeShape(args.node));
    const MatrixShape out(m.outRows, m.outCols);
    if (isEmptyInterval(X) || isEmptyInterval(K)) return emptyInterval(out);
    const Grid x(X), k(K);
    IntervalBounds res = unboundedInterval(out);
    for (int i = 0; i < out.rows; ++i)
        for (int j = 0; j < out.cols; ++j) {
            const Range e = outputElementBounds(x, k, m, i, j);
            setLowerAt(res, i, j, e.lo);
            setUpperAt(res, i, j, e.hi);
        }
    return res;
}

}  // namespace kp
