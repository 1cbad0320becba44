// Shapes and child reads shared by the interval rules of expression nodes.
//
// Intervals are matrices.  A node of up to two dimensions is bounded as
// rows = first dimension, cols = second; a node of three or more dimensions
// as one column of all its elements in storage order (leading dimensions
// row-major over trailing 2-d blocks stored column by column), the order in
// which variable bounds are kept, so constants, variables and the operators
// over them line up element by element.
#pragma once

#include <cstdint>
#include <vector>

#include "CAS/values/IntervalBounds.h"

namespace kp {

class ASTProblem;
struct ENode;

// The matrix shape a node's interval has (see above).
MatrixShape boundsShape(const std::vector<int>& dims);
MatrixShape boundsShape(const ENode* node);

// For each row-major element number of `dims`, its position in the node's
// interval, read in column-major order (r + c * rows) for a matrix shape and
// as the storage index for three or more dimensions.
std::vector<std::int64_t> intervalPositions(const std::vector<int>& dims);

// The interval of a child, with "nothing known" made explicit: an absent
// result becomes unboundedInterval of the child's shape, so the operator
// rules never take an unknown operand for an empty one.
IntervalBounds childBounds(const ASTProblem& problem, const ENode* child, bool ignoreVarBounds);

}  // namespace kp
