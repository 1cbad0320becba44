// Elements selected by a slice window: row-major element numbers of an
// n-dimensional shape, and index ranges of variable storage.
//
// The two orders differ.  Row-major numbers run over all dimensions with the
// last fastest.  A variable block of shape (d0, ..., d(n-1)), n >= 2, keeps
// its leading dimensions row-major over 2-d matrices that are each stored
// column by column: the element with leading indices (i0, ..., i(n-3)) and
// matrix position (r, c) is at
//     sum_k ik * stride(k)  +  r  +  c * d(n-2)
// with the row-major strides of the full shape.  A block of one dimension
// stores element i at index i.
//
// Nothing here raises: overflowing or negative inputs give 0 (sizes,
// strides, flat indices), (0, 0) (toMatrixIndex) or empty lists.  A scalar
// entity (a shape without dimensions) addressed through a window is read as a
// shape of ones, one per window dimension: every selected element is
// element 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "CAS/BroadcastSlice.h"
#include "CAS/storage/IndexRange.h"

namespace kp {

// Product of the dimensions; 0 for a dimension <= 0 or on overflow; 1 for ().
std::uint64_t shapeSize(const std::vector<int>& shape);
// Row-major strides (the last is 1); 0 where a product would overflow or a
// later dimension is 0.
std::vector<std::uint64_t> rowMajorStrides(const std::vector<int>& shape);
// Row-major flat index; a shorter index addresses the start of a block of
// trailing elements.  A negative entry or an overflow gives 0.
std::uint64_t flatIndexOf(const std::vector<int>& shape, const std::vector<int>& index);
// The index list of a row-major flat index.
std::vector<int> unravelIndex(const std::vector<int>& shape, int flat);
// (row, column) of an index: the index itself for a 2-d shape, otherwise
// (linear index with the first dimension fastest, 0).
std::pair<int, int> toMatrixIndex(const std::vector<int>& shape, const std::vector<int>& index);

// Row-major flat indices of the selected elements, in selection order
// (repeats included).
std::vector<int> sliceIndices(const std::vector<int>& shape, const SliceRange& window);
// The storage ranges of the selected elements in storage-layout order,
// normalised.  A window without dimensions gives [0, shapeSize).
IndexRangeList sliceToRanges(const std::vector<int>& shape, const SliceRange& window);

}  // namespace kp
