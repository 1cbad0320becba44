// Attribute tests of tensor values and the extreme eigenvalues they use.
// Every test walks its tensor in only-non-zeros mode, so implicit zeros are
// never visited and a sparse tensor is never densified.
#include "tensor/TensorAttributes.h"

#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>
#include <Spectra/GenEigsSolver.h>
#include <Spectra/MatOp/SparseGenMatProd.h>
#include <Spectra/MatOp/SparseSymMatProd.h>
#include <Spectra/SymEigsSolver.h>

#include "tensor/SparseMatrixBridge.h"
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

// Smallest (PSD) or largest (NSD) eigenvalue of every slice against eps.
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
        if (positive ? ev < -eps : ev > eps) return false;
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

double extremeEigenvalueDense(bool largest, int n, const double* matrix) {
    if (n <= 0) return largest ? -DBL_MAX : DBL_MAX;
    using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::MatrixXd m = Eigen::Map<const RowMatrix>(matrix, n, n);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m, Eigen::EigenvaluesOnly);
    const Eigen::VectorXd& ev = solver.eigenvalues();
    return largest ? ev.maxCoeff() : ev.minCoeff();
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
    const int ncv = std::min(n, std::max(6, static_cast<int>(std::sqrt(static_cast<double>(n)))));
    if (symmetric) {
        using Op = Spectra::SparseSymMatProd<double, Eigen::Lower, Eigen::RowMajor>;
        Op op(m);
        Spectra::SymEigsSolver<Op> solver(op, 1, ncv);
        solver.init();
        solver.compute(largest ? Spectra::SortRule::LargestAlge : Spectra::SortRule::SmallestAlge, 30, 1e-10,
                       Spectra::SortRule::LargestAlge);
        if (solver.info() != Spectra::CompInfo::Successful || solver.eigenvalues().size() < 1) return false;
        eigenvalue = solver.eigenvalues()(0);
        return true;
    }
    using Op = Spectra::SparseGenMatProd<double, Eigen::RowMajor>;
    Op op(m);
    Spectra::GenEigsSolver<Op> solver(op, 1, ncv);
    solver.init();
    solver.compute(largest ? Spectra::SortRule::LargestReal : Spectra::SortRule::SmallestReal, 30, 1e-10,
                   Spectra::SortRule::LargestMagn);
    if (solver.info() != Spectra::CompInfo::Successful || solver.eigenvalues().size() < 1) return false;
    eigenvalue = solver.eigenvalues()(0).real();
    return true;
}
