#include "Model/ZORV/CallerRowsCheck.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "CAS/LinearCoefTable.h"
#include "Model/ZORV/DescentProbe.h"
#include "Model/ZORV/DescentRay.h"
#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/ModelHandOff.h"
#include "Model/ZORV/PointValues.h"
#include "Model/ZORV/RawModel.h"
#include "runtime/SolveStatus.h"

namespace kp {

namespace {

// One row may carry more of the violation than its share of the norm
// test allows the whole model; it is held to this many times its share.
constexpr double kRowSlack = 10.0;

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

// Per element of the form: Σ|a_ij| and Σ|a_ij·x_j| (empty when the form's
// table cannot be read).
struct RowMagnitudes {
    std::vector<double> coefficients, terms;
};

RowMagnitudes rowMagnitudes(const Constraint& c, const KPSolution& point, std::size_t elements) {
    RowMagnitudes out;
    try {
        const LinearCoefTable table = c.form.toTriplets();
        out.coefficients.assign(elements, 0.0);
        out.terms.assign(elements, 0.0);
        for (const LinearCoefEntry& e : table.entries) {
            if (e.memory == constantMemory()) continue;
            const std::size_t k = static_cast<std::size_t>(e.row + e.col * c.rows());
            if (k >= elements) continue;
            out.coefficients[k] += std::abs(e.value);
            out.terms[k] += std::abs(e.value * pointValueAt(point, e.memory, e.index));
        }
    } catch (const std::exception&) {
        out = RowMagnitudes();
    }
    return out;
}

void addConstraint(const Constraint& c, const KPSolution& point, const Thresholds& t, Sums& sums) {
    const std::vector<double> values = c.form.evaluate(point.scalarValues, point.vectorValues);
    const int rows = c.rows(), cols = c.cols();
    const RowMagnitudes rm = rowMagnitudes(c, point, values.size());
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const std::size_t k = static_cast<std::size_t>(i + j * rows);
            if (k >= values.size()) continue;
            const double e = values[k], lo = boundAt(*c.lo, i, j), hi = boundAt(*c.hi, i, j);
            // A NaN value is a violation of any size: it fails the test.
            const double v = std::isnan(e) ? INFINITY : (e < lo ? lo - e : (e > hi ? e - hi : 0.0));
            const double b = nearerBound(lo, hi, e);
            sums.violation2 += v * v;
            sums.value2 += e * e;
            sums.bound2 += b * b;
            ++sums.elements;
            // The same test on the row alone, in the row's own units, so that
            // a row scaled far below the others is not lost in the norm.
            if (!rm.terms.empty() && v > kRowSlack * (t.absEps * rm.coefficients[k] +
                                                      t.relEps * std::max(rm.terms[k], std::abs(b))))
                sums.rowsHold = false;
        }
}

}  // namespace

RowsCheckFigures callerRowsFigures(const RawModel& model, const KPSolution& point, double absEps, double relEps) {
    Sums sums;
    for (const Constraint& c : model.constraints) {
        try {
            addConstraint(c, point, {absEps, relEps}, sums);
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

bool callerRowsHold(const RawModel& model, const KPSolution& point, double absEps, double relEps) {
    const RowsCheckFigures f = callerRowsFigures(model, point, absEps, relEps);
    return f.violation <= f.tolerance && f.rowsHold;
}

std::int32_t successVerdict(const RawModel& model, const KPSolution& point, double absEps, double relEps) {
    if (!callerRowsHold(model, point, absEps, relEps)) return 0;
    // A feasible point far out along a ray the model admits and the
    // objective falls on: the stop tests held on the shifted system only.
    // A point that nearly shows such a ray is no more trusted as a solution:
    // the solve runs on and ends at its limits.
    switch (descentRayEvidence(model, point)) {
    case RayEvidence::Certain: return SOLVE_UNBOUNDED;
    case RayEvidence::Plausible: return 0;
    default: break;
    }
    // A stationary point of a non-convex model where the objective still
    // falls along a feasible ray is no minimum, and iterating on does not
    // leave it: the run ends unconverged.
    if (rawModelHasNonConvexPiece(model) && fallsAlongFeasibleRay(model, point)) return SOLVE_MAX_ITER;
    return SOLVE_OPT_SUCCESS;
}

SuccessCheck callerRowsCheck(const RawModel& model, double absEps, double relEps) {
    const RawModel* held = &model;
    return [held, absEps, relEps](const KPSolution& point) { return successVerdict(*held, point, absEps, relEps); };
}

}  // namespace kp
