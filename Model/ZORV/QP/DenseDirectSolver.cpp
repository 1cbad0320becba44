#include "Model/ZORV/QP/DenseDirectSolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ostream>

#include <cblas.h>

#include "Model/ZORV/QP/BlasThreads.h"
#include "Model/ZORV/QP/CholmodFactor.h"
#include "runtime/CallDeadline.h"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);

namespace QP {

DenseDirectSolver::DenseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalar, MatrixList couplings,
                                     GramSumPtr formedGram)
    : LinSolver(P, q, scalar, std::move(couplings), std::move(formedGram)) {
    assembleSparse();
    solution.assign(static_cast<std::size_t>(n), 0.0);
    // Scalar mode: the shift of K and one more; per coupling: the shift
    // where P stores no diagonal entry.
    extraShift.assign(static_cast<std::size_t>(n), shift);
    if (!scalarPenalty) {
        std::vector<int> ps, pr;
        std::vector<double> pv;
        pMatrix->toCSC(ps, pr, pv, trelm::kUpperGramTag);
        for (int32_t c = 0; c < n; ++c)
            for (int k = ps[c]; k < ps[c + 1]; ++k)
                if (pr[k] == c) extraShift[c] = 0.0;
    }
    shiftOnDiagonal = extraShift;
    if (scalarPenalty)
        for (double& s : shiftOnDiagonal) s += shift;
}

DenseDirectSolver::~DenseDirectSolver() = default;

void DenseDirectSolver::multiply(const double* x, double* y, bool clear) {
    if (n < 1) return;
    multiplyStoredUpper(x, y, clear);
    for (int32_t i = 0; i < n; ++i) y[i] += extraShift[i] * x[i];
}

bool DenseDirectSolver::factorise() {
    // A factorisation cannot be interrupted: one predicted (n^3 / 3 flops at
    // a conservative 2 Gflop/s) to end after the call's deadline is not started.
    const double order3 = static_cast<double>(n) * n * n;
    kp::checkCallDeadlineFor(order3 / 3.0 / kDenseFactorFlopsPerSecond, "before a dense factorisation");
    factor.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int32_t c = 0; c < n; ++c) {
        double* column = factor.data() + static_cast<std::size_t>(c) * n;
        for (int k = hColStarts[c]; k < hColStarts[c + 1]; ++k) column[hRowIdx[k]] = hValues[k];
        column[c] += extraShift[c];
    }
    int order = n, info = 0;
    dpotrf_("U", &order, factor.data(), &order, &info);
    factorValid = info == 0;
    if (factorValid) ++factorCount;
    return factorValid;
}

namespace {

// Up to this order the two triangular solves run here: the BLAS call's own
// set-up (a work buffer under a lock, the thread rule) costs more than the
// solves themselves.
constexpr int32_t kSmallTriangularOrder = 16;

// Uᵀy = x and then U x = y in place, U upper triangular, column-major with
// leading dimension n: the operations of the BLAS's unblocked kernels below
// their vector length, in their order, each product-and-add fused as the
// kernels of machines with fused multiply-add fuse it, so that there the
// results agree with the BLAS call's to the last bit.
void solveSmallTriangular(int32_t n, const double* u, double* x) {
    for (int32_t i = 0; i < n; ++i) {
        const double* column = u + static_cast<std::size_t>(i) * n;
        if (i > 0) {
            double dot = 0.0;
            for (int32_t k = 0; k < i; ++k) dot = std::fma(column[k], x[k], dot);
            x[i] -= dot;
        }
        x[i] /= column[i];
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        const double* column = u + static_cast<std::size_t>(i) * n;
        x[i] /= column[i];
        const double factor = -x[i];
        for (int32_t j = 0; j < i; ++j) x[j] = std::fma(factor, column[j], x[j]);
    }
}

}  // namespace

bool DenseDirectSolver::solve(const SubSolverSettings&, const double*, double* out) {
    if (n < 1) return true;
    const bool refactor = factorCount == 0 || matrixChanged || !factorValid;
    const double order = n;
    if (!refactor && n <= kSmallTriangularOrder) {
        std::copy(b.begin(), b.end(), solution.begin());
        solveSmallTriangular(n, factor.data(), solution.data());
    } else {
        BlasCallScope blas(refactor ? order * order * order / 3.0 : 2.0 * order * order);
        if (refactor && !startFactorisation()) return false;
        std::copy(b.begin(), b.end(), solution.begin());
        cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, n, factor.data(), n, solution.data(), 1);
        cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, n, factor.data(), n, solution.data(), 1);
    }
    if (!allFinite(solution.data(), n)) return false;
    std::copy(solution.begin(), solution.end(), out);
    return true;
}

double DenseDirectSolver::storedEntry(int32_t i, int32_t j) const {
    return LinSolver::storedEntry(i, j) + (i == j ? extraShift[i] : 0.0);
}

void DenseDirectSolver::print(std::ostream& os) const {
    printMatrix(os);
    os << "U=[";
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) os << "\n  ";
        for (int32_t j = 0; j < i; ++j) os << std::setw(7) << 0.0 << " ";
        for (int32_t j = i; j < n; ++j) {
            if (j > i) os << " ";
            const std::size_t at = i + static_cast<std::size_t>(j) * n;
            os << std::setw(7) << (at < factor.size() ? factor[at] : 0.0);
        }
    }
    os << " ]\n\n";
    printVector(os, b);
}

}  // namespace QP
