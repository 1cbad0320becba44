/*
 * Computes eigenvalues and singular values without vectors by calling LAPACK twice per
 * decomposition. The first call passes a work length of -1 and only asks for the best workspace
 * size; the second does the work with scratch of that size. LAPACK overwrites its input matrix, so
 * the routines work on a copy of the caller's array. Empty matrices return early with an empty,
 * successful result.
 */
#include "tensor/kernels/DenseDecompositions.h"

#include <algorithm>
#include <cstddef>

#include "runtime/LapackRoutines.h"

namespace kernels {

namespace {

std::vector<double> copyOf(std::size_t count, const double* a) { return std::vector<double>(a, a + count); }

// Widens before multiplying: 50000 x 50000 is 2.5e9 cells, more than a 32-bit int holds.
std::size_t cells(int m, int n) { return static_cast<std::size_t>(m) * static_cast<std::size_t>(n); }

}  // namespace

bool symmetricEigenvalues(int n, const double* a, std::vector<double>& values) {
    values.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    if (n <= 0) return true;
    std::vector<double> work = copyOf(cells(n, n), a);
    int info = 0, lwork = -1, liwork = -1, iworkSize = 0;
    double workSize = 0.0;
    // Both lengths are -1 here, so the sizes come back in workSize and iworkSize. The trailing
    // ones are the Fortran lengths of the two option strings.
    dsyevd_("N", "L", &n, work.data(), &n, values.data(), &workSize, &lwork, &iworkSize, &liwork, &info, 1, 1);
    if (info != 0) return false;
    lwork = std::max(1, static_cast<int>(workSize));
    liwork = std::max(1, iworkSize);
    std::vector<double> scratch(static_cast<std::size_t>(lwork));
    std::vector<int> iscratch(static_cast<std::size_t>(liwork));
    dsyevd_("N", "L", &n, work.data(), &n, values.data(), scratch.data(), &lwork, iscratch.data(), &liwork, &info,
            1, 1);
    return info == 0;
}

bool generalEigenvalueRealParts(int n, const double* a, std::vector<double>& realParts) {
    realParts.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    if (n <= 0) return true;
    std::vector<double> work = copyOf(cells(n, n), a);
    std::vector<double> imag(static_cast<std::size_t>(n));
    const int one = 1;
    int info = 0, lwork = -1;
    double workSize = 0.0;
    // No eigenvectors are requested, but their leading dimensions must still be at least 1, hence
    // one beside the null arrays.
    dgeev_("N", "N", &n, work.data(), &n, realParts.data(), imag.data(), nullptr, &one, nullptr, &one, &workSize,
           &lwork, &info, 1, 1);
    if (info != 0) return false;
    // 3 * n is LAPACK's minimum for dgeev without vectors.
    lwork = std::max(3 * n, static_cast<int>(workSize));
    std::vector<double> scratch(static_cast<std::size_t>(lwork));
    // A complex pair contributes its real part twice: the eigenvalues i and -i give 0 and 0. The
    // imaginary parts are dropped.
    dgeev_("N", "N", &n, work.data(), &n, realParts.data(), imag.data(), nullptr, &one, nullptr, &one,
           scratch.data(), &lwork, &info, 1, 1);
    return info == 0;
}

bool singularValues(int m, int n, const double* a, std::vector<double>& values) {
    const int k = std::min(m, n);
    values.assign(static_cast<std::size_t>(std::max(k, 0)), 0.0);
    if (k <= 0) return true;
    std::vector<double> work = copyOf(cells(m, n), a);
    // dgesdd requires 8 * min(m, n) integers, and its size query does not report this.
    std::vector<int> iwork(8 * static_cast<std::size_t>(k));
    const int one = 1;
    int info = 0, lwork = -1;
    double workSize = 0.0;
    dgesdd_("N", &m, &n, work.data(), &m, values.data(), nullptr, &one, nullptr, &one, &workSize, &lwork,
            iwork.data(), &info, 1);
    if (info != 0) return false;
    lwork = std::max(1, static_cast<int>(workSize));
    std::vector<double> scratch(static_cast<std::size_t>(lwork));
    dgesdd_("N", &m, &n, work.data(), &m, values.data(), nullptr, &one, nullptr, &one, scratch.data(), &lwork,
            iwork.data(), &info, 1);
    return info == 0;
}

}  // namespace kernels
