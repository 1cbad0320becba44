/*
 * Solves the penalised system directly: H is assembled and analysed once at construction, and a
 * solve repeats the numeric factorisation only when the stored factor can't be used. The flags
 * analysed and factorValid and the counter factorCount carry that state from one call to the next.
 * A failed analysis blocks every later solve, while a failed factorisation is tried again at the
 * next one.
 */
#include "Model/ZORV/QP/SparseDirectSolver.h"

#include <algorithm>
#include <cstdio>

#include "Model/ZORV/QP/BlasThreads.h"
#include "runtime/CallDeadline.h"
#include "runtime/SolveLog.h"

namespace QP {

// The analysis reads the column arrays of H, so the assembly has to come first.
SparseDirectSolver::SparseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalar, MatrixList couplings,
                                       GramSumPtr formedGram)
    : LinSolver(P, q, scalar, std::move(couplings), std::move(formedGram)), factor(std::make_unique<CholmodFactor>(FactorKind::PositiveDefinite)) {
    assembleSparse();
    analyse();
}

SparseDirectSolver::~SparseDirectSolver() = default;

// The prediction counts the diagonal, which is taken off here: a full triangle of order 3 has 6
// entries, 3 of them below the diagonal.
int64_t SparseDirectSolver::factorEntries() const {
    return analysed ? static_cast<int64_t>(factor->predictedEntries()) - n : 0;
}

void SparseDirectSolver::analyse() {
    bool emptyColumn = false;
    for (int32_t j = 0; j < n; ++j)
        if (hColStarts[j] == hColStarts[j + 1]) emptyColumn = true;
    // The short circuit keeps a matrix with an empty column away from the analysis. Returning here
    // leaves analysed false.
    if (emptyColumn || !factor->analyse(n, hColStarts.data(), hRowIdx.data())) {
        kp::logPrintf("Error in elimination tree calculation.\n");
        kp::logPrintf("Matrix is not perfectly upper triangular.\n");
        kp::logPrintf("Error in LDL initial factorization.\n");
        return;
    }
    analysed = true;
}

// Says why the matrix could not be factorised: an L D L^T of the same matrix
// tells a zero pivot from a matrix that is not positive definite, and then
// how many pivots are positive.
void SparseDirectSolver::reportFailure(FactorStatus status) {
    // -1 stands for no count: another kind of failure, or an L D L^T that failed as well. A count
    // of 0 is a real result and leads to the non-convex message.
    int32_t positive = -1;
    if (status == FactorStatus::NotPositiveDefinite) {
        CholmodFactor ldl(FactorKind::QuasiDefinite);
        if (ldl.analyse(n, hColStarts.data(), hRowIdx.data()) &&
            ldl.factorise(hColStarts.data(), hRowIdx.data(), hValues.data()) == FactorStatus::Ok)
            positive = ldl.positivePivots();
    }
    if (positive < 0) {
        kp::logPrintf(
            "Error in LDL factorization when computing the nonzero elements. There are zeros in the "
            "diagonal matrix.\n");
        return;
    }
    kp::logPrintf(
        "Error in LDL factorization when computing the nonzero elements. The problem seems to be "
        "non-convex.\n");
    kp::logPrintf("factor_status: %li, num_vars: %li\n", static_cast<long>(positive), static_cast<long>(n));
}

bool SparseDirectSolver::factorise() {
    // A factorisation cannot be interrupted: one predicted (at a conservative
    // 0.5 Gflop/s) to end after the call's deadline is not started.
    kp::checkCallDeadlineFor(factor->predictedFlops() / kSparseFactorFlopsPerSecond, "before a sparse factorisation");
    // Cleared before the attempt, so that a failure leaves it false and the next solve factorises
    // again even with an unchanged matrix.
    factorValid = false;
    const FactorStatus status = factor->factorise(hColStarts.data(), hRowIdx.data(), hValues.data());
    if (status != FactorStatus::Ok) {
        reportFailure(status);
        return false;
    }
    ++factorCount;
    factorValid = true;
    return true;
}

bool SparseDirectSolver::solve(const SubSolverSettings&, const double*, double* out) {
    if (!analysed) return false;
    if (n < 1) return true;
    // With a valid factor only the two triangular solves remain; at a multiplication and an
    // addition per entry in each, they cost about 4 operations per entry of L.
    const bool refactor = factorCount == 0 || matrixChanged || !factorValid;
    // The supernodal factorisation and its solves run on BLAS.
    BlasCallScope blas(refactor ? factor->predictedFlops() : 4.0 * factor->predictedEntries());
    if (refactor && !startFactorisation()) return false;
    // The result goes through a buffer, so out keeps its old contents when the solve fails or
    // yields a value that is not finite.
    solution.resize(static_cast<std::size_t>(n));
    if (!factor->solve(b.data(), solution.data()) || !allFinite(solution.data(), n)) return false;
    std::copy(solution.begin(), solution.end(), out);
    return true;
}

void SparseDirectSolver::multiply(const double* x, double* y, bool clear) {
    if (n < 1 || hColStarts.size() < static_cast<std::size_t>(n) + 1) return;
    multiplyStoredUpper(x, y, clear);
}

}  // namespace QP
