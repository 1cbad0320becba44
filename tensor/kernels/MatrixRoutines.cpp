#include "tensor/kernels/MatrixRoutines.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <limits>

#include "tensor/TensorAttributes.h"
#include "tensor/TensorEpsilon.h"

namespace kernels {

namespace {

using DenseMatrix = Eigen::MatrixXd;
using RowSparse = Eigen::SparseMatrix<double, Eigen::RowMajor>;
using ColSparse = Eigen::SparseMatrix<double, Eigen::ColMajor>;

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
    if (size == 0) return m;
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(nnz);
    for (uint64_t e = 0; e < nnz; ++e) {
        const uint64_t i = indices[e] % size;
        triplets.emplace_back(static_cast<int>(i / cols), static_cast<int>(i % cols), values[e]);
    }
    m.setFromTriplets(triplets.begin(), triplets.end());
    return m;
}

}  // namespace

double logDetDense(int rows, int cols, const double* data) {
    const DenseMatrix m = denseFromRowMajor(rows, cols, data);
    Eigen::LLT<DenseMatrix, Eigen::Lower> llt(m);
    if (llt.info() != Eigen::Success) return -std::numeric_limits<double>::infinity();
    const DenseMatrix& l = llt.matrixLLT();
    double sum = 0.0;
    for (int i = 0; i < std::min(rows, cols); ++i) sum += std::log(l(i, i));
    return 2.0 * sum;
}

double logDetSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values) {
    if (nnz == 0) return -std::numeric_limits<double>::infinity();
    const ColSparse m = sparseFromArrays<ColSparse>(rows, cols, nnz, indices, values);
    Eigen::SimplicialLLT<ColSparse, Eigen::Lower> llt;
    llt.analyzePattern(m);
    llt.factorize(m);
    if (llt.info() != Eigen::Success) return -std::numeric_limits<double>::infinity();
    const ColSparse l = llt.matrixL();
    double sum = 0.0;
    for (int i = 0; i < l.rows(); ++i) sum += std::log(l.coeff(i, i));
    return 2.0 * sum;
}

double spectralNormDense(int rows, int cols, const double* data) {
    if (rows == 0 || cols == 0) return 0.0;
    return denseFromRowMajor(rows, cols, data).operatorNorm();
}

bool spectralNormSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values,
                        double& norm) {
    const uint64_t size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    if (size < 50) {
        std::vector<double> dense(size, 0.0);
        for (uint64_t e = 0; e < nnz && size != 0; ++e) dense[indices[e] % size] = values[e];
        norm = spectralNormDense(rows, cols, dense.data());
        return true;
    }
    const RowSparse a = sparseFromArrays<RowSparse>(rows, cols, nnz, indices, values);
    RowSparse p;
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
        // The Gram matrix of an all-zero matrix: its largest eigenvalue is 0.
        norm = 0.0;
        return true;
    }
    double lambda = 0.0;
    if (!extremeEigenvalue(true, true, n, pIndices.size(), pIndices.data(), pValues.data(), lambda)) return false;
    norm = std::sqrt(std::max(0.0, lambda));
    return true;
}

double frobeniusNormDense(int rows, int cols, const double* data) {
    const uint64_t size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    double sum = 0.0;
    for (uint64_t i = 0; i < size; ++i) sum += data[i] * data[i];
    return std::sqrt(sum);
}

double frobeniusNormSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values) {
    const ColSparse m = sparseFromArrays<ColSparse>(rows, cols, nnz, indices, values);
    double sum = 0.0;
    for (Eigen::Index k = 0; k < m.nonZeros(); ++k) sum += m.valuePtr()[k] * m.valuePtr()[k];
    return std::sqrt(sum);
}

void singularValuesDense(int rows, int cols, const double* data, std::vector<double>& out) {
    if (rows == 0 || cols == 0) return;
    const DenseMatrix m = denseFromRowMajor(rows, cols, data);
    Eigen::BDCSVD<DenseMatrix> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& s = svd.singularValues();
    for (Eigen::Index i = 0; i < s.size(); ++i) out.push_back(s[i]);
}

void singularValuesSparse(int rows, int cols, uint64_t nnz, const uint64_t* indices, const double* values,
                          std::vector<double>& out) {
    if (rows == 0 || cols == 0) return;
    const DenseMatrix m = DenseMatrix(sparseFromArrays<ColSparse>(rows, cols, nnz, indices, values));
    Eigen::BDCSVD<DenseMatrix> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& s = svd.singularValues();
    for (Eigen::Index i = 0; i < s.size(); ++i) out.push_back(s[i]);
}

void sparseMatmul(int& rows, int& cols, std::vector<uint64_t>& indices, std::vector<double>& values, int rightRows,
                  int rightCols, const std::vector<uint64_t>& rightIndices, const std::vector<double>& rightValues) {
    const RowSparse a = sparseFromArrays<RowSparse>(rows, cols, indices.size(), indices.data(), values.data());
    const RowSparse b =
        sparseFromArrays<RowSparse>(rightRows, rightCols, rightIndices.size(), rightIndices.data(), rightValues.data());
    const RowSparse product = a * b;
    const double eps = tensorEpsilon;
    rows = static_cast<int>(product.rows());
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
