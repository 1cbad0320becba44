#include "Model/ZORV/verdicts/CallerRowsCheck.h"

#include <algorithm>
#include <map>
#include <memory>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/verdicts/DescentProbe.h"
#include "Model/ZORV/verdicts/DescentRay.h"
#include "Model/ZORV/verdicts/PointValues.h"
#include "Model/ZORV/verdicts/RowCoefficients.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

// The objective value the library reports for an unbounded model.
constexpr double kObjectiveInfinity = 1e30;

// The certificate of infeasibility: Aᵀs vanishes to this share of the
// magnitudes it sums, and its value falls below zero by this share.
constexpr double kCertificateZero = 1e-6;
constexpr double kCertificateMargin = 1e-6;
// The rows' violation must exceed the success tolerance this many times
// before a certificate is looked for.
constexpr double kCertificateFar = 100.0;

struct Thresholds {
    double absEps, relEps;
};

struct Sums {
    double violation2 = 0.0, value2 = 0.0, bound2 = 0.0;
    std::int64_t elements = 0;
    bool rowsHold = true;
};

double boundAt(const Value& b, int r, int c) { return b.rows == 1 && b.cols == 1 ? b.at(0, 0) : b.at(r, c); }

// The finite side of [lo, hi] nearer to e; 0 when both are open.
double nearerBound(double lo, double hi, double e) {
    const bool hasLo = std::isfinite(lo), hasHi = std::isfinite(hi);
    if (hasLo && hasHi) return std::abs(e - lo) <= std::abs(e - hi) ? lo : hi;
    return hasLo ? lo : (hasHi ? hi : 0.0);
}

// One constraint at the point: per element its value Σ a_ij·x_j (constant
// part included) against its bounds.
void addConstraint(const Constraint& c, const RowCoefficients& table, const KPSolution& point, const Thresholds& t,
                   Sums& sums) {
    const FormAtPoint rv = formAtPoint(table, point);
    const int rows = table.rows, cols = table.cols;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const std::size_t k = static_cast<std::size_t>(i + j * rows);
            const double e = rv.value[k], lo = boundAt(*c.lo, i, j), hi = boundAt(*c.hi, i, j);
            // A NaN value is a violation of any size: it fails the test.
            const double v = std::isnan(e) ? INFINITY : (e < lo ? lo - e : (e > hi ? e - hi : 0.0));
            const double b = nearerBound(lo, hi, e);
            sums.violation2 += v * v;
            sums.value2 += e * e;
            sums.bound2 += b * b;
            ++sums.elements;
            // Each row in its own units, so that a row scaled far below the
            // others is not lost in a norm over all of them.
            if (v > t.absEps + t.relEps * std::max(std::abs(e), std::abs(b))) sums.rowsHold = false;
        }
}

}  // namespace

CallerRows::CallerRows(const RawModel& model) : model_(&model) {}

const std::vector<RowCoefficients>& CallerRows::tables() const {
    if (!built_) {
        built_ = true;
        tables_.reserve(model_->constraints.size());
        for (const Constraint& c : model_->constraints) {
            try {
                tables_.push_back(rowCoefficientsOf(c.form));
            } catch (const std::exception&) {
                // A form the table cannot expand: left out of the check.
                tables_.emplace_back();
            }
        }
    }
    return tables_;
}

const std::vector<PieceSlopeModel>& CallerRows::pieceSlopes() const {
    if (!slopesBuilt_) {
        slopesBuilt_ = true;
        slopes_ = pieceSlopeModels(*model_);
    }
    return slopes_;
}

bool CallerRows::mayBeNonConvex() const {
    if (nonConvex_ < 0) nonConvex_ = kp::mayBeNonConvex(*model_) ? 1 : 0;
    return nonConvex_ == 1;
}

RowsCheckFigures CallerRows::figures(const KPSolution& point, double absEps, double relEps) const {
    const std::vector<RowCoefficients>& all = tables();
    Sums sums;
    for (std::size_t i = 0; i < all.size(); ++i) {
        try {
            addConstraint(model_->constraints[i], all[i], point, {absEps, relEps}, sums);
        } catch (const std::out_of_range&) {
            // No value for one of its blocks.
        }
    }
    RowsCheckFigures out;
    out.elements = sums.elements;
    out.rowsHold = sums.rowsHold;
    out.violation = std::sqrt(sums.violation2);
    const double scale = std::max(std::sqrt(sums.value2), std::sqrt(sums.bound2));
    out.tolerance = std::sqrt(static_cast<double>(sums.elements)) * absEps + relEps * scale;
    return out;
}

namespace {

// Accumulates, for the violations s of one constraint at the point (s_i > 0
// above the upper side, < 0 below the lower side), Aᵀs per variable element,
// Σ|a_ij·s_i| beside it, and the certificate's value Σ hi·s⁺ - lo·s⁻.
struct Certificate {
    std::map<std::pair<Memory, int>, std::pair<double, double>> columns;
    double value = 0.0, valueSize = 0.0;
    bool any = false;
};

void addViolations(const Constraint& c, const RowCoefficients& table, const KPSolution& point, Certificate& cert) {
    const FormAtPoint rv = formAtPoint(table, point);
    std::vector<double> s(rv.value.size(), 0.0);
    for (int j = 0; j < table.cols; ++j)
        for (int i = 0; i < table.rows; ++i) {
            const std::size_t k = static_cast<std::size_t>(i + j * table.rows);
            const double e = rv.value[k], lo = boundAt(*c.lo, i, j), hi = boundAt(*c.hi, i, j);
            if (e > hi) s[k] = e - hi, cert.value += hi * s[k], cert.valueSize += std::abs(hi * s[k]);
            if (e < lo) s[k] = e - lo, cert.value += lo * s[k], cert.valueSize += std::abs(lo * s[k]);
            if (s[k] != 0.0) cert.any = true;
        }
    for (const RowBlock& b : table.blocks)
        for (std::size_t q = 0; q < b.value.size(); ++q) {
            const auto k = static_cast<std::size_t>(b.position[q]);
            if (k >= s.size() || s[k] == 0.0) continue;
            auto& column = cert.columns[{b.memory, b.element[q]}];
            column.first += b.value[q] * s[k];
            column.second += std::abs(b.value[q] * s[k]);
        }
}

}  // namespace

bool CallerRows::provesInfeasible(const KPSolution& point, double absEps, double relEps) const {
    // A point near feasibility is no evidence either way, and the test
    // below costs more than the rows' own: it is left out there.
    const RowsCheckFigures f = figures(point, absEps, relEps);
    if (!(f.violation > kCertificateFar * f.tolerance)) return false;
    const std::vector<RowCoefficients>& all = tables();
    Certificate cert;
    try {
        for (std::size_t i = 0; i < all.size(); ++i) addViolations(model_->constraints[i], all[i], point, cert);
    } catch (const std::exception&) {
        return false;
    }
    if (!cert.any) return false;
    for (const auto& [element, column] : cert.columns)
        if (std::abs(column.first) > kCertificateZero * column.second) return false;
    // Σ hi·s⁺ - lo·s⁻ < 0 with Aᵀs = 0: no point meets every row.
    return cert.value < -kCertificateMargin * cert.valueSize;
}

bool CallerRows::hold(const KPSolution& point, double absEps, double relEps) const {
    return figures(point, absEps, relEps).rowsHold;
}

namespace {

// Whether a value of the point is not finite or has run out towards the
// end of the double range.  No model whose data fit in doubles has its
// optimum there; an iteration that got there is following a ray along
// which the objective falls (a divergence whose second operand grows
// without bound, say), and its stop tests, relative to the point's own
// size, hold for want of resolution.
bool runsOutOfRange(const KPSolution& point) {
    constexpr double kFarOut = 1e150;
    auto far = [](double v) { return !(std::fabs(v) <= kFarOut); };
    for (const auto& [memory, v] : point.scalarValues)
        if (far(v)) return true;
    for (const auto& [memory, values] : point.vectorValues)
        for (double v : values)
            if (far(v)) return true;
    for (double v : point.xValues)
        if (far(v)) return true;
    return false;
}

// Whether a step from the point lowers the objective by more than the
// run's tolerance, with no constraint more violated than at the point.
bool stepLowersObjective(const RawModel& model, const KPSolution& point, double absEps, double relEps,
                         const CallerRows& rows) {
    const double atPoint = rows.figures(point, absEps, relEps).violation;
    const double f0 = objectiveAt(model, point);
    const double tolerance = absEps + relEps * std::max(1.0, std::abs(f0));
    const auto noWorse = [&](const KPSolution& y) {
        return rows.figures(y, absEps, relEps).violation <= atPoint * (1.0 + 1e-12);
    };
    return fallsNearby(model, point, tolerance, noWorse);
}

// Whether the objective keeps falling further out along the point read as
// a direction: f(1.1·x) below f(x).  A point that only looks like a ray
// (an optimum of rows without offsets, where x itself is a feasible
// direction) sits at the bottom of the objective along it.
bool fallsFurtherOut(const RawModel& model, const KPSolution& point) {
    KPSolution further = point;
    constexpr double kStep = 1.1;
    for (auto& [memory, v] : further.scalarValues) v *= kStep;
    for (auto& [memory, values] : further.vectorValues)
        for (double& v : values) v *= kStep;
    for (double& v : further.xValues) v *= kStep;
    try {
        const double here = objectiveAt(model, point), there = objectiveAt(model, further);
        return !(there >= here);
    } catch (const std::exception&) {
        return true;
    }
}

// The point as the caller reads it: every element outside a bound its
// model declares moved onto that bound, as the write-back moves it.  Rows
// hold at the point the solver reached up to the tolerance, its elements
// too; moved, an element at a bound of a row with large coefficients can
// take that row far out of it (a thousand times 0.003 off one side).
KPSolution withinDeclaredBounds(const RawModel& model, const KPSolution& point) {
    KPSolution held = point;
    const auto clamp = [](double& v, double lower, double upper) {
        if (v < lower) v = lower + 0.0;
        if (v > upper) v = upper + 0.0;
    };
    for (const auto& [storage, sides] : model.declaredBounds) {
        const auto& [lower, upper] = sides;
        if (auto it = held.vectorValues.find(storage); it != held.vectorValues.end()) {
            for (std::size_t i = 0; i < it->second.size() && i < lower.size(); ++i)
                clamp(it->second[i], lower[i], upper[i]);
        } else if (auto one = held.scalarValues.find(storage); one != held.scalarValues.end() && !lower.empty()) {
            clamp(one->second, lower[0], upper[0]);
        }
    }
    return held;
}

std::int32_t verdictAtHeldPoint(const CallerRows& rows, const KPSolution& point, double absEps, double relEps) {
    if (runsOutOfRange(point)) return 0;
    if (!rows.hold(point, absEps, relEps)) return 0;
    const RawModel& model = rows.model();
    // A feasible point far out along a ray the model admits and the
    // objective falls on: the stop tests held on the shifted system only.
    // A point that nearly shows such a ray, with the objective still falling
    // further out along it, is no more trusted as a solution: the solve runs
    // on and ends at its limits.
    switch (descentRayEvidence(model, rows.tables(), rows.pieceSlopes(), point)) {
    case RayEvidence::Certain: return SOLVE_UNBOUNDED;
    case RayEvidence::Plausible:
        if (fallsFurtherOut(model, point)) return 0;
        break;
    default: break;
    }
    // A stationary point of a non-convex model where the objective still
    // falls along a feasible ray is no minimum, and iterating on does not
    // leave it: the run ends unconverged.
    // Nor is a saddle or a maximum within the bounds, where a short step
    // the constraints allow lowers the objective.
    if (rows.mayBeNonConvex() && (fallsAlongFeasibleRay(model, rows.tables(), point) ||
                                  stepLowersObjective(model, point, absEps, relEps, rows)))
        return SOLVE_MAX_ITER;
    return SOLVE_OPT_SUCCESS;
}

}  // namespace

std::int32_t successVerdict(const CallerRows& rows, const KPSolution& point, double absEps, double relEps) {
    if (rows.model().declaredBounds.empty()) return verdictAtHeldPoint(rows, point, absEps, relEps);
    return verdictAtHeldPoint(rows, withinDeclaredBounds(rows.model(), point), absEps, relEps);
}

SuccessCheck callerRowsCheck(std::shared_ptr<const CallerRows> rows, double absEps, double relEps) {
    return [rows, absEps, relEps](const KPSolution& point) { return successVerdict(*rows, point, absEps, relEps); };
}

std::int32_t unsettledVerdict(const CallerRows& rows, const KPSolution& point, double absEps, double relEps) {
    if (rows.provesInfeasible(point, absEps, relEps)) return SOLVE_INFEASIBLE;
    // An iterate that runs out along a ray the pieces are flat along may
    // never satisfy the stop rules (its steps stay as long as the last).
    if (!runsOutOfRange(point) && rows.hold(point, absEps, relEps) &&
        descentRayEvidence(rows.model(), rows.tables(), rows.pieceSlopes(), point) == RayEvidence::Certain)
        return SOLVE_UNBOUNDED;
    return 0;
}

SuccessCheck callerInfeasibilityCheck(std::shared_ptr<const CallerRows> rows, double absEps, double relEps) {
    return [rows, absEps, relEps](const KPSolution& point) { return unsettledVerdict(*rows, point, absEps, relEps); };
}

namespace {

// A point that holds the rows with the caller's objective at the library's
// infinity or below: the model's infimum is there, whatever the pieces.
bool feasibleAtMinusInfinity(const CallerRows& rows, const KPSolution& point, double absEps, double relEps) {
    try {
        return objectiveAt(rows.model(), point) <= -kObjectiveInfinity && rows.hold(point, absEps, relEps);
    } catch (const std::exception&) {
        return false;
    }
}

double* valueSlot(KPSolution& point, const Memory& m, int element) {
    if (auto it = point.scalarValues.find(m); it != point.scalarValues.end()) return element == 0 ? &it->second : nullptr;
    if (auto it = point.vectorValues.find(m); it != point.vectorValues.end())
        return element >= 0 && static_cast<std::size_t>(element) < it->second.size()
                   ? &it->second[static_cast<std::size_t>(element)]
                   : nullptr;
    return nullptr;
}

// Gives the NaN elements of the point the values their rows fix: a row
// (or one position of a matrix row) with exactly one NaN term is solved for
// it, an equality at its side, an inequality at its nearer finite side.
// Rows that tie an auxiliary element to others (u = x - 1) so give it its
// value at a point whose elements were set without it.  Repeated while
// each pass settles an element, at most as often as there are rows.
void completeFromRows(const CallerRows& rows, KPSolution& y) {
    const RawModel& model = rows.model();
    const std::vector<RowCoefficients>& all = rows.tables();
    for (std::size_t pass = 0; pass <= all.size(); ++pass) {
        bool settled = false;
        for (std::size_t c = 0; c < all.size() && c < model.constraints.size(); ++c) {
            const RowCoefficients& t = all[c];
            const Constraint& con = model.constraints[c];
            std::vector<double> known(t.constant);
            std::vector<int> unknownCount(t.positions(), 0);
            std::vector<std::pair<double*, double>> unknown(t.positions(), {nullptr, 0.0});
            for (const RowBlock& b : t.blocks)
                for (std::size_t q = 0; q < b.value.size(); ++q) {
                    const auto k = static_cast<std::size_t>(b.position[q]);
                    double* slot = valueSlot(y, b.memory, b.element[q]);
                    if (k >= known.size() || slot == nullptr) continue;
                    if (std::isnan(*slot)) {
                        if (b.value[q] != 0.0) ++unknownCount[k], unknown[k] = {slot, b.value[q]};
                    } else {
                        known[k] += b.value[q] * *slot;
                    }
                }
            for (int j = 0; j < t.cols; ++j)
                for (int i = 0; i < t.rows; ++i) {
                    const auto k = static_cast<std::size_t>(i + j * t.rows);
                    if (unknownCount[k] != 1 || !std::isnan(*unknown[k].first)) continue;
                    const double lo = boundAt(*con.lo, i, j), hi = boundAt(*con.hi, i, j);
                    const double side = std::isfinite(lo) ? lo : hi;
                    if (!std::isfinite(side)) continue;
                    *unknown[k].first = (side - known[k]) / unknown[k].second;
                    settled = true;
                }
        }
        if (!settled) return;
    }
}

// Points along the way a runaway iterate took: each value out of range (or
// infinite) becomes its sign times t, for t = 10, 100, ... 1e300, every
// finite value stays, and a NaN takes the value its rows fix
// (completeFromRows).  The first such point that holds the rows with the
// objective at -1e30 or below proves the model unbounded in the library's
// terms.
bool runawayReachesMinusInfinity(const CallerRows& rows, const KPSolution& point, double absEps, double relEps) {
    constexpr double kFarOut = 1e150;
    for (int k = 1; k <= 300; k += 1 + k / 10) {
        const double t = std::pow(10.0, k);
        const auto along = [t](double& v) {
            if (!std::isnan(v) && std::fabs(v) > kFarOut) v = v > 0 ? t : -t;
        };
        KPSolution y = point;
        for (auto& [memory, v] : y.scalarValues) along(v);
        for (auto& [memory, values] : y.vectorValues)
            for (double& v : values) along(v);
        for (double& v : y.xValues) along(v);
        try {
            completeFromRows(rows, y);
        } catch (const std::exception&) {
            return false;
        }
        if (feasibleAtMinusInfinity(rows, y, absEps, relEps)) return true;
    }
    return false;
}

}  // namespace

std::int32_t unboundednessVerdict(const CallerRows& rows, const KPSolution& point, double absEps, double relEps) {
    if (runsOutOfRange(point)) return runawayReachesMinusInfinity(rows, point, absEps, relEps) ? SOLVE_UNBOUNDED : 0;
    if (!rows.hold(point, absEps, relEps)) return 0;
    if (feasibleAtMinusInfinity(rows, point, absEps, relEps)) return SOLVE_UNBOUNDED;
    const RayEvidence evidence = descentRayEvidence(rows.model(), rows.tables(), rows.pieceSlopes(), point);
    return evidence == RayEvidence::Certain ? SOLVE_UNBOUNDED : 0;
}

SuccessCheck callerUnboundednessCheck(std::shared_ptr<const CallerRows> rows, double absEps, double relEps) {
    return [rows, absEps, relEps](const KPSolution& point) {
        return unboundednessVerdict(*rows, point, absEps, relEps);
    };
}

}  // namespace kp
