// Building matrices from element lists, with the class chosen by density.
//
// All results are double precision and new (a new id), owned by the caller.
#pragma once

#include <cstddef>
#include <vector>

#include "matrices/Matrix.h"
#include "matrices/SparseEntry.h"

namespace trelm {

// A rows x cols matrix from parallel (row, col, value) lists; a repeated
// position adds up its values.  No element gives a ZeroMat.  The merged
// elements decide the class by their own bounding box (R + 1) x (C + 1):
// fewer than 5 % of it is sparse, stored as a COO below 30 elements and as a
// VecCSC from 30 on (both grown to rows x cols); otherwise a DenseMat.
MatrixPtr buildMatrixFromTriplets(const std::vector<int>& rowIdx, const std::vector<int>& colIdx,
                                  const std::vector<double>& values, int rows, int cols);

// The same build from (value, col, row) records already sorted row-major
// with no position repeated: the matrix buildMatrixFromTriplets gives for
// their lists, without sorting them again.
MatrixPtr buildMatrixFromRowMajorRecords(std::vector<SparseEntry> recs, int rows, int cols);

// The same build from compressed columns: colPtr of cols + 1 pointers, rows
// ascending within a column, no position repeated.  It gives the matrix
// buildMatrixFromRowMajorRecords gives for the same entries, and takes the
// arrays over in its compressed-column case (room for one more entry in
// rowIdx and values spares the move a later growRows makes).
MatrixPtr buildMatrixFromSortedColumns(std::vector<int> colPtr, std::vector<int> rowIdx, std::vector<double> values,
                                       int rows, int cols);

// The matrix buildMatrixFromTriplets gives for a 1 x cols list (every row
// index 0), except that its compressed-column case comes as a coordinate
// matrix of the same merged elements: a compressed row holds a pointer per
// column, which a stack of many rows cannot afford.
MatrixPtr buildRowFromTriplets(const std::vector<int>& colIdx, const std::vector<double>& values, int cols);

// The class rule of those builds: `count` distinct elements whose largest
// row and column are maxRow and maxCol are stored sparse.
bool elementsStaySparse(int maxRow, int maxCol, std::size_t count);

// A rows x cols matrix from compressed-column arrays: a DenseMat when the
// stored count exceeds 10 % of rows * cols, else a VecCSC; a ZeroMat when
// nothing is stored.
MatrixPtr buildMatrixFromCSCArrays(int rows, int cols, const std::vector<int>& colPtr,
                                   const std::vector<int>& rowIdx, const std::vector<double>& values);
// The same matrix, taking the arrays over when it is compressed-column and
// they hold exactly cols + 1 pointers and colPtr[cols] entries.
MatrixPtr buildMatrixFromCSCArrays(int rows, int cols, std::vector<int>&& colPtr, std::vector<int>&& rowIdx,
                                   std::vector<double>&& values);

}  // namespace trelm
