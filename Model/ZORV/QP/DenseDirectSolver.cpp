#include "Model/ZORV/QP/DenseDirectSolver.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

#include <cblas.h>

#include "Model/ZORV/QP/BlasThreads.h"
#include "runtime/CallDeadline.h"

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);

namespace QP {

DenseDirectSolver::DenseDirectSolver(const trelm::MatrixPtr& P, const double* q, bool scalar, MatrixList couplings)
    : LinSolver(P, q, scalar, std::move(couplings)), matrix(std::max(n, 1), std::max(n, 1)) {
    factor.assign(static_cast<std::size_t>(n) * n, 0.0);
    solution.assign(static_cast<std::size_t>(n), 0.0);
    double* H = matrix.storage.data();
    for (int32_t i = 0; i < n; ++i) H[i + static_cast<std::size_t>(i) * n] += shift;
    if (scalarPenalty)
        assembleDenseForPenalty();
    else
        assembleDenseForPenalties();
    // Scalar mode: the shift on the empty matrix and the one of K; per
    // coupling: the shift where P stores no diagonal entry.
    shiftOnDiagonal.assign(static_cast<std::size_t>(n), scalarPenalty ? 2.0 * shift : shift);
    if (!scalarPenalty) {
        std::vector<int> ps, pr;
        std::vector<double> pv;
        pMatrix->toCSC(ps, pr, pv, trelm::kUpperGramTag);
        for (int32_t c = 0; c < n; ++c)
            for (int k = ps[c]; k < ps[c + 1]; ++k)
                if (pr[k] == c) shiftOnDiagonal[c] = 0.0;
    }
}

DenseDirectSolver::~DenseDirectSolver() = default;

void DenseDirectSolver::assembleDenseForPenalty() {
    std::vector<int> ks, kr, ps, pr;
    std::vector<double> kv, pv;
    sumGramMatrices(n, couplingMatrices, shift, ks, kr, kv);
    double* H = matrix.storage.data();
    for (int32_t c = 0; c < n; ++c)
        for (int k = ks[c]; k < ks[c + 1]; ++k) H[kr[k] + static_cast<int64_t>(c) * n] += kv[k];
    pMatrix->toCSC(ps, pr, pv, trelm::kUpperGramTag);
    for (int32_t c = 0; c < n; ++c)
        for (int k = ps[c]; k < ps[c + 1]; ++k) {
            const int64_t pos = pr[k] + static_cast<int64_t>(c) * n;
            trackedPositions.push_back(pos);
            pValues.push_back(pv[k]);
            kValues.push_back(H[pos]);
        }
}

void DenseDirectSolver::assembleDenseForPenalties() {
    std::vector<int> ps, pr;
    std::vector<double> pv;
    pMatrix->toCSC(ps, pr, pv, trelm::kUpperGramTag);
    double* H = matrix.storage.data();
    for (int32_t c = 0; c < n; ++c)
        for (int k = ps[c]; k < ps[c + 1]; ++k) H[pr[k] + static_cast<int64_t>(c) * n] = pv[k];
    std::vector<GramEntries> gram = collectGramEntries();
    for (const GramEntries& g : gram) sharedPositions.insert(sharedPositions.end(), g.index.begin(), g.index.end());
    std::sort(sharedPositions.begin(), sharedPositions.end());
    sharedPositions.erase(std::unique(sharedPositions.begin(), sharedPositions.end()), sharedPositions.end());
    for (int64_t pos : sharedPositions) baseValues.push_back(H[pos]);
    for (GramEntries& g : gram) {
        termPositions.push_back(std::move(g.index));
        termValues.push_back(std::move(g.value));
    }
}

void DenseDirectSolver::updateMatrixForPenalty(double inversePenalty) {
    double* H = matrix.storage.data();
    for (std::size_t k = 0; k < trackedPositions.size(); ++k)
        H[trackedPositions[k]] = inversePenalty * pValues[k] + kValues[k];
    if (!trackedPositions.empty()) matrixChanged = true;
}

void DenseDirectSolver::updateMatrixForPenalties() {
    double* H = matrix.storage.data();
    for (std::size_t k = 0; k < sharedPositions.size(); ++k) H[sharedPositions[k]] = baseValues[k];
    for (std::size_t i = 0; i < termPositions.size(); ++i)
        for (std::size_t k = 0; k < termPositions[i].size(); ++k)
            H[termPositions[i][k]] += penalties[i] * termValues[i][k];
    if (!sharedPositions.empty()) matrixChanged = true;
}

void DenseDirectSolver::multiply(const double* x, double* y, bool clear) {
    if (n < 1) return;
    BlasCallScope blas(2.0 * n * n);
    cblas_dsymv(CblasColMajor, CblasUpper, n, 1.0, matrix.storage.data(), n, x, 1, clear ? 0.0 : 1.0, y, 1);
}

bool DenseDirectSolver::factorise() {
    // A factorisation cannot be interrupted: one predicted (n^3 / 3 flops at
    // a conservative 2 Gflop/s) to end after the call's deadline is not started.
    const double order3 = static_cast<double>(n) * n * n;
    kp::checkCallDeadlineFor(order3 / 3.0 / 2e9, "before a dense factorisation");
    std::copy(matrix.storage.begin(), matrix.storage.begin() + factor.size(), factor.begin());
    int order = n, info = 0;
    dpotrf_("U", &order, factor.data(), &order, &info);
    factorValid = info == 0;
    if (factorValid) ++factorCount;
    return factorValid;
}

bool DenseDirectSolver::solve(const SubSolverSettings&, const double*, double* out) {
    if (n < 1) return true;
    const bool refactor = factorCount == 0 || matrixChanged || !factorValid;
    const double order = n;
    BlasCallScope blas(refactor ? order * order * order / 3.0 : 2.0 * order * order);
    if (refactor && !startFactorisation()) return false;
    std::copy(b.begin(), b.end(), solution.begin());
    cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, n, factor.data(), n, solution.data(), 1);
    cblas_dtrsv(CblasColMajor, CblasUpper, CblasNoTrans, CblasNonUnit, n, factor.data(), n, solution.data(), 1);
    if (!allFinite(solution.data(), n)) return false;
    std::copy(solution.begin(), solution.end(), out);
    return true;
}

double DenseDirectSolver::storedEntry(int32_t i, int32_t j) const {
    if (i > j) std::swap(i, j);
    return matrix.storage[i + static_cast<std::size_t>(j) * n];
}

void DenseDirectSolver::print(std::ostream& os) const {
    printMatrix(os);
    os << "U=[";
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) os << "\n  ";
        for (int32_t j = 0; j < i; ++j) os << std::setw(7) << 0.0 << " ";
        for (int32_t j = i; j < n; ++j) {
            if (j > i) os << " ";
            os << std::setw(7) << factor[i + static_cast<std::size_t>(j) * n];
        }
    }
    os << " ]\n\n";
    printVector(os, b);
}

}  // namespace QP
