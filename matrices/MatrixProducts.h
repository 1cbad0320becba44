// Products A * B of two constant matrices, by operand kinds.
//
// Two dense operands go to a plain triple loop with a double accumulator and
// give a dense result of the entry point's precision.  Every other pair lists
// its (row, col, value) contributions, skipping exact zeros (a NaN is kept),
// and lets buildMatrixFromTriplets choose the result class (always double).
// The operands are not checked against each other: callers guarantee
// A.cols == B.rows.
#pragma once

#include <memory>

#include "matrices/Dense.h"

namespace trelm {

MatrixPtr multiplyMatricesToFloat(const MatrixPtr& A, const MatrixPtr& B);
MatrixPtr multiplyMatricesToDouble(const MatrixPtr& A, const MatrixPtr& B);

// A * B for a one-row A, from the contributions multiplyMatricesToDouble
// lists for the pair, built by buildRowFromTriplets (a sparse row is kept
// as coordinates, not compressed columns); null when B is dense, whose
// product multiplyMatricesToDouble forms row by row already.
MatrixPtr multiplyRowToDouble(const MatrixPtr& A, const MatrixPtr& B);

// The kernels.  denseTimesDense: each product A(j, k) * B(k, j') is formed in
// float when both operands are float, otherwise in double (the float element
// widened); the sum is double and rounded once into a float result.
template <class R, class TA, class TB>
std::shared_ptr<DenseMat<R>> denseTimesDense(const Dense<TA>& A, const Dense<TB>& B);
template <class TA>
MatrixPtr denseTimesTriplets(const Dense<TA>& A, const Matrix& B);
template <class TB>
MatrixPtr tripletsTimesDense(const Matrix& A, const Dense<TB>& B);
MatrixPtr cscTimesTriplets(const Matrix& A, const Matrix& B);

}  // namespace trelm
