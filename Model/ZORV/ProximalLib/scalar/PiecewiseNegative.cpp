// The proximal points of s h for s = -q < 0 of the piecewise element-wise
// functions: the least of G(u) = -q h(u) + (u - v)^2 / 2 among the
// stationary points of every piece of h and its kinks; where G falls
// without bound, the infinity it falls towards.
#include <algorithm>
#include <initializer_list>
#include <limits>

#include "Model/ZORV/ProximalLib/BasicPFunKernels.h"
#include "Model/ZORV/ProximalLib/BasicPFunNegative.h"
#include "Model/ZORV/ProximalLib/scalar/PiecewiseKernels.h"

namespace kp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The candidate of least G; a tie keeps the earlier one.
template <class H>
double leastOf(double v, double q, H h, std::initializer_list<double> candidates) {
    double best = v, gBest = kInf;
    for (double u : candidates) {
        const double g = -q * h(u) + 0.5 * (u - v) * (u - v);
        if (g < gBest) {
            best = u;
            gBest = g;
        }
    }
    return best;
}

// Candidates that do not lie on their piece are replaced by the piece's
// end, which is a candidate anyway.
double onOrAbove(double u, double edge) { return std::max(u, edge); }
double onOrBelow(double u, double edge) { return std::min(u, edge); }

}  // namespace

double bathtubProxNegative(double v, double q, double d) {
    auto h = [d](double u) { return bathtubValue(u, d); };
    return leastOf(v, q, h, {std::clamp(v, -d, d), onOrAbove(v + q, d), onOrBelow(v - q, -d)});
}

// The outer pieces curve with 1 - q: below 1 each has its stationary point,
// above 1 both fall without bound, at 1 they are lines.
double squaredBathtubProxNegative(double v, double q, double d) {
    if (q > 1.0) return v < 0.0 ? -kInf : kInf;
    if (q == 1.0 && v > d) return kInf;
    if (q == 1.0 && v < -d) return -kInf;
    auto h = [d](double u) { return squaredBathtubValue(u, d); };
    if (q == 1.0) return leastOf(v, q, h, {std::clamp(v, -d, d), d, -d});
    const double right = (v - q * d) / (1.0 - q), left = (v + q * d) / (1.0 - q);
    return leastOf(v, q, h, {std::clamp(v, -d, d), onOrAbove(right, d), onOrBelow(left, -d)});
}

// The same function as the basic squaredHinge kind.
double squaredHingeProxNegative(double v, double q) { return negativeCoefMinimiserV(kSquaredHingeKind, q, v); }

double thresholderProxNegative(double v, double q, double a, double b) {
    auto h = [a, b](double u) { return thresholderValue(u, a, b); };
    return leastOf(v, q, h, {0.0, onOrBelow(v + q * a, 0.0), onOrAbove(v + q * b, 0.0)});
}

double huberProxNegative(double v, double q, double M) {
    auto h = [M](double u) { return huberValue(u, M); };
    const double inner = q < 1.0 ? std::clamp(v / (1.0 - q), -M, M) : M;
    return leastOf(v, q, h, {inner, onOrAbove(v + q * M, M), onOrBelow(v - q * M, -M), M, -M});
}

}  // namespace kp
