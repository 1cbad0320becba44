#include "Model/ZORV/verdicts/DescentProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/verdicts/DescentRay.h"
#include "Model/ZORV/verdicts/PointValues.h"

namespace kp {

namespace {

// Every value of the point mapped through fn(value).
template <class Fn>
KPSolution mapValues(const KPSolution& point, Fn fn) {
    KPSolution out;
    for (const auto& [m, v] : point.scalarValues) out.scalarValues[m] = fn(v);
    for (const auto& [m, v] : point.vectorValues) {
        std::vector<double>& w = out.vectorValues[m];
        w.reserve(v.size());
        for (double e : v) w.push_back(fn(e));
    }
    return out;
}

// point + t·d over the point's blocks.
KPSolution along(const KPSolution& point, const KPSolution& d, double t) {
    KPSolution out = point;
    for (auto& [m, v] : out.scalarValues) v += t * d.scalarValues.at(m);
    for (auto& [m, v] : out.vectorValues) {
        const std::vector<double>& dv = d.vectorValues.at(m);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] += t * dv[i];
    }
    return out;
}

double largestMagnitude(const KPSolution& point) {
    double size = 0.0;
    for (const auto& [m, v] : point.scalarValues) size = std::max(size, std::abs(v));
    for (const auto& [m, v] : point.vectorValues)
        for (double e : v) size = std::max(size, std::abs(e));
    return size;
}

std::vector<KPSolution> probeDirections(const KPSolution& point) {
    std::vector<KPSolution> out = {mapValues(point, [](double) { return 1.0; }),
                                   mapValues(point, [](double) { return -1.0; })};
    const double size = largestMagnitude(point);
    if (size > 0.0 && std::isfinite(size)) {
        out.push_back(mapValues(point, [size](double e) { return e / size; }));
        out.push_back(mapValues(point, [size](double e) { return -e / size; }));
    }
    return out;
}

// Falls at every step t = s·10³ … s·10¹², and by far more than the point's
// own value at the end.
bool fallsAlong(const RawModel& model, const KPSolution& point, const KPSolution& d, double f0, double s) {
    double previous = f0;
    for (double t = 1e3 * s; t <= 1e12 * s; t *= 1e3) {
        const double f = objectiveAt(model, along(point, d, t));
        if (!std::isfinite(f) || !(f < previous)) return false;
        previous = f;
    }
    return previous < f0 - 1e6 * (1.0 + std::abs(f0));
}

// The model of this many elements or fewer is probed along each element's
// own direction too; every model along this many sign patterns.
constexpr std::size_t kElementProbeLimit = 64;
constexpr int kSignPatterns = 16;
constexpr double kFirstStep = 1e-4, kLastStep = 0.5;

// Each element's value mapped through fn(value, k), k counting the
// elements over the blocks in a fixed order.
template <class Fn>
KPSolution mapIndexed(const KPSolution& point, Fn fn) {
    KPSolution out;
    std::size_t k = 0;
    for (const auto& [m, v] : point.scalarValues) out.scalarValues[m] = fn(v, k++);
    for (const auto& [m, v] : point.vectorValues) {
        std::vector<double>& w = out.vectorValues[m];
        w.reserve(v.size());
        for (double e : v) w.push_back(fn(e, k++));
    }
    return out;
}

std::size_t elementCount(const KPSolution& point) {
    std::size_t n = point.scalarValues.size();
    for (const auto& [m, v] : point.vectorValues) n += v.size();
    return n;
}

std::vector<KPSolution> nearbyDirections(const KPSolution& point) {
    const auto scale = [](double e) { return std::isfinite(e) ? std::max(1.0, std::abs(e)) : 0.0; };
    std::vector<KPSolution> out;
    const std::size_t n = elementCount(point);
    if (n <= kElementProbeLimit)
        for (std::size_t j = 0; j < n; ++j)
            for (double sign : {1.0, -1.0})
                out.push_back(mapIndexed(point, [&](double e, std::size_t k) { return k == j ? sign * scale(e) : 0.0; }));
    std::mt19937 bits(7);
    for (int p = 0; p < kSignPatterns; ++p)
        out.push_back(mapIndexed(point, [&](double e, std::size_t) { return (bits() & 1U) ? scale(e) : -scale(e); }));
    return out;
}

// Falls at every step up to one where it has fallen by more than the
// tolerance, the rows no worse at each.
bool fallsNearbyAlong(const RawModel& model, const KPSolution& point, const KPSolution& d, double f0, double tolerance,
                      const NoWorseRows& noWorse) {
    for (double h = kFirstStep; h <= kLastStep; h *= 2.0) {
        const KPSolution y = along(point, d, h);
        if (!noWorse(y)) return false;
        const double f = objectiveAt(model, y);
        if (!(f < f0)) return false;
        if (f0 - f > tolerance) return true;
    }
    return false;
}

// A negative diagonal entry, or an off-diagonal entry whose square
// exceeds the product of its two diagonal entries (the diagonal summed
// over repeated entries; a triangle-stored matrix lists each off-diagonal
// pair once, a full one twice with the same value).
bool plainlyIndefinite(const trelm::Matrix& P) {
    std::vector<int> rows, cols;
    std::vector<double> values;
    P.appendTriplets(rows, cols, values);
    const std::size_t n = static_cast<std::size_t>(std::max(P.rows, P.cols));
    std::vector<double> diagonal(n, 0.0);
    double largest = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (rows[k] < 0 || cols[k] < 0 || static_cast<std::size_t>(rows[k]) >= n || static_cast<std::size_t>(cols[k]) >= n)
            return false;
        if (rows[k] == cols[k]) diagonal[static_cast<std::size_t>(rows[k])] += values[k];
        largest = std::max(largest, std::abs(values[k]));
    }
    const double zero = 1e-12 * largest;
    for (double d : diagonal)
        if (d < -zero) return true;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (rows[k] == cols[k] || !(std::abs(values[k]) > zero)) continue;
        const double dd = diagonal[static_cast<std::size_t>(rows[k])] * diagonal[static_cast<std::size_t>(cols[k])];
        if (dd < values[k] * values[k] - zero * zero) return true;
    }
    return false;
}

}  // namespace

bool mayBeNonConvex(const RawModel& model) {
    if (rawModelHasNonConvexPiece(model)) return true;
    for (const ProximalFunctionPtr& f : model.pieces) {
        if (f == nullptr) continue;
        try {
            const PieceQuadraticModel qm = pieceQuadraticModel(*f);
            if (qm.P && plainlyIndefinite(*qm.P)) return true;
        } catch (const std::exception&) {
            // No model to read.
        }
    }
    return false;
}

bool fallsNearby(const RawModel& model, const KPSolution& point, double tolerance, const NoWorseRows& noWorse) {
    try {
        const double f0 = objectiveAt(model, point);
        if (!std::isfinite(f0)) return false;
        for (const KPSolution& d : nearbyDirections(point))
            if (fallsNearbyAlong(model, point, d, f0, tolerance, noWorse)) return true;
    } catch (const std::exception&) {
        // A block without a value: nothing to probe.
    }
    return false;
}

bool fallsAlongFeasibleRay(const RawModel& model, const std::vector<RowCoefficients>& tables, const KPSolution& point) {
    try {
        const double f0 = objectiveAt(model, point);
        if (!std::isfinite(f0)) return false;
        const double s = 1.0 + largestMagnitude(point);
        for (const KPSolution& d : probeDirections(point))
            if (everyConstraintAdmits(model, tables, d) && fallsAlong(model, point, d, f0, s)) return true;
    } catch (const std::exception&) {
        // A block without a value: nothing to probe.
    }
    return false;
}

}  // namespace kp
