#include "Model/ZORV/ProximalLib/BasicPFunNegative.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The element values, written so that a large |v| neither overflows nor
// loses the small part (the value operators' literal forms are not needed
// to compare candidates).
double huberH(double v) { return huberScalar(v); }
double squaredHingeH(double v) { return squaredHingeScalar(v); }
double logisticH(double v) { return v > 0.0 ? v + std::log1p(std::exp(-v)) : std::log1p(std::exp(v)); }
double negEntrH(double v) { return v > 0.0 ? v * std::log(v) : 0.0; }

// The least G(v) = -q h(v) + (v - v0)^2 / 2 among the points offered; a tie
// keeps the point offered first.
template <class H>
class Candidates {
  public:
    Candidates(double q, double v0, H h) : q_(q), v0_(v0), h_(h) {}
    void offer(double v) {
        const double g = -q_ * h_(v) + 0.5 * (v - v0_) * (v - v0_);
        if (!any_ || g < best_) {
            best_ = g;
            point_ = v;
            any_ = true;
        }
    }
    double point() const { return any_ ? point_ : v0_; }

  private:
    double q_, v0_;
    H h_;
    double best_ = 0.0, point_ = 0.0;
    bool any_ = false;
};

template <class H>
Candidates<H> candidates(double q, double v0, H h) {
    return Candidates<H>(q, v0, h);
}

// The root of g, non-decreasing on [lo, hi], with g(lo) <= 0 <= g(hi): halved
// until the bracket has no double strictly inside.
template <class G>
double bisect(G g, double lo, double hi) {
    for (int k = 0; k < 2100; ++k) {
        const double mid = lo + (hi - lo) * 0.5;
        if (!(mid > lo && mid < hi)) break;
        if (g(mid) < 0.0)
            lo = mid;
        else
            hi = mid;
    }
    return lo + (hi - lo) * 0.5;
}

// |v| < 1 curves with 1 - q, the tails are the lines v0 +- q; the kinks +-1
// close the pieces.
double huberMinimiser(double q, double v0) {
    auto c = candidates(q, v0, huberH);
    if (q < 1.0) {
        const double inner = v0 / (1.0 - q);
        if (std::fabs(inner) < 1.0) c.offer(inner);
    }
    if (v0 + q >= 1.0) c.offer(v0 + q);
    if (v0 - q <= -1.0) c.offer(v0 - q);
    c.offer(1.0);
    c.offer(-1.0);
    return c.point();
}

// v >= 1: the quadratic alone; v < 1: curvature 1 - 2q, unbounded below
// towards -infinity once that is negative (or zero with a falling slope).
double squaredHingeMinimiser(double q, double v0) {
    const double k = 1.0 - 2.0 * q;
    if (k < 0.0 || (k == 0.0 && v0 < 1.0)) return -kInf;
    auto c = candidates(q, v0, squaredHingeH);
    c.offer(std::max(v0, 1.0));
    if (k > 0.0) {
        const double left = (v0 - 2.0 * q) / k;
        if (left < 1.0) c.offer(left);
    }
    return c.point();
}

// G'(v) = v - v0 - q sigma(v) has its roots in [v0, v0 + q].  For q <= 4 it
// increases and has one; otherwise it increases outside [-m, m] (where
// sigma (1 - sigma) = 1/q) and falls inside, so each minimum of G is the root
// on one of the two rising pieces.
double logisticMinimiser(double q, double v0) {
    auto slope = [&](double v) { return v - v0 - q / (1.0 + std::exp(-v)); };
    const double lo = v0, hi = v0 + q;
    if (q <= 4.0) return bisect(slope, lo, hi);
    const double r = std::sqrt(1.0 - 4.0 / q);
    const double m = std::log((1.0 + r) / (1.0 - r));
    auto c = candidates(q, v0, logisticH);
    const double leftEnd = std::min(hi, -m);
    if (lo <= leftEnd && slope(leftEnd) >= 0.0) c.offer(bisect(slope, lo, leftEnd));
    const double rightStart = std::max(lo, m);
    if (rightStart <= hi && slope(rightStart) <= 0.0) c.offer(bisect(slope, rightStart, hi));
    return c.point();
}

// On v > 0, G'(v) = v - v0 - q (log v + 1) is convex with its least value at
// v = q and rises to +infinity at both ends: when that least value is
// negative the larger root is a minimum of G, the smaller one a maximum.
// The domain end v = 0 (where G = v0^2 / 2) is the other candidate.
double negEntrMinimiser(double q, double v0) {
    auto slope = [&](double v) { return v - v0 - q * (std::log(v) + 1.0); };
    auto c = candidates(q, v0, negEntrH);
    c.offer(0.0);
    if (slope(q) < 0.0) {
        double hi = 2.0 * q + std::fabs(v0) + 1.0;
        for (int k = 0; k < 2100 && slope(hi) < 0.0; ++k) hi *= 2.0;
        c.offer(bisect(slope, q, hi));
    }
    return c.point();
}

// G = (1 - q) v^2 / 2 - v v0 + v0^2 / 2.
double squareMinimiser(double q, double v0) {
    if (q < 1.0) return v0 / (1.0 - q);
    if (q == 1.0 && v0 == 0.0) return 0.0;  // G is constant
    return v0 < 0.0 ? -kInf : kInf;
}

}  // namespace

double negativeCoefMinimiserV(int kind, double q, double v0) {
    if (!(q > 0.0)) return v0;
    switch (kind) {
        case kHuberKind:
            return huberMinimiser(q, v0);
        case kSquaredHingeKind:
            return squaredHingeMinimiser(q, v0);
        case kExpKind:
            return kInf;
        case kLogisticKind:
            return logisticMinimiser(q, v0);
        case kNegEntrKind:
            return negEntrMinimiser(q, v0);
        case kNegLogKind:
        case kReciprKind:
            return 0.0;
        case kSquareKind:
            return squareMinimiser(q, v0);
        default:
            return v0;
    }
}

double negativeCoefMinimiser(int kind, double w, double a, double b, double rho, double x0) {
    if (a == 0.0) return x0;
    const double q = -w * a * a / rho;
    const double v = negativeCoefMinimiserV(kind, q, a * x0 - b);
    return (v + b) / a;
}

}  // namespace kp
