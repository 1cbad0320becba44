/*
 * Rebuilds raw tensor arrays as Eigen matrices and derives log-determinants, norms, singular
 * values and sparse products from them. Sparse input goes through triplets, so entries at a
 * repeated position are summed before anything is computed. Norms and singular values settle NaN,
 * infinite and all-zero input before a decomposition runs, and the norms divide by the largest
 * magnitude and multiply it back at the end. The sparse spectral norm hands small matrices to the
 * dense one. Nothing is kept between calls, though the sparse paths read tensorEpsilon as their
 * pruning threshold.
 */
#include "tensor/kernels/MatrixRoutines.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <limits>

#include "tensor/TensorAttributes.h"
#include "tensor/kernels/DenseDecompositions.h"
#include "tensor/TensorEpsilon.h"

namespace kernels {

namespace {

using DenseMatrix = Eigen::MatrixXd;
using RowSparse = Eigen::SparseMatrix<double, Eigen::RowMajor>;
using ColSparse = Eigen::SparseMatrix<double, Eigen::ColMajor>;

// Eigen's default storage is column-major, so the elements are copied one by one rather than
// mapped. For 2 x 3, element (1, 2) comes from data[1 * 3 + 2] = data[5]. The index is widened
// before the multiplication so that it cannot overflow int.
DenseMatrix denseFromRowMajor(int rows, int cols, const double* data) {
    DenseMatrix m(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m(i, j) = data[static_cast<uint64_t>(i) * cols + j];
    return m;
}

template <class SparseType>
SparseType sparseFromArrays(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values) {
    SparseType m(rows, cols);
    const uint64_t size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    // Without this return the modulo and the division below would divide by zero.
    if (size == 0) return m;
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(nnz);
    for (uint64_t e = 0; e < nnz; ++e) {
        // In a 2 x 3 matrix index 7 wraps to 1, which is row 0, column 1.
        const uint64_t i = indices[e] % size;
        triplets.emplace_back(static_cast<int>(i / cols), static_cast<int>(i % cols), values[e]);
    }
    // setFromTriplets accepts the entries in any order and adds up those at one position, so
    // callers need not sort or merge first.
    m.setFromTriplets(triplets.begin(), triplets.end());
    return m;
}

// What the values hold: a NaN, an infinity, and their largest finite
// magnitude.
struct ValueScan {
    bool nan = false;
    bool inf = false;
    double maxAbs = 0.0;
};

// maxAbs covers the finite values only, so it is a usable divisor once nan and inf are ruled out
// and it is not 0. An empty list leaves both flags false and maxAbs 0.
ValueScan scanValues(const double* values, uint64_t count) {
    ValueScan scan;
    for (uint64_t k = 0; k < count; ++k) {
        const double v = values[k];
        if (std::isnan(v)) scan.nan = true;
        else if (std::isinf(v)) scan.inf = true;
        else scan.maxAbs = std::max(scan.maxAbs, std::fabs(v));
    }
    return scan;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A norm of a matrix with a NaN is NaN, with an infinity (and no NaN) +inf.
bool nonFiniteNorm(const ValueScan& scan, double& norm) {
    // The order matters: with both a NaN and an infinity present the norm is NaN. When false is
    // returned, norm has not been written.
    if (scan.nan) norm = kNaN;
    else if (scan.inf) norm = kInf;
    else return false;
    return true;
}

// The lower triangle (diagonal included) of a square row-major matrix holds
// a NaN: the factorisation reads only that part.
bool lowerTriangleHasNaN(int n, const double* data) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            if (std::isnan(data[static_cast<uint64_t>(i) * n + j])) return true;
    return false;
}

// Singular values of a matrix holding a NaN or an infinity are undefined;
// the decomposition would return arbitrary numbers.
void appendSingularValues(const DenseMatrix& m, std::vector<double>& out) {
    const Eigen::Index k = std::min(m.rows(), m.cols());
    if (!m.allFinite()) {
        out.insert(out.end(), static_cast<std::size_t>(k), kNaN);
        return;
    }
    // The tolerance 0.0 makes this an exact test, so a matrix of tiny values is still decomposed.
    if (m.isZero(0.0)) {
        out.insert(out.end(), static_cast<std::size_t>(k), 0.0);
        return;
    }
    std::vector<double> s;
    // A failed decomposition still contributes k values, so the caller's output keeps its expected
    // length.
    if (!singularValues(static_cast<int>(m.rows()), static_cast<int>(m.cols()), m.data(), s))
        s.assign(static_cast<std::size_t>(k), kNaN);
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

double logDetDense(int rows, int cols, const double* data) {
    // Checked before factorising, so the NaN result does not depend on how the factorisation
    // treats a NaN pivot.
    if (rows == cols && lowerTriangleHasNaN(rows, data)) return kNaN;
    const DenseMatrix m = denseFromRowMajor(rows, cols, data);
    Eigen::LLT<DenseMatrix, Eigen::Lower> llt(m);
    if (llt.info() != Eigen::Success) return -std::numeric_limits<double>::infinity();
    // matrixLLT is the factor's working storage and only its lower triangle holds L; the loop
    // below needs no more than the diagonal.
    const DenseMatrix& l = llt.matrixLLT();
    double sum = 0.0;
    // Since det(L L^T) is the squared product of L's diagonal, summing logs avoids overflow of
    // that product. For the diagonal matrix (4, 9), L has 2 and 3, and 2 (log 2 + log 3) = log 36.
    for (int i = 0; i < std::min(rows, cols); ++i) sum += std::log(l(i, i));
    return 2.0 * sum;
}

double logDetSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values) {
    // The determinant of the empty matrix is the empty product, 1.
    if (rows == 0 || cols == 0) return 0.0;
    if (nnz == 0) return -std::numeric_limits<double>::infinity();
    const ColSparse m = sparseFromArrays<ColSparse>(rows, cols, nnz, indices, values);
    // The scan runs on the built matrix, after repeated entries are summed, and skips the upper
    // triangle, which the factorisation does not read.
    for (int c = 0; c < m.outerSize(); ++c)
        for (ColSparse::InnerIterator it(m, c); it; ++it)
            if (it.row() >= it.col() && std::isnan(it.value())) return kNaN;
    Eigen::SimplicialLLT<ColSparse, Eigen::Lower> llt;
    llt.analyzePattern(m);
    llt.factorize(m);
    if (llt.info() != Eigen::Success) return -std::numeric_limits<double>::infinity();
    // The solver may reorder rows and columns together to limit fill-in. That leaves the
    // determinant unchanged, so L's diagonal can be used without undoing the permutation.
    const ColSparse l = llt.matrixL();
    double sum = 0.0;
    for (int i = 0; i < l.rows(); ++i) sum += std::log(l.coeff(i, i));
    return 2.0 * sum;
}

double spectralNormDense(int rows, int cols, const double* data) {
    if (rows == 0 || cols == 0) return 0.0;
    const uint64_t size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    const ValueScan scan = scanValues(data, size);
    double norm = 0.0;
    if (nonFiniteNorm(scan, norm)) return norm;
    // Also keeps the division by maxAbs below away from 0.
    if (scan.maxAbs == 0.0) return 0.0;
    // Scaled to entries of at most 1: the product A A^T behind the operator
    // norm would overflow from entries of about 1e154 on.
    const DenseMatrix scaled = denseFromRowMajor(rows, cols, data) / scan.maxAbs;
    std::vector<double> s;
    if (!singularValues(rows, cols, scaled.data(), s)) return kNaN;
    // Singular values scale with the matrix. For the diagonal matrix (3e200, 4e200) the scaled
    // entries are 0.75 and 1, the largest singular value is 1 and the norm is 4e200.
    return scan.maxAbs * s.front();
}

bool spectralNormSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values,
                        double& norm) {
    const uint64_t size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    if (size == 0) {
        norm = 0.0;
        return true;
    }
    // Entries at one position are summed, as in every other build.
    RowSparse a = sparseFromArrays<RowSparse>(rows, cols, nnz, indices, values);
    a.makeCompressed();
    // Scanning after the summation matters: entries 5 and -5 at one position cancel, and if
    // nothing else is stored the norm is 0.
    const ValueScan scan = scanValues(a.valuePtr(), static_cast<uint64_t>(a.nonZeros()));
    if (nonFiniteNorm(scan, norm)) return true;
    if (scan.maxAbs == 0.0) {
        norm = 0.0;
        return true;
    }
    // A matrix of fewer than 50 elements is expanded to a zero-filled row-major array and
    // decomposed directly, which avoids the iterative solver.
    if (size < 50) {
        std::vector<double> dense(size, 0.0);
        for (int r = 0; r < a.outerSize(); ++r)
            for (RowSparse::InnerIterator it(a, r); it; ++it)
                dense[static_cast<uint64_t>(r) * cols + it.col()] = it.value();
        norm = spectralNormDense(rows, cols, dense.data());
        return true;
    }
    // Scaled to entries of at most 1 so that the Gram matrix neither
    // overflows nor loses entries to the tolerance prune.
    a /= scan.maxAbs;
    RowSparse p;
    // Both products have the same non-zero eigenvalues, so the one with the smaller side is
    // formed: a 3 x 100 matrix gives a 3 x 3 Gram matrix.
    if (rows < cols) p = a * RowSparse(a.transpose());
    else p = RowSparse(a.transpose()) * a;
    const int n = static_cast<int>(p.rows());
    const double eps = tensorEpsilon;
    std::vector<uint64_t> pIndices;
    std::vector<double> pValues;
    for (int r = 0; r < p.outerSize(); ++r)
        for (RowSparse::InnerIterator it(p, r); it; ++it)
            if (std::fabs(it.value()) > eps) {
                pIndices.push_back(static_cast<uint64_t>(r) * n + it.col());
                pValues.push_back(it.value());
            }
    if (pIndices.empty()) {
        norm = 0.0;
        return true;
    }
    double lambda = 0.0;
    // On failure norm is left unwritten, so the caller must test the return value before using it.
    if (!extremeEigenvalue(true, true, n, pIndices.size(), pIndices.data(), pValues.data(), lambda)) return false;
    // An eigenvalue of the Gram matrix is a squared singular value of the scaled matrix, so lambda
    // 4 with maxAbs 5 gives 10. Rounding can push an eigenvalue slightly below 0, and the clamp
    // keeps the square root from turning that into NaN.
    norm = scan.maxAbs * std::sqrt(std::max(0.0, lambda));
    return true;
}

namespace {

// The square root of the sum of squares, scaled by the largest magnitude so
// that it overflows only when the norm itself does.
double scaledEuclidean(const double* values, uint64_t count) {
    // For 3e200 and 4e200 the quotients are 0.75 and 1, their squares sum to 1.5625, and 4e200 *
    // 1.25 = 5e200; squaring the values directly would overflow. An empty list gives 0.
    const ValueScan scan = scanValues(values, count);
    double norm = 0.0;
    if (nonFiniteNorm(scan, norm)) return norm;
    if (scan.maxAbs == 0.0) return 0.0;
    double sum = 0.0;
    for (uint64_t i = 0; i < count; ++i) {
        const double q = values[i] / scan.maxAbs;
        sum += q * q;
    }
    return scan.maxAbs * std::sqrt(sum);
}

}  // namespace

double euclideanNorm(const double* values, uint64_t count) { return scaledEuclidean(values, count); }

double frobeniusNormDense(int rows, int cols, const double* data) {
    // The sum of squares does not depend on element order, so the row-major data is used without a
    // copy into Eigen.
    return scaledEuclidean(data, static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols));
}

double frobeniusNormSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values) {
    // Repeated positions must be merged before squaring: 3 and 4 at one position count as 7,
    // whereas the separate entries would give 5.
    ColSparse m = sparseFromArrays<ColSparse>(rows, cols, nnz, indices, values);
    // In compressed form the first nonZeros() elements behind valuePtr are exactly the stored
    // values, without gaps.
    m.makeCompressed();
    return scaledEuclidean(m.valuePtr(), static_cast<uint64_t>(m.nonZeros()));
}

void singularValuesDense(int rows, int cols, const double* data, std::vector<double>& out) {
    if (rows == 0 || cols == 0) return;
    appendSingularValues(denseFromRowMajor(rows, cols, data), out);
}

void singularValuesSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values,
                          std::vector<double>& out) {
    if (rows == 0 || cols == 0) return;
    if (nnz == 0) {
        // The all-zero matrix: nothing to decompose.
        out.insert(out.end(), static_cast<std::size_t>(std::min(rows, cols)), 0.0);
        return;
    }
    // The sparse matrix is expanded to full dense form, so memory grows with rows x cols and not
    // with nnz.
    appendSingularValues(DenseMatrix(sparseFromArrays<ColSparse>(rows, cols, nnz, indices, values)), out);
}

// The inner extents must agree: cols on entry equals rightRows. Both operands and the product are
// complete before the left side's vectors are cleared, because those vectors are input and output
// at once.
void sparseMatmul(int& rows, int& cols, std::vector<uint64_t>& indices, std::vector<double>& values, int rightRows,
                  int rightCols, const std::vector<uint64_t>& rightIndices, const std::vector<double>& rightValues) {
    const RowSparse a = sparseFromArrays<RowSparse>(rows, cols, indices.size(), indices.data(), values.data());
    const RowSparse b =
        sparseFromArrays<RowSparse>(rightRows, rightCols, rightIndices.size(), rightIndices.data(), rightValues.data());
    const RowSparse product = a * b;
    const double eps = tensorEpsilon;
    rows = static_cast<int>(product.rows());
    // Must be set before the loop, since the linear indices below are formed with the product's
    // column count, not the left matrix's.
    cols = static_cast<int>(product.cols());
    indices.clear();
    values.clear();
    for (int r = 0; r < product.outerSize(); ++r)
        for (RowSparse::InnerIterator it(product, r); it; ++it)
            if (std::fabs(it.value()) > eps) {
                indices.push_back(static_cast<uint64_t>(r) * cols + it.col());
                values.push_back(it.value());
            }
}

}  // namespace kernels
