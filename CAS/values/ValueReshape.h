// Reshaping, vectorising, summing and inspecting values, and the copies
// between column-major and row-major arrays.
//
// Values and matrices are column-major: element k of a value in column-major
// order is element (k % rows, k / rows).  The exported tensors are row-major,
// hence the two layout copies.
#pragma once

#include <memory>
#include <set>

#include "CAS/Value.h"

namespace kp {

// v with the target shape, elements kept in column-major order.  A 1 x 1 v
// becomes a one-value matrix of any shape; v itself when its shape matches;
// otherwise a new dense matrix.  Element counts that differ raise
// kp::DimConsistentException ("CAS/Value", 1470).
ValuePtr valueReshape(const ValuePtr& v, const MatrixShape& shape);
// The columns of v stacked into one column (a stack of column views, not
// simplified).
ValuePtr valueVectorize(const ValuePtr& v);
// The sum of all elements, column by column.
double valueSum(const ValuePtr& v);
// Every element equals element (0, 0) exactly (a NaN equals nothing); a
// 1 x 1 constant is always uniform.
bool isUniformValue(const ValuePtr& v);
// Adds the parameter leaves of v to the set; no value class of the library
// is a parameter, so the set is left as it was.
void collectParams(const ValuePtr& v, std::set<ValuePtr>& params);

// dst[i * cols + j] = src[j * rows + i]; a square matrix is copied whole and
// transposed in place.  The arrays must not overlap.
void colMajorToRowMajor(double* dst, const double* src, int rows, int cols);
// dst[j * rows + i] = src[i * cols + j]; likewise.
void rowMajorToColMajor(double* dst, const double* src, int rows, int cols);

}  // namespace kp
