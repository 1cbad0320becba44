#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

#include "Model/ZORV/KPSolution.h"
#include "CAS/values/RoundingTolerance.h"
#include "Model/ZORV/graphform/LAPresolvers.h"
#include "Model/ZORV/graphform/ObjLAModel.h"
#include "runtime/SolveLog.h"
#include "runtime/SolveStatus.h"
#include "runtime/SolverParams.h"

namespace kp {

namespace {

// One indicator per row: equality rows first, then the bounded rows.
std::vector<ProximalFunctionPtr> rowIndicators(const ZORVObjLAModel& m) {
    std::vector<ProximalFunctionPtr> out;
    const std::int32_t eq = m.A.numRows(), ineq = m.C.numRows();
    for (std::int32_t i = 0; i < eq; ++i) out.push_back(equalityIndicator(m.w.at(i)));
    for (std::int32_t j = 0; j < ineq; ++j) out.push_back(boundIndicator(m.l.at(j), m.u.at(j)));
    return out;
}

// Bounds no value meets: reversed ones, and a lower bound of +infinity
// (which is not above its upper bound +infinity, yet admits nothing).
bool hasReversedBounds(const ZORVObjLAModel& m) {
    for (std::int32_t j = 0; j < m.C.numRows(); ++j) {
        const double lo = m.l.at(j), hi = m.u.at(j);
        if (exceedsBeyondRounding(lo, hi) || lo == std::numeric_limits<double>::infinity()) return true;
    }
    return false;
}

// A grid of `rows` rows and at least `cols` columns: columns that no row
// uses still carry their column functions.
BlockMatrix widenTo(BlockMatrix a, std::int32_t rows, std::int32_t cols) {
    if (a.numCols() >= cols) return a;
    if (a.isEmpty()) return BlockMatrix::zeros(rows, cols);
    return BlockMatrix::hconcat(a, BlockMatrix::zeros(rows, cols - a.numCols()));
}

// Eliminating one side through the tall diagonal `diag` of its block:
// the other side's block K, its first rows scaled by -1/d_i, becomes the
// map from the kept side to the eliminated one; rows below the diagonal
// stay as rows that must be 0.
BlockMatrix eliminationMap(const BlockMatrix& k, const std::vector<double>& diag) {
    std::vector<double> d(std::size_t(k.numRows()), 1.0);
    for (std::size_t i = 0; i < diag.size() && i < d.size(); ++i) d[i] = -1.0 / diag[i];
    BlockMatrix out = k.deepCopy();
    out.scaleRows(d.data());
    return out;
}

void keepHead(std::vector<double>& v, std::int32_t count) {
    if (std::int32_t(v.size()) > count) v.resize(count);
}

}  // namespace

int EliminateConsPreSolver::apply(Model& model, SolverParams& params) {
    auto& m = dynamic_cast<ZORVObjLAModel&>(model);
    kind = -1;
    // Sides counted by every block that acts on them: a block without rows
    // may have been built without columns too.
    xCount = std::max({m.A.numCols(), m.C.numCols(), std::int32_t(m.f.size())});
    zCount = std::max({m.B.numCols(), m.D.numCols(), std::int32_t(m.g.size())});
    if (hasReversedBounds(m)) return SOLVE_INFEASIBLE;
    const bool a = m.A.isTallNonsingularDiagonal(), b = m.B.isTallNonsingularDiagonal(), c = m.w.isZero();
    const bool xOnly = m.B.isEmpty() && m.D.isEmpty() && m.P.isEmpty() && m.g.empty();
    const bool equalitiesOnly = m.C.isEmpty() && m.D.isEmpty();
    // Any other shape is served by stacking both sides (strategy 0), so the
    // z side is never left behind outside the graph form.
    kind = xOnly ? 6 : equalitiesOnly && c && a ? 4 : equalitiesOnly && c && b ? 5 : 0;

    ZORVObjLAModel old;
    old.swap(m);
    m.offset = old.offset;
    switch (kind) {
        case 6: {
            m.f = rowIndicators(old);
            m.A = BlockMatrix::stack({{old.A}, {old.C}});
            m.A = widenTo(m.A, m.A.numRows(), xCount);
            m.g = std::move(old.f);
            padFunctions(m.g, m.A.numCols());
            break;
        }
        case 0: {
            m.f = rowIndicators(old);
            m.A = BlockMatrix::stack2x2(old.A, old.B, old.C, old.D);
            m.A = widenTo(m.A, m.A.numRows(), xCount + zCount);
            m.g = std::move(old.f);
            padFunctions(m.g, xCount);
            m.g.insert(m.g.end(), old.g.begin(), old.g.end());
            padFunctions(m.g, xCount + zCount);
            break;
        }
        case 4: {
            // x = -diag(a)^-1 B z: the rows give x, the functions of x move to the rows.
            m.A = eliminationMap(old.B, old.A.diagonal());
            m.f = std::move(old.f);
            padFunctions(m.f, xCount);
            while (std::int32_t(m.f.size()) < m.A.numRows()) m.f.push_back(equalityIndicator(0.0));
            m.g = std::move(old.g);
            padFunctions(m.g, m.A.numCols());
            break;
        }
        default: {
            // z = -diag(b)^-1 A x.
            m.A = eliminationMap(old.A, old.B.diagonal());
            m.f = std::move(old.g);
            padFunctions(m.f, zCount);
            while (std::int32_t(m.f.size()) < m.A.numRows()) m.f.push_back(equalityIndicator(0.0));
            m.g = std::move(old.f);
            padFunctions(m.g, m.A.numCols());
            if (params.verbose_level == 0) kp::logOut() << "A:\n" << old.A << "\n" << m.A << "\n";
            break;
        }
    }
    return 0;
}

KPSolution& EliminateConsPreSolver::postsolve(KPSolution& s) {
    switch (kind) {
        case 0:
            s.yValues.assign(s.xValues.begin() + std::min<std::size_t>(s.xValues.size(), xCount), s.xValues.end());
            keepHead(s.xValues, xCount);
            break;
        case 4:
            // The columns were z, the rows x (and the rows that must be 0).
            std::swap(s.xValues, s.yValues);
            keepHead(s.xValues, xCount);
            break;
        case 5:
            keepHead(s.yValues, zCount);
            break;
        case 6:
            s.yValues.clear();
            break;
        default:
            break;
    }
    return s;
}

}  // namespace kp
