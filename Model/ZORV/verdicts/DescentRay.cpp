#include "Model/ZORV/verdicts/DescentRay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Model/ZORV/KPSolution.h"
#include "Model/ZORV/bipartite/PieceQuadratics.h"
#include "Model/ZORV/rawmodel/RawModel.h"
#include "Model/ZORV/verdicts/PointValues.h"

namespace kp {

namespace {

// Rounding allowance of a sum relative to the sum of its terms' magnitudes.
constexpr double kRelativeZero = 1e-9;

// How far out the point must lie (a row's finite side against Σ|a_ij||d_j|)
// and how clearly the linear part must fall (qᵀd against Σ|q_j||d_j|).
struct Strictness {
    double offsetRatio;
    double descent;
};
constexpr Strictness kCertain{1e-6, 1e-3};
constexpr Strictness kExact{0.0, 0.0};
constexpr Strictness kPlausible{1e-1, 1e-6};

struct Slope {
    double linear = 0.0, linearSize = 0.0;
    double curvature = 0.0, curvatureSize = 0.0;  // Σ‖Pv‖² and Σ of its bounds²
    double quadratic = 0.0;                       // Σ vᵀPv
};

bool allZero(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double e) { return e == 0.0; });
}

PieceSlopeModel slopeModelOf(const ProximalFunction& f) {
    PieceSlopeModel out;
    try {
        out.model = pieceQuadraticModelForProducts(f);
        if (!out.model.P) return out;
        // Column norms of P (a triangle-stored P lists each off-diagonal
        // entry once; it is counted for both its row and its column).
        std::vector<int> rows, cols;
        std::vector<double> values;
        out.model.P->appendTriplets(rows, cols, values);
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (rows[k] < 0 || cols[k] < 0) {
                out.largestIndex = std::numeric_limits<int>::max();
                return out;
            }
            out.largestIndex = std::max({out.largestIndex, rows[k], cols[k]});
        }
        const auto n = static_cast<std::size_t>(std::max(out.model.P->cols, out.largestIndex + 1));
        std::vector<double> column2(n, 0.0);
        for (std::size_t k = 0; k < values.size(); ++k) {
            const auto i = static_cast<std::size_t>(rows[k]), j = static_cast<std::size_t>(cols[k]);
            column2[j] += values[k] * values[k];
            if (i != j) column2[i] += values[k] * values[k];
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(out.model.P->cols); ++i)
            out.largestColumn = std::max(out.largestColumn, std::sqrt(column2[i]));
    } catch (const std::exception&) {
        out = PieceSlopeModel();
        out.unreadable = true;
    }
    return out;
}

// False when some piece that moves along d has no linear or convex
// quadratic model.  A piece none of whose elements move is constant along
// d whatever its kind.
bool addPiece(const ProximalFunction& f, const PieceSlopeModel& piece, const KPSolution& d, Slope& s) {
    const std::vector<double> v = pieceElementsAt(f, d);
    if (allZero(v)) return true;
    if (!f.isConvex()) return false;
    if (piece.unreadable) throw std::runtime_error("piece without a readable model");
    const PieceQuadraticModel& qm = piece.model;
    if (!qm.P) return false;
    for (std::size_t i = 0; i < qm.q.size() && i < v.size(); ++i) {
        s.linear += qm.q[i] * v[i];
        s.linearSize += std::abs(qm.q[i] * v[i]);
    }
    if (qm.P->cols != static_cast<int>(v.size()) || qm.P->rows != static_cast<int>(v.size())) return false;
    if (piece.largestIndex >= static_cast<int>(v.size())) return false;
    std::vector<double> pv(v.size(), 0.0);
    qm.P->multiplyDouble(v.data(), 1.0, 0.0, pv.data(), false);
    double norm1 = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        s.curvature += pv[i] * pv[i];
        s.quadratic += v[i] * pv[i];
        norm1 += std::abs(v[i]);
    }
    // ‖Pv‖ against its bound ‖v‖₁·max_j ‖P e_j‖ (squares, summed over pieces).
    s.curvatureSize += piece.largestColumn * piece.largestColumn * norm1 * norm1;
    return true;
}

// The relative fall of the linear part along d, +infinity when the model
// has a piece of another kind or curvature along d beyond what the point's
// own offset from the ray leaves (P x for x = x₀ + R·d is P x₀ when Pd = 0).
double objectiveFall(const RawModel& model, const std::vector<PieceSlopeModel>& pieces, const KPSolution& d,
                     const Strictness& st) {
    Slope s;
    for (std::size_t k = 0; k < model.pieces.size(); ++k) {
        const ProximalFunctionPtr& f = model.pieces[k];
        if (f == nullptr) continue;
        if (k >= pieces.size()) throw std::logic_error("piece models out of step with the model");
        if (!addPiece(*f, pieces[k], d, s)) return INFINITY;
    }
    if (std::sqrt(s.curvature) > std::max(kRelativeZero, st.offsetRatio) * std::sqrt(s.curvatureSize)) return INFINITY;
    // Nor may the curvature along d, at the point's own scale, match the
    // linear part's fall: a bounded optimum x has the two in balance
    // (qᵀx + xᵀPx = 0 where x, read as a direction, is not a ray at all).
    if (s.quadratic > std::max(kRelativeZero, st.offsetRatio) * std::abs(s.linear)) return INFINITY;
    return s.linearSize > 0.0 ? s.linear / s.linearSize : INFINITY;
}

double largestMagnitude(const KPSolution& d) {
    double size = 0.0;
    for (const auto& [m, v] : d.scalarValues) size = std::max(size, std::abs(v));
    for (const auto& [m, v] : d.vectorValues)
        for (double e : v) size = std::max(size, std::abs(e));
    return size;
}

double largestMagnitude(const std::vector<double>& v) {
    double size = 0.0;
    for (double e : v) size = std::max(size, std::abs(e));
    return size;
}

// Sets the piece's elements of d to zero.
void zeroElements(const ProximalFunction& f, KPSolution& d) {
    for (const Var& var : f.vars) {
        const Memory& m = var.memory();
        if (m.size == 1) {
            if (auto it = d.scalarValues.find(m); it != d.scalarValues.end()) it->second = 0.0;
            continue;
        }
        auto it = d.vectorValues.find(m);
        if (it == d.vectorValues.end()) continue;
        for (std::int64_t k : var.elementIndices())
            if (k >= 0 && static_cast<std::size_t>(k) < it->second.size()) it->second[static_cast<std::size_t>(k)] = 0.0;
    }
}

// The point read as a direction along which the pieces whose elements
// vanish beside it (at most `ratio` of its largest value) do not move at
// all: their elements set to zero.  A model whose non-linear pieces read
// only such elements then shows a direction they are flat along; whether
// the constraints admit it, with those elements held, is judged on the
// result (a row tying a held element to the moving ones is no longer met).
KPSolution flattened(const RawModel& model, const KPSolution& point, double ratio) {
    const double size = largestMagnitude(point);
    KPSolution d = point;
    if (!(size > 0.0) || ratio <= 0.0) return d;
    for (const ProximalFunctionPtr& f : model.pieces)
        if (f != nullptr && largestMagnitude(pieceElementsAt(*f, point)) <= ratio * size) zeroElements(*f, d);
    return d;
}

double boundAt(const Value& b, int r, int c) { return b.rows == 1 && b.cols == 1 ? b.at(0, 0) : b.at(r, c); }

// A side allows a slope beyond rounding only when its own offset vanishes
// beside the point, and then only up to that offset and as much again (the
// point holds the row within the solve's tolerance, not exactly).
bool sideAdmits(double slope, double size, double side, const Strictness& st) {
    if (slope <= kRelativeZero * size) return true;
    const double vanishing = st.offsetRatio * size;
    return std::abs(side) <= vanishing && slope <= std::max(side, 0.0) + vanishing;
}

// Every element of the constraint admits d.
bool admits(const Constraint& c, const RowCoefficients& table, const KPSolution& d, const Strictness& st) {
    const int rows = table.rows, cols = table.cols;
    // The slope is the form's variable part along d.
    const FormAtPoint along = formAtPoint(table, d, false);
    const std::vector<double>& slope = along.value;
    const std::vector<double>& size = along.terms;
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            const std::size_t k = static_cast<std::size_t>(i + j * rows);
            const double hi = boundAt(*c.hi, i, j), lo = boundAt(*c.lo, i, j);
            if (std::isfinite(hi) && !sideAdmits(slope[k], size[k], hi, st)) return false;
            if (std::isfinite(lo) && !sideAdmits(-slope[k], size[k], -lo, st)) return false;
        }
    return true;
}

bool allAdmit(const RawModel& model, const std::vector<RowCoefficients>& tables, const KPSolution& d,
              const Strictness& st) {
    for (std::size_t i = 0; i < model.constraints.size() && i < tables.size(); ++i)
        if (!admits(model.constraints[i], tables[i], d, st)) return false;
    return true;
}

}  // namespace

bool everyConstraintAdmits(const RawModel& model, const std::vector<RowCoefficients>& tables,
                           const KPSolution& direction) {
    try {
        return allAdmit(model, tables, direction, kExact);
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<PieceSlopeModel> pieceSlopeModels(const RawModel& model) {
    std::vector<PieceSlopeModel> out;
    out.reserve(model.pieces.size());
    for (const ProximalFunctionPtr& f : model.pieces) out.push_back(f != nullptr ? slopeModelOf(*f) : PieceSlopeModel());
    return out;
}

RayEvidence descentRayEvidence(const RawModel& model, const std::vector<RowCoefficients>& tables,
                               const std::vector<PieceSlopeModel>& pieces, const KPSolution& point) {
    try {
        const auto shows = [&](const Strictness& st) {
            const KPSolution d = flattened(model, point, st.offsetRatio);
            return objectiveFall(model, pieces, d, st) < -st.descent && allAdmit(model, tables, d, st);
        };
        if (!shows(kPlausible)) return RayEvidence::None;
        return shows(kCertain) ? RayEvidence::Certain : RayEvidence::Plausible;
    } catch (const std::exception&) {
        // A block without a value, or a term the table cannot expand: no
        // evidence either way.
        return RayEvidence::None;
    }
}

}  // namespace kp
