// Attribute tests of tensor values and the extreme eigenvalues they use.
// Every test walks its tensor in only-non-zeros mode, so implicit zeros are
// never visited and a sparse tensor is never densified.
#include "tensor/TensorAttributes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <Spectra/GenEigsSolver.h>
#include <Spectra/MatOp/SparseGenMatProd.h>
#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymEigsSolver.h>

#include "tensor/SparseMatrixBridge.h"
#include "tensor/kernels/DenseDecompositions.h"
#include "tensor/Tensor.h"
#include "tensor/TensorEpsilon.h"
#include "tensor/TensorIterator.h"

const char* const tensorAttributeNames[kTensorAttrCount] = {
    "nonneg", "nonpos", "symmetric", "diag", "PSD", "NSD", "identify", "zero", "scalarmatrix",
};

namespace {

bool significant(double v, double eps) { return std::fabs(v) > eps; }

// The order of the square slices over the last two axes; -1 when the tensor
// is not a stack of square matrices.
int64_t squareOrder(const Tensor& t) {
    const int n = t.ndim();
    if (n < 2 || t.dim(n - 1) != t.dim(n - 2)) return -1;
    return t.dim(n - 1);
}

// Every significant element is the next diagonal element of the next slice,
// within eps of the reference (fixed: 1; else the first significant element);
// every slice's diagonal must be seen.
bool diagonalRun(const Tensor& t, bool fixedOne) {
    const int64_t n = squareOrder(t);
    if (n <= 0) return false;
    const double eps = tensorEpsilon;
    const uint64_t un = static_cast<uint64_t>(n), size = un * un;
    TensorIterator it(t, true);
    uint64_t k = 0;
    bool haveRef = fixedOne;
    double ref = 1.0;
    while (it.next()) {
        const double v = it.value();
        if (!significant(v, eps)) continue;
        if (!haveRef) {
            ref = v;
            haveRef = true;
        }
        if (!(std::fabs(v - ref) <= eps)) return false;
        const uint64_t index = static_cast<uint64_t>(it.index());
        const uint64_t slice = index / size, local = index % size;
        if (slice != k / un || local / un != k % un || local % un != k % un) return false;
        ++k;
    }
    // Every slice of the stack, not only those up to the last significant
    // element, must hold its whole diagonal.
    return k == (t.numel() / size) * un;
}

}  // namespace

bool Tensor::isNonneg() const {
    const double eps = tensorEpsilon;
    TensorIterator it(*this, true);
    while (it.next())
        if (it.value() < -eps) return false;
    return true;
}

bool Tensor::isNonpos() const {
    const double eps = tensorEpsilon;
    TensorIterator it(*this, true);
    while (it.next())
        if (it.value() > eps) return false;
    return true;
}

bool Tensor::isZero() const {
    const double eps = tensorEpsilon;
    TensorIterator it(*this, true);
    while (it.next())
        if (significant(it.value(), eps)) return false;
    return true;
}

bool Tensor::isDiag() const {
    const int64_t n = squareOrder(*this);
    if (n < 0) return false;
    if (n == 0) return true;
    const double eps = tensorEpsilon;
    const uint64_t un = static_cast<uint64_t>(n);
    TensorIterator it(*this, true);
    while (it.next()) {
        if (!significant(it.value(), eps)) continue;
        const uint64_t i = static_cast<uint64_t>(it.index()) % (un * un);
        if (i / un != i % un) return false;
    }
    return true;
}

bool Tensor::isIdentity() const {
    if (isZero()) return false;
    return diagonalRun(*this, true);
}

bool Tensor::isScalarMatrix() const {
    if (squareOrder(*this) < 0) return false;
    if (isZero()) return true;
    return diagonalRun(*this, false);
}

bool Tensor::isSymmetric() const {
    const int64_t n = squareOrder(*this);
    if (n < 0) return false;
    if (n == 0) return true;
    const double eps = tensorEpsilon;
    const uint64_t un = static_cast<uint64_t>(n), size = un * un;
    TensorIterator it(*this, true);
    if (!it.next()) return true;
    std::vector<uint64_t> local;
    std::vector<double> values;
    std::unordered_map<uint64_t, double> open;
    bool more = true;
    while (more) {
        uint64_t slice = 0;
        more = it.collectSlice(local, values, size, slice);
        open.clear();
        for (size_t e = 0; e < local.size(); ++e) {
            const uint64_t row = local[e] / un, col = local[e] % un;
            if (row == col || values[e] == 0.0) continue;
            const auto mirror = open.find((col << 32) + row);
            if (mirror == open.end()) {
                open.emplace((row << 32) + col, values[e]);
            } else {
                if (std::fabs(mirror->second - values[e]) > eps) return false;
                open.erase(mirror);
            }
        }
        if (!open.empty()) return false;
    }
    return true;
}

namespace {

// The rounding allowance of a computed extreme eigenvalue: tensorEpsilon,
// raised for matrices of larger magnitude to tensorEpsilon times 16 n times
// the Frobenius norm, since eigen solvers (dense or Krylov) err by a few
// units of rounding times the norm per order.  A singular positive
// semidefinite matrix then passes whatever its scale and storage.
double definiteTolerance(const std::vector<double>& values, uint64_t n, double eps) {
    double maxAbs = 0.0;
    for (double v : values) maxAbs = std::max(maxAbs, std::fabs(v));
    double sum = 0.0;
    if (maxAbs > 0.0 && std::isfinite(maxAbs))
        for (double v : values) sum += (v / maxAbs) * (v / maxAbs);
    const double frobenius = maxAbs * std::sqrt(sum);
    return std::max(eps, eps * 16.0 * static_cast<double>(n) * frobenius);
}

// Smallest (PSD) or largest (NSD) eigenvalue of every slice against the
// rounding allowance.  An eigenvalue that is NaN (a slice holding a NaN or
// an infinity) holds neither attribute.
bool definite(const Tensor& t, bool positive) {
    if (!t.isSymmetric()) return false;
    const int64_t n = squareOrder(t);
    if (n <= 0) return true;
    const double eps = tensorEpsilon;
    const int in = static_cast<int>(n);
    const uint64_t un = static_cast<uint64_t>(n), size = un * un;
    TensorIterator it(t, true);
    if (!it.next()) return true;
    std::vector<uint64_t> local;
    std::vector<double> values;
    std::vector<double> dense;
    bool more = true;
    while (more) {
        uint64_t slice = 0;
        more = it.collectSlice(local, values, size, slice);
        double ev;
        if (t.isDense()) {
            dense.assign(static_cast<size_t>(size), 0.0);
            for (size_t e = 0; e < local.size(); ++e) dense[local[e]] = values[e];
            ev = extremeEigenvalueDense(!positive, in, dense.data());
        } else if (!extremeEigenvalue(!positive, true, in, local.size(), local.data(), values.data(), ev)) {
            return false;
        }
        const double tol = definiteTolerance(values, un, eps);
        if (positive ? !(ev >= -tol) : !(ev <= tol)) return false;
    }
    return true;
}

}  // namespace

bool Tensor::isPSD() const { return definite(*this, true); }

bool Tensor::isNSD() const { return definite(*this, false); }

bool tensorHasAttribute(const Tensor& t, int bit) {
    switch (bit) {
        case 0: return t.isNonneg();
        case 1: return t.isNonpos();
        case 2: return t.isSymmetric();
        case 3: return t.isDiag();
        case 4: return t.isPSD();
        case 5: return t.isNSD();
        case 6: return t.isIdentity();
        case 7: return t.isZero();
        case 8: return t.isScalarMatrix();
        default: return false;
    }
}

// ---- extreme eigenvalues ----

namespace {

// Sparse slices of orders up to this one are solved densely when the Krylov
// solver does not settle (an n x n copy of at most 32 MiB).
constexpr int kDenseFallbackOrder = 2048;

// Largest magnitude of the values; false when one is not finite.
bool finiteScale(const double* values, uint64_t count, double& maxAbs) {
    maxAbs = 0.0;
    for (uint64_t k = 0; k < count; ++k) {
        if (!std::isfinite(values[k])) return false;
        maxAbs = std::max(maxAbs, std::fabs(values[k]));
    }
    return true;
}

double denseExtreme(bool largest, bool symmetric, const RowSparseMatrix& m) {
    const int n = static_cast<int>(m.rows());
    if (n == 0) return 0.0;
    const Eigen::MatrixXd d = Eigen::MatrixXd(m);
    std::vector<double> values;
    const bool ok = symmetric ? kernels::symmetricEigenvalues(n, d.data(), values)
                              : kernels::generalEigenvalueRealParts(n, d.data(), values);
    if (!ok) return std::numeric_limits<double>::quiet_NaN();
    return largest ? *std::max_element(values.begin(), values.end())
                   : *std::min_element(values.begin(), values.end());
}

// One Krylov run for the largest eigenvalue (largest real part) of b, whose
// spectrum lies in [1 / (3n), 1 / n] (see extremeEigenvalue).  On success
// writes the eigenvalue and, for the symmetric solver, its eigenvector.
bool krylovLargest(const RowSparseMatrix& b, bool symmetric, int ncv, int iterations, double& theta,
                   Eigen::VectorXd& vector) {
    const int n = static_cast<int>(b.rows());
    if (symmetric) {
        using Op = Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::RowMajor>;
        Op op(b);
        Spectra::SymEigsSolver<Op> solver(op, 1, ncv);
        solver.init();
        solver.compute(Spectra::SortRule::LargestAlge, iterations, 1e-10, Spectra::SortRule::LargestAlge);
        if (solver.info() != Spectra::CompInfo::Successful || solver.eigenvalues().size() < 1) return false;
        theta = solver.eigenvalues()(0);
        vector = solver.eigenvectors().col(0);
        return true;
    }
    using Op = Spectra::SparseGenMatProd<double, Eigen::RowMajor>;
    Op op(b);
    Spectra::GenEigsSolver<Op> solver(op, 1, std::max(ncv, std::min(n, 3)));
    solver.init();
    solver.compute(Spectra::SortRule::LargestReal, iterations, 1e-10, Spectra::SortRule::LargestMagn);
    if (solver.info() != Spectra::CompInfo::Successful || solver.eigenvalues().size() < 1) return false;
    theta = solver.eigenvalues()(0).real();
    vector.resize(0);
    return true;
}

}  // namespace

double extremeEigenvalueDense(bool largest, int n, const double* matrix) {
    if (n <= 0) return largest ? -DBL_MAX : DBL_MAX;
    using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::MatrixXd m = Eigen::Map<const RowMatrix>(matrix, n, n);
    // The eigen solver gives arbitrary values for a matrix holding a NaN or an
    // infinity; its eigenvalues are undefined.
    if (!m.allFinite()) return std::numeric_limits<double>::quiet_NaN();
    std::vector<double> ev;
    if (!kernels::symmetricEigenvalues(n, m.data(), ev)) return std::numeric_limits<double>::quiet_NaN();
    return largest ? ev.back() : ev.front();
}

bool extremeEigenvalue(bool largest, bool symmetric, int n, uint64_t nnz, const uint64_t* indices,
                       const double* values, double& eigenvalue) {
    if (n < 7) {
        const uint64_t un = n > 0 ? static_cast<uint64_t>(n) : 0, size = un * un;
        std::vector<double> dense(static_cast<size_t>(size), 0.0);
        for (uint64_t k = 0; k < nnz && size; ++k) dense[indices[k] % size] += values[k];
        eigenvalue = extremeEigenvalueDense(largest, n, dense.data());
        return true;
    }
    RowSparseMatrix m(n, n);
    buildSparseMatrixFromArrays(nnz, indices, values, m);
    m.makeCompressed();
    double scale = 0.0;
    if (!finiteScale(m.valuePtr(), static_cast<uint64_t>(m.nonZeros()), scale)) {
        eigenvalue = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (scale == 0.0) {
        eigenvalue = 0.0;
        return true;
    }
    // The Krylov solver takes a residual below an absolute threshold of
    // about machine epsilon for an exhausted subspace, and measures
    // convergence relative to the eigenvalue sought.  So the matrix is first
    // scaled to entries of at most 1, then shifted by twice a bound sigma of
    // its spectral radius (negated first when the smallest eigenvalue is
    // wanted) and divided by 3 sigma n: the wanted eigenvalue becomes the
    // largest one of a spectrum inside [1 / (3n), 1 / n], away from 0, and
    // rounding noise stays far below the solver's threshold.
    const RowSparseMatrix a = m / scale;
    double sigma = 0.0;
    for (int r = 0; r < n; ++r) {
        double row = 0.0;
        for (RowSparseMatrix::InnerIterator it(a, r); it; ++it) row += std::fabs(it.value());
        sigma = std::max(sigma, row);
    }
    RowSparseMatrix identity(n, n);
    identity.setIdentity();
    const double divisor = 3.0 * sigma * n;
    const RowSparseMatrix b =
        (largest ? RowSparseMatrix(a + 2.0 * sigma * identity) : RowSparseMatrix(2.0 * sigma * identity - a)) /
        divisor;
    const int ncv = std::min(n, std::max(6, static_cast<int>(std::sqrt(static_cast<double>(n)))));
    double theta = 0.0;
    Eigen::VectorXd v;
    // A wider subspace and more restarts when the small one does not settle
    // (clustered ends of the spectrum), then a dense solve for orders where
    // that is cheap.
    if (krylovLargest(b, symmetric, ncv, 30, theta, v) ||
        krylovLargest(b, symmetric, std::min(n, std::max(2 * ncv, 40)), 1000, theta, v)) {
        if (symmetric && v.size() == n && v.squaredNorm() > 0.0) {
            // The Rayleigh quotient on the unshifted matrix: no cancellation
            // against the shift.
            eigenvalue = scale * v.dot(a.selfadjointView<Eigen::Lower>() * v) / v.squaredNorm();
        } else {
            const double shifted = theta * divisor;
            eigenvalue = scale * (largest ? shifted - 2.0 * sigma : 2.0 * sigma - shifted);
        }
        return true;
    }
    if (n > kDenseFallbackOrder) return false;
    eigenvalue = scale * denseExtreme(largest, symmetric, a);
    return true;
}
