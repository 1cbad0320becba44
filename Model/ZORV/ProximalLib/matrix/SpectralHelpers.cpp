/*
 * Holds the entrywise maps and the symmetrizing step, with the double and float overloads
 * forwarding to one template so that both precisions follow the same formula.
 */
#include "Model/ZORV/ProximalLib/matrix/SpectralHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kp {

namespace {

// Each pair is visited once and the diagonal is left alone; the mean is formed from both old
// values before either is overwritten.
template <class T>
void symmetrize(T* x, int n, bool mirrorLower) {
    const std::size_t ld = static_cast<std::size_t>(n);
    for (std::size_t c = 0; c < ld; ++c)
        for (std::size_t r = c + 1; r < ld; ++r) {
            T& lower = x[r + c * ld];
            T& upper = x[c + r * ld];
            if (mirrorLower) upper = lower;
            else lower = upper = (lower + upper) / T(2);
        }
}

template <class T>
std::vector<T> logDetMap(const std::vector<T>& v, T s) {
    std::vector<T> d(v.size());
    // For s > 0 the square root exceeds |v|, so a negative v still maps to a positive value: with
    // s = 4, v = 3 gives 4 and v = -3 gives 1.
    for (std::size_t i = 0; i < v.size(); ++i) d[i] = T(0.5) * (v[i] + std::sqrt(v[i] * v[i] + T(4) * s));
    return d;
}

}  // namespace

void symmetrizeInPlace(double* x, int n, bool mirrorLower) { symmetrize(x, n, mirrorLower); }
void symmetrizeInPlace(float* x, int n, bool mirrorLower) { symmetrize(x, n, mirrorLower); }

std::vector<double> softThresholdVector(const std::vector<double>& v, double s) {
    std::vector<double> u(v.size());
    // For s >= 0 at most one term is non-zero: s = 2 takes 5 to 3, -5 to -3 and 1 to 0.
    for (std::size_t i = 0; i < v.size(); ++i) u[i] = std::min(0.0, v[i] + s) + std::max(0.0, v[i] - s);
    return u;
}

std::vector<double> logDetEigenvalueMap(const std::vector<double>& v, double s) { return logDetMap(v, s); }
std::vector<float> logDetEigenvalueMap(const std::vector<float>& v, float s) { return logDetMap(v, s); }

}  // namespace kp
