// Shape arithmetic: whether shapes can meet in an operation and the shape of
// the result.
//
// Two-dimensional rules work on kp::MatrixShape and are keyed by an operator
// code (0 matrix product, 1 sum, 2 element-wise product).  N-dimensional
// rules work on shapes given as vectors of extents, the last entry innermost;
// an empty vector is the shape of a scalar.  Shapes of different lengths are
// right-aligned, a missing entry counting as 1.  Operations that consume a
// shape take it by rvalue reference and leave it empty.
#pragma once

#include <vector>

#include "CAS/MatrixShape.h"

namespace kp {

using NdShape = std::vector<int>;
using NdShapeList = std::vector<NdShape>;

inline constexpr int kMatMulOperator = 0;
inline constexpr int kPlusOperator = 1;
inline constexpr int kDotTimesOperator = 2;

// Shape of `left op right`.  Codes 1 and 2 broadcast (raising
// kp::BroadcastingDimException when the shapes do not), code 0 gives left
// rows x right cols (a 1 x 1 operand gives the other shape), other codes 1 x 1.
MatrixShape resultShape(const MatrixShape& left, int operatorCode, const MatrixShape& right);

// True when, at every right-aligned position, all entries other than 1 agree.
bool shapesBroadcastable(const NdShapeList& shapes);
// True when either is empty or every right-aligned pair over the shorter
// length is equal or holds a 1.
bool shapeBroadcastsTo(NdShape&& a, NdShape&& b);
// Whether a @ b is defined (one-dimensional operands and batch dimensions).
bool shapesMatmulCompatible(NdShape&& a, NdShape&& b);
// The broadcast of two shapes without a check: a 1 gives way, otherwise the
// larger size wins.
NdShape broadcastShapePair(NdShape&& a, NdShape&& b);
// The broadcast of a list of shapes; raises kp::BroadcastingDimException when
// they do not broadcast.
NdShape broadcastShapes(const NdShapeList& shapes);
// True when both shapes list the same extents once the extents 1 are left
// out: the same elements in the same row-major order, viewed with other
// unit axes.
bool sameExtentsButUnitAxes(const NdShape& a, const NdShape& b);
// Shape of a @ b (no inner-dimension check).
NdShape matmulResultShape(const NdShape& a, const NdShape& b);
// Shape of a batched a @ b, both with at least two entries; batch entries
// that do not broadcast give -1.
NdShape matmulBatchShape(const NdShape& a, const NdShape& b);

}  // namespace kp
