/*
 * Tests whether the objective keeps falling as a point is moved far along a few fixed directions.
 * The directions are mapped from the point itself, so they carry the same blocks and the lookups
 * in along find a match for each one. A direction is walked only once everyConstraintAdmits
 * accepts it, and the first that falls throughout settles the answer as true.
 */
#include "Model/ZORV/DescentProbe.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "Model/ZORV/DescentRay.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/PointValues.h"
#include "Model/ZORV/RawModel.h"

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
    // A point of zeros has no direction of its own, and dividing by its size would give NaN, so
    // only the two uniform directions remain.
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
        // The fall must be strict and finite: an equal value ends the walk, and so does minus
        // infinity.
        if (!std::isfinite(f) || !(f < previous)) return false;
        previous = f;
    }
    // With f0 = 0 the last value must lie below -1e6, with f0 = 10 below about -1.1e7.
    return previous < f0 - 1e6 * (1.0 + std::abs(f0));
}

}  // namespace

bool fallsAlongFeasibleRay(const RawModel& model, const std::vector<RowCoefficients>& tables, const KPSolution& point) {
    try {
        const double f0 = objectiveAt(model, point);
        if (!std::isfinite(f0)) return false;
        // At least 1, so the walk also advances from a zero point; a largest magnitude of 4 gives
        // steps from 5e3 to 5e12.
        const double s = 1.0 + largestMagnitude(point);
        for (const KPSolution& d : probeDirections(point))
            if (everyConstraintAdmits(model, tables, d) && fallsAlong(model, point, d, f0, s)) return true;
    } catch (const std::exception&) {
        // A block without a value: nothing to probe.
    }
    return false;
}

}  // namespace kp
