// The bridge between lists of row-major linear-index entries and Eigen's
// row-major sparse matrices, for the matrix product, the eigenvalue tests
// and the matrix kernels.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/SparseCore>

using RowSparseMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor>;

// Fills m (already sized rows x columns) from the entries (row = index /
// columns, column = index % columns); entries at one position are summed.
// Both lists are consumed (left empty).
void buildSparseMatrixFromLists(int columns, std::vector<uint64_t>& indices, std::vector<double>& values,
                                RowSparseMatrix& m);
// As above from arrays, each index taken modulo rows x columns first, so the
// entries of any one slice may come with their global indices.
void buildSparseMatrixFromArrays(uint64_t count, const uint64_t* indices, const double* values,
                                 RowSparseMatrix& m);
// Writes m's extents to rows and columns, clears both lists, then appends
// row by row each stored entry of magnitude above tensorEpsilon as
// (row * columns + column, value).
void sparseMatrixToLists(const RowSparseMatrix& m, int& rows, int& columns, std::vector<uint64_t>& indices,
                         std::vector<double>& values);
