/*
 * Projects a point onto the graph y = A x by solving a small symmetric system with a Cholesky
 * factor. Init has to run first and builds the Gram matrix once. ProjectXY compares its shift with
 * the stored one and, when they differ, has refactor copy the Gram matrix, add the shift to the
 * diagonal and factor the copy in place. The Gram matrix itself is not overwritten, so a new shift
 * costs a factorisation but no new matrix product. Both matrices use the storage order of A, and
 * only their lower triangles matter.
 */
#include "Model/ZORV/POGS/cpu/projector/projector_direct_dense.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Matrix/matrix/assert_report.h"
#include "Matrix/matrix/blas_kernels.h"

namespace pogs {

namespace {

// A matrix with k = 300 is factored in tiles of 128, 128 and 44.
constexpr int kTile = 128;

CBLAS_ORDER orderOf(bool columnMajor) { return columnMajor ? CblasColMajor : CblasRowMajor; }

// Element (i, j) of a k x k matrix in the given order, and the distance
// between consecutive elements of one column.
std::size_t at(bool columnMajor, int k, int i, int j) {
    // For k = 4, element (2, 1) is at 2 + 1 * 4 = 6 by columns and 2 * 4 + 1 = 9 by rows. The
    // arithmetic is in size_t, so k * k may exceed the int range.
    return columnMajor ? static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * k
                       : static_cast<std::size_t>(i) * k + static_cast<std::size_t>(j);
}
int columnStride(bool columnMajor, int k) { return columnMajor ? 1 : k; }

// Right-looking Cholesky of the nb x nb block at (i, i): the column below
// each pivot is scaled, then the rest of the block gets a rank-1 update.
template <class T>
void factorTile(bool columnMajor, int k, T* a, int i, int nb) {
    const CBLAS_ORDER order = orderOf(columnMajor);
    const int inc = columnStride(columnMajor, k);
    for (int j = i; j < i + nb; ++j) {
        T& pivot = a[at(columnMajor, k, j, j)];
        // The root is stored first because the scaling below divides by it. For the lower triangle
        // 4; 2, 5 the pivot becomes 2, the entry under it 1, and the update leaves 5 - 1 = 4,
        // whose root is 2.
        pivot = std::sqrt(pivot);
        const int below = i + nb - 1 - j;
        if (below == 0) break;
        blas::scal(below, T(1) / pivot, a + at(columnMajor, k, j + 1, j), inc);
        blas::syrk(order, CblasLower, CblasNoTrans, below, 1, T(-1), a + at(columnMajor, k, j + 1, j), k, T(1),
                   a + at(columnMajor, k, j + 1, j + 1), k);
    }
}

}  // namespace

template <class T>
void blockedCholesky(bool columnMajor, int k, T* a) {
    const CBLAS_ORDER order = orderOf(columnMajor);
    for (int i = 0; i < k; i += kTile) {
        const int nb = std::min(kTile, k - i);
        factorTile(columnMajor, k, a, i, nb);
        // The last tile has nothing below it. Past this line nb is the full tile size.
        if (i + kTile >= k) continue;
        const int rest = k - i - nb;
        T* panel = a + at(columnMajor, k, i + nb, i);
        // A21 := A21 L11^-T, then A22 -= A21 A21'.
        blas::trsm(order, CblasRight, CblasLower, CblasTrans, CblasNonUnit, rest, nb, T(1),
                   a + at(columnMajor, k, i, i), k, panel, k);
        // Needs the finished panel from trsm, which in turn needs the factored tile. The next tile
        // is then read with the updates of the earlier ones already applied.
        blas::syrk(order, CblasLower, CblasNoTrans, rest, nb, T(-1), panel, k, T(1),
                   a + at(columnMajor, k, i + nb, i + nb), k);
    }
}

template <class T>
Projector<T>::~Projector() = default;

// Keeps a reference to the matrix, which must outlive the projector.
template <class T, class M>
ProjectorDirect<T, M>::ProjectorDirect(const M& m) : factorInfo(std::make_unique<FactorInfo>()), matrix(m) {}

template <class T, class M>
ProjectorDirect<T, M>::~ProjectorDirect() = default;

template <class T, class M>
int ProjectorDirect<T, M>::Init() {
    if (initialized) return 1;
    initialized = true;
    if (!matrix.IsInit()) assertFailed(__FILE__, __LINE__, "Init");
    const int m = static_cast<int>(matrix.Rows()), n = static_cast<int>(matrix.Cols());
    const int k = std::min(m, n);
    const std::size_t kk = static_cast<std::size_t>(k) * k;
    factorInfo->gram = allocateOrReport<T>(kk, __FILE__, __LINE__, "Init");
    factorInfo->factor = allocateOrReport<T>(kk, __FILE__, __LINE__, "Init");
    if (k == 0) return 0;
    // A 5 x 3 matrix gives the 3 x 3 product A'A; a square one takes A A'. ProjectXY has to branch
    // on the same n < m test, since it solves with this matrix.
    const CBLAS_TRANSPOSE trans = n < m ? CblasTrans : CblasNoTrans;
    blas::syrk(orderOf(matrix.IsColumnMajor()), CblasLower, trans, k, std::max(m, n), T(1), matrix.Data(),
               matrix.LeadingDim(), T(0), factorInfo->gram.get(), k);
    return 0;
}

template <class T, class M>
void ProjectorDirect<T, M>::refactor(T s) {
    const int k = static_cast<int>(std::min(matrix.Rows(), matrix.Cols()));
    const bool colMajor = matrix.IsColumnMajor();
    T* factor = factorInfo->factor.get();
    std::copy(factorInfo->gram.get(), factorInfo->gram.get() + static_cast<std::size_t>(k) * k, factor);
    for (int i = 0; i < k; ++i) factor[at(colMajor, k, i, i)] += s;
    blockedCholesky(colMajor, k, factor);
    ++factorCount;
}

// The stored shift starts at -1, which the s < 0 test rejects, so the first accepted call does
// factor. y must not share memory with y0, which is read again at the end of the second branch.
template <class T, class M>
int ProjectorDirect<T, M>::ProjectXY(const T* x0, const T* y0, T s, T* x, T* y) {
    if (!initialized || s < T(0)) return 1;
    const std::size_t m = matrix.Rows(), n = matrix.Cols();
    std::copy(x0, x0 + n, x);
    std::copy(y0, y0 + m, y);
    // A NaN shift compares unequal and refactors.
    if (!(s == factorInfo->shift)) refactor(s);
    const int k = static_cast<int>(std::min(m, n));
    const CBLAS_ORDER order = orderOf(matrix.IsColumnMajor());
    const T* L = factorInfo->factor.get();
    // Solves L L' v = b in place, forward and then backward. BLAS wants a leading dimension of at
    // least 1 even when k is 0.
    auto solve = [&](T* v) {
        blas::trsv(order, CblasLower, CblasNoTrans, CblasNonUnit, k, L, std::max(k, 1), v);
        blas::trsv(order, CblasLower, CblasTrans, CblasNonUnit, k, L, std::max(k, 1), v);
    };
    // With A = (1, 1)', x0 = 1, y0 = (2, 3) and s = 1 the right side is 6 and the system 3, so x =
    // 2 and y = (2, 2).
    if (n < m) {
        // x := (A'A + sI)^-1 (A'y0 + x0), y := A x.
        matrix.Mul('t', T(1), y, T(1), x);
        solve(x);
        matrix.Mul('n', T(1), x, T(0), y);
    } else {
        // y' := (A A' + sI)^-1 (A x0 - y0), x := x0 - A'y', y := y' + y0.
        matrix.Mul('n', T(1), x, T(-1), y);
        // With A = (1, 1), x0 = (1, 2), y0 = -3 and s = 1, y' = 6 / 3 = 2, x = (-1, 0) and y = -1,
        // which equals A x.
        solve(y);
        matrix.Mul('t', T(-1), y, T(1), x);
        blas::axpy(static_cast<int>(m), T(1), y0, y);
    }
    factorInfo->shift = s;
    return 0;
}

template <class T, class M>
int ProjectorDirect<T, M>::Project(const T* x0, const T* y0, T s, T* x) {
    std::vector<T> y(matrix.Rows());
    return ProjectXY(x0, y0, s, x, y.data());
}

template void blockedCholesky<float>(bool, int, float*);
template void blockedCholesky<double>(bool, int, double*);
template class Projector<float>;
template class Projector<double>;
template class ProjectorDirect<float, MatrixDense<float>>;
template class ProjectorDirect<double, MatrixDense<double>>;

}  // namespace pogs
