#include "Model/ZORV/QP/KktDirectSolver.h"

#include <algorithm>
#include <cstdio>

#include "Model/ZORV/QP/CouplingEntries.h"
#include "runtime/CallDeadline.h"
#include "runtime/SolveLog.h"

namespace QP {

namespace {

// Refinement stops at this residual relative to b, or after these steps.
// A tighter target buys nothing: near 1e-13 the residual is mostly the
// rounding of forming it, and each further step costs a pair of triangular
// solves, as much as the solve itself.
constexpr double kRefinementTolerance = 1e-11;
constexpr int kRefinementSteps = 2;

// Appends the columns n + i of the quasi-definite form for the rows i of E:
// row i's entries other than 0 (columns ascending), then -1 on the
// diagonal, whose positions go to `diagonals`.  E is read twice in place
// (counts, then entries) and its entries written straight into the form.
void appendCouplingColumns(KktLayout& k, const trelm::Matrix& E, int32_t firstRow, std::vector<int64_t>& diagonals) {
    const std::size_t base = k.values.size();
    std::vector<std::int64_t> next(static_cast<std::size_t>(E.rows) + 1, 0);
    forEachNonZero(E, [&next](int row, int, double) { ++next[row + 1]; });
    // Column i starts after the entries and the diagonals of the rows before it.
    next[0] = static_cast<std::int64_t>(base);
    for (int i = 0; i < E.rows; ++i) next[i + 1] += next[i] + 1;
    const std::size_t end = static_cast<std::size_t>(next[E.rows]);
    k.rowIdx.resize(end);
    k.values.resize(end);
    for (int i = 0; i < E.rows; ++i) {
        const std::int64_t diagonal = next[i + 1] - 1;
        k.rowIdx[diagonal] = firstRow + i;
        k.values[diagonal] = -1.0;
        diagonals.push_back(diagonal);
        k.colStarts.push_back(static_cast<int>(next[i + 1]));
    }
    // Columns of E ascend, so each row's entries land sorted.
    forEachNonZero(E, [&](int row, int col, double v) {
        const std::int64_t at = next[row]++;
        k.rowIdx[at] = col;
        k.values[at] = v;
    });
}

}  // namespace

KktLayout assembleKkt(const trelm::Matrix& P, const LinSolver::MatrixList& couplings, double shift) {
    KktLayout k;
    const int32_t n = P.cols;
    int32_t m = 0;
    for (const trelm::MatrixPtr& E : couplings) m += E->rows;
    k.order = n + m;
    k.colStarts.reserve(static_cast<std::size_t>(k.order) + 1);
    k.colStarts.push_back(0);
    std::vector<int> ps, pr;
    std::vector<double> pv;
    P.toCSC(ps, pr, pv, trelm::kUpperGramTag);
    auto append = [&](int row, double value) {
        k.rowIdx.push_back(row);
        k.values.push_back(value);
        return static_cast<int64_t>(k.values.size()) - 1;
    };
    for (int32_t j = 0; j < n; ++j) {
        bool diagonal = false;
        for (int a = ps[j]; a < ps[j + 1]; ++a) {
            const bool onDiagonal = pr[a] == j;
            diagonal = diagonal || onDiagonal;
            const double constant = onDiagonal ? shift : 0.0;
            k.pPositions.push_back(append(pr[a], pv[a] + constant));
            k.pValues.push_back(pv[a]);
            k.constants.push_back(constant);
        }
        if (!diagonal) append(j, shift);
        k.colStarts.push_back(static_cast<int>(k.values.size()));
    }
    int32_t row = n;
    for (const trelm::MatrixPtr& E : couplings) {
        appendCouplingColumns(k, *E, row, k.dualPositions.emplace_back());
        row += E->rows;
    }
    return k;
}

FactorCost predictReducedCost(const KktLayout& k, int32_t n, double shift) {
    ReducedKkt reduced;
    if (!reduced.build(k.order, n, k.colStarts.data(), k.rowIdx.data(), k.values.data(), shift)) return {};
    FactorCost cost = predictFactorCost(reduced.rows(), reduced.colStarts().data(), reduced.rowIdx().data());
    if (cost.entries >= 0.0) cost.entries += reduced.couplingEntries();
    return cost;
}

KktDirectSolver::KktDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalar, MatrixList couplings)
    : LinSolver(P, q, scalar, std::move(couplings)), factor(std::make_unique<CholmodFactor>(FactorKind::QuasiDefinite)) {
    layout = assembleKkt(*pMatrix, couplingMatrices, shift);
    hColStarts.swap(layout.colStarts);
    hRowIdx.swap(layout.rowIdx);
    hValues.swap(layout.values);
    if (scalarPenalty) {
        trackedPositions = layout.pPositions;
        pValues = layout.pValues;
        kValues = layout.constants;
    } else {
        termPositions = layout.dualPositions;
    }
    shiftOnDiagonal.assign(static_cast<std::size_t>(n), shift);
    rhsFull.assign(static_cast<std::size_t>(layout.order), 0.0);
    solutionFull.assign(rhsFull.size(), 0.0);
    work.assign(rhsFull.size(), 0.0);
    analysed = factor->analyse(layout.order, hColStarts.data(), hRowIdx.data());
    if (!analysed) kp::logPrintf("Error in LDL initial factorization.\n");
    // The reduction onto the coupling rows, where it applies and its factor
    // with the entries of E it reads on every solve is no larger than K's
    // factor.
    if (analysed && reduced.build(layout.order, n, hColStarts.data(), hRowIdx.data(), hValues.data(), shift)) {
        auto s = std::make_unique<CholmodFactor>(FactorKind::PositiveDefinite);
        if (s->analyse(reduced.rows(), reduced.colStarts().data(), reduced.rowIdx().data()) &&
            s->predictedEntries() + reduced.couplingEntries() <= factor->predictedEntries()) {
            reducedFactor = std::move(s);
            useReduced = true;
            factor = std::make_unique<CholmodFactor>(FactorKind::QuasiDefinite);
        }
    }
}

KktDirectSolver::~KktDirectSolver() = default;

int64_t KktDirectSolver::factorEntries() const {
    if (!analysed) return 0;
    if (useReduced) return static_cast<int64_t>(reducedFactor->predictedEntries()) - reduced.rows();
    return static_cast<int64_t>(factor->predictedEntries()) - layout.order;
}

void KktDirectSolver::updateMatrixForPenalties() {
    for (std::size_t i = 0; i < termPositions.size(); ++i) {
        // A vanishing penalty removes the coupling: its rows decouple.
        const double d = -1.0 / std::max(penalties[i], 1e-300);
        for (int64_t position : termPositions[i]) hValues[position] = d;
        if (!termPositions[i].empty()) matrixChanged = true;
    }
}

bool KktDirectSolver::factorise() {
    if (useReduced) {
        kp::checkCallDeadlineFor(reducedFactor->predictedFlops() / kSparseFactorFlopsPerSecond,
                                 "before a sparse factorisation");
        factorValid = false;
        const bool assembled = reduced.assemble(hValues.data());
        const FactorStatus status =
            assembled ? reducedFactor->factorise(reduced.colStarts().data(), reduced.rowIdx().data(),
                                                 reduced.sValues().data())
                      : FactorStatus::NotPositiveDefinite;
        if (status != FactorStatus::Ok) {
            kp::logPrintf(
                "Error in LDL factorization when computing the nonzero elements. The problem seems to be "
                "non-convex.\n");
            return false;
        }
        ++factorCount;
        factorValid = true;
        return true;
    }
    // Not interruptible: a factorisation predicted to end after the call's
    // deadline is not started.
    kp::checkCallDeadlineFor(factor->predictedFlops() / kSparseFactorFlopsPerSecond, "before a sparse factorisation");
    factorValid = false;
    const FactorStatus status = factor->factorise(hColStarts.data(), hRowIdx.data(), hValues.data());
    if (status != FactorStatus::Ok) {
        kp::logPrintf(
            "Error in LDL factorization when computing the nonzero elements. There are zeros in the "
            "diagonal matrix.\n");
        return false;
    }
    const int32_t positive = factor->positivePivots();
    if (positive != n) {
        kp::logPrintf(
            "Error in LDL factorization when computing the nonzero elements. The problem seems to be "
            "non-convex.\n");
        kp::logPrintf("factor_status: %li, num_vars: %li\n", static_cast<long>(positive), static_cast<long>(n));
        return false;
    }
    ++factorCount;
    factorValid = true;
    return true;
}

bool KktDirectSolver::solve(const SubSolverSettings&, const double*, double* out) {
    if (!analysed) return false;
    if (n < 1) return true;
    if ((factorCount == 0 || matrixChanged || !factorValid) && !startFactorisation()) return false;
    std::copy(b.begin(), b.end(), rhsFull.begin());
    std::fill(rhsFull.begin() + n, rhsFull.end(), 0.0);
    if (!solveFull(rhsFull.data(), solutionFull.data()) || !allFinite(solutionFull.data(), n)) return false;
    solution.assign(solutionFull.begin(), solutionFull.begin() + n);
    refine();
    if (!allFinite(solution.data(), n)) return false;
    std::copy(solution.begin(), solution.end(), out);
    return true;
}

bool KktDirectSolver::solveFull(const double* rhs, double* out) {
    if (!useReduced) return factor->solve(rhs, out);
    return reduced.solve(rhs, out,
                         [this](const double* u, double* z) { return reducedFactor->solve(u, z); });
}

// The small pivots of the shifted upper block (1e-6 where P vanishes) cost
// the L D L^T some digits on ill-conditioned H; a step or two of iterative
// refinement on H x = b wins them back, and the residual it forms is cheap
// beside the triangular solves.
void KktDirectSolver::refine() {
    double bb = 0.0;
    for (double v : b) bb += v * v;
    const double target = kRefinementTolerance * kRefinementTolerance * bb;
    for (int step = 0; step <= kRefinementSteps; ++step) {
        residual.assign(b.begin(), b.end());
        for (double& v : residual) v = -v;
        multiply(solution.data(), residual.data(), false);  // H x - b
        double rr = 0.0;
        for (double v : residual) rr += v * v;
        if (!(rr > target) || step == kRefinementSteps) return;
        for (int32_t i = 0; i < n; ++i) rhsFull[i] = -residual[i];
        std::fill(rhsFull.begin() + n, rhsFull.end(), 0.0);
        if (!solveFull(rhsFull.data(), solutionFull.data())) return;
        for (int32_t i = 0; i < n; ++i) solution[i] += solutionFull[i];
    }
}

// H x = P' x + shift x + sum_i s_i E_i^T E_i x, the upper block read from
// K's first n columns and the couplings applied as they are.
void KktDirectSolver::multiply(const double* x, double* y, bool clear) {
    if (n < 1) return;
    if (clear) std::fill(y, y + n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (int k = hColStarts[j]; k < hColStarts[j + 1]; ++k) {
            const int row = hRowIdx[k];
            sum += hValues[k] * x[row];
            if (row != j) y[row] += hValues[k] * x[j];
        }
        y[j] += sum;
    }
    for (std::size_t i = 0; i < couplingMatrices.size(); ++i) {
        const trelm::Matrix& E = *couplingMatrices[i];
        const double s = scalarPenalty ? 1.0 : penalties[i];
        work.resize(std::max(work.size(), static_cast<std::size_t>(E.rows)));
        E.multiplyDouble(x, 1.0, 0.0, work.data(), false);
        E.multiplyTransDouble(work.data(), s, 1.0, y, false);
    }
}

double KktDirectSolver::storedEntry(int32_t i, int32_t j) const {
    std::vector<double> unit(static_cast<std::size_t>(n), 0.0), column(static_cast<std::size_t>(n), 0.0);
    unit[static_cast<std::size_t>(j)] = 1.0;
    const_cast<KktDirectSolver*>(this)->multiply(unit.data(), column.data(), true);
    return column[static_cast<std::size_t>(i)];
}

}  // namespace QP
