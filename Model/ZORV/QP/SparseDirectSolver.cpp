#include "Model/ZORV/QP/SparseDirectSolver.h"

#include <algorithm>
#include <cstdio>

#include "Model/ZORV/QP/SparseLdl.h"
#include "runtime/CallDeadline.h"

namespace QP {

SparseDirectSolver::SparseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalar, MatrixList couplings)
    : LinSolver(P, q, scalar, std::move(couplings)) {
    assembleSparse();
    analyse();
}

SparseDirectSolver::~SparseDirectSolver() = default;

void SparseDirectSolver::remapPositions(const std::vector<int64_t>& newPosition) {
    for (int64_t& p : trackedPositions) p = newPosition[p];
    for (int64_t& p : sharedPositions) p = newPosition[p];
    for (std::vector<int64_t>& list : termPositions)
        for (int64_t& p : list) p = newPosition[p];
}

void SparseDirectSolver::analyse() {
    permutedWork.assign(static_cast<std::size_t>(n), 0.0);
    amdOrder(n, hColStarts, hRowIdx, perm);
    if (!hColStarts.empty()) {
        std::vector<int> pinv(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) pinv[perm[i]] = i;
        std::vector<int64_t> newPosition;
        permuteSymmetric(n, pinv, hColStarts, hRowIdx, hValues, newPosition);
        remapPositions(newPosition);
    }
    etree.assign(static_cast<std::size_t>(n), -1);
    columnCounts.assign(static_cast<std::size_t>(n), 0);
    indexWork.assign(static_cast<std::size_t>(n) * 3, 0);
    lColStarts.assign(static_cast<std::size_t>(n) + 1, 0);
    const int32_t count =
        eliminationTree(n, hColStarts.data(), hRowIdx.data(), indexWork.data(), columnCounts.data(), etree.data());
    if (count < 0) {
        std::printf("Error in elimination tree calculation.\n");
        if (count == -1)
            std::printf("Matrix is not perfectly upper triangular.\n");
        else
            std::printf("Integer overflow in L nonzero count.\n");
        std::printf("Error in LDL initial factorization.\n");
        return;
    }
    lValues.assign(static_cast<std::size_t>(count), 0.0);
    lRowIdx.assign(static_cast<std::size_t>(count), 0);
    pivots.assign(static_cast<std::size_t>(n), 0.0);
    inversePivots.assign(static_cast<std::size_t>(n), 0.0);
    markWork.assign(static_cast<std::size_t>(n), 0);
    floatWork.assign(static_cast<std::size_t>(n), 0.0);
    analysed = true;
}

bool SparseDirectSolver::factorise() {
    // A factorisation cannot be interrupted: one predicted (the sum of the
    // squared column counts of L in flops at a conservative 0.5 Gflop/s) to
    // end after the call's deadline is not started.
    double flops = 0.0;
    for (const auto c : columnCounts) flops += static_cast<double>(c) * static_cast<double>(c);
    kp::checkCallDeadlineFor(flops / 5e8, "before a sparse factorisation");
    const int32_t status =
        ldlFactor(n, hColStarts.data(), hRowIdx.data(), hValues.data(), lColStarts.data(), lRowIdx.data(),
                  lValues.data(), pivots.data(), inversePivots.data(), columnCounts.data(), etree.data(),
                  markWork.data(), indexWork.data(), floatWork.data());
    factorValid = false;
    if (status < 0) {
        std::printf(
            "Error in LDL factorization when computing the nonzero elements. There are zeros in the "
            "diagonal matrix.\n");
        return false;
    }
    if (status < n) {
        std::printf(
            "Error in LDL factorization when computing the nonzero elements. The problem seems to be "
            "non-convex.\n");
        std::printf("factor_status: %li, num_vars: %li\n", static_cast<long>(status), static_cast<long>(n));
        return false;
    }
    ++factorCount;
    factorValid = true;
    return true;
}

bool SparseDirectSolver::solve(const SubSolverSettings&, const double*, double* out) {
    if (!analysed) return false;
    if ((factorCount == 0 || matrixChanged || !factorValid) && !factorise()) return false;
    permuteVector(n, permutedWork.data(), b.data(), perm.data());
    ldlSolve(n, lColStarts.data(), lRowIdx.data(), lValues.data(), inversePivots.data(), permutedWork.data());
    if (!allFinite(permutedWork.data(), n)) return false;
    unpermuteVector(n, out, permutedWork.data(), perm.data());
    return true;
}

void SparseDirectSolver::multiply(const double* x, double* y, bool clear) {
    if (n < 1 || hColStarts.size() < static_cast<std::size_t>(n) + 1) return;
    std::vector<double> px(static_cast<std::size_t>(n)), py(static_cast<std::size_t>(n), 0.0);
    permuteVector(n, px.data(), x, perm.data());
    for (int32_t i = 0; i < n; ++i)
        for (int k = hColStarts[i]; k < hColStarts[i + 1]; ++k) {
            const int row = hRowIdx[k];
            if (row < 0 || row >= n) continue;
            py[i] += hValues[k] * px[row];
            if (row != i) py[row] += hValues[k] * px[i];
        }
    for (int32_t i = 0; i < n; ++i) {
        const double v = py[i];
        double& target = y[perm[i]];
        target = clear ? v : target + v;
    }
}

}  // namespace QP
