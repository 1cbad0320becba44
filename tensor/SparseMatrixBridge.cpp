/*
 * Turns row-major linear indices into row and column pairs for Eigen and back, with the column
 * count as divisor: with 3 columns, index 7 is row 2, column 1, and 2 * 3 + 1 gives 7 again. Both
 * builders go through a triplet list, so entries may come in any order, and m must have its size
 * before the call. The way back leaves out values close to zero, so a round trip can return fewer
 * entries.
 */
#include "tensor/SparseMatrixBridge.h"

#include <cmath>

#include "tensor/TensorEpsilon.h"

namespace {

using Triplet = Eigen::Triplet<double, RowSparseMatrix::StorageIndex>;

}  // namespace

void buildSparseMatrixFromLists(int columns, std::vector<uint64_t>& indices, std::vector<double>& values,
                                RowSparseMatrix& m) {
    std::vector<Triplet> triplets;
    triplets.reserve(indices.size());
    // Keeps the division defined when columns is 0 or negative.
    const uint64_t c = columns > 0 ? static_cast<uint64_t>(columns) : 1;
    for (size_t k = 0; k < indices.size(); ++k)
        triplets.emplace_back(static_cast<RowSparseMatrix::StorageIndex>(indices[k] / c),
                              static_cast<RowSparseMatrix::StorageIndex>(indices[k] % c), values[k]);
    m.setFromTriplets(triplets.begin(), triplets.end());
    indices.clear();
    values.clear();
}

void buildSparseMatrixFromArrays(uint64_t count, const uint64_t* indices, const double* values, RowSparseMatrix& m) {
    const uint64_t rows = static_cast<uint64_t>(m.rows()), cols = static_cast<uint64_t>(m.cols());
    const uint64_t size = rows * cols;
    std::vector<Triplet> triplets;
    // An empty matrix has no place for an entry, and the modulo below would divide by zero.
    if (size == 0) {
        m.setZero();
        return;
    }
    triplets.reserve(static_cast<size_t>(count));
    for (uint64_t k = 0; k < count; ++k) {
        // In a 2 x 3 matrix, index 13 becomes 1, which is row 0, column 1.
        const uint64_t i = indices[k] % size;
        triplets.emplace_back(static_cast<RowSparseMatrix::StorageIndex>(i / cols),
                              static_cast<RowSparseMatrix::StorageIndex>(i % cols), values[k]);
    }
    m.setFromTriplets(triplets.begin(), triplets.end());
}

void sparseMatrixToLists(const RowSparseMatrix& m, int& rows, int& columns, std::vector<uint64_t>& indices,
                         std::vector<double>& values) {
    rows = static_cast<int>(m.rows());
    columns = static_cast<int>(m.cols());
    indices.clear();
    values.clear();
    const double eps = tensorEpsilon;
    const uint64_t c = static_cast<uint64_t>(columns);
    for (int r = 0; r < m.outerSize(); ++r)
        for (RowSparseMatrix::InnerIterator it(m, r); it; ++it)
            if (std::fabs(it.value()) > eps) {
                indices.push_back(static_cast<uint64_t>(it.row()) * c + static_cast<uint64_t>(it.col()));
                values.push_back(it.value());
            }
}
