/*
 * Wraps the LAPACK and BLAS calls that split a matrix into singular values, eigenpairs or a
 * Cholesky factor and build it again from changed values. Input is checked for non-finite entries
 * before it reaches LAPACK, and for symmetric matrices that check covers just the lower triangle,
 * the part the routines read. An operator typically decomposes, changes the values, then calls
 * recompose or rebuildSymmetric with the same vectors. Failures surface as an exception or as
 * false, depending on whether the caller needs the factors or just an answer.
 */
#include "Model/ZORV/ProximalLib/matrix/SpectralDecomposition.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/LapackRoutines.h"
#include "Model/ZORV/QP/BlasThreads.h"

namespace kp::matprox {

namespace {

// In LAPACK's convention a negative info names an illegal argument by position, and a positive one
// reports a numerical failure such as lack of convergence.
[[noreturn]] void decompositionFailed(const char* who, const char* routine, int info) {
    throw std::runtime_error(std::string(who) + ": LAPACK " + routine + " failed (info " + std::to_string(info) + ")");
}

[[noreturn]] void notFinite(const char* who) {
    throw std::runtime_error(std::string(who) + ": the matrix has an entry that is not finite");
}

bool allFinite(const double* a, Eigen::Index count) {
    for (Eigen::Index i = 0; i < count; ++i)
        if (!std::isfinite(a[i])) return false;
    return true;
}

// The lower triangle (diagonal included) of the n x n column-major array.
template <class T>
bool lowerFinite(const T* a, int n) {
    // Entries above the diagonal may hold anything, even NaN, without failing the test. The index
    // is formed in std::size_t because c * n can exceed the range of int for large n.
    for (int c = 0; c < n; ++c)
        for (int r = c; r < n; ++r)
            if (!std::isfinite(a[r + std::size_t(c) * n])) return false;
    return true;
}

// ---- singular values ----

// dgesdd on a copy of X: jobz 'S' fills U (m x k) and Vt (k x n), 'N' only
// sigma.  Returns LAPACK's info.
int gesdd(char jobz, const Eigen::MatrixXd& X, Eigen::VectorXd& sigma, Eigen::MatrixXd* U, Eigen::MatrixXd* Vt) {
    const int m = int(X.rows()), n = int(X.cols()), k = std::min(m, n);
    // dgesdd destroys its input, so it gets a copy and the caller's X survives.
    Eigen::MatrixXd A = X;
    sigma.resize(k);
    if (U) U->resize(m, k);
    if (Vt) Vt->resize(k, n);
    double* u = U ? U->data() : nullptr;
    double* vt = Vt ? Vt->data() : nullptr;
    // LAPACK requires leading dimensions of at least 1 even with jobz 'N', where u and vt are null
    // and not referenced.
    const int ldu = std::max(m, 1), ldvt = std::max(k, 1);
    // 8 * min(m, n) is the integer workspace dgesdd demands; unlike work, its size is not part of
    // the query below.
    std::vector<int> iwork(8 * static_cast<std::size_t>(k));
    int info = 0, lwork = -1;
    double size = 0;
    QP::BlasCallScope blas(4.0 * m * n * k);
    // With lwork = -1 this is a workspace query: it factors nothing and stores the best length of
    // work in size. The second call, with the same arguments and a real buffer, does the
    // decomposition.
    dgesdd_(&jobz, &m, &n, A.data(), &m, sigma.data(), u, &ldu, vt, &ldvt, &size, &lwork, iwork.data(), &info, 1);
    if (info != 0) return info;
    lwork = std::max(1, int(size));
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgesdd_(&jobz, &m, &n, A.data(), &m, sigma.data(), u, &ldu, vt, &ldvt, work.data(), &lwork, iwork.data(), &info,
            1);
    return info;
}

// ---- symmetric eigenvalues ----

void syevd(const char* jobz, int n, double* a, double* w, double* work, int lwork, int* iwork, int liwork, int& info) {
    // The two overloads let syevdInPlace pick the double or float routine by argument type. The
    // trailing 1, 1 are the hidden Fortran lengths of the two character arguments.
    dsyevd_(jobz, "L", &n, a, &n, w, work, &lwork, iwork, &liwork, &info, 1, 1);
}

void syevd(const char* jobz, int n, float* a, float* w, float* work, int lwork, int* iwork, int liwork, int& info) {
    ssyevd_(jobz, "L", &n, a, &n, w, work, &lwork, iwork, &liwork, &info, 1, 1);
}

// Eigenvalues (jobz "N") or eigenpairs (jobz "V") of the lower triangle of
// the n x n matrix a, in place.  Returns LAPACK's info.
template <class T>
int syevdInPlace(const char* jobz, T* a, int n, VecT<T>& values) {
    values.resize(n);
    int info = 0, lwork = -1, liwork = -1, isize = 0;
    T size = 0;
    QP::BlasCallScope blas(9.0 * n * n * n);
    // Both lengths are -1, so this call just reports the workspace sizes, in size and isize, and
    // leaves the matrix alone.
    syevd(jobz, n, a, values.data(), &size, lwork, &isize, liwork, info);
    if (info != 0) return info;
    // The single-precision query answers in a float, which may round a large
    // size down: never go below the documented minimum.
    const bool vectors = jobz[0] == 'V';
    // For n = 100 with vectors this gives 20601 reals and 503 integers; without vectors, 201 and
    // 1.
    const int minWork = vectors ? 1 + 6 * n + 2 * n * n : 2 * n + 1, minIWork = vectors ? 3 + 5 * n : 1;
    lwork = std::max(minWork, int(size));
    liwork = std::max(minIWork, isize);
    std::vector<T> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(liwork));
    syevd(jobz, n, a, values.data(), work.data(), lwork, iwork.data(), liwork, info);
    return info;
}

}  // namespace

ThinSvd thinSvd(const Eigen::MatrixXd& X) {
    ThinSvd out;
    // U and V keep their row counts with zero columns, so recompose on this result still returns a
    // zero matrix of X's shape.
    if (X.size() == 0) {
        out.U.resize(X.rows(), 0);
        out.V.resize(X.cols(), 0);
        return out;
    }
    if (!allFinite(X.data(), X.size())) notFinite("thinSvd");
    Eigen::MatrixXd Vt;
    if (const int info = gesdd('S', X, out.sigma, &out.U, &Vt); info != 0) decompositionFailed("thinSvd", "dgesdd", info);
    // dgesdd returns V already transposed. Turning it back makes column i of V belong to sigma(i),
    // as column i of U does, which recompose relies on.
    out.V = Vt.transpose();
    return out;
}

Eigen::VectorXd singularValues(const Eigen::MatrixXd& X) {
    Eigen::VectorXd sigma(0);
    if (X.size() == 0) return sigma;
    if (!allFinite(X.data(), X.size())) notFinite("singularValues");
    if (const int info = gesdd('N', X, sigma, nullptr, nullptr); info != 0)
        decompositionFailed("singularValues", "dgesdd", info);
    return sigma;
}

Eigen::MatrixXd recompose(const ThinSvd& svd, const Eigen::VectorXd& sigma) {
    const int m = int(svd.U.rows()), n = int(svd.V.rows()), k = int(sigma.size());
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(m, n);
    // Returning here also keeps a zero leading dimension away from dgemm, which rejects it.
    if (k == 0 || m == 0 || n == 0) return out;
    // sigma must have as many entries as U has columns. Scaling the columns first leaves a single
    // matrix product, US times V transposed.
    const Eigen::MatrixXd US = svd.U * sigma.asDiagonal();
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0, US.data(), m, svd.V.data(), n, 0.0, out.data(), m);
    return out;
}

template <class T>
bool symmetricEigenvalues(const T* a, int n, VecT<T>& values) {
    // Cleared first so that values is empty, not stale, when a non-finite entry makes the function
    // return false.
    values.resize(0);
    if (n == 0) return true;
    if (!lowerFinite(a, n)) return false;
    // The eigenvalue routine overwrites the triangle it reads even when no vectors are asked for,
    // so it works on a copy of the const input.
    MatT<T> A = Eigen::Map<const MatT<T>>(a, n, n);
    return syevdInPlace("N", A.data(), n, values) == 0;
}

template <class T>
void symmetricEigenpairsInPlace(MatT<T>& A, VecT<T>& values, const char* who) {
    const int n = int(A.rows());
    values.resize(0);
    if (n == 0) return;
    if (!lowerFinite(A.data(), n)) notFinite(who);
    if (const int info = syevdInPlace("V", A.data(), n, values); info != 0)
        decompositionFailed(who, sizeof(T) == sizeof(float) ? "ssyevd" : "dsyevd", info);
}

// Since A = L L^T, log det A is twice the sum formed here. For A = diag(4, 9) the factor has
// diagonal 2, 3 and the result is log 6, half of log 36.
bool halfLogDetOfLower(const Eigen::MatrixXd& A, double& halfLogDet) {
    halfLogDet = 0.0;
    const int n = int(A.rows());
    if (n == 0) return true;
    if (!lowerFinite(A.data(), n)) return false;
    Eigen::MatrixXd L = A;
    int info = 0;
    {
        QP::BlasCallScope blas(static_cast<double>(n) * n * n / 3.0);
        dpotrf_("L", &n, L.data(), &n, &info);
    }
    // A positive info means a leading minor is not positive, so the factorisation stopped early
    // and L is incomplete.
    if (info != 0) return false;
    // OpenBLAS's factorisation lets a pivot that is not a number through.
    for (int i = 0; i < n; ++i) {
        if (!(L(i, i) > 0.0)) return false;
        halfLogDet += std::log(L(i, i));
    }
    return true;
}

namespace {

// Keeps only the columns of Q whose weight is not zero, scaled by sqrt(|d|).
template <class T>
MatT<T> scaledColumns(const MatT<T>& Q, const VecT<T>& d) {
    // The kept columns are counted first so that B can be allocated at its final width. For d =
    // (0, 0, 2) B has one column, the third of Q times sqrt(2). The sign of d is lost here, and
    // the caller restores it through alpha.
    Eigen::Index kept = 0;
    for (Eigen::Index i = 0; i < d.size(); ++i) kept += d(i) != T(0);
    MatT<T> B(Q.rows(), kept);
    for (Eigen::Index i = 0, j = 0; i < d.size(); ++i)
        if (d(i) != T(0)) B.col(j++) = Q.col(i) * std::sqrt(std::abs(d(i)));
    return B;
}

// out (lower triangle) := alpha B B^T by the BLAS symmetric rank-k update,
// which is several times faster here than Eigen's product at the library's
// compile flags.
void lowerRankUpdate(const MatT<double>& B, double alpha, MatT<double>& out) {
    const int n = int(B.rows()), k = int(B.cols());
    cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, k, alpha, B.data(), n, 0.0, out.data(), n);
}

void lowerRankUpdate(const MatT<float>& B, float alpha, MatT<float>& out) {
    const int n = int(B.rows()), k = int(B.cols());
    cblas_ssyrk(CblasColMajor, CblasLower, CblasNoTrans, n, k, alpha, B.data(), n, 0.0f, out.data(), n);
}

// out := W Q^T for n x n W and Q, by the BLAS matrix product.
void productWithTranspose(const MatT<double>& W, const MatT<double>& Q, MatT<double>& out) {
    const int n = int(Q.rows());
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0, W.data(), n, Q.data(), n, 0.0, out.data(), n);
}

void productWithTranspose(const MatT<float>& W, const MatT<float>& Q, MatT<float>& out) {
    const int n = int(Q.rows());
    cblas_sgemm(CblasColMajor, CblasNoTrans, CblasTrans, n, n, n, 1.0f, W.data(), n, Q.data(), n, 0.0f, out.data(), n);
}

}  // namespace

template <class T>
void rebuildSymmetric(const MatT<T>& Q, const VecT<T>& d, MatT<T>& out) {
    // If every d is zero both flags hold, B has no columns and out stays zero. A NaN in d clears
    // both flags and leads to the general product, which carries the NaN into out.
    const bool nonNegative = (d.array() >= T(0)).all();
    const bool nonPositive = (d.array() <= T(0)).all();
    out.setZero(Q.rows(), Q.rows());
    if (Q.rows() == 0) return;
    if (!nonNegative && !nonPositive) {
        // Mixed signs such as d = (-1, 2) cannot be written as plus or minus B B^T with a real B,
        // so the full product is needed; it fills both triangles itself.
        const MatT<T> W = Q * d.asDiagonal();
        productWithTranspose(W, Q, out);
        return;
    }
    const MatT<T> B = scaledColumns(Q, d);
    // For d = (-4, 0) B is 2 q, with q the first column of Q, and alpha = -1 gives -4 q q^T.
    if (B.cols() > 0) lowerRankUpdate(B, nonNegative ? T(1) : T(-1), out);
    // The rank update wrote just the lower triangle. Copying from out itself works because the
    // entries read lie strictly below the diagonal and those written strictly above it.
    out.template triangularView<Eigen::StrictlyUpper>() = out.transpose();
}

void requireSquare(int rows, int cols, const char* who) {
    if (rows != cols) throw std::invalid_argument(std::string(who) + ": the variable must be square");
}

// The template bodies live in this source file, so other sources can link only against the types
// instantiated here. A new scalar type needs its own lines, plus overloads of syevd,
// lowerRankUpdate and productWithTranspose.
template bool symmetricEigenvalues<double>(const double*, int, Eigen::VectorXd&);
template bool symmetricEigenvalues<float>(const float*, int, Eigen::VectorXf&);
template void symmetricEigenpairsInPlace<double>(MatT<double>&, Eigen::VectorXd&, const char*);
template void symmetricEigenpairsInPlace<float>(MatT<float>&, Eigen::VectorXf&, const char*);
template void rebuildSymmetric<double>(const MatT<double>&, const Eigen::VectorXd&, MatT<double>&);
template void rebuildSymmetric<float>(const MatT<float>&, const Eigen::VectorXf&, MatT<float>&);

}  // namespace kp::matprox
